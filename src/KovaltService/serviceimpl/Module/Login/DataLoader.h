#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CEIMList;
class CEIMLoginInfo;
class SystemConfig;

// Keeps the device's login history (CEIMLoginInfo records) and the device-wide settings. The
// base does nothing: every operation stores nothing and answers nil.
class DataLoader {
public:
    virtual ~DataLoader() = default;

    // The stored records, keyed by the loader's own key (login name or account).
    virtual std::shared_ptr<CEIMList> loadLoginList();
    virtual void appendLoginInfo(const CEIMLoginInfo& info);
    virtual void removeLoginInfo(const CEIMLoginInfo& info);
    virtual void updatePhotoInLoginInfo(const CEIMLoginInfo& info);
    virtual void updateNameInLoginInfo(const CEIMLoginInfo& info);
    // Both of the two above, the name first; a loader may store them at once.
    virtual void updateNameAndPhotoInLoginInfo(const CEIMLoginInfo& info);
    virtual void updateLoginRes(const CEIMLoginInfo& info);

    virtual std::shared_ptr<SystemConfig> loadSystemConfig();
    virtual std::optional<std::string> querySystemConfig(std::int32_t configID);
    virtual void updateMSConfigvalue(std::int32_t configID, const std::string& value);
};

// Makes a loader by class name.
class DataLoaderFactory {
public:
    // A new "SqliteLoader" or "XMLLoader", owned by the caller; null for any other name.
    static std::unique_ptr<DataLoader> createDataLoader(std::string_view className);
};

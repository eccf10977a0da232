#pragma once

#include "KovaltService/serviceimpl/Module/Login/DataLoader.h"

// The loader the login module uses: the history and the settings live in the system database,
// reached through the shared Database front at each call.
class SqliteLoader : public DataLoader {
public:
    // Records newest first, each keyed by its LoginName, with autoLoginEIMServer set from bit 4
    // of its row's option value.
    std::shared_ptr<CEIMList> loadLoginList() override;
    // Replaces the row and its server-address rows, then writes the option value and time.
    void appendLoginInfo(const CEIMLoginInfo& info) override;
    // Deletes every row of the record's LoginName.
    void removeLoginInfo(const CEIMLoginInfo& info) override;
    void updatePhotoInLoginInfo(const CEIMLoginInfo& info) override;
    void updateNameInLoginInfo(const CEIMLoginInfo& info) override;
    void updateNameAndPhotoInLoginInfo(const CEIMLoginInfo& info) override;
    void updateLoginRes(const CEIMLoginInfo& info) override;

    // A new SystemConfig from the settings rows (Database::loadSystemConfigInfo: a language not
    // chosen yet is derived from the preferred languages and stored).
    std::shared_ptr<SystemConfig> loadSystemConfig() override;
    std::optional<std::string> querySystemConfig(std::int32_t configID) override;
    void updateMSConfigvalue(std::int32_t configID, const std::string& value) override;
};

#pragma once

#include <filesystem>

#include "KovaltService/serviceimpl/Module/Login/DataLoader.h"

struct _xmlDoc;
struct _xmlNode;

// A loader that keeps the login history in "li.xml" in the service's root directory, one
// `user` element per account (keyed by its `account` attribute). The parsed document is held
// for the loader's life and the whole file is rewritten, atomically, after every change.
//
// Accounts are found by walking the document and comparing the attribute, so that no account
// text ever becomes part of a query. The password element is always written empty: a file from
// an older version that still holds a password there is read (the hash is derived from it) and
// the text is dropped at the next write. The loader has no settings document: its settings
// operations find nothing. Changes for an account without an element change nothing.
class XMLLoader : public DataLoader {
public:
    // The file in KSApplicationDirectory(true).
    XMLLoader();
    // The file at `liPath`; made with an empty root when missing. A file that does not parse
    // leaves no document: every operation then finds and stores nothing.
    explicit XMLLoader(std::filesystem::path liPath);
    ~XMLLoader() override;
    XMLLoader(const XMLLoader&) = delete;
    XMLLoader& operator=(const XMLLoader&) = delete;

    // Records keyed by Account.
    std::shared_ptr<CEIMList> loadLoginList() override;
    void appendLoginInfo(const CEIMLoginInfo& info) override;
    void removeLoginInfo(const CEIMLoginInfo& info) override;
    void updatePhotoInLoginInfo(const CEIMLoginInfo& info) override;
    void updateNameInLoginInfo(const CEIMLoginInfo& info) override;
    void updateLoginRes(const CEIMLoginInfo& info) override;
    // Sets the text of the named child of the account's element and writes the file.
    void updateAccountattrvalue(const std::string& account, const std::string& attr, const std::string& value);

    std::shared_ptr<SystemConfig> loadSystemConfig() override;
    std::optional<std::string> querySystemConfig(std::int32_t configID) override;
    void updateMSConfigvalue(std::int32_t configID, const std::string& value) override;

    // The settings element name of an id, or null.
    static const char* configWithID(std::int32_t configID);

    const std::filesystem::path& liPath() const { return liPath_; }

private:
    _xmlNode* userElement(const std::string& account) const;
    bool writeDocument();

    std::filesystem::path liPath_;
    _xmlDoc* loginInfoDoc_ = nullptr;
};

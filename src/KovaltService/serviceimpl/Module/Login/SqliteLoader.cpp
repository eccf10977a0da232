/*
 * Passes the login module's history and settings operations on to the system database. Each
 * operation asks for the shared Database front anew and keeps no pointer between calls, so the
 * loader has no state of its own. Without a front, writes do nothing and reads give an empty list,
 * a default config or no value. The outcome of a write is discarded, so callers get no sign of a
 * failure.
 */
#include "KovaltService/serviceimpl/Module/Login/SqliteLoader.h"

#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/T_MS_Records.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"

namespace {

// Null when there is no front, which callers must test. The pointer is borrowed from the front:
// use it within the call and don't store or free it.
CMobileDB* systemDB()
{
    auto front = Database::sharedDatabase();
    return front ? &front->database() : nullptr;
}

}  // namespace

std::shared_ptr<CEIMList> SqliteLoader::loadLoginList()
{
    auto list = std::make_shared<CEIMList>();
    auto front = Database::sharedDatabase();
    if (!front) return list;
    std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
    front->loadUserLoginHistroy(rows);
    // Rows are added in the order they were read; nothing is sorted here.
    for (auto& info : rows) {
        const std::string key = info->LoginName();
        list->appendaKey(info, key);
    }
    return list;
}

void SqliteLoader::appendLoginInfo(const CEIMLoginInfo& info)
{
    // The record and its option value (updateLoginRes) in one commit.
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_InsertDataAndOptionValue(&info, autoLoginEIMServer(info));
}

void SqliteLoader::removeLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_DeleteData(info.LoginName());
}

void SqliteLoader::updatePhotoInLoginInfo(const CEIMLoginInfo& info)
{
    // The photo and name updates select by JID, while removal selects by LoginName.
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdatePhotoFilePathwithJID(info.UserPhotoFilePath(), info.JID());
}

void SqliteLoader::updateNameInLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdateNamewithJID(info.Name(), info.JID());
}

void SqliteLoader::updateNameAndPhotoInLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB())
        (void)db->MS_LoginInfo_UpdateNameAndPhotoFilePathwithJID(info.Name(), info.UserPhotoFilePath(), info.JID());
}

void SqliteLoader::updateLoginRes(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdateOptionValueatConnectES(&info, autoLoginEIMServer(info));
}

std::shared_ptr<SystemConfig> SqliteLoader::loadSystemConfig()
{
    // The result is never null: without a front it keeps SystemConfig's defaults.
    auto config = std::make_shared<SystemConfig>();
    if (auto front = Database::sharedDatabase()) front->loadSystemConfigInfo(*config);
    return config;
}

std::optional<std::string> SqliteLoader::querySystemConfig(std::int32_t configID)
{
    CMobileDB* db = systemDB();
    return db ? db->MS_Config_QueryDataByID(configID) : std::nullopt;
}

void SqliteLoader::updateMSConfigvalue(std::int32_t configID, const std::string& value)
{
    CMobileDB* db = systemDB();
    if (db == nullptr) return;
    // Only the id and the text are filled in; other fields keep the row type's defaults.
    T_MS_Config row;
    row.configid = configID;
    row.strval = value;
    (void)db->MS_Config_UpdateData(row);
}

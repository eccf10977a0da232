#include "KovaltService/serviceimpl/Module/Login/SqliteLoader.h"

#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/T_MS_Records.h"
#include "EIMObject/CEIMList.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr std::uint32_t kAutoLoginBit = 4;
constexpr std::int32_t kLanguageID = 2;

// The settings rows and the SystemConfig property each one sets; ids missing here are skipped.
enum class Kind { Text, Switch };
struct ConfigRow {
    std::int32_t id;
    const char* property;
    Kind kind;
};
constexpr ConfigRow kConfigRows[] = {
    {1, "sysDBVersion", Kind::Text},      {2, "sysLanguage", Kind::Text},
    {4, "soundEnabled", Kind::Switch},    {5, "vibrateEnabled", Kind::Switch},
    {6, "rotateEnabled", Kind::Switch},   {7, "newestVersion", Kind::Text},
    {8, "dyncTotalVersion", Kind::Text},  {9, "dyncDownloadURL", Kind::Text},
    {10, "dyncEnabled", Kind::Switch},
};

CMobileDB* systemDB()
{
    auto front = Database::sharedDatabase();
    return front ? &front->database() : nullptr;
}

// The language chosen from the device's preferred languages.
std::string languageFromDefaults()
{
    auto defaults = ns::UserDefaults::standardUserDefaults();
    const ns::Value langs = defaults ? defaults->objectForKey("AppleLanguages") : ns::Value();
    if (langs.isArray() && !langs.array().empty() && langs.array().front().isString() &&
        langs.array().front().stringValue() == "zh-Hant")
        return "2";
    return "1";
}

}  // namespace

std::shared_ptr<CEIMList> SqliteLoader::loadLoginList()
{
    auto list = std::make_shared<CEIMList>();
    CMobileDB* db = systemDB();
    if (db == nullptr) return list;
    std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
    (void)db->MS_LoginInfo_QueryData(&rows);
    for (auto& info : rows) {
        setautoLoginEIMServer(*info, (db->MS_LoginInfo_QueryOptionValueForJID(info->JID()) & kAutoLoginBit) != 0);
        const std::string key = info->LoginName();
        list->appendaKey(info, key);
    }
    return list;
}

void SqliteLoader::appendLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_InsertData(&info);
    updateLoginRes(info);
}

void SqliteLoader::removeLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_DeleteData(info.LoginName());
}

void SqliteLoader::updatePhotoInLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdatePhotoFilePathwithJID(info.UserPhotoFilePath(), info.JID());
}

void SqliteLoader::updateNameInLoginInfo(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdateNamewithJID(info.Name(), info.JID());
}

void SqliteLoader::updateLoginRes(const CEIMLoginInfo& info)
{
    if (CMobileDB* db = systemDB()) (void)db->MS_LoginInfo_UpdateOptionValueatConnectES(&info, autoLoginEIMServer(info));
}

std::shared_ptr<SystemConfig> SqliteLoader::loadSystemConfig()
{
    auto config = std::make_shared<SystemConfig>();
    CMobileDB* db = systemDB();
    if (db == nullptr) return config;
    std::vector<T_MS_Config> rows;
    (void)db->MS_Config_QueryData(&rows);
    for (const T_MS_Config& row : rows) {
        for (const ConfigRow& c : kConfigRows) {
            if (c.id != row.configid) continue;
            if (c.kind == Kind::Switch)
                (void)config->setValueForKey(c.property, ns::Value(row.strval.value_or("") == "1"));
            else if (row.strval)
                (void)config->setValueForKey(c.property, ns::Value(*row.strval));
        }
    }
    if (config->sysLanguage() == std::optional<std::string>("0")) {
        config->setsysLanguage(languageFromDefaults());
        T_MS_Config row;
        row.configid = kLanguageID;
        row.strval = config->sysLanguage();
        (void)db->MS_Config_UpdateData(row);
    }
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
    T_MS_Config row;
    row.configid = configID;
    row.strval = value;
    (void)db->MS_Config_UpdateData(row);
}

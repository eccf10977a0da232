/*
 * Opens the system database and turns stored rows into the objects the service works with. At
 * start-up initSystemDatabaseFile creates the file from a template if needed, opens it and steps
 * up an older schema; the settings and login history read from that file, so it has to run before
 * them. Configuration rows are mapped to record fields by two tables that applyRow searches.
 * Account loads go to the user file and build partner companies top down, linking each person to a
 * department and title. Failed statements come back through mobileDBerror, which is why most query
 * results are dropped here.
 */
#include "KovaltService/serviceimpl/Module/Database/Database.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <unicode/uloc.h>

#include "CommonKits/Additions/NSStringAdditions.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/T_MS_Records.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMGroup.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMTitle.h"
#include "EIMObject/CEIMunCompany.h"
#include "EIMObject/CEIMunContact.h"
#include "EIMObject/CEIMunDept.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/CEIMCategory/CEIMLoginInfoiPadExtension.h"
#include "KovaltService/KSError.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/Module/Database/DatabaseDelegate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

// How a failure is contained: a template that cannot be copied leaves no file behind (a partial
// copy is removed) and is reported to the caller as error -999; a file that cannot be opened is
// reported as -998 and stays closed, so every later operation on it fails visibly through the
// delegate instead of reading another file. A failed statement reaches the facade through
// mobileDBerror; the operation that ran it answers its own failure to its caller.

namespace {

constexpr std::uint32_t kAutoLoginBit = 4;
constexpr std::int32_t kDatabaseVersionRow = 1;
constexpr std::int32_t kLanguageRow = 2;

// The configuration rows that fill a settings record, by row id: the record's field and
// whether the row is a switch (YES exactly when its text reads as the integer 1).
enum class RowKind { Text, Switch, Integer };
// Links a row id to a field name that is set by key, so a name here must match a key the settings
// record accepts.
struct ConfigRow {
    std::int32_t id;
    const char* field;
    RowKind kind;
};
// Ids may have gaps: 3 is not listed, so a stored row 3 would be skipped by applyRow.
constexpr ConfigRow kSystemRows[] = {
    {1, "sysDBVersion", RowKind::Text},     {2, "sysLanguage", RowKind::Text},
    {4, "soundEnabled", RowKind::Switch},   {5, "vibrateEnabled", RowKind::Switch},
    {6, "rotateEnabled", RowKind::Switch},  {7, "newestVersion", RowKind::Text},
    {8, "dyncTotalVersion", RowKind::Text}, {9, "dyncDownloadURL", RowKind::Text},
    {10, "dyncEnabled", RowKind::Switch},
};
// The ids are separate from those of the system table: row 10 is a switch there and an integer
// here, so each record must be paired with its own table.
constexpr ConfigRow kUserRows[] = {
    {1, "userDBVersion", RowKind::Text},      {2, "orgVersion", RowKind::Text},
    {3, "udefVersion", RowKind::Text},        {4, "unCorpVersion", RowKind::Text},
    {5, "mucNotifyEnabled", RowKind::Switch}, {10, "recordMode", RowKind::Integer},
};

// The integer a configuration row's text reads as (its leading digits), 0 without one.
std::int64_t databaseIntegerOf(const std::optional<std::string>& text) { return ns::Value(text.value_or("")).intValue(); }

// Sets the record's field of row `id` from the row's text; rows not in `rows` are skipped.
template <std::size_t N>
void applyRow(ns::Object& record, const ConfigRow (&rows)[N], std::int32_t id, const std::optional<std::string>& text)
{
    for (const ConfigRow& row : rows) {
        if (row.id != id) continue;
        switch (row.kind) {
        // Only 1 switches on: "1" gives true, while "0", "2", an empty text and a missing text all
        // give false.
        case RowKind::Switch: (void)record.setValueForKey(row.field, ns::Value(databaseIntegerOf(text) == 1)); break;
        case RowKind::Integer:
            (void)record.setValueForKey(row.field, ns::Value(databaseIntegerOf(text)));
            break;
        case RowKind::Text:
            // A missing text leaves the field at the value it had, unlike the other two kinds,
            // which fall back to false or 0.
            if (text) (void)record.setValueForKey(row.field, ns::Value(*text));
            break;
        }
    }
}

// The first preferred language: the user defaults' "AppleLanguages", else the process locale.
std::string preferredLanguage()
{
    if (auto defaults = ns::UserDefaults::standardUserDefaults()) {
        const ns::Value langs = defaults->objectForKey("AppleLanguages");
        if (langs.isArray() && !langs.array().empty() && langs.array().front().isString())
            return langs.array().front().stringValue();
    }
    return uloc_getDefault();
}

// Guards the path returned by templateDirectorySetting(), which hands out a bare reference: hold
// this mutex for as long as that reference is used.
std::mutex& templateMutex()
{
    static std::mutex m;
    return m;
}
std::filesystem::path& templateDirectorySetting()
{
    static std::filesystem::path dir;
    return dir;
}

KSError templateCopyError()
{
    return KSError{KSError::kServiceDomain, KSError::kTemplateCopyFailed, "failed to copy file..."};
}

}  // namespace

Database::Database() : database_(std::make_unique<CMobileDB>()) { database_->setDelegate(this); }

Database::~Database()
{
    // The delegate is cleared before the files are closed, so that an error while closing is not
    // reported to a front that is already being destroyed.
    database_->setDelegate(nullptr);
    database_->MU_CloseDB();
    database_->MS_CloseDB();
}

std::shared_ptr<Database> Database::sharedDatabase() { return SharedSeam<Database>::get(); }
std::shared_ptr<Database> Database::makeProvisional() { return std::make_shared<Database>(); }

CMobileDB& Database::database() { return *database_; }
void Database::setDelegate(DatabaseDelegate* delegate) { delegate_.store(delegate); }
DatabaseDelegate* Database::delegate() { return delegate_.load(); }

void Database::reset()
{
    // Only the user file is closed; the system file stays open. Until the delegate is set again,
    // statement errors do not reach mobileDBerror.
    database().setDelegate(nullptr);
    database().MU_CloseDB();
}

void Database::mobileDBerror(CMobileDB&, const DBError& error)
{
    ns::logError("[Database] statement failed: code {} ({})", error.code, error.message);
    // The pointer is loaded once, so the null test and the call use the same value even if another
    // thread changes the delegate in between. Without a delegate the failure is only logged.
    if (DatabaseDelegate* target = delegate()) target->DatabaseServiceError(error);
}

// ---- templates ----

void Database::setTemplateDirectory(const std::filesystem::path& directory)
{
    std::lock_guard lock(templateMutex());
    templateDirectorySetting() = directory;
}

std::optional<std::filesystem::path> Database::templatePath(std::string_view name)
{
    std::filesystem::path dir;
    {
        // The setting is copied under the lock and the lock released, so the file system checks
        // below run without it.
        std::lock_guard lock(templateMutex());
        dir = templateDirectorySetting();
    }
    if (dir.empty()) {
        // An environment variable that is set but empty counts as not set, and the search goes on
        // to the bundle.
        if (const char* env = std::getenv("KV_DB_TEMPLATE_DIR"); env != nullptr && *env != '\0') dir = env;
    }
    if (dir.empty()) {
        auto bundle = ns::Bundle::mainBundle();
        return bundle ? bundle->pathForResource(name, "db", "DBTemplate") : std::nullopt;
    }
    std::filesystem::path path = dir / (std::string(name) + ".db");
    std::error_code ec;
    // With the error code overload a path that cannot be examined gives false instead of throwing,
    // and so ends as "no template". A folder that was set but lacks the file does not fall back to
    // the bundle.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

bool Database::copyTemplate(std::string_view name, const std::filesystem::path& target, KSError* error)
{
    ns::FileManager& files = ns::FileManager::defaultManager();
    // The copy goes to a name of its own and is renamed into place, so a copy cut short never
    // stands where a database is looked for. The copy refuses an existing target: what an
    // earlier attempt left is removed first.
    std::filesystem::path partial = target;
    // For "KovaltSys.db" this gives "KovaltSys.db.copying" in the same folder, so the final move
    // stays within one directory.
    partial += ".copying";
    if (files.fileExistsAtPath(partial)) (void)files.removeItemAtPath(partial);
    std::error_code ec;
    const auto source = templatePath(name);
    // No file call runs when the template is missing, so the code is set by hand to give the log
    // line below a reason.
    if (!source) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    // The order matters: the move runs only after a complete copy, and the first step that fails
    // leaves its reason in ec.
    if (source && files.copyItemAtPath(*source, partial, &ec) && files.moveItemAtPath(partial, target, &ec)) return true;
    if (files.fileExistsAtPath(partial)) (void)files.removeItemAtPath(partial);
    ns::logError("[Database] copying the template {} failed: {}", name, ec.message());
    // The caller gets the same error for a missing template, a failed copy and a failed move; only
    // the log tells them apart.
    if (error != nullptr) *error = templateCopyError();
    return false;
}

// ---- system database and settings ----

void Database::initApplicationDirectory()
{
    // Only the application directory itself is tested. When it exists, the subfolders are not
    // looked at one by one.
    if (ns::FileManager::defaultManager().fileExistsAtPath(KSApplicationDirectory(false))) return;
    (void)KSApplicationDirectory(true);
    (void)KSLogDirectory();
    (void)KSSkinDirectory();
    (void)KSWapChannelImagesDirectory();
    (void)KSSysTempDirectory();
}

int Database::initSystemDatabaseFile(KSError* error)
{
    initApplicationDirectory();
    const std::filesystem::path path = KSApplicationDirectory(true) / kSystemDBName;
    CMobileDB& db = database();
    db.setDelegate(this);
    // Must be read before the copy, which creates the file; afterwards a new database could not be
    // told from an old one.
    const bool existed = ns::FileManager::defaultManager().fileExistsAtPath(path);
    if (!existed && !copyTemplate("KovaltSys", path, error)) return 1;
    if (!db.MS_OpenDBwithKey(path, DBKey::databaseKey())) {
        if (error != nullptr) *error = KSError{KSError::kServiceDomain, KSError::kDatabaseUnavailable, "failed to open database..."};
        return 1;
    }
    if (!existed) return 0;  // a fresh template is current
    std::vector<T_MS_Config> rows;
    (void)db.MS_Config_QueryData(&rows);
    for (const T_MS_Config& row : rows) {
        if (row.configid != kDatabaseVersionRow) continue;
        // The comparison is by version number, so a stored "2.0.9" is stepped up and "2.1.1" is
        // left alone. A version row without text starts no update.
        if (row.strval && NSStringAdditions::numericVersionCompare(*row.strval, kCurrentVersion) == NSStringAdditions::OrderedAscending)
            (void)db.SysDBUpdateWithVersion(kCurrentVersion);
        break;
    }
    return 0;
}

void Database::loadSystemConfigInfo(SystemConfig& config)
{
    std::vector<T_MS_Config> rows;
    (void)database().MS_Config_QueryData(&rows);
    for (const T_MS_Config& row : rows) applyRow(config, kSystemRows, row.configid, row.strval);
    // "0" stands for a language not chosen yet. The derived code is written back to its row, so
    // the next load finds "1" or "2" and a later change of the preferred languages no longer
    // alters it.
    if (config.sysLanguage() == std::optional<std::string>("0")) {
        config.setsysLanguage(languageCodeFor(preferredLanguage()));
        T_MS_Config row;
        row.configid = kLanguageRow;
        row.strval = config.sysLanguage();
        (void)database().MS_Config_UpdateData(row);
    }
}

void Database::updateSystemDatabaseStructure() {}

void Database::loadUserLoginHistroy(std::vector<std::shared_ptr<CEIMLoginInfo>>& list)
{
    CMobileDB& db = database();
    std::vector<std::shared_ptr<CEIMLoginInfo>> rows;
    (void)db.MS_LoginInfo_QueryData(&rows);
    for (auto& info : rows) {
        // The flag is one bit of the option value: 5 & 4 is 4, so automatic login is on; 3 & 4 is
        // 0, so it is off. The query runs for each record before the pointer is moved into the
        // list.
        setautoLoginEIMServer(*info, (db.MS_LoginInfo_QueryOptionValueForJID(info->JID()) & kAutoLoginBit) != 0);
        list.push_back(std::move(info));
    }
}

std::string Database::languageCodeFor(std::string_view preferred)
{
    if (preferred == "zh-Hant") return "2";
    // A process locale: language, then script and/or country, joined by "_" (or "-").
    if (preferred.substr(0, 3) == "zh_" || preferred.substr(0, 3) == "zh-") {
        // "zh_TW" leaves "TW" and "zh_Hant_HK" leaves "Hant_HK", both giving "2"; "zh_CN" leaves
        // "CN" and falls through to "1". A bare "zh" does not get here and gives "1" as well.
        const std::string_view rest = preferred.substr(3);
        if (rest.substr(0, 4) == "Hant" || rest.substr(0, 2) == "TW" || rest.substr(0, 2) == "HK") return "2";
    }
    return "1";
}

// ---- account data ----

void Database::loadUserConfig(UserConfig& config)
{
    std::vector<T_MU_Config> rows;
    (void)database().MU_Config_QueryDatadataList(-1, rows);
    for (const T_MU_Config& row : rows) applyRow(config, kUserRows, row.configID, row.configValue);
}

void Database::markReadBack(CEIMDept& dept)
{
    dept.setLoadType(kLoadedFromDatabase);
    dept.setLoadStatus(kOrgLoadLoaded);
    dept.setLoadUser(true);
}

void Database::loadUnCompanyDatalocCorpID(KSUnCorp& unCorp, const std::string& locCorpId)
{
    CMobileDB& db = database();
    auto& companies = unCorp.unCorpList();
    // This is the store's own list, taken by reference: clearing it first keeps a repeated load
    // from adding each company twice.
    companies.clear();
    (void)db.MU_unCompany_QueryDatadataList(std::nullopt, companies);
    // Every person's title assignment, read once for all partner companies (none to read for
    // an account without partners: the table then holds only the own company's people).
    CMobileDB::ContactLinks links;
    if (!companies.empty()) (void)db.MU_ContactTitle_QueryLinksByUID(links);
    for (const auto& company : companies) {
        if (!company) continue;
        // Every partner gets a department "0" that does not come from the table, so even a company
        // without stored departments has one entry in its department list.
        auto undefined = std::make_shared<CEIMunDept>();
        undefined->setObjID("0");
        undefined->setName("undefined");
        undefined->setCompany(company);
        markReadBack(*undefined);
        company->AllDeptList()->appendaKey(undefined, "0");

        std::vector<std::shared_ptr<CEIMDept>> depts;
        (void)db.MU_Dept_QueryDatadataListlocCompanyID(company->ObjID(), depts, locCorpId);
        for (const auto& dept : depts) {
            dept->setCompany(company);
            markReadBack(*dept);
            company->AllDeptList()->appendaKey(dept, dept->ObjID());
        }
        std::vector<std::shared_ptr<CEIMTitle>> titles;
        (void)db.MU_Title_QueryDatadataListlocCompanyID(company->ObjID(), titles, locCorpId);
        for (const auto& title : titles) {
            title->setCompany(company);
            company->TitleList()->appendaKey(title, title->ObjID());
        }
        // Contacts come after departments and titles because the lookups below search the company
        // lists filled above.
        std::vector<std::shared_ptr<CEIMunContact>> contacts;
        (void)db.MU_unContact_QueryDataByUnCorpIDdataList(company->ObjID(), contacts);
        for (const auto& contact : contacts) {
            contact->setCompany(company);
            company->ContactList()->appendaKey(contact, contact->ObjID());
            const auto link = links.find(contact->ObjID());
            // A person without an assignment stays in the company's contact list but gets no
            // department or title.
            if (link == links.end()) continue;
            // Department and title are looked up separately, so an id that is not found leaves out
            // only its own link. A match is linked both ways: the contact points to the
            // department, and the department lists the contact.
            if (auto dept = company->searchDept(link->second.assignmentDeptID)) {
                contact->setDept(dept);
                dept->ContactList()->appendaKey(contact, contact->ObjID());
            }
            if (auto title = company->TitleList()->searchAs<CEIMTitle>(link->second.titleID)) {
                contact->setTitle(title);
                title->ContactList()->appendaKey(contact, contact->ObjID());
            }
        }
        company->setLoadType(kLoadedFromDatabase);
        // An empty version marks the company as failed and its users as not loaded, although what
        // was read stays attached to it.
        company->setLoadStatus(company->OrgVersion().empty() ? kOrgLoadFailed : kOrgLoadLoaded);
        company->setLoadUser(company->LoadStatus() == kOrgLoadLoaded);
        // Counts every contact read for the company, including those without a department.
        company->setContactCount(static_cast<std::int32_t>(contacts.size()));
    }
    // Set even when no partner is stored: an empty list is a finished load too.
    unCorp.setloadStatus(kOrgLoadLoaded);
}

// The query writes straight into the store's list. Unlike the partner load, nothing is cleared
// here first.
void Database::loadUdefGroupData(KSUdefGroup& udefGroup)
{
    (void)database().MU_Group_QueryDatadataList(std::nullopt, udefGroup.groupList());
}

// No result is returned: after a failed query the caller sees only what is in the list, and the
// error itself goes through mobileDBerror.
void Database::loadUdefGroupContactDatacontactList(const std::string& groupId, std::vector<T_MU_GroupContact>& list)
{
    (void)database().MU_GroupContact_QueryDatadataList(groupId, list);
}

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseMan/CMobileDBDelegate.h"
#include "KovaltService/ServiceSeam.h"
#include "platform/foundation/Object.h"

class CEIMDept;
class CEIMLoginInfo;
class CMobileDB;
class DatabaseDelegate;
class KSUdefGroup;
class KSUnCorp;
class SystemConfig;
class UserConfig;
struct KSError;
struct T_MU_GroupContact;

// The process-wide database front: it owns the one CMobileDB on which every table operation of
// the system and the user database is called, opens, creates and upgrades the system database at
// start-up, loads the device and account settings, the partner companies and the user-defined
// groups, and passes the database object's errors on to its own delegate (the facade).
//
// Files: the system database "KovaltSys.db" in the application directory (KSApplicationDirectory),
// created from the template "KovaltSys.db" when missing; the account's user database is opened by
// the data store (CoreData). Every file is opened with DBKey::databaseKey().
//
// Templates: the folder set with setTemplateDirectory() (a setting; tests and benchmarks point it
// at the build's resources/DBTemplate), else $KV_DB_TEMPLATE_DIR, else the "DBTemplate" folder of
// the main bundle.
//
// Threads: no lock of its own. Every table operation runs synchronously on its file's serial
// queue, so any thread may use database() at once. The delegate is not owned and is called on the
// thread of the failed statement.
class Database : public ns::Object, public CMobileDBDelegate {
public:
    // The schema version the system and user databases are brought to.
    static constexpr std::string_view kCurrentVersion = "2.1.1";
    // Name of the system database file in the application directory.
    static constexpr std::string_view kSystemDBName = "KovaltSys.db";
    // LoadType of an organisation unit: its data came from the user database, or from (or is
    // coming from) the server.
    static constexpr std::int16_t kLoadedFromDatabase = 1;
    static constexpr std::int16_t kLoadedFromServer = 2;
    // Marks a department read back from the user database as loaded: every stored contact is
    // read in the same pass, so it holds every member the store has for it, and its members'
    // presence counts and orders it. (Marking only the departments whose stored member count
    // matched the members found left the others at 0 online for good: nothing loads their
    // members later, and the partner download stores no member count.)
    static void markReadBack(CEIMDept& dept);

    Database();
    ~Database() override;
    const char* className() const override { return "Database"; }

    static std::shared_ptr<Database> sharedDatabase();
    // The seam's factory: the real front (this library holds it).
    static std::shared_ptr<Database> makeProvisional();

    // The one database object; lives as long as this front.
    virtual CMobileDB& database();
    // The receiver of DatabaseServiceError (not owned); the facade sets itself.
    virtual void setDelegate(DatabaseDelegate* delegate);
    virtual DatabaseDelegate* delegate();
    // Clears the database object's delegate and closes the user file. Opening a file makes the
    // front the delegate again.
    virtual void reset();

    // Logs the failure (code and message, never a key) and passes it to the delegate.
    void mobileDBerror(CMobileDB& db, const DBError& error) override;

    // ---- templates ----
    // Where the templates are taken from; empty returns to $KV_DB_TEMPLATE_DIR, else the main
    // bundle's "DBTemplate".
    static void setTemplateDirectory(const std::filesystem::path& directory);
    // The template "<name>.db"; nullopt when it does not exist.
    static std::optional<std::filesystem::path> templatePath(std::string_view name);
    // Copies the template "<name>.db" to `target` (through "<target>.copying", renamed into
    // place, so a copy cut short never stands at `target`; what an earlier attempt left there is
    // removed first). On failure fills `error` (domain "KovaltServiceErrorDomain", code -999,
    // "failed to copy file...") when given, logs the reason and returns false.
    static bool copyTemplate(std::string_view name, const std::filesystem::path& target, KSError* error);

    // ---- system database and settings ----
    // Creates the application directory with its log, skin, channel-image and temporary folders
    // when it does not exist yet (an existing one is left as it is).
    void initApplicationDirectory();
    // Opens the system database, creating it from its template when missing, and steps an older
    // stored version to the current one. 0 when open; 1 when the template could not be copied
    // (`error` filled when given), with nothing opened.
    int initSystemDatabaseFile(KSError* error);
    // Fills `config` from the system configuration rows; a language not chosen yet ("0") is
    // derived from the preferred languages and stored.
    void loadSystemConfigInfo(SystemConfig& config);
    // Nothing: the version steps run when the file is opened.
    void updateSystemDatabaseStructure();
    // Appends the stored login records, newest first, each with its automatic-login flag.
    void loadUserLoginHistroy(std::vector<std::shared_ptr<CEIMLoginInfo>>& list);

    // ---- account data ----
    // Fills `config` from the user configuration rows (rows 1 to 5 and 10).
    void loadUserConfig(UserConfig& config);
    // Loads the stored partner companies with their departments, titles and contacts into
    // the store's list. The caller holds the store's list lock.
    void loadUnCompanyDatalocCorpID(KSUnCorp& unCorp, const std::string& locCorpId);
    // Fills the store's group list with the stored user-defined groups. The caller holds the
    // store's list lock.
    void loadUdefGroupData(KSUdefGroup& udefGroup);
    // Appends the members of one user-defined group.
    void loadUdefGroupContactDatacontactList(const std::string& groupId, std::vector<T_MU_GroupContact>& list);

    // The language code of a preferred language: "2" for traditional Chinese ("zh-Hant", or a
    // process locale such as "zh_TW", "zh_HK" or "zh_Hant_..."), else "1".
    static std::string languageCodeFor(std::string_view preferred);

private:
    std::unique_ptr<CMobileDB> database_;
    std::atomic<DatabaseDelegate*> delegate_{nullptr};
};

// The shared front's database object: the one the service's modules read and write.
inline CMobileDB& sharedUserDB() { return Database::sharedDatabase()->database(); }

/*
 * Keeps the management client's local records (settings, logins, contact cards, photos, shortcut
 * channels, permissions) in one keyed SQLite file. The constructor opens the file and the
 * destructor closes it; in between, the methods share the queue db_. Ordinary writes go through
 * executeUpdate, which gives each statement its own transaction, while the two upgrade methods
 * open one transaction for several statements. Reads run a callback on the queue that copies rows
 * into fresh record objects, or use queryText for a single value. Opening does not upgrade: a
 * caller runs the upgrade itself, and the permission calls need the table which that upgrade
 * creates if the file came without it.
 */
#include "MgtPubDB/MgtPubDB.h"

#include <utility>

#include "DatabaseMan/DBDriver/DBConnection.h"
#include "DatabaseMan/DBDriver/DBQueue.h"
#include "KMOObject/KMOMgtPub.h"
#include "MgtPubDB/MgtPubRecords.h"
#include "PubArith/KArith.h"
#include "platform/foundation/SystemLog.h"

// How a failure is contained: a file that did not open leaves db_ null, and every operation
// then writes nothing and reads empty results. A statement that fails (a missing table in a
// file made without the template, a full disk) is rolled back with its own transaction and
// logged by operation and SQLite code; the values are never logged. The upgrade is the one
// unit of several statements: it commits whatever its statements return, so that a file
// without the template's tables still gets its version row and permission table.

namespace {

constexpr std::string_view kVersionRowWrite = "replace into MGT_Configure(cfgID, cfgValue) values(?, ?)";
// There is no "if not exists", so the statement fails on a file that already has the table; the
// upgrade only logs that and goes on. The key (JID, permID) is what makes permInsert overwrite the
// earlier value of the same user and permission.
constexpr std::string_view kCreatePermTable =
    "create table MGT_Perm (JID varchar(100) not null, permID integer not null, permValue varchar(100) null, "
    "constraint PK_MGT_PERM primary key (JID, permID));";
// Ends without a clause because each caller appends its own; the appended text must start with a
// space.
constexpr std::string_view kSelectLoginInfo =
    "select loginName, pswd, account, jid, name, lastTime, OptionValue from MGT_LoginInfo";

constexpr int kVersionRowID = 1;
constexpr std::int64_t kOptionAutoLogin = 3;   // stored for a user with automatic login
constexpr std::int64_t kOptionManual = 1;
constexpr std::int64_t kOptionAutoLoginBit = 2;  // the bit read back as automatic login

// The upgrade steps of the tablet's chain, in order; a file at `from` runs every step from its
// own on. Each step writes the version it reaches and, where it has one, its statement.
struct UpgradeStep {
    std::string_view from;
    std::string_view to;
    std::string_view statement;  // empty when the step only moves the version row
};
// Each step's `to` must equal the next step's `from`, and a new step belongs at the end, since
// every step after the matching one runs too. A file at "2.0.0" runs the last two: it gets the
// permission table and ends at "2.1.1".
constexpr UpgradeStep kPadSteps[] = {
    {"1.0.0", "1.1.0", {}},
    {"1.1.0", "2.0.0", {}},
    {"2.0.0", "2.1.0", kCreatePermTable},
    {"2.1.0", "2.1.1", {}},
};

// Needs a result set already positioned on a row of kSelectLoginInfo, because columns are looked
// up by name. lastTime is not copied here; loginInfoWithLoginName reads it itself.
std::shared_ptr<KMOMgtPubUser> userFromRow(const DBResultSet& rs)
{
    auto user = std::make_shared<KMOMgtPubUser>();
    user->setloginName(rs.stringForColumn("loginName"));
    user->setpassword(rs.stringForColumn("pswd"));
    user->setaccount(rs.stringForColumn("account"));
    user->setjid(rs.stringForColumn("jid"));
    user->setname(rs.stringForColumn("name"));
    // Tests one bit rather than the whole value: a stored 3 gives 3 & 2 = 2 and so 1, a stored 1
    // gives 1 & 2 = 0 and so 0.
    user->setautoLogin((rs.longForColumn("OptionValue") & kOptionAutoLoginBit) != 0 ? 1 : 0);
    return user;
}

// The first text of a loose list, or none.
std::optional<std::string> pubFirstText(const std::optional<std::vector<ns::Value>>& list)
{
    // A null first entry gives none even when later entries hold text; the list is not searched
    // further.
    if (!list || list->empty() || (*list)[0].isNull()) return std::nullopt;
    return (*list)[0].stringValue();
}

std::optional<std::string> textAt(const std::optional<std::vector<ns::Value>>& list, std::size_t i)
{
    // The index may run past the end: vCardInsert walks the department ids and asks for the name
    // at the same position, so a shorter name list gives null names instead of an invalid read.
    if (!list || i >= list->size() || (*list)[i].isNull()) return std::nullopt;
    return (*list)[i].stringValue();
}

}  // namespace

MgtPubDB::MgtPubDB(const std::filesystem::path& path, std::string_view key)
{
    DBError error;
    db_ = DBQueue::openWithKey(path, key, &error);
    // A failed open is not thrown; the object stays usable with a null db_, and only this log line
    // shows the cause.
    if (!db_) ns::logError("MgtPubDB: cannot open the management database (code {})", error.code);
}

MgtPubDB::~MgtPubDB()
{
    if (db_) db_->close();
}

// Runs one statement in a transaction of its own and returns true only when both the statement and
// the commit succeeded. `operation` serves just as the label in the log. Callers that issue
// several statements therefore get no atomicity across them.
bool MgtPubDB::executeUpdate(std::string_view operation, std::string_view sql, std::initializer_list<DBValue> args)
{
    if (!db_) return false;
    bool ok = false;
    int code = 0;
    DBError error;
    const bool committed = db_->inTransaction(
        [&](DBConnection& conn, bool& rollback) {
            ok = conn.executeUpdate(sql, args);
            if (!ok) {
                // The code is taken inside the callback, before the rollback is carried out,
                // because later work on the connection can replace its last error.
                code = conn.lastErrorCode();
                rollback = true;
            }
        },
        &error);
    if (!ok || !committed) {
        // When the statement succeeded but the commit did not, the cause is in `error`; otherwise
        // it is the statement's code saved above.
        ns::logError("MgtPubDB: {} failed (code {})", operation, ok ? error.code : code);
        return false;
    }
    return true;
}

std::string MgtPubDB::dbVersion()
{
    std::string version;
    if (db_) {
        db_->inDatabase([&](DBConnection& conn) {
            DBResultSet rs = conn.executeQuery("select cfgValue from MGT_Configure where cfgID = ?", {kVersionRowID});
            if (rs.next()) version = rs.stringForColumnIndex(0).value_or("");
        });
    }
    // A null db_ also ends here, so "1.0.0" does not prove that a file is open.
    return version.empty() ? std::string("1.0.0") : version;
}

// Upgrading: the current version (row 1, "1.0.0" when missing or empty) equal to the target
// does nothing. Otherwise the steps from the current version on run in one transaction,
// committed whatever the statements return; an unknown version runs none. The target is
// compared only here, so the chain always runs to its last step.
void MgtPubDB::updateDBWithVersion(std::string_view version)
{
    // Read once before the transaction, so the steps are matched against the starting version and
    // not against a version row that an earlier step has just written.
    const std::string current = dbVersion();
    if (!db_ || current == version) return;
    bool reached = false;
    const bool committed = db_->inTransaction([&](DBConnection& conn, bool&) {
        for (const UpgradeStep& step : kPadSteps) {
            // Stays true once set, which is how the later steps run although their `from` differs
            // from `current`. From "1.1.0" the first step is skipped and the other three run.
            reached = reached || step.from == current;
            if (!reached) continue;
            if (!conn.executeUpdate(kVersionRowWrite, {kVersionRowID, step.to}))
                ns::logError("MgtPubDB: upgrade to {} failed (code {})", step.to, conn.lastErrorCode());
            if (!step.statement.empty() && !conn.executeUpdate(step.statement))
                ns::logError("MgtPubDB: upgrade step to {} failed (code {})", step.to, conn.lastErrorCode());
        }
    });
    if (!committed) ns::logError("MgtPubDB: the upgrade could not be committed");
}

// The starting version comes from the caller and is not read from the file. This single step
// creates the permission table on reaching "1.1.0", whereas the tablet chain creates it only on
// the way to "2.1.0", so the same version text stands for different contents in the two chains.
void MgtPubDB::updateDB4iPhoneWithDBVersiontargetVersion(std::string_view dbVersion, std::string_view targetVersion)
{
    (void)targetVersion;
    if (!db_ || dbVersion != "1.0.0") return;
    db_->inTransaction([&](DBConnection& conn, bool&) {
        // The order matters: `||` stops at the first failure, so the table is created only after
        // the version row was written.
        if (!conn.executeUpdate(kVersionRowWrite, {kVersionRowID, "1.1.0"}) || !conn.executeUpdate(kCreatePermTable))
            ns::logError("MgtPubDB: phone upgrade step failed (code {})", conn.lastErrorCode());
    });
}

// Shares its table with the version row: a record whose configureID is 1 addresses the row that
// dbVersion reads and the upgrade starts from.
bool MgtPubDB::configureInsert(const std::shared_ptr<MgtPubConfigure>& configure)
{
    if (!configure) return false;
    return executeUpdate("configureInsert", "replace into MGT_Configure(cfgID, cfgValue) values(?, ?)",
                         {configure->configureID(), configure->value()});
}

// The result includes the version row when there is one. The query sets no order, so callers must
// not rely on the sequence.
std::vector<std::shared_ptr<MgtPubConfigure>> MgtPubDB::configures()
{
    std::vector<std::shared_ptr<MgtPubConfigure>> out;
    if (!db_) return out;
    db_->inDatabase([&](DBConnection& conn) {
        DBResultSet rs = conn.executeQuery("select cfgID, cfgValue from MGT_Configure");
        while (rs.next()) {
            auto row = std::make_shared<MgtPubConfigure>();
            row->setconfigureID(rs.intForColumn("cfgID"));
            row->setvalue(rs.stringForColumn("cfgValue"));
            out.push_back(std::move(row));
        }
    });
    return out;
}

// Expects mgtTime in local time and stores it as GMT seconds since 1970; loginInfoWithLoginName
// makes the opposite conversion. When the replace hits an existing row, SQLite deletes it and
// inserts a new one, which normally moves the user to the highest rowid and so to the front of
// loginInfo.
bool MgtPubDB::loginInfoReplacewithMgtTime(const std::shared_ptr<KMOMgtPubUser>& user, std::optional<ns::Date> mgtTime)
{
    if (!user || !mgtTime) return false;
    // The dereference relies on the check above: the conversion returns none only for a missing
    // date.
    const ns::Date gmt = *GMTDateWithLocalDate(mgtTime);
    return executeUpdate(
        "loginInfoReplace",
        "replace into MGT_LoginInfo (loginName, pswd, account, jid, name, lastTime, OptionValue) values(?, ?, ?, ?, ?, ?, ?)",
        {user->loginName(), user->password(), user->account(), user->jid(), user->name(), gmt.timeIntervalSince1970(),
         user->autoLogin() != 0 ? kOptionAutoLogin : kOptionManual});
}

bool MgtPubDB::loginInfoDelWithLoginName(const std::optional<std::string>& loginName)
{
    if (!loginName) return false;
    return executeUpdate("loginInfoDel", "delete from MGT_LoginInfo where loginName = ?", {loginName});
}

bool MgtPubDB::loginInfoDelPasswdWithLoginName(const std::optional<std::string>& loginName)
{
    if (!loginName) return false;
    // The row stays and its password becomes an empty text, not null. OptionValue is untouched, so
    // the automatic login setting survives.
    return executeUpdate("loginInfoDelPasswd", "update MGT_LoginInfo set pswd = ? where loginName = ?", {"", loginName});
}

std::vector<std::shared_ptr<KMOMgtPubUser>> MgtPubDB::loginInfo()
{
    std::vector<std::shared_ptr<KMOMgtPubUser>> out;
    if (!db_) return out;
    db_->inDatabase([&](DBConnection& conn) {
        // Descending rowid puts the most recently saved login first, because saving again gives a
        // row a new rowid.
        DBResultSet rs = conn.executeQuery(std::string(kSelectLoginInfo) + " Order by rowid desc");
        while (rs.next()) out.push_back(userFromRow(rs));
    });
    return out;
}

std::shared_ptr<KMOMgtPubLoginInfo> MgtPubDB::loginInfoWithLoginName(const std::optional<std::string>& loginName)
{
    std::shared_ptr<KMOMgtPubLoginInfo> out;
    if (!db_ || !loginName) return out;
    db_->inDatabase([&](DBConnection& conn) {
        DBResultSet rs = conn.executeQuery(std::string(kSelectLoginInfo) + " where loginName = ?", {loginName});
        // No matching row leaves `out` null, which callers also get for a missing name or a
        // database that did not open.
        if (!rs.next()) return;
        out = std::make_shared<KMOMgtPubLoginInfo>();
        out->setuser(userFromRow(rs));
        out->setmgtTime(localDateWithGMTDate(rs.dateForColumn("lastTime")));
    });
    return out;
}

// Copies passwords and automatic login flags from `infos` onto login rows that already exist; a
// name without a row is ignored. Each entry is expected to hold a "name" and an "infos" dictionary
// with "pswd" and "autoLogin".
void MgtPubDB::dataMigration_1_0_0__2_0_0_WithInfo(const ns::Array& infos)
{
    std::vector<std::shared_ptr<KMOMgtPubUser>> rows = loginInfo();
    // loginInfo returns newest first, and each save moves its row to the front, so walking
    // backwards keeps the order. With C, B, A at rowids 3, 2, 1, saving A, B, C gives them 4, 5,
    // 6, and the list still reads C, B, A.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const std::shared_ptr<KMOMgtPubUser>& row = *it;
        for (const ns::Value& entry : infos) {
            const ns::Value* name = entry.dictionary().find("name");
            if (!name || !name->isString() || !row->loginName() || name->string() != *row->loginName()) continue;
            const ns::Value* old = entry.dictionary().find("infos");
            const ns::Value* pswd = old ? old->dictionary().find("pswd") : nullptr;
            const ns::Value* autoLogin = old ? old->dictionary().find("autoLogin") : nullptr;
            // A missing or null "pswd" clears the stored password, and a missing "autoLogin" turns
            // automatic login off; the row's old values are not kept as a fallback.
            row->setpassword(pswd && !pswd->isNull() ? std::optional(pswd->stringValue()) : std::nullopt);
            row->setautoLogin(autoLogin && autoLogin->boolValue() ? 1 : 0);
            // The loop does not stop at a match, so with duplicate names the last entry wins. The
            // save also sets lastTime to the current time, passed as local time as the method
            // expects.
            loginInfoReplacewithMgtTime(row, KArith::localCurrentData());
        }
    }
}

// Spreads one card over the card, department, company, title and part-time tables. Each statement
// commits separately and its result is ignored, so one failure leaves the others in place. The
// card row uses a plain insert where the rest use replace; vCardDelWithJID is the call that
// removes an earlier card.
void MgtPubDB::vCardInsert(const std::shared_ptr<KMOMgtPubvCard>& card)
{
    if (!card) return;
    const auto& company = card->company();
    const auto& dept = card->dept();
    const auto& title = card->title();
    const auto& tel = card->tel();
    // Reused as companyID in the card, department, company and title rows; a card without a
    // company writes null there.
    const std::optional<std::string> cid = company ? company->cid() : std::nullopt;
    std::optional<std::string> landline, ext;
    // Only the first fixed line is stored, and the entry itself may be null, hence the third test.
    if (tel && !tel->fixedTel().empty() && tel->fixedTel()[0]) {
        landline = tel->fixedTel()[0]->landline();
        ext = tel->fixedTel()[0]->ext();
    }
    executeUpdate("vCardInsert",
                  "insert into MGT_vCard (jid, companyID, deptID, titleID, version, name, gender, account, email, "
                  "mobile, workVoice, workExt) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {card->jid(), cid, dept ? pubFirstText(dept->dids()) : std::nullopt,
                   title ? title->tid() : std::nullopt, card->ver(), card->name(), card->gender(), card->account(),
                   card->email(), tel ? pubFirstText(tel->mobiles()) : std::nullopt, landline, ext});
    if (dept && dept->dids()) {
        const std::size_t count = dept->dids()->size();
        for (std::size_t i = 0; i < count; ++i) {
            // Only the last department gets the parent "-1"; the others get null. With three ids,
            // i = 0 and 1 write null, and i = 2 writes "-1" because 2 + 1 equals the count.
            executeUpdate("vCardInsert.dept",
                          "replace into MGT_Dept (deptID, companyID, parentDeptID, name) values(?, ?, ?, ?)",
                          {textAt(dept->dids(), i), cid, i + 1 == count ? DBValue("-1") : DBValue(),
                           textAt(dept->names(), i)});
        }
    }
    if (company) {
        // Replace rewrites the whole row, so the columns bound to null here also lose whatever the
        // company's earlier row held.
        executeUpdate("vCardInsert.company",
                      "replace into MGT_Company (companyID, code, fullName, shortName, addrStreet,addrLocality, "
                      "addrRegion, addrPcode, addrCtry, telVoice, telFax, url) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {cid, nullptr, company->fullName(), company->shortName(), nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr});
    }
    if (title) {
        executeUpdate("vCardInsert.title", "replace into MGT_Title (titleID, companyID, name) values(?, ?, ?)",
                      {title->tid(), cid, title->name()});
    }
    if (card->parttimeTitles()) {
        // Adds or replaces the listed part-time titles but does not remove stored ones that the
        // card no longer lists.
        for (const auto& part : *card->parttimeTitles()) {
            if (!part) continue;
            executeUpdate("vCardInsert.parttime",
                          "replace into MGT_vCard_PartTime (jid, deptID, titleID) values(?, ?, ?)",
                          {card->jid(), pubFirstText(part->dids()), part->tid()});
        }
    }
}

bool MgtPubDB::vCardDelWithJID(const std::optional<std::string>& jid)
{
    if (!jid) return false;
    const bool card = executeUpdate("vCardDel", "delete from MGT_vCard where jid = ?", {jid});
    // Runs even when the first delete failed, since each result is kept in a local before they are
    // combined. Department, company and title rows stay.
    const bool parts = executeUpdate("vCardDel.parttime", "delete from MGT_vCard_PartTime where jid = ?", {jid});
    return card && parts;
}

namespace {

// The first column of the first row of a one-value query, or none.
std::optional<std::string> queryText(const std::shared_ptr<DBQueue>& db, std::string_view sql,
                                     std::initializer_list<DBValue> args)
{
    // None can mean no database, no matching row or a null column; callers cannot tell these
    // apart.
    std::optional<std::string> out;
    if (!db) return out;
    db->inDatabase([&](DBConnection& conn) {
        DBResultSet rs = conn.executeQuery(sql, args);
        if (rs.next()) out = rs.stringForColumnIndex(0);
    });
    return out;
}

}  // namespace

std::optional<std::string> MgtPubDB::vCardVersionWithJID(const std::optional<std::string>& jid)
{
    if (!jid) return std::nullopt;
    return queryText(db_, "select version from MGT_vCard where jid = ?", {jid});
}

bool MgtPubDB::userPhotoInsert(const std::shared_ptr<KMOMgtPubUserPhoto>& photo)
{
    if (!photo) return false;
    std::optional<std::string> type;
    if (photo->photoFilePath()) {
        const std::string extension = std::filesystem::path(*photo->photoFilePath()).extension().string();
        // extension() keeps the dot, so "a/b.png" gives ".png" and is stored as "png". The empty
        // case needs its own branch because substr(1) throws on an empty string. A photo without a
        // path stores a null type instead.
        type = extension.empty() ? std::string() : extension.substr(1);
    }
    return executeUpdate(
        "userPhotoInsert",
        "replace into MGT_UserPhoto (jid, name, version, photoType, photoFilePath) values(?, ?, ?, ?, ?)",
        {photo->jid(), photo->name(), photo->ver(), type, photo->photoFilePath()});
}

bool MgtPubDB::userPhotoDelWithJID(const std::optional<std::string>& jid)
{
    if (!jid) return false;
    return executeUpdate("userPhotoDel", "delete from MGT_UserPhoto where jid = ?", {jid});
}

std::shared_ptr<KMOMgtPubUserPhoto> MgtPubDB::userPhotoWithJID(const std::optional<std::string>& jid)
{
    std::shared_ptr<KMOMgtPubUserPhoto> out;
    if (!db_ || !jid) return out;
    db_->inDatabase([&](DBConnection& conn) {
        DBResultSet rs =
            conn.executeQuery("select jid, name, version, photoFilePath from MGT_UserPhoto where jid = ?", {jid});
        if (!rs.next()) return;
        out = std::make_shared<KMOMgtPubUserPhoto>();
        out->setjid(rs.stringForColumn("jid"));
        out->setname(rs.stringForColumn("name"));
        out->setver(rs.stringForColumn("version"));
        out->setphotoFilePath(rs.stringForColumn("photoFilePath"));
    });
    return out;
}

std::optional<std::string> MgtPubDB::userPhotoVersionWithJID(const std::optional<std::string>& jid)
{
    if (!jid) return std::nullopt;
    return queryText(db_, "select version from MGT_UserPhoto where jid = ?", {jid});
}

bool MgtPubDB::shortcutChannelInsert(const std::shared_ptr<MgtPubShortcutChannel>& channel)
{
    if (!channel || !channel->JID()) return false;
    const std::string& jid = *channel->JID();
    const std::size_t at = jid.find('@');
    // The JID must hold exactly one '@' with text after it, as that text becomes CompanyID: in
    // "u1@c7" the '@' is at 2 and substr(3) gives "c7". "u1@" and "a@b@c" are refused, while an
    // empty part before the '@' passes.
    if (at == std::string::npos || jid.find('@', at + 1) != std::string::npos || at + 1 == jid.size()) return false;
    return executeUpdate("shortcutChannelInsert",
                         "replace into MGT_ShortcutChannel(CompanyID, ChannelID, JID, FOrder) values(?, ?, ?, ?)",
                         {jid.substr(at + 1), channel->channelID(), jid, channel->fOrder()});
}

void MgtPubDB::shortcutChannelQueryDatawithJID(std::vector<std::shared_ptr<MgtPubShortcutChannel>>* out,
                                               const std::optional<std::string>& jid)
{
    if (!db_ || !out) return;
    std::vector<std::shared_ptr<MgtPubShortcutChannel>> rows;
    db_->inDatabase([&](DBConnection& conn) {
        DBResultSet rs = conn.executeQuery("select ChannelID, JID, FOrder from MGT_ShortcutChannel where JID = ?", {jid});
        while (rs.next()) {
            auto row = std::make_shared<MgtPubShortcutChannel>();
            row->setchannelID(rs.intForColumn("ChannelID"));
            row->setJID(rs.stringForColumn("JID"));
            row->setfOrder(rs.intForColumn("FOrder"));
            rows.push_back(std::move(row));
        }
    });
    // With no rows the caller's vector keeps its old contents, so it should be passed in empty if
    // leftovers matter; otherwise the rows replace it rather than being appended. A null jid takes
    // the first path, since comparing with null matches nothing in SQL.
    if (!rows.empty()) *out = std::move(rows);
}

std::int32_t MgtPubDB::shortcutChannelForderWithChannelIDwithJID(std::int32_t channelID,
                                                                const std::optional<std::string>& jid)
{
    if (!jid) return -1;
    const std::optional<std::string> order =
        queryText(db_, "select FOrder from MGT_ShortcutChannel where ChannelID = ? and JID = ?", {channelID, jid});
    // The order arrives as text and is converted back, "5" to 5. A result of 0 covers a stored 0
    // as well as a missing row, a null order and a closed database; -1 is returned for a missing
    // jid.
    return order ? static_cast<std::int32_t>(ns::Value(*order).intValue()) : 0;
}

bool MgtPubDB::shortcutChannelDeleteWithChannelIDwithJID(std::int32_t channelID, const std::optional<std::string>& jid)
{
    // -1 is reserved to mean every shortcut of this jid, so it cannot be used as a real channel
    // id.
    if (channelID == -1)
        return executeUpdate("shortcutChannelDelete", "delete from MGT_ShortcutChannel where JID = ?", {jid});
    return executeUpdate("shortcutChannelDelete", "delete from MGT_ShortcutChannel where ChannelID = ? and JID = ?",
                         {channelID, jid});
}

bool MgtPubDB::shortcutChannelUpdateOrderwithChannelIDwithJID(std::int32_t order, std::int32_t channelID,
                                                              const std::optional<std::string>& jid)
{
    // Changes an existing row only; it neither inserts a missing shortcut nor shifts the order of
    // the others.
    return executeUpdate("shortcutChannelUpdateOrder",
                         "update MGT_ShortcutChannel set FOrder = ? where ChannelID = ? and JID = ?",
                         {order, channelID, jid});
}

bool MgtPubDB::permInsertWithPermIDwithValuewithJID(std::uint32_t permID, const std::optional<std::string>& value,
                                                    const std::optional<std::string>& jid)
{
    // In the table the upgrade creates, JID may not be null, so a missing jid makes the statement
    // fail and returns false; a null value is accepted.
    return executeUpdate("permInsert", "replace into MGT_Perm(JID, permID, permValue) values(?, ?, ?)",
                         {jid, permID, value});
}

std::optional<std::string> MgtPubDB::permValueWithPermIDwithJID(std::uint32_t permID,
                                                               const std::optional<std::string>& jid)
{
    // A permission stored with a null value reads the same as one never stored.
    return queryText(db_, "select permValue from MGT_Perm where permID = ? and JID = ?", {permID, jid});
}

std::optional<ns::Date> MgtPubDB::localDateWithGMTDate(std::optional<ns::Date> date)
{
    if (!date) return std::nullopt;
    return KArith::UTCToLocalData(*date);
}

std::optional<ns::Date> MgtPubDB::GMTDateWithLocalDate(std::optional<ns::Date> date)
{
    if (!date) return std::nullopt;
    return KArith::localDateToUTC(*date);
}

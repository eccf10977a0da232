// Creation operations and version steps of CMobileDB. The steps are declared as data (one row
// per step, one entry per statement); the creation statements come from DBSchema.
#include <sqlcipher/sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBWork.h"
#include "platform/foundation/FileManager.h"

namespace {

// Serves more than the version row: row 12 and the default rows of a new system file are written
// through it too, with the id bound first and the value second.
constexpr std::string_view kSysVersionWrite = "replace into MS_Config(ConfigID, ConfigValue) values(?, ?)";
constexpr std::string_view kUserVersionWrite = "replace into MU_Config(ConfigID, ConfigValue) values(?, ?)";

// What one entry of a step does.
enum class Act {
    Sql,            // a statement followed by the failure check
    SqlUnchecked,   // a statement without a check
    Version,        // writes the step's target into row 1, without a check
    CheckLast,      // the failure check of the statement run last
    Create,         // the table's creation statements (table, indexes, triggers), each checked
    // The same statements as Create, but no failure check follows any of them.
    CreateUnchecked,
    SysRow12,       // MS_Config row 12 := "1"
    FilePaths,      // updateFilePathData
    BroadcastMove,  // the broadcast move of the 3.3.1 -> 3.4.0 user step
};

// The meaning of arg follows act: a whole statement for Sql and SqlUnchecked, a table name for
// Create and CreateUnchecked, and unused for the rest. It is a view, so it must point at text that
// outlives the chain, as the string literals below do.
struct Action {
    Act act;
    std::string_view arg = {};
};

// Actions run in the order listed. The target is the value that an Act::Version entry stores in
// row 1, so a step without that entry would leave the file marked with its old version.
struct Step {
    std::string_view name;
    std::string_view target;
    std::vector<Action> actions;
};

// Maps a stored version to an index in Chain::steps. The version is compared as exact text, and
// several versions may share one index.
struct Entry {
    std::string_view version;
    std::size_t firstStep;
};

// A run goes from an entry's firstStep to the last step, so steps must stay in ascending version
// order. A step added anywhere but at the end shifts the indexes after it, and the entries must be
// renumbered to match.
struct Chain {
    std::vector<Step> steps;
    std::vector<Entry> entries;
};

const Chain& sysTabletChain()
{
    // Built once on the first call and kept for the life of the process, so the returned reference
    // and iterators into the entries stay valid during a run. A file at 2.0.0 runs both steps and
    // ends at 2.1.1; one at 2.1.0 starts at index 1 and runs only the second.
    static const Chain kChain{
        {{"SysDBUpdate_2_0_0__2_1_0", "2.1.0", {{Act::Version}}},
         {"SysDBUpdate_2_1_0__2_1_1", "2.1.1", {{Act::Version}}}},
        {{"2.0.0", 0}, {"2.1.0", 1}}};
    return kChain;
}

const Chain& userTabletChain()
{
    // Only the first step rewrites file paths, so a user file that enters at 2.1.0 gets just the
    // version write, followed by the schema completion that runChain adds for tablets.
    static const Chain kChain{
        {{"UserDBUpdate_2_0_0__2_1_0", "2.1.0", {{Act::Version}, {Act::FilePaths}}},
         {"UserDBUpdate_2_1_0__2_1_1", "2.1.1", {{Act::Version}}}},
        {{"2.0.0", 0}, {"2.1.0", 1}}};
    return kChain;
}

const Chain& sysPhoneChain()
{
    // CheckLast covers only the statement just before it: the version write in most rows, the
    // added SecurityCode column in the 3.5.0 row and the row 12 write in the 3.6.0 row. Versions
    // 3.2.0 and 3.3.1 both enter at index 2, since there is no system step between them; a file at
    // 3.2.0 therefore goes straight to 3.4.0 and on to 4.0.0.
    static const Chain kChain{
        {{"SysDBUpdate_3__3_1", "3.1.0",
          {{Act::Sql, "drop table MS_ChannelImg"},
           {Act::Sql, "drop table MS_Channel"},
           {Act::Sql, "drop table MS_FaceLanguage"},
           {Act::Sql, "drop table MS_Face"},
           {Act::Version}}},
         {"SysDBUpdate_3_1__3_2_0", "3.2.0", {{Act::Version}, {Act::CheckLast}}},
         {"SysDBUpdate_3_3_1__3_4_0", "3.4.0", {{Act::Version}, {Act::CheckLast}}},
         {"SysDBUpdate_3_4_0__3_5_0", "3.5.0",
          {{Act::Version}, {Act::SqlUnchecked, "alter table MS_LoginInfo add column SecurityCode varchar(50)"},
           {Act::CheckLast}}},
         {"SysDBUpdate_3_5_0__3_5_1", "3.5.1", {{Act::Version}, {Act::CheckLast}}},
         {"SysDBUpdate_3_5_1__3_6_0", "3.6.0", {{Act::Version}, {Act::SysRow12}, {Act::CheckLast}}},
         {"SysDBUpdate_3_6_0__4_0_0", "4.0.0", {{Act::Version}, {Act::CheckLast}}}},
        {{"3.0.0", 0}, {"3.1.0", 1}, {"3.2.0", 2}, {"3.3.1", 2}, {"3.4.0", 3}, {"3.5.0", 4}, {"3.5.1", 5},
         {"3.6.0", 6}}};
    return kChain;
}

const Chain& userPhoneChain()
{
    // Order matters inside several steps. In the 3.1.0 step the old index is dropped first because
    // SQLite keeps a renamed table's indexes, and index names are unique in a file, so recreating
    // the table with that index would clash. Its "select *" copy matches columns by position, so
    // both tables need the same column count and order. In the 3.4.0 step the MsgType=3 rows are
    // deleted before the broadcast move inserts its own MsgType 3 row; reversed, the new row would
    // be lost.
    static const Chain kChain{
        {{"UserDBUpdate_3__3_1", "3.1.0",
          {{Act::Create, "MU_FTTask"},
           {Act::Create, "MU_FTTask_Image"},
           {Act::Create, "MU_FTTask_Voice"},
           {Act::Sql, "drop index MsgTosInfo_MsgRecordID"},
           {Act::Sql, "alter table MU_MsgTosInfo rename to MU_MsgTosInfo_temp"},
           {Act::Create, "MU_MsgTosInfo"},
           {Act::Sql, "insert into MU_MsgTosInfo select * from MU_MsgTosInfo_temp"},
           {Act::Sql, "drop table MU_MsgTosInfo_temp"},
           {Act::Create, "MU_ShortcutChannel"},
           {Act::Version}}},
         {"UserDBUpdate_3_1__3_2_0", "3.2.0", {{Act::Version}, {Act::CheckLast}}},
         {"UserDBUpdate_3_2__3_3_0", "3.3.0",
          {{Act::Create, "MU_UserLocation"},
           {Act::Sql, "alter table MU_Dept add column ExpandStatus integer"},
           {Act::Version}}},
         {"UserDBUpdate_3_3_0__3_3_1", "3.3.1", {{Act::Version}, {Act::CheckLast}}},
         {"UserDBUpdate_3_3_1__3_4_0", "3.4.0",
          {{Act::Version},
           {Act::SqlUnchecked, "alter table MU_Contact add column Signature text"},
           {Act::SqlUnchecked, "alter table MU_unContact add column Signature text"},
           {Act::SqlUnchecked, "delete from MU_RecentMsg where MsgType=3"},
           {Act::BroadcastMove},
           {Act::FilePaths}}},
         {"UserDBUpdate_3_4_0__3_5_0", "3.5.0",
          {{Act::Version},
           {Act::SqlUnchecked, "alter table MU_MUCMember add column JID varchar"},
           {Act::SqlUnchecked, "alter table MU_MUCMember add column Status integer"},
           {Act::SqlUnchecked, "alter table MU_MUCRoom add column MsgID text"},
           {Act::SqlUnchecked, "alter table MU_MUCRoom add column MsgStamp date"},
           {Act::SqlUnchecked, "alter table MU_MUCRoom add column AdminJID varchar"},
           {Act::FilePaths}}},
         {"UserDBUpdate_3_5_0__3_5_1", "3.5.1",
          {{Act::Version}, {Act::SqlUnchecked, "delete from MU_MsgTosInfo where MsgType = 2"}, {Act::FilePaths}}},
         {"UserDBUpdate_3_5_1__3_6_0", "3.6.0", {{Act::Version}, {Act::FilePaths}}},
         {"UserDBUpdate_3_6_0__4_0_0", "4.0.0",
          {{Act::Version},
           {Act::FilePaths},
           {Act::CreateUnchecked, "MU_KVGroup"},
           {Act::CreateUnchecked, "MU_KVGroupMember"},
           {Act::CreateUnchecked, "MU_KVGroupMsg"},
           {Act::CreateUnchecked, "MU_KVGroupNotificationMsg"},
           {Act::SqlUnchecked, "alter table MU_FTTask add column GroupID varchar(100)"}}}},
        {{"3.0.0", 0}, {"3.1.0", 1}, {"3.2.0", 2}, {"3.3.0", 3}, {"3.3.1", 4}, {"3.4.0", 5}, {"3.5.0", 6},
         {"3.5.1", 7}, {"3.6.0", 8}}};
    return kChain;
}

// The broadcast move: the newest broadcast becomes the broadcast entry of the recent list, and
// each answered broadcast sorts by its newest reply.
void broadcastMove(DBWork& w)
{
    // With a single max(), SQLite takes the other columns from the row that holds the maximum, so
    // this reads the whole newest broadcast. It must run before the reply updates below, which can
    // give a broadcast the same MTime as its newest reply and leave two rows tied for the maximum.
    DBResultSet rs = w.db().executeQuery(
        "select Mid, Type, Status, FromJID, FromName, Stamp, Msg, max(MTime) as MTime from MU_ExtMsg");
    // An aggregate without "group by" yields one row even when the table is empty, with every
    // column null. The test on mid, fromJID and fromName below is what keeps an empty table from
    // adding a recent entry.
    if (rs.next()) {
        const auto mid = rs.stringForColumn("Mid");
        const auto fromJID = rs.stringForColumn("FromJID");
        const auto fromName = rs.stringForColumn("FromName");
        // Type 1 stays 1 and every other value becomes subtype 2.
        const int subType = rs.intForColumn("Type") == 1 ? 1 : 2;
        const int status = rs.intForColumn("Status");
        // Stored text to shifted date and back gives the stored form again.
        const auto stamp = LocalDateToUTC(UTCToLocalDate(rs.stringForColumn("Stamp")));
        const auto mtime = LocalDateToUTC(UTCToLocalDate(rs.stringForColumn("MTime")));
        const auto msg = rs.stringForColumn("Msg");
        // The values are already copied out, so the read can end before the insert starts.
        rs.close();
        if (mid && fromJID && fromName) {
            (void)w.updateUnchecked(
                "insert into MU_RecentMsg(MsgType, MsgSubType, UnReadMsgCount, Status, FromJID, FromName, "
                "MsgRecordID, RoomID, MsgStamp, Msg, MTime) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {3, subType, 0, status, fromJID, fromName, "kExtMsgRecordID", "", stamp, msg, mtime});
        }
    }
    rs.close();
    // Replies are collected first because the updates change MTime in the very table that the
    // grouped query reads. For a broadcast with replies at MTime 5 and 9, the pair holds 9, and
    // that becomes the broadcast's own MTime.
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> replies;
    {
        DBResultSet r =
            w.db().executeQuery("select Re_Mid, max(MTime) as MTime from MU_ExtMsg where NcType = 3 group by Re_Mid");
        while (r.next()) replies.emplace_back(r.stringForColumn("Re_Mid"), r.stringForColumn("MTime"));
    }
    // A group whose Re_Mid is null changes nothing, since "Mid = null" is not true for any row.
    for (const auto& [reMid, mtime] : replies) {
        (void)w.updateUnchecked("update MU_ExtMsg set MTime = ? where Mid = ?", {mtime, reMid});
    }
}

// Every result is discarded, so nothing here branches on a failed statement. The file argument
// matters only to Act::Version, which picks the config table by it; SysRow12 writes MS_Config
// regardless and so belongs in system chains only.
void runAction(DBWork& w, DBFile file, const Step& step, const Action& a)
{
    switch (a.act) {
    case Act::Sql: (void)w.update(a.arg); break;
    case Act::SqlUnchecked: (void)w.updateUnchecked(a.arg); break;
    case Act::Version:
        (void)w.updateUnchecked(file == DBFile::System ? kSysVersionWrite : kUserVersionWrite, {1, step.target});
        break;
    case Act::CheckLast: (void)w.check(); break;
    case Act::Create:
        for (const std::string& sql : DBSchema::createStatementsForTable(a.arg)) (void)w.update(sql);
        break;
    case Act::CreateUnchecked:
        for (const std::string& sql : DBSchema::createStatementsForTable(a.arg)) (void)w.updateUnchecked(sql);
        break;
    case Act::SysRow12: (void)w.updateUnchecked(kSysVersionWrite, {12, "1"}); break;
    case Act::FilePaths: CMobileDB::updateFilePathData(w); break;
    case Act::BroadcastMove: broadcastMove(w); break;
    }
}

// Makes every declared index of the file that it lacks.
void createIndexes(DBWork& w, DBFile file)
{
    for (const DBIndexDef& index : DBSchema::indexes(file)) (void)w.update(DBSchema::createIndexSQL(index));
}

// Brings a stepped file's layout up to the declared schema: missing tables, columns, indexes
// and triggers are added; rows are kept. Room members that a (RoomID, JID) key would merge are
// reduced to the newest row first.
void completeSchema(DBWork& w, DBFile file)
{
    for (const DBTableDef& table : DBSchema::tables(file)) {
        // Column names the file has now. They are gathered in an inner scope so that the result
        // set is gone before the table is altered.
        std::set<std::string> present;
        {
            DBResultSet rs = w.db().executeQuery(fmt::format("pragma table_info({})", table.name));
            while (rs.next()) present.insert(rs.stringForColumn("name").value_or(""));
        }
        if (present.empty()) {
            (void)w.update(DBSchema::createTableSQL(table));
            continue;
        }
        for (const DBColumnDef& col : table.columns) {
            if (present.count(std::string(col.name))) continue;
            std::string decl(col.decl);
            // An added column cannot be NOT NULL without a default.
            if (decl.find("default") == std::string::npos) {
                // The nine characters of " not null" are replaced: "varchar(50) not null" becomes
                // "varchar(50) null". A declaration with a default, such as "integer not null
                // default 0", is kept whole, because SQLite can fill existing rows from the
                // default.
                if (const auto pos = decl.find(" not null"); pos != std::string::npos) decl.replace(pos, 9, " null");
            }
            (void)w.update(fmt::format("alter table {} add column {} {}", table.name, col.name, decl));
        }
    }
    // Of two rows with the same RoomID and JID at rowids 4 and 9, only 9 survives. Rows with a
    // null JID are never deleted.
    if (file == DBFile::User) {
        (void)w.update(
            "delete from MU_MUCMember where JID is not null and rowid not in "
            "(select max(rowid) from MU_MUCMember where JID is not null group by RoomID, JID)");
    }
    // Indexes and triggers come last because they may name tables or columns that the loop above
    // has just added.
    createIndexes(w, file);
    for (const DBTriggerDef& trigger : DBSchema::triggers(file)) (void)w.update(DBSchema::createTriggerSQL(trigger));
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------

bool CMobileDB::SysDbTableCreate()
{
    // The tables must exist before the default rows go in. Row 1 receives the current version,
    // which marks a new file as already stepped.
    return inTransaction(DBFile::System, [](DBWork& w) {
        for (const std::string& sql : DBSchema::createStatements(DBFile::System)) (void)w.update(sql);
        const std::pair<int, std::string_view> defaults[] = {
            {1, DBSchema::kCurrentVersion}, {2, "0"}, {4, "1"}, {5, "0"}, {6, "0"}};
        for (const auto& [id, value] : defaults) (void)w.update(kSysVersionWrite, {id, value});
    });
}

bool CMobileDB::UserDbTableCreate()
{
    return inTransaction(DBFile::User, [](DBWork& w) {
        for (const std::string& sql : DBSchema::createStatements(DBFile::User)) (void)w.update(sql);
        (void)w.update("replace into MU_Config(ConfigID, ConfigValue, Description) values(?, ?, ?)",
                       {1, DBSchema::kCurrentVersion, nullptr});
    });
}

// ---- version steps -------------------------------------------------------------------------

std::optional<std::string> CMobileDB::storedVersion(DBFile file)
{
    // Stays empty when the read fails, when row 1 is missing or when its value is null. Callers
    // treat these cases alike and return false without running a step.
    std::optional<std::string> version;
    (void)inDatabase(file, [&](DBWork& w) {
        DBResultSet rs = w.query(file == DBFile::System ? "select ConfigValue from MS_Config where ConfigID = ?"
                                                        : "select ConfigValue from MU_Config where ConfigID = ?",
                                 {1});
        if (rs.next()) version = rs.stringForColumnIndex(0);
    });
    return version;
}

namespace {

// "2.0" is read as "2.0.0".
std::string normalisedVersion(std::string version)
{
    // Only a single dot triggers the padding: "2.1" becomes "2.1.0", while "2.1.0" and a bare "3"
    // pass unchanged.
    if (std::count(version.begin(), version.end(), '.') == 1) version += ".0";
    return version;
}

}  // namespace

bool CMobileDB::SysDBUpdateWithVersion(std::string_view target)
{
    const auto stored = storedVersion(DBFile::System);
    if (!stored) return false;
    // The padded string is a temporary that lives until this call returns, so the view passed on
    // stays valid throughout the run.
    return SysDBUpdate4iPadWithDBVersiontargetVersion(normalisedVersion(*stored), target);
}

bool CMobileDB::UserDBUpdateWithVersion(std::string_view target)
{
    const auto stored = storedVersion(DBFile::User);
    if (!stored) return false;
    return UserDBUpdate4iPadWithDBVersiontargetVersion(normalisedVersion(*stored), target);
}

bool CMobileDB::SysDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view)
{
    return runChain(DBFile::System, false, version);
}

bool CMobileDB::UserDBUpdate4iPadWithDBVersiontargetVersion(std::string_view version, std::string_view)
{
    return runChain(DBFile::User, false, version);
}

// Unlike the tablet path through SysDBUpdateWithVersion, the version comes from the caller and is
// not padded. It must have the three-part form used in the entries: "3.0" matches none, whereas
// "3.0.0" enters at the first step.
bool CMobileDB::SysDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view)
{
    return runChain(DBFile::System, true, version);
}

bool CMobileDB::UserDBUpdate4iPhoneWithDBVersiontargetVersion(std::string_view version, std::string_view)
{
    return runChain(DBFile::User, true, version);
}

// Runs the steps from the entry point of `version` to the chain's end in one transaction. A
// tablet chain that ran any step then completes the file's layout to the declared schema.
bool CMobileDB::runChain(DBFile file, bool phone, std::string_view version)
{
    const Chain& chain = file == DBFile::System ? (phone ? sysPhoneChain() : sysTabletChain())
                                                : (phone ? userPhoneChain() : userTabletChain());
    // An exact match, not a range search: a version between two entries is not rounded to a
    // neighbour.
    const auto entry = std::find_if(chain.entries.begin(), chain.entries.end(),
                                    [&](const Entry& e) { return e.version == version; });
    if (entry == chain.entries.end()) {
        // No step to run. A tablet file already at the current version still gains the indexes
        // declared since it was made: they only speed lookups, and each is made once.
        if (phone || version != DBSchema::kCurrentVersion || DBSchema::indexes(file).empty()) return isOpen(file);
        return inTransaction(file, [&](DBWork& w) { createIndexes(w, file); });
    }
    return inTransaction(file, [&](DBWork& w) {
        // Each step overwrites row 1 with its own target, so the last step's target is what
        // remains.
        for (std::size_t i = entry->firstStep; i < chain.steps.size(); ++i) {
            for (const Action& a : chain.steps[i].actions) runAction(w, file, chain.steps[i], a);
        }
        // Runs in the same transaction as the steps, so the new version and the completed layout
        // belong to one unit of work.
        if (!phone) completeSchema(w, file);
    });
}

// Moves stored task paths to the current Documents folder, keeping the part below it. A phone file
// entering at 3.3.1 passes through here five times, once in each step from 3.4.0 to 4.0.0, so a
// repeated run has to leave moved paths alone.
void CMobileDB::updateFilePathData(DBWork& w)
{
    const std::filesystem::path documents = ns::FileManager::defaultManager().documentsDirectory();
    // Rows are read in full before any update, so the table is not changed under an open query.
    // Rows with a null id or path are left out and stay as they are.
    std::vector<std::pair<std::string, std::string>> tasks;
    {
        DBResultSet rs = w.db().executeQuery("select TaskID, FilePathName from MU_FTTask");
        while (rs.next()) {
            auto id = rs.stringForColumn("TaskID");
            auto path = rs.stringForColumn("FilePathName");
            if (id && path) tasks.emplace_back(std::move(*id), std::move(*path));
        }
    }
    const std::string documentsPrefix = (documents / "").string();
    for (const auto& [id, stored] : tasks) {
        // A path already inside the current Documents folder stays: the rewrite runs at more
        // than one step and must not move a path it has already moved.
        if (stored.starts_with(documentsPrefix)) continue;
        const std::filesystem::path old(stored);
        std::filesystem::path rebuilt = documents;
        bool found = false;
        // With /new/Documents as the current folder, /old/Documents/a/b.png becomes
        // /new/Documents/a/b.png. The append comes before the match test, so the matched
        // "Documents" part is not added a second time. Only the first whole component of that name
        // counts; a later one is kept as an ordinary subfolder.
        for (const auto& part : old) {
            if (found) rebuilt /= part;
            if (!found && part == "Documents") found = true;
        }
        if (!found) continue;  // a path outside any Documents folder is left as it is
        (void)w.updateUnchecked("update MU_FTTask set FilePathName = ? where TaskID = ?", {rebuilt.string(), id});
    }
}

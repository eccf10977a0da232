// The access frame: failure reports, re-entrance, joined transactions, helpers, schema decisions
// and version steps.
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBDateConvert.h"
#include "DatabaseMan/DBDriver/DBQueue.h"
#include "DatabaseMan/DBJoinedTransaction.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMMsgBase.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "tests/support/DBTestSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TestSupport.h"

namespace {

using dbtest::kKey;

// A user (and system) file opened from fresh template copies in a temp folder.
class CMobileDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The transfer-path rewrite creates Documents under the data root: keep it in the temp dir.
        ns::FileManager::defaultManager().setDataRoot(dir_ / "data");
        std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", dir_ / "user.db");
        std::filesystem::copy_file(dbtest::templateDir() / "KovaltSys.db", dir_ / "sys.db");
        db_.setDelegate(&delegate_);
        ASSERT_TRUE(db_.MU_OpenDBwithKey(dir_ / "user.db", kKey));
        ASSERT_TRUE(db_.MS_OpenDBwithKey(dir_ / "sys.db", kKey));
    }

    void TearDown() override { ns::FileManager::defaultManager().setDataRoot({}); }

    // One value of the first row of a query on the file; nullopt without a row.
    std::optional<std::string> scalar(DBFile file, std::string_view sql, std::initializer_list<DBValue> args = {})
    {
        std::optional<std::string> out;
        (void)db_.inDatabase(file, [&](DBWork& w) {
            DBResultSet rs = w.query(sql, args);
            if (rs.next()) out = rs.stringForColumnIndex(0).value_or("NULL");
        });
        return out;
    }

    bool exec(DBFile file, std::string_view sql)
    {
        return db_.inTransaction(file, [&](DBWork& w) { (void)w.update(sql); });
    }

    kvtest::TempDir dir_;
    dbtest::RecordingDelegate delegate_;
    CMobileDB db_;
};

TEST_F(CMobileDBTest, FailedStatementReachesTheDelegateAndTheRestStillCommits)
{
    const bool ok = db_.inTransaction(DBFile::User, [](DBWork& w) {
        // Name is NOT NULL: refused.
        (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) values(?, ?, ?)", {"t1", "c1", nullptr});
        (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) values(?, ?, ?)", {"t2", "c1", "Boss"});
    });
    EXPECT_FALSE(ok) << "a write reports that a statement failed";
    const auto errors = delegate_.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, SQLITE_CONSTRAINT);
    EXPECT_NE(errors[0].message.find("NOT NULL"), std::string::npos) << errors[0].message;
    EXPECT_EQ(scalar(DBFile::User, "select count(*) from MU_Title"), "1");
}

TEST_F(CMobileDBTest, ReentrantUseOfTheFilesQueueFailsLoudlyAndRollsBack)
{
    EXPECT_THROW((void)db_.inTransaction(DBFile::User,
                                         [&](DBWork& w) {
                                             (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) "
                                                            "values('t', 'c', 'n')");
                                             (void)db_.MU_MaxIdentityID(std::string("MU_SUCMsg"));  // same queue
                                         }),
                 dispatch::ReentrantSyncError);
    EXPECT_EQ(scalar(DBFile::User, "select count(*) from MU_Title"), "0");
    // The other file has its own queue: entering it from inside a unit of work is fine.
    std::optional<std::string> version;
    EXPECT_TRUE(db_.inDatabase(DBFile::User, [&](DBWork&) { version = db_.storedVersion(DBFile::System); }));
    EXPECT_EQ(version, "2.1.1");
}

// Opening a file takes a while (key derivation, a first encryption). Work that arrives while
// the user file is opened again, as when an account logs in again, waits for the open and runs
// on the file opened, instead of finding no file between the close of the old one and the swap.
TEST_F(CMobileDBTest, WorkDuringAnOpenWaitsForTheFileInsteadOfFailing)
{
    std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", dir_ / "next.db");
    std::atomic<bool> opened{false};
    std::atomic<int> written{0};
    std::atomic<int> failed{0};
    std::thread writer([&] {
        for (int n = 0; !opened.load(); ++n) {
            const bool ok = db_.inTransaction(DBFile::User, [&](DBWork& w) {
                (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) values(?, 'c', 'n')",
                               {"t" + std::to_string(n)});
            });
            ++(ok ? written : failed);
        }
    });
    while (written.load() == 0 && failed.load() == 0) std::this_thread::yield();
    const bool reopened = db_.MU_OpenDBwithKey(dir_ / "next.db", kKey);
    opened = true;
    writer.join();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(delegate_.errors().empty());
    EXPECT_TRUE(exec(DBFile::User, "insert into MU_Title(TitleID, CompanyID, Name) values('last', 'c', 'n')"));
}

// A background open (a new account's first) returns at once with the file marked as being
// opened: work issued right after it waits and lands in the new file, and the outcome reaches the
// completion. A file that cannot be opened leaves the user file closed, with the delegate and the
// completion told and later work failing visibly.
TEST_F(CMobileDBTest, ABackgroundOpenMakesWorkWaitForItAndReportsItsOutcome)
{
    struct Outcome {
        std::mutex mutex;
        std::optional<bool> opened;
        DBError error;
    };
    const auto openInBackground = [&](const std::filesystem::path& path, Outcome& outcome) {
        db_.MU_OpenDBwithKeyInBackground(path, kKey, [&outcome](bool opened, const DBError& error) {
            std::lock_guard lock(outcome.mutex);
            outcome.opened = opened;
            outcome.error = error;
        });
    };
    const auto heard = [](Outcome& outcome) {
        return kvtest::pumpUntil(
            [&] {
                std::lock_guard lock(outcome.mutex);
                return outcome.opened.has_value();
            },
            30);
    };

    std::filesystem::copy_file(dbtest::templateDir() / "KovaltUser.db", dir_ / "next.db");
    Outcome first;
    openInBackground(dir_ / "next.db", first);
    EXPECT_TRUE(exec(DBFile::User, "insert into MU_Title(TitleID, CompanyID, Name) values('early', 'c', 'n')"));
    ASSERT_TRUE(heard(first));
    EXPECT_EQ(first.opened, true);
    EXPECT_TRUE(delegate_.errors().empty());
    EXPECT_FALSE(DBQueue::isPlainDatabaseFile(dir_ / "next.db")) << "encrypted as a foreground open does";
    EXPECT_EQ(scalar(DBFile::User, "select count(*) from MU_Title where TitleID = 'early'"), "1");
    {
        CMobileDB before;
        ASSERT_TRUE(before.MU_OpenDBwithKey(dir_ / "user.db", kKey));
        std::optional<std::string> count;
        (void)before.inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select count(*) from MU_Title where TitleID = 'early'");
            if (rs.next()) count = rs.stringForColumnIndex(0);
        });
        EXPECT_EQ(count, "0") << "the write waited for the new file instead of landing in the old one";
    }

    { std::ofstream(dir_ / "junk.db") << std::string(4096, 'x'); }
    Outcome second;
    openInBackground(dir_ / "junk.db", second);
    EXPECT_FALSE(db_.isOpen(DBFile::User));
    ASSERT_TRUE(heard(second));
    EXPECT_EQ(second.opened, false);
    EXPECT_EQ(second.error.code, SQLITE_NOTADB);
    ASSERT_EQ(delegate_.errors().size(), 1u);
    EXPECT_EQ(delegate_.errors()[0].code, SQLITE_NOTADB);
    EXPECT_FALSE(exec(DBFile::User, "insert into MU_Title(TitleID, CompanyID, Name) values('late', 'c', 'n')"));
}

// A borrowed text binds as the text it views; an empty view binds the empty text (not NULL),
// as an empty string does.
TEST_F(CMobileDBTest, BorrowedTextBindsLikeItsCopy)
{
    const std::string name = "a name longer than a short string's own buffer";
    EXPECT_TRUE(db_.inTransaction(DBFile::User, [&](DBWork& w) {
        (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) values(?, ?, ?)",
                       {DBValue::borrowed("t1"), DBValue::borrowed(std::string_view()), DBValue::borrowed(name)});
    }));
    EXPECT_TRUE(delegate_.errors().empty());
    EXPECT_EQ(scalar(DBFile::User, "select Name || '|' || CompanyID || '|' || typeof(CompanyID) from MU_Title where TitleID = ?",
                     {DBValue::borrowed("t1")}),
              name + "||text");
}

// The operations called inside a joined transaction write as one transaction: they see each
// other's rows, commit together, and leave nothing when one of them fails. The other file is not
// joined, and afterwards a nested use of the queue fails loudly again.
TEST_F(CMobileDBTest, AJoinedTransactionCommitsItsOperationsTogetherOrNotAtAll)
{
    const auto insertTitle = [&](const char* id, DBValue name) {
        return db_.inTransaction(DBFile::User, [&](DBWork& w) {
            (void)w.update("insert into MU_Title(TitleID, CompanyID, Name) values(?, 'c1', ?)", {id, name});
        });
    };
    int seen = -1;
    std::optional<std::string> version;
    EXPECT_TRUE(inJoinedTransaction(db_, DBFile::User, [&] {
        EXPECT_TRUE(insertTitle("t1", "Boss"));
        EXPECT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(Msg) values('a')"));
        seen = db_.MU_MaxIdentityID(std::string("MU_SUCMsg"));
        version = db_.storedVersion(DBFile::System);
        EXPECT_TRUE(insertTitle("t2", "Clerk"));
    }));
    EXPECT_EQ(seen, 1) << "a joined read sees the rows written before it";
    EXPECT_EQ(version, "2.1.1");
    EXPECT_EQ(scalar(DBFile::User, "select group_concat(TitleID) from MU_Title"), "t1,t2");

    // Name is NOT NULL: the third write fails, and the two before it go with it.
    bool failedWrite = true;
    EXPECT_FALSE(inJoinedTransaction(db_, DBFile::User, [&] {
        EXPECT_TRUE(insertTitle("t3", "Driver"));
        EXPECT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(Msg) values('b')"));
        failedWrite = insertTitle("t4", nullptr);
    }));
    EXPECT_FALSE(failedWrite);
    EXPECT_EQ(scalar(DBFile::User, "select group_concat(TitleID) from MU_Title"), "t1,t2");
    EXPECT_EQ(scalar(DBFile::User, "select count(*) from MU_SUCMsg"), "1");

    EXPECT_THROW((void)db_.inTransaction(DBFile::User,
                                         [&](DBWork&) { (void)db_.MU_MaxIdentityID(std::string("MU_SUCMsg")); }),
                 dispatch::ReentrantSyncError);
}

TEST_F(CMobileDBTest, MaxIdentityIdAndJidSplit)
{
    EXPECT_EQ(db_.MU_MaxIdentityID(std::string("MU_SUCMsg")), 0) << "empty table";
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(Msg) values('a')"));
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(Msg) values('b')"));
    EXPECT_EQ(db_.MU_MaxIdentityID(std::string("MU_SUCMsg")), 2);
    // Only declared user tables are formatted into the statement.
    EXPECT_EQ(db_.MU_MaxIdentityID(std::string("MU_SUCMsg; drop table MU_SUCMsg")), -1);
    EXPECT_EQ(db_.MU_MaxIdentityID(std::nullopt), -1);
    db_.MU_CloseDB();
    EXPECT_EQ(db_.MU_MaxIdentityID(std::string("MU_SUCMsg")), -1) << "no user file";

    EXPECT_EQ(CMobileDB::UIDFromJID(std::string("1001@2002")), "1001");
    EXPECT_EQ(CMobileDB::CIDFromJID(std::string("1001@2002")), "2002");
    EXPECT_EQ(CMobileDB::UIDFromJID(std::string("1001")), std::nullopt);
    EXPECT_EQ(CMobileDB::CIDFromJID(std::nullopt), std::nullopt);
}

// The list pages the message and room tabs read: a file that cannot be read (locked by another
// connection, or closed) answers a failure with nothing appended, never an empty page, which
// would end the list.
TEST_F(CMobileDBTest, ListPagesTellAnUnreadableFileFromAnEmptyPage)
{
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(Type, UserJID, MsgID, MTime, Msg) "
                                   "values(2, 'p@c1', 'm1', '2026-01-01 00:00:00 +0000', 'hi')"));
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_SysMsg(MsgType, Status, Subject, MTime) "
                                   "values(101, 1, 's', '2026-01-01 00:00:00 +0000')"));
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_MUCRoom(RoomID, Status, MsgStamp) "
                                   "values('r1', 5, '2026-01-01 00:00:00 +0000')"));
    struct Page {
        const char* what;
        std::function<bool(std::size_t&)> read;  // true when read; the rows it appended
    };
    const Page pages[] = {
        {"latest chat per peer",
         [&](std::size_t& n) {
             std::vector<std::shared_ptr<CEIMSUCMsg>> list;
             const bool read = db_.MU_Global_QuerySucMsgrange(&list, 0, 20);
             n = list.size();
             return read;
         }},
        {"broadcasts and system messages",
         [&](std::size_t& n) {
             std::vector<std::shared_ptr<CEIMMsgBase>> list;
             const bool read = db_.MU_Global_QueryMsgrangecorpID(&list, 0, 20, std::string("c1"));
             n = list.size();
             return read;
         }},
        {"earlier rooms",
         [&](std::size_t& n) {
             std::vector<std::shared_ptr<CEIMMUCRoom>> list;
             const bool read = db_.MU_MUCRoom_QueryDatarange(list, {0, 20}) == 1;
             n = list.size();
             return read;
         }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.what);
        std::size_t rows = 99;
        EXPECT_TRUE(page.read(rows));
        EXPECT_EQ(rows, 1u);
        {
            const dbtest::LockedFile lock(dir_ / "user.db");
            rows = 99;
            EXPECT_FALSE(page.read(rows)) << "locked";
            EXPECT_EQ(rows, 0u);
        }
        db_.MU_CloseDB();
        rows = 99;
        EXPECT_FALSE(page.read(rows)) << "closed";
        EXPECT_EQ(rows, 0u);
        ASSERT_TRUE(db_.MU_OpenDBwithKey(dir_ / "user.db", kKey));
        EXPECT_TRUE(page.read(rows)) << "open again";
        EXPECT_EQ(rows, 1u);
    }
}

// Where the declared schema settles what the table operations need.
TEST_F(CMobileDBTest, SchemaAcceptsWhatTheOperationsWriteAndKeepsTheIndexInStep)
{
    struct Case {
        const char* what;
        const char* sql;
        const char* check;
        const char* expected;
    };
    const Case cases[] = {
        {"own broadcast before the server's Mid", "insert into MU_ExtMsg(Mid, Type, Subject) values(NULL, 1, 's')",
         "select MsgType||'/'||Subject from MU_MsgIndex where MsgRecordID = 1 and MsgType = 3", "3/s"},
        {"group list without a version", "insert into MU_Group(GroupID, Name) values('g', 'n')",
         "select count(*) from MU_Group where Version is null", "1"},
        {"member replace replaces", "replace into MU_MUCMember(RoomID, JID, Name) values('r', 'a@b', 'new')",
         "select group_concat(Name) from MU_MUCMember", "new"},
        {"group message indexed", "insert into MU_KVGroupMsg(GroupID, Type, Status, Msg) values('g', 1, 2, 'hi')",
         "select MsgType||'/'||Status||'/'||RoomID from MU_MsgIndex where MsgType = 6", "6/2/g"},
        {"group message status follows", "update MU_KVGroupMsg set Status = 1",
         "select Status from MU_MsgIndex where MsgType = 6", "1"},
        {"group message delete follows", "delete from MU_KVGroupMsg",
         "select count(*) from MU_MsgIndex where MsgType = 6", "0"},
        {"chat message indexed by Mid", "insert into MU_SUCMsg(MsgID, Status, Stamp) values('m1', 1, 'st')",
         "select Status||'/'||Stamp from MU_MsgIndex where Mid = 'm1'", "1/st"},
        {"system message indexed", "insert into MU_SysMsg(MsgSubType, Mid, Subject) values(4, 'x', 'memo')",
         "select MsgType||'/'||MsgSubType||'/'||Subject from MU_MsgIndex where Mid = 'x'", "5/4/memo"},
        {"transfer task delete cascades", "insert into MU_FTTask_Image(TaskID, ImgID) values('T', 'i')",
         "select count(*) from MU_FTTask_Image", "1"},
        {"", "delete from MU_FTTask where TaskID = 'T'", "select count(*) from MU_FTTask_Image", "0"},
    };
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_MUCMember(RoomID, JID, Name) values('r', 'a@b', 'old')"));
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_FTTask(TaskID) values('T')"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_TRUE(exec(DBFile::User, c.sql));
        EXPECT_EQ(scalar(DBFile::User, c.check), c.expected);
    }
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(CMobileDBTest, TabletStepsRunFromTheStoredVersion)
{
    struct Case {
        DBFile file;
        const char* stored;
        const char* after;
    };
    const Case cases[] = {
        {DBFile::System, "2.0", "2.1.1"},   // two parts read as 2.0.0, two steps
        {DBFile::System, "2.1.0", "2.1.1"},
        {DBFile::System, "9.0.0", "9.0.0"}, // above the current version: no step
        {DBFile::User, "2.1.1", "2.1.1"},
        {DBFile::User, "2.0.0", "2.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const char* table = c.file == DBFile::System ? "MS_Config" : "MU_Config";
        ASSERT_TRUE(db_.inTransaction(c.file, [&](DBWork& w) {
            (void)w.update(std::string("update ") + table + " set ConfigValue = ? where ConfigID = 1", {c.stored});
        }));
        EXPECT_TRUE(c.file == DBFile::System ? db_.SysDBUpdateWithVersion("2.1.1") : db_.UserDBUpdateWithVersion("2.1.1"));
        EXPECT_EQ(db_.storedVersion(c.file), c.after);
    }
    EXPECT_TRUE(delegate_.errors().empty());
}

// A user file of an older layout (no Stamp in the message index, no index triggers, no member
// key, a transfer path under another device's Documents) steps to the current version and
// layout with its rows kept.
TEST_F(CMobileDBTest, OlderUserFileStepsToTheCurrentLayoutKeepingRows)
{
    ASSERT_TRUE(db_.inTransaction(DBFile::User, [](DBWork& w) {
        (void)w.update("drop table MU_MsgIndex");
        (void)w.update("create table MU_MsgIndex (RecordID integer primary key, MsgType integer, MsgSubType "
                       "integer, MsgRecordID integer, Mid varchar(100), Status tinyint, FromJID varchar(100), "
                       "Subject text, FromName varchar(100), RoomID varchar(100), MsgStamp datetime, Msg text, "
                       "MTime datetime)");
        (void)w.update("drop index UQ_MU_MUCMEMBER_ROOM_JID");
        for (const DBTriggerDef& t : DBSchema::triggers(DBFile::User)) {
            if (t.table != "MU_FTTask") (void)w.update("drop trigger " + std::string(t.name));
        }
        (void)w.update("insert into MU_MUCMember(RoomID, JID, Name) values('r', 'a@b', 'one')");
        (void)w.update("insert into MU_MUCMember(RoomID, JID, Name) values('r', 'a@b', 'two')");
        (void)w.update("insert into MU_SUCMsg(MsgID, Msg) values('old', 'kept')");
        (void)w.update("insert into MU_FTTask(TaskID, FilePathName) values('T', '/var/mobile/X/Documents/u/a.png')");
        (void)w.update("update MU_Config set ConfigValue = '2.0.0' where ConfigID = 1");
    }));
    EXPECT_TRUE(db_.UserDBUpdateWithVersion("2.1.1"));
    EXPECT_EQ(db_.storedVersion(DBFile::User), "2.1.1");
    EXPECT_EQ(scalar(DBFile::User, "select Msg from MU_SUCMsg where MsgID = 'old'"), "kept");
    EXPECT_EQ(scalar(DBFile::User, "select group_concat(Name) from MU_MUCMember"), "two");
    const auto documents = ns::FileManager::defaultManager().documentsDirectory();
    EXPECT_EQ(scalar(DBFile::User, "select FilePathName from MU_FTTask"), (documents / "u" / "a.png").string());
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_SUCMsg(MsgID, Stamp) values('new', 'st')"));
    EXPECT_EQ(scalar(DBFile::User, "select Stamp from MU_MsgIndex where Mid = 'new'"), "st");
    EXPECT_TRUE(delegate_.errors().empty());
}

// A file already at the current version that lacks an index declared since (the room-message
// id lookup) gets every declared index at its next open; nothing else changes.
TEST_F(CMobileDBTest, CurrentUserFileGainsTheIndexesDeclaredSince)
{
    for (const DBIndexDef& index : DBSchema::indexes(DBFile::User)) {
        ASSERT_TRUE(exec(DBFile::User, "drop index if exists " + std::string(index.name)));
    }
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_MUCMsg(MsgID, Msg) values('m', 'kept')"));
    EXPECT_TRUE(db_.UserDBUpdateWithVersion("2.1.1"));
    EXPECT_EQ(db_.storedVersion(DBFile::User), "2.1.1");
    for (const DBIndexDef& index : DBSchema::indexes(DBFile::User)) {
        EXPECT_EQ(scalar(DBFile::User, "select count(*) from sqlite_master where type = 'index' and name = ?",
                         {std::string(index.name)}),
                  "1")
            << index.name;
    }
    EXPECT_EQ(scalar(DBFile::User, "select Msg from MU_MUCMsg where MsgID = 'm'"), "kept");
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(CMobileDBTest, PhoneFormatUserFileFrom351EndsAt400RewritingPathsTwice)
{
    // The data root lies under a folder that is itself named "Documents": the second rewrite
    // then meets a path whose first "Documents" is not the data root's, and must leave a path
    // already inside the current Documents folder as it is.
    ns::FileManager::defaultManager().setDataRoot(dir_ / "Documents" / "data");
    ASSERT_TRUE(exec(DBFile::User, "insert into MU_FTTask(TaskID, FilePathName) values('T', '/old/Documents/f.txt')"));
    EXPECT_TRUE(db_.UserDBUpdate4iPhoneWithDBVersiontargetVersion("3.5.1", "4.0.0"));
    EXPECT_EQ(db_.storedVersion(DBFile::User), "4.0.0");
    const auto documents = ns::FileManager::defaultManager().documentsDirectory();
    EXPECT_EQ(scalar(DBFile::User, "select FilePathName from MU_FTTask"), (documents / "f.txt").string());
    EXPECT_TRUE(db_.UserDBUpdate4iPhoneWithDBVersiontargetVersion("1.0.0", "4.0.0")) << "unknown: nothing runs";
}

// Stored texts are read by a fast reader of the one stored form; it must agree with the
// general date parser on every text, impossible dates included.
TEST(DBDateConvert, FastReaderAgreesWithTheGeneralParser)
{
    kvtest::ScopedTimeZone zone("UTC");
    const ns::DateFormatter parser("yyyy-MM-dd HH:mm:ss Z", ns::TimeZone::gmt());
    const char* texts[] = {
        "2024-02-29 23:59:59 +0000", "2023-02-29 10:00:00 +0000", "2026-02-30 10:00:00 +0000",
        "1969-12-31 23:59:59 +0000", "2000-03-01 00:00:00 -0530", "2038-01-19 03:14:08 +1245",
        "2024-13-01 00:00:00 +0000", "2024-01-15 24:00:00 +0000", "2024-01-15 10:30:45 +0860",
        "2024-1-15 10:30:45 +0000",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto expected = parser.dateFromString(text).value_or(ns::Date(0));
        EXPECT_EQ(UTCToLocalDate(std::string(text)), expected);
    }
}

// Dates are stored as UTC text and read back local-shifted, in any zone.
TEST(DBDateConvert, RoundTripsInTwoTimeZones)
{
    struct Case {
        const char* tz;
        double offset;  // seconds east of GMT on 2024-01-15
    };
    const Case cases[] = {{"Asia/Shanghai", 8 * 3600}, {"America/New_York", -5 * 3600}};
    const ns::Date instant(1705314645);  // 2024-01-15 10:30:45 GMT
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        kvtest::ScopedTimeZone zone(c.tz);
        const ns::Date shifted = instant.dateByAddingTimeInterval(c.offset);
        const auto text = LocalDateToUTC(shifted);
        EXPECT_EQ(text, "2024-01-15 10:30:45 +0000");
        EXPECT_EQ(UTCToLocalDate(text), shifted);
        EXPECT_EQ(UTCToLocalDate(std::string("2024-01-15 18:30:45 +0800")), shifted) << "any stored offset";
        EXPECT_EQ(UTCToLocalDate(std::string("garbage")), ns::Date(c.offset)) << "epoch plus the offset";
        EXPECT_EQ(UTCToLocalDate(std::nullopt), std::nullopt);
        EXPECT_EQ(LocalDateToUTC(std::nullopt), std::nullopt);

        // Through a file: stored text and read back.
        kvtest::TempDir dir;
        CMobileDB db;
        ASSERT_TRUE(db.MU_OpenDBwithKey(dir / "u.db", kKey));
        ASSERT_TRUE(db.UserDbTableCreate());
        ASSERT_TRUE(db.inTransaction(DBFile::User, [&](DBWork& w) {
            (void)w.update("insert into MU_SUCMsg(Stamp) values(?)", {LocalDateToUTC(shifted)});
        }));
        std::optional<ns::Date> back;
        ASSERT_TRUE(db.inDatabase(DBFile::User, [&](DBWork& w) {
            DBResultSet rs = w.query("select Stamp from MU_SUCMsg");
            if (rs.next()) back = UTCToLocalDate(rs.stringForColumn("Stamp"));
        }));
        EXPECT_EQ(back, shifted);
    }
}

TEST(CMobileDBHelpers, DaysAgoCountsFromTheStartOfTheDay)
{
    kvtest::ScopedTimeZone zone("Asia/Shanghai");
    const ns::Date noon(1705314645);  // 18:30:45 in Shanghai
    const ns::Date dayStart(1705248000);  // 2024-01-15 00:00:00 +0800
    EXPECT_EQ(CMobileDB::dateWithDaysagowithDate(0, noon), dayStart);
    EXPECT_EQ(CMobileDB::dateWithDaysagowithDate(2, noon), dayStart.dateByAddingTimeInterval(-2 * 86400));
    EXPECT_EQ(CMobileDB::dateWithDaysagowithDate(-1, noon), std::nullopt);
}

}  // namespace

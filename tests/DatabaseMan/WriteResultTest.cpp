// What a write answers when its unit of work does not commit: a refused statement, a commit that
// fails on a full file system, and lists of kept ids too long for bound placeholders. And what a
// read answers when its rows break off with an error part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "EIMObject/CEIMCorpResource.h"
#include "EIMObject/CEIMCorpResourceInfo.h"
#include "EIMObject/CEIMDept.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "tests/support/DBTestSupport.h"

namespace {

class WriteResultTest : public dbtest::UserDBFixture {
protected:
    std::int64_t count(const std::string& table) { return std::stoll(*scalar("select count(*) from " + table)); }
    // Every later insert, update or delete of the table fails as a statement.
    void refuseWritesTo(const std::string& table)
    {
        for (const char* op : {"insert", "update", "delete"})
            exec("create trigger refuse_" + std::string(op) + "_" + table + " before " + op + " on " + table +
                 " begin select raise(abort, 'refused'); end");
    }
    // Every later read of the table fails while stepping, as a damaged page does: the table
    // stands behind a view whose rows cannot be computed.
    void breakReadsOf(const std::string& table)
    {
        exec("alter table " + table + " rename to kept_" + table);
        exec("create view " + table + " as select * from kept_" + table +
             " where abs(-9223372036854775807 - 1) >= 0");
    }
    void mendReadsOf(const std::string& table)
    {
        exec("drop view " + table);
        exec("alter table kept_" + table + " rename to " + table);
    }
};

std::shared_ptr<CEIMSUCMsg> chat(const std::string& body)
{
    auto m = std::make_shared<CEIMSUCMsg>();
    m->setMsgSubType(2);
    m->setFromJID("a@c");
    m->setMsg(body);
    m->setStamp(ns::Date(1.7e9));
    return m;
}

std::shared_ptr<CEIMSysMsg> notice(const std::string& body)
{
    auto m = std::make_shared<CEIMSysMsg>();
    m->setMid("n1");
    m->setMsg(body);
    m->setStamp(ns::Date(1.7e9));
    return m;
}

std::shared_ptr<CEIMRecentMsg> recent(const std::string& body)
{
    auto e = std::make_shared<CEIMRecentMsg>();
    e->setMsgType(1);
    e->setMsgRecordID("a@c");
    e->setFromJID("a@c");
    e->setMsg(body);
    e->setMsgStamp(ns::Date(1.7e9));
    return e;
}

// One write of each family against a table whose statements all fail: the write must answer
// its failure, the delegate hear of it, and the table keep what it held.
TEST_F(WriteResultTest, EveryFamilyAnswersAFailedStatementAsAFailure)
{
    struct Case {
        const char* name;
        const char* table;
        const char* seed;  // a row for updates and deletes to meet; nullptr for none
        std::function<bool(CMobileDB&)> write;  // true when the write reported success
    };
    const Case cases[] = {
        {"chat insert", "MU_SUCMsg", nullptr,
         [](CMobileDB& db) { return db.MU_SUCMsg_InsertDatawithStatus(chat("x").get(), 1) > 0; }},
        {"chat status", "MU_SUCMsg", "insert into MU_SUCMsg(RecordID, Type, UserJID, Status) values(1, 2, 'a@c', 1)",
         [](CMobileDB& db) { return db.MU_SUCMsg_UpdateStatusstatus(1, 2); }},
        {"chat delete", "MU_SUCMsg", "insert into MU_SUCMsg(RecordID, Type, UserJID) values(1, 2, 'a@c')",
         [](CMobileDB& db) { return db.MU_SUCMsg_DeleteData(std::string("a@c")); }},
        {"notice insert", "MU_SysMsg", nullptr,
         [](CMobileDB& db) { return db.MU_SysMsg_InsertData(notice("x").get()) > 0; }},
        {"notice delete", "MU_SysMsg", "insert into MU_SysMsg(RecordID, Mid) values(1, 'n')",
         [](CMobileDB& db) { return db.MU_SysMsg_DeleteMsg(1) != -1; }},
        {"notice clear", "MU_SysMsg", "insert into MU_SysMsg(RecordID, Mid) values(1, 'n')",
         [](CMobileDB& db) { return db.MU_SysMsg_Clear(); }},
        {"recent insert", "MU_RecentMsg", nullptr,
         [](CMobileDB& db) { return db.MU_RecentMsg_InsertData(recent("x").get()) > 0; }},
        {"recent flag", "MU_RecentMsg", "insert into MU_RecentMsg(RecordID, RoomID) values(1, 'r2')",
         [](CMobileDB& db) { return db.MU_RecentMsg_UpdateFlagWithRecordIDflag(1, 0); }},
        {"recent keep list", "MU_RecentMsg", "insert into MU_RecentMsg(RecordID, RoomID) values(1, 'r2')",
         [](CMobileDB& db) { return db.MU_RecentMsg_DeleteExcluede(std::string("r1")); }},
        {"task status", "MU_FTTask", "insert into MU_FTTask(TaskID, Status, RoomID) values('t', 1, 'r2')",
         [](CMobileDB& db) { return db.MU_FTTask_UpdateStatuswithOldStatus(2, 1); }},
        {"task keep list", "MU_FTTask", "insert into MU_FTTask(TaskID, Status, RoomID) values('t', 1, 'r2')",
         [](CMobileDB& db) { return db.MU_FTTask_DeleteExclued(std::string("r1")); }},
        {"room insert", "MU_MUCRoom", nullptr,
         [](CMobileDB& db) {
             auto room = std::make_shared<CEIMMUCRoom>();
             room->setRoomID("r1");
             return db.MU_MUCRoom_InsertData(room) == 1;
         }},
        {"room keep list", "MU_MUCRoom", "insert into MU_MUCRoom(RoomID) values('r2')",
         [](CMobileDB& db) { return db.MU_MUCRoom_DeleteDataExcluede(std::string("r1")) == 1; }},
        {"member status", "MU_MUCMember", "insert into MU_MUCMember(RoomID, JID, Status) values('r', 'a@c', 1)",
         [](CMobileDB& db) { return db.MU_MUCMember_UpdateStatusnewStatus(1, 2) == 1; }},
        {"room message", "MU_MUCMsg", nullptr,
         [](CMobileDB& db) {
             auto m = std::make_shared<CEIMMUCMsg>();
             m->setRoomID("r1");
             m->setMsgSubType(2);
             return db.MU_MUCMsg_InsertDatawithStatus(m, 1) > 0;
         }},
        {"group insert", "MU_KVGroup", nullptr,
         [](CMobileDB& db) {
             auto g = std::make_shared<CEIMKVGroup>();
             g->setgroupID("g1");
             return db.MU_KVGroup_InsertData(g) == 1;
         }},
        {"location clear", "MU_UserLocation", "insert into MU_UserLocation(UID) values('u')",
         [](CMobileDB& db) { return db.MU_UserLocation_ClearData(); }},
        {"receivers delete", "MU_MsgTosInfo", "insert into MU_MsgTosInfo(MsgRecordID) values('42')",
         [](CMobileDB& db) { return db.MU_MsgTosInfo_DeleteData(std::string("42")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seed) exec(c.seed);
        refuseWritesTo(c.table);
        const auto before = rows(std::string("select * from ") + c.table);
        const auto errorsBefore = delegate_.errors().size();
        EXPECT_FALSE(c.write(db_));
        EXPECT_GT(delegate_.errors().size(), errorsBefore);
        EXPECT_EQ(rows(std::string("select * from ") + c.table), before);
        for (const char* op : {"insert", "update", "delete"})
            exec(std::string("drop trigger refuse_") + op + "_" + c.table);
        exec(std::string("delete from ") + c.table);
    }
}


// A commit that fails leaves no row, and the insert answers no id: an id answered for a row that
// is not there would later be reused for another message, and an update by it would hit that.
TEST_F(WriteResultTest, InsertsAnswerNoIdWhenTheCommitFails)
{
    const std::string big(256 * 1024, 'x');  // more than the file may grow
    struct Case {
        const char* name;
        const char* table;
        std::function<std::int64_t(CMobileDB&, const std::string&)> insert;
        std::int64_t failed;
    };
    const Case cases[] = {
        {"chat", "MU_SUCMsg", [](CMobileDB& db, const std::string& body) {
             return db.MU_SUCMsg_InsertDatawithStatus(chat(body).get(), 1); }, 0},
        {"notice", "MU_SysMsg", [](CMobileDB& db, const std::string& body) {
             return db.MU_SysMsg_InsertData(notice(body).get()); }, -1},
        {"recent", "MU_RecentMsg", [](CMobileDB& db, const std::string& body) {
             return db.MU_RecentMsg_InsertData(recent(body).get()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto errorsBefore = delegate_.errors().size();
        std::int64_t id = 0;
        {
            kvtest::ScopedFileSizeLimit limit(std::filesystem::file_size(dir_ / "user.db") + 8192);
            id = c.insert(db_, big);
        }
        EXPECT_EQ(id, c.failed);
        EXPECT_GT(delegate_.errors().size(), errorsBefore);
        EXPECT_EQ(count(c.table), 0);
        // With room again, the next insert is stored under the id it answers.
        const std::int64_t next = c.insert(db_, "small");
        ASSERT_GT(next, 0);
        EXPECT_EQ(count(c.table), 1);
        EXPECT_EQ(scalar(std::string("select count(*) from ") + c.table + " where RecordID = ?", {next}), "1");
    }
}

// Keep lists of any length: thousands of ids pass where bound placeholders run out.
TEST_F(WriteResultTest, KeepListsOfThousandsOfIdsWork)
{
    std::string kept;
    for (int i = 0; i < 5000; ++i) kept += (i ? "," : "") + std::string("r") + std::to_string(i);
    auto seed = [&] {
        exec("delete from MU_RecentMsg");
        exec("delete from MU_FTTask");
        exec("delete from MU_MUCRoom");
        for (const char* room : {"r0", "r4999", "gone"}) {
            exec("insert into MU_RecentMsg(RoomID) values(?)", {room});
            exec("insert into MU_FTTask(TaskID, RoomID) values(?, ?)", {std::string("t") + room, room});
            exec("insert into MU_MUCRoom(RoomID) values(?)", {room});
        }
        exec("insert into MU_FTTask(TaskID) values('no room')");  // kept: it belongs to no room
    };
    seed();
    EXPECT_TRUE(db_.MU_RecentMsg_DeleteExcluede(kept));
    EXPECT_TRUE(db_.MU_FTTask_DeleteExclued(kept));
    EXPECT_EQ(db_.MU_MUCRoom_DeleteDataExcluede(kept), 1);
    EXPECT_EQ(rows("select RoomID from MU_RecentMsg order by RoomID"), (std::vector<std::string>{"r0", "r4999"}));
    EXPECT_EQ(rows("select TaskID from MU_FTTask order by TaskID"),
              (std::vector<std::string>{"no room", "tr0", "tr4999"}));
    EXPECT_EQ(rows("select RoomID from MU_MUCRoom order by RoomID"), (std::vector<std::string>{"r0", "r4999"}));
    EXPECT_TRUE(delegate_.errors().empty());
    // A later, shorter list is not mixed with the earlier one.
    seed();
    EXPECT_TRUE(db_.MU_RecentMsg_DeleteExcluede(std::string("gone")));
    EXPECT_EQ(rows("select RoomID from MU_RecentMsg"), (std::vector<std::string>{"gone"}));
}

// A read whose rows break off with an error answers failure (the delegate hears why) instead of
// passing the rows read so far, or none, off as the whole answer.
TEST_F(WriteResultTest, ReadsThatBreakOffAnswerFailure)
{
    exec("insert into MU_Company(CompanyID, Code, UserCount, FullName) values('c1', 'acme', 1, 'Acme')");
    exec("insert into MU_CompanyResource(CompanyID, ResourceID, ResourceValue) values('c1', 'r1', 'on')");
    exec("insert into MU_SUCMsg(RecordID, Type, UserJID, Msg) values(1, 2, 'a@c', 'hi')");
    exec("insert into MU_RecentMsg(MsgType, MsgRecordID, RoomID, FromJID) values(1, 'a@c', 'a@c', 'a@c')");
    exec("insert into MU_Dept(DeptID, CompanyID, ParentDeptID, Name) values('d1', 'c1', '0', 'Sales')");
    struct Case {
        const char* name;
        const char* table;  // the table whose reads break off
        std::function<bool(CMobileDB&)> read;  // true when the read reported success
    };
    const Case cases[] = {
        {"company into an object", "MU_CompanyResource",
         [](CMobileDB& db) {
             auto company = std::make_shared<CEIMLocCompany>();
             const bool ok = db.MU_Company_QueryDatawithCID(company, std::string("c1"));
             // A failed read leaves the object as it was.
             EXPECT_EQ(company->Name(), ok ? "Acme" : "");
             return ok;
         }},
        {"recent row by key", "MU_SUCMsg",
         [](CMobileDB& db) {
             return db.MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(1, std::string("a@c"),
                                                                                   std::nullopt) != nullptr;
         }},
        {"recent page", "MU_RecentMsg",
         [](CMobileDB& db) {
             std::vector<std::shared_ptr<CEIMRecentMsg>> page;
             return db.MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(&page, 20, 0, -1,
                                                                                                    0, std::nullopt);
         }},
        {"chat page", "MU_SUCMsg",
         [](CMobileDB& db) {
             std::vector<std::shared_ptr<CEIMSUCMsg>> page;
             return db.MU_SUCMsg_QueryDatawithJIDcountLimitoffsetinterval(&page, std::string("a@c"), 20, 0, 0);
         }},
        {"configuration rows", "MU_Config",
         [](CMobileDB& db) {
             std::vector<T_MU_Config> list;
             return db.MU_Config_QueryDatadataList(-1, list);
         }},
        {"departments", "MU_Dept",
         [](CMobileDB& db) {
             std::vector<std::shared_ptr<CEIMDept>> list;
             return db.MU_Dept_QueryDatadataListlocCompanyID(std::string("c1"), list, std::string("c1"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.read(db_)) << "the intact table reads";
        breakReadsOf(c.table);
        const auto errorsBefore = delegate_.errors().size();
        EXPECT_FALSE(c.read(db_));
        EXPECT_GT(delegate_.errors().size(), errorsBefore);
        mendReadsOf(c.table);
        EXPECT_TRUE(c.read(db_)) << "the mended table reads again";
    }
}

}  // namespace

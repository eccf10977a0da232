// Receiver rows of broadcasts and tasks, and the latest room and group messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks that a receiver set is split into single rows and joined again on reading, and which
// stored row counts as the latest message of a room or group. The message rows are inserted by
// SQL, which gives the test full control over their stamps.
class ReceiversTableTest : public dbtest::UserDBFixture {
protected:
    // Users are passed as one comma-separated string. Departments are not a parameter; a test that
    // needs them sets them on the returned element.
    static std::shared_ptr<CEIMToElementInfo> element(std::string company, bool whole, std::string users = {})
    {
        auto e = std::make_shared<CEIMToElementInfo>();
        e->setCompanyID(std::move(company));
        e->setToCompany(whole);
        e->setToUsers(std::move(users));
        return e;
    }
};

TEST_F(ReceiversTableTest, WritesStrangersThenCompaniesAndReadsTheSameSetBack)
{
    CEIMToInfo tos;
    tos.setToStrangers("s1");
    // When the whole company is addressed, the user list is not stored: this element becomes the
    // single row "1:own:-".
    auto own = element("own", true, "ignored-when-whole");
    auto partner = element("p2", false, "u1,u2");
    partner->setToDepts("d9");
    tos.setToElementList({own, partner, element("p3", true)});
    EXPECT_TRUE(db_.MU_MsgTosInfo_InsertDatamsgRecordIDMidmsgTypemsgSubType(&tos, "42", std::nullopt, 2, 1));

    // Each receiver has its own row: 5 is a stranger, 1 a whole company, 2 a user and 3 a
    // department. "u1,u2" becomes two rows, and within one company the users come before the
    // departments.
    EXPECT_EQ(scalar("select group_concat(ToType || ':' || ifnull(CompanyID, '-') || ':' || ifnull(ToID, '-'), ' ') "
                     "from (select * from MU_MsgTosInfo where MsgRecordID = '42' order by RecordID)"),
              "5:-:s1 1:own:- 2:p2:u1 2:p2:u2 3:p2:d9 1:p3:-");
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(42), 6) << "a number matches the stored decimal text";

    CEIMToInfo read;
    db_.MU_MsgTosInfo_QueryDatawithRecordIDOrMidwithLocalCompanyID(&read, std::string("42"), std::string("own"));
    EXPECT_EQ(read.ToStrangers(), "s1");
    ASSERT_EQ(read.ToElementList().size(), 3u);
    const auto& e = read.ToElementList();
    EXPECT_TRUE(e[0]->ToCompany());
    EXPECT_EQ(e[0]->CompanyType(), kToOwnCompany);
    EXPECT_FALSE(e[1]->ToCompany());
    // The two user rows are joined with a comma again, in the order they were stored.
    EXPECT_EQ(e[1]->ToUsers(), "u1,u2");
    EXPECT_EQ(e[1]->ToDepts(), "d9");
    EXPECT_EQ(e[1]->CompanyType(), kToOwnCompany);
    EXPECT_TRUE(e[2]->ToCompany());
    EXPECT_EQ(e[2]->CompanyType(), kToPartnerCompany);

    CEIMToInfo guarded;
    // Without the local company ID nothing is filled in, not even the strangers, although their
    // row names no company.
    db_.MU_MsgTosInfo_QueryDatawithRecordIDOrMidwithLocalCompanyID(&guarded, std::string("42"), std::nullopt);
    EXPECT_TRUE(guarded.ToElementList().empty());
    EXPECT_TRUE(guarded.ToStrangers().empty());

    // The rows were inserted without a Mid. This call adds it to all six at once, finding them by
    // the record number.
    EXPECT_TRUE(db_.MU_MsgTosInfo_UpdateMidwithMsgRecordID(std::string("M42"), 42));
    EXPECT_EQ(scalar("select count(*) from MU_MsgTosInfo where Mid = 'M42'"), "6");
    EXPECT_TRUE(db_.MU_MsgTosInfo_DeleteData(std::string("42")));
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(42), 0);
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(ReceiversTableTest, LatestRoomAndGroupMessages)
{
    // The two rows of "r1" differ in type, so the later stamp decides and not the type. The row of
    // "r2" is newer than both and would win if the room were not part of the search.
    exec("insert into MU_MUCMsg(RoomID, Type, Msg, Stamp) values('r1', 2, 'old', '2024-01-01 10:00:00 +0000')");
    exec("insert into MU_MUCMsg(RoomID, Type, Msg, Stamp) values('r1', 1, 'new', '2024-01-02 10:00:00 +0000')");
    exec("insert into MU_MUCMsg(RoomID, Type, Msg, Stamp) values('r2', 1, 'other', '2025-01-02 10:00:00 +0000')");
    auto room = db_.MU_MucMsg_QueryLatestWithRoomID(std::string("r1"));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->Msg(), "new");
    EXPECT_EQ(room->RoomID(), "r1");
    EXPECT_EQ(db_.MU_MucMsg_QueryLatestWithRoomID(std::nullopt), nullptr);

    // A file message is never a group's latest message.
    exec("insert into MU_KVGroupMsg(GroupID, Face, Msg, Stamp) values('g', 0, 'text', '2024-01-01 10:00:00 +0000')");
    // Newer than the text message by a month, so a search by stamp alone would return this row.
    // Face 7 is what excludes it.
    exec("insert into MU_KVGroupMsg(GroupID, Face, Msg, Stamp) values('g', 7, 'file', '2024-02-01 10:00:00 +0000')");
    exec("insert into MU_KVGroupMsg(GroupID, Face, Msg, Stamp) values('onlyfile', 7, 'f', '2024-02-01 10:00:00 +0000')");
    std::shared_ptr<CEIMKVGroupMsg> group, none;
    // The lookup takes an open DBWork instead of opening the database itself, so it has to run
    // inside a block like this one. The results are held in variables outside the block to be
    // checked afterwards.
    ASSERT_TRUE(db_.inDatabase(DBFile::User, [&](DBWork& w) {
        group = CMobileDB::MU_KVGroupMsg_QueryLatestWithGroupIDPrivatewith(std::string("g"), w);
        none = CMobileDB::MU_KVGroupMsg_QueryLatestWithGroupIDPrivatewith(std::string("onlyfile"), w);
    }));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Msg(), "text");
    EXPECT_EQ(group->groupID(), "g");
    // A group that holds nothing but file messages has no latest message, which the recent list
    // below has to cope with.
    EXPECT_EQ(none, nullptr);
}

}  // namespace

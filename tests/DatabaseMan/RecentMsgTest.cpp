// The recent list: insert or update, stored status read back as stored, paging order and kinds,
// latest message per conversation kind, exclusion deletes and the unread sum.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMMUC.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMObject/CEIMSUC.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "tests/support/TestSupport.h"

namespace {

// Exercises the recent list, where each row stands for one conversation and the messages
// themselves live in other tables. entry() adds a row and page() reads the list as a caller would,
// so the tests can follow a row from insert through updates and paging to deletion.
class RecentMsgTableTest : public dbtest::UserDBFixture {
protected:
    // Uses the key both as record ID and as sender, and returns the ID of the new row. Left to the
    // defaults, an entry has status 2, no unread messages and sub-type 2.
    std::int64_t entry(std::int32_t kind, std::string key, double stamp, std::int32_t status = 2,
                       std::int32_t unread = 0, std::int32_t subType = 2)
    {
        CEIMRecentMsg e;
        e.setMsgType(kind);
        e.setMsgSubType(subType);
        e.setMsgRecordID(key);
        e.setFromJID(key);
        e.setStatus(status);
        e.setUnReadMsgCount(unread);
        e.setMsgStamp(ns::Date(stamp));
        e.setMsg("text of " + key);
        return db_.MU_RecentMsg_InsertData(&e);
    }

    // By default only visible rows of any kind are read. A flag of -1 drops the visibility filter,
    // and kind 0 drops the kind filter.
    std::vector<std::shared_ptr<CEIMRecentMsg>> page(std::int32_t count, std::int32_t offset, std::int32_t flag = 1,
                                                     std::int32_t kind = 0)
    {
        std::vector<std::shared_ptr<CEIMRecentMsg>> out;
        // EXPECT and not ASSERT, because a fatal assertion may only be used in a function that
        // returns void.
        EXPECT_TRUE(db_.MU_RecentMsg_QueryDatacountLimitoffsetwithVisibleFlagmsgTypewithLocCompanyID(
            &out, count, offset, flag, kind, std::string("c1")));
        return out;
    }
};

TEST_F(RecentMsgTableTest, InsertOrUpdateAndMissingKeys)
{
    CEIMRecentMsg bare;
    bare.setMsgType(1);
    const auto id = db_.MU_RecentMsg_InsertData(&bare);
    ASSERT_GT(id, 0);
    // Joining with || gives NULL as soon as one part is NULL, so "0001" shows that all three
    // missing keys were stored as "0", followed by the default visibility of 1.
    EXPECT_EQ(scalar("select FromJID || MsgRecordID || RoomID || VisibleFlag from MU_RecentMsg where RecordID = ?", {id}),
              "0001");

    const auto seven = entry(1, "a@c", 100);
    // Hidden before the update, so that a later flag of 0 shows the update left it alone. A value
    // reset to its default would read 1.
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateFlagWithRecordIDflag(seven, 0));
    CEIMRecentMsg update;
    // A record ID turns the insert call into an update of that row, which is why it returns the
    // same ID again.
    update.setRecordID(static_cast<std::int32_t>(seven));
    update.setMsgType(2);  // kind, sub-type and visibility keep their stored values
    update.setMsgSubType(1);
    update.setMsgRecordID("a@c");
    update.setUnReadMsgCount(3);
    update.setMsg("newer");
    EXPECT_EQ(db_.MU_RecentMsg_InsertData(&update), seven);
    EXPECT_EQ(scalar("select MsgType || '/' || MsgSubType || '/' || VisibleFlag || '/' || UnReadMsgCount || '/' || Msg "
                     "from MU_RecentMsg where RecordID = ?",
                     {seven}),
              "1/2/0/3/newer");
    // The update writes the sender even when it was never set, so the earlier "a@c" is lost.
    // Whoever updates a row has to fill in the sender again to keep it.
    EXPECT_EQ(scalar("select ifnull(FromJID, 'NULL') from MU_RecentMsg where RecordID = ?", {seven}), "NULL");
    EXPECT_EQ(db_.MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(1, std::string("a@c")), 0);
    // -1 means there is no such row, which keeps it apart from 0 for a hidden one.
    EXPECT_EQ(db_.MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(1, std::string("none")), -1);
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(RecentMsgTableTest, StoredStatusReadsBackAsStored)
{
    // Status 4 marks a message still being sent. The row is read by ID, by key and through the
    // page, because each of the three reads has to hand the status on unchanged.
    const auto id = entry(1, "a@c", 100, 4);
    auto byID = db_.MU_RecentMsg_QueryDataWithRecordIDwithLocCompanyID(id, std::string("c1"));
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->Status(), 4) << "a sending row is not shown as sent";
    // This read also works without a local company ID.
    auto byKey = db_.MU_RecentMsg_QueryDataWithMsgTypemsgRecordIDwithLocCompanyID(1, std::string("a@c"), std::nullopt);
    ASSERT_TRUE(byKey);
    EXPECT_EQ(byKey->Status(), 4);
    EXPECT_EQ(page(20, 0).at(0)->Status(), 4);
    // Start-up turns it into failed.
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateStatuswithOldStatus(5, 4));
    EXPECT_EQ(page(20, 0).at(0)->Status(), 5);
}

TEST_F(RecentMsgTableTest, PagesNewestFirstWithTieBreakAndDropsGroupsWithoutMessages)
{
    std::vector<std::int64_t> ids;
    // The integer division gives two neighbours the same stamp: entries 28 and 29 both get 1014.
    // Their order then depends on the tie-break alone, without which paging could repeat or skip
    // rows.
    for (int i = 0; i < 30; ++i) ids.push_back(entry(1, "p" + std::to_string(i) + "@c", 1000.0 + i / 2));
    // Has the newest stamp of all, so it would lead the first page if the visibility filter were
    // missing.
    const auto hidden = entry(1, "hidden@c", 5000);
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateFlagWithRecordIDflag(hidden, 0));
    struct Case {
        std::int32_t count, offset;
        std::size_t size;
        std::int64_t first;
    };
    // With 30 visible rows, the first page starts at the last one inserted, and offset 20 skips
    // entries 29 to 10 and starts at entry 9. An offset of 30 is past the end and gives an empty
    // page, not a failure.
    const Case cases[] = {{20, 0, 20, ids[29]}, {20, 20, 10, ids[9]}, {20, 30, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto p = page(c.count, c.offset);
        ASSERT_EQ(p.size(), c.size);
        if (p.empty()) continue;
        EXPECT_EQ(p.front()->RecordID(), c.first) << "equal stamps: the larger id first";
        for (std::size_t k = 1; k < p.size(); ++k) EXPECT_GT(p[k - 1]->RecordID(), p[k]->RecordID());
    }
    EXPECT_EQ(page(50, 0, -1, 0).size(), 31u) << "any flag, any kind";
    // Flag 0 selects the hidden rows only, so it is not the same as "no filter".
    EXPECT_EQ(page(50, 0, 0, 0).size(), 1u);
    EXPECT_EQ(page(50, 0, -1, 6).size(), 0u);

    // A group row without any group message is dropped although it takes a place in the page.
    (void)entry(6, "emptygroup", 9000);
    // The limit of 20 is applied first, with "emptygroup" in front because of its stamp, and the
    // row is dropped afterwards. A page shorter than the requested count is therefore no sign that
    // the list has ended.
    EXPECT_EQ(page(20, 0).size(), 19u);
}

TEST_F(RecentMsgTableTest, AttachesTheLatestMessageOfEachKind)
{
    // One message is stored for each kind, in its own table. The entries added later hold only
    // keys and stamps, so the texts checked below must come from these messages and not from the
    // "text of ..." in the entries.
    CEIMSUCMsg chat;
    chat.setMsgSubType(2);
    chat.setFromJID("a@c");
    chat.setMsg("hello");
    const auto chatID = db_.MU_SUCMsg_InsertDatawithStatus(&chat, 1);
    CEIMSysMsg sys;
    sys.setSysMsgType(301);
    sys.setStamp(ns::Date(10));
    sys.setMsg("notice");
    (void)db_.MU_SysMsg_InsertData(&sys);
    CEIMBrtMsg brt;
    brt.setBrtType(2);
    brt.setMid("B1");
    brt.setMsg("broadcast");
    (void)db_.MU_ExtMsg_InsertData(&brt);
    exec("insert into MU_MUCMsg(RoomID, Type, Msg, Stamp) values('r1', 2, 'room text', '2024-01-01 10:00:00 +0000')");
    exec("insert into MU_KVGroupMsg(GroupID, Face, Msg, Stamp) values('g1', 0, 'group text', '2024-01-01 10:00:00 +0000')");

    (void)entry(1, "a@c", 600);
    (void)entry(2, "r1", 500);
    (void)entry(3, "kExtMsgRecordID", 400);
    (void)entry(5, "kSystemRecordID", 300);
    (void)entry(6, "g1", 200);
    // The stamps fall from 600 to 200 in the order of insertion, which fixes the place of each
    // kind in the page. The keys of kinds 3 and 5 are constant words and not the IDs of the
    // messages they lead to.
    const auto p = page(20, 0);
    ASSERT_EQ(p.size(), 5u);
    // Kinds 1 and 2 attach a conversation object that holds the message, while kinds 3, 5 and 6
    // attach the message itself. A caller has to cast by kind.
    auto suc = std::dynamic_pointer_cast<CEIMSUC>(p[0]->MsgObj());
    ASSERT_TRUE(suc && suc->SUCMsg());
    EXPECT_EQ(suc->SUCMsg()->RecordID(), chatID);
    auto muc = std::dynamic_pointer_cast<CEIMMUC>(p[1]->MsgObj());
    ASSERT_TRUE(muc && muc->MUCMsg());
    EXPECT_EQ(muc->MUCMsg()->Msg(), "room text");
    auto b = std::dynamic_pointer_cast<CEIMBrtMsg>(p[2]->MsgObj());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Msg(), "broadcast");
    auto s = std::dynamic_pointer_cast<CEIMSysMsg>(p[3]->MsgObj());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Msg(), "notice");
    auto g = std::dynamic_pointer_cast<CEIMKVGroupMsg>(p[4]->MsgObj());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Msg(), "group text");
}

TEST_F(RecentMsgTableTest, FailedSendsExclusionDeletesAndUnreadSum)
{
    // The last argument is the sub-type: 1 for a message sent from here, 2 for one received.
    // "mine" and "room" are both sent and still in status 4, so only these two may turn into
    // failed.
    const auto mine = entry(1, "a@c", 1, 4, 0, 1);
    const auto theirs = entry(1, "b@c", 2, 2, 3, 2);
    const auto room = entry(2, "r1", 3, 4, 2, 1);
    const auto hidden = entry(2, "r2", 4, 2, 7, 2);
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateFlagWithRecordIDflag(hidden, 0));
    // 0 + 3 + 2 from the visible rows; the hidden "r2" would have raised the sum to 12.
    EXPECT_EQ(db_.MU_RecentMsg_SumUnReadCount(), 5) << "hidden rows do not count";

    ASSERT_TRUE(db_.MU_RecentMsg_UpdateDataIfSendSucMsgFailed(std::string("a@c")));
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateDataIfSendSucMsgFailed(std::string("b@c")));
    ASSERT_TRUE(db_.MU_RecentMsg_UpdateDataIfSendMucMsgFailed(std::string("r1")));
    EXPECT_EQ(scalar("select Status from MU_RecentMsg where RecordID = ?", {mine}), "5");
    EXPECT_EQ(scalar("select Status from MU_RecentMsg where RecordID = ?", {theirs}), "2") << "latest was received";
    EXPECT_EQ(scalar("select Status from MU_RecentMsg where RecordID = ?", {room}), "5");

    // The argument lists the keys to keep, separated by commas; all other rows go, whatever their
    // kind. The hidden "r2" is kept as well. entry() sets no room ID, yet rows of kind 2 have
    // their key there.
    ASSERT_TRUE(db_.MU_RecentMsg_DeleteExcluede(std::string("r1,r2")));
    EXPECT_EQ(scalar("select group_concat(RoomID) from (select RoomID from MU_RecentMsg order by RoomID)"), "r1,r2");
    // No row has this key, so nothing is kept and the table is emptied.
    ASSERT_TRUE(db_.MU_RecentMsg_DeleteExcluede(std::string("r'1")));  // bound: a quote is just text
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg"), "0");
    EXPECT_TRUE(delegate_.errors().empty());
    // The sum over an empty table is 0, although sum() in SQL gives NULL when there are no rows.
    EXPECT_EQ(db_.MU_RecentMsg_SumUnReadCount(), 0);

    (void)entry(1, "x@c", 1);
    ASSERT_TRUE(db_.MU_RecentMsg_DeleteDatamsgRecordID(1, std::string("x@c")));
    (void)entry(1, "y@c", 1);
    // A missing list keeps nothing, so this call clears the whole table. It must not be used to
    // mean "leave everything as it is".
    ASSERT_TRUE(db_.MU_RecentMsg_DeleteExcluede(std::nullopt));
    EXPECT_EQ(scalar("select count(*) from MU_RecentMsg"), "0");
}

}  // namespace

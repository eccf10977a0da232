// Broadcasts: storing own and received ones with receivers, replies moving their broadcast up,
// paging, counts, deleting with replies, the account-load repair and the history.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/DBTestSupport.h"
#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMBrtMsg.h"
#include "EIMObject/CEIMBrtReMsg.h"
#include "EIMObject/CEIMSysMsg.h"
#include "EIMObject/CEIMToElementInfo.h"
#include "EIMObject/CEIMToInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the broadcast operations on the user database that the base fixture provides as db_. The
// helpers build messages in memory; a row exists once a test passes one to MU_ExtMsg_InsertData,
// which returns its record id. Broadcasts and their replies share the table MU_ExtMsg, while
// receivers sit in MU_MsgTosInfo.
class BroadcastTableTest : public dbtest::UserDBFixture {
protected:
    static std::shared_ptr<CEIMBrtMsg> broadcast(std::int16_t brtType, std::string mid, std::int16_t ncType = 1)
    {
        auto m = std::make_shared<CEIMBrtMsg>();
        m->setBrtType(brtType);
        m->setMid(std::move(mid));
        m->setNcType(ncType);
        // brtType 1 is an own broadcast, 2 a received one. Status 4 is the sending state that
        // counts as failed after a restart, and rows with status 1 are counted as unread.
        m->setStatus(brtType == 1 ? 4 : 1);
        m->setFromJID("boss@corp");
        m->setSubject("subject");
        m->setMsg("body");
        m->setStamp(ns::Date(1000));
        return m;
    }

    // A reply is a broadcast with ncType 3 whose quoted part names the Mid it answers; the link is
    // by Mid, not by record id. The quoted subject and stamp differ from the reply's own, so a
    // test can tell which was used.
    static std::shared_ptr<CEIMBrtMsg> reply(std::string mid, std::string answered, std::int16_t brtType = 2)
    {
        auto r = broadcast(brtType, std::move(mid), 3);
        auto quoted = std::make_shared<CEIMBrtReMsg>();
        quoted->setMid(std::move(answered));
        quoted->setSubject("quoted");
        quoted->setStamp(ns::Date(500));
        r->setReBrtMsg(quoted);
        return r;
    }

    static void addReceivers(CEIMBrtMsg& m)
    {
        // One element with two users: the table keeps a row per user, so the counts in the tests
        // are 2, and a read joins them back into one element.
        auto e = std::make_shared<CEIMToElementInfo>();
        e->setCompanyID("c1");
        e->setToUsers("u1,u2");
        auto tos = std::make_shared<CEIMToInfo>();
        tos->setToElementList({e});
        m.setTos(tos);
    }

    // Every row's MTime in the past, so a later write sorts first whatever the clock's second.
    void ageAll() { exec("update MU_ExtMsg set MTime = '2000-01-01 00:00:00 +0000'"); }
};

TEST_F(BroadcastTableTest, OwnBroadcastKeepsItsIdAndOneSetOfReceivers)
{
    auto own = broadcast(1, "");  // not yet acknowledged: no Mid
    addReceivers(*own);
    const auto id = db_.MU_ExtMsg_InsertData(own.get());
    ASSERT_GT(id, 0);
    // An empty Mid is stored as NULL, not as empty text.
    EXPECT_EQ(scalar("select ifnull(Mid, 'NULL') from MU_ExtMsg where RecordID = ?", {id}), "NULL");
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(id), 2);

    // With the record id set, the same insert call rewrites the existing row instead of adding a
    // second one.
    own->setRecordID(static_cast<std::int32_t>(id));
    own->setMsg("edited");
    EXPECT_EQ(db_.MU_ExtMsg_InsertData(own.get()), id);
    EXPECT_EQ(db_.MU_ExtMsg_TotalCount(), 1);
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(id), 2) << "receivers rewritten, not doubled";
    EXPECT_EQ(scalar("select Msg from MU_ExtMsg where RecordID = ?", {id}), "edited");

    // The new Mid goes into the receiver rows as well as the broadcast's own, as the next count
    // shows.
    ASSERT_TRUE(db_.MU_ExtMsg_UpdateMidwithRecordID(std::string("M1"), id));
    EXPECT_EQ(scalar("select count(*) from MU_MsgTosInfo where Mid = 'M1'"), "2");
    // Three answers to keep apart: the id when found, 0 for an unknown Mid, -1 when no Mid is
    // given.
    EXPECT_EQ(db_.MU_ExtMsg_QueryRecordIDWithMid(std::string("M1")), id);
    EXPECT_EQ(db_.MU_ExtMsg_QueryRecordIDWithMid(std::string("none")), 0);
    EXPECT_EQ(db_.MU_ExtMsg_QueryRecordIDWithMid(std::nullopt), -1);
    EXPECT_TRUE(db_.MU_ExtMsg_Exist(id));
    EXPECT_TRUE(db_.MU_ExtMsg_ExistWithMid(std::string("M1")));

    auto read = db_.MU_ExtMsg_QueryDataWithRecordIDcompanyid(id, std::string("c1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->MsgType(), kMsgTypeBrt);
    EXPECT_EQ(read->MsgSubType(), 1);
    EXPECT_EQ(read->FromUID(), "boss");
    ASSERT_EQ(read->Tos()->ToElementList().size(), 1u);
    EXPECT_EQ(read->Tos()->ToElementList()[0]->ToUsers(), "u1,u2");
    EXPECT_EQ(db_.MU_ExtMsg_InsertData(nullptr), -1);
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(BroadcastTableTest, ReplyMovesItsBroadcastToTheTopAndListsUnderIt)
{
    const auto first = db_.MU_ExtMsg_InsertData(broadcast(2, "A", 2).get());
    const auto second = db_.MU_ExtMsg_InsertData(broadcast(2, "B", 2).get());
    ageAll();
    // Gives the second broadcast a later activity time, so the order before the reply is known and
    // the first one has something to overtake.
    exec("update MU_ExtMsg set MTime = '2001-01-01 00:00:00 +0000' where RecordID = ?", {second});
    std::vector<std::shared_ptr<CEIMBrtMsg>> before;
    ASSERT_TRUE(db_.MU_ExtMsg_QueryDatarangecompanyid(&before, 0, 20, std::string("c1")));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0]->RecordID(), second);

    (void)db_.MU_ExtMsg_InsertData(reply("R1", "A").get());
    std::vector<std::shared_ptr<CEIMBrtMsg>> after;
    ASSERT_TRUE(db_.MU_ExtMsg_QueryDatarangecompanyid(&after, 0, 20, std::string("c1")));
    ASSERT_EQ(after.size(), 2u) << "replies are not list entries";
    EXPECT_EQ(after[0]->RecordID(), first);
    ASSERT_EQ(after[0]->RevertMsgList().size(), 1u);
    EXPECT_EQ(after[0]->RevertMsgList()[0]->Mid(), "R1");
    EXPECT_EQ(after[0]->RevertMsgList()[0]->ReBrtMsg()->Subject(), "quoted");
    // Both broadcasts and R1 have status 1, which makes three.
    EXPECT_EQ(db_.MU_ExtMsg_SumUnReadCount(), 3u) << "unread replies count too";

    // The recent list's fill: a received broadcast lists the replies oldest first.
    (void)db_.MU_ExtMsg_InsertData(reply("R2", "A").get());
    CEIMBrtMsg filled;
    ASSERT_TRUE(db_.MU_ExtMsg_QueryDatadataInfowithLocCompanyID(first, &filled, std::string("c1")));
    ASSERT_EQ(filled.RevertMsgList().size(), 2u);
    EXPECT_EQ(filled.RevertMsgList()[0]->Mid(), "R1");
}

TEST_F(BroadcastTableTest, PagesByActivityAcrossBoundaries)
{
    std::vector<std::int64_t> ids;
    // 17 and 45 share no factor, so i * 17 % 45 gives 45 different minutes and no ties: i = 1
    // gives 17, 2 gives 34, 3 gives 6. The added zero keeps minutes two digits wide, since the
    // stored times sort as text and "6" would come after "17".
    for (int i = 0; i < 45; ++i) ids.push_back(db_.MU_ExtMsg_InsertData(broadcast(2, "m" + std::to_string(i)).get()));
    // Activity order differs from insert order.
    for (int i = 0; i < 45; ++i)
        exec("update MU_ExtMsg set MTime = ? where RecordID = ?",
             {"2020-01-01 00:" + std::string(i * 17 % 45 < 10 ? "0" : "") + std::to_string(i * 17 % 45) + ":00 +0000",
              ids[i]});
    struct Case {
        std::int32_t offset, count;
        std::size_t size;
    };
    // 45 rows in pages of 20 leave 5 for the third. An offset at the end still succeeds, with an
    // empty page.
    const Case cases[] = {{0, 20, 20}, {20, 20, 20}, {40, 20, 5}, {45, 20, 0}};
    std::vector<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::vector<std::shared_ptr<CEIMBrtMsg>> page;
        ASSERT_TRUE(db_.MU_ExtMsg_QueryDatarangecompanyid(&page, c.offset, c.count, std::nullopt));
        ASSERT_EQ(page.size(), c.size);
        for (const auto& m : page) seen.push_back(m->Mid());
    }
    ASSERT_EQ(seen.size(), 45u);
    for (std::size_t k = 1; k < seen.size(); ++k) {
        // Recovers the minute from the Mid, m3 giving 6. The strict comparison also catches a row
        // returned on two pages.
        const auto minute = [&](const std::string& mid) { return std::stoi(mid.substr(1)) * 17 % 45; };
        EXPECT_GT(minute(seen[k - 1]), minute(seen[k])) << "newest activity first, no overlap between pages";
    }
}

TEST_F(BroadcastTableTest, DeleteTakesRepliesByMidAndClearTakesReceivers)
{
    auto withMid = broadcast(2, "A", 2);
    addReceivers(*withMid);
    // Deleting works from the message object, so the record id is put into it first.
    withMid->setRecordID(static_cast<std::int32_t>(db_.MU_ExtMsg_InsertData(withMid.get())));
    auto r = reply("R", "A");
    addReceivers(*r);
    const auto replyID = db_.MU_ExtMsg_InsertData(r.get());
    auto noMid = broadcast(1, "");
    noMid->setRecordID(static_cast<std::int32_t>(db_.MU_ExtMsg_InsertData(noMid.get())));
    (void)db_.MU_ExtMsg_InsertData(reply("R9", "other").get());

    // Four rows are stored by now. This one has no Mid for a reply to refer to, so just its own
    // row goes.
    ASSERT_TRUE(db_.MU_ExtMsg_DeleteData(noMid.get()));
    EXPECT_EQ(db_.MU_ExtMsg_TotalCount(), 3);
    ASSERT_TRUE(db_.MU_ExtMsg_DeleteData(withMid.get()));
    EXPECT_EQ(db_.MU_ExtMsg_TotalCount(), 1) << "the broadcast and its reply";
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(withMid->RecordID()), 0);
    EXPECT_EQ(db_.MU_MsgTosInfo_QuerySumCountWithRecordID(replyID), 2) << "a reply's own receivers stay";
    ASSERT_TRUE(db_.MU_EXtMsg_ClearData());
    EXPECT_EQ(db_.MU_ExtMsg_TotalCount(), 0);
    // The clear also removes the receivers that the deleted reply had left behind.
    EXPECT_EQ(scalar("select count(*) from MU_MsgTosInfo where MsgType = 2"), "0");
}

TEST_F(BroadcastTableTest, AccountLoadStoresEachMissingAnsweredBroadcastOnce)
{
    (void)db_.MU_ExtMsg_InsertData(reply("R1", "LOST").get());
    (void)db_.MU_ExtMsg_InsertData(reply("R2", "LOST").get());
    (void)db_.MU_ExtMsg_InsertData(broadcast(2, "HERE", 2).get());
    (void)db_.MU_ExtMsg_InsertData(reply("R3", "HERE").get());
    // R1 and R2 answer a broadcast that is not stored, R3 one that is. The call adds one row for
    // LOST, not one per reply, and none for HERE, so 4 rows become 5.
    ASSERT_TRUE(db_.MU_EXtMsg_HandleReplayExtMsgWithoutOriginalMsgcurrentUserName(std::string("me@corp"),
                                                                                  std::string("Me")));
    EXPECT_EQ(db_.MU_ExtMsg_TotalCount(), 5);
    auto lost = db_.MU_ExtMsg_QueryDataWithMidcompanyid(std::string("LOST"), std::string("c1"));
    ASSERT_TRUE(lost);
    // The missing row is rebuilt as an own broadcast: the sender is the user passed in, and
    // subject and stamp come from the quoted part of a reply (500, not the reply's own 1000).
    EXPECT_EQ(lost->BrtType(), 1);
    EXPECT_EQ(lost->NcType(), 2);
    EXPECT_EQ(lost->NcStatus(), 1);
    EXPECT_EQ(lost->Status(), 6);
    EXPECT_EQ(lost->FromJID(), "me@corp");
    EXPECT_EQ(lost->Subject(), "quoted");
    EXPECT_EQ(lost->Stamp(), ns::Date(500));
    EXPECT_EQ(lost->RevertMsgList().size(), 2u);

    // Sending broadcasts count as failed after a restart; a sent reply marks its broadcast.
    ASSERT_TRUE(db_.MU_ExtMsg_UpdateStatuswithOldStatus(5, 4));
    // The broadcast is found by its Mid, so a call without one reports failure.
    ASSERT_TRUE(db_.MU_ExtMsg_UpdateNcStatusstatus(std::string("HERE"), 1));
    EXPECT_EQ(scalar("select NcStatus from MU_ExtMsg where Mid = 'HERE'"), "1");
    EXPECT_FALSE(db_.MU_ExtMsg_UpdateNcStatusstatus(std::nullopt, 1));
}

TEST_F(BroadcastTableTest, HistoryHoldsBroadcastsAndSystemMessagesWithoutReplies)
{
    const auto b = db_.MU_ExtMsg_InsertData(broadcast(2, "A", 2).get());
    (void)db_.MU_ExtMsg_InsertData(reply("R", "A").get());
    CEIMSysMsg sys;
    sys.setSysMsgType(301);
    sys.setMsgSubType(3);
    sys.setStamp(ns::Date(2000));
    const auto s = db_.MU_SysMsg_InsertData(&sys);
    std::vector<std::shared_ptr<CEIMMsgBase>> history;
    ASSERT_TRUE(db_.MU_Global_QueryMsgrangecorpID(&history, 0, 20, std::string("c1")));
    ASSERT_EQ(history.size(), 2u);
    std::vector<std::int32_t> kinds;
    for (const auto& m : history) {
        kinds.push_back(m->MsgType());
        // Record ids come from two tables and may be equal, so the kind decides which one to
        // expect. The count after the loop then proves that the two entries are of different
        // kinds.
        EXPECT_EQ(m->RecordID(), m->MsgType() == kMsgTypeBrt ? b : s);
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), kMsgTypeBrt), 1);
    EXPECT_FALSE(db_.MU_Global_QueryMsgrangecorpID(nullptr, 0, 20, std::nullopt));
}

}  // namespace

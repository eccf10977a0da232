// User-defined chat groups, their members, messages and notices on a real encrypted user file.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "tests/support/DBTestSupport.h"
#include "EIMObject/CEIMKVGroup.h"
#include "EIMObject/CEIMKVGroupMember.h"
#include "EIMObject/CEIMKVGroupMsg.h"
#include "EIMObject/CEIMKVGroupNotificationMsg.h"
#include "EIMObject/CEIMList.h"
#include "tests/support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Helpers that store a group with its members, or only build a message or a notice, so that a test
// can check the value its own insert returns.
class KVGroupTest : public dbtest::UserDBFixture {
protected:
    // Stores the group first and then one row per member. The checks use EXPECT because ASSERT
    // returns without a value and cannot stand in a function that returns something.
    std::shared_ptr<CEIMKVGroup> group(const std::string& id, int status, const Strings& members)
    {
        auto g = std::make_shared<CEIMKVGroup>();
        g->setgroupID(id);
        g->setstatus(status);
        g->setname("G" + id);
        g->setcreateTime(ns::Date(100));
        // The result is 1 for an id already stored too; the first test stores group 101 twice
        // through this helper.
        EXPECT_EQ(db_.MU_KVGroup_InsertData(g), 1);
        for (const auto& jid : members) {
            auto m = std::make_shared<CEIMKVGroupMember>();
            m->setgroupID(id);
            m->setjid(jid);
            m->setrole(3);
            EXPECT_EQ(db_.MU_KVGroupMember_InsertData(m), 1);
        }
        return g;
    }

    // Status, face and stamp are the values the latest and unread queries choose by, so each
    // caller sets them.
    std::shared_ptr<CEIMKVGroupMsg> msg(const std::string& gid, const std::string& id, int status, int face,
                                        double stamp)
    {
        auto m = std::make_shared<CEIMKVGroupMsg>();
        m->setgroupID(gid);
        m->setmsgID(id);
        m->setStatus(status);
        m->setFace(face);
        m->setMsgSubType(2);
        m->setStamp(ns::Date(stamp));
        return m;
    }

    std::shared_ptr<CEIMKVGroupNotificationMsg> notice(const std::string& gid, const std::string& mid, double stamp)
    {
        auto n = std::make_shared<CEIMKVGroupNotificationMsg>();
        n->setgroupID(gid);
        n->setmid(mid);
        // The answer updates in the notice test select by group and by this subtype 1.
        n->setMsgSubType(1);
        n->setStatus(1);
        n->setstamp(ns::Date(stamp));
        return n;
    }
};

// Only status 2 counts as being a member here: of the four groups, 101 and g-x are listed, while
// 102 and 103 are not.
TEST_F(KVGroupTest, MemberGroupsLoadWithTheirMembersOnce)
{
    group("101", 2, {"a@c", "b@c"});
    group("g-x", 2, {"c@c"});
    group("102", 1, {"d@c"});
    group("103", 3, {});
    group("101", 2, {"a@c", "b@c"});  // stored twice: one row, one member row each

    std::vector<std::shared_ptr<CEIMKVGroup>> list;
    ASSERT_EQ(db_.MU_KVGroup_QueryWithGroupIDgroupData(std::nullopt, list), 1);
    ASSERT_EQ(list.size(), 2u);
    // The second call gets the filled vector on purpose: the query adds to what it is given, so it
    // has to recognise groups already there.
    ASSERT_EQ(db_.MU_KVGroup_QueryWithGroupIDgroupData(std::nullopt, list), 1);
    EXPECT_EQ(list.size(), 2u) << "groups already held are not appended again";
    for (const auto& g : list) {
        SCOPED_TRACE(g->groupID());
        // Two members for 101 even though it was stored twice; a repeated insert that added rows
        // would give four.
        EXPECT_EQ(g->memberList()->count(), g->groupID() == "101" ? 2 : 1);
        EXPECT_EQ(g->createTime(), ns::Date(100));
    }

    // The id is bound: an id that is not a number is found, and only in status 2.
    std::vector<std::shared_ptr<CEIMKVGroup>> one;
    ASSERT_EQ(db_.MU_KVGroup_QueryWithGroupIDgroupData(std::string("g-x"), one), 1);
    ASSERT_EQ(one.size(), 1u);
    // The query does not empty the vector, so the group found before has to be removed for the
    // next check to mean anything.
    one.clear();
    // The result 1 says that the query ran, not that it found a group; only the vector tells that.
    ASSERT_EQ(db_.MU_KVGroup_QueryWithGroupIDgroupData(std::string("102"), one), 1);
    EXPECT_TRUE(one.empty());
    auto left = db_.MU_KVGroup_QueryWithGroupID(std::string("102"));
    ASSERT_NE(left, nullptr) << "read by id whatever its status";
    EXPECT_EQ(left->memberList()->count(), 1);
    EXPECT_EQ(db_.MU_KVGroup_QueryWithGroupID(std::string("999")), nullptr);

    auto noJID = std::make_shared<CEIMKVGroupMember>();
    noJID->setgroupID("101");
    // A member without a jid is refused with 0.
    EXPECT_EQ(db_.MU_KVGroupMember_InsertData(noJID), 0);

    ASSERT_GT(db_.MU_KVGroupMsg_InsertData(msg("101", "m1", 1, 0, 10)), 0);
    // The list order is not assumed, so the group is picked by id. Deleting it has to take its
    // members and messages along.
    ASSERT_EQ(db_.MU_KVGroup_DeleteData(list[0]->groupID() == "101" ? list[0] : list[1]), 1);
    EXPECT_TRUE(rows("select * from MU_KVGroupMember where GroupID = '101'").empty());
    EXPECT_TRUE(rows("select * from MU_KVGroupMsg").empty());
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(KVGroupTest, GroupMessagesStoreAndAnswerLatestQueries)
{
    // Storing the same message twice gives two rows with consecutive record ids, so callers must
    // use the returned record id to address one row.
    const std::int32_t first = db_.MU_KVGroupMsg_InsertData(msg("g1", "m1", 2, 0, 10));
    const std::int32_t second = db_.MU_KVGroupMsg_InsertData(msg("g1", "m1", 2, 0, 10));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1) << "the message id is not a key";
    // The font was not set and must be stored as NULL, not as empty text; ifnull makes that
    // visible in the joined row "2|NULL".
    EXPECT_EQ(rows("select Status, ifnull(Font, 'NULL') from MU_KVGroupMsg where RecordID = " + std::to_string(first)),
              (Strings{"2|NULL"}));

    ASSERT_GT(db_.MU_KVGroupMsg_InsertData(msg("g1", "m2", 1, 7, 30)), 0);   // a file notice, newest
    ASSERT_GT(db_.MU_KVGroupMsg_InsertData(msg("g1", "m3", 5, 0, 40)), 0);   // failed
    ASSERT_GT(db_.MU_KVGroupMsg_InsertData(msg("g1", "m4", 1, 0, 20)), 0);
    // The two latest queries differ: this one passes over the failed m3 at time 40 and gives m2 at
    // 30, while the next takes the newest row whatever its status.
    EXPECT_EQ(db_.MU_KVGroupMsg_QueryLastMsgIDForGroupWithGID(std::string("g1")), "m2");
    EXPECT_EQ(db_.MU_KVGroupMsg_QueryLatestWithGroupID(std::string("g1"))->msgID(), "m3");
    // Unread means status 1, here m2 and m4. After the group is marked as read, the sum without a
    // group id, which covers all groups, is 0.
    EXPECT_EQ(db_.MU_KVGroupMsg_SumUnReadCount(std::string("g1")), 2);
    EXPECT_EQ(db_.MU_KVGroupMsg_UpdateStatusToReadedWithGroupID(std::string("g1")), 1);
    EXPECT_EQ(db_.MU_KVGroupMsg_SumUnReadCount(std::nullopt), 0);

    std::vector<std::shared_ptr<CEIMKVGroupMsg>> page;
    // The range takes the three newest, at 40, 30 and 20, and returns them oldest first. Both m1
    // rows at time 10 fall outside.
    ASSERT_EQ(db_.MU_KVGroupMsg_QueryDatagroupIDrangeinterval(page, std::string("g1"), {0, 3}, 30.0), 1);
    Strings ids;
    for (const auto& m : page) ids.push_back(m->msgID());
    EXPECT_EQ(ids, (Strings{"m4", "m2", "m3"}));
}

TEST_F(KVGroupTest, InvitationAnswersAndNoticeCounts)
{
    const std::int32_t a = db_.MU_KVGroup_Notification_Msg_InsertData(notice("g1", "n1", 10));
    const std::int32_t b = db_.MU_KVGroup_Notification_Msg_InsertData(notice("g1", "n2", 20));
    const std::int32_t c = db_.MU_KVGroup_Notification_Msg_InsertData(notice("g2", "n3", 30));
    ASSERT_GT(a, 0);
    // The empty id gives -1 and stores nothing, so the unread sum stays at three.
    EXPECT_EQ(db_.MU_KVGroup_Notification_Msg_InsertData(notice("g1", "", 5)), -1) << "a notice needs an id";
    EXPECT_EQ(db_.MU_KVGroup_Notification_Msg_SumUnReadCount(), 3);

    struct Case {
        const char* name;
        int serverAnswer;  // 2 accepted by the server, 0 refused
        Strings states;    // Mid|ProcessStatus
    };
    // An acceptance reaches every invitation of g1, so n1 and n2 both become 2, while a refusal
    // only puts the answered record back to 0. The notice of g2 stays at 0 in both cases.
    const Case cases[] = {
        {"refused", 0, {"n1|0", "n2|0", "n3|0"}},
        {"accepted", 2, {"n1|2", "n2|2", "n3|0"}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Clears the group's notices first so the cases do not affect each other, then marks the
        // answered one as 1 until the server's answer replaces it.
        ASSERT_EQ(db_.MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(0, std::string("g1"), 1), 1);
        ASSERT_EQ(db_.MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(1, a), 1);
        if (tc.serverAnswer == 0)
            ASSERT_EQ(db_.MU_KVGroup_Notification_Msg_UpdateProcessStatusforRecordID(0, a), 1);
        else
            ASSERT_EQ(db_.MU_KVGroup_Notification_Msg_UpdateProcessStatuswithGroupIDmsgSubType(tc.serverAnswer,
                                                                                                 std::string("g1"), 1),
                      1);
        EXPECT_EQ(rows("select Mid, ProcessStatus from MU_KVGroupNotificationMsg order by Mid"), tc.states);
    }

    std::vector<std::shared_ptr<CEIMKVGroupNotificationMsg>> page;
    ASSERT_EQ(db_.MU_KVGroup_Notification_Msg_QueryDatarange(page, {0, 2}), 1);
    ASSERT_EQ(page.size(), 2u);
    // Newest first: n3 at 30, then n2 at 20. The status 2 read from n2 below is what the
    // "accepted" case left, so that case must run last.
    EXPECT_EQ(page[0]->mid(), "n3");
    EXPECT_EQ(page[0]->MsgType(), 7);
    EXPECT_EQ(page[1]->processStatus(), 2);

    // The three deletes return 2, 1 and 0, following the number of notices still left, not the
    // number removed.
    EXPECT_EQ(db_.MU_KVGroup_Notification_Msg_DeleteWithRecordID(b), 2);
    std::shared_ptr<CEIMKVGroupNotificationMsg> latest;
    // The static query needs an open DBWork, so it runs inside inDatabase and hands its result out
    // through the captured variable.
    ASSERT_TRUE(db_.inDatabase(DBFile::User,
                               [&](DBWork& w) { latest = CMobileDB::MU_KVGroup_Notification_Msg_QueryLatestPrivate(w); }));
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->mid(), "n3");
    EXPECT_EQ(db_.MU_KVGroup_Notification_Msg_DeleteWithRecordID(a), 1);
    EXPECT_EQ(db_.MU_KVGroup_Notification_Msg_DeleteWithRecordID(c), 0);
    ASSERT_TRUE(db_.inDatabase(DBFile::User,
                               [&](DBWork& w) { latest = CMobileDB::MU_KVGroup_Notification_Msg_QueryLatestPrivate(w); }));
    // The variable still held n3 before this query, so null shows that an empty table overwrites
    // it.
    EXPECT_EQ(latest, nullptr);
}

}  // namespace

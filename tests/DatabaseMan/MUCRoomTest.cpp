// Rooms, members and room messages on a real encrypted user file: storing messages by
// direction, paging, unread counts, room lists as running and finished, removals and the
// start-up clean-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBWork.h"
#include "DatabaseMan/T_MU_Records.h"
#include "tests/support/DBTestSupport.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMMUCRoom.h"
#include "tests/support/TestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// Adds raw SQL for states the API calls do not set up, plus short makers for rooms and messages.
class MUCRoomTest : public dbtest::UserDBFixture {
protected:
    // Runs one statement in its own transaction. The result of update is dropped, so only the
    // outcome of the transaction is checked. A failed ASSERT here leaves this helper but not the
    // calling test.
    void exec(const std::string& sql)
    {
        ASSERT_TRUE(db_.inTransaction(DBFile::User, [&](DBWork& w) { (void)w.update(sql); })) << sql;
    }

    // Stores a room whose last message id is the marker "m0", so a test can see whether a message
    // replaced it. Storing an existing id again sets the room back to these values, which the
    // direction test needs for each of its cases.
    void room(const std::string& id, int status, double start, const std::string& admin = "admin@c1")
    {
        auto r = std::make_shared<CEIMMUCRoom>();
        r->setRoomID(id);
        r->setStatus(status);
        r->setAdminJID(admin);
        r->setStartTime(ns::Date(start));
        r->setMsgID("m0");
        ASSERT_EQ(db_.MU_MUCRoom_InsertData(r), 1);
    }

    std::shared_ptr<CEIMMUCMsg> msg(const std::string& roomID, int direction, const std::string& id, double stamp)
    {
        auto m = std::make_shared<CEIMMUCMsg>();
        m->setRoomID(roomID);
        m->setMsgSubType(direction);
        m->setMsgID(id);
        m->setStamp(ns::Date(stamp));
        m->setMsg("hello");
        // Differs on purpose from the statuses passed to the insert calls, so a row holding 6
        // would show that the argument was ignored.
        m->setStatus(6);
        return m;
    }
};

// Stores one message per case and checks three effects: the rows added, the room's message time
// and the room's last message id.
TEST_F(MUCRoomTest, StoringAMessageFollowsItsDirection)
{
    struct Case {
        const char* name;
        int direction;
        bool existing;       // a sent message that already has a row
        int rowsAdded;
        bool stampMoves;     // the room's MsgStamp takes the message's time
        const char* roomMsgID;
    };
    // A live or sent message moves both the room's time and its last id. One from offline storage
    // moves the time to 2000 but leaves the id at "m0". Without a direction nothing is stored and
    // the room keeps both values.
    const Case cases[] = {
        {"received live", 2, false, 1, true, "new"},
        {"received from offline storage", 3, false, 1, true, "m0"},
        {"sent, first store", 1, false, 1, true, "new"},
        {"sent, stored again", 1, true, 0, true, "new"},
        {"no direction", 0, false, 0, false, "m0"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case starts without messages and with the room reset to time 1000 and id "m0";
        // otherwise the previous case's 2000 and "new" would remain.
        exec("delete from MU_MUCMsg");
        room("r1", 2, 1000);
        std::int32_t existingID = 0;
        // Puts a row in place first. Its record id, set on the new message below, is what turns
        // the second store into an update; in the other cases it stays 0.
        if (tc.existing) {
            existingID = db_.MU_MUCMsg_InsertDatawithStatus(msg("r1", 1, "old", 1500), 4);
            ASSERT_GT(existingID, 0);
        }
        const auto before = rows("select count(*) from MU_MUCMsg").at(0);
        auto m = msg("r1", tc.direction, "new", 2000);
        m->setRecordID(existingID);
        const std::int32_t id = db_.MU_MUCMsg_InsertDatawithStatus(m, 1);
        EXPECT_EQ(std::stoi(rows("select count(*) from MU_MUCMsg").at(0)) - std::stoi(before), tc.rowsAdded);
        if (tc.direction == 0) {
            EXPECT_EQ(id, -1);
        } else {
            // In the "stored again" case this is the old row, now holding the new message id and
            // status 1 instead of "old" and 4.
            EXPECT_EQ(rows("select Status, MsgID from MU_MUCMsg where RecordID = " + std::to_string(id)),
                      (Strings{"1|new"}))
                << "the status argument wins over the message's own";
        }
        if (tc.existing) {
            EXPECT_EQ(id, existingID);
        }
        // 1000 is the room's start time, which serves as its message time until a message moves
        // it.
        EXPECT_EQ(db_.MU_MUCRoom_QueryMsgStamp(std::string("r1")), ns::Date(tc.stampMoves ? 2000 : 1000));
        EXPECT_EQ(db_.MU_MUCRoom_QueryMsgIDWithRoomID(std::string("r1")), tc.roomMsgID);
    }
    EXPECT_TRUE(delegate_.errors().empty());
}

TEST_F(MUCRoomTest, HistoryPagesComeOldestFirstWithTimeMarks)
{
    room("r1", 2, 0);
    // Messages m1 to m25 get times 1001 to 1025, one second apart, well under the interval of 30
    // passed to the query.
    for (int i = 1; i <= 25; ++i)
        ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg("r1", 2, "m" + std::to_string(i), 1000 + i), 2), 0);
    // Rows were all written now; give every message but the page's newest an older write time.
    exec("update MU_MUCMsg set MTime = '2020-01-01 00:00:00 +0000' where MsgID != 'm25'");

    struct Case {
        int offset;
        int first, last;
    };
    // Pages are counted from the newest end with a limit of 20. Offset 0 gives m6 to m25, and
    // offset 20 gives the five that remain, m1 to m5.
    for (const Case& tc : {Case{0, 6, 25}, Case{20, 1, 5}}) {
        SCOPED_TRACE(tc.offset);
        std::vector<std::shared_ptr<CEIMMUCMsg>> page;
        ASSERT_EQ(db_.MU_MUCMsg_QueryDataroomIDcountLimitoffsetinterval(page, std::string("r1"), 20, tc.offset, 30.0),
                  1);
        ASSERT_EQ(page.size(), static_cast<size_t>(tc.last - tc.first + 1));
        // Within a page the order is oldest first, so position i holds message first + i.
        for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i]->MsgID(), "m" + std::to_string(tc.first + i));
        if (tc.offset == 0) {
            // Neighbours written at the same time get no mark, nor does the first row of the page.
            // Only m25, written years after m24, shows its time.
            for (size_t i = 0; i + 1 < page.size(); ++i) EXPECT_FALSE(page[i]->DispTime()) << i;
            EXPECT_TRUE(page.back()->DispTime());
        }
    }
}

TEST_F(MUCRoomTest, UnreadCountsAndLatestIdsBindRoomIdsOfAnyForm)
{
    // The quote would end an SQL string early if the id were pasted into the statement, so these
    // calls work only with a bound id.
    const std::string odd = "it's a room";
    room(odd, 2, 0);
    room("r2", 2, 0);
    ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg(odd, 2, "a1", 10), 1), 0);
    ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg(odd, 2, "a2", 20), 1), 0);
    ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg("r2", 2, "b1", 10), 1), 0);
    EXPECT_EQ(db_.MU_MucMsg_SumUnReadCount(odd), 2);
    // Without a room id the sum covers all rooms: two in the odd room and one in r2. Marking the
    // odd room as read leaves the one in r2.
    EXPECT_EQ(db_.MU_MucMsg_SumUnReadCount(std::nullopt), 3);
    EXPECT_EQ(db_.MU_MUCMsg_UpdateStatusToReaded(odd), 1);
    EXPECT_EQ(db_.MU_MucMsg_SumUnReadCount(std::nullopt), 1);

    // A room whose only message failed has no latest id.
    const std::int32_t sent = db_.MU_MUCMsg_InsertDatawithStatus(msg("r3", 1, "c1", 10), 4);
    // The new status comes first: rows at 4 become 5.
    ASSERT_EQ(db_.MU_MUCMsg_UpdateStatusoldStatus(5, 4), 1);
    EXPECT_EQ(rows("select Status from MU_MUCMsg where RecordID = " + std::to_string(sent)), (Strings{"5"}));
    EXPECT_EQ(db_.MU_MUCMsg_QueryLatestDataForRoom(std::string("r3")), std::nullopt);
    EXPECT_TRUE(db_.MU_MUCMsg_QueryExistWithMsgID(std::string("a2")));
    // Of the two messages in this room, a2 at time 20 is later than a1 at 10.
    EXPECT_EQ(db_.MU_MUCMsg_QueryLastMsgWithRoomID(odd)->MsgID(), "a2");
    EXPECT_TRUE(delegate_.errors().empty());
}

// Checks that the room, member and message tables keep the same rooms after a removal, first with
// a list of kept ids and then for one room.
TEST_F(MUCRoomTest, RemovalsTakeMessagesAndMembersWithTheRoom)
{
    struct Case {
        const char* name;
        // A comma-separated list of room ids to keep. No value means that no room is kept, so
        // everything is removed.
        std::optional<std::string> kept;
        Strings rooms;
    };
    const Case cases[] = {
        {"keep a and b", std::string("a,b"), {"a", "b"}},
        {"keep an id with a quote", std::string("it's"), {"it's"}},
        {"keep nothing", std::nullopt, {}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each room gets one member and one message, so one expected list fits all three tables.
        // The id with a quote has to survive the splitting of the list and the query.
        for (const char* id : {"a", "b", "c", "it's"}) {
            room(id, 2, 0);
            ASSERT_EQ(db_.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(id, std::string("u@c"),
                                                                              std::string("U"), 0, 1, ns::Date(5)),
                      1);
            ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg(id, 2, "x", 1), 1), 0);
        }
        ASSERT_EQ(db_.MU_MUCRoom_DeleteDataExcluede(tc.kept), 1);
        EXPECT_EQ(rows("select RoomID from MU_MUCRoom order by RoomID"), tc.rooms);
        EXPECT_EQ(rows("select RoomID from MU_MUCMember order by RoomID"), tc.rooms);
        EXPECT_EQ(rows("select RoomID from MU_MUCMsg order by RoomID"), tc.rooms);
        ASSERT_EQ(db_.MU_MUCRoom_ClearData(), 1);
    }

    room("a", 2, 0);
    ASSERT_EQ(db_.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(std::string("a"), std::string("u@c"),
                                                                      std::string("U"), 0, 1, ns::Date(5)),
              1);
    ASSERT_EQ(db_.MU_MUCRoom_DeleteData(std::string("a")), 1);
    EXPECT_TRUE(rows("select * from MU_MUCMember").empty());
    // Here a missing id deletes nothing and returns 0, unlike the missing keep list above, which
    // removes every room.
    EXPECT_EQ(db_.MU_MUCRoom_DeleteData(std::nullopt), 0);
    EXPECT_TRUE(delegate_.errors().empty());
}

// Of rooms in status 1, 2 and 3 only the one in status 2 may outlive the clean-up, along with its
// messages, members and recent conversation.
TEST_F(MUCRoomTest, StartUpCleanUpRemovesRoomsWhoseCreationNeverCompleted)
{
    for (int status : {1, 2, 3}) {
        const std::string id = "r" + std::to_string(status);
        room(id, status, 0);
        ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg(id, 2, "x", 1), 1), 0);
        // A recent conversation refers to its room by the room id in MsgRecordID, with MsgType 2.
        exec("insert into MU_RecentMsg(MsgType, MsgRecordID) values(2, '" + id + "')");
    }
    ASSERT_EQ(db_.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(std::string("r1"), std::string("u@c"),
                                                                      std::string("U"), 0, 100, std::nullopt),
              1);
    ASSERT_EQ(db_.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(std::string("r2"), std::string("u@c"),
                                                                      std::string("U"), 0, 100, std::nullopt),
              1);
    // The old status comes first here and the new one second, the reverse of the order in
    // MU_MUCMsg_UpdateStatusoldStatus.
    ASSERT_EQ(db_.MU_MUCMember_UpdateStatusnewStatus(100, 101), 1);
    EXPECT_EQ(rows("select Status from MU_MUCMember"), (Strings{"101", "101"}));

    ASSERT_EQ(db_.MU_MUCRoom_DeleteCreateFailedRoom(), 1);
    // r1 and r3 have to disappear from all four tables; a leftover row in any of them would refer
    // to a room that no longer exists.
    EXPECT_EQ(rows("select RoomID from MU_MUCRoom"), (Strings{"r2"}));
    EXPECT_EQ(rows("select RoomID from MU_MUCMsg"), (Strings{"r2"}));
    EXPECT_EQ(rows("select RoomID from MU_MUCMember"), (Strings{"r2"}));
    EXPECT_EQ(rows("select MsgRecordID from MU_RecentMsg"), (Strings{"r2"}));
}

TEST_F(MUCRoomTest, RoomListsAsRunningAndFinished)
{
    // Finished rooms (4 left, 5 closed, 100 ended) and the three unfinished states.
    room("run", 2, 100);
    room("creating", 1, 100);
    room("failed", 3, 100);
    room("left", 4, 100);
    room("closed", 5, 100);
    room("ended", 100, 100);
    // These messages move the rooms' times to 300 and 200, while "ended" stays at its start time
    // 100. That gives the order closed, left, ended.
    ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg("closed", 2, "x", 300), 1), 0);
    ASSERT_GT(db_.MU_MUCMsg_InsertDatawithStatus(msg("left", 2, "x", 200), 1), 0);

    std::vector<std::shared_ptr<CEIMMUCRoom>> finished;
    ASSERT_EQ(db_.MU_MUCRoom_QueryDatarange(finished, {0, 10}), 1);
    Strings ids;
    for (const auto& r : finished) ids.push_back(r->RoomID());
    EXPECT_EQ(ids, (Strings{"closed", "left", "ended"})) << "latest message first, unfinished rooms left out";
    finished.clear();
    // The range is a start and a count: skip one room, take one, which gives "left". The vector is
    // emptied first because it is reused.
    ASSERT_EQ(db_.MU_MUCRoom_QueryDatarange(finished, {1, 1}), 1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]->RoomID(), "left");

    // A room stored without a creator: it is derived from the id and leads the member lists;
    // a member without a name is left out of both lists.
    const std::string id = "muc_u9@conference.c1";
    room(id, 2, 100, "");
    // The helper can only pass an empty creator, so NULL is written directly.
    exec("update MU_MUCRoom set AdminJID = NULL where RoomID = '" + id + "'");
    // u9 is stored last on purpose: it can lead the member lists only because it is the creator,
    // not because of the insert order.
    const std::vector<std::pair<std::string, std::optional<std::string>>> members = {
        {"u1@c1", "One"}, {"u2@c1", std::nullopt}, {"u9@c1", "Nine"}};
    for (const auto& [jid, name] : members)
        ASSERT_EQ(db_.MU_MUCMember_InsertDataJIDnameMUCRoleStatusenterTime(id, jid, name, 0, 1, std::nullopt), 1);
    std::vector<std::shared_ptr<CEIMMUCRoom>> running;
    ASSERT_EQ(db_.MU_MUCRoom_QueryRunningRoom(running), 1);
    // "run" and the room with the derived creator are both in status 2. Their order is not
    // assumed, so the next line picks by id.
    ASSERT_EQ(running.size(), 2u);
    const auto& derived = running[0]->RoomID() == id ? running[0] : running[1];
    EXPECT_EQ(derived->AdminJID(), "u9@c1");
    // u2 has no name and is missing from the ids as well as the names, which keeps the two lists
    // matched position by position.
    EXPECT_EQ(derived->MembersJID(), "u9@c1,u1@c1");
    EXPECT_EQ(derived->MembersName(), "Nine,One");
    EXPECT_EQ(db_.MU_MUCRoom_QueryDataWithRoomID(id)->AdminJID(), "u9@c1");

    // Leaving sets the time and status 2; the search cache leaves out the user and rooms
    // without a recent conversation.
    ASSERT_EQ(db_.MU_MUCMember_UpdateLeaveTimewithRoomIDwithJID(ns::Date(50), id, std::string("u1@c1")), 1);
    // Without a jid no member is changed and the result is 0.
    EXPECT_EQ(db_.MU_MUCMember_UpdateLeaveTimewithRoomIDwithJID(ns::Date(50), id, std::nullopt), 0);
    std::string name;
    // The name comes back through the pointer, separately from the returned member.
    auto member = db_.MU_MUCMember_QueryroomIDname(std::string("u1@c1"), id, &name);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Status(), 2);
    EXPECT_EQ(member->LeaveTime(), ns::Date(50));
    EXPECT_EQ(name, "One");
    std::map<std::string, std::vector<std::string>> cache;
    ASSERT_EQ(db_.MU_MUCRoom_QueryCacheDatafilterJID(cache, std::string("u9@c1")), 1);
    // The call succeeds with an empty cache, because the room has no row in MU_RecentMsg until the
    // insert below.
    EXPECT_TRUE(cache.empty());
    exec("insert into MU_RecentMsg(MsgType, MsgRecordID) values(2, '" + id + "')");
    ASSERT_EQ(db_.MU_MUCRoom_QueryCacheDatafilterJID(cache, std::string("u9@c1")), 1);
    // u9 is filtered out and u2 has no name, so one entry is left. u1 still counts although it has
    // left the room.
    EXPECT_EQ(cache[id], (Strings{"One"}));
}

}  // namespace

// Rooms in the account data store on a real encrypted user database: the server's room list
// reconciled, invitations checked after 10 s on the manual clock (also when invited from a
// worker thread), state changes, ended rooms; room messages stored with their coalesced row.
#include "tests/KovaltService/serviceimpl/Module/CoreData/RoomStoreFixture.h"

#include <algorithm>
#include <thread>

#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"

using roomtest::kMe;
using roomtest::RoomStoreTest;

namespace {

// Only the name tells two rooms apart. The ids are pasted into SQL text between single quotes, so
// a name must not hold one.
std::string roomId(const std::string& name) { return "20261201093000_" + name + "@cf.c1"; }

// The record id is expected back in the MsgID column of the room's row, and the creator as the
// room's admin.
std::shared_ptr<EIM_MUC_RoomStatus> serverRoom(const std::string& id, bool finished, const std::string& creator,
                                               const std::string& recordId)
{
    auto record = std::make_shared<EIM_MUC_RoomStatus>();
    record->setroomID(id);
    record->setisFinish(finished);
    record->setcreatorJID(creator);
    record->setcreatorName("Creator " + creator);
    record->setrecordid(recordId);
    return record;
}

// Carries the user and company ids apart; the store has to join them, so "u-d1" is reported as
// "u-d1@c1".
std::shared_ptr<EIM_MUC_OtherUserStatus> presence(const std::string& room, const std::string& uid, bool owner = false)
{
    auto status = std::make_shared<EIM_MUC_OtherUserStatus>();
    status->setRoomID(room);
    status->setUID(uid);
    status->setCID("c1");
    status->setName("Person " + uid);
    status->setOwner(owner);
    return status;
}

}  // namespace

// What the server's room list does to each room: by whether it runs here and what the server
// says of it.
TEST_F(RoomStoreTest, TheServerRoomListReconcilesEveryRoom)
{
    // Missing means that the reply holds no record for the room at all, not a record with some
    // flag.
    enum Server { Missing, Running, Finished };
    struct Case {
        const char* name;
        bool runningHere;
        Server server;
        std::int32_t status;      // in memory and stored; -1: not stored at all
        bool listedAsRunning;
        const char* callback;     // a room callback it causes, or ""
    };
    // Five of the six combinations; a room neither running here nor named by the server would
    // leave nothing to check. A running room that the server omits is left silently, while one it
    // calls finished is reported as closed by someone else. A finished room unknown here must not
    // be created.
    const Case cases[] = {
        {"gone", true, Missing, kRoomStatusLeft, false, ""},
        {"stays", true, Running, kRoomStatusIn, true, ""},
        {"ended", true, Finished, kRoomStatusClosedByOther, false, "roomClosed {} NO 0"},
        {"new", false, Running, kRoomStatusIn, true, "invitedToRoom {}"},
        {"oldend", false, Finished, -1, false, ""},
    };
    auto result = std::make_shared<EIM_MUC_QueryRoomListResult>();
    EIM_MUC_QueryRoomListResult::Rooms records;
    for (const Case& c : cases) {
        if (c.runningHere) (void)runningRoom(roomId(c.name));
        if (c.server != Missing)
            records.push_back(serverRoom(roomId(c.name), c.server == Finished, "u-d1@c1", std::string("rec-") + c.name));
    }
    result->setroomList(records);
    // Drops the lines caused by setting up the running rooms, so the counts below belong to the
    // server's list alone.
    rooms_.clear();
    EXPECT_FALSE(store_->roomIsOpen());

    store_->handleServerRoomList(result);

    EXPECT_TRUE(store_->roomIsOpen());
    const auto running = runningRoomIds();
    for (const Case& c : cases) {
        const std::string id = roomId(c.name);
        SCOPED_TRACE(id);
        const std::string where = " from MU_MUCRoom where RoomID = '" + id + "'";
        // "oldend" has -1 and so expects "(none)": the query must find no row for it.
        EXPECT_EQ(sql("select Status" + where), c.status < 0 ? "(none)" : std::to_string(c.status));
        // Counted instead of searched for, so a room listed twice fails as well.
        EXPECT_EQ(std::count(running.begin(), running.end(), id), c.listedAsRunning ? 1 : 0);
        if (*c.callback != '\0') {
            std::string line = c.callback;
            // Puts the id in place of the braces: "invitedToRoom {}" becomes "invitedToRoom "
            // followed by the room id.
            line.replace(line.find("{}"), 2, id);
            EXPECT_EQ(rooms_.count(line), 1u);
        }
        // Only rooms that ended here have an end time to check; "oldend" has no row to read it
        // from.
        if (c.status == kRoomStatusLeft || c.status == kRoomStatusClosedByOther) {
            EXPECT_EQ(sql("select EndTime is not null" + where), "1");
        }
    }
    // The new room: its row hidden, the creator its admin member, the server's record id kept.
    const std::string fresh = roomId("new");
    EXPECT_EQ(sql("select VisibleFlag from MU_RecentMsg where MsgRecordID = '" + fresh + "'"), "0");
    EXPECT_EQ(sql("select MsgID from MU_MUCRoom where RoomID = '" + fresh + "'"), "rec-new");
    EXPECT_EQ(sql("select MUCRole from MU_MUCMember where RoomID = '" + fresh + "' and JID = 'u-d1@c1'"), "1");
    const auto room = store_->fetchMUCRoomcheckDB(fresh, false);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->AdminJID(), "u-d1@c1");
    const auto admin = room->MembersList()->objectAtIndexAs<CEIMMUCContact>(0);
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->isAdmin());
    EXPECT_EQ(admin->Contact()->JID(), "u-d1@c1");
    // runningRoom sets no MsgID, so this value can only come from the server's record: a room
    // already known takes the record id too.
    EXPECT_EQ(sql("select MsgID from MU_MUCRoom where RoomID = '" + roomId("stays") + "'"), "rec-stays");
    // The facade hears the running rooms, then the ended ones.
    const auto lists = rooms_.starting("roomList ");
    ASSERT_EQ(lists.size(), 1u);
    // rfind with position 0 tests for a prefix. The new room and the one that stays come first,
    // both with status 2, and the trailing space shows that more rooms follow.
    EXPECT_EQ(lists[0].rfind("roomList 0 " + fresh + ":2 " + roomId("stays") + ":2 ", 0), 0u) << lists[0];
    // The ended rooms are looked up anywhere in the line, so their order among themselves is left
    // open.
    EXPECT_NE(lists[0].find(roomId("gone") + ":4"), std::string::npos);
    EXPECT_NE(lists[0].find(roomId("ended") + ":6"), std::string::npos);
    EXPECT_EQ(lists[0].find(roomId("oldend")), std::string::npos);
}

// Of two invited members one enters within the 10 s: only the other fails, and is reported
// once, whichever thread handled the invitation.
TEST_F(RoomStoreTest, AnInvitedMemberWhoDoesNotEnterWithinTenSecondsIsReported)
{
    // The same steps run on both threads in one store, each with its own room id so that the
    // counts stay apart.
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "invited on a worker thread" : "invited on the main thread");
        const std::string id = roomId(onWorker ? "worker" : "main");
        const auto room = runningRoom(id);
        const auto company = store_->locCorp();
        // The company's list is searched by bare user id, while the member checks below use the
        // full JID.
        const auto invited = inOwnCompany([&] {
            return std::vector<std::shared_ptr<CEIMContact>>{company->ContactList()->searchAs<CEIMContact>("u-d1"),
                                                             company->ContactList()->searchAs<CEIMContact>("u-d2")};
        });
        rooms_.clear();
        // The worker is joined before the clock moves, so both variants start the ten seconds at
        // the same point, and the pending check must outlive the thread that asked for it.
        if (onWorker)
            std::thread([&] { store_->saveInvitedContactstoRoom(invited, room); }).join();
        else
            store_->saveInvitedContactstoRoom(invited, room);
        EXPECT_EQ(mucContact(*room, "u-d2@c1")->Status(), kRoomMemberInvited);

        advance(4.0);
        store_->otherContactEnterMucRoom(presence(id, "u-d1"));
        // 4.0 + 5.9 = 9.9 s, just short of the limit, so nothing may be reported yet; the 0.2 s
        // below makes 10.1 s and passes it.
        advance(5.9);
        EXPECT_TRUE(rooms_.starting("failToEnter").empty());
        advance(0.2);

        EXPECT_EQ(rooms_.count("failToEnter " + id), 1u);
        EXPECT_EQ(rooms_.count("enterRoom u-d1@c1 " + id), 1u);
        EXPECT_EQ(mucContact(*room, "u-d1@c1")->Status(), kRoomMemberEntered);
        // The check also changes the member: no longer invited, but with a status of its own for
        // not having entered.
        EXPECT_EQ(mucContact(*room, "u-d2@c1")->Status(), 101);
        // Entering is written to the member table too, not only set on the object in memory.
        EXPECT_EQ(sql("select Status from MU_MUCMember where RoomID = '" + id + "' and JID = 'u-d1@c1'"), "1");
        // Another 20 s would show a check that repeats or was scheduled twice.
        advance(20.0);
        EXPECT_EQ(rooms_.count("failToEnter " + id), 1u);
    }
}

// Each state change: what is stored, whether the room stays running, what the facade hears.
TEST_F(RoomStoreTest, EachRoomStateChangeIsStoredAndReportedAsItSays)
{
    struct Case {
        const char* name;
        int status;
        const char* admin;
        std::int32_t stored;  // the stored status afterwards
        bool ended;           // an end time is stored
        bool running;         // still in the running-room list
        const char* callback; // the room callback, or ""
    };
    // "created" and "joined" differ only in the admin: with status 2 the user's own room is
    // reported as created, another's as an invitation. The calls below pass 7 as net status, which
    // shows up for "failed" and the two closed cases, while "created" reports 0. Status 100 stores
    // an end time and yet leaves the room listed as running.
    const Case cases[] = {
        {"created", 2, kMe, 2, false, true, "roomCreated {} 0"},
        {"joined", 2, "u-d1@c1", 2, false, true, "invitedToRoom {}"},
        {"failed", 3, kMe, 3, false, true, "roomCreated {} 7"},
        {"left", 4, kMe, 4, true, false, ""},
        {"closed", 5, kMe, 5, true, false, "roomClosed {} YES 7"},
        {"closedbyother", 6, kMe, 6, true, false, "roomClosed {} NO 7"},
        {"over", 100, kMe, 100, true, true, ""},
        {"unknown", 7, kMe, 2, false, true, ""},
    };
    for (const Case& c : cases) {
        const std::string id = roomId(c.name);
        SCOPED_TRACE(id);
        const auto room = runningRoom(id, c.admin);
        // The room's row is put in the recent list first, because each case expects a
        // messageStatusChanged line for it.
        recent_->insertMessage(store_->queryMUCRoomRecentMsg(id));
        rooms_.clear();

        store_->updateMucRoomStatusstatusnetStatus(id, c.status, 7);

        // The object takes on whatever status is passed, known or not. For "unknown" it holds 7
        // while the table keeps 2, so memory and database differ there on purpose of the expected
        // values.
        EXPECT_EQ(room->Status(), c.status);
        const std::string where = " from MU_MUCRoom where RoomID = '" + id + "'";
        EXPECT_EQ(sql("select Status" + where), std::to_string(c.stored));
        EXPECT_EQ(sql("select EndTime is not null" + where), c.ended ? "1" : "0");
        const auto running = runningRoomIds();
        EXPECT_EQ(std::count(running.begin(), running.end(), id), c.running ? 1 : 0);
        std::vector<std::string> expected;
        if (*c.callback != '\0') {
            std::string line = c.callback;
            line.replace(line.find("{}"), 2, id);
            expected.push_back(line);
        }
        // Comes after the room callback, and also in the cases that have none.
        expected.push_back("messageStatusChanged " + id);
        // The queryCache lines arrive at a time of their own, so they are taken out before the
        // comparison. What remains must match exactly, so an extra callback or a changed order
        // fails.
        std::vector<std::string> heard = rooms_.lines();
        heard.erase(std::remove_if(heard.begin(), heard.end(),
                                   [](const std::string& l) { return l.rfind("queryCache", 0) == 0; }),
                    heard.end());
        EXPECT_EQ(heard, expected);
    }
}

// Two rooms run and one is closed, which shows that the other stays listed and is not paged as
// ended.
TEST_F(RoomStoreTest, ARoomClosedByTheUserLeavesTheRunningListAndIsPagedAsEnded)
{
    const std::string id = roomId("closed");
    (void)runningRoom(roomId("open"));
    (void)runningRoom(id);
    rooms_.clear();

    // The flag becomes YES and the last argument the status in the callback; the reason, 3, does
    // not appear in it.
    store_->roomClosedbyMereasonnetStatus(id, true, 3, 0);

    EXPECT_EQ(rooms_.count("roomClosed " + id + " YES 0"), 1u);
    EXPECT_EQ(runningRoomIds(), std::vector<std::string>{roomId("open")});
    // Two rooms are stored but one comes back: this page leaves out the room that still runs.
    const auto ended = store_->loadMUCRoomRecentMsg({0, 20});
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]->RoomID(), id);
    EXPECT_EQ(ended[0]->Status(), kRoomStatusClosed);
    // Read back without stored members: the creator (this user) is its member.
    ASSERT_EQ(ended[0]->MembersList()->count(), 1);
    EXPECT_TRUE(mucContact(*ended[0], kMe));
    EXPECT_FALSE(store_->isRoomRunning(id));
    EXPECT_TRUE(store_->isRoomRunning(roomId("open")));
}

// The server's member list: members updated or added (the admin first, this user in the room),
// stored, and the facade's cache told the others' names.
TEST_F(RoomStoreTest, TheServerMemberListPutsTheAdminFirstAndStoresEveryMember)
{
    const std::string id = roomId("members");
    const auto room = runningRoom(id, "u-d2@c1");
    auto list = std::make_shared<EIM_MUC_RoomMemberList>();
    list->setroomID(id);
    EIM_MUC_RoomMemberList::Members members;
    // The admin, u-d2, comes third, so its first place below can't come from the server's order.
    // This user is sent with status 0 and must still end up as entered. x@c9 belongs to another
    // company and is known to no directory here.
    for (const auto& [jid, status] : std::vector<std::pair<std::string, int>>{{"u-d1@c1", 1}, {kMe, 0}, {"u-d2@c1", 1}, {"x@c9", 1}}) {
        auto m = std::make_shared<EIM_MUC_RoomMember>();
        m->setjid(jid);
        m->setname("Name " + jid);
        m->setstatus(status);
        members.push_back(m);
    }
    list->setmemberList(members);

    store_->handleServerRoomMemberList(list);

    const auto first = room->MembersList()->objectAtIndexAs<CEIMMUCContact>(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Contact()->JID(), "u-d2@c1");
    EXPECT_TRUE(first->isAdmin());
    EXPECT_EQ(mucContact(*room, kMe)->isIn(), kRoomPresenceIn);
    EXPECT_EQ(mucContact(*room, kMe)->Status(), kRoomMemberEntered);
    // Found through the stranger branch of RoomStore's lookup; the server's status 1 makes it
    // online.
    const auto stranger = mucContact(*room, "x@c9");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->Contact()->OnlineStatus(), kPresenceOnline);
    // All four are stored, this user included, though the names for the cache leave this user out.
    EXPECT_EQ(sql("select count(*) from MU_MUCMember where RoomID = '" + id + "'"), "4");
    EXPECT_EQ(rooms_.count("memberListDidUpdate " + id), 1u);
    // The cache is told later, so the test waits. The first name is part of the prefix because
    // other queryCache lines for the room may have been recorded before.
    ASSERT_TRUE(rooms_.waitFor("queryCache " + id + " Person u-d2"));
    const auto cache = rooms_.starting("queryCache " + id + " Person u-d2");
    // Admin first, then the others in the server's order. Colleagues keep their directory name,
    // "Person u-d1" and not the server's "Name u-d1@c1"; only the stranger takes the name the
    // server sent.
    EXPECT_EQ(cache.back(), "queryCache " + id + " Person u-d2 Person u-d1 Name x@c9");
}

// ---- room messages ----

TEST_F(RoomStoreTest, AMessageForAnUnknownRoomIsDroppedWithoutACallback)
{
    rooms_.clear();
    store_->saveMucMsgisHistroy(roomMessage(roomId("nowhere"), "u-d1", "lost", 2000.0), false);
    // Lets a delayed row update come due; without it the empty log would not cover updates that
    // are merely pending.
    advance(1.0);
    EXPECT_EQ(rooms_.lines(), std::vector<std::string>{});
    EXPECT_EQ(sql("select count(*) from MU_MUCMsg"), "0");
    EXPECT_EQ(sql("select count(*) from MU_RecentMsg"), "0");
}

TEST_F(RoomStoreTest, TheSenderIsTakenFromTheMembersThenTheDirectoryThenAsAStranger)
{
    const std::string id = roomId("senders");
    const auto room = runningRoom(id);
    auto guest = std::make_shared<CEIMStranger>();
    guest->setObjID("m1");
    guest->setJID("m1@c7");
    guest->setName("Member One");
    auto member = std::make_shared<CEIMMUCContact>();
    member->setContact(guest);
    // Added to the list in memory under the full JID, while the message names its sender only as
    // "m1": the store has to match the member by user id.
    room->MembersList()->appendaKey(member, "m1@c7");
    struct Case { const char* uid; const char* fromJid; const char* name; const char* jid; };
    const Case cases[] = {
        {"m1", "", "Member One", "m1@c7"},       // a member of the room
        {"u-d1", "", "Person u-d1", "u-d1@c1"},  // a colleague outside the room
        {"zed", "zed@c9", "Zed", "zed@c9"},      // nobody known: a stranger of c9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        auto msg = roomMessage(id, c.uid, std::string("from ") + c.uid, 2000.0);
        // Replaces the "@c1" address set by roomMessage. With an empty one the store has only the
        // user id to go by, and the expected JID must come from the contact it finds.
        msg->setFromJID(c.fromJid);
        // Only the stranger brings a name; for the other two FromName has to be filled in from the
        // contact.
        msg->setFromName(std::string(c.uid) == "zed" ? "Zed" : "");
        store_->saveMucMsgisHistroy(msg, false);
        ASSERT_TRUE(msg->SenderContact());
        EXPECT_EQ(msg->SenderContact()->JID(), c.jid);
        EXPECT_EQ(msg->FromJID(), c.jid);
        EXPECT_EQ(msg->FromName(), c.name);
        // The insert writes the new record id back into the message, so a value above 0 shows that
        // it was stored.
        EXPECT_GT(msg->RecordID(), 0);
    }
}

// History does not bring a room forward: its row is made hidden where it is; a live message
// then shows it at the head.
TEST_F(RoomStoreTest, AHistoryMessageMakesAHiddenRowThatALiveMessageBringsToTheHead)
{
    const std::string id = roomId("history");
    // Built by hand and put straight into the table and the running list, so that the recent row
    // checked below can only come from the messages.
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(id);
    room->setStatus(kRoomStatusIn);
    room->setAdminJID(kMe);
    ASSERT_EQ(db().MU_MUCRoom_InsertData(room), 1);
    recent_->fetchMucList([&](CEIMList& rooms) { rooms.appendaKey(room, id); });
    // Another conversation in the list, so that "at the head" can be told from "the only one".
    auto other = std::make_shared<CEIMRecentMsg>();
    other->setMsgType(kMsgTypeSUC);
    other->setMsgRecordID("bob@c1");
    recent_->insertMessage(other);
    rooms_.clear();

    store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "old talk", 1500.0), true);
    // The row is updated with a delay that merges messages; 0.6 s lets it run out before the row
    // is read.
    advance(0.6);
    const std::string where = " from MU_RecentMsg where MsgRecordID = '" + id + "'";
    EXPECT_EQ(sql("select VisibleFlag" + where), "0");
    EXPECT_EQ(recentKeys(), std::vector<std::string>{"bob@c1"});
    EXPECT_EQ(rooms_.count("didReceiveMUCMsg old talk"), 1u);
    EXPECT_EQ(rooms_.count("messageStatusChanged " + id), 1u);

    store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "hello now", 2000.0), false);
    advance(0.6);
    EXPECT_EQ(sql("select VisibleFlag" + where), "1");
    EXPECT_EQ(recentKeys(), (std::vector<std::string>{id, "bob@c1"}));
    EXPECT_EQ(sql("select Msg" + where), "hello now");
    // The history message was unread as well, so it counts: 1 + 1 = 2, though the row was hidden
    // at the time.
    EXPECT_EQ(sql("select UnReadMsgCount" + where), "2");
    EXPECT_EQ(rooms_.count("didReceiveNewMessage " + id), 2u);
    // The live message reuses the hidden row and makes no second one.
    EXPECT_EQ(sql("select count(*)" + where), "1");
}

TEST_F(RoomStoreTest, ARefusedSendMarksTheMessageAndTheRowFailed)
{
    const std::string id = roomId("send");
    (void)runningRoom(id);
    recent_->insertMessage(store_->queryMUCRoomRecentMsg(id));
    auto msg = roomMessage(id, "alice", "mine", 2000.0);
    // roomMessage builds a received, unread message; these three settings turn it into one of the
    // user's own that is still being sent.
    msg->setIsMe(true);
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setStatus(kMsgStatusSending);
    rooms_.clear();
    store_->saveMucMsgisHistroy(msg, false);
    EXPECT_TRUE(rooms_.starting("didReceiveMUCMsg").empty());  // the user's own live message
    // The delayed update runs first, so the refusal below meets a row that already shows this
    // message.
    advance(0.6);

    // False means not sent. The failure must reach four places: the stored message, the row in
    // memory, the stored row and, through the list, what the screens read.
    store_->mucMsgroomIDsentStatus(msg, id, false);

    EXPECT_EQ(sql("select Status from MU_MUCMsg where RecordID = " + std::to_string(msg->RecordID())), "5");
    const auto row = recent_->recentMsgList()->searchAs<CEIMRecentMsg>(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Status(), kMsgStatusFailed);
    EXPECT_EQ(sql("select Status from MU_RecentMsg where MsgRecordID = '" + id + "'"), "5");
}

TEST_F(RoomStoreTest, AnOlderMessageRefreshesOnlyTheUnreadCount)
{
    const std::string id = roomId("older");
    (void)runningRoom(id);
    store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "newest", 3000.0), false);
    // Lets the first update finish; otherwise both messages would be merged into one and the late
    // one would not be tested against an existing row.
    advance(0.6);
    store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "late arrival", 1000.0), false);
    advance(0.6);
    const auto row = store_->queryMUCRoomRecentMsg(id);
    ASSERT_TRUE(row);
    // Stamp 1000 is older than 3000, so text stays "newest", while the unread count still goes
    // from 1 to 2.
    EXPECT_EQ(row->Msg(), "newest");
    EXPECT_EQ(row->UnReadMsgCount(), 2);
    EXPECT_EQ(sql("select Msg from MU_RecentMsg where MsgRecordID = '" + id + "'"), "newest");
    EXPECT_EQ(sql("select UnReadMsgCount from MU_RecentMsg where MsgRecordID = '" + id + "'"), "2");
}

TEST_F(RoomStoreTest, ABurstOfAHundredMessagesMovesTheRoomRowOnce)
{
    const std::string id = roomId("burst");
    (void)runningRoom(id);
    rooms_.clear();
    // Batches of 25 arrive at 0, 0.1, 0.2 and 0.3 s; the advance after m99 brings the clock to 0.4
    // s and the one below the loop to 0.6 s.
    for (int i = 0; i < 100; ++i) {
        store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "m" + std::to_string(i), 2000.0 + i), false);
        if (i % 25 == 24) advance(0.1);  // the burst spans 400 ms
    }
    advance(0.2);
    EXPECT_EQ(rooms_.count("didReceiveMUCMsg m99"), 1u);
    // Messages are reported one by one; only the row's update and its callbacks are merged.
    EXPECT_EQ(rooms_.starting("didReceiveMUCMsg").size(), 100u);
    EXPECT_EQ(rooms_.count("messageStatusChanged " + id), 1u);
    EXPECT_EQ(rooms_.count("didReceiveNewMessage " + id), 1u);
    EXPECT_EQ(sql("select Msg from MU_RecentMsg where MsgRecordID = '" + id + "'"), "m99");
    // The single update must count the whole burst, not just the message that triggered it.
    EXPECT_EQ(sql("select UnReadMsgCount from MU_RecentMsg where MsgRecordID = '" + id + "'"), "100");
    EXPECT_EQ(sql("select count(*) from MU_MUCMsg where RoomID = '" + id + "'"), "100");
}

TEST_F(RoomStoreTest, HistoryPagesComeOldestFirstAndTheLastSaysSo)
{
    const std::string id = roomId("pages");
    (void)runningRoom(id);
    for (int i = 0; i < 25; ++i) store_->saveMucMsgisHistroy(roomMessage(id, "u-d1", "p" + std::to_string(i), 2000.0 + i), false);
    std::vector<std::shared_ptr<CEIMMUCMsg>> page;
    // Offset 0 takes the newest 20 of the 25 and returns them in rising order: 25 - 20 = 5, so the
    // page runs from p5 to p24.
    store_->loadMucMsgWithRoomIDoffsetmsgList(id, 0, page);
    ASSERT_EQ(page.size(), 20u);
    EXPECT_EQ(page.front()->Msg(), "p5");
    EXPECT_EQ(page.back()->Msg(), "p24");

    rooms_.clear();
    // Skipping the newest 20 leaves p0 to p4. Five is less than a full page of 20, hence the YES.
    store_->loadNextPageMucMessagesoffset(id, 20);
    // The page is delivered through the callback and not as a result, so the test has to wait for
    // its line.
    ASSERT_TRUE(rooms_.waitFor("didLoadMUCMsgList"));
    EXPECT_EQ(rooms_.starting("didLoadMUCMsgList"), std::vector<std::string>{"didLoadMUCMsgList 5 YES"});
}

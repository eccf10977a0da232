// Rooms through the IM module: created, joined, invited to, left and closed on the loopback IM
// server through the real engine and net center; room messages pushed by the server; the room
// list's retries; the delayed work of a created room on the manual clock; the readers of the
// server's ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMMUCContact.h"
#include "EIMObject/CEIMRecentMsg.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMMUCRoomMembers.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterCmd/NetCommands.h"
#include "tests/KovaltService/serviceimpl/Module/IM/IMFixture.h"

using imtest::IMTest;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

const std::string kRoom = "20261214093000_bob@cf.company1";
const std::string kMucUser = "<x xmlns='http://jabber.org/protocol/muc#user'>";

std::shared_ptr<CEIMContact> contact(const std::string& jid, const std::string& name)
{
    auto c = std::make_shared<CEIMContact>();
    c->setJID(jid);
    c->setName(name);
    c->setObjID(jid.substr(0, jid.find('@')));
    return c;
}

std::shared_ptr<CEIMMUCContact> addMember(CEIMMUCRoom& room, const std::shared_ptr<CEIMContact>& c, bool admin = false,
                                          std::int32_t isIn = kRoomPresenceOut)
{
    auto m = std::make_shared<CEIMMUCContact>();
    m->setContact(c);
    m->setisAdmin(admin);
    m->setisIn(isIn);
    room.MembersList()->appendaKey(m, c->JID());
    return m;
}

class RoomTest : public IMTest {
protected:
    // A room known to the store under kRoom, with this user as a member whose presence is `isIn`.
    std::shared_ptr<CEIMMUCRoom> knownRoom(std::int32_t status, std::int32_t isIn)
    {
        auto room = std::make_shared<CEIMMUCRoom>();
        room->setRoomID(kRoom);
        room->setStatus(status);
        addMember(*room, contact("alice@company1", "Alice"), false, isIn);
        core_->setAnswer("fetchMUCRoomcheckDB", room);
        return room;
    }
    // The join presences the server read for kRoom.
    std::vector<ImStanza> joins(std::size_t count = 0) { return stanzasWith("<record ", 0, count, count ? 5 : 0); }
    std::vector<ImStanza> invitations(std::size_t count = 0) { return stanzasWith("<invite ", 0, count, count ? 5 : 0); }
    // The module's last command of class C that the net center ran.
    template <class C>
    std::shared_ptr<C> lastCommand()
    {
        std::shared_ptr<C> found;
        center_->fetchCMDList([&](const auto& list) {
            for (const auto& cmd : list)
                if (auto c = std::dynamic_pointer_cast<C>(cmd)) found = c;
        });
        return found;
    }
    // A room message from `from` (a nick) as the server pushes it.
    static std::string roomMessage(const std::string& from, const std::string& id, const std::string& body,
                                   bool history = false)
    {
        return "<message from='" + kRoom + "/" + from + "' to='alice@company1/pip' type='groupchat' id='" + id +
               "'><body>" + body + "</body>" + (history ? "<x xmlns='tavor:muc_history'/>" : "") + "</message>";
    }
    // Stores a received room message for kRoom in the user database.
    void storeRoomMessage(const std::string& msgId)
    {
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID(kRoom);
        msg->setMsgID(msgId);
        msg->setMsgSubType(kMsgSubTypeReceived);
        msg->setMsg("stored");
        ASSERT_GT(db_->database().MU_MUCMsg_InsertDatawithStatus(msg, kMsgStatusRead), 0);
    }
    std::vector<std::string> roomCalls(const std::vector<std::string>& names)
    {
        std::vector<kvfake::Call> kept;
        for (const auto& call : core_->calls())
            if (std::find(names.begin(), names.end(), call.name) != names.end()) kept.push_back(call);
        return lines(kept);
    }
};

}  // namespace

// A room made here is created on the server, then joined, and only once the join succeeded are
// the chosen members (not the administrator) invited. The chosen members wait in 100; those not
// in after 10 s fall to 101 and are reported.
TEST_F(RoomTest, CreatedThenJoinedThenMembersInvited)
{
    server_->setScript([](const ImStanza& s) {
        ImServer::Reply reply;
        if (s.name != "presence" || !s.contains("to='" + kRoom + "/")) return reply;
        reply.action = ImServer::Reply::Action::Answer;
        const std::string code = s.contains("<record ") ? "110" : "201";
        reply.text = "<presence from='" + kRoom + "/alice' id='" + s.attribute("id") + "'>" + kMucUser +
                     "<item affiliation='owner' role='moderator'/><status code='" + code + "'/></x></presence>";
        return reply;
    });
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(kRoom);
    addMember(*room, contact("alice@company1", "Alice"), true);
    auto bob = addMember(*room, contact("bob@company1", "Bob"));
    auto carol = addMember(*room, contact("carol@company1", "Carol"));
    core_->setAnswer("fetchMUCRoomcheckDB", room);
    auto entry = std::make_shared<CEIMRecentMsg>();
    entry->setMsgType(kMsgTypeMUC);
    entry->setMsgRecordID(kRoom);
    entry->setRecordID(static_cast<std::int32_t>(db_->database().MU_RecentMsg_InsertData(entry.get())));
    ASSERT_TRUE(db_->database().MU_RecentMsg_UpdateFlagWithRecordIDflag(entry->RecordID(), 0));
    core_->setAnswer("saveRoomInfo", entry);

    im_->createMUCRoom(room);
    EXPECT_EQ(room->Status(), kRoomStatusEntering);
    EXPECT_EQ(iJoinTrigger(*room), 1u);
    EXPECT_EQ(bob->Status(), kRoomMemberInvited);
    EXPECT_EQ(room->MembersName(), "Alice,Bob,Carol");
    EXPECT_EQ(room->MembersJID(), "alice@company1,bob@company1,carol@company1");
    EXPECT_EQ(recent_->recentMsgList()->getObjectByIndex(0), entry);
    EXPECT_EQ(db_->database().MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(kMsgTypeMUC, kRoom), 1);

    ASSERT_TRUE(handled(kNCMUCIJoinRoomNotification));
    const auto invited = invitations(1);
    ASSERT_EQ(invited.size(), 1u);
    const auto joined = joins(1);
    ASSERT_EQ(joined.size(), 1u);
    const auto all = server_->stanzas();
    const auto at = [&](const ImStanza& s) {
        return std::find_if(all.begin(), all.end(), [&](const ImStanza& x) { return x.text == s.text; }) - all.begin();
    };
    EXPECT_LT(at(joined[0]), at(invited[0]));
    EXPECT_TRUE(joined[0].contains("number='20'"));
    EXPECT_TRUE(invited[0].contains("<invite to='bob@company1'>"));
    EXPECT_TRUE(invited[0].contains("<invite to='carol@company1'>"));
    EXPECT_FALSE(invited[0].contains("alice@company1'>"));
    EXPECT_EQ(room->Status(), kRoomStatusIn);
    EXPECT_EQ(mucContact(*room, "alice@company1")->isIn(), kRoomPresenceIn);
    EXPECT_EQ(roomCalls({"updateMucRoomStatusstatusnetStatus", "iJoinRoomnetStatuscheckOtherContactsJoinStatus"}),
              (std::vector<std::string>{"updateMucRoomStatusstatusnetStatus " + kRoom + " 2 0",
                                        "iJoinRoomnetStatuscheckOtherContactsJoinStatus " + kRoom + " 0 YES",
                                        "updateMucRoomStatusstatusnetStatus " + kRoom + " 2 0"}));

    carol->setStatus(kRoomMemberEntered);  // the store saw her come in
    advance(9.9);
    EXPECT_EQ(bob->Status(), kRoomMemberInvited);
    advance(0.2);
    EXPECT_EQ(bob->Status(), 101);
    EXPECT_EQ(carol->Status(), kRoomMemberEntered);
    EXPECT_EQ(lines(delegate_.calls()),
              std::vector<std::string>{"coreDataupdateFailToEnterRoomMembersList " + kRoom});
    server_->setScript({});
}

// Creating a room while the engine refuses requests marks the room failed 0.5 s later and every
// chosen member 101 after 10 s.
TEST_F(RoomTest, RefusedCreateFailsAfterHalfASecond)
{
    center_->reset();
    auto room = std::make_shared<CEIMMUCRoom>();
    room->setRoomID(kRoom);
    auto bob = addMember(*room, contact("bob@company1", "Bob"));
    im_->createMUCRoom(room);
    const std::string failed = "updateMucRoomStatusstatusnetStatus " + kRoom + " 3 1";
    advance(0.4);
    EXPECT_TRUE(roomCalls({"updateMucRoomStatusstatusnetStatus"}).empty());
    advance(0.2);
    EXPECT_EQ(roomCalls({"updateMucRoomStatusstatusnetStatus"}), std::vector<std::string>{failed});
    EXPECT_EQ(bob->Status(), kRoomMemberInvited);
    advance(9.5);
    EXPECT_EQ(bob->Status(), 101);
    EXPECT_EQ(lines(delegate_.calls()),
              std::vector<std::string>{"coreDataupdateFailToEnterRoomMembersList " + kRoom});
}

// Someone else adds this user to a room: a room new to the device takes its administrator from
// the room id, the inviter as a member and a join with trigger 2, its recent row hidden until a
// message comes. An invitation sent by this user, or for a room this user is in or joining,
// changes nothing.
TEST_F(RoomTest, InvitationJoinsOnceAndOnlyWhenNotIn)
{
    const std::string invite = "<message from='" + kRoom + "' to='alice@company1/pip'>" + kMucUser +
                               "<invite from='{from}' name='Bob'><reason>Plans</reason></invite>"
                               "<password>pw1</password></x></message>";
    auto bob = contact("bob@company1", "Bob");
    core_->setAnswer("contactnamecreateStrangerIfNotExist", bob);
    core_->setAnswer("checkVCardIsExistdownloadIfNot", true);
    auto other = std::make_shared<CEIMRecentMsg>();  // a row the store would make for the room
    other->setMsgType(kMsgTypeMUC);
    other->setMsgRecordID("row-of-" + kRoom);
    other->setRecordID(static_cast<std::int32_t>(db_->database().MU_RecentMsg_InsertData(other.get())));
    ASSERT_TRUE(db_->database().MU_RecentMsg_UpdateFlagWithRecordIDflag(other->RecordID(), 1));
    core_->setAnswer("saveRoomInfo", other);

    struct Case {
        const char* name;
        std::string from;
        int knownWithIsIn;  // -1: the store has no such room
        std::size_t joins;  // join presences on the wire after the case
    };
    const Case cases[] = {
        {"sent by this user", "alice@company1", -1, 0},
        {"already in", "bob@company1", kRoomPresenceIn, 0},
        {"joining", "bob@company1", kRoomPresenceJoining, 0},
        {"new to this device", "bob@company1", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->clearCalls();
        if (c.knownWithIsIn >= 0)
            knownRoom(kRoomStatusIn, c.knownWithIsIn);
        else
            core_->setAnswer("fetchMUCRoomcheckDB", std::shared_ptr<CEIMMUCRoom>());
        std::string stanza = invite;
        stanza.replace(stanza.find("{from}"), 6, c.from);
        ASSERT_TRUE(deliver(stanza, kNCMUCMeAddNotification));
        EXPECT_EQ(joins(c.joins).size(), c.joins);
        if (c.joins == 0) {
            EXPECT_LE(core_->calls().size(), 1u);  // at most the room looked up
        }
    }
    EXPECT_EQ(lines(core_->calls()), (std::vector<std::string>{
                                         "fetchMUCRoomcheckDB " + kRoom + " YES",
                                         "contactnamecreateStrangerIfNotExist bob@company1 Bob YES",
                                         "checkVCardIsExistdownloadIfNot bob@company1 YES",
                                         "saveRoomInfo CEIMMUCRoom",
                                         "updateMucRoomStatusstatusnetStatus " + kRoom + " 2 0",
                                     }));
    const auto rooms = core_->savedRooms();
    ASSERT_EQ(rooms.size(), 1u);
    const auto& room = rooms.back();
    EXPECT_EQ(room->RoomID(), kRoom);
    EXPECT_EQ(room->AdminJID(), "bob@company1");
    EXPECT_EQ(room->Subject(), "Plans");
    EXPECT_EQ(room->Status(), kRoomStatusIn);
    EXPECT_EQ(iJoinTrigger(*room), 2u);
    EXPECT_EQ(room->MembersJID(), "bob@company1");
    EXPECT_TRUE(mucContact(*room, "bob@company1")->isAdmin());
    EXPECT_EQ(db_->database().MU_RecentMsg_QueryVisibleFlagWithTypemsgRecordID(kMsgTypeMUC, "row-of-" + kRoom), 0);
    const auto join = lastCommand<NetCmd_IJoinRoom>();
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->trigger(), 2u);
    EXPECT_EQ(join->password(), "pw1");
    EXPECT_EQ(join->nick(), "alice");
}

// The first message for a running room that this user is not in is not stored: it starts one
// join (trigger 3) from the latest stored message's time. Messages while that join is pending
// are stored, history ones losing their history flag; a message already stored changes nothing.
TEST_F(RoomTest, MessageForARoomNotJoinedStartsOneJoin)
{
    storeRoomMessage("1765700000123_1");
    auto room = knownRoom(kRoomStatusIn, kRoomPresenceOut);
    const auto saved = [&] { return core_->saved().size(); };

    ASSERT_TRUE(deliver(roomMessage("bob", "1765700000200_2", "first"), kNCMUCRecvMsgNotification));
    EXPECT_EQ(saved(), 0u);
    EXPECT_EQ(iJoinTrigger(*room), 3u);
    EXPECT_EQ(mucContact(*room, "alice@company1")->isIn(), kRoomPresenceJoining);
    const auto joined = joins(1);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_TRUE(joined[0].contains("<record time='1765700000123' number='20'/>")) << joined[0].text;

    ASSERT_TRUE(deliver(roomMessage("bob", "1765700000300_3", "second"), kNCMUCRecvMsgNotification));
    ASSERT_TRUE(deliver(roomMessage("bob", "1765700000200_2", "first", true), kNCMUCRecvMsgNotification));
    ASSERT_TRUE(deliver(roomMessage("bob", "1765700000123_1", "stored", true), kNCMUCRecvMsgNotification));
    const auto all = core_->saved();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "second");
    EXPECT_FALSE(all[0].history);
    EXPECT_EQ(all[0].status, kMsgStatusUnread);
    EXPECT_EQ(all[1].text, "first");
    EXPECT_TRUE(all[1].history);
    EXPECT_FALSE(all[1].msgHistory);
    EXPECT_EQ(room->MsgID(), "1765700000200_2");
    EXPECT_EQ(joins().size(), 1u);
}

// The room's echo of this user's own message is dropped live and stored as sent (its status
// too, never unread) from history;
// a room never seen is made running with this user as its member, then joined.
TEST_F(RoomTest, OwnEchoAndUnknownRoom)
{
    knownRoom(kRoomStatusIn, kRoomPresenceIn);
    // The engine keeps a live echo to itself (it completes the send); one reported all the same
    // is dropped here too.
    auto echo = std::make_shared<CEIMMUCMsg>();
    echo->setRoomID(kRoom);
    echo->setMsgID("1765700000400_4");
    echo->setMsg("mine");
    echo->setIsMe(true);
    auto record = std::make_shared<EIM_MUC_Message>();
    record->setmucmsg(echo);
    auto live = std::make_shared<NetCenterData>();
    live->setOut_pParam(record);
    ns::NotificationCenter::defaultCenter().postNotificationName(kNCMUCRecvMsgNotification, live);
    EXPECT_TRUE(core_->calls().empty());
    ASSERT_TRUE(deliver(roomMessage("alice", "1765700000400_4", "mine", true), kNCMUCRecvMsgNotification));
    auto saved = core_->saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].subType, kMsgSubTypeSent);
    EXPECT_EQ(saved[0].status, kMsgStatusSent);  // not one of the room's unread
    EXPECT_TRUE(saved[0].history);

    core_->setAnswer("fetchMUCRoomcheckDB", std::shared_ptr<CEIMMUCRoom>());
    ASSERT_TRUE(deliver(roomMessage("bob", "1765700000500_5", "hello"), kNCMUCRecvMsgNotification));
    EXPECT_EQ(core_->saved().size(), 1u);
    auto made = recent_->mucMsgList()->searchAs<CEIMMUCRoom>(kRoom);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Status(), kRoomStatusIn);
    EXPECT_EQ(made->MembersJID(), "alice@company1");
    EXPECT_EQ(iJoinTrigger(*made), 3u);
    ASSERT_NE(db_->database().MU_MUCRoom_QueryDataWithRoomID(kRoom), nullptr);
    EXPECT_EQ(joins(1).size(), 1u);
}

// A room message is sent only while its room runs; the room's echo makes it sent and moves the
// room's latest message id to the echo's.
TEST_F(RoomTest, RoomMessageSentOnlyWhileRunning)
{
    server_->setScript([](const ImStanza& s) {
        ImServer::Reply reply;
        const std::size_t at = s.text.find("resp='");
        if (s.name != "message" || at == std::string::npos) return reply;
        const std::string resp = s.text.substr(at + 6, s.text.find('\'', at + 6) - at - 6);
        reply.action = ImServer::Reply::Action::Answer;
        reply.text = "<message from='" + kRoom + "/alice' to='alice@company1/pip' type='groupchat' "
                     "id='1765700000600_6'><body resp='" + resp + "'>to the room</body></message>";
        return reply;
    });
    auto room = knownRoom(kRoomStatusLeft, kRoomPresenceOut);
    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setRoomID(kRoom);
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setMsg("to the room");
    (void)im_->sendMucMsglocation(msg, nullptr);
    EXPECT_EQ(msg->Status(), kMsgStatusFailed);
    EXPECT_TRUE(stanzasWith("to the room", 0, 0, 0).empty());

    room->setStatus(kRoomStatusIn);
    (void)im_->resendMucMsgForFTTask(msg);
    EXPECT_EQ(msg->Status(), kMsgStatusSending);
    ASSERT_TRUE(handled(kNCMUCSendMsgResponseNotification));
    EXPECT_EQ(msg->Status(), kMsgStatusSent);
    EXPECT_EQ(room->MsgID(), "1765700000600_6");
    EXPECT_EQ(roomCalls({"saveMucMsgisHistroy", "mucMsgroomIDsentStatus"}),
              (std::vector<std::string>{"saveMucMsgisHistroy CEIMMUCMsg NO", "saveMucMsgisHistroy CEIMMUCMsg NO",
                                        "mucMsgroomIDsentStatus CEIMMUCMsg " + kRoom + " YES"}));
    server_->setScript({});
}

// A room message is stored as sending before its command reaches the engine, so that the room's
// echo, however soon it is handled, finds the row; a command the engine refuses leaves the row
// failed.
TEST_F(RoomTest, RoomMessageIsStoredBeforeItGoesOut)
{
    server_->setScript([](const ImStanza& s) {
        ImServer::Reply reply;
        const std::size_t at = s.text.find("resp='");
        if (s.name != "message" || at == std::string::npos) return reply;
        reply.action = ImServer::Reply::Action::Answer;
        reply.text = "<message from='" + kRoom + "/alice' to='alice@company1/pip' type='groupchat' id='1765700000700_7'>" +
                     "<body resp='" + s.text.substr(at + 6, s.text.find('\'', at + 6) - at - 6) + "'>x</body></message>";
        return reply;
    });
    knownRoom(kRoomStatusIn, kRoomPresenceIn);
    std::vector<bool> sentBeforeSaved;
    core_->onSaveMucMsg = [&](const std::shared_ptr<CEIMMUCMsg>&) {
        sentBeforeSaved.push_back(lastCommand<NetCmd_SendMucMsg>() != nullptr);
    };
    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setRoomID(kRoom);
    msg->setMsgSubType(kMsgSubTypeSent);
    msg->setMsg("stored first");
    (void)im_->sendMucMsglocation(msg, nullptr);
    EXPECT_EQ(sentBeforeSaved, std::vector<bool>{false});
    ASSERT_EQ(core_->saved().size(), 1u);
    EXPECT_EQ(core_->saved()[0].status, kMsgStatusSending);
    EXPECT_NE(lastCommand<NetCmd_SendMucMsg>(), nullptr);
    ASSERT_TRUE(handled(kNCMUCSendMsgResponseNotification));
    EXPECT_EQ(msg->Status(), kMsgStatusSent);
    server_->setScript({});

    core_->clearCalls();
    center_->reset();  // the engine refuses from now on
    auto refused = std::make_shared<CEIMMUCMsg>();
    refused->setRoomID(kRoom);
    refused->setMsgSubType(kMsgSubTypeSent);
    refused->setMsg("refused");
    (void)im_->sendMucMsglocation(refused, nullptr);
    EXPECT_EQ(refused->Status(), kMsgStatusFailed);
    EXPECT_EQ(roomCalls({"mucMsgroomIDsentStatus"}),
              std::vector<std::string>{"mucMsgroomIDsentStatus CEIMMUCMsg " + kRoom + " NO"});
    core_->onSaveMucMsg = nullptr;
}

// Leaving tells the server whether this user created the room; closing marks it 5 whatever the
// engine answered.
TEST_F(RoomTest, LeaveAndClose)
{
    for (const std::string admin : {"alice@company1", "bob@company1"}) {
        SCOPED_TRACE(admin);
        core_->clearCalls();
        auto room = knownRoom(kRoomStatusIn, kRoomPresenceIn);
        room->setAdminJID(admin);
        im_->quitMUCRoom(room);
        const auto quit = lastCommand<NetCmd_QuitRoom>();
        ASSERT_NE(quit, nullptr);
        EXPECT_EQ(quit->quitmsg()->IsCreateMan(), admin == "alice@company1");
        EXPECT_EQ(mucContact(*room, "alice@company1")->isIn(), kRoomPresenceOut);
        EXPECT_EQ(lines(core_->calls()),
                  std::vector<std::string>{"updateMucRoomStatusstatusnetStatus " + kRoom + " 4 0"});
    }
    core_->clearCalls();
    center_->reset();
    im_->closeMUCRoom(knownRoom(kRoomStatusIn, kRoomPresenceIn));
    EXPECT_EQ(lines(core_->calls()), std::vector<std::string>{"updateMucRoomStatusstatusnetStatus " + kRoom + " 5 0"});
}

// A failing room-list query is asked again at once, seven times in all, before the failure is
// reported once; the count then starts again. A retry the engine refuses reports at once.
TEST_F(RoomTest, RoomListFailsSevenTimesBeforeItIsReported)
{
    server_->setScript([](const ImStanza& s) {
        ImServer::Reply reply;
        if (s.name == "iq" && s.contains("room_list")) {
            reply.action = ImServer::Reply::Action::Answer;
            reply.text = "<iq type='error' id='" + s.attribute("id") + "' from='es'><error code='500' type='wait'/></iq>";
        }
        return reply;
    });
    ASSERT_EQ(center_->eimProcess().MUC_QueryRoomList(), 0);
    ASSERT_TRUE(enginetest::pumpUntil([&] { return !delegate_.calls().empty(); }, netcentertest::kWait));
    ASSERT_TRUE(handled(kNCMUCQueryRoomListNotification, 7));
    EXPECT_EQ(stanzasWith("room_list", 0, 7).size(), 7u);
    EXPECT_EQ(lines(delegate_.calls()), std::vector<std::string>{"coreDataupdateMucRoomListmucRoomList 1 [0]"});
    EXPECT_EQ(im_->queryMucRoomListCounter(), 0u);
    server_->setScript({});

    delegate_.clearCalls();
    center_->reset();
    auto failure = std::make_shared<NetCenterData>();
    failure->setOut_status(kEventStatusFailed);
    ns::NotificationCenter::defaultCenter().postNotificationName(kNCMUCQueryRoomListNotification, failure);
    EXPECT_EQ(lines(delegate_.calls()), std::vector<std::string>{"coreDataupdateMucRoomListmucRoomList 1 [0]"});
    EXPECT_EQ(im_->queryMucRoomListCounter(), 0u);
}

// The ids are read by the positions of "_", "@" and "."; an id without them gives no
// administrator and a record time of 0.
TEST(RoomIds, ReadBySeparatorPositions)
{
    struct Case {
        const char* id;
        const char* admin;
        double time;
    };
    const Case cases[] = {
        {"20261214093000_bob@cf.company1", "bob@company1", 20261214093000},
        {"2026_a_b_carol@x.y.z", "carol@y.z", 2026},
        {"1765700000123_1", "", 1765700000123},
        {"_@.", "@", 0},
        {"x@y.z_w", "", 0},
        {"nobody", "", 0},
        {"", "", 0},
        {"12_a@b", "", 12},
        {"abc_1", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IM::adminJIDOfRoomID(c.id), c.admin);
        EXPECT_EQ(IM::recordTimeOfMsgID(c.id), c.time);
    }
}

// A few thousand random ids over the separators and the token characters: no crash and no read
// out of range (AddressSanitizer), and every administrator found is "node@domain" taken from
// the id.
TEST(RoomIds, RandomIdsNeverReadOutOfRange)
{
    std::mt19937 random(20261214);
    const std::string alphabet = "_@./:ima0123456789-xyz\xe4\xb8\xad";
    for (int i = 0; i < 4000; ++i) {
        std::string id;
        const int length = static_cast<int>(random() % 24);
        for (int k = 0; k < length; ++k) id += alphabet[random() % alphabet.size()];
        const std::string admin = IM::adminJIDOfRoomID(id);
        if (!admin.empty()) {
            const std::size_t at = admin.find('@');
            ASSERT_NE(at, std::string::npos) << id;
            EXPECT_NE(id.find(admin.substr(0, at)), std::string::npos) << id;
            EXPECT_TRUE(id.ends_with(admin.substr(at + 1))) << id;
        }
        const double time = IM::recordTimeOfMsgID(id);
        EXPECT_TRUE(time >= 0 || id.find('-') != std::string::npos) << id;
        (void)IM::removeAttachmentTokens(id);
    }
}

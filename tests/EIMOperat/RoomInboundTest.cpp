// Room traffic pushed by the loopback IM server over TLS: room messages (hostile text, split
// into one-byte packets, history, stamps, locations) as event 73; the user's own echo
// completing its send (event 75) or its absence timing the send out; members entering and
// leaving and destroyed rooms (71, 72, 66); presences answering the user's own create, enter
// and leave requests (63, 57, 58) and keeping the joined-room list in step.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CMUCRoomList.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "EIMOperat/IqProcess.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::HeardEvent;
using kvtest::ImServer;
using kvtest::ImStanza;

namespace {

// Pushes room messages and presences at a logged-in engine and checks which events come out, and
// lets the server answer the engine's own room requests. For pushed stanzas eventsOf sends a
// marker message behind the stanza, so that "nothing was reported" can be proved without waiting
// for a time limit. The request tests give the server a script or a pushed answer instead and wait
// for the completing event. They share the fixture's server, whose write mode and script stay in
// force until set again, and the engine's lists, so the order of steps and of some table rows
// matters.
constexpr std::int16_t kRoomMessage = 73;
constexpr std::int16_t kMemberIn = 71;
constexpr std::int16_t kMemberOut = 72;
// The event decides the record's type: this one carries an EIM_MUC_RoomDestroyed, the two member
// events an EIM_MUC_OtherUserStatus.
constexpr std::int16_t kDestroyed = 66;

// Holds the five characters XML reserves and the sequence "]]>", which may not stand raw in
// element text.
constexpr const char* kRoomHostile = "a&b'c>d<e\"f]]>g";
// The same text in its escaped form; the two must be changed together, since one is pushed and the
// other is expected back.
constexpr const char* kHostileOnWire = "a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g";

// Gives null both for another event and for a record of another type, so a caller must test the
// result before reading the message.
std::shared_ptr<EIM_MUC_Message> roomMessage(const HeardEvent& e)
{
    return e.event == kRoomMessage ? std::dynamic_pointer_cast<EIM_MUC_Message>(e.outParam) : nullptr;
}

// The logged-in user is alice@company1/pip, so in the stanzas below a sender part "alice" after
// the room's address means the user itself.
class RoomInboundTest : public LoggedInChatTest {
protected:
    // Pushes `stanza`, then a room message from another member with id `sentinel`, and returns
    // the events heard before the sentinel's event 73 (everything the stanza caused). Fails the
    // test when the sentinel does not arrive.
    std::vector<HeardEvent> eventsOf(const std::string& stanza, const std::string& sentinel)
    {
        // Both stanzas travel on one stream, which keeps their order, so once the sentinel has
        // been heard the engine has dealt with the stanza before it. The sentinel comes from a
        // room and a sender that the cases do not use.
        auto before = pushBeforeSentinel(
            stanza,
            "<message from='zz@cf.company1/zed' to='alice@company1/pip' type='groupchat' id='" + sentinel +
                "'><body>end</body></message>",
            [&](const HeardEvent& e) {
                // The id is compared and not just the event number, because the stanza under test
                // may itself give event 73. For the same reason each call within a test needs a
                // sentinel id of its own.
                auto m = roomMessage(e);
                return m && m->mucmsg()->MsgID() == sentinel;
            });
        // A missing sentinel fails the test here; the empty list then returned keeps the caller
        // from reading an absent value, and must not be taken for "nothing reported".
        EXPECT_TRUE(before.has_value()) << "sentinel " << sentinel;
        return before.value_or(std::vector<HeardEvent>{});
    }
};

// The timestamp is in milliseconds and the expected time in seconds: 1500000000123 is read as
// 1500000000. The text is escaped, so "Gate &lt;3&gt;" has to come back as "Gate <3>".
std::string roomLocationX()
{
    return "<x xmlns='tavor:location'><location><type>2</type><info><longitude>116.25</longitude>"
           "<latitude>39.5</latitude><timestamp>1500000000123</timestamp><text>Gate &lt;3&gt;</text></info>"
           "</location></x>";
}

}  // namespace

TEST_F(RoomInboundTest, PushedRoomMessagesBecomeEvent73)
{
    // When `reported` is false the fields after it are not read. A `locationType` of -1 means that
    // the message has no location.
    struct Case {
        const char* name;
        ImServer::WriteMode mode;
        std::string stanza;
        bool reported;
        std::string roomID, fromUID, fromName, msg, msgID;
        bool isMe, history;
        int face;
        std::function<std::optional<ns::Date>()> stamp;  // expected Stamp; empty function: "now"
        int locationType;
    };
    // The tag is left open so that a row can add the id and, where it needs one, the sender's
    // name.
    const std::string head = "<message from='r1@cf.company1/bob' to='alice@company1/pip' type='groupchat' ";
    // The part of the id before "_" is a time in milliseconds, cut to whole seconds and not
    // rounded: 1765700000999 gives 1765700000, the same as 1765700000123.
    auto fromId = [] { return KArith::UTCTimeToLocalTime(1765700000); };
    // The rows fix how the time is chosen. The first delay with a usable stamp wins over the id:
    // one without a stamp is passed over and the later one of 2020 is ignored. The stamp 09:30
    // with zone +01:00 equals 08:30 UTC, so it gives the same time as the compact form. A dashed
    // stamp in jabber:x:delay, or a delay of another namespace, leaves the id's time, and an id
    // without a time leaves the current one. The user's own message is reported when it is marked
    // as history, and a location sets the face to 6 although 0 was sent.
    const Case cases[] = {
        {"hostile text split into one-byte packets", ImServer::WriteMode::OneByte,
         head + "id='1765700000999_1' name='Bob &lt;B&gt;'><body face='1' resp='bob_3'>" + kHostileOnWire +
             "</body></message>",
         true, "r1@cf.company1", "bob", "Bob <B>", kRoomHostile, "1765700000999_1", false, false, 1, fromId, -1},
        {"the own message again as history", ImServer::WriteMode::Normal,
         "<message from='r1@cf.company1/alice' to='alice@company1/pip' type='groupchat' id='1765700000123_2'><body "
         "resp='alice_9'>mine"
         "</body><x xmlns='tavor:muc_history'/></message>",
         true, "r1@cf.company1", "alice", "", "mine", "1765700000123_2", true, true, 0, fromId, -1},
        {"a delay stamp wins over the id", ImServer::WriteMode::Normal,
         head + "id='1765700000123_3'><body>late</body><x xmlns='jabber:x:event'/><x xmlns='jabber:x:delay'/>"
                "<x xmlns='jabber:x:delay' stamp='20261201T08:30:00'/><x xmlns='jabber:x:delay' "
                "stamp='20200101T00:00:00'/></message>",
         true, "r1@cf.company1", "bob", "", "late", "1765700000123_3", false, false, 0,
         [] { return KArith::IsoToLocalTime("20261201T08:30:00"); }, -1},
        {"an XMPP delay element with a zone", ImServer::WriteMode::Normal,
         head + "id='1765700000123_8'><body>delayed</body><delay xmlns='urn:xmpp:delay' "
                "stamp='2026-12-01T09:30:00+01:00'/></message>",
         true, "r1@cf.company1", "bob", "", "delayed", "1765700000123_8", false, false, 0,
         [] { return KArith::IsoToLocalTime("20261201T08:30:00"); }, -1},
        {"an unreadable delay leaves the id's time", ImServer::WriteMode::Normal,
         head + "id='1765700000123_9'><body>odd</body><x xmlns='jabber:x:delay' stamp='2026-12-01T08:30:00'/>"
                "<delay xmlns='urn:other' stamp='20200101T00:00:00'/></message>",
         true, "r1@cf.company1", "bob", "", "odd", "1765700000123_9", false, false, 0, fromId, -1},
        {"location", ImServer::WriteMode::Merge,
         head + "id='1765700000123_4'><body face='0'></body>" + roomLocationX() + "</message>", true, "r1@cf.company1",
         "bob", "", "", "1765700000123_4", false, false, 6, fromId, 2},
        {"an id without a time gets the current time",
         ImServer::WriteMode::Normal,
         head + "id='srv5'><body>now</body></message>",
         true,
         "r1@cf.company1",
         "bob",
         "",
         "now",
         "srv5",
         false,
         false,
         0,
         {},
         -1},
        {"no sender part and no id: nobody, at the current time",
         ImServer::WriteMode::Normal,
         "<message from='r2@cf.company1/' to='alice@company1/pip' type='groupchat'><body>anon</body></message>",
         true,
         "r2@cf.company1",
         "",
         "",
         "anon",
         "",
         false,
         false,
         0,
         {},
         -1},
        {"a subject change is dropped",
         ImServer::WriteMode::Normal,
         head + "id='1765700000123_6'><subject>New</subject><body>text</body></message>",
         false,
         "",
         "",
         "",
         "",
         "",
         false,
         false,
         0,
         {},
         -1},
        {"an error is dropped",
         ImServer::WriteMode::Normal,
         "<message from='r1@cf.company1/bob' to='alice@company1/pip' type='error' "
         "id='1765700000123_7'><body>x</body></message>",
         false,
         "",
         "",
         "",
         "",
         "",
         false,
         false,
         0,
         {},
         -1},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->setWriteMode(c.mode);
        // Taken before the push and again after the sentinel was heard, so a message stamped with
        // the current time must lie between the two.
        const ns::Date before = KArith::localCurrentData();
        // The counter makes the sentinel's id new for each row, so a sentinel of an earlier row
        // cannot end this one.
        const auto heard = eventsOf(c.stanza, "end-" + std::to_string(++round));
        // Put back before the checks, because a failed ASSERT leaves the test at once and
        // `continue` skips the rest of the loop.
        server_->setWriteMode(ImServer::WriteMode::Normal);
        const ns::Date after = KArith::localCurrentData();
        if (!c.reported) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        // Exactly one event is required, and the test stops here otherwise, since heard[0] is read
        // next.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].status, kEventStatusDone);
        EXPECT_EQ(heard[0].errorCode, kEventErrorNone);
        // A pushed message answers no request, so there is no request record to hand back.
        EXPECT_EQ(heard[0].inParam, nullptr);
        auto record = roomMessage(heard[0]);
        ASSERT_NE(record, nullptr);
        // The reference points into `record`, which has to stay alive for the checks that follow.
        const auto& m = *record->mucmsg();
        EXPECT_EQ(m.MsgSubType(), kMsgSubTypeReceived);
        EXPECT_EQ(m.RoomID(), c.roomID);
        EXPECT_EQ(m.FromUID(), c.fromUID);
        EXPECT_EQ(m.FromName(), c.fromName);
        EXPECT_EQ(m.Msg(), c.msg);
        EXPECT_EQ(m.MsgID(), c.msgID);
        EXPECT_EQ(m.IsMe(), c.isMe);
        EXPECT_EQ(m.isHistroy(), c.history);
        EXPECT_EQ(m.Face(), c.face);
        ASSERT_TRUE(m.Stamp().has_value());
        // An empty std::function tests as false, which selects the check against the current time.
        if (c.stamp) {
            EXPECT_EQ(m.Stamp(), c.stamp());
        } else {
            // Both bounds are inclusive, since two readings of the clock may be equal.
            EXPECT_GE(m.Stamp()->timeIntervalSince1970(), before.timeIntervalSince1970());
            EXPECT_LE(m.Stamp()->timeIntervalSince1970(), after.timeIntervalSince1970());
        }
        // The event's record holds a location object even for a plain text, then with type -1,
        // while the message's own pointer is null in that case. Code that asks whether there is a
        // location has to treat the two differently.
        ASSERT_NE(record->location(), nullptr);
        EXPECT_EQ(record->location()->locationType(), c.locationType);
        if (c.locationType == -1) {
            EXPECT_EQ(m.location(), nullptr);
        } else {
            ASSERT_NE(m.location(), nullptr);
            EXPECT_EQ(m.location()->locationType(), c.locationType);
            EXPECT_DOUBLE_EQ(m.location()->longitude(), 116.25);
            EXPECT_EQ(m.location()->text(), "Gate <3>");
            EXPECT_EQ(record->location()->timestamp(), KArith::UTCTimeToLocalTime(1500000000));
        }
    }
}

TEST_F(RoomInboundTest, OwnRoomMessageEchoCompletesItsSend)
{
    // The server's echo carries the sender's token back in `resp` and gives the message its id;
    // the second round arrives split into one-byte packets.
    for (const auto mode : {ImServer::WriteMode::Normal, ImServer::WriteMode::OneByte}) {
        SCOPED_TRACE(mode == ImServer::WriteMode::Normal ? "whole" : "one-byte packets");
        // The second round needs a fresh start, otherwise the first round's event 75 could satisfy
        // its wait.
        listenAfresh();
        server_->setWriteMode(mode);
        // The script is set before the send, so that the echo cannot be missed. It reacts to room
        // messages and gives a default reply to other stanzas.
        server_->setScript([](const ImStanza& s) {
            ImServer::Reply reply;
            if (s.name != "message" || s.attribute("type") != "groupchat") return reply;
            // The body's attributes and text exactly as the client wrote them.
            const std::size_t open = s.text.find("<body");
            // Finds the start of the closing tag; the 7 added below is the length of "</body>", so
            // the copied piece runs from "<body" to the end of that tag and takes the `resp` token
            // with it.
            const std::size_t close = s.text.find("</body>");
            reply.action = ImServer::Reply::Action::Answer;
            // The sender is the room the client wrote to plus "/alice", which makes the message
            // the user's own. The new id is what the client should take over.
            reply.text = "<message from='" + s.attribute("to") +
                         "/alice' to='alice@company1/pip' type='groupchat' "
                         "id='1765700000123_42'>" +
                         s.text.substr(open, close + 7 - open) + "</message>";
            return reply;
        });
        auto msg = std::make_shared<CEIMMUCMsg>();
        msg->setRoomID("r1@cf.company1");
        msg->setMsg(kRoomHostile);
        // The return value just says that the request was taken; whether the message was sent is
        // learnt from event 75.
        ASSERT_EQ(process_.MUC_SendMsglocation(msg, nullptr), kEIMAccepted);
        const auto heard = delegate_->waitFor(kEventMUCSendMsg, kWait);
        ASSERT_EQ(heard.event, kEventMUCSendMsg);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        // The event hands back the very object the caller passed in, and the engine has written
        // the server's id into it, so a screen can go on using its own message.
        EXPECT_EQ(heard.inParam, msg);
        EXPECT_EQ(msg->MsgID(), "1765700000123_42");
        EXPECT_EQ(delegate_->count(kRoomMessage), 0u) << "the own live echo is not a received message";
    }
    server_->setScript({});
    server_->setWriteMode(ImServer::WriteMode::Normal);
}

TEST_F(RoomInboundTest, RoomMessageWithoutEchoTimesOutAfterFiveSeconds)
{
    // The server must stay silent here, or its own echo would complete the send before the time
    // limit is tried.
    server_->setMessageEcho(ImServer::MessageEcho::None);
    auto events = CGlbParam::instance().EventProcess();
    ASSERT_NE(events, nullptr);
    // Starts at the present time, so that times taken before the clock is replaced still fit those
    // read from it.
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::clock()->now());
    // Must be in place before the send, so that the limit runs on the clock the test moves. It
    // holds until the end of the test.
    dispatch::ScopedClock scoped(clock);
    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setRoomID("r1@cf.company1");
    msg->setMsg("lost");
    ASSERT_EQ(process_.MUC_SendMsglocation(msg, nullptr), kEIMAccepted);
    // The message has reached the server before the false echo is pushed, so that echo meets a
    // send which is really waiting for its answer.
    ASSERT_TRUE(
        server_->waitForStanza([](const ImStanza& s) { return s.contains(">lost<"); }, std::chrono::seconds(10)));
    // An echo of another token completes nothing.
    ASSERT_TRUE(
        server_->push("<message from='r1@cf.company1/alice' to='alice@company1/pip' type='groupchat' id='1_1'><body "
                      "resp='alice_999999'>x</body></message>"));
    // This message from another room follows the false echo on the stream. When its event 73 is
    // heard, the echo has been handled too, and the checks below are not made too early.
    ASSERT_TRUE(server_->push(
        "<message from='zz@cf.company1/zed' to='alice@company1/pip' type='groupchat' id='mark'><body/></message>"));
    ASSERT_TRUE(enginetest::pumpUntil([&] { return delegate_->count(kRoomMessage) == 1; }, kWait));
    // Stops just short of the limit: at 4.9 s nothing may be due, and the 0.2 s added below make
    // 5.1 s, just past the five seconds. The two steps pin the limit from both sides without a
    // real wait.
    clock->advance(4.9);
    EXPECT_EQ(events->ProcessDueEvents(), 0u);
    EXPECT_EQ(delegate_->count(kEventMUCSendMsg), 0u);
    clock->advance(0.2);
    const auto heard = delegate_->waitFor(kEventMUCSendMsg, kWait);
    ASSERT_EQ(heard.event, kEventMUCSendMsg);
    EXPECT_EQ(heard.status, kEventStatusTimedOut);
    EXPECT_EQ(heard.inParam, msg);
    // A send that timed out got no id from the server, so the message's id must still be empty.
    EXPECT_EQ(msg->MsgID(), "");
}

TEST_F(RoomInboundTest, RoomPresenceReportsMembersAndDestroyedRooms)
{
    // The meaning of `owner` depends on the event: for members it is the expected Owner, for a
    // destroyed room the expected DestroyByMe. The user, company and name are not checked for
    // event 66.
    struct Case {
        const char* name;
        std::string stanza;
        std::int16_t event;  // 0: nothing reported
        bool owner;
        std::string uid, cid, memberName;
        int reason;  // event 66
    };
    // Ends inside the `from` attribute, so a row starts with the member's name and closes the
    // quote itself.
    const std::string r = "<presence from='r1@cf.company1/";
    const std::string x = "<x xmlns='http://jabber.org/protocol/muc#user'>";
    // A member event needs an item with both role and affiliation in the muc#user namespace; the
    // rows that lack one of these expect nothing. No type or "available" means entering,
    // "unavailable" means leaving, and another type is ignored. An empty or absent company id
    // becomes the user's own, "company1". With a <destroy> element the presence becomes event 66,
    // whose reason is 1 for admin_close, 2 for nomsg_timeout and 0 for other texts.
    const Case cases[] = {
        {"an owner enters",
         r + "bob'>" + x +
             "<item affiliation='owner' role='moderator' cid='c9' name='Bob &amp; Co'/>"
             "</x></presence>",
         kMemberIn, true, "bob", "c9", "Bob & Co", 0},
        {"a member without company enters",
         r + "carol' type='available'><x xmlns='vcard-temp:x:update'/>" + x +
             "<item affiliation='member' role='participant' cid=''/></x></presence>",
         kMemberIn, false, "carol", "company1", "", 0},
        {"a member leaves",
         r + "dan' type='unavailable'>" + x + "<item affiliation='member' role='none'/></x></presence>", kMemberOut,
         false, "dan", "company1", "", 0},
        {"closed by the administrator, by the owner",
         r + "alice' type='unavailable'>" + x +
             "<item affiliation='owner' role='none'/><destroy><reason>admin_close</reason></destroy></x></presence>",
         kDestroyed, true, "", "", "", 1},
        {"closed for silence",
         r + "eve' type='unavailable'>" + x +
             "<item affiliation='member' role='none'/><destroy><reason>nomsg_timeout</reason>"
             "</destroy></x></presence>",
         kDestroyed, false, "", "", "", 2},
        {"closed for another reason",
         r + "eve' type='unavailable'>" + x +
             "<item affiliation='member' role='none'/><destroy><reason>other</reason>"
             "</destroy></x></presence>",
         kDestroyed, false, "", "", "", 0},
        {"no role", r + "fay'>" + x + "<item affiliation='member'/></x></presence>", 0, false, "", "", "", 0},
        {"no affiliation", r + "fay'>" + x + "<item role='participant'/></x></presence>", 0, false, "", "", "", 0},
        {"another namespace only",
         r + "fay'><x xmlns='http://jabber.org/protocol/muc'><item affiliation='owner' "
             "role='moderator'/></x></presence>",
         0, false, "", "", "", 0},
        {"an unknown type",
         r + "fay' type='probe'>" + x + "<item affiliation='owner' role='moderator'/></x></presence>", 0, false, "", "",
         "", 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto heard = eventsOf(c.stanza, "p-" + std::to_string(++round));
        if (c.event == 0) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        // A destroyed room also arrives as an unavailable presence, so the count of one proves
        // that event 72 is not reported beside event 66.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].event, c.event);
        EXPECT_EQ(heard[0].status, kEventStatusDone);
        EXPECT_EQ(heard[0].errorCode, kEventErrorNone);
        if (c.event == kDestroyed) {
            auto d = std::dynamic_pointer_cast<EIM_MUC_RoomDestroyed>(heard[0].outParam);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->RoomID(), "r1@cf.company1");
            EXPECT_EQ(d->reason(), c.reason);
            EXPECT_EQ(d->DestroyByMe(), c.owner);
            continue;
        }
        auto s = std::dynamic_pointer_cast<EIM_MUC_OtherUserStatus>(heard[0].outParam);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Owner(), c.owner);
        EXPECT_EQ(s->RoomID(), "r1@cf.company1");
        EXPECT_EQ(s->UID(), c.uid);
        EXPECT_EQ(s->CID(), c.cid);
        EXPECT_EQ(s->Name(), c.memberName);
    }
}

TEST_F(RoomInboundTest, PresenceAnswersTheOwnRoomRequests)
{
    // `room` is checked against the joined-room list after the answer, `alsoReported` against a
    // second event that the same presence may cause.
    struct Case {
        const char* name;
        std::function<int()> call;
        std::string marker;  // fragment of the request the script answers
        std::string answer;  // "{id}" stands for the request's id
        std::int16_t event;
        int status;
        int errorCode;
        bool inListAfter;
        std::int16_t alsoReported;  // member event reported as well, 0 for none
        std::string room;           // the request's room
    };
    // Entering and leaving take the same kind of record, so the one helper serves both calls.
    auto join = [](const std::string& room) {
        auto r = std::make_shared<EIM_MUC_IJoinRoom>();
        r->setRoomID(room);
        return r;
    };
    const std::string x = "<x xmlns='http://jabber.org/protocol/muc#user'>";
    // Code 201 or the owner's affiliation makes a request succeed, while a plain member's presence
    // with code 110 alone refuses the entry. That refusal has no error code; an error presence
    // passes on its own, here 407. Without any status the own presence counts as success and is
    // reported as event 71 too. The rows must keep their order: the last one leaves room b, which
    // the second one put on the list.
    const Case cases[] = {
        {"a new room confirmed by code 201 for a plain member",
         [&] { return process_.MUC_CreateRoom("a@cf.company1"); }, "to='a@cf.company1/alice'",
         "<presence from='a@cf.company1/alice' id='{id}'>" + x +
             "<item affiliation='member' role='participant'/><status code='201'/></x></presence>",
         63, kEventStatusDone, kEventErrorNone, true, 0, "a@cf.company1"},
        {"entry as owner", [&] { return process_.MUC_IJoinRoom(join("b@cf.company1")); }, "to='b@cf.company1/alice'",
         "<presence from='b@cf.company1/alice' id='{id}'>" + x +
             "<item affiliation='owner' role='participant'/><status code='110'/></x></presence>",
         57, kEventStatusDone, kEventErrorNone, true, 0, "b@cf.company1"},
        {"entry refused: neither owner, moderator nor new room",
         [&] { return process_.MUC_IJoinRoom(join("c@cf.company1")); }, "to='c@cf.company1/alice'",
         "<presence from='c@cf.company1/alice' id='{id}'>" + x +
             "<item affiliation='member' role='participant'/><status code='110'/></x></presence>",
         57, kEventStatusFailed, kEventErrorNone, false, 0, "c@cf.company1"},
        {"entry refused with an error presence", [&] { return process_.MUC_IJoinRoom(join("d@cf.company1")); },
         "to='d@cf.company1/alice'",
         "<presence from='d@cf.company1/alice' id='{id}' type='error'><x xmlns='http://jabber.org/protocol/muc'/>"
         "<error code='407' type='auth'><registration-required xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
         "</presence>",
         57, kEventStatusFailed, 407, false, 0, "d@cf.company1"},
        {"entry answered by the own presence without status",
         [&] { return process_.MUC_IJoinRoom(join("e@cf.company1")); }, "to='e@cf.company1/alice'",
         "<presence from='e@cf.company1/alice' id='{id}'>" + x +
             "<item affiliation='member' role='participant'/></x>"
             "</presence>",
         57, kEventStatusDone, kEventErrorNone, true, kMemberIn, "e@cf.company1"},
        {"leave: the own unavailable presence takes the room off the list and is still reported",
         [&] { return process_.MUC_IQuitRoom(join("b@cf.company1")); }, "type='unavailable'",
         "<presence from='b@cf.company1/alice' id='{id}' type='unavailable'>" + x +
             "<item affiliation='owner' role='none'/></x></presence>",
         58, kEventStatusDone, kEventErrorNone, false, kMemberOut, "b@cf.company1"},
    };
    // The list is one object for the whole engine, so rooms joined in one row are still on it in
    // the next.
    auto& list = CMUCRoomList::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer has to be set up before the call is made, as the request goes out at once and
        // the row's marker picks it out.
        answerEvery("presence", c.marker, c.answer);
        const auto heard = hear(c.event, c.call);
        ASSERT_TRUE(chattest::isEvent(heard, c.event, c.status, c.errorCode));
        // The outcome is in the status and the error code alone; no record comes with it.
        EXPECT_EQ(heard.outParam, nullptr);
        // Checks both directions: a room that was entered must be on the list, a refused or left
        // one must not.
        EXPECT_EQ(list.FindRoomByJID(c.room) != nullptr, c.inListAfter);
        if (c.alsoReported != 0) {
            // Waited for separately, so the test does not depend on which of the two events comes
            // first.
            const auto member = delegate_->waitFor(c.alsoReported, kWait);
            ASSERT_EQ(member.event, c.alsoReported);
            auto s = std::dynamic_pointer_cast<EIM_MUC_OtherUserStatus>(member.outParam);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->UID(), "alice");
        }
    }
    server_->setScript({});
}

TEST_F(RoomInboundTest, PresenceOfAnotherRoomOrRequestCompletesNothing)
{
    // A relayed presence carries whatever id its sender chose: it must not answer a request
    // about another room, nor a request that is not a room request.
    auto events = CGlbParam::instance().EventProcess();
    ASSERT_NE(events, nullptr);
    auto join = std::make_shared<EIM_MUC_IJoinRoom>();
    join->setRoomID("mine@cf.company1");
    ASSERT_EQ(process_.MUC_IJoinRoom(join), kEIMAccepted);
    // The engine picks the request's id itself, so it is read from the stanza that reached the
    // server and used for the false answer.
    const auto sent = server_->waitForStanza([](const ImStanza& s) { return s.contains("mine@cf.company1/alice"); },
                                             std::chrono::seconds(10));
    ASSERT_TRUE(sent.has_value());
    const std::string id = sent->attribute("id");
    // Event number 900 belongs to the id "pip_900" used below. The limit of 60 keeps it from
    // running out while the test is busy.
    events->AddEventInfoEventTypeInParamMaxDelayTime(900, 99, nullptr, 60);  // a presence poll
    // The <x> element is left open so that the first presence can add a status code to it.
    const std::string x = "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='owner' role='moderator'/>";
    // The first presence would complete the entry in everything but its room: it has the request's
    // id, the user's own name, the owner's affiliation and code 201. The second carries the id of
    // a request that is not about a room.
    const auto heard = eventsOf("<presence from='other@cf.company1/alice' id='" + id + "'>" + x +
                                    "<status code='201'/></x></presence><presence from='other@cf.company1/bob' "
                                    "id='pip_900'>" + x + "</x></presence>",
                                "x-1");
    // Two presences give a single event, and that is a member entering, not the answer to the
    // entry request.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].event, kMemberIn);
    // Takes the number out of an id of the form "pip_<number>", which is the key under which the
    // event process keeps the request.
    const int n = IqProcess::IqIdNumber(id, "pip_");
    // The request must still be waiting, and the optional has to hold a value before the next line
    // reads its reply flag.
    ASSERT_TRUE(events->GetEventByID(n).has_value());
    EXPECT_FALSE(events->GetEventByID(n)->sys_bHasReply);
    ASSERT_TRUE(events->GetEventByID(900).has_value());
    EXPECT_FALSE(events->GetEventByID(900)->sys_bHasReply);
}

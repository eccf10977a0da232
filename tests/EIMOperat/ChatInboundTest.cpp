// Inbound chat messages pushed by the loopback IM server over TLS: live, offline and location
// messages (also split into one-byte packets), hostile text arriving intact, invitations and
// member lists, echoes completing pending sends, and malformed pushes dropped without an event.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMObject/CEIMUserLocation_Msg.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/RoomEventRecords.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::RecordingDelegate;
using kvtest::ImServer;

namespace {

constexpr std::int16_t kLive = 26;
constexpr std::int16_t kOffline = 27;

// The start tag is left open, so each user must add the id, any further attributes and the closing
// bracket. The sender has a resource here, while the tests expect FromJID without it:
// bob@company1/pip is reported as bob@company1.
const std::string kHead = "<message from='bob@company1/pip' to='alice@company1/pip' type='chat' ";

// The numbers all differ, so a value stored in the wrong field would be noticed. The two
// coordinates have exact binary forms (116.25 and 39.5), and the city and the text contain
// entities to show that they are decoded. The timestamp is inserted as given.
std::string locationX(const std::string& timestamp)
{
    return "<x xmlns='tavor:location'><location><type>3</type><info><longitude>116.25</longitude>"
           "<latitude>39.5</latitude><altitude>1</altitude><horizontal_accuracy>2</horizontal_accuracy>"
           "<vertical_accuracy>3</vertical_accuracy><speed>4</speed><direction>5</direction><timestamp>" +
           timestamp +
           "</timestamp><location_provider>gps</location_provider><country_code>CN</country_code>"
           "<city>Bei &amp; jing</city><text>Gate &lt;3&gt;</text></info><map><pic/><url/></map></location></x>";
}

}  // namespace

TEST_F(LoggedInChatTest, PushedChatMessagesBecomeEvents26And27)
{
    struct Case {
        const char* name;
        ImServer::WriteMode mode;
        std::string stanza;
        std::int16_t event;
        int subType;
        std::string fromJID;
        std::string fromName;
        int face;
        std::string msg;
        std::string mid;
        std::optional<std::string> offlineNode;  // the Stamp's source; none: live (Stamp == MTime)
        int locationType;                       // -1: none attached
    };
    // Some expected values do not come from the place one would look first. The offline row has
    // the item's id off-7 as its Mid, not the message's m3. The location row has face 6 although
    // its body says 0. A body without a face gives 0, and a message without an id gives an empty
    // Mid. Apart from the offline row, the sub type is 2.
    const Case cases[] = {
        {"live hostile text split into one-byte packets", ImServer::WriteMode::OneByte,
         kHead + "id='m1' name='Bob &apos;B&apos;'><body face='0'>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g</body>"
                 "</message>",
         kLive, 2, "bob@company1", "Bob 'B'", 0, "a&b'c>d<e\"f]]>g", "m1", {}, -1},
        {"CDATA text", ImServer::WriteMode::Normal,
         kHead + "id='m2'><body face='1'><![CDATA[x <y> & z]]></body></message>", kLive, 2, "bob@company1", "", 1,
         "x <y> & z", "m2", {}, -1},
        {"offline storage", ImServer::WriteMode::Normal,
         kHead + "id='m3'><body face='3'>/im:T9/</body><offline xmlns='http://jabber.org/protocol/offline'>"
                 "<item node='20261201T08:30:00' id='off-7'/></offline></message>",
         kOffline, 3, "bob@company1", "", 3, "/im:T9/", "off-7", std::string("20261201T08:30:00"), -1},
        {"location after event and delay", ImServer::WriteMode::Merge,
         kHead + "id='m4'><body face='0'></body><x xmlns='jabber:x:event'><composing/></x>"
                 "<x xmlns='jabber:x:delay' stamp='20200101T00:00:00'/>" + locationX("1500000000123") + "</message>",
         kLive, 2, "bob@company1", "", 6, "", "m4", {}, 3},
        {"subject suppresses the text", ImServer::WriteMode::Normal,
         kHead + "id='m5'><subject>topic</subject><body>hidden</body></message>", kLive, 2, "bob@company1", "", 0,
         "", "m5", {}, -1},
        {"groupchat from the bare room is a chat message", ImServer::WriteMode::Normal,
         "<message from='room1@conference.company1' to='alice@company1/pip' type='groupchat'><body>r</body>"
         "</message>",
         kLive, 2, "room1@conference.company1", "", 0, "r", "", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new recorder, because an event 26 left over from the row before would
        // otherwise satisfy the wait below at once.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        server_->setWriteMode(c.mode);
        ASSERT_TRUE(server_->push(c.stanza));
        if (c.mode == ImServer::WriteMode::Merge) server_->flush();
        const auto heard = delegate_->waitFor(c.event, kWait);
        // The remaining checks read the record of this event, so the test stops here if the wait
        // ended without it.
        ASSERT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        EXPECT_EQ(heard.inParam, nullptr);
        auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(heard.outParam);
        ASSERT_NE(record, nullptr);
        auto msg = record->sucmsg();
        ASSERT_NE(msg, nullptr);
        // The record has a location object even for a plain text message. Such an object has type
        // -1, while the location of the message itself is null, so code that looks for a location
        // has to test the two in different ways.
        ASSERT_NE(record->location(), nullptr);
        EXPECT_EQ(msg->MsgSubType(), c.subType);
        EXPECT_EQ(msg->FromJID(), c.fromJID);
        EXPECT_EQ(msg->FromName(), c.fromName);
        EXPECT_EQ(msg->Face(), c.face);
        EXPECT_EQ(msg->Msg(), c.msg);
        EXPECT_EQ(msg->Mid(), c.mid);
        ASSERT_TRUE(msg->Stamp().has_value());
        ASSERT_TRUE(msg->MTime().has_value());
        if (c.offlineNode) {
            EXPECT_EQ(msg->Stamp(), KArith::IsoToLocalTime(*c.offlineNode));
        } else {
            // The location row also comes through here although it contains a delay element
            // stamped 2020: a live message must show the same time in both fields.
            EXPECT_EQ(msg->Stamp(), msg->MTime());
        }
        EXPECT_EQ(record->location()->locationType(), c.locationType);
        if (c.locationType == -1) {
            EXPECT_EQ(msg->location(), nullptr);
            continue;
        }
        // From here on a location is attached. The record has the full set of values, and the
        // message has a location of its own, of which the type, the latitude and the text are
        // compared further down.
        const auto& full = *record->location();
        EXPECT_DOUBLE_EQ(full.longitude(), 116.25);
        EXPECT_DOUBLE_EQ(full.direction(), 5);
        // The stanza gives milliseconds and the stored date is in whole seconds: 1500000000123
        // becomes 1500000000, with the last 123 dropped.
        EXPECT_EQ(full.timestamp(), KArith::UTCTimeToLocalTime(1500000000));
        EXPECT_EQ(full.locationProvider(), std::optional<std::string>("gps"));
        EXPECT_EQ(full.city(), "Bei & jing");
        ASSERT_NE(msg->location(), nullptr);
        EXPECT_EQ(msg->location()->locationType(), c.locationType);
        EXPECT_DOUBLE_EQ(msg->location()->latitude(), 39.5);
        EXPECT_EQ(msg->location()->text(), "Gate <3>");
    }
}

// An offline message's time comes from its item's stamp in either form a server writes (the
// protocol's, or the XMPP date-time with a zone); a stamp that cannot be read is the time of
// receipt, never no time (a message without one has no place among the chat's time rows).
TEST_F(LoggedInChatTest, OfflineStampsInEitherFormAreReadAndAnUnreadableOneIsTheReceiptTime)
{
    // This is the reference time for the readable rows. The assertion matters because the table
    // below dereferences it for the row with half a second.
    const std::optional<ns::Date> sent = KArith::IsoToLocalTime("20261201T08:30:00");
    ASSERT_TRUE(sent.has_value());
    struct Case {
        const char* node;
        std::optional<ns::Date> stamp;   // none: the time of receipt
    };
    // The first two rows expect the same instant, so the protocol's form without a zone is read as
    // UTC. In the third row 09:30:00.500 at +01:00 is 08:30:00.500 in UTC, hence the reference
    // plus 0.5 seconds. The form with dashes gets no such default and counts as unreadable without
    // a zone.
    const Case cases[] = {
        {"20261201T08:30:00", sent},
        {"2026-12-01T08:30:00Z", sent},
        {"2026-12-01T09:30:00.500+01:00", sent->dateByAddingTimeInterval(0.5)},
        {"2026-12-14T08:00:00", std::nullopt},    // no zone
        {"2026-13-01T08:30:00Z", std::nullopt},   // month 13
        {"soon", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // All rows wait for the same event number, so an old recorder could hand over the message
        // of the previous stamp.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        // The clock is read before the push and again after the event has been heard. The time of
        // receipt must lie between the two readings, which is as exact as a test can be without
        // controlling the clock.
        const ns::Date before = KArith::localCurrentData();
        // The ids run from st1 to st6, one for each row, and serve both the message and its
        // offline item.
        const std::string id = "st" + std::to_string(++n);
        ASSERT_TRUE(server_->push(kHead + "id='" + id + "'><body>t</body><offline xmlns='http://jabber.org/protocol/"
                                  "offline'><item node='" + c.node + "' id='" + id + "'/></offline></message>"));
        const auto heard = delegate_->waitFor(kOffline, kWait);
        ASSERT_EQ(heard.event, kOffline);
        const ns::Date after = KArith::localCurrentData();
        const auto record = std::dynamic_pointer_cast<EIM_SUC_Message>(heard.outParam);
        ASSERT_NE(record, nullptr);
        const auto& msg = record->sucmsg();
        ASSERT_TRUE(msg && msg->Stamp().has_value());
        if (c.stamp) {
            // Seconds are compared as floating-point numbers with a tolerance of a few units in
            // the last place, so the half second counts but rounding does not.
            EXPECT_DOUBLE_EQ(msg->Stamp()->timeIntervalSince1970(), c.stamp->timeIntervalSince1970());
        } else {
            EXPECT_GE(msg->Stamp()->timeIntervalSince1970(), before.timeIntervalSince1970());
            EXPECT_LE(msg->Stamp()->timeIntervalSince1970(), after.timeIntervalSince1970());
        }
    }
}

TEST_F(LoggedInChatTest, InvitationsAndMemberListsReplaceTheChatMessage)
{
    // One message carries the invitation, the member list and the password together. It has to
    // give two events, 62 for the members and 69 for the invitation, and no chat message.
    ASSERT_TRUE(server_->push(
        "<message from='room2@conference.company1' to='alice@company1/pip'><x "
        "xmlns='http://jabber.org/protocol/muc#user'><invite from='carol@company1' name='Carol'><reason>plan"
        "</reason><continue/></invite><member><item name='Dan' status='10'>dan@company1</item><item name='Eve' "
        "status='0'>eve@company1</item></member><password>pw&amp;1</password></x></message>"));
    // The second form of invitation names the room in the jid attribute, and the inviter is simply
    // the sender of the message.
    ASSERT_TRUE(server_->push("<message from='carol@company1/pip' to='alice@company1/pip'><x "
                              "xmlns='jabber:x:conference' jid='room3@conference.company1'/></message>"));
    // Event 70 belongs to the stanza pushed last, so once it is heard the events of the first
    // stanza have been recorded as well.
    const auto conference = delegate_->waitFor(70, kWait);
    ASSERT_EQ(conference.event, 70);
    const auto events = delegate_->events();
    ASSERT_GE(events.size(), 3u);
    // The three events are counted from the end, so anything recorded earlier does not shift them.
    // The size check above keeps this unsigned subtraction from wrapping around.
    const std::size_t first = events.size() - 3;
    EXPECT_EQ(events[first].event, 62) << "the member list is reported during the visit";
    EXPECT_EQ(events[first + 1].event, 69);
    EXPECT_EQ(delegate_->count(kLive), 0u);

    auto list = std::dynamic_pointer_cast<EIM_MUC_RoomMemberList>(events[first].outParam);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->roomID(), "room2@conference.company1");
    ASSERT_EQ(list->memberList().size(), 2u);
    // The members keep the order of the stanza. The address is the text of the item, while the
    // name and the status are its attributes.
    EXPECT_EQ(list->memberList()[0]->name(), "Dan");
    EXPECT_EQ(list->memberList()[0]->status(), 10);
    EXPECT_EQ(list->memberList()[1]->jid(), "eve@company1");

    auto invite = std::dynamic_pointer_cast<EIM_MUC_MeAddedToRoomInfo>(events[first + 1].outParam);
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->RoomJID(), "room2@conference.company1");
    EXPECT_EQ(invite->InviteUserJID(), "carol@company1");
    EXPECT_EQ(invite->InviteUserName(), "Carol");
    // The reason of the invitation becomes the topic, so "plan" is expected here. The password is
    // decoded too, from pw&amp;1 to pw&1.
    EXPECT_EQ(invite->Topic(), "plan");
    EXPECT_EQ(invite->Password(), "pw&1");
    EXPECT_TRUE(invite->ChatToMuc());

    auto conf = std::dynamic_pointer_cast<EIM_MUC_MeAddedToRoomInfo>(conference.outParam);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->RoomJID(), "room3@conference.company1");
    // The inviter is reported without the resource: carol@company1/pip gives carol@company1, the
    // same form as in the first invitation.
    EXPECT_EQ(conf->InviteUserJID(), "carol@company1");
}

TEST_F(LoggedInChatTest, EchoesCompletePendingSendsAndMalformedPushesAreDropped)
{
    auto events = CGlbParam::instance().EventProcess();
    ASSERT_NE(events, nullptr);
    // Pending sends that the queue has not completed yet (large numbers: no clash with real ids).
    events->AddEventInfoEventTypeInParamMaxDelayTime(900, kEventSUCSendMsg, nullptr, 60);
    // The three requests differ only in their ids, so the counts and the state checked at the end
    // depend on which id each push names. The limit of 60 keeps them pending while the pushes are
    // handled.
    events->AddEventInfoEventTypeInParamMaxDelayTime(901, kEventSUCSendMsg, nullptr, 60);
    events->AddEventInfoEventTypeInParamMaxDelayTime(902, kEventSUCSendMsg, nullptr, 60);

    // An id names a request when it has the form pip_ and the number, so pip_900 finds request 900
    // while xyz_902 leaves 902 alone. The order of the pushes matters, as the last one marks the
    // end of the run.
    const std::string pushes[] = {
        // error echo: pending 900 fails with -1, no message
        "<message id='pip_900' type='error' from='bob@company1' to='alice@company1/pip'>"
        "<error code='503' type='cancel'/></message>",
        // echo with a sender: pending 901 done, then also a live message
        "<message id='pip_901' from='bob@company1/pip' to='alice@company1/pip' type='chat'><body>echo</body>"
        "</message>",
        // an id not of the engine's form names no request
        "<message id='xyz_902' type='error' from='bob@company1' to='alice@company1/pip'/>",
        // dropped: offline with the wrong namespace, offline item without an id, no "to"
        kHead + "id='d1'><body>x</body><offline xmlns='urn:other'><item node='20261201T08:30:00' id='o1'/>"
                "</offline></message>",
        kHead + "id='d2'><body>x</body><offline xmlns='http://jabber.org/protocol/offline'>"
                "<item node='20261201T08:30:00'/></offline></message>",
        "<message from='bob@company1/pip' type='chat' id='d3'><body>x</body></message>",
        // sentinel: everything before it has been processed once it arrives
        kHead + "id='last'><body>last</body></message>",
    };
    for (const std::string& p : pushes) ASSERT_TRUE(server_->push(p));
    // A dropped push gives no event to wait for. Waiting for the last message instead shows that
    // the pushes before it had their turn, and only then does a missing event prove anything.
    ASSERT_TRUE(enginetest::pumpUntil(
        [&] {
            for (const auto& e : delegate_->events()) {
                auto r = std::dynamic_pointer_cast<EIM_SUC_Message>(e.outParam);
                // The cast is tested first because the recorder also holds the completions of
                // sends, whose out parameter need not be a chat message.
                if (r && r->sucmsg()->Mid() == "last") return true;
            }
            return false;
        },
        kWait));
    std::vector<std::string> mids;
    int done = 0, fails = 0;
    // The completions are awaited separately, so the test does not depend on whether they are
    // reported before or after the chat messages.
    ASSERT_TRUE(enginetest::pumpUntil([&] { return delegate_->count(kEventSUCSendMsg) >= 2; }, kWait));
    for (const auto& e : delegate_->events()) {
        if (e.event == kEventSUCSendMsg) {
            (e.status == kEventStatusDone ? done : fails) += 1;
            if (e.status == kEventStatusFailed) {
                // The 503 of the error echo is not passed on: a send that fails in this way
                // reports the engine's own code.
                EXPECT_EQ(e.errorCode, kEventErrorUnusable);
            }
        }
        if (e.event == kLive || e.event == kOffline) {
            mids.push_back(std::dynamic_pointer_cast<EIM_SUC_Message>(e.outParam)->sucmsg()->Mid());
        }
    }
    EXPECT_EQ(done, 1);
    EXPECT_EQ(fails, 1);
    // The exact list checks several things at once. The echo with a sender is also shown as a
    // message, the error echo is not, and d1, d2 and d3 have left no trace.
    EXPECT_EQ(mids, (std::vector<std::string>{"pip_901", "last"}));
    const auto untouched = events->GetEventByID(902);
    // Request 902 must still be stored and without a reply. Had the foreign id been matched by its
    // number alone, 902 would have been answered.
    ASSERT_TRUE(untouched.has_value());
    EXPECT_FALSE(untouched->sys_bHasReply);
}

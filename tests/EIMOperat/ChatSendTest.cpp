// Sending chat messages: the exact stanza of every body kind on the wire of the loopback IM
// server, escaping of hostile text, the send's event 29, the room message's token, refusals,
// and event 29 timing out when the stanza is never written.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "EIMObject/CEIMMUCMsg.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "EIMObject/CEIMUserLocation.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CQueue.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using enginetest::RecordingDelegate;
using kvtest::ImStanza;

namespace {

// Holds all five characters that XML escapes, plus a CDATA end. The letters between them show in a
// failed comparison which character went wrong. The > of ]]> must be escaped like a single one,
// and & must be replaced once only: &amp; and not &amp;amp;.
constexpr const char* kChatHostile = "a&b'c>d<e\"f]]>g";
constexpr const char* kChatHostileEscaped = "a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g";

// Builds a new fix on each call, because a send writes to the object it is given and a shared one
// would carry that change into the next case. The fractions are exact in binary, so six decimals
// print them without rounding: 0.125 becomes 0.125000.
std::shared_ptr<CEIMUserLocation> fullFix()
{
    auto l = std::make_shared<CEIMUserLocation>();
    l->setlocationType(2);
    l->setlongitude(116.5);
    l->setlatitude(-39.25);
    l->setaltitude(0.125);
    l->sethorizontalAccuracy(10);
    l->setverticalAccuracy(20);
    l->setspeed(1.5);
    l->setdirection(270);
    // Seconds on this side, milliseconds on the wire: 1.5 goes out as 1500. The half second would
    // be lost if the value were cut to whole seconds before the multiplication.
    l->settimestamp(ns::Date(1.5));
    l->setcountryCode("CN");
    l->setcity(kChatHostile);
    l->settext("Zhongguancun");
    return l;  // provider left nil: it must go out as "0"
}

// Compared as a whole string, so element order counts as well as content. Fields that fullFix
// leaves unset, such as province_code or the map's pic and url, still go out as empty elements.
constexpr const char* kFullFixExtension =
    "<x xmlns='tavor:location'><location><type>2</type><info><longitude>116.500000</longitude>"
    "<latitude>-39.250000</latitude><altitude>0.125000</altitude><horizontal_accuracy>10.000000"
    "</horizontal_accuracy><vertical_accuracy>20.000000</vertical_accuracy><speed>1.500000</speed>"
    "<direction>270.000000</direction><timestamp>1500</timestamp><location_provider>0"
    "</location_provider><country_code>CN</country_code><province_code></province_code><city_code>"
    "</city_code><district_code></district_code><tel_area_code></tel_area_code><country></country>"
    "<province></province><city>a&amp;b&apos;c&gt;d&lt;e&quot;f]]&gt;g</city><district></district>"
    "<street></street><postal_code></postal_code><text>Zhongguancun</text></info><map><pic></pic>"
    "<url></url></map></location></x>";

// Looks at message stanzas only, so an iq of the login with a similar fragment cannot match. The
// result can be empty, so callers assert has_value() before they read it.
std::optional<ImStanza> messageWith(const kvtest::ImServer& server, const std::string& fragment)
{
    return server.waitForStanza(
        [&](const ImStanza& s) { return s.name == "message" && s.contains(fragment); }, std::chrono::seconds(10));
}

}  // namespace

TEST_F(LoggedInChatTest, SingleChatStanzasAreExactAndEscapedOnce)
{
    // The first group of fields is what the caller passes in, the later group what must appear on
    // the wire. The face given and the face written differ: flag holds the second one.
    struct Case {
        const char* name;
        std::string peer;
        int face;
        std::string msg;
        bool withFix;
        std::string peerOnWire;
        int flag;
        std::string body;
        std::string extension;
        std::optional<std::string> providerAfter;  // the fix's provider after the send
    };
    // Kinds 0 and 6 go out with face 0, the others here with face 1. Kinds 3, 4 and 5 wrap the
    // token, so T42 becomes /im:T42/, while 1, 2 and the unknown 9 keep their text. Kind 6 drops
    // the text and is the only one to write the fix; with kind 0 the fix stays off the wire, yet
    // its provider is still filled in.
    const Case cases[] = {
        {"plain hostile text", "bob@company1", 0, kChatHostile, false, "bob@company1", 0, kChatHostileEscaped, "", {}},
        {"emoticon text", "bob@company1", 1, "hi /fs:3/", false, "bob@company1", 1, "hi /fs:3/", "", {}},
        {"custom face", "bob@company1", 2, "/fu:9/", false, "bob@company1", 1, "/fu:9/", "", {}},
        {"picture token", "bob@company1", 3, "T42", false, "bob@company1", 1, "/im:T42/", "", {}},
        {"voice token", "bob@company1", 4, "T43", false, "bob@company1", 1, "/au:T43/", "", {}},
        {"video token", "bob@company1", 5, "T44", false, "bob@company1", 1, "/vi:T44/", "", {}},
        {"location with fix", "bob@company1", 6, "ignored", true, "bob@company1", 0, "", kFullFixExtension, "0"},
        {"location without fix", "bob@company1", 6, "ignored", false, "bob@company1", 0, "", "", {}},
        {"text with a fix", "bob@company1", 0, "x", true, "bob@company1", 0, "x", "", "0"},
        {"unknown kind keeps its text", "bob@company1", 9, "t<", false, "bob@company1", 1, "t&lt;", "", {}},
        {"hostile peer address", "b'o>b@company1", 0, "x", false, "b&apos;o&gt;b@company1", 0, "x", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case: event 29 of the case before would otherwise satisfy the
        // wait below at once, with the wrong message in it.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        auto msg = std::make_shared<CEIMSUCMsg>();
        msg->setFromJID(c.peer);
        msg->setFace(c.face);
        msg->setMsg(c.msg);
        auto fix = c.withFix ? fullFix() : nullptr;
        // An accepted single chat returns its id number, which is at least 1. The stanza is then
        // found by that number, so a refusal has to stop the test here.
        const int n = process_.SUC_SendMsglocation(msg, fix);
        ASSERT_GE(n, 1);
        const std::string id = "pip_" + std::to_string(n);
        // The closing quote belongs to the fragment: without it a search for pip_1 would also find
        // pip_10.
        const auto sent = messageWith(*server_, "id='" + id + "'");
        ASSERT_TRUE(sent.has_value());
        EXPECT_TRUE(sent->secure);
        // The peer is given as a bare address and the send adds /pip to it. With face 3 and T42
        // the text is <message to='bob@company1/pip' type='chat' id='pip_N'><body
        // face='1'>/im:T42/</body></message>, where N is the number returned above.
        EXPECT_EQ(sent->text, "<message to='" + c.peerOnWire + "/pip' type='chat' id='" + id + "'><body face='" +
                                  std::to_string(c.flag) + "'>" + c.body + "</body>" + c.extension + "</message>");
        // The send changes the caller's own fix: its nil provider reads "0" afterwards, even where
        // no location was written.
        if (fix) {
            EXPECT_EQ(fix->locationProvider(), c.providerAfter);
        }
        const auto heard = delegate_->waitFor(kEventSUCSendMsg, kWait);
        ASSERT_EQ(heard.event, kEventSUCSendMsg);
        EXPECT_EQ(heard.status, kEventStatusDone);
        EXPECT_EQ(heard.errorCode, kEventErrorNone);
        // Compares pointers: the event hands back the very object that was sent, which lets a
        // listener tell which message it reports.
        EXPECT_EQ(heard.inParam, msg);
    }
}

TEST_F(LoggedInChatTest, RoomMessageCarriesTheResponseTokenAndNoId)
{
    auto msg = std::make_shared<CEIMMUCMsg>();
    msg->setRoomID("room'1@conference.company1");
    msg->setFace(3);
    msg->setMsg("T7");
    // A room send returns a plain acceptance code and no id number, so the stanza has to be found
    // by its type.
    ASSERT_EQ(process_.MUC_SendMsglocation(msg, nullptr), kEIMAccepted);
    const auto sent = messageWith(*server_, "type='groupchat'");
    ASSERT_TRUE(sent.has_value());
    const std::string uid = CGlbParam::instance().LoginInfo()->UID();
    // An empty UID would reduce the prefix check below to a lone underscore.
    ASSERT_FALSE(uid.empty());
    // The login's auth ids took 1 and 2; the room message took the next number.
    const std::string resp = sent->text.substr(sent->text.find("resp='") + 6);
    const std::string token = resp.substr(0, resp.find('\''));
    EXPECT_EQ(token.rfind(uid + "_", 0), 0u) << token;
    // The token is put in as received, since its number depends on what was sent before. This line
    // therefore proves everything around the token, and the prefix check above covers the token
    // itself.
    EXPECT_EQ(sent->text, "<message to='room&apos;1@conference.company1' type='groupchat'><body face='1' resp='" +
                              token + "'>/im:T7/</body></message>");
    EXPECT_TRUE(sent->attribute("id").empty());
}

TEST_F(EngineTest, RefusedSendsWriteNothingAndConsumeNoId)
{
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    login->setResource("pip");
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID("bob@company1");
    auto room = std::make_shared<CEIMMUCMsg>();
    room->setRoomID("r@conference.company1");
    CGlbParam& glb = CGlbParam::instance();

    // Both messages carry a valid address here, so the state alone can be the reason for the
    // refusal.
    for (int state : {kEIMStatusOpen, kEIMStatusPaused}) {
        SCOPED_TRACE(state);
        glb.setEIMStatus(state);
        EXPECT_EQ(process.SUC_SendMsglocation(msg, nullptr), kEIMWrongState);
        EXPECT_EQ(process.MUC_SendMsglocation(room, nullptr), kEIMWrongState);
    }
    // Sends are accepted in this state, which leaves the missing argument as the only cause of the
    // next four refusals. A null message and one without an address give the same code.
    glb.setEIMStatus(kEIMStatusConnecting);
    auto noPeer = std::make_shared<CEIMSUCMsg>();
    auto noRoom = std::make_shared<CEIMMUCMsg>();
    EXPECT_EQ(process.SUC_SendMsglocation(nullptr, nullptr), kEIMMissingArgument);
    EXPECT_EQ(process.SUC_SendMsglocation(noPeer, nullptr), kEIMMissingArgument);
    EXPECT_EQ(process.MUC_SendMsglocation(nullptr, nullptr), kEIMMissingArgument);
    EXPECT_EQ(process.MUC_SendMsglocation(noRoom, nullptr), kEIMMissingArgument);
    EXPECT_EQ(glb.SendQueue()->count(), 0u);
    // Presence requests need the login exchange under way.
    EXPECT_EQ(process.SetUserStatusStatusDisplay(10, ""), kEIMWrongState);
    EXPECT_EQ(process.GetContactPresencerequestTotalPresence("bob@company1", false), kEIMWrongState);
    EXPECT_EQ(process.GetUnCorpContactPresence("c1"), kEIMWrongState);
    EXPECT_EQ(glb.SendQueue()->count(), 0u);
    // Accepted while connecting: the first id number, waiting in the queue for the login.
    EXPECT_EQ(process.SUC_SendMsglocation(msg, nullptr), 1);
    EXPECT_EQ(glb.SendQueue()->count(), 1u);
}

TEST_F(EngineTest, UnwrittenSingleChatMessageTimesOutAfterFiveSeconds)
{
    auto clock = std::make_shared<dispatch::ManualClock>(1000.0);
    // Declared before the engine and so destroyed after it: the engine lives wholly on the manual
    // clock, timers included.
    dispatch::ScopedClock scoped(clock);
    CEIMProcess process;
    auto login = std::make_shared<CEIMLoginInfo>();
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(login, kConnectTypeTcp, 1, "", 0), 0);
    CGlbParam::instance().setEIMStatus(kEIMStatusConnecting);  // the queue holds it: never written
    auto msg = std::make_shared<CEIMSUCMsg>();
    msg->setFromJID("bob@company1");
    ASSERT_EQ(process.SUC_SendMsglocation(msg, nullptr), 1);
    clock->advance(4.9);
    // The clock now stands at 1005.1, which is 5.1 seconds after the send and just past the limit.
    clock->advance(0.2);
    const auto heard = delegate_->waitFor(kEventSUCSendMsg, kWait);
    ASSERT_EQ(heard.event, kEventSUCSendMsg);
    EXPECT_EQ(heard.status, kEventStatusTimedOut);
    EXPECT_EQ(heard.inParam, msg);
    (void)process.Close();
}

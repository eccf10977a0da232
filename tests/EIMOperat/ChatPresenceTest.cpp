// Pushed presence through the loopback IM server: contacts' status (56), push status (119) and
// signature (121) in order, room members' presence not reported as contacts, and a presence
// completing the pending request its id names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/EIMStruct/PresenceRecords.h"
#include "tests/support/ChatTestFixture.h"

using chattest::kWait;
using chattest::LoggedInChatTest;
using enginetest::HeardEvent;
using enginetest::RecordingDelegate;

namespace {

// One event in a compact form: "56 jid/resource status 'text'", "119 jid push", "121 jid 'sign'".
std::string describePresence(const HeardEvent& e)
{
    // The kind is chosen by the type of the record and not by the event number, so 56, 119 and 121
    // are fixed texts here. The slash is printed even without a resource, which is why a bare
    // address reads "bob@company1/".
    if (auto s = std::dynamic_pointer_cast<EIM_ContactStatus>(e.outParam)) {
        return "56 " + s->JID() + "/" + s->Resource() + " " + std::to_string(s->StatusID()) + " '" +
               s->DisplayStatus() + "'";
    }
    if (auto p = std::dynamic_pointer_cast<EIM_ContactPushStatus>(e.outParam)) {
        return "119 " + p->JID() + " " + std::to_string(p->pushStatus());
    }
    if (auto r = std::dynamic_pointer_cast<EIM_ContactSignatureResult>(e.outParam)) {
        std::string out = "121";
        // The entries of one signature event are joined in a single line, so an unexpected second
        // entry would change the text and fail the comparison.
        for (const auto& s : r->contactSignatureList()) out += " " + s->jid() + " '" + s->signature() + "'";
        return out;
    }
    // A record of another type gives the event number and " ?", which matches no expected line. An
    // unexpected event is thus noticed instead of being skipped.
    return std::to_string(e.event) + " ?";
}

}  // namespace

TEST_F(LoggedInChatTest, PushedPresenceReportsStatusPushStatusAndSignature)
{
    struct Case {
        const char* name;
        std::string stanza;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"available with status", "<presence from='bob@company1/pip'><status id='21'>out &lt;lunch&gt;</status></presence>",
         {"56 bob@company1/pip 21 'out <lunch>'"}},
        {"no status child is online", "<presence from='bob@company1'/>", {"56 bob@company1/ 10 ''"}},
        {"unavailable with mobile push", "<presence from='bob@company1/pip' type='unavailable'><x xmlns='tavor:mobile_push'/></presence>",
         {"56 bob@company1/pip 0 ''", "119 bob@company1 1"}},
        {"unavailable without mobile push", "<presence from='bob@company1' type='unavailable'/>",
         {"56 bob@company1/ 0 ''", "119 bob@company1 0"}},
        {"signature first, then status", "<presence from='bob@company1/pip'><x xmlns='tavor:u_sign'><sign>hi &amp; bye</sign></x></presence>",
         {"121 bob@company1 'hi & bye'", "56 bob@company1/pip 10 ''"}},
        {"room member is not a contact", "<presence from='r1@cf.company1/carol'/>", {}},
        {"bare room address is a contact", "<presence from='r1@cf.company1'/>", {"56 r1@cf.company1/ 10 ''"}},
        {"subscribe reports nothing", "<presence from='bob@company1' type='subscribe'/>", {}},
        {"no from reports nothing", "<presence type='unavailable'/>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is replaced for each row because the whole list of events is compared, and
        // events of an earlier row would be counted in.
        delegate_ = std::make_shared<RecordingDelegate>();
        process_.setDelegate(delegate_);
        ASSERT_TRUE(server_->push(c.stanza));
        // Three of the rows expect no event at all, which cannot be waited for. The extra presence
        // follows on the same connection, so once it is heard the stanza before it has been
        // handled.
        ASSERT_TRUE(server_->push("<presence from='sentinel@company1'/>"));
        std::vector<std::string> heard;
        ASSERT_TRUE(enginetest::pumpUntil(
            [&] {
                // The list is built anew on each poll, since appending to it would repeat the
                // events already described.
                heard.clear();
                for (const auto& e : delegate_->events()) heard.push_back(describePresence(e));
                return !heard.empty() && heard.back() == "56 sentinel@company1/ 10 ''";
            },
            kWait));
        // The extra presence is known to be the last entry and is removed, so that only the events
        // of the row remain.
        heard.pop_back();
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(LoggedInChatTest, PresenceCompletesThePendingRequestItsIdNames)
{
    auto events = CGlbParam::instance().EventProcess();
    ASSERT_NE(events, nullptr);
    // Request 950 is entered by hand with event 20, as no send is needed: the id pip_950 on the
    // presence is enough to find it.
    events->AddEventInfoEventTypeInParamMaxDelayTime(950, 20, nullptr, 60);
    ASSERT_TRUE(server_->push("<presence id='pip_950' from='bob@company1/pip'/>"));
    const auto done = delegate_->waitFor(20, kWait);
    ASSERT_EQ(done.event, 20);
    EXPECT_EQ(done.status, kEventStatusDone);
    EXPECT_EQ(done.errorCode, kEventErrorNone);
}

TEST_F(LoggedInChatTest, OwnStatusStanzasAreExactWithTheTextEscaped)
{
    struct Case {
        const char* name;
        int status;
        std::string text;
        std::string wire;
    };
    // Online is sent without a show element, while 21 gives away and 31 gives dnd. An empty text
    // still leaves an empty status element on the wire.
    const Case cases[] = {
        {"online without text", 10, "", "<presence><status id='10'></status><priority>0</priority></presence>"},
        {"away with hostile text", 21, "at <lunch> & 'out'",
         "<presence><show>away</show><status id='21'>at &lt;lunch&gt; &amp; &apos;out&apos;</status>"
         "<priority>0</priority></presence>"},
        {"busy", 31, "x", "<presence><show>dnd</show><status id='31'>x</status><priority>0</priority></presence>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(process_.SetUserStatusStatusDisplay(c.status, c.text), kEIMAccepted);
        // The whole stanza is compared, so an added attribute or a changed order of elements ends
        // in a wait without result.
        const auto sent = server_->waitForStanza(
            [&](const kvtest::ImStanza& s) { return s.name == "presence" && s.text == c.wire; });
        EXPECT_TRUE(sent.has_value());
        EXPECT_EQ(CGlbParam::instance().UserStatus(), c.status);
    }
    // A code outside the table sends nothing but is stored.
    ASSERT_EQ(process_.SetUserStatusStatusDisplay(25, "no"), kEIMAccepted);
    EXPECT_EQ(CGlbParam::instance().UserStatus(), 25);
    // Offline ends the stream instead of sending a presence.
    ASSERT_EQ(process_.SetUserStatusStatusDisplay(0, ""), kEIMAccepted);
    EXPECT_TRUE(server_->waitForStanza(
                          [](const kvtest::ImStanza& s) { return s.kind == kvtest::ImStanza::Kind::StreamEnd; })
                    .has_value());
    // This check has to come after the end of the stream. Nothing can follow that, so a presence
    // with code 25 would already be among the stanzas the server has received.
    for (const auto& s : server_->stanzas()) EXPECT_FALSE(s.contains("id='25'"));
}

TEST_F(LoggedInChatTest, PresencePollsGiveEvent99WithEveryStatusEntry)
{
    // The script must be set before the first poll. It answers only presence queries and returns
    // an untouched reply for everything else. The kind of query decides the outcome: corp_online
    // gets an error and the other one a list of three entries. Both copy the id of the request, by
    // which the answer finds its poll.
    server_->setScript([](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (s.name != "iq" || !s.contains("tavor:presence")) return reply;
        reply.action = kvtest::ImServer::Reply::Action::Answer;
        if (s.contains("corp_online")) {
            reply.text = "<iq type='error' id='" + s.attribute("id") + "'><error code='404' type='cancel'/></iq>";
        } else {
            reply.text = "<iq type='result' id='" + s.attribute("id") +
                         "'><query xmlns='tavor:presence'><status user='bob@company1/pip' type='available' "
                         "id='21'>out &amp; about</status><status user='eve@company1' type='unavailable'/>"
                         "<status user='dan@company1' id='1x'/></query></iq>";
        }
        return reply;
    });
    ASSERT_EQ(process_.GetContactPresencerequestTotalPresence("bob@company1,e'v<e@company1", false), kEIMAccepted);
    const auto asked = server_->waitForStanza([](const kvtest::ImStanza& s) { return s.contains("user_online"); });
    ASSERT_TRUE(asked.has_value());
    // The addresses are escaped as one text with the comma kept as separator, so e'v<e@company1 is
    // sent as e&apos;v&lt;e@company1.
    EXPECT_TRUE(asked->contains("<users>bob@company1,e&apos;v&lt;e@company1</users>"));
    EXPECT_TRUE(asked->contains("to='es'"));
    const auto heard = delegate_->waitFor(99, kWait);
    ASSERT_EQ(heard.event, 99);
    EXPECT_EQ(heard.status, kEventStatusDone);
    auto result = std::dynamic_pointer_cast<EIM_ContactPresenceResult>(heard.outParam);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->StatusList().size(), 3u);
    EXPECT_EQ(result->StatusList()[0]->JID(), "bob@company1");
    EXPECT_EQ(result->StatusList()[0]->Resource(), "pip");
    EXPECT_EQ(result->StatusList()[0]->StatusID(), 21);
    EXPECT_EQ(result->StatusList()[0]->DisplayStatus(), "out & about");
    EXPECT_EQ(result->StatusList()[1]->JID(), "eve@company1");
    EXPECT_EQ(result->StatusList()[1]->StatusID(), 0);
    // The entry for dan has the id "1x" and no type. It is not read as 1 but gives 0, the same
    // status as the unavailable entry without an id, and it still keeps its place in the list.
    EXPECT_EQ(result->StatusList()[2]->StatusID(), 0);

    // The second poll reports event 99 as well. With the old recorder the wait could return the
    // successful answer of the first one.
    delegate_ = std::make_shared<RecordingDelegate>();
    process_.setDelegate(delegate_);
    ASSERT_EQ(process_.GetUnCorpContactPresence("c1,c2"), kEIMAccepted);
    const auto failed = delegate_->waitFor(99, kWait);
    ASSERT_EQ(failed.event, 99);
    EXPECT_EQ(failed.status, kEventStatusFailed);
    EXPECT_EQ(failed.errorCode, 404);
}

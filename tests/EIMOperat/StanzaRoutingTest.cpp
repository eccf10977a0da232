// Who may tell the client what to do: the router's one table checks every inbound element's
// sender, the stream's TLS and the login phase before any handler runs. First the table itself
// (element, namespace, sender, TLS, phase -> handled or dropped), then the forgeries and the
// pre-TLS challenge that were once obeyed, over the loopback IM server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMvCard.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/EIMStruct/EIM_StringRecord.h"
#include "EIMOperat/EIMStruct/ServerInfoRecords.h"
#include "tests/support/ChatTestFixture.h"
#include "tests/support/LogCapture.h"

using chattest::ChatServerTest;
using chattest::LoggedInChatTest;
using chattest::withId;
using enginetest::EngineTest;
using enginetest::withNode;

namespace {

// A router whose processors only note which of them was called.
class NotingRouter : public CNetDataProcess {
public:
    // Stays empty until a processor runs. Each case gets a new router, so an empty value means
    // that this case reached none of them.
    std::string called;
    // The overrides touch neither the node nor the login info, which is why the table can route
    // with a null login info.
    void ProcessMessageUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "message"; }
    void ProcessPresenceUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "presence"; }
    void RecvIQ_ProTavorMsgUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "notice"; }
    void ProTavorStop_serviceUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "stop"; }
    void ProTavor_FRUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "ft"; }
    void ProTavorSysMsgUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "sysmsg"; }
    void ProTavorEventUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "event"; }
    void ProTavorSyncUserData(tagXmlNode*, CEIMLoginInfo*) override { called = "sync"; }
};

struct Noting : EIMIQDelegate {
    int calls = 0;
    void IQCallbackIqNodeUserData(int, tagXmlNode*, CEIMLoginInfo*) override { ++calls; }
};

// Builds the stream state that the router judges by. Domain and account are the same throughout,
// so cases differ only in phase and TLS. The domain company1 is accepted as a sender although the
// server is es, because it is the domain of the own JID.
EIMStreamFacts facts(unsigned phase, bool tlsUsed, bool validated)
{
    EIMStreamFacts f;
    f.phase = phase;
    f.tlsUsed = tlsUsed;
    f.tlsValidated = validated;
    f.serverDomain = "es";
    f.ownJid = "alice@company1";
    return f;
}

// tlsUsed says that the stream is meant to run over TLS, tlsValidated that this has been achieved.
// True and false together therefore describe a stream still on its way to TLS.
const EIMStreamFacts kBeforeTls = facts(kPhaseSecuring, true, false);
const EIMStreamFacts kAuthenticating = facts(kPhaseAuthenticating, true, true);
const EIMStreamFacts kLoggedIn = facts(kPhaseLoggedIn, true, true);
const EIMStreamFacts kLoggedInUnsecured = facts(kPhaseLoggedIn, true, false);  // TCP that skipped TLS
// Differs from the unsecured state above only in tlsUsed. A stream that was never meant to use TLS
// may carry chats, while one that should have and did not may not.
const EIMStreamFacts kPlainHttpAllowed = facts(kPhaseLoggedIn, false, false);
// TLS is in order here, so a presence dropped in this state is dropped for its phase alone.
const EIMStreamFacts kPaused = facts(kPhaseNone, true, true);

std::string push(const std::string& ns, const std::string& from)
{
    // An empty sender leaves the attribute out instead of writing from='', because a push without
    // any from is a case of its own and counts as coming from the server.
    const std::string fromAttr = from.empty() ? "" : " from='" + from + "'";
    return "<iq type='set'" + fromAttr + " to='alice@company1/pip' id='s1'><query xmlns='" + ns + "'/></iq>";
}

const std::string kSasl = "urn:ietf:params:xml:ns:xmpp-sasl";
const std::string kTls = "urn:ietf:params:xml:ns:xmpp-tls";

struct RouteCase {
    const char* name;
    std::string xml;
    EIMStreamFacts facts;
    // Needed beside the processor name: an accepted answer or login element returns true without
    // calling any of the noted processors, so the name alone could not tell it from a dropped one.
    bool handled;
    std::string processor;  // the processor that must run ("" for the login's and answers)
};

class StanzaRoutingTable : public EngineTest {};

TEST_F(StanzaRoutingTable, ChecksSenderTlsAndPhaseBeforeAnyHandler)
{
    // Must be taken before Open, which starts a new session with new tokens. Taken afterwards it
    // would be the valid id of request 7, and the case that expects it to be refused would fail.
    const std::string idOfTheSessionBefore = IqProcess::IqIdText(7);
    IqProcess::Open();
    auto ordinary = std::make_shared<Noting>();
    auto loginStep = std::make_shared<Noting>();
    auto toBob = std::make_shared<Noting>();
    auto toOwnAccount = std::make_shared<Noting>();
    // No address is given, so this request counts as sent to the server, and answers from other
    // users or foreign domains must not reach it.
    IqProcess::IqAddIQCallback(7, ordinary);
    // A login step is accepted only while the login runs. The table sends the same answer to
    // number 8 in both phases to show this.
    IqProcess::IqAddLoginStepCallback(8, loginStep);
    // With an address given, only that address may answer. For this request even the server, or an
    // answer without a from, is refused.
    IqProcess::IqAddIQCallback(9, toBob, "bob@company1");
    // The capitals are deliberate: the account in the stream facts is in lower case, so the match
    // must ignore case. An answer without a from counts as coming from the own account.
    IqProcess::IqAddIQCallback(10, toOwnAccount, "Alice@Company1");
    // The id is built when the lambda is called, after Open, so it carries the token of the
    // current session.
    const auto answer = [](int n, const std::string& from) {
        const std::string fromAttr = from.empty() ? "" : " from='" + from + "'";
        return "<iq type='result' id='" + IqProcess::IqIdText(n) + "'" + fromAttr + "/>";
    };
    const auto answerWithId = [](const std::string& id) { return "<iq type='result' id='" + id + "' from='es'/>"; };
    // Number 7 with the token of another number.
    const std::string otherToken = "pip_7_" + IqProcess::IqIdToken(6);

    const std::string bob = "from='bob@company1/pad'";
    // The order of the answer cases matters. The refused ones for number 7 from wrong senders or
    // with wrong ids come before the good one, which then shows that they left the request
    // registered; number 9 is arranged likewise. The shortened id keeps 12 characters: "pip_7_"
    // takes six, leaving six of the token, so a comparison by prefix would wrongly accept it.
    const std::vector<RouteCase> cases = {
        // Chats and presence: anybody, once logged in, on a secured stream.
        {"chat from another user", "<message " + bob + " type='chat'/>", kLoggedIn, true, "message"},
        {"chat before login", "<message " + bob + "/>", kAuthenticating, false, ""},
        {"chat on an unsecured TCP stream", "<message " + bob + "/>", kLoggedInUnsecured, false, ""},
        {"chat over allowed plain HTTP", "<message " + bob + "/>", kPlainHttpAllowed, true, "message"},
        {"presence from another user", "<presence " + bob + "/>", kLoggedIn, true, "presence"},
        {"presence while paused", "<presence " + bob + "/>", kPaused, false, ""},
        // Server pushes: the own server only.
        {"server move from the server", push("tavor:stop_service", "es"), kLoggedIn, true, "stop"},
        {"server move without from", push("tavor:stop_service", ""), kLoggedIn, true, "stop"},
        {"server move from the own account", push("tavor:stop_service", "alice@company1/pad"), kLoggedIn, true,
         "stop"},
        {"server move from the own domain", push("tavor:stop_service", "company1"), kLoggedIn, true, "stop"},
        {"server move from another user", push("tavor:stop_service", "mallory@company1/pip"), kLoggedIn, false, ""},
        {"server move from a foreign domain", push("tavor:stop_service", "evil.example"), kLoggedIn, false, ""},
        {"server move on an unsecured stream", push("tavor:stop_service", "es"), kLoggedInUnsecured, false, ""},
        {"upgrade notice from another user", push("tavor:sys_msg", "mallory@company1"), kLoggedIn, false, ""},
        {"upgrade notice from the server", push("tavor:sys_msg", "es"), kLoggedIn, true, "sysmsg"},
        {"notice from another user", push("tavor:msg", "mallory@company1/pip"), kLoggedIn, false, ""},
        {"group event from another user", push("tavor:event", "mallory@company1/pip"), kLoggedIn, false, ""},
        {"group event from the server", push("tavor:event", "es"), kLoggedIn, true, "event"},
        {"file notice from another user", push("tavor:ft", "mallory@company1"), kLoggedIn, false, ""},
        {"sync from the server", push("tavor:sync", "es"), kLoggedIn, true, "sync"},
        {"sync before login", push("tavor:sync", "es"), kAuthenticating, false, ""},
        {"a namespace nobody handles", push("tavor:unknown", "es"), kLoggedIn, false, ""},
        // Answers: by the whole id, from the address asked; the login's own answers only while
        // it runs.
        {"answer to a request from another user", answer(7, "mallory@company1/pip"), kLoggedIn, false, ""},
        {"answer to a request from a foreign domain", answer(7, "mallory@x"), kLoggedIn, false, ""},
        {"answer to a request with its number alone", answerWithId("pip_7"), kLoggedIn, false, ""},
        {"answer to a request with another number's token", answerWithId(otherToken), kLoggedIn, false, ""},
        {"answer to a request with a token cut short", answerWithId(IqProcess::IqIdText(7).substr(0, 12)), kLoggedIn,
         false, ""},
        {"answer to a request with more after the token", answerWithId(IqProcess::IqIdText(7) + "0"), kLoggedIn,
         false, ""},
        {"answer to a request with the id it had in the session before", answerWithId(idOfTheSessionBefore),
         kLoggedIn, false, ""},
        {"answer to a request from the server", answer(7, "es"), kLoggedIn, true, ""},
        {"answer before TLS", answer(7, ""), kBeforeTls, false, ""},
        {"login answer during the login", answer(8, ""), kAuthenticating, true, ""},
        {"login answer after the login", answer(8, ""), kLoggedIn, false, ""},
        {"answer to nothing asked", answer(99, ""), kLoggedIn, false, ""},
        {"answer to bob's card from the server", answer(9, "es"), kLoggedIn, false, ""},
        {"answer to bob's card without from", answer(9, ""), kLoggedIn, false, ""},
        {"answer to bob's card from another user", answer(9, "mallory@company1"), kLoggedIn, false, ""},
        {"answer to bob's card from bob", answer(9, "Bob@company1"), kLoggedIn, true, ""},
        {"answer to the own card without from", answer(10, ""), kLoggedIn, true, ""},
        // Login elements: their phase, their namespace, TLS first where it is used.
        {"TLS proceed before TLS", "<proceed xmlns='" + kTls + "'/>", kBeforeTls, true, ""},
        {"TLS proceed once secured", "<proceed xmlns='" + kTls + "'/>", kAuthenticating, false, ""},
        {"TLS failure before TLS", "<failure xmlns='" + kTls + "'/>", kBeforeTls, true, ""},
        {"SASL challenge before TLS", "<challenge xmlns='" + kSasl + "'>eA==</challenge>", kBeforeTls, false, ""},
        {"SASL challenge once secured", "<challenge xmlns='" + kSasl + "'>eA==</challenge>", kAuthenticating, true,
         ""},
        {"SASL challenge in another namespace", "<challenge xmlns='" + kTls + "'>eA==</challenge>", kAuthenticating,
         false, ""},
        {"SASL challenge after login", "<challenge xmlns='" + kSasl + "'>eA==</challenge>", kLoggedIn, false, ""},
        {"SASL success before TLS", "<success xmlns='" + kSasl + "'/>", kBeforeTls, false, ""},
        {"SASL failure before TLS", "<failure xmlns='" + kSasl + "'/>", kBeforeTls, false, ""},
        {"SASL failure once secured", "<failure xmlns='" + kSasl + "'/>", kAuthenticating, true, ""},
        {"stream features before TLS",
         "<stream:features xmlns:stream='http://etherx.jabber.org/streams'/>", kBeforeTls, true, ""},
        {"features in another namespace", "<features/>", kBeforeTls, false, ""},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        NotingRouter router;
        bool handled = false;
        // The router gets the facts from the case rather than from a live connection, so every
        // combination of phase and TLS can be tried without a server.
        withNode(c.xml, [&](tagXmlNode* node) { handled = router.routeElement(node, nullptr, c.facts); });
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(router.called, c.processor);
    }
    // The callbacks live through the whole table, so these totals also cover the refused cases.
    // Nine cases aim at number 7 and four at number 9, and one of each may get through. A higher
    // count means that a refused answer still reached its callback.
    EXPECT_EQ(ordinary->calls, 1);
    EXPECT_EQ(loginStep->calls, 1);
    EXPECT_EQ(toBob->calls, 1);
    EXPECT_EQ(toOwnAccount->calls, 1);
    EXPECT_TRUE(delegate_->events().empty()) << "a dropped element reports nothing";
}

// The two forged orders once obeyed, now pushed by the server as if another user had sent
// them: nothing is reported and the engine keeps its connection and server.
TEST_F(LoggedInChatTest, OrdersFromAnotherUserAreDroppedOverTheWire)
{
    // A harmless notice from the real server that does raise an event. It is pushed behind the
    // forged order, so once it has been heard the forged one has been dealt with, and an empty
    // collection means dropped rather than not yet read.
    const std::string sentinel = "<iq type='set' from='es' to='alice@company1/pip' id='sys9'>"
                                 "<query xmlns='tavor:sys_msg'><category>general</category><payload>"
                                 "<i18n lang='en'><text>hello</text></i18n></payload></query></iq>";
    // Each order is complete and well formed, and only the sender is wrong. If obeyed, the first
    // would move the client to another server and the second would report an upgrade with a
    // foreign URL.
    const std::vector<std::string> forgeries = {
        "<iq type='set' from='mallory@company1/pip' to='alice@company1/pip' id='x1'>"
        "<query xmlns='tavor:stop_service'><action>reset</action><orig-reset-info><eim-server>"
        "<item proto='tcp' host='10.6.6.6' port='5222'/></eim-server></orig-reset-info></query></iq>",
        "<iq type='set' from='mallory@company1/pip' to='alice@company1/pip' id='x2'>"
        "<query xmlns='tavor:sys_msg'><category>service</category><payload type='upgrade'>"
        "<url>http://evil.example/</url></payload></query></iq>",
    };
    for (const std::string& forged : forgeries) {
        SCOPED_TRACE(forged);
        EXPECT_TRUE(pushAndCollect(forged, sentinel, kEventSysMsg).empty());
        EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
    }
    // The count covers both orders, so it stays at one only if neither made the client connect
    // again.
    EXPECT_EQ(server_->connectionCount(), 1) << "no reconnect to another server";
}

const std::string kSysMsgSentinel = "<iq type='set' from='es' to='alice@company1/pip' id='sys9'>"
                                    "<query xmlns='tavor:sys_msg'><category>general</category><payload>"
                                    "<i18n lang='en'><text>hello</text></i18n></payload></query></iq>";

// Another user who can address alice answers her pending requests before the one asked does:
// with the request's id, from his own address or the server's where the request went to
// somebody else, and with the bare sequence number. None of it is taken, nothing of it is
// logged, and the request waits for its real answer (or its time-out) as before.
TEST_F(LoggedInChatTest, AnswersAreTakenOnlyFromTheAddressAsked)
{
    struct Case {
        const char* name;
        std::function<int(CEIMProcess&)> request;
        // Picks the request out of the other iq stanzas the client may have sent, since its id is
        // not known beforehand.
        std::string marker;  // in the request's text
        std::int16_t event;
        std::string forged;  // "{id}": the request's id, "{n}": its number alone
        std::string real;
        // Gets the one text to compare out of the event's result, whose record type differs from
        // case to case.
        std::function<std::string(const std::shared_ptr<ns::Object>&)> value;
    };
    const auto token = [](const std::string& from, const std::string& text) {
        return "<iq type='result' id='{id}' from='" + from + "' to='alice@company1/pip'><query xmlns='tavor:token'>"
               "<token>" + text + "</token></query></iq>";
    };
    // Takes the id as a parameter, unlike the token helper, because the forged cards need both the
    // full id and the bare number.
    const auto card = [](const std::string& id, const std::string& from, const std::string& name) {
        return "<iq type='result' id='" + id + "' from='" + from + "' to='alice@company1/pip'><vCard xmlns="
               "'vcard-temp'><FN>" + name + "</FN></vCard></iq>";
    };
    // Sender and id are tested separately. Some forged answers have the full id but a wrong
    // sender; the others come from the address asked but carry the number without its token. For
    // the card, the server and alice's own account are wrong senders too, because the request went
    // to bob.
    const Case cases[] = {
        {"a request to the server", [](CEIMProcess& p) { return p.GetToken(std::make_shared<EIM_RequestToken>()); },
         "tavor:token", kEventToken,
         token("mallory@company1/pip", "forged") + token("mallory@company1", "forged") +
             withId(token("es", "guessed"), "pip_{n}"),
         token("es", "real"),
         [](const std::shared_ptr<ns::Object>& out) {
             auto record = std::dynamic_pointer_cast<EIM_StringRecord>(out);
             // A result of the wrong type gives "(none)", which differs from "real", so the check
             // fails with a readable message instead of following a null pointer.
             return record ? record->Text() : std::string("(none)");
         }},
        {"a request to another user", [](CEIMProcess& p) { return p.GetvCarduserPhoto("bob@company1", false); },
         "vcard-temp", kEventGetvCard,
         card("{id}", "mallory@company1/pip", "forged") + card("{id}", "es", "forged") +
             card("{id}", "alice@company1", "forged") + card("pip_{n}", "bob@company1", "guessed"),
         card("{id}", "bob@company1", "real"),
         [](const std::shared_ptr<ns::Object>& out) {
             auto record = std::dynamic_pointer_cast<CEIMvCard>(out);
             return record ? record->Name() : std::string("(none)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listenAfresh();
        // Starts before the request so that it sees every line the forged answers cause, and ends
        // with the case so that lines of one case are not counted for the next.
        kvtest::LogCapture log;
        ASSERT_EQ(c.request(process_), kEIMAccepted);
        const auto sent =
            server_->waitForStanza([&](const kvtest::ImStanza& s) { return s.name == "iq" && s.contains(c.marker); });
        ASSERT_TRUE(sent.has_value());
        // The id is read from the stanza as it went over the wire, so the forged answers match
        // what the client really sent.
        const std::string id = sent->attribute("id");
        // The number inside the id is also the key under which the event process keeps the pending
        // request, which the lookup further down relies on.
        const int n = IqProcess::IqIdNumber(id, "pip_");
        ASSERT_GT(n, 0);
        std::string forged = withId(c.forged, id);
        // Replaces each {n} in turn. Only digits are put in, so the search cannot find its own
        // replacement and the loop ends.
        for (std::size_t at = forged.find("{n}"); at != std::string::npos; at = forged.find("{n}")) {
            forged.replace(at, 3, std::to_string(n));
        }
        EXPECT_TRUE(pushAndCollect(forged, kSysMsgSentinel, kEventSysMsg).empty());
        // The forged answers must not use up the request. If one did, the real answer below would
        // find nothing waiting.
        EXPECT_TRUE(CGlbParam::instance().EventProcess()->GetEventByID(n).has_value()) << "still waiting";
        // The two words occur only in the contents of the forged answers, so finding either in a
        // line would mean that refused content had been written to the log.
        for (const std::string& line : log.lines) {
            EXPECT_EQ(line.find("forged"), std::string::npos) << line;
            EXPECT_EQ(line.find("guessed"), std::string::npos) << line;
        }
        // Shows that the answers arrived and were turned away for their sender. Without this, the
        // checks above would also pass if the stanzas had never been read.
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
            return line.find("not sent by the address the request went to") != std::string::npos;
        }));

        // Uses the same id as the forged answers with the full id, so the sender is what makes the
        // difference. It is pushed only after the pending check, since it completes the request.
        ASSERT_TRUE(server_->push(withId(c.real, id)));
        const auto heard = delegate_->waitFor(c.event, chattest::kWait);
        EXPECT_TRUE(chattest::isEvent(heard, c.event, kEventStatusDone, kEventErrorNone));
        EXPECT_EQ(c.value(heard.outParam), "real");
    }
}

// A request no route serves is refused as every XMPP entity must; answers and errors never are.
TEST_F(LoggedInChatTest, UnservedRequestsAreAnsweredServiceUnavailable)
{
    std::size_t seen = 0;  // stanzas the server had received before the case
    // Reads seen by reference, so each call looks only at what the server received since the
    // current case began. Refusals from earlier cases stay in the server's list and would
    // otherwise be counted again.
    const auto refusals = [&] {
        std::vector<std::string> found;
        const auto all = server_->stanzas();
        for (std::size_t i = seen; i < all.size(); ++i) {
            if (all[i].name == "iq" && all[i].attribute("type") == "error") found.push_back(all[i].text);
        }
        return found;
    };
    struct Case {
        const char* name;
        std::string pushed;
        std::string refusal;  // "" for none
    };
    // A refusal goes back to the from of the request and repeats its id, escaped anew: v&amp;1 is
    // read as v&1 and written as v&amp;1. Without a from there is no to attribute. A known
    // namespace from a wrong sender gets the same refusal as an unknown one. Results and errors
    // get none, or two clients could answer each other's errors without end.
    const Case cases[] = {
        {"a get nobody serves", "<iq type='get' from='bob@company1/pad' to='alice@company1/pip' id='v&amp;1'>"
                                "<query xmlns='jabber:iq:version'/></iq>",
         "<iq type='error' to='bob@company1/pad' id='v&amp;1'><error code='503' type='cancel'><service-unavailable "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
        {"a set without a from or a query", "<iq type='set' id='s2'><ping xmlns='urn:xmpp:ping'/></iq>",
         "<iq type='error' id='s2'><error code='503' type='cancel'><service-unavailable "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
        {"a server order from another user", "<iq type='set' from='mallory@company1/pip' id='s3'>"
                                             "<query xmlns='tavor:sys_msg'><category>general</category></query></iq>",
         "<iq type='error' to='mallory@company1/pip' id='s3'><error code='503' type='cancel'><service-unavailable "
         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
        {"an answer to nothing asked", "<iq type='result' from='es' id='pip_999'/>", ""},
        {"an error to nothing asked", "<iq type='error' from='bob@company1/pad' id='x5'><error type='cancel'>"
                                      "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
         ""},
        {"an iq without a type", "<iq from='bob@company1/pad' id='x6'><query xmlns='jabber:iq:version'/></iq>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the push, or a quick refusal could fall before the starting point and
        // be missed.
        seen = server_->stanzas().size();
        // The sentinel is a request of type set as well, but a route serves it, so it adds no
        // refusal of its own.
        EXPECT_TRUE(pushAndCollect(c.pushed, kSysMsgSentinel, kEventSysMsg).empty());
        if (c.refusal.empty()) {
            // The refusal would have been queued before the sentinel was handled; the queue
            // writes one stanza per tick.
            enginetest::pumpUntil([] { return false; }, 0.3);
            EXPECT_TRUE(refusals().empty());
        } else {
            // The refusal passes through the send queue and may still be on its way when the
            // sentinel is heard, so the engine is kept running until it arrives.
            EXPECT_TRUE(enginetest::pumpUntil([&] { return !refusals().empty(); }, chattest::kWait));
            // Comparing whole lists checks the number as well as the text: a second refusal of the
            // same request would fail here.
            EXPECT_EQ(refusals(), std::vector<std::string>{c.refusal});
        }
    }
    // Refusing a request is no stream error, so after all the cases the client must still be
    // logged in.
    EXPECT_EQ(process_.GetEIMStatus(), kEIMStatusLoggedIn);
}

// A SASL challenge before STARTTLS must never be answered: the answer is a digest made from the
// password hash, and before TLS it would go out in clear.
TEST_F(ChatServerTest, ChallengeBeforeTlsIsNeverAnswered)
{
    // The server answers STARTTLS with a challenge, then refuses TLS: the refusal is reported,
    // so the challenge before it has been read by then.
    server_->setScript([](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        // The reply is tied to the client's own starttls, so the challenge arrives at the moment
        // when TLS has been asked for but is not yet running.
        if (s.name == "starttls") {
            reply.action = kvtest::ImServer::Reply::Action::Answer;
            // Both elements travel in one reply with the challenge first. The other way round, the
            // refusal could end the login before the challenge was read, and the test would prove
            // nothing.
            reply.text = "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                         "cmVhbG09ImVzIixub25jZT0iMTIzIixxb3A9ImF1dGgiLGNoYXJzZXQ9dXRmLTg=</challenge>"
                         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
        }
        return reply;
    });
    startLogin();
    const auto heard = delegate_->waitFor(kEventTcpLogin, chattest::kWait);
    // The login must fail because of the refused TLS. Going on without TLS would be wrong even if
    // the challenge stayed unanswered.
    EXPECT_EQ(heard.status, kEventStatusFailed);
    // The wait is expected to run out and return nothing. The half second leaves time for a
    // response that was queued before the failure was reported, so a late one is caught too.
    EXPECT_FALSE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.name == "response"; },
                                        std::chrono::milliseconds(500)))
        << "a digest of the password hash went out before TLS";
}

}  // namespace

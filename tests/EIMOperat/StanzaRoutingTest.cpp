// Who may tell the client what to do: the router's one table checks every inbound element's
// sender, the stream's TLS and the login phase before any handler runs. First the table itself
// (element, namespace, sender, TLS, phase -> handled or dropped), then the forgeries and the
// pre-TLS challenge that were once obeyed, over the loopback IM server.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMOperat/CNetDataProcess.h"
#include "tests/support/ChatTestFixture.h"

using chattest::ChatServerTest;
using chattest::LoggedInChatTest;
using enginetest::EngineTest;
using enginetest::withNode;

namespace {

// A router whose processors only note which of them was called.
class NotingRouter : public CNetDataProcess {
public:
    std::string called;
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

const EIMStreamFacts kBeforeTls = facts(kPhaseSecuring, true, false);
const EIMStreamFacts kAuthenticating = facts(kPhaseAuthenticating, true, true);
const EIMStreamFacts kLoggedIn = facts(kPhaseLoggedIn, true, true);
const EIMStreamFacts kLoggedInUnsecured = facts(kPhaseLoggedIn, true, false);  // TCP that skipped TLS
const EIMStreamFacts kPlainHttpAllowed = facts(kPhaseLoggedIn, false, false);
const EIMStreamFacts kPaused = facts(kPhaseNone, true, true);

std::string push(const std::string& ns, const std::string& from)
{
    const std::string fromAttr = from.empty() ? "" : " from='" + from + "'";
    return "<iq type='set'" + fromAttr + " to='alice@company1/pip' id='s1'><query xmlns='" + ns + "'/></iq>";
}

const std::string kSasl = "urn:ietf:params:xml:ns:xmpp-sasl";
const std::string kTls = "urn:ietf:params:xml:ns:xmpp-tls";

struct RouteCase {
    const char* name;
    std::string xml;
    EIMStreamFacts facts;
    bool handled;
    std::string processor;  // the processor that must run ("" for the login's and answers)
};

class StanzaRoutingTable : public EngineTest {};

TEST_F(StanzaRoutingTable, ChecksSenderTlsAndPhaseBeforeAnyHandler)
{
    IqProcess::Open();
    auto ordinary = std::make_shared<Noting>();
    auto loginStep = std::make_shared<Noting>();
    IqProcess::IqAddIQCallback(7, ordinary);
    IqProcess::IqAddLoginStepCallback(8, loginStep);

    const std::string bob = "from='bob@company1/pad'";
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
        // Answers: by id only; the login's own answers only while it runs.
        {"answer to a request", "<iq type='result' id='pip_7' from='mallory@x'/>", kLoggedIn, true, ""},
        {"answer before TLS", "<iq type='result' id='pip_7'/>", kBeforeTls, false, ""},
        {"login answer during the login", "<iq type='result' id='pip_8'/>", kAuthenticating, true, ""},
        {"login answer after the login", "<iq type='result' id='pip_8'/>", kLoggedIn, false, ""},
        {"answer to nothing asked", "<iq type='result' id='pip_99'/>", kLoggedIn, false, ""},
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
        withNode(c.xml, [&](tagXmlNode* node) { handled = router.routeElement(node, nullptr, c.facts); });
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(router.called, c.processor);
    }
    EXPECT_EQ(ordinary->calls, 1);
    EXPECT_EQ(loginStep->calls, 1);
    EXPECT_TRUE(delegate_->events().empty()) << "a dropped element reports nothing";
}

// The two forged orders once obeyed, now pushed by the server as if another user had sent
// them: nothing is reported and the engine keeps its connection and server.
TEST_F(LoggedInChatTest, OrdersFromAnotherUserAreDroppedOverTheWire)
{
    const std::string sentinel = "<iq type='set' from='es' to='alice@company1/pip' id='sys9'>"
                                 "<query xmlns='tavor:sys_msg'><category>general</category><payload>"
                                 "<i18n lang='en'><text>hello</text></i18n></payload></query></iq>";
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
    EXPECT_EQ(server_->connectionCount(), 1) << "no reconnect to another server";
}

// A SASL challenge before STARTTLS must never be answered: the answer is a digest made from the
// password hash, and before TLS it would go out in clear.
TEST_F(ChatServerTest, ChallengeBeforeTlsIsNeverAnswered)
{
    // The server answers STARTTLS with a challenge, then refuses TLS: the refusal is reported,
    // so the challenge before it has been read by then.
    server_->setScript([](const kvtest::ImStanza& s) {
        kvtest::ImServer::Reply reply;
        if (s.name == "starttls") {
            reply.action = kvtest::ImServer::Reply::Action::Answer;
            reply.text = "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                         "cmVhbG09ImVzIixub25jZT0iMTIzIixxb3A9ImF1dGgiLGNoYXJzZXQ9dXRmLTg=</challenge>"
                         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
        }
        return reply;
    });
    startLogin();
    const auto heard = delegate_->waitFor(kEventTcpLogin, chattest::kWait);
    EXPECT_EQ(heard.status, kEventStatusFailed);
    EXPECT_FALSE(server_->waitForStanza([](const kvtest::ImStanza& s) { return s.name == "response"; },
                                        std::chrono::milliseconds(500)))
        << "a digest of the password hash went out before TLS";
}

}  // namespace

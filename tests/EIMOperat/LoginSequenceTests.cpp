// The login sequence's stanzas and answer handling, driven without a network: the stanzas
// land in the login part's list and the outcomes in the pending table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EIMOperat/CEIMLogin.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/CEventProcess.h"
#include "EIMOperat/CGlbParam.h"
#include "EIMOperat/CNetDataProcess.h"
#include "EIMOperat/CQueue.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "EIMOperat/EIMStruct/LoginRecords.h"
#include "EIMOperat/IqProcess.h"
#include "PubArith/KArith.h"
#include "tests/support/EngineTestSupport.h"

using enginetest::EngineTest;
using enginetest::withNode;

namespace {

// Captures what the login part sends instead of writing it (connect type 1 has no transport).
class LoginSequenceTest : public EngineTest {
protected:
    // The base set-up runs first, then the process-wide CGlbParam is filled with this test's own
    // objects, because the code under test finds its collaborators there. The expected stanzas
    // below spell out ids 1, 2 and 3, so the id count has to start afresh for each test.
    void SetUp() override
    {
        EngineTest::SetUp();
        CGlbParam& glb = CGlbParam::instance();
        IqProcess::Open();
        glb.setIqidStr("pip_");
        record_ = std::make_shared<CEIMLoginInfo>();
        // The name and the password hold XML special characters on purpose: the expected stanzas
        // show them as "ann&amp;co" and "pw&lt;1&gt;", so a step that forgot to escape would fail.
        record_->setLoginName("ann&co");
        record_->setPswd("pw<1>");
        // Used as plain text in two places: appended to the stream id for the digest, and sent as
        // it stands as the password of the HTTP sign-in.
        record_->setPswd_Hash("5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8");
        record_->setResource("pip");
        glb.setLoginInfo(record_);
        events_ = std::make_shared<CEventProcess>();
        glb.setEventProcess(events_);
        queue_ = std::make_shared<CQueue>();
        glb.setSendQueue(queue_);
        login_ = std::make_shared<CEIMLogin>();  // its thread is not started: the list keeps the stanzas
        glb.setEIMLogin(login_);
        glb.setEIMStatus(kEIMStatusLoggingIn);
        // The digest is computed over this stream id followed by the password hash, so
        // AuthGetAnswerBuildsTheCredentials repeats the same "abc".
        glb.setEIMStreamID("abc");
    }
    // Takes this test's objects out of the shared CGlbParam before the base class tears down, so
    // that they do not stay reachable from there in the next test.
    void TearDown() override
    {
        CGlbParam& glb = CGlbParam::instance();
        glb.setEIMLogin(nullptr);
        glb.setEventProcess(nullptr);
        glb.setSendQueue(nullptr);
        EngineTest::TearDown();
    }
    // The stanzas the login part queued since the last call.
    std::vector<std::string> sent()
    {
        // The texts are copied before Pause, which leaves the list empty for the next call. The
        // tests call this just to discard stanzas too, so that a later size check counts the
        // newest step alone.
        auto out = login_->queuedTexts();
        login_->Pause();
        return out;
    }
    // Hands the parsed stanza straight to the iq handler, with no router and no connection in
    // between. The id inside `xml` ties it to a pending request, so it must be the id of the step
    // just started.
    void answer(const std::string& xml)
    {
        withNode(xml, [](tagXmlNode* node) { IqProcess::ProcessIqUserData(node, nullptr); });
    }
    // Runs the pending table by hand, on the test's own thread, and returns the newest of all
    // events heard so far in the test. A default event comes back only when nothing has been heard
    // yet.
    enginetest::HeardEvent deliverOne()
    {
        events_->ProcessDueEvents();
        auto heard = delegate_->events();
        return heard.empty() ? enginetest::HeardEvent{} : heard.back();
    }

    std::shared_ptr<CEIMLoginInfo> record_;
    std::shared_ptr<CEventProcess> events_;
    std::shared_ptr<CQueue> queue_;
    std::shared_ptr<CEIMLogin> login_;
};

}  // namespace

// Runs the three opening steps with no answers in between. Neither the stream head nor STARTTLS
// carries an id in its text, yet both take one for their entry in the pending table, which is why
// the iq that follows has id 3.
TEST_F(LoginSequenceTest, TcpStepsWriteTheExactStanzas)
{
    ASSERT_EQ(login_->TcpLogin_OpenStream(), 0);
    const int openId = CGlbParam::instance().OpenEIMStreamIqId();
    ASSERT_EQ(login_->TcpLogin_RequestTSL(), 0);
    ASSERT_EQ(login_->StartLogin_NonSASL(), 0);
    const auto texts = sent();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "<stream:stream to='es' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                        "xml:lang='zh_CN' version='1.0'>");
    EXPECT_EQ(texts[1], "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    EXPECT_EQ(texts[2], "<iq type='get' id='" + IqProcess::IqIdText(3) + "'><query xmlns='jabber:iq:auth'><loginname>ann&amp;co</loginname>"
                        "</query></iq>");
    // The pending entry is found through the id kept in CGlbParam when the stream was opened; the
    // later steps must not have replaced it.
    const auto head = events_->GetEventByID(openId);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->sys_EventType, kEventTcpLogin);
    EXPECT_EQ(head->sys_iMaxDelayTime, kMaxDelayStreamHead);
    // Id 2 is the STARTTLS step, which waits as long as the stream head does; id 3 is the iq,
    // which gets the public delay.
    EXPECT_EQ(events_->GetEventByID(2)->sys_iMaxDelayTime, kMaxDelayStreamHead);
    EXPECT_EQ(events_->GetEventByID(3)->sys_iMaxDelayTime, kMaxDelayPublic);
}

// The server's answer to the auth get lists the fields it wants, and the client replies with a set
// holding just those credentials. Each case starts a new get, answers it and compares the set that
// follows.
TEST_F(LoginSequenceTest, AuthGetAnswerBuildsTheCredentials)
{
    // The input is the stream id followed directly by the stored hash, with no separator.
    // ComputeDigest is checked against it first, so a wrong digest shows up apart from a wrong
    // stanza.
    const std::string digest = KArith::ComputeSHA("abc" + record_->Pswd_Hash());
    EXPECT_EQ(CEIMLogin::ComputeDigest("abc", record_->Pswd_Hash()), digest);
    struct Case {
        const char* query;
        std::uint8_t signMode;
        std::string credentials;  // empty: no set is sent
    };
    // A requested digest is answered from the hash, a requested password with the escaped plain
    // text. The second case changes both the query and the sign mode, and pins their joint result:
    // a resource and the type "graceful". An answer that names neither digest nor password ends
    // the login.
    const Case cases[] = {
        {"<digest/>", 0, "<digest>" + digest + "</digest>"},
        {"<digest/><resource/>", 1, "<digest>" + digest + "</digest><resource>pip</resource><type>graceful</type>"},
        {"<password/>", 0, "<password>pw&lt;1&gt;</password>"},
        {"<username/>", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggingIn);
        login_->setSignMode(c.signMode);
        ASSERT_EQ(login_->StartLogin_NonSASL(), 0);
        // Read before the answer is given: handling the answer sends the set, and from then on
        // AuthenIqId returns the set's id, as the expected text below relies on.
        const int getId = login_->AuthenIqId();
        (void)sent();
        answer("<iq type='result' id='" + IqProcess::IqIdText(getId) + "'><query xmlns='jabber:iq:auth'>" + c.query +
               "</query></iq>");
        // The get is settled by its answer whether or not the fields in it can be used.
        EXPECT_FALSE(events_->GetEventByID(getId).has_value());
        const auto texts = sent();
        // With no usable field the login list stays empty and the state falls back to open. The
        // queue is not emptied between cases, so the count of 1 holds because a single case in the
        // table ends the stream; another such case would need a different count.
        if (c.credentials.empty()) {
            EXPECT_TRUE(texts.empty());
            EXPECT_EQ(CGlbParam::instance().EIMStatus(), kEIMStatusOpen);
            EXPECT_EQ(queue_->count(), 1u) << "the end of the stream goes to the send queue";
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "<iq type='set' id='" + IqProcess::IqIdText(login_->AuthenIqId()) +
                                "'><query xmlns='jabber:iq:auth'><loginname>ann&amp;co</loginname>" + c.credentials +
                                "</query></iq>");
    }
    // This test never runs ProcessDueEvents, so the check covers what is reported to the delegate
    // directly.
    EXPECT_TRUE(delegate_->events().empty()) << "nothing is reported while the steps go on";
}

// Sends the credentials set without the get before it, then answers it with success, an existing
// session, and several failures, checking the event and the state left behind.
TEST_F(LoginSequenceTest, AuthSetAnswersGiveTheLoginOutcome)
{
    struct Case {
        std::string answer;  // {id} is the set's id
        std::int16_t event;
        int status;
        int error;
        int state;
    };
    // A jid with no `to` on the iq means another session exists, and the login stays in progress.
    // An iq with both, or with neither, fails with -1. A numeric error code is passed on as it is
    // (401), while an answer naming a server gives the redirect code. The order of the first two
    // cases matters to the checks after the loop.
    const Case cases[] = {
        {"<iq type='result' id='{id}' to='ann@corp.example/pip-7'><query><account>A1</account></query></iq>",
         kEventTcpLogin, kEventStatusDone, 0, kEIMStatusLoggedIn},
        {"<iq type='result' id='{id}'><jid>ann@corp.example/other</jid></iq>", kEventExistSession, 0, 0,
         kEIMStatusLoggingIn},
        {"<iq type='result' id='{id}' to='ann@x/r'><jid>ann@x/r</jid></iq>", kEventTcpLogin, kEventStatusFailed, -1,
         kEIMStatusOpen},
        {"<iq type='result' id='{id}'/>", kEventTcpLogin, kEventStatusFailed, -1, kEIMStatusOpen},
        {"<iq type='error' id='{id}'><error code='401'/></iq>", kEventTcpLogin, kEventStatusFailed, 401,
         kEIMStatusOpen},
        {"<iq type='error' id='{id}'><error condition='item-not-found'><eimserver><item proto='tcp' host='h' "
         "port='1'/></eimserver></error></iq>",
         kEventTcpLogin, kEventStatusFailed, kEventErrorRedirect, kEIMStatusOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggingIn);
        // The credentials are given ready-made, since their content plays no part here. Each call
        // takes a new id, read back below for the answer.
        ASSERT_EQ(login_->Login_GetAuthResult("<digest>d</digest>"), 0);
        (void)sent();
        const std::string id = IqProcess::IqIdText(login_->AuthenIqId());
        std::string xml = c.answer;
        // Replaces the four characters of "{id}". An answer without the placeholder would make
        // replace throw, so each case must contain it.
        xml.replace(xml.find("{id}"), 4, id);
        answer(xml);
        // The existing-session event reaches the delegate while the answer is being handled; the
        // login outcomes wait in the pending table until deliverOne runs it.
        const auto heard = c.event == kEventExistSession ? delegate_->events().back() : deliverOne();
        EXPECT_EQ(heard.event, c.event);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.error);
        EXPECT_EQ(CGlbParam::instance().EIMStatus(), c.state);
    }
    // Events are kept in case order, so the first is the successful login and the second the
    // existing session.
    const auto done = delegate_->events().front();
    auto result = std::dynamic_pointer_cast<EIM_TCPLoginResult>(done.outParam);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->JID(), "ann@corp.example");
    EXPECT_EQ(result->Resource(), "pip-7");
    EXPECT_EQ(result->Account(), "A1");
    EXPECT_EQ(CGlbParam::instance().LoginInfo()->UID(), "ann");
    EXPECT_EQ(CGlbParam::instance().CurCompanyID(), "corp.example");
    auto session = std::dynamic_pointer_cast<EIM_ExistSession>(delegate_->events()[1].outParam);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Resource(), "other");
}

// Failure elements go through the router as they would from a stream, while stream heads go
// directly to their handler. Both must end a pending step and put the state back to open.
TEST_F(LoginSequenceTest, StreamElementsAndFailuresGiveTheirCodes)
{
    struct Case {
        const char* xml;
        int error;
        bool openFails;  // the failure lands on the stream-open event instead of the step
    };
    // The SASL reason may be the element's text ("service-busy" gives 5) or a child element
    // (not-authorized gives 3 even with another child before it). An unknown child gives 0, as the
    // TLS failure does, and a server address gives 7.
    const Case cases[] = {
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", 0, false},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>service-busy</failure>", 5, false},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><service-error/><not-authorized/></failure>", 3, false},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><bad/></failure>", 0, false},
        {"<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><item-not-found><eimserver><item proto='http' host='h' "
         "port='80'/></eimserver></item-not-found></failure>",
         7, false},
    };
    CNetDataProcess router;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggingIn);
        // Puts a step into the pending table for the failure to land on; the SASL cases borrow the
        // STARTTLS step for this too.
        ASSERT_EQ(login_->TcpLogin_RequestTSL(), 0);
        // A TLS answer comes before TLS, a SASL one only on the secured stream.
        EIMStreamFacts facts;
        // The namespace in the sample text decides which stage of the stream the router is told
        // about.
        const bool sasl = std::string(c.xml).find("xmpp-sasl") != std::string::npos;
        facts.phase = sasl ? kPhaseAuthenticating : kPhaseSecuring;
        facts.tlsValidated = sasl;
        withNode(c.xml, [&](tagXmlNode* node) { EXPECT_TRUE(router.routeElement(node, nullptr, facts)); });
        const auto heard = deliverOne();
        EXPECT_EQ(heard.event, kEventTcpLogin);
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, c.error);
        EXPECT_EQ(CGlbParam::instance().EIMStatus(), kEIMStatusOpen);
    }
    // Without a namespace it is neither a TLS nor a SASL failure, and the login part answers -1.
    withNode("<failure/>", [&](tagXmlNode* node) { EXPECT_EQ(login_->ProcessFailureUserData(node, nullptr), -1); });

    // Stream heads: without an id (error 2) or another first element (error 1).
    CProcessStreamOpen head;
    for (auto [xml, error] : {std::pair<const char*, int>{"<stream/>", 2}, {"<html/>", 1}}) {
        SCOPED_TRACE(xml);
        CGlbParam::instance().setEIMStatus(kEIMStatusLoggingIn);
        // Opens again in each round, because the head before it has already ended its pending
        // event.
        ASSERT_EQ(login_->TcpLogin_OpenStream(), 0);
        withNode(xml, [&](tagXmlNode* node) { head.handleXmlNodeuserdata(node, nullptr); });
        const auto heard = deliverOne();
        EXPECT_EQ(heard.status, kEventStatusFailed);
        EXPECT_EQ(heard.errorCode, error);
        EXPECT_EQ(CGlbParam::instance().EIMStatus(), kEIMStatusOpen);
    }
    // With an id before TLS: the open event goes, the id is kept, exactly one STARTTLS follows.
    (void)sent();
    CGlbParam::instance().setEIMStatus(kEIMStatusLoggingIn);
    ASSERT_EQ(login_->TcpLogin_OpenStream(), 0);
    withNode("<stream id='s-9'/>", [&](tagXmlNode* node) { head.handleXmlNodeuserdata(node, nullptr); });
    EXPECT_FALSE(events_->GetEventByID(CGlbParam::instance().OpenEIMStreamIqId()).has_value());
    EXPECT_EQ(CGlbParam::instance().EIMStreamID(), "s-9");
    const auto texts = sent();
    // The first text is the stream head sent by TcpLogin_OpenStream, the second the STARTTLS that
    // the answer set off.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
}

// The HTTP sign-in is a single iq, so its answer settles the login at once: there is no stream
// head, STARTTLS or auth get before it.
TEST_F(LoginSequenceTest, HttpSignInStanzaAndAnswers)
{
    // The redirect's addresses are believed only from a validated connection (HTTPS here).
    CGlbParam::instance().setConnectType(kConnectTypeHttps);
    ASSERT_EQ(login_->StartHttpLogin(1), 0);
    const auto texts = sent();
    ASSERT_EQ(texts.size(), 1u);
    // The password element carries the stored hash, not the plain text, and the argument 1 of
    // StartHttpLogin adds the type "graceful".
    EXPECT_EQ(texts[0], "<iq xmlns='' type='get' id='" + IqProcess::IqIdText(1) + "'><auth><client>pip</client><username>ann&amp;co</username>"
                        "<password>5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8</password><type>graceful</type></auth></iq>");
    struct Case {
        const char* answer;
        int status;
        int error;
    };
    // Known conditions map to 3 and 4, an unknown one to 0, item-not-found with server addresses
    // to 7, and an error iq without an error element to -1.
    const Case cases[] = {
        {"<iq type='result' id='{n}' to='ann@c/pip'><auth><idle>30</idle><wait>100</wait><account>Z</account>"
         "</auth></iq>",
         0, 0},
        {"<iq type='error' id='{n}'><error condition='not-authorized'/></iq>", 1, 3},
        {"<iq type='error' id='{n}'><error condition='service-unavailable'/></iq>", 1, 4},
        {"<iq type='error' id='{n}'><error condition='odd'/></iq>", 1, 0},
        {"<iq type='error' id='{n}'><error condition='item-not-found'><eimserver><item proto='tcp' host='t' "
         "port='1'/><item proto='https' host='s' port='2'/></eimserver></error></iq>",
         1, 7},
        {"<iq type='error' id='{n}'/>", 1, -1},
    };
    // Follows the id count by hand: each StartHttpLogin takes one id. The first case answers the
    // request already sent above with id 1, so the loop sends a new one only from the second case
    // on.
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        if (n > 1) {
            ASSERT_EQ(login_->StartHttpLogin(0), 0);
            (void)sent();
        }
        std::string xml = c.answer;
        xml.replace(xml.find("{n}"), 3, IqProcess::IqIdText(n));
        answer(xml);
        const auto heard = deliverOne();
        EXPECT_EQ(heard.event, kEventHttpLogin);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.errorCode, c.error);
        // Each item fills the address fields of its own proto; with no http item in the answer,
        // the http port stays at -1.
        if (c.error == 7) {
            auto address = std::dynamic_pointer_cast<EIM_EIMServer_Address>(heard.outParam);
            ASSERT_NE(address, nullptr);
            EXPECT_EQ(address->tcp_host(), "t");
            EXPECT_EQ(address->https_port(), 2);
            EXPECT_EQ(address->http_port(), -1);
        }
        ++n;
    }
    // The first case was the successful one, so its result is the first event heard. The JID is
    // the `to` 'ann@c/pip' without its resource.
    auto ok = std::dynamic_pointer_cast<EIM_HttpLoginResult>(delegate_->events().front().outParam);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->IdleTime(), 30);
    EXPECT_EQ(ok->WaitTime(), 100);
    EXPECT_EQ(ok->Account(), "Z");
    EXPECT_EQ(ok->JID(), "ann@c");
}

// Drives the outer CEIMProcess calls from the closed state through open and back, and checks the
// code each one returns in a state or with an argument it does not accept.
TEST_F(LoginSequenceTest, FacadeCallsCheckStateAndArguments)
{
    CEIMProcess process;
    CGlbParam& glb = CGlbParam::instance();
    // Removes what SetUp installed, so that the process starts closed, with no parts of its own in
    // place.
    glb.setEIMLogin(nullptr);
    glb.setEventProcess(nullptr);
    glb.setSendQueue(nullptr);
    glb.setEIMStatus(kEIMStatusClosed);
    // A missing login record is refused before anything changes: the state is still closed.
    EXPECT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(nullptr, 2, 1, "", 0), kEIMMissingArgument);
    EXPECT_EQ(process.GetEIMStatus(), kEIMStatusClosed);
    process.setClientResource(2);
    // The resource number selects the prefix of the iq ids: 2 gives "pip_", 0 gives "mip_".
    EXPECT_EQ(glb.iqidStr(), "pip_");
    process.setClientResource(0);
    EXPECT_EQ(glb.iqidStr(), "mip_");
    process.setClientResource(1);
    EXPECT_EQ(process.extrastr(""), "");
    EXPECT_EQ(process.extrastr("a<b"), "a&lt;b");

    auto bad = std::make_shared<CEIMLoginInfo>();  // no TCP host: the connect cannot start
    // Opening succeeds even though no connection can be made; the failure shows only at
    // StartLogin, which reports that the connect did not start and leaves the state open.
    ASSERT_EQ(process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(bad, kConnectTypeTcp, 1, "", 0), 0);
    EXPECT_EQ(glb.FT_Ranged(), true);
    EXPECT_EQ(process.TestLink(), kEIMMissingArgument);
    EXPECT_EQ(process.StartLogin(0), kEIMConnectNotStarted);
    EXPECT_EQ(process.GetEIMStatus(), kEIMStatusOpen);
    // StartLogin is refused while a connect or login is under way and once logged in.
    for (int state : {kEIMStatusConnecting, kEIMStatusLoggingIn, kEIMStatusLoggedIn}) {
        glb.setEIMStatus(state);
        EXPECT_EQ(process.StartLogin(0), kEIMWrongState) << state;
    }
    glb.setEIMStatus(kEIMStatusOpen);
    EXPECT_EQ(process.Close(), 0);
    EXPECT_EQ(process.GetEIMStatus(), kEIMStatusClosed);
    // Close also takes the send queue and the pending table out of CGlbParam, so later code must
    // expect null there.
    EXPECT_EQ(glb.SendQueue(), nullptr);
    EXPECT_EQ(glb.EventProcess(), nullptr);
    EXPECT_EQ(process.Pause(), 0);
    EXPECT_EQ(process.GetEIMStatus(), kEIMStatusClosed) << "pause leaves state 0 alone";
    EXPECT_TRUE(delegate_->events().empty()) << "and reports nothing";
}

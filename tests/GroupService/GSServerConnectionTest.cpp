// The group-server connection and its stanza router against the loopback group server: what
// the server receives, in order, and what the connection reports.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GroupService/GSServerConnection.h"
#include "GroupService/GSXMPPProcessor.h"
#include "XServer/XSEventInfo.h"
#include "XServer/XSEventProcessor.h"
#include "XServer/XServer.h"
#include "XmlParser/XmlNode.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/GroupService/GroupTestSupport.h"
#include "tests/XServer/XServerTestSupport.h"
#include "tests/support/groupserver/GroupServer.h"
#include "tests/support/groupserver/GroupServerModel.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace {

using kvtest::GroupReportLog;
using kvtest::GroupServer;
using kvtest::GroupServerModel;
using kvtest::GroupStanza;
using Lines = std::vector<std::string>;

// The whole log line expected when the client gives up the link itself, after a failed or
// unanswered authentication or an unanswered request. A stream that the server ends gives
// "disconnect none" instead.
constexpr const char* kDisconnectClosed = "disconnect GroupServiceErrorDomain 2";

// A member-list request of group g1 (answered by the model), as the pool builds it.
std::shared_ptr<XSEventInfo> memberRequest(const std::string& gid = "g1")
{
    // The finish lines expected for these requests start with the same 3, while a pushed message
    // is logged with 5, so a line tells which of the two it came from.
    auto info = kvtest::pendingRecord(XSEventProcessor::newEventID(), 3);
    info->setgroupID(gid);
    // The iq id carries the record's own sys_iqID, so a test can recognise one particular request
    // among the stanzas the server received, or write an answer to it by hand.
    info->setsendataBuf("<iq type='get' from='u1@c1/pad' to='gs' id='pad_" + std::to_string(info->sys_iqID()) +
                        "'><query xmlns='tavor:gs:user'><action type='poll'/><group id='" + gid + "'/></query></iq>");
    return info;
}

// Fixture with one TLS loopback server, a model that knows the empty groups g1 and g2, and a
// client connection that serves g1 only. The connection does not dial until its first request, so
// a test can still change the token, the script or the clock beforehand. What the connection
// reports ends up as text lines in log_.
class GroupConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer_.start();
        model_->addGroup("g1", {});
        model_->addGroup("g2", {});
        peer_.setScript(model_->script());
        // The port is known only once the server has started, so start() has to come first. The
        // two zeros fill the places of the second and third port.
        connection_ = makeConnection("127.0.0.1:" + std::to_string(peer_.port()) + ":0:0");
    }
    void TearDown() override
    {
        // Closing before the drain lets the work left on the main queue run while the log and the
        // server still exist.
        connection_->disconnectWithTerminateTag(false);
        dispatch::drainMain();
    }

    // Builds a connection that is ready to authenticate with tok-1 and has g1 as its only active
    // group. Each connection made here reports to the shared log_, so a test with two of them
    // finds the lines of both in one sequence.
    std::shared_ptr<GSServerConnection> makeConnection(const std::string& addr)
    {
        auto connection = GSServerConnection::initWithAddr(addr);
        connection->open();
        connection->setDelegate(log_);
        connection->setJid("u1@c1");
        connection->setToken("tok-1");
        connection->activeGroup("g1");
        return connection;
    }
    void send(const std::shared_ptr<XSEventInfo>& info) { connection_->sendDatawithEventData(info->sendataBuf(), info); }
    // Turns the server's stanzas into short names, in order of arrival: the element name, the
    // query namespace if there is one, and " plain" if it did not come over TLS. The stream
    // opening thus reads "kovalt plain" and the authentication "iq tavor:gs:auth".
    std::vector<std::string> received() const
    {
        std::vector<std::string> names;
        for (const GroupStanza& s : peer_.stanzas()) {
            const std::string ns = s.queryNamespace();
            names.push_back(s.name + (ns.empty() ? "" : " " + ns) + (s.secure ? "" : " plain"));
        }
        return names;
    }
    // Pumps the main queue (the client's socket callbacks run there) until the server got a
    // stanza that `predicate` accepts.
    bool serverGot(const GroupServer::Predicate& predicate, const GroupServer& server)
    {
        // The log lines are ignored; waitFor serves only as the loop that pumps the main queue.
        // The zero timeout makes each pass a mere look at what has arrived, since blocking here
        // would hold up the socket callbacks that are to send the stanza.
        return log_->waitFor(
            [&](const Lines&) { return server.waitForStanza(predicate, std::chrono::milliseconds(0)).has_value(); });
    }
    bool serverGot(const GroupServer::Predicate& predicate) { return serverGot(predicate, peer_); }

    GroupServer peer_;
    // Takes its path from peer_, so it must stay declared after it. Without this trust the client
    // could not verify the server's certificate.
    kvtest::ScopedTrustedCA trust_{peer_.caFile().string()};
    std::shared_ptr<GroupServerModel> model_ = std::make_shared<GroupServerModel>();
    std::shared_ptr<GroupReportLog> log_ = std::make_shared<GroupReportLog>();
    std::shared_ptr<GSServerConnection> connection_;
};

TEST_F(GroupConnection, FirstRequestConnectsAuthenticatesThenSendsTheBufferedRequestsInOrder)
{
    const auto a = memberRequest();
    const auto b = memberRequest();
    const auto c = memberRequest();
    send(a);
    send(b);
    send(c);
    // Sending returns while the link is still being set up, so all three requests are buffered at
    // this point. The connection makes progress only when the wait below pumps the main queue.
    EXPECT_EQ(connection_->status(), GSServerConnection::kStatusConnecting);
    ASSERT_TRUE(log_->waitForLines(4));
    // In the finish lines of these tests the second number is 0 for an answered request, 1 for a
    // failed one and 2 for one that timed out; the last word is the group.
    EXPECT_EQ(log_->lines(), (Lines{"auth", "finish 3 0 0 g1", "finish 3 0 0 g1", "finish 3 0 0 g1"}));
    // Only the opening travels in plain text. The token and the requests follow over TLS, and
    // there is no second opening after the handshake.
    EXPECT_EQ(received(), (std::vector<std::string>{"kovalt plain", "iq tavor:gs:auth", "iq tavor:gs:user",
                                                    "iq tavor:gs:user", "iq tavor:gs:user"}));
    const auto stanzas = peer_.stanzas();
    EXPECT_EQ(stanzas[0].text, "<kovalt ver=\"1.0\"/>");
    // The authentication has an id of its own with the prefix mip_, which keeps it apart from the
    // pad_ ids of the requests.
    EXPECT_EQ(stanzas[1].attribute("id"), "mip_" + std::to_string(connection_->authEventID()));
    EXPECT_EQ(stanzas[1].childText("token"), "tok-1");
    // Index 2 is the first stanza after the opening and the authentication, so a at 2 and c at 4
    // show that the buffer was sent first in, first out.
    EXPECT_EQ(stanzas[2].attribute("id"), "pad_" + std::to_string(a->sys_iqID()));
    EXPECT_EQ(stanzas[4].attribute("id"), "pad_" + std::to_string(c->sys_iqID()));
    EXPECT_EQ(connection_->status(), GSServerConnection::kStatusAuthenticated);
    EXPECT_TRUE(connection_->activationTime().has_value());
}

TEST_F(GroupConnection, WithoutATokenRequestsWaitUntilOneIsGiven)
{
    // Takes back the token that makeConnection set, before the first request opens the link.
    connection_->setToken("");
    send(memberRequest());
    ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.name == "kovalt"; }));
    // The server has seen the opening, but the client still has to finish its side. Without a
    // token it stops at connected and does not go on to authenticate.
    ASSERT_TRUE(log_->waitFor([&](const Lines&) { return connection_->status() == GSServerConnection::kStatusConnected; }));
    send(memberRequest());  // still no token: nothing is written
    // Both requests are held: the one that opened the link and the one sent on the open link.
    EXPECT_EQ(connection_->bufferedEvents().size(), 2u);
    connection_->setToken("tok-1");
    connection_->startCertification();
    ASSERT_TRUE(log_->waitForLines(3));
    EXPECT_EQ(log_->lines(), (Lines{"auth", "finish 3 0 0 g1", "finish 3 0 0 g1"}));
    // Four stanzas are the opening, the authentication and the two requests, so none was written
    // early or sent twice.
    EXPECT_EQ(received().size(), 4u);
}

TEST_F(GroupConnection, ARefusedTokenKeepsTheBufferAndReportsOnlyTheRefusal)
{
    GroupServer::Options options;
    // The server now accepts this token only, so the tok-1 from makeConnection is refused.
    options.answers.token = "the-right-one";
    GroupServer strict(options);
    strict.start();
    // This second server has its own certificate file, which the fixture's trust_ does not cover.
    kvtest::ScopedTrustedCA trust(strict.caFile().string());
    const auto connection = makeConnection("http:127.0.0.1:" + std::to_string(strict.port()) + ":0:0");
    connection->sendDatawithEventData(memberRequest()->sendataBuf(), memberRequest());
    ASSERT_TRUE(log_->waitForLines(1));
    // Lets late reports arrive before the exact comparison, which would otherwise pass too early
    // if a finish or disconnect line were still queued.
    dispatch::drainMain();
    EXPECT_EQ(log_->lines(), (Lines{"refused"}));
    // A refusal leaves the link open and the request waiting, unlike the service error in the next
    // test, which fails the buffer and closes.
    EXPECT_EQ(connection->status(), GSServerConnection::kStatusConnected);
    EXPECT_EQ(connection->bufferedEvents().size(), 1u);
    // The next token starts a new authentication, and the request flows.
    strict.setScript(model_->script());
    // The model's script goes in first because the buffered request is sent right after the
    // authentication and needs a server that knows g1.
    connection->setToken("the-right-one");
    connection->startCertification();
    ASSERT_TRUE(log_->waitForLines(3));
    EXPECT_EQ(log_->lines()[1], "auth");
    EXPECT_EQ(log_->lines()[2], "finish 3 0 0 g1");
    // TearDown closes only connection_, so a connection made inside a test is closed by that test.
    connection->disconnectWithTerminateTag(false);
}

TEST_F(GroupConnection, AFailedAuthenticationFailsTheBufferAndClosesWithTheServiceError)
{
    // Only the authentication gets the error answer. The empty Reply leaves other stanzas, such as
    // the opening, to the server's default handling.
    peer_.setScript([](const GroupStanza& s) {
        if (s.queryNamespace() != "tavor:gs:auth") return GroupServer::Reply{};
        return GroupServer::Reply{GroupServer::Reply::Action::Answer,
                                  "<iq type='result' id='" + s.attribute("id") +
                                      "'><query xmlns='tavor:gs:auth'><error><service-busy/></error></query></iq>"};
    });
    send(memberRequest());
    send(memberRequest("g2"));  // not served here: its failure reaches nobody
    ASSERT_TRUE(log_->waitForLines(2));
    // The g1 request fails before the disconnect is reported. Nothing is logged for g2, because
    // the connection was made with g1 as its only active group.
    EXPECT_EQ(log_->lines(), (Lines{"finish 3 1 7 g1", kDisconnectClosed}));
    EXPECT_EQ(connection_->status(), GSServerConnection::kStatusClosed);
}

TEST_F(GroupConnection, TimeOutsOfTheAuthenticationAndOfARequestCloseTheConnection)
{
    auto clock = std::make_shared<dispatch::ManualClock>();
    // Installed before the first request, so that the timers started from here on follow the
    // manual clock and expire only when the test advances it.
    dispatch::ScopedClock scope(clock);
    // Has no effect on the first half, where another script is in place. It makes the model leave
    // the second connection's request unanswered.
    model_->silenceGroup("g1");
    // The authentication goes unanswered.
    peer_.setScript([](const GroupStanza& s) {
        // An Answer with empty text takes the stanza and writes nothing back, whereas an empty
        // Reply would let the server give its default answer.
        return s.queryNamespace() == "tavor:gs:auth" ? GroupServer::Reply{GroupServer::Reply::Action::Answer, ""}
                                                     : GroupServer::Reply{};
    });
    send(memberRequest());
    ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:auth"; }));
    // Time moves only after the server has the authentication. Advancing earlier could pass before
    // its timer had been started, and then nothing would expire.
    clock->advance(10);
    kvtest::settleTimers();
    ASSERT_TRUE(log_->waitForLines(2));
    EXPECT_EQ(log_->lines(), (Lines{"finish 3 2 0 g1", kDisconnectClosed}));

    // A fresh connection whose request goes unanswered: reported, then the disconnect.
    peer_.setScript(model_->script());
    const auto other = makeConnection("127.0.0.1:" + std::to_string(peer_.port()) + ":0:0");
    const auto request = memberRequest();
    other->sendDatawithEventData(request->sendataBuf(), request);
    // The log still holds the two lines of the first connection, so the new authentication is the
    // third.
    ASSERT_TRUE(log_->waitFor([](const Lines& l) { return l.size() == 3 && l[2] == "auth"; }));
    // Connection 2 is the second link to this server. Waiting for its request makes sure that the
    // next advance meets the request's timer and not the authentication's.
    ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:user" && s.connection == 2; }));
    clock->advance(10);
    kvtest::settleTimers();
    ASSERT_TRUE(log_->waitForLines(5));
    EXPECT_EQ(log_->lines()[3], "finish 3 2 0 g1");
    EXPECT_EQ(log_->lines()[4], kDisconnectClosed);
    other->disconnectWithTerminateTag(false);
}

TEST_F(GroupConnection, AnUnansweredPingKeepsTheLinkUp)
{
    auto clock = std::make_shared<dispatch::ManualClock>();
    dispatch::ScopedClock scope(clock);
    peer_.setAnswerPings(false);
    send(memberRequest());
    ASSERT_TRUE(log_->waitForLines(2));
    // 45 is enough for a ping to fall due on the idle link. The test waits until the server has
    // it, so that the next advance runs against a ping that is really unanswered.
    clock->advance(45);
    kvtest::settleTimers();
    ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.queryNamespace() == "tavor:ping"; }));
    // The same 10 that closes the link for an unanswered request in the time-out test; here the
    // log must stay at the two lines it had.
    clock->advance(10);
    kvtest::settleTimers();
    dispatch::drainMain();
    EXPECT_EQ(log_->lines().size(), 2u);
    EXPECT_EQ(connection_->status(), GSServerConnection::kStatusAuthenticated);
    EXPECT_TRUE(connection_->server()->ping()->isRunning());
}

TEST_F(GroupConnection, AnswersOfGroupsNoLongerServedAreDroppedPushedMessagesPass)
{
    send(memberRequest());
    ASSERT_TRUE(log_->waitForLines(2));
    model_->silenceGroup("g1");
    const auto late = memberRequest();
    send(late);
    // Matches the id and not just the namespace, because the first request, already answered, has
    // the same namespace.
    ASSERT_TRUE(serverGot([&](const GroupStanza& s) { return s.attribute("id") == "pad_" + std::to_string(late->sys_iqID()); }));
    connection_->activeGroup("g2");  // keeps the connection open
    EXPECT_TRUE(connection_->inActiveGroup("g1").size() == 1u);
    // Answer the request the group took away, and push a message of another group.
    ASSERT_TRUE(peer_.push("<iq type='result' id='pad_" + std::to_string(late->sys_iqID()) + "'/>"
                           "<message type='group' from='u2@c1/pad' gid='g9' id='m7' t='1700000000000'>"
                           "<from name='B'/><body face='0'>hi</body></message>"));
    // The answer stands before the message in one write, so once the message is logged the answer
    // has been handled too and its missing line means it was dropped.
    ASSERT_TRUE(log_->waitForLines(3));
    dispatch::drainMain();
    // The line of the pushed message ends in a blank because its group field is empty, although
    // the stanza names g9.
    EXPECT_EQ(log_->lines(), (Lines{"auth", "finish 3 0 0 g1", "finish 5 0 0 "}));
}

// Whatever the server writes in plain text after its stream opening comes before TLS
// protects the link: it is dropped, never routed as a push or an answer, whether it shares a
// read with the opening or arrives on its own. Only the request sent over TLS is answered.
// The server writes while the client's main queue stands still, so that the text has arrived
// before the client reads the opening and begins the handshake: text that arrives during the
// handshake is read as TLS and fails it (the request then fails; it is never routed either),
// which a slow server thread used to make happen now and then.
TEST_F(GroupConnection, PlainTextBeforeTheTlsHandshakeIsNeverRouted)
{
    // Addressed to g1, which the connection serves, so a message that got routed would leave an
    // extra finish line in the log.
    const std::string push =
        "<message type='group' from='u2@c1/pad' gid='g1' id='m-plain' t='1700000000000'>"
        "<from name='B'/><body face='0'>hi</body></message>";
    for (const bool apart : {false, true}) {
        SCOPED_TRACE(apart ? "in a write of its own" : "in the opening's write");
        GroupServer::Options options;
        options.plainTextAfterOpening = push;
        options.plainTextApart = apart;
        GroupServer sly(options);
        sly.start();
        sly.stall();
        kvtest::ScopedTrustedCA trust(sly.caFile().string());
        sly.setScript(model_->script());
        auto log = std::make_shared<GroupReportLog>();
        const auto connection = makeConnection("127.0.0.1:" + std::to_string(sly.port()) + ":0:0");
        // Replaces the log_ set by makeConnection, so that each round is compared with exactly its
        // own two lines.
        connection->setDelegate(log);
        EXPECT_FALSE(connection->isSecureLink());
        const auto request = memberRequest();
        connection->sendDatawithEventData(request->sendataBuf(), request);
        ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.name == "kovalt"; }, sly));
        sly.stall(false);
        // From the stall's end to here the main queue is not pumped, so the client cannot read the
        // opening before the plain text is written too. The wait on the log below lets it
        // continue.
        ASSERT_TRUE(sly.waitForOpeningsWritten(1));
        ASSERT_TRUE(log->waitForLines(2)) << ::testing::PrintToString(log->lines());
        dispatch::drainMain();
        EXPECT_EQ(log->lines(), (Lines{"auth", "finish 3 0 0 g1"}));
        EXPECT_TRUE(connection->isSecureLink());
        connection->disconnectWithTerminateTag(false);
        // The secure state ends with the link; it does not linger from the earlier handshake.
        EXPECT_FALSE(connection->isSecureLink());
    }
}

TEST_F(GroupConnection, TheTerminateStanzaIsWrittenBeforeTheSocketClosesAndOnlyWhenAsked)
{
    for (const bool terminate : {true, false}) {
        SCOPED_TRACE(terminate);
        const auto connection = makeConnection("127.0.0.1:" + std::to_string(peer_.port()) + ":0:0");
        const int before = peer_.connectionCount();
        connection->sendDatawithEventData(memberRequest()->sendataBuf(), memberRequest());
        ASSERT_TRUE(log_->waitFor([&](const Lines& l) { return l.size() >= 2 && l.back() == "finish 3 0 0 g1"; }));
        const std::size_t seen = peer_.stanzas().size();
        connection->disconnectWithTerminateTag(terminate);
        // The server is asked only after the socket is gone, when no further stanza can arrive on
        // it and the count is final.
        ASSERT_TRUE(peer_.waitForOpenConnections(0));
        const auto stanzas = peer_.stanzas();
        ASSERT_EQ(stanzas.size(), seen + (terminate ? 1 : 0));
        if (terminate) {
            EXPECT_EQ(stanzas.back().name, "kovalt");
            // The terminate stanza has the same name as the opening, so its place at the end and
            // its connection number are what identify it.
            EXPECT_EQ(stanzas.back().connection, before + 1);
        }
    }
}

TEST_F(GroupConnection, TheEndOfTheServersStreamIsReportedWithoutAnError)
{
    send(memberRequest());
    ASSERT_TRUE(log_->waitForLines(2));
    ASSERT_TRUE(peer_.endStream());
    ASSERT_TRUE(log_->waitForLines(3));
    EXPECT_EQ(log_->lines()[2], "disconnect none");
    EXPECT_EQ(connection_->status(), GSServerConnection::kStatusClosed);
}

TEST_F(GroupConnection, ARefusedConnectionFailsTheBufferWithoutADisconnectReport)
{
    // A port on which nobody listens, so the connection attempt itself is refused.
    const auto connection = makeConnection("127.0.0.1:" + std::to_string(kvtest::LoopbackListener::freePort()) + ":0:0");
    const auto request = memberRequest();
    connection->sendDatawithEventData(request->sendataBuf(), request);
    ASSERT_TRUE(log_->waitForLines(1));
    dispatch::drainMain();
    // The link never came up, so the request's failure is the only report and there is no
    // disconnect line after it.
    EXPECT_EQ(log_->lines(), (Lines{"finish 3 1 0 g1"}));
    EXPECT_EQ(connection->status(), GSServerConnection::kStatusClosed);
}

TEST_F(GroupConnection, AnAddressWithoutAPortFailsItsRequestsAtOnce)
{
    const auto connection = makeConnection("127.0.0.1");
    const auto request = memberRequest();
    connection->sendDatawithEventData(request->sendataBuf(), request);
    // Checked without pumping the main queue: the failure is reported before the send call
    // returns.
    EXPECT_EQ(log_->lines(), (Lines{"finish 3 1 0 g1"}));
    EXPECT_EQ(connection->status(), GSServerConnection::kStatusClosed);
}

TEST_F(GroupConnection, ADeliberateCloseWithTheAuthenticationPendingReportsNoDisconnect)
{
    // Leaves the authentication open, so that the close happens with the request still in the
    // buffer.
    peer_.setScript([](const GroupStanza& s) {
        return s.queryNamespace() == "tavor:gs:auth" ? GroupServer::Reply{GroupServer::Reply::Action::Answer, ""}
                                                     : GroupServer::Reply{};
    });
    send(memberRequest());
    ASSERT_TRUE(serverGot([](const GroupStanza& s) { return s.queryNamespace() == "tavor:gs:auth"; }));
    connection_->disconnectWithTerminateTag(true);
    ASSERT_TRUE(log_->waitForLines(1));
    log_->waitFor([](const Lines& l) { return l.size() > 1; }, 0.3);  // nothing more may come
    EXPECT_EQ(log_->lines(), (Lines{"finish 3 1 0 g1"}));
    // A request after the close fails at once instead of reopening a dead link.
    send(memberRequest());
    EXPECT_EQ(log_->lines().back(), "finish 3 1 0 g1");
    // Both failures read the same, so only the count shows that the second request was reported
    // separately.
    EXPECT_EQ(log_->lines().size(), 2u);
}

TEST(GroupConnectionAddress, HostAndThreePortsGiveTheThreeTransportAddresses)
{
    struct Case {
        const char* addr;
        const char* tcp;
        const char* http;
        const char* https;
    };
    const Case cases[] = {
        {"gs.example:5222:8080:8443", "http://gs.example:5222", "http://gs.example:8080", "https://gs.example:8443"},
        {"http:gs.example:5222:8080:8443", "http://gs.example:5222", "http://gs.example:8080", "https://gs.example:8443"},
        {"gs.example:5222", "http://gs.example:5222", "", ""},
        {"gs.example", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        // The connection is neither opened nor used for sending; parsing the address is enough to
        // fill the host and the three entries.
        const auto connection = GSServerConnection::initWithAddr(c.addr);
        EXPECT_EQ(connection->host(), "gs.example");
        auto addresses = connection->server()->serverAddr();
        EXPECT_EQ(addresses[XServerTCPAddr], c.tcp);
        EXPECT_EQ(addresses[XServerHTTPAddr], c.http);
        EXPECT_EQ(addresses[XServerHTTPSAddr], c.https);
    }
}

}  // namespace

// The group-server transports against the loopback group server: TCP with TLS on the same
// socket, and the HTTP(S) long poll.
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "EIMOperat/CGlbParam.h"
#include "XServer/XSConnection.h"
#include "XServer/XSHTTPConnection.h"
#include "XServer/XSRequestQueue.h"
#include "XServer/XServer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/SocketError.h"
#include "tests/XServer/XServerTestSupport.h"
#include "tests/support/groupserver/GroupHttpServer.h"
#include "tests/support/groupserver/GroupServer.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace {

using kvtest::FacadeRecorder;
using kvtest::GroupHttpRequest;
using kvtest::GroupHttpServer;
using kvtest::GroupServer;
using kvtest::GroupStanza;
using kvtest::ScopedTrustedCA;

// Upper bound in seconds for one wait; a wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr double kWait = 10.0;

// Runs the main loop while waiting, so work queued there goes on; blocking the thread would hold
// it up. Returns false when the time runs out.
bool pumpUntil(const std::function<bool()>& predicate)
{
    return dispatch::runMainUntil(predicate, kWait);
}

// A facade over TCP that opens the stream when connected and starts TLS as soon as the
// server's root start tag has arrived, as the group-server connection does.
class TcpLink {
public:
    // The protocol is set last because that call creates the transport, which then finds the
    // address, name and version in place.
    explicit TcpLink(const GroupServer& peer)
    {
        server->setDelegate(recorder);
        server->setServerAddr({{XServerTCPAddr, peer.url()}});
        server->setServerName("gs");
        server->setSupportServerProtocolVersion("1.0");
        server->setSupportProtocol(XServer::kProtocolTCP);
        // The recorder calls this after releasing its lock, so read() may take the lock again; the
        // mutex is not recursive. The search covers all text received so far, so a start tag split
        // over several chunks is still found.
        recorder->onReceive = [this](XServer* s) {
            const bool opened = recorder->read([&] { return recorder->received.find("<kovalt") != std::string::npos; });
            // The root tag stays in the received text, so each later chunk finds it again; the
            // exchange lets only the first one start TLS.
            if (opened && !tlsStarted.exchange(true)) s->startTLS();
        };
    }
    // A failed ASSERT leaves only this method, not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void connect()
    {
        net::SocketError error;
        ASSERT_TRUE(server->startLoginServerWithError(&error)) << error.message;
        ASSERT_TRUE(pumpUntil([&] { return recorder->read([&] { return recorder->connects == 1; }); }));
        server->sendData("<kovalt ver=\"" + server->supportServerProtocolVersion() + "\"/>");
    }
    bool waitSecured()
    {
        // A disconnect ends the wait too, so a refused handshake gives false at once instead of
        // after the full wait.
        return pumpUntil([&] {
            return recorder->read([&] { return recorder->secured == 1 || !recorder->disconnects.empty(); });
        }) && recorder->secured == 1;
    }

    std::shared_ptr<XServer> server = XServer::make();
    std::shared_ptr<FacadeRecorder> recorder = std::make_shared<FacadeRecorder>();
    std::atomic<bool> tlsStarted{false};
};

class GroupTcpTransport : public ::testing::Test {
protected:
    void SetUp() override { peer_.start(); }
    GroupServer peer_;
    // Declared after peer_ because it needs that server's CA file; the earlier setting is restored
    // before the server is destroyed.
    ScopedTrustedCA trust_{peer_.caFile().string()};
};

TEST_F(GroupTcpTransport, OnlyTheStreamOpeningCrossesTheWireBeforeTls)
{
    TcpLink link(peer_);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    // Queued at once after the upgrade was asked for, before it is done: it must go encrypted.
    ASSERT_TRUE(pumpUntil([&] { return link.tlsStarted.load(); }));
    link.server->sendData("<iq type='set' id='pad_1'><query xmlns='tavor:x'/></iq>");
    ASSERT_TRUE(link.waitSecured());
    ASSERT_TRUE(peer_.waitForStanza([](const GroupStanza& s) { return s.name == "iq"; }));
    const auto stanzas = peer_.stanzas();
    // Exactly two: the opening in the clear and the iq encrypted. An iq written before the
    // handshake was done would show up as not secure.
    ASSERT_EQ(stanzas.size(), 2u);
    EXPECT_EQ(stanzas[0].text, "<kovalt ver=\"1.0\"/>");
    EXPECT_FALSE(stanzas[0].secure);
    EXPECT_TRUE(stanzas[1].secure);
    // Every write's tag came back, and the queue no longer keeps them.
    EXPECT_TRUE(pumpUntil([&] { return link.recorder->read([&] { return link.recorder->sent == 2; }); }));
    // Starts at a value the test does not expect, so a callback that never ran cannot pass for an
    // empty queue.
    std::size_t kept = 99;
    link.server->requestQueue()->fetchSendDict([&](XSRequestQueue::SendDict& d) { kept = d.size(); });
    EXPECT_EQ(kept, 0u);
}

TEST_F(GroupTcpTransport, ChunksArriveInOrderHoweverTheServerSplitsThem)
{
    TcpLink link(peer_);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    ASSERT_TRUE(link.waitSecured());
    // Switched on after the handshake, so the pushed text arrives byte by byte. The é takes two
    // bytes in UTF-8 and is therefore cut in the middle; delivery must be plain bytes in order,
    // without regard to characters.
    peer_.setWriteMode(GroupServer::WriteMode::OneByte);
    std::string pushed;
    for (int i = 0; i < 20; ++i) pushed += "<message type='group' id='m" + std::to_string(i) + "'><body>é</body></message>";
    ASSERT_TRUE(peer_.push(pushed));
    // The stream root was received before the push, so the comparison skips this prefix by its
    // length.
    const std::string head = link.recorder->read([&] { return link.recorder->received; });
    ASSERT_TRUE(pumpUntil([&] {
        return link.recorder->read([&] { return link.recorder->received.size() >= head.size() + pushed.size(); });
    }));
    EXPECT_EQ(link.recorder->read([&] { return link.recorder->received.substr(head.size()); }), pushed);
}

TEST_F(GroupTcpTransport, TheServerEndingItsStreamIsDeliveredAndAClosedSocketReported)
{
    TcpLink link(peer_);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    ASSERT_TRUE(link.waitSecured());
    // The end tag must come through as ordinary received data while the socket is still open; the
    // disconnect is awaited only after the connection is dropped.
    ASSERT_TRUE(peer_.endStream());
    ASSERT_TRUE(pumpUntil([&] {
        return link.recorder->read([&] { return link.recorder->received.find("</kovalt>") != std::string::npos; });
    }));
    peer_.dropConnections();
    ASSERT_TRUE(pumpUntil([&] { return link.recorder->read([&] { return !link.recorder->disconnects.empty(); }); }));
}

TEST_F(GroupTcpTransport, TheTerminateGoesOutBeforeTheCloseAndNothingIsReportedAfterDisconnect)
{
    TcpLink link(peer_);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    ASSERT_TRUE(link.waitSecured());
    link.server->sendDirectlyWithData("<kovalt/>");
    // Follows the write with no wait between them, so the close must let data already handed over
    // go out first.
    link.server->disconnect();
    // The opening has the same name but crossed in the clear; the secure flag tells the terminate
    // from it.
    ASSERT_TRUE(peer_.waitForStanza([](const GroupStanza& s) { return s.name == "kovalt" && s.secure; }));
    ASSERT_TRUE(peer_.waitForOpenConnections(0));
    // A report that must not come cannot be waited for, so the loop runs a little longer to give a
    // late one the chance to appear.
    dispatch::runMainFor(0.2);
    EXPECT_TRUE(link.recorder->read([&] { return link.recorder->disconnects.empty(); }));
}

// TLS starts only once the server's root has opened, however late that is.
TEST_F(GroupTcpTransport, TlsWaitsForTheServersStreamRoot)
{
    // Stalled before the link exists, so the server takes the client's opening but holds back its
    // own root.
    peer_.stall();
    TcpLink link(peer_);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    // The pause below counts only from the moment the server has the opening; otherwise it could
    // pass before the exchange had even begun.
    ASSERT_TRUE(peer_.waitForStanza([](const GroupStanza& s) { return s.name == "kovalt"; }));
    dispatch::runMainFor(0.3);
    EXPECT_FALSE(link.tlsStarted.load());
    peer_.stall(false);
    EXPECT_TRUE(link.waitSecured());
}

TEST(GroupTcpTransportTrust, ACertificateFromAnotherCaEndsInAReportedDisconnect)
{
    GroupServer::Options options;
    options.certificateFromOtherCa = true;
    GroupServer peer(options);
    peer.start();
    ScopedTrustedCA trust(peer.caFile().string());
    TcpLink link(peer);
    ASSERT_NO_FATAL_FAILURE(link.connect());
    EXPECT_FALSE(link.waitSecured());
    // Shows that waitSecured() gave up because of a disconnect; had it merely run out of time,
    // this list would be empty.
    ASSERT_EQ(link.recorder->disconnects.size(), 1u);
    EXPECT_EQ(link.recorder->disconnects[0].kind, net::SocketError::Kind::TlsFailed);
}

TEST(GroupTcpTransportTrust, ARefusedConnectionIsReportedAsADisconnect)
{
    const auto server = XServer::make();
    const auto recorder = std::make_shared<FacadeRecorder>();
    server->setDelegate(recorder);
    // Nothing listens on the free port, so the connection attempt is refused.
    server->setServerAddr({{XServerTCPAddr, "http://127.0.0.1:" + std::to_string(kvtest::LoopbackListener::freePort())}});
    server->setSupportProtocol(XServer::kProtocolTCP);
    // Starting succeeds even though the connection cannot: the failure arrives later, as a
    // disconnect with an error.
    ASSERT_TRUE(server->startLoginServerWithError(nullptr));
    ASSERT_TRUE(pumpUntil([&] { return recorder->read([&] { return !recorder->disconnects.empty(); }); }));
    EXPECT_EQ(recorder->disconnects[0].kind, net::SocketError::Kind::ConnectFailed);
}

// ---- HTTP long poll ----------------------------------------------------------------------

class HttpLink {
public:
    // Both address entries lead to the same server, so the protocol alone decides which one is
    // used. The checks are EXPECT because GoogleTest's fatal assertions cannot be used in a
    // constructor.
    HttpLink(const GroupHttpServer& peer, unsigned protocol)
    {
        server->setDelegate(recorder);
        server->setServerAddr({{XServerHTTPAddr, peer.url()}, {XServerHTTPSAddr, peer.url()}});
        server->setSupportProtocol(protocol);
        net::SocketError error;
        EXPECT_TRUE(server->startLoginServerWithError(&error));
        EXPECT_EQ(recorder->connects, 1);  // at once, within the call
    }
    std::shared_ptr<XSHTTPConnection> transport() const
    {
        // The cast is unchecked and holds only because this class is used with the HTTP and HTTPS
        // protocols; a TCP mask would create another transport type.
        return std::static_pointer_cast<XSHTTPConnection>(server->connection());
    }
    std::shared_ptr<XServer> server = XServer::make();
    std::shared_ptr<FacadeRecorder> recorder = std::make_shared<FacadeRecorder>();
};

constexpr const char* kAuth = "<iq type='set' id='mip_1'><query xmlns='tavor:gs:auth'><token>t</token></query></iq>";

TEST(GroupHttpTransport, RequestsGoToTheBareAddressThenCarryTheSessionIdAndThePollRuns)
{
    GroupHttpServer peer;
    HttpLink link(peer, XServer::kProtocolHTTP);
    link.server->sendData(kAuth);
    ASSERT_TRUE(pumpUntil([&] { return !link.recorder->received.empty(); }));
    EXPECT_NE(link.recorder->received.find("<body sid='gsid1'>"), std::string::npos);
    // Setting the id is also what starts the long poll. The request sent before it went to the
    // bare address, the next one carries the id.
    link.server->setSessionid("gsid1");
    link.server->sendData("<iq type='set' id='pad_2'/>");
    // The poll and the second request may reach the server in either order, so each is found by
    // its content; only the first request is looked up by index.
    const auto poll = peer.waitForRequest([](const GroupHttpRequest& r) { return r.kind == GroupHttpRequest::Kind::Poll; });
    const auto second = peer.waitForRequest([](const GroupHttpRequest& r) { return r.body.find("pad_2") != std::string::npos; });
    ASSERT_TRUE(poll && second);
    const auto requests = peer.requests();
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[0].body, std::string("<body>") + kAuth + "</body>");
    EXPECT_EQ(requests[0].header("User-Agent"), "dIvizeZOdivez");
    EXPECT_EQ(requests[0].header("Connection"), "Keep-Alive");
    // Ordinary requests carry the bare id as the query, while the poll names it: "/?gsid1" against
    // "/?sid=gsid1".
    EXPECT_EQ(second->target, "/?gsid1");
    EXPECT_EQ(poll->target, "/?sid=gsid1");
    EXPECT_EQ(poll->body, "<body/>");
    EXPECT_EQ(poll->header("Content-Type"), "text/xml; charset=uft-8");
    EXPECT_EQ(poll->header("Accept"), "*/*");
    // What the server pushes arrives through the poll, and the requests' entries are dropped.
    peer.push("<message type='group' id='m1'/>");
    ASSERT_TRUE(pumpUntil([&] { return link.recorder->received.find("id='m1'") != std::string::npos; }));
    std::size_t kept = 99;
    ASSERT_TRUE(pumpUntil([&] {
        link.server->requestQueue()->fetchSendDict([&](XSRequestQueue::SendDict& d) { kept = d.size(); });
        return kept == 0;
    }));
    link.server->disconnect();
}

TEST(GroupHttpTransport, DirectWritesAreNotWrappedNorKept)
{
    GroupHttpServer peer;
    HttpLink link(peer, XServer::kProtocolHTTP);
    link.server->sendDirectlyWithData("<body type='terminate'/>");
    const auto request = peer.waitForRequest([](const GroupHttpRequest& r) { return r.kind == GroupHttpRequest::Kind::Terminate; });
    ASSERT_TRUE(request);
    // Text given to sendData() arrives inside a body element; this one must arrive exactly as
    // written.
    EXPECT_EQ(request->body, "<body type='terminate'/>");
}

TEST(GroupHttpTransport, AnEmptyPollAnswerIsDeliveredAndTheNextPollSent)
{
    GroupHttpServer peer;
    peer.setScript([](const GroupHttpRequest& r) -> std::optional<GroupHttpServer::Reply> {
        if (r.kind == GroupHttpRequest::Kind::Poll) return GroupHttpServer::Reply{200, ""};
        return std::nullopt;
    });
    HttpLink link(peer, XServer::kProtocolHTTP);
    link.server->setSessionid("gsid1");
    // Counts chunks because empty answers add nothing to the received text; each one still has to
    // be delivered as a chunk of its own.
    ASSERT_TRUE(pumpUntil([&] { return link.recorder->chunks.size() >= 2; }));
    EXPECT_TRUE(link.recorder->chunks[0].empty());
    // A third poll shows that the polling goes on after more than one empty answer.
    EXPECT_TRUE(peer.waitForRequestCount(GroupHttpRequest::Kind::Poll, 3));
    // Stops this link's polling first, so the chunk count taken next can serve as a fixed value
    // for the final check.
    link.server->disconnect();
    // A request whose answer is empty delivers nothing.
    const std::size_t before = link.recorder->chunks.size();
    peer.setScript([](const GroupHttpRequest&) { return std::optional<GroupHttpServer::Reply>({200, ""}); });
    HttpLink other(peer, XServer::kProtocolHTTP);
    // No session id is set on this link, so no poll runs and any chunk could come only from this
    // request. Its entry leaving the queue shows that the empty answer has been handled.
    other.server->sendData("<iq/>");
    ASSERT_TRUE(pumpUntil([&] {
        std::size_t kept = 1;
        other.server->requestQueue()->fetchSendDict([&](XSRequestQueue::SendDict& d) { kept = d.size(); });
        return kept == 0;
    }));
    EXPECT_TRUE(other.recorder->chunks.empty());
    EXPECT_EQ(link.recorder->chunks.size(), before);
}

TEST(GroupHttpTransport, AFailedPollEndsThePolling)
{
    struct Case {
        const char* label;
        bool timeOut;
    };
    for (const Case c : {Case{"time-out", true}, Case{"server error", false}}) {
        SCOPED_TRACE(c.label);
        GroupHttpServer peer;
        if (!c.timeOut) {
            peer.setScript([](const GroupHttpRequest&) { return std::optional<GroupHttpServer::Reply>({500, "no"}); });
        }
        HttpLink link(peer, XServer::kProtocolHTTP);
        // Must come before the session id, which sends the first poll. In the time-out case the
        // server leaves the poll open past 0.3 s; in the other it answers with status 500.
        link.transport()->setPollTimeout(0.3);
        link.server->setSessionid("gsid1");
        ASSERT_TRUE(peer.waitForRequestCount(GroupHttpRequest::Kind::Poll, 1));
        // Four times the poll time-out, long enough for a repeated poll to show up as a second
        // request.
        dispatch::runMainFor(1.2);
        EXPECT_EQ(peer.requests().size(), 1u);
        EXPECT_TRUE(link.recorder->chunks.empty());
    }
}

TEST(GroupHttpTransport, AHostileSessionIdIsEscapedAsAQueryValue)
{
    GroupHttpServer peer;
    HttpLink link(peer, XServer::kProtocolHTTP);
    // Holds characters that would change the address if sent raw: & would split the query and #
    // would end it. Escaped, & becomes %26, the space %20, / %2F, ? %3F and # %23, while letters
    // and dots stay.
    link.server->setSessionid("a&b c/../x?y#z");
    link.server->sendData("<iq/>");
    const auto poll = peer.waitForRequest([](const GroupHttpRequest& r) { return r.kind == GroupHttpRequest::Kind::Poll; });
    // Found by its body, since the poll carries the same id in its query.
    const auto request = peer.waitForRequest([](const GroupHttpRequest& r) { return r.body == "<body><iq/></body>"; });
    ASSERT_TRUE(poll && request);
    EXPECT_EQ(poll->query, "sid=a%26b%20c%2F..%2Fx%3Fy%23z");
    EXPECT_EQ(request->query, "a%26b%20c%2F..%2Fx%3Fy%23z");
    link.server->disconnect();
}

TEST(GroupHttpTransport, HttpsValidatesTheServerCertificate)
{
    for (const bool otherCa : {false, true}) {
        SCOPED_TRACE(otherCa ? "another CA" : "the test CA");
        GroupHttpServer::Options options;
        options.tls = true;
        options.certificateFromOtherCa = otherCa;
        GroupHttpServer peer(options);
        ScopedTrustedCA trust(peer.caFile().string());
        HttpLink link(peer, XServer::kProtocolHTTPS);
        link.server->sendData(kAuth);
        if (!otherCa) {
            ASSERT_TRUE(pumpUntil([&] { return !link.recorder->received.empty(); }));
            continue;
        }
        // With the wrong CA there is no answer to wait for; the failed request leaving the queue
        // marks the end of the attempt.
        ASSERT_TRUE(pumpUntil([&] {
            std::size_t kept = 1;
            link.server->requestQueue()->fetchSendDict([&](XSRequestQueue::SendDict& d) { kept = d.size(); });
            return kept == 0;
        }));
        EXPECT_TRUE(link.recorder->received.empty());
        // The certificate is checked before anything is sent, so the auth stanza with its token
        // must not have reached the server.
        EXPECT_TRUE(peer.requests().empty());
    }
}

}  // namespace

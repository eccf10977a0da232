/*
 * Checks the handshake that opens a TCP file transfer: the bytes the engine sends, the status it
 * reaches and the reports it gives when a server accepts, refuses, answers in pieces, answers too
 * briefly or can't be reached. A task is registered with download() before the connect call names
 * it. The outcome has two channels: the return value tells whether a connection was made, and a
 * Connect report carries the result of the exchange that follows. Cancelling is tested both during
 * that exchange and while the connection is still being attempted.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FileTransfer/FTWireFormat.h"
#include "platform/crypto/Digest.h"
#include "tests/FileTransfer/FileTransferTestSupport.h"
#include "tests/support/imserver/LoopbackListener.h"

namespace fttest {
namespace {

using kvtest::FileServer;
using kvtest::FileServerFaults;

class Handshake : public EngineTest {};

struct HandshakeCase {
    const char* name;
    FileServerFaults faults;
    // The whole list is compared, so a second report fails a case as surely as a wrong code does.
    std::vector<int> errorCodes;   // the connect results, in order
    std::size_t bytesReceived;     // by the server before the transfer
};

// Server behaviour -> return code, reports and what the server received.
TEST_F(Handshake, ServerBehaviourDecidesTheOutcome)
{
    FileServerFaults refusedGreeting;
    refusedGreeting.refuseGreeting = true;
    FileServerFaults refusedConnect;
    refusedConnect.refuseConnect = true;
    FileServerFaults split;
    split.splitReplies = true;
    // A full exchange is 50 bytes, 3 for the greeting and 47 for the connect request. A refused
    // greeting stops it after 3, while a refused connect request has already been sent and still
    // counts 50.
    const HandshakeCase cases[] = {
        {"accepted", {}, {0}, 50},
        {"greeting refused: no connect request", refusedGreeting, {1}, 3},
        {"connect refused", refusedConnect, {1}, 50},
        {"replies split byte by byte", split, {0}, 50},
    };
    int n = 0;
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server;
        server.setFaults(c.faults);
        server.addDownload("abc", "u1", "f1", "payload");
        // Every case has its own delegate, which keeps late reports of one case out of the next.
        RecordingDelegate local;
        engine->setDelegate(&local);
        const std::string id = "t" + std::to_string(++n);
        download(id, "abc", dir / (id + ".bin"), 7, {}, kFTConnectTcp);
        // The call returns 0 even in the refused cases, since it answers only for the connection.
        EXPECT_EQ(engine->connectFileServerWithSock5Verification(serverInfo(id, "abc", "127.0.0.1", server.tcpPort())), 0);
        ASSERT_TRUE(local.waitFor(Report::Kind::Connect));
        // A refused greeting is not final: make sure no second report or request follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto connects = local.of(Report::Kind::Connect);
        std::vector<int> codes;
        for (const Report& r : connects) codes.push_back(r.code);
        EXPECT_EQ(codes, c.errorCodes);
        // The session and host fields are filled in only when the handshake was accepted.
        EXPECT_EQ(connects[0].sid, c.errorCodes[0] == 0 ? "abc" : "");
        EXPECT_EQ(connects[0].hostID, c.errorCodes[0] == 0 ? "fs-1" : "");
        // The status shows how far the exchange got. Of the two refusals, 3 bytes received mean
        // that it stopped at the greeting, and 50 that it stopped at the request.
        EXPECT_EQ(engine->taskWithID(id)->status(), c.errorCodes[0] == 0 ? kFTHandshakeAccepted
                                                    : c.bytesReceived == 3 ? kFTHandshakeGreetingSent
                                                                           : kFTHandshakeRequestSent);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The length is asserted before the slices below, because substr() throws when its start
        // lies past the end.
        ASSERT_EQ(requests[0].handshake.size(), c.bytesReceived);
        EXPECT_EQ(requests[0].handshake.substr(0, 3), ftwire::greeting());
        if (c.bytesReceived == 50) {
            EXPECT_EQ(requests[0].handshake.substr(3), ftwire::connectRequest("abc", "u1"));
            // The 40 characters start at 8, after the 3 greeting bytes and 5 bytes of request
            // header. They are the SHA-1 of the session id "abc" followed directly by the user id
            // "u1".
            EXPECT_EQ(requests[0].handshake.substr(8, 40), crypto::sha1("abcu1"));
        }
        engine->cancelTransferTask(id);
        // The engine is pointed back at the fixture's delegate before local is destroyed at the
        // end of the loop body.
        engine->setDelegate(&delegate);
    }
}

TEST_F(Handshake, AShortReplyIsWaitedOnUntilCancelled)
{
    FileServer server;
    FileServerFaults faults;
    faults.shortConnectReply = true;
    server.setFaults(faults);
    server.addDownload("abc", "u1", "f1", "payload");
    download("t", "abc", dir / "t.bin", 7, {}, kFTConnectTcp);
    ASSERT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("t", "abc", "127.0.0.1", server.tcpPort())), 0);
    // An incomplete reply is neither an acceptance nor a refusal, so after this time the task must
    // still be waiting with its request sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine->taskWithID("t")->status(), kFTHandshakeRequestSent);
    engine->cancelTransferTask("t");
    EXPECT_TRUE(waitForIdleWorkers());
    // Checked once the workers are idle, so a late report would be seen. Cancelling at this stage
    // ends the task silently.
    EXPECT_TRUE(delegate.reports().empty());
}

TEST_F(Handshake, ConnectionFailures)
{
    download("t1", "abc", dir / "t1.bin", 7, {}, kFTConnectTcp);
    // Names under .invalid are reserved and never resolve. This failure gives -1 and no report,
    // whereas the refused connection below gives -2 and a report with code 1.
    EXPECT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("t1", "abc", "no-such-host.invalid", 1)), -1);
    EXPECT_TRUE(delegate.reports().empty());

    download("t2", "abc", dir / "t2.bin", 7, {}, kFTConnectTcp);
    const int closedPort = kvtest::LoopbackListener::freePort();
    EXPECT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("t2", "abc", "127.0.0.1", closedPort)), -2);
    const auto connects = delegate.of(Report::Kind::Connect);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].taskID, "t2");
    EXPECT_EQ(connects[0].code, 1);
}

// A listener whose accept queue is full: the kernel drops further connection attempts, so a
// connect to it waits.
class FullListener {
public:
    FullListener()
    {
        const auto listener = kvtest::LoopbackListener::open(0, "full listener");
        fd_ = listener.fd;
        port_ = listener.port;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        // Nothing accepts these connections, so they stay in the queue and fill it. The sockets
        // are non-blocking because an attempt that finds the queue full would otherwise hold up
        // the constructor.
        for (int i = 0; i < 4; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(c);
        }
        // The connection attempts complete in the background, so the queue needs a moment to fill
        // before a test uses the port.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullListener()
    {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST_F(Handshake, CancelDuringTheFirstAttemptSkipsTheSecond)
{
    FullListener full;
    auto settings = quickSettings();
    // The 3 second wait is well above both the cancel at 300 ms and the limit of 2.5 seconds, so a
    // call that ignored the cancel would be caught.
    settings.connectWaitSeconds = 3;
    engine->setSettings(settings);
    download("t", "abc", dir / "t.bin", 7, {}, kFTConnectTcp);
    // The connect call blocks this thread, so the cancel has to come from another one.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        engine->cancelTransferTask("t");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine->connectFileServerWithSock5Verification(serverInfo("t", "abc", "127.0.0.1", full.port())), -2);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Joined before the first ASSERT, which could otherwise leave the test with a running thread.
    canceller.join();
    EXPECT_LT(took, 2.5);   // neither the first wait nor a second attempt ran out
    const auto connects = delegate.of(Report::Kind::Connect);
    // Unlike a cancel during the exchange, one during the connection attempt is reported, once and
    // with code 1.
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].code, 1);
}

}  // namespace
}  // namespace fttest

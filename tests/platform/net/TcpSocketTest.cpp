#include "platform/net/TcpSocket.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/TestCertificates.h"

namespace {

using Kind = net::SocketError::Kind;
using net::TcpSocket;

constexpr double kSocketWait = 10.0;  // upper bound of every wait; a pass takes far less

// The accepted side of a Peer connection, plain or (after acceptTls) TLS. Blocking calls;
// they return early once the Peer shuts the socket down.
class PeerConnection {
public:
    explicit PeerConnection(int fd) : fd_(fd) {}
    ~PeerConnection()
    {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

    // The next bytes received; empty on end of stream or error.
    std::string readSome()
    {
        char buf[16384];
        const int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(::recv(fd_, buf, sizeof buf, 0));
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    // Reads until `expected.size()` bytes arrived; true when they equal `expected`.
    bool expect(const std::string& expected)
    {
        std::string got;
        while (got.size() < expected.size()) {
            const std::string more = readSome();
            if (more.empty()) return false;
            got += more;
        }
        return got == expected;
    }

    void send(const std::string& bytes)
    {
        if (ssl_) {
            SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }

    // Echoes everything back until the client closes.
    void echo()
    {
        for (std::string chunk = readSome(); !chunk.empty(); chunk = readSome()) send(chunk);
    }

    // Waits, reading nothing, until the client closes or the Peer shuts down; gives up after
    // kSocketWait seconds so that a client that never hangs up cannot hold the test forever.
    void waitForHangUp()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSocketWait);
        pollfd p{fd_, POLLRDHUP, 0};
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ADD_FAILURE() << "the client never hung up";
                return;
            }
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
        }
    }

    // Server side of a TLS handshake with `files`; false when it fails.
    bool acceptTls(const kvtest::CertificateFiles& files)
    {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx_, files.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
            return false;
        }
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        const bool ok = SSL_accept(ssl_) == 1;
        if (!ok) {
            SSL_free(ssl_);
            ssl_ = nullptr;
            ERR_clear_error();
        }
        return ok;
    }

private:
    int fd_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

// A loopback server on 127.0.0.1 and a free port: accepts one connection on its own thread,
// runs `script` on it, then closes it. The destructor shuts both sockets down, which ends any
// blocking call of the script, and joins.
class Peer {
public:
    explicit Peer(std::function<void(PeerConnection&)> script)
    {
        // The TLS side writes through OpenSSL's plain write(); a client that has gone must
        // not kill the test program.
        ::signal(SIGPIPE, SIG_IGN);
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd_, 4) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            connFd_ = fd;
            {
                PeerConnection connection(fd);
                script(connection);
            }
            ::shutdown(fd, SHUT_RDWR);
            done_ = true;
        });
    }

    ~Peer()
    {
        ::shutdown(listenFd_, SHUT_RDWR);
        if (const int fd = connFd_.load(); fd >= 0 && !done_) ::shutdown(fd, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (connFd_ >= 0) ::close(connFd_);
        ::close(listenFd_);
    }

    std::uint16_t port() const { return port_; }

private:
    int listenFd_ = -1;
    std::atomic<int> connFd_{-1};
    std::atomic<bool> done_{false};
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback port with nothing listening on it (bound, then released).
std::uint16_t closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Records every callback, in order, on the main queue.
struct Recorder : net::TcpSocketDelegate {
    std::vector<std::string> events;  // "connect", "secure", "write <tag>", "read <tag>", "disconnect"
    std::vector<std::pair<long, std::string>> reads;
    std::optional<net::SocketError> ended;
    std::string connectedTo;

    void didConnectToHost(const std::string& host, std::uint16_t port) override
    {
        events.push_back("connect");
        connectedTo = host + ":" + std::to_string(port);
    }
    void didSecure() override { events.push_back("secure"); }
    void didReadData(const std::vector<std::uint8_t>& bytes, long tag) override
    {
        events.push_back("read " + std::to_string(tag));
        reads.emplace_back(tag, std::string(bytes.begin(), bytes.end()));
    }
    void didWriteData(long tag) override { events.push_back("write " + std::to_string(tag)); }
    void didDisconnect(const net::SocketError& error) override
    {
        events.push_back("disconnect");
        ended = error;
    }

    bool has(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};

bool waitFor(const std::function<bool()>& predicate)
{
    return dispatch::runMainUntil(predicate, kSocketWait);
}

class TcpSocketTest : public ::testing::Test {
protected:
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();

    // Connects `socket` to the loopback `port` and waits for the outcome.
    void connect(TcpSocket& socket, std::uint16_t port)
    {
        ASSERT_TRUE(socket.connectToHost("127.0.0.1", port, 5.0));
        ASSERT_TRUE(waitFor([&] { return recorder_->has("connect") || recorder_->ended; }));
        ASSERT_TRUE(socket.isConnected()) << net::toString(recorder_->ended->kind);
    }

    bool waitForEnd()
    {
        return waitFor([&] { return recorder_->ended.has_value(); });
    }
};

TEST_F(TcpSocketTest, RoundTripKeepsOrderTagsAndEveryByte)
{
    Peer peer([](PeerConnection& c) { c.echo(); });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    EXPECT_EQ(recorder_->connectedTo, "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(socket.connectedHost(), "127.0.0.1");
    EXPECT_EQ(socket.connectedPort(), peer.port());
    EXPECT_NE(socket.localPort(), 0);
    EXPECT_FALSE(socket.isSecure());

    // Two reads queued up front are served in order, one per echo.
    socket.readData(-1, 1);
    socket.readData(-1, 2);
    socket.writeData(std::string_view("one"), 5.0, 10);
    ASSERT_TRUE(waitFor([&] { return recorder_->reads.size() == 1; }));
    socket.writeData(std::string_view("two"), 5.0, 11);
    ASSERT_TRUE(waitFor([&] { return recorder_->reads.size() == 2; }));
    EXPECT_EQ(recorder_->reads[0], std::make_pair(1L, std::string("one")));
    EXPECT_EQ(recorder_->reads[1], std::make_pair(2L, std::string("two")));

    // Many writes from another thread, then a large block: all bytes come back, in order.
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "<m id='" + std::to_string(i) + "'/>";
    expected += std::string(300000, 'x');
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) socket.writeData("<m id='" + std::to_string(i) + "'/>", 5.0, 100 + i);
        socket.writeData(std::string(300000, 'x'), 5.0, 999);
    });
    writer.join();
    std::string echoed;
    while (echoed.size() < expected.size()) {
        const std::size_t before = recorder_->reads.size();
        socket.readData(5.0, 3);
        ASSERT_TRUE(waitFor([&] { return recorder_->reads.size() > before; }));
        echoed += recorder_->reads.back().second;
    }
    EXPECT_EQ(echoed, expected);
    std::vector<std::string> writes;
    for (const auto& e : recorder_->events) {
        if (e.starts_with("write ")) writes.push_back(e);
    }
    ASSERT_EQ(writes.size(), 203u);
    EXPECT_EQ(writes[2], "write 100");
    EXPECT_EQ(writes[201], "write 299");
    EXPECT_EQ(writes[202], "write 999");
    EXPECT_FALSE(recorder_->ended);
}

TEST_F(TcpSocketTest, BytesBeforeAReadAreKeptAndPeerCloseIsCleanAfterThem)
{
    Peer peer([](PeerConnection& c) { c.send("greeting"); });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.readData(-1, 4);
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(recorder_->reads.size(), 1u);
    EXPECT_EQ(recorder_->reads[0].second, "greeting");
    EXPECT_EQ(recorder_->events.back(), "disconnect");
    EXPECT_EQ(recorder_->ended->kind, Kind::None);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.connectedHost(), "");
}

TEST_F(TcpSocketTest, RefusesToStartWithoutAHostOrWhileBusy)
{
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    TcpSocket socket(recorder_);
    net::SocketError error;
    EXPECT_FALSE(socket.connectToHost("", peer.port(), 1.0, &error));
    EXPECT_FALSE(error.message.empty());
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", 0, 1.0, &error));
    ASSERT_TRUE(socket.connectToHost("127.0.0.1", peer.port(), 5.0, &error));
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", peer.port(), 5.0, &error));  // still connecting
    ASSERT_TRUE(waitFor([&] { return recorder_->has("connect"); }));
    EXPECT_FALSE(socket.connectToHost("127.0.0.1", peer.port(), 5.0, &error));  // connected
}

TEST_F(TcpSocketTest, ClosedPortIsConnectFailed)
{
    TcpSocket socket(recorder_);
    ASSERT_TRUE(socket.connectToHost("127.0.0.1", closedPort(), 5.0));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::ConnectFailed) << recorder_->ended->message;
    EXPECT_FALSE(recorder_->has("connect"));

    // The socket can connect again afterwards.
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    recorder_->ended.reset();
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    // The peer waits for our hang-up when it goes out of scope, before the socket does.
    socket.disconnect();
}

// A loopback listener whose accept queue is full: it never accepts, and the kernel drops
// further connection requests unanswered, so a connect to it neither succeeds nor fails.
class FullListener {
public:
    FullListener()
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(listenFd_, 0);
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Loopback connects complete within connect() while there is room in the queue.
        for (int i = 0; i < 16 && !full_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            full_ = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno == EINPROGRESS;
        }
    }
    ~FullListener()
    {
        for (const int fd : fillers_) ::close(fd);
        ::close(listenFd_);
    }
    bool full() const { return full_; }
    std::uint16_t port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
    bool full_ = false;
};

TEST_F(TcpSocketTest, UnansweredConnectIsConnectTimeout)
{
    const FullListener listener;
    if (!listener.full()) GTEST_SKIP() << "this kernel answers every loopback connect";
    TcpSocket socket(recorder_);
    ASSERT_TRUE(socket.connectToHost("127.0.0.1", listener.port(), 0.5));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::ConnectTimeout) << recorder_->ended->message;
    EXPECT_FALSE(recorder_->has("connect"));
}

TEST_F(TcpSocketTest, SilentPeerIsReadTimeout)
{
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.readData(0.3, 5);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::ReadTimeout);
    EXPECT_FALSE(socket.isConnected());
}

TEST_F(TcpSocketTest, PeerThatNeverReadsIsWriteTimeout)
{
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.writeData(std::string(64 << 20, 'w'), 0.5, 6);  // far more than both socket buffers
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::WriteTimeout);
    EXPECT_FALSE(recorder_->has("write 6"));
}

TEST_F(TcpSocketTest, StartTlsUpgradesTheSameConnectionAfterPlainExchange)
{
    kvtest::TestCertificates certs;
    std::atomic<bool> sawStartTls{false};
    Peer peer([&](PeerConnection& c) {
        if (!c.expect("<starttls/>")) return;
        sawStartTls = true;
        c.send("<proceed/>");
        if (c.acceptTls(certs.server())) c.echo();
    });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.writeData(std::string_view("<starttls/>"), 5.0, 1);
    socket.readData(-1, 1);
    ASSERT_TRUE(waitFor([&] { return recorder_->reads.size() == 1 || recorder_->ended; }));
    EXPECT_EQ(recorder_->reads[0].second, "<proceed/>");

    // A read left waiting across the upgrade, and a write queued before the handshake ends,
    // both travel encrypted.
    socket.readData(-1, 2);
    socket.startTLS({.peerName = "localhost", .caFile = certs.caFile().string(), .trustSystemStore = false});
    socket.writeData(std::string_view("<secret/>"), 5.0, 2);
    ASSERT_TRUE(waitFor([&] { return recorder_->reads.size() == 2 || recorder_->ended; }));
    EXPECT_TRUE(sawStartTls);
    EXPECT_EQ(recorder_->reads[1], std::make_pair(2L, std::string("<secret/>")));
    EXPECT_TRUE(socket.isSecure());
    const auto secure = std::find(recorder_->events.begin(), recorder_->events.end(), "secure");
    const auto secretRead = std::find(recorder_->events.begin(), recorder_->events.end(), "read 2");
    EXPECT_LT(secure, secretRead);

    socket.disconnect();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::None);
    EXPECT_FALSE(socket.isSecure());
}

TEST_F(TcpSocketTest, TlsVerifiesChainAndPeerName)
{
    const kvtest::TestCertificates certs;
    struct Case {
        const char* label;
        bool otherServer;  // the peer shows the certificate from the unrelated CA
        TcpSocket::TlsSettings settings;
        const char* failure;  // how the refusal's message starts; nullptr when it must succeed
    };
    const std::string ca = certs.caFile().string();
    const Case cases[] = {
        {"trusted CA, matching name", false, {"localhost", ca, false}, nullptr},
        {"system store plus CA file", false, {"localhost", ca, true}, nullptr},
        {"certificate from another CA", true, {"localhost", ca, false}, "certificate not trusted"},
        {"certificate for another name", false, {"wrong.example", ca, false}, "name mismatch"},
        {"no peer name: the connect address is checked", false, {"", ca, false}, "name mismatch"},
        {"unreadable CA file", false, {"localhost", "/nonexistent/ca.pem", false}, "cannot load CA file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        recorder_ = std::make_shared<Recorder>();
        Peer peer([&](PeerConnection& conn) {
            if (conn.acceptTls(c.otherServer ? certs.otherServer() : certs.server())) conn.waitForHangUp();
        });
        TcpSocket socket(recorder_);
        ASSERT_TRUE(socket.connectToHost("127.0.0.1", peer.port(), 5.0));
        socket.startTLS(c.settings);  // queued before the connect completes
        ASSERT_TRUE(waitFor([&] { return recorder_->has("secure") || recorder_->ended; }));
        if (c.failure == nullptr) {
            EXPECT_TRUE(recorder_->has("secure")) << recorder_->ended->message;
            EXPECT_TRUE(socket.isSecure());
        } else {
            ASSERT_TRUE(recorder_->ended);
            EXPECT_EQ(recorder_->ended->kind, Kind::TlsFailed) << recorder_->ended->message;
            EXPECT_EQ(recorder_->ended->message.rfind(c.failure, 0), 0u) << recorder_->ended->message;
            EXPECT_FALSE(recorder_->has("secure"));
        }
    }
}

// The trust store of a CA setting is read once per process: after a first upgrade, the file
// may even be replaced and later upgrades with the same setting still verify against what was
// read. A file that could not be read is tried again next time.
TEST_F(TcpSocketTest, TrustStoreIsLoadedOncePerCaSetting)
{
    const kvtest::TestCertificates certs;
    const kvtest::TempDir dir;
    const auto copy = dir.path() / "ca.pem";
    const auto upgrade = [&](const std::filesystem::path& caFile) {
        recorder_ = std::make_shared<Recorder>();
        Peer peer([&](PeerConnection& conn) {
            if (conn.acceptTls(certs.server())) conn.waitForHangUp();
        });
        TcpSocket socket(recorder_);
        EXPECT_TRUE(socket.connectToHost("127.0.0.1", peer.port(), 5.0));
        socket.startTLS({"localhost", caFile.string(), false});
        EXPECT_TRUE(waitFor([&] { return recorder_->has("secure") || recorder_->ended; }));
        return recorder_->has("secure");
    };
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    write(copy, "not a certificate");
    EXPECT_FALSE(upgrade(copy)) << "an unreadable file fails";
    std::filesystem::copy_file(certs.caFile(), copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(upgrade(copy)) << "and is read again once it is good";
    write(copy, "not a certificate");
    EXPECT_TRUE(upgrade(copy)) << "the store read before is kept";
}

TEST_F(TcpSocketTest, DisconnectReportsOnceAndOnlyToASetDelegate)
{
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.disconnect();
    EXPECT_FALSE(socket.isConnected());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder_->ended->kind, Kind::None);
    socket.disconnect();
    dispatch::drainMain();
    EXPECT_EQ(std::count(recorder_->events.begin(), recorder_->events.end(), "disconnect"), 1);
}

// The peer must read every byte queued before the close, then the end of the stream, whether
// the close is asked once connected or while the connection is still being made.
TEST_F(TcpSocketTest, DisconnectAfterWritingSendsTheQueuedWritesFirst)
{
    for (const bool whileConnecting : {false, true}) {
        SCOPED_TRACE(whileConnecting ? "while connecting" : "connected");
        recorder_ = std::make_shared<Recorder>();
        std::string received;
        std::atomic<bool> peerSawEnd{false};
        const std::string block(200000, 'b');
        {
            Peer peer([&](PeerConnection& c) {
                for (std::string chunk = c.readSome(); !chunk.empty(); chunk = c.readSome()) received += chunk;
                peerSawEnd = true;
            });
            TcpSocket socket(recorder_);
            if (whileConnecting) {
                ASSERT_TRUE(socket.connectToHost("127.0.0.1", peer.port(), 5.0));
            } else {
                ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
            }
            socket.writeData(std::string_view("<first/>"), 5.0, 1);
            socket.writeData(block, 5.0, 2);
            socket.disconnectAfterWriting();
            socket.writeData(std::string_view("<late/>"), 5.0, 3);  // after the close: ignored
            EXPECT_FALSE(socket.isConnected());
            ASSERT_TRUE(waitFor([&] { return peerSawEnd.load(); }));
            ASSERT_TRUE(waitForEnd());
            EXPECT_EQ(recorder_->ended->kind, Kind::None);
        }
        EXPECT_EQ(received, "<first/>" + block);
    }
}

TEST_F(TcpSocketTest, ClearedDelegateGetsNothingEvenWhenAlreadyQueued)
{
    Peer peer([](PeerConnection& c) { c.send("late"); });  // sends, then closes
    TcpSocket socket(recorder_);
    ASSERT_NO_FATAL_FAILURE(connect(socket, peer.port()));
    socket.readData(-1, 7);
    // Wait off the main loop, so that the read and the end are queued but not delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (socket.isConnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_FALSE(socket.isConnected());
    socket.setDelegate(nullptr);
    dispatch::drainMain();
    EXPECT_EQ(recorder_->events, std::vector<std::string>{"connect"});
}

TEST_F(TcpSocketTest, DestroyingWithWorkInFlightIsSilentAndSafe)
{
    Peer peer([](PeerConnection& c) { c.waitForHangUp(); });
    const FullListener listener;
    for (const bool connecting : {true, false}) {
        SCOPED_TRACE(connecting ? "still connecting" : "connected");
        {
            TcpSocket socket(recorder_);
            ASSERT_TRUE(socket.connectToHost("127.0.0.1", connecting ? listener.port() : peer.port(), 5.0));
            socket.writeData(std::string(1 << 20, 'd'), 5.0, 1);
            socket.readData(1.0, 1);
            TcpSocket::TlsSettings settings;
            settings.peerName = "localhost";
            socket.startTLS(settings);
        }
        dispatch::drainMain();
    }
    EXPECT_TRUE(recorder_->events.empty());
}

// Reports a disconnection heard while the process exits by ending the process with 9.
struct ExitWatch : Recorder {
    static inline std::atomic<bool> exiting{false};
    void didDisconnect(const net::SocketError& error) override
    {
        if (exiting) ::_exit(9);
        Recorder::didDisconnect(error);
    }
};

// A connection its peer resets while the process exits: by then the network thread runs no
// more handlers. Its handlers compare and describe errors with error categories that are
// statics of the process, destroyed during the exit; a handler running after them read
// destroyed objects. Seen here as a disconnection reported during the exit, in a process of
// its own.
TEST(TcpSocketDeathTest, APeerResetDuringExitRunsNoMoreHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static int peerFd = -1;
            // Registered before the first socket: it runs after what the network set up.
            std::atexit([] {
                ExitWatch::exiting = true;
                const linger reset{1, 0};
                ::setsockopt(peerFd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(peerFd);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            const int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd, 1) != 0 ||
                ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
                std::exit(4);
            }
            // Kept open through the exit (socket and delegate never destroyed), with a read
            // waiting, its reports on a queue of its own.
            const auto* watch = new std::shared_ptr<ExitWatch>(std::make_shared<ExitWatch>());
            auto* open = new TcpSocket(*watch, dispatch::Queue::makeSerial("exit watch"));
            if (!open->connectToHost("127.0.0.1", ntohs(addr.sin_port), 5.0)) std::exit(5);
            peerFd = ::accept(listenFd, nullptr, nullptr);
            if (peerFd < 0) std::exit(6);
            open->readData(-1, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

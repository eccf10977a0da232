// Checks of the test peers themselves: the loopback IM server answers the stream head,
// STARTTLS, the digest login and its refusals, pings and messages, and its faults act; the
// Prosody fixture starts on loopback, accepts a connection and stops.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/imserver/ImServer.h"
#include "tests/support/imserver/ProsodyServer.h"

namespace {

// The name in the loopback servers' certificates: the service's XMPP domain.
const std::string kCertificateName = kvtest::ImServer::Options{}.certificateHost;

using namespace std::chrono_literals;
using kvtest::ImServer;
using kvtest::ImStanza;

// Only the start tag is sent: in XMPP the stream element stays open for as long as the connection
// lasts, and the stanzas are its children.
constexpr const char* kStreamHead =
    "<stream:stream to='es' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "xml:lang='zh_CN' version='1.0'>";
constexpr const char* kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

// A blocking loopback client with an optional TLS layer, reading with time-bounded polls.
class RawClient {
public:
    // Each handle is tested first because a test may stop before TLS or even before the socket
    // exists. SSL_set_fd does not hand the descriptor over to OpenSSL, so the socket is closed
    // here separately, after the TLS objects that use it.
    ~RawClient()
    {
        if (ssl_)
            SSL_free(ssl_);
        if (context_)
            SSL_CTX_free(context_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Meant for one call per client, since a second would overwrite fd_ and lose the first socket.
    // When the connection is refused it returns false and the destructor still closes the
    // descriptor.
    bool connect(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // Goes through TLS as soon as ssl_ is set, so callers use the same call before and after the
    // handshake. MSG_NOSIGNAL turns a write to a closed peer into a failed assertion instead of a
    // SIGPIPE that would end the test program.
    void send(const std::string& text)
    {
        if (ssl_)
            ASSERT_EQ(SSL_write(ssl_, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        else
            ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }

    // Reads until everything received contains `fragment`; returns what was received (and
    // clears it), or "" after `timeout` or when the peer closed first.
    std::string readUntil(const std::string& fragment, std::chrono::milliseconds timeout = 5s)
    {
        // One deadline covers the whole loop, so a server that sends a byte at a time cannot
        // extend the wait with each byte.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(fragment) == std::string::npos) {
            if (!readSome(deadline))
                return {};
        }
        // Bytes that arrived after the fragment are returned and removed as well, so a later call
        // does not see them. After a timeout the buffer is kept.
        return std::exchange(received_, {});
    }

    // Whether the peer closes the connection within `timeout`.
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        // readSome returns false both at the deadline and on a close; closed_ tells the two apart.
        // Data that arrives meanwhile is still added to received_.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readSome(deadline)) {
        }
        return closed_;
    }

    // Counts successful receives, not bytes, which lets a test see whether two server writes came
    // as one.
    int reads() const { return reads_; }

    // TLS handshake that trusts only `caFile` and checks the DNS name `name`.
    bool startTls(const std::string& caFile, const std::string& name)
    {
        context_ = SSL_CTX_new(TLS_client_method());
        // With SSL_VERIFY_PEER a certificate that does not chain to the loaded CA makes
        // SSL_connect fail. The system's default CAs are not loaded, so they cannot make it pass.
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr) != 1)
            return false;
        ssl_ = SSL_new(context_);
        // The name has to be set before SSL_connect because it is checked as part of the
        // verification during the handshake.
        SSL_set1_host(ssl_, name.c_str());
        SSL_set_fd(ssl_, fd_);
        return SSL_connect(ssl_) == 1;
    }

private:
    // Does one receive at most, and returns false at the deadline, on a poll error or once the
    // peer has closed.
    bool readSome(std::chrono::steady_clock::time_point deadline)
    {
        if (closed_)
            return false;
        // OpenSSL may already hold decrypted bytes from an earlier record. Poll sees just the
        // socket and would wait for new data while those bytes lie ready, so it is skipped in that
        // case.
        if (!(ssl_ && SSL_pending(ssl_) > 0)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
        }
        char buffer[4096];
        const int n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer)
                           : static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
        // An orderly close and a receive error are treated alike. The flag is never reset, so
        // later reads return at once.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        ++reads_;
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // -1 marks a socket not yet opened, as 0 is a valid descriptor.
    int fd_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string received_;
    bool closed_ = false;
    int reads_ = 0;
};

// First login step: asks which credentials the server accepts for this name. The answer lists
// them, for instance as an empty digest element.
std::string authGet(const std::string& id, const std::string& name)
{
    return "<iq type='get' id='" + id + "'><query xmlns='jabber:iq:auth'><loginname>" + name
           + "</loginname></query></iq>";
}

// Second login step. The credential is inserted as it stands, so the caller passes a complete
// element such as <digest>00</digest>.
std::string authSet(const std::string& id, const std::string& name, const std::string& credential)
{
    return "<iq type='set' id='" + id + "'><query xmlns='jabber:iq:auth'><loginname>" + name + "</loginname>"
           + credential + "</query></iq>";
}

// Each test gets a new server, so its first connection has the stream id kvstream1 whatever ran
// before.
class ImServerSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_.addAccount({"alice", "secret", "alice@company1", "A-1001"});
        server_.start();
    }

    // Connects, opens the stream, negotiates TLS with the server's own CA.
    void openSecured(RawClient& client)
    {
        // The order is fixed: the features must be read before STARTTLS is asked for, and the
        // go-ahead must be read in plain text before the socket is given to the handshake.
        ASSERT_TRUE(client.connect(server_.port()));
        client.send(kStreamHead);
        ASSERT_NE(client.readUntil("</stream:features>"), "");
        client.send(kStartTls);
        ASSERT_NE(client.readUntil("<proceed"), "");
        ASSERT_TRUE(client.startTls(server_.caFile().string(), kCertificateName));
    }

    std::string digestFor(const std::string& streamId, const std::string& password)
    {
        // The password is hashed to hex, the stream id is put in front, and the whole is hashed
        // again: for the first connection, sha1Hex("kvstream1" + sha1Hex("secret")). A digest is
        // therefore valid for one stream and cannot be reused on the next.
        return ImServer::sha1Hex(streamId + ImServer::sha1Hex(password));
    }

    ImServer server_;
};

TEST_F(ImServerSmokeTest, DigestLoginOverStartTlsSucceedsAndIsRecorded)
{
    RawClient client;
    ASSERT_TRUE(client.connect(server_.port()));
    client.send(kStreamHead);
    const std::string head = client.readUntil("</stream:features>");
    EXPECT_NE(head.find("id='kvstream1'"), std::string::npos) << head;
    EXPECT_NE(head.find("<starttls"), std::string::npos) << head;
    client.send(kStartTls);
    ASSERT_NE(client.readUntil("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"), "");
    ASSERT_TRUE(client.startTls(server_.caFile().string(), kCertificateName));

    client.send(authGet("pip_2", "alice"));
    EXPECT_NE(client.readUntil("</iq>").find("<digest/>"), std::string::npos);
    client.send(authSet("pip_3", "alice", "<digest>" + digestFor("kvstream1", "secret") + "</digest>"));
    const std::string result = client.readUntil("</iq>");
    EXPECT_NE(result.find("type='result' id='pip_3' to='alice@company1/pip'"), std::string::npos) << result;
    EXPECT_NE(result.find("<account>A-1001</account>"), std::string::npos) << result;

    // The server keeps a record of what it received, so both stanzas can be looked up after the
    // login. The STARTTLS request must be marked as plain and the credentials as sent over TLS.
    const auto set = server_.waitForStanza([](const ImStanza& s) { return s.attribute("id") == "pip_3"; });
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->secure);
    EXPECT_EQ(set->childText("loginname"), "alice");
    const auto starttls = server_.waitForStanza([](const ImStanza& s) { return s.name == "starttls"; });
    ASSERT_TRUE(starttls);
    EXPECT_FALSE(starttls->secure);
}

TEST_F(ImServerSmokeTest, LoginAnswersFollowTheConfiguredRefusal)
{
    struct Case {
        const char* name;
        ImServer::LoginAnswer answer;
        std::string condition;
        std::string credential;  // what the client sends
        std::string expected;    // fragment of the answer
    };
    // This value is a marker and is never sent: its stream id lacks the connection number. Rows
    // that hold it get a real digest in the loop, so the third row uses kvstream3.
    const std::string good = "<digest>" + digestFor("kvstream", "secret") + "</digest>";
    const Case cases[] = {
        {"wrong digest", ImServer::LoginAnswer::Check, "", "<digest>00</digest>", "<error code='401'"},
        {"iq error", ImServer::LoginAnswer::IqError, "", good, "<error code='503' type='cancel'/>"},
        {"redirect", ImServer::LoginAnswer::Redirect, "", good,
         "condition='item-not-found' type='cancel'><eimserver><item proto='tcp' host='10.0.0.2' port='5222'/>"},
        {"sasl busy", ImServer::LoginAnswer::SaslFailure, "service-busy", good,
         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><service-busy/></failure>"},
        {"existing session", ImServer::LoginAnswer::ExistingSession, "", good, "<jid>alice@company1/pip</jid>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is configured before the client connects. The redirect target is set in each
        // round but shows up just in the redirect case.
        server_.setLoginAnswer(c.answer);
        server_.setSaslCondition(c.condition);
        server_.setRedirect({{"tcp", "10.0.0.2", 5222}});
        RawClient client;
        openSecured(client);
        // Each connection gets its own stream id; the digest is computed for it.
        const int connection = server_.connectionCount();
        std::string credential = c.credential;
        if (credential == good)
            credential = "<digest>" + digestFor("kvstream" + std::to_string(connection), "secret") + "</digest>";
        client.send(authGet("pip_1", "alice"));
        ASSERT_NE(client.readUntil("</iq>"), "");
        client.send(authSet("pip_2", "alice", credential));
        // Waits for the expected fragment itself, so any other answer ends in a timeout and an
        // empty string.
        const std::string answer = client.readUntil(c.expected);
        EXPECT_NE(answer, "") << c.expected;
    }
}

TEST_F(ImServerSmokeTest, PingsAreAnsweredAndMessagesEchoed)
{
    RawClient client;
    openSecured(client);
    // The answer keeps the id and swaps the addresses: what was sent from alice to es comes back
    // from es to alice.
    client.send("<iq type='set' from='alice@company1/pip' to='es' id='pip_9'><query xmlns='tavor:ping'/></iq>");
    EXPECT_NE(client.readUntil("<iq type='result' id='pip_9' to='alice@company1/pip' from='es'>"), "");

    const std::string message = "<message id='m1' to='bob@company1' type='chat'><body>hi</body></message>";
    client.send(message);
    EXPECT_NE(client.readUntil(message), "");

    // The mode can change on an open connection. The same message now comes back as an error with
    // its id kept and its former recipient as the sender.
    server_.setMessageEcho(ImServer::MessageEcho::Error);
    client.send(message);
    EXPECT_NE(client.readUntil("<message id='m1' type='error' from='bob@company1'>"), "");
}

TEST_F(ImServerSmokeTest, FaultsSplitStallPushAndDrop)
{
    server_.setWriteMode(ImServer::WriteMode::OneByte);
    RawClient client;
    ASSERT_TRUE(client.connect(server_.port()));
    client.send(kStreamHead);
    // With one byte per write the head comes in many pieces, and readUntil joins them before the
    // search.
    const std::string head = client.readUntil("</stream:features>");
    EXPECT_NE(head.find("id='kvstream1'"), std::string::npos);
    server_.setWriteMode(ImServer::WriteMode::Normal);

    // A stalled server records but does not answer; the raw push reaches the client once the
    // stall ends. (A stanza with no answer is used: a stalled STARTTLS would be answered when
    // the stall ends and turn the stream to TLS under the push.)
    server_.stall();
    client.send("<presence/>");
    // Waiting for the record makes sure the stall was in force when the stanza arrived. During the
    // stall push reports false, and after stall(false) a push succeeds again.
    EXPECT_TRUE(server_.waitForStanza([](const ImStanza& s) { return s.name == "presence"; }));
    EXPECT_FALSE(server_.push("<presence/>"));
    server_.stall(false);
    EXPECT_TRUE(server_.pushMalformedXml());
    // The client searches raw text and does not parse it, so it can find the broken end tag.
    EXPECT_NE(client.readUntil("</bod>"), "");

    server_.dropConnections();
    EXPECT_TRUE(client.closedWithin(5s));
    EXPECT_TRUE(server_.waitForOpenConnections(0));
}

TEST_F(ImServerSmokeTest, StreamHeadVariants)
{
    server_.setStreamHeadMode(ImServer::StreamHeadMode::WithoutId);
    RawClient client;
    ASSERT_TRUE(client.connect(server_.port()));
    client.send(kStreamHead);
    const std::string head = client.readUntil("</stream:features>");
    ASSERT_NE(head, "");
    // The space in front of id= keeps the search from matching the end of a longer attribute name.
    EXPECT_EQ(head.find(" id="), std::string::npos) << head;

    server_.setStreamHeadMode(ImServer::StreamHeadMode::None);
    RawClient silent;
    ASSERT_TRUE(silent.connect(server_.port()));
    silent.send(kStreamHead);
    // The first client's head is in the record too, so the connection number is needed to know
    // that this client's head has arrived before the push.
    ASSERT_TRUE(server_.waitForStanza([](const ImStanza& s) {
        return s.kind == ImStanza::Kind::StreamHead && s.connection == 2;
    }));
    server_.push("<ping-marker/>");  // the only thing the client gets is the push
    // Compares the whole text, since readUntil returns all that was received: a head or features
    // sent before the marker would make it differ.
    EXPECT_EQ(silent.readUntil("<ping-marker/>"), "<ping-marker/>");

    // Merged writes: the head and the features reach the client in one packet.
    server_.setStreamHeadMode(ImServer::StreamHeadMode::WithId);
    server_.setWriteMode(ImServer::WriteMode::Merge);
    RawClient merged;
    ASSERT_TRUE(merged.connect(server_.port()));
    merged.send(kStreamHead);
    ASSERT_NE(merged.readUntil("</stream:features>"), "");
    // Head and features were taken by a single receive; two separate packets could have needed
    // two.
    EXPECT_EQ(merged.reads(), 1);
}

TEST(ImServerPeerTest, OtherCaCertificateFailsValidationAndClosedPortRefuses)
{
    ImServer::Options options;
    options.certificateFromOtherCa = true;
    ImServer server(options);
    server.start();
    RawClient client;
    ASSERT_TRUE(client.connect(server.port()));
    client.send(kStreamHead);
    ASSERT_NE(client.readUntil("</stream:features>"), "");
    client.send(kStartTls);
    ASSERT_NE(client.readUntil("<proceed"), "");
    // The client trusts the CA file the server names, but the certificate was issued by another
    // CA, so the chain check must fail even though the requested name is the usual one.
    EXPECT_FALSE(client.startTls(server.caFile().string(), kCertificateName));

    RawClient refused;
    EXPECT_FALSE(refused.connect(ImServer::closedLoopbackPort()));
}

TEST(ProsodyServerTest, StartsOnLoopbackAcceptsAndStops)
{
    // Declared outside the block because the port is tried again after the server has been
    // destroyed.
    std::uint16_t port = 0;
    {
        kvtest::ProsodyServer prosody;
        // Without a usable Prosody the test is skipped. The skip returns from the whole test, so
        // the check after the block does not run with port 0.
        if (!prosody.available())
            GTEST_SKIP() << prosody.unavailableReason();
        port = prosody.port();
        RawClient client;
        ASSERT_TRUE(client.connect(port));
        client.send(kStreamHead);
        const std::string answer = client.readUntil("</stream:features>", 10s);
        EXPECT_NE(answer.find("urn:ietf:params:xml:ns:xmpp-tls"), std::string::npos) << answer;
        client.send(kStartTls);
        EXPECT_NE(client.readUntil("<proceed"), "");
        EXPECT_TRUE(client.startTls(prosody.certificates().caFile().string(), prosody.options().certificateHost));
    }
    RawClient after;
    // The fixture's destructor has run at the end of the block, so a refused connection shows that
    // the server really stopped listening.
    EXPECT_FALSE(after.connect(port));
}

}  // namespace

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"
#include "tests/support/imserver/ConnectionThreads.h"

namespace kvtest {

// One element a client sent to a group server, as the server read it.
struct GroupStanza {
    int connection = 0;   // 1 for the first connection (or HTTP session) accepted, then 2, ...
    bool secure = false;  // it arrived over TLS
    std::string name;     // the element name ("kovalt" for the stream opening and the terminate)
    std::map<std::string, std::string> attributes;  // of the top element, entities decoded
    std::string text;     // the raw XML as received

    std::string attribute(const std::string& key) const;
    bool contains(std::string_view fragment) const { return text.find(fragment) != std::string::npos; }
    // The decoded text of the first <tag>...</tag> inside the element ("" when absent).
    std::string childText(const std::string& tag) const;
    // The decoded value of attribute `key` of the first <tag ...> inside the element ("" when
    // absent).
    std::string childAttribute(const std::string& tag, const std::string& key) const;
    // The value of the first xmlns='...' inside the element ("" when none).
    std::string queryNamespace() const;
};

// The answers a group server gives by default, shared by the TCP and the HTTP server:
// an authentication ("tavor:gs:auth") is answered with a result (or, when `token` is set and
// differs from the one sent, with a not-authorized error); a ping ("tavor:ping") with a result
// when `answerPings`; everything else with nothing.
struct GroupServerAnswers {
    std::string serverName = "gs";
    std::string token;        // empty: every token is accepted
    bool answerPings = true;

    // The default answer to `stanza`; "" for none.
    std::string answer(const GroupStanza& stanza) const;
};

// A loopback group server over TCP. It listens on 127.0.0.1 on a free port, serves each
// connection on its own thread and speaks the group-server framing:
//
//   client: <kovalt ver="1.0"/>        server: <?xml version='1.0'?><kovalt ver='1.0' from='gs'>
//   TLS handshake on the same socket, right after that start tag (the certificate is for
//   127.0.0.1, from the server's own test CA, or from an unrelated CA when asked)
//   client: one stanza after another  server: answers from the script or the defaults
//   client: <kovalt/>                  server: </kovalt> and closes
//
// Every element the client sends is recorded (the opening with secure = false); tests wait for
// one with waitForStanza. Faults: a stall (nothing answered, not even the stream opening),
// dropped connections, malformed XML, one byte per TLS record, unanswered pings, the
// certificate of another CA, the end of the server's root element.
//
// Threads: one accept thread and one per connection, joined by stop() and the destructor. Every
// public method may be called from any thread. start() throws std::runtime_error when the
// socket or the TLS context cannot be set up (a broken test machine).
class GroupServer {
public:
    enum class WriteMode {
        Normal,   // each answer in one write
        OneByte,  // every byte in its own TLS record
    };

    struct Options {
        bool certificateFromOtherCa = false;
        // The certificate and key to serve (a CA's the client trusts, as the sandbox's); when
        // empty the server makes its own test CA.
        std::optional<CertificateFiles> certificate;
        GroupServerAnswers answers;
        WriteMode writeMode = WriteMode::Normal;
        // Plain text written after the stream opening, before the TLS handshake (a server, or
        // someone on the path, slipping a stanza in before the link is protected): in the same
        // write as the opening, or in a write of its own when `plainTextApart`.
        std::string plainTextAfterOpening;
        bool plainTextApart = false;
        std::uint16_t preferredPort = 0;   // taken when free (else a free one)
    };

    // A script's answer to a recorded stanza.
    struct Reply {
        enum class Action { Default, Answer, Drop };
        Action action = Action::Default;
        std::string text;  // for Answer ("" sends nothing)
    };
    // Runs on the connection's thread for every stanza after the opening, before the default
    // answer; must not call stop().
    using Script = std::function<Reply(const GroupStanza&)>;
    using Predicate = std::function<bool(const GroupStanza&)>;

    GroupServer();
    explicit GroupServer(Options options);
    ~GroupServer();
    GroupServer(const GroupServer&) = delete;
    GroupServer& operator=(const GroupServer&) = delete;

    void start();
    void stop();

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const;
    // "http://127.0.0.1:PORT", the form of a group server's TCP address.
    std::string url() const;
    // The CA file that validates the server's own certificate (made with the server; empty with
    // Options::certificate).
    std::filesystem::path caFile() const;

    void setScript(Script script);
    void setAnswerPings(bool answer);
    void setWriteMode(WriteMode mode);
    // While stalled nothing is written: no stream opening, no answers, no pushes.
    void stall(bool on = true);

    // Writes raw text to the newest secured connection (waiting up to 5 s for one); false when
    // there is none.
    bool push(const std::string& text);
    // Writes raw text to connection number `connection` (see GroupStanza::connection) when it is
    // open and secured; false otherwise. A server routing stanzas between members uses it.
    bool pushTo(int connection, const std::string& text);
    bool pushMalformedXml();
    // Ends the server's root element ("</kovalt>") on the newest connection.
    bool endStream();
    // Closes every connection abruptly.
    void dropConnections();

    std::vector<GroupStanza> stanzas() const;
    int connectionCount() const;
    int openConnectionCount() const;
    // Connections whose TLS handshake failed.
    int failedHandshakeCount() const;
    std::optional<GroupStanza> waitForStanza(const Predicate& predicate,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForOpenConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the server has written its stream opening (and the plain text after it, see
    // Options) on `count` connections in all, and waits for their TLS handshakes.
    bool waitForOpeningsWritten(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    class Connection;
    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    void record(const GroupStanza& stanza);
    Options snapshot() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Options options_;
    Script script_;
    bool stalled_ = false;
    std::unique_ptr<TestCertificates> certificates_;
    std::shared_ptr<void> tlsContext_;  // SSL_CTX
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::vector<std::shared_ptr<Connection>> connections_;
    ConnectionThreads threads_;
    std::vector<GroupStanza> stanzas_;
    int accepted_ = 0;
    int open_ = 0;
    int failedHandshakes_ = 0;
    int openingsWritten_ = 0;
};

}  // namespace kvtest

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestCertificates.h"
#include "tests/support/imserver/ConnectionThreads.h"

namespace kvtest {

// One element the client sent, as the server read it.
struct ImStanza {
    enum class Kind {
        StreamHead,  // the client's opening <stream:stream ...> tag (text is the tag alone)
        Stanza,      // a complete element at depth 2 (iq, message, presence, starttls, ...)
        StreamEnd,   // the client's </stream:stream>
    };
    Kind kind = Kind::Stanza;
    int connection = 0;   // 1 for the first connection the server accepted, then 2, 3 ...
    bool secure = false;  // it arrived over TLS
    std::string name;     // the element name as written, prefix included ("stream:stream", "iq")
    std::map<std::string, std::string> attributes;  // of the top element, entities decoded
    std::string text;     // the raw XML as received, from its '<' to the end of the element

    // The attribute's value, or "" when absent.
    std::string attribute(const std::string& key) const;
    // Whether the raw text contains `fragment` (e.g. "xmlns='jabber:iq:auth'").
    bool contains(std::string_view fragment) const { return text.find(fragment) != std::string::npos; }
    // The text between <tag ...> and </tag> of the first such descendant ("" when absent or
    // empty), entities decoded. For example childText("digest") or childText("loginname").
    std::string childText(const std::string& tag) const;
};

// A server address of a redirect, written as <item proto='tcp' host='..' port='..'/>.
struct ImServerAddress {
    std::string proto;  // "tcp", "http", "https" (or anything, to test that it is skipped)
    std::string host;
    int port = -1;      // -1: the port attribute is left out
};

// An account the digest login accepts.
struct ImAccount {
    std::string loginName;  // as the client writes it inside <loginname>, after URL-decoding
    std::string password;   // the plain password; the digest is checked against SHA-1 hex of it
    std::string jid;        // bare JID answered in the result's "to" (e.g. "alice@company1")
    std::string account;    // text of <account> in the auth-set result
    std::string resource = "pip";  // resource answered after the "/" of "to"
};

// A loopback IM server for the engine's tests. It listens on 127.0.0.1 on a free port, accepts
// any number of connections (each served on its own thread) and speaks the engine's dialect of
// XMPP over TCP:
//
//   client: <stream:stream to='es' ...>     server: <?xml?><stream:stream ... id='STREAMID'>
//                                                    then, as a separate write, <stream:features>
//                                                    with <starttls/> and <auth/>
//   client: <starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>
//                                            server: <proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>
//   TLS handshake (server certificate and key from Options::certificate, no stream restart)
//   client: <iq type='get' id='X'><query xmlns='jabber:iq:auth'><loginname>N</loginname>...
//                                            server: <iq type='result' id='X'><query xmlns=
//                                                    'jabber:iq:auth'><loginname>N</loginname>
//                                                    <digest/>[<resource/>]</query></iq>
//   client: <iq type='set' id='Y'><query xmlns='jabber:iq:auth'><loginname>N</loginname>
//           <digest>D</digest>...            server (D == hex SHA-1 of STREAMID + hex SHA-1 of the
//                                                    password, lower case):
//                                                    <iq type='result' id='Y' to='JID/RES'><query
//                                                    xmlns='jabber:iq:auth'><account>A</account>
//                                                    </query></iq>
//                                            wrong digest/password, unknown name:
//                                                    <iq type='error' id='Y'><error code='401'
//                                                    type='auth'><not-authorized .../></error></iq>
//   client: <iq type='set' ...><query xmlns='tavor:ping'/></iq>
//                                            server: <iq type='result' id=same to=from from='es'>
//                                                    <query xmlns='tavor:ping'/></iq>
//   client: <message id='M' ...>...          server: the same text back (echo), or on demand
//                                                    <message id='M' type='error' ...><error
//                                                    code='503' type='cancel'/></message>
//   client: </stream:stream>                 server: </stream:stream> and closes.
//   client: XML that is not well-formed, or an element larger than ImXmlScanner::kMaxPendingBytes
//                                            server: <stream:error><xml-not-well-formed/> (or
//                                                    <policy-violation/>)</stream:error>
//                                                    </stream:stream> and closes.
//
// Behaviour is set through Options before start() or the setters at any time (they act on what
// is handled next), and faults can be injected while a client is connected. Every element the
// client sends is recorded; tests wait for one with waitForStanza.
//
// Threads: one accept thread and one thread per connection, all joined by stop() and the
// destructor. Every public method may be called from any thread. Nothing here throws into the
// caller except start() (std::runtime_error when the socket or the TLS context cannot be set
// up: a broken test machine).
class ImServer {
public:
    // How the server answers the client's stream head.
    enum class StreamHeadMode {
        WithId,     // <stream:stream ... id='..'> then the features
        WithoutId,  // the same head without an id attribute
        WrongName,  // a depth-1 element of another name: <session xmlns=... id='..'>
        None,       // nothing at all (the client's stream-open time-out fires)
    };
    // How the server answers <starttls/>.
    enum class StartTlsMode {
        Proceed,  // <proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>, then the TLS handshake
        Failure,  // <failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>, then </stream:stream>
        None,     // no answer
    };
    // What the auth get answer offers.
    enum class AuthOffer {
        Digest,    // <digest/>: the client must send the digest
        Password,  // <password/>: the client must send the plain password
        Neither,   // only <loginname/> (the client gives up)
    };
    // How the server answers the login (at the step chosen by Options::refuseAt).
    enum class LoginAnswer {
        Check,           // check the credentials: success, or iq error code 401 when they are wrong
        IqError,         // <iq type='error' id=..><error code='<iqErrorCode>' type='cancel'/></iq>
        Redirect,        // <iq type='error' id=..><error code='404' condition='item-not-found'
                         //   type='cancel'><eimserver><item proto= host= port=/>...</eimserver>
                         //   </error></iq> with Options::redirectTo
        SaslFailure,     // <failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><COND/></failure>
                         //   with COND = Options::saslCondition ("not-authorized",
                         //   "service-unavailable", "service-busy", "service-error",
                         //   "item-not-found"); for "item-not-found" an <eimserver> element with
                         //   Options::redirectTo goes both inside <item-not-found> and after it
        SaslFailureText, // <failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>COND</failure>
        ExistingSession, // <iq type='result' id=..><jid>JID/RES</jid></iq> (account has a session)
        BothToAndJid,    // a result with both "to" and <jid> (an unusable answer)
        None,            // no answer at all
    };
    enum class LoginStep { AuthGet, AuthSet };
    // How the server writes what it sends.
    enum class WriteMode {
        Normal,      // each answer in its own write (head and features in two writes)
        OneByte,     // every byte in its own TCP segment / TLS record (split packets)
        Merge,       // answers are held back and written together once the client has been
                     // silent for 100 ms (or at flush()): several elements arrive in one packet
    };
    // How the server answers a client <message>.
    enum class MessageEcho {
        Same,   // the received text back unchanged (same id)
        Error,  // <message id=same type='error' from=to to=from><error code='503'
                //   type='cancel'/></message>
        None,   // no answer
    };

    struct Options {
        // Certificate and key for the TLS side. When empty, the server makes its own
        // TestCertificates for certificateHost and uses its server() pair (see certificates()).
        std::optional<CertificateFiles> certificate;
        std::string certificateHost = "es";  // the service's XMPP domain, which the client checks
        // With the server's own certificates: serve the certificate signed by the unrelated
        // second CA (certificates()->otherServer()), which a client trusting caFile() refuses.
        bool certificateFromOtherCa = false;
        std::string serverName = "es";        // "from" of the stream head and the ping answers
        std::string streamId;                 // id of the head; empty: "kvstream<connection>"
        StreamHeadMode streamHead = StreamHeadMode::WithId;
        std::chrono::milliseconds streamHeadDelay{0};  // wait this long before the head
        std::uint16_t preferredPort = 0;               // taken when free (else a free one)
        StartTlsMode startTls = StartTlsMode::Proceed;
        // Written in plain text right after the proceed, in the same write (before the handshake):
        // what an attacker on the path could add to the go-ahead.
        std::string plainAfterProceed;
        AuthOffer authOffer = AuthOffer::Digest;
        bool offerResource = false;           // add <resource/> to the auth get answer
        LoginAnswer loginAnswer = LoginAnswer::Check;
        LoginStep refuseAt = LoginStep::AuthSet;  // where a non-Check answer is given (the other
                                                  // step is answered normally)
        int iqErrorCode = 503;
        std::string saslCondition = "not-authorized";
        std::vector<ImServerAddress> redirectTo;
        bool answerPings = true;
        std::string pingAnswerType = "result";  // "result" or "error"
        MessageEcho messageEcho = MessageEcho::Same;
        // An iq get or set that neither the script nor a built-in answer takes is answered with
        // <error code='501' type='cancel'><feature-not-implemented/></error> (as the service's
        // server refuses a request it does not know); otherwise it goes unanswered.
        bool refuseUnknownRequests = false;
        // Every element is answered this much later (a slow server; the stream head waits for
        // streamHeadDelay as well).
        std::chrono::milliseconds answerDelay{0};
        WriteMode writeMode = WriteMode::Normal;
        std::vector<ImAccount> accounts;
    };

    // Answers a test script gives for a recorded element (see setScript).
    struct Reply {
        enum class Action {
            Default,  // the built-in answer
            Answer,   // send `text` instead of the built-in answer ("" sends nothing)
            Drop,     // close the connection at once without an answer
        };
        Action action = Action::Default;
        std::string text;
    };
    // Called on the connection's thread for every recorded element before the built-in answer;
    // must not call stop() or the destructor.
    using Script = std::function<Reply(const ImStanza&)>;
    using Predicate = std::function<bool(const ImStanza&)>;

    ImServer();  // default Options
    explicit ImServer(Options options);
    ~ImServer();  // stop()
    ImServer(const ImServer&) = delete;
    ImServer& operator=(const ImServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts accepting. Throws std::runtime_error on a
    // socket or TLS set-up failure. Sets SIGPIPE to be ignored process-wide, so that a client
    // that hangs up cannot kill the test program.
    void start();
    // Closes the listening socket and every connection, joins all threads. Idempotent.
    void stop();

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const;  // 0 before start()
    // The certificates the server made itself (nullptr when Options::certificate was given).
    const TestCertificates* certificates() const { return ownCertificates_.get(); }
    // The CA file that validates the server's certificate (own certificates' caFile(); empty
    // when Options::certificate was given).
    std::filesystem::path caFile() const;

    // --- Behaviour, applied to what is handled next. ---
    void setStreamHeadMode(StreamHeadMode mode);
    void setStreamHeadDelay(std::chrono::milliseconds delay);
    // Stream heads waiting out streamHeadDelay go at once, and later ones do not wait.
    void releaseStreamHeads();
    void setStartTlsMode(StartTlsMode mode);
    void setAuthOffer(AuthOffer offer, bool offerResource = false);
    void setLoginAnswer(LoginAnswer answer, LoginStep at = LoginStep::AuthSet);
    void setIqErrorCode(int code);
    void setSaslCondition(const std::string& condition);
    void setRedirect(std::vector<ImServerAddress> addresses);
    void setAnswerPings(bool answer, const std::string& type = "result");
    void setMessageEcho(MessageEcho echo);
    void setWriteMode(WriteMode mode);
    void addAccount(const ImAccount& account);
    // Empty function: no script. Returns once no call of the script it replaces is under way
    // (on a connection thread other than the caller's), so that the object a script refers to
    // may go as soon as it has removed its script.
    void setScript(Script script);

    // --- Faults and pushes. ---
    // Sends raw text to the newest open connection (over TLS when it is secured), honouring
    // the write mode. Returns false when no connection is open.
    bool push(const std::string& text);
    // Sends raw text to connection number `connection` (see ImStanza::connection) when it is
    // still open; false otherwise. A service routing stanzas between sessions uses it.
    bool pushTo(int connection, const std::string& text);
    // Closes connection number `connection` abruptly; false when it is not open.
    bool dropConnection(int connection);
    // Closes connection number `connection` without losing what was pushed to it: the queued
    // pushes are written, the sending side is shut (no </stream:stream>), and what the client
    // still sends within a second is read and handled. Pushes after this call fail. False when
    // it is not open.
    bool closeConnection(int connection);
    // Sends text that is not well-formed XML ("<message id='bad'><body>x</bod></message>").
    bool pushMalformedXml();
    // Stops answering (reads go on and are still recorded; scripts still run, but their
    // answers are not sent) until stall(false); push() returns false meanwhile.
    void stall(bool on = true);
    // Closes every open connection abruptly (no </stream:stream>); the server keeps listening.
    void dropConnections();
    // Writes the text held back by WriteMode::Merge now.
    void flush();

    // --- Records. ---
    std::vector<ImStanza> stanzas() const;  // everything received, in order
    int connectionCount() const;            // connections accepted so far
    int openConnectionCount() const;        // connections still open
    // Waits until a recorded element matches (one recorded before the call counts as well) and
    // returns a copy; std::nullopt after `timeout`. The predicate runs under the server's lock:
    // it must not call back into the server. Filter on ImStanza::connection to ignore earlier
    // connections.
    std::optional<ImStanza> waitForStanza(const Predicate& predicate,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits until openConnectionCount() == count; false after `timeout`.
    bool waitForOpenConnections(int count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // A loopback port on which nothing listens (bound to port 0 and released at once).
    static std::uint16_t closedLoopbackPort();
    // The hex SHA-1 (lower case) of `text`; digest = sha1Hex(streamId + sha1Hex(password)).
    static std::string sha1Hex(std::string_view text);

private:
    class Connection;
    void acceptLoop();
    void record(const ImStanza& stanza);
    void connectionClosed();
    Options snapshot() const;
    void handleElement(Connection& connection, const ImStanza& stanza);
    std::string authGetAnswer(const ImStanza& stanza, const Options& options) const;
    std::string authSetAnswer(Connection& connection, const ImStanza& stanza,
                              const Options& options) const;
    std::string refusal(const ImStanza& stanza, const Options& options) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Options options_;
    Script script_;
    int scriptCalls_ = 0;  // calls of a script under way on connection threads
    std::unique_ptr<TestCertificates> ownCertificates_;
    std::shared_ptr<void> tlsContext_;  // SSL_CTX, freed with SSL_CTX_free
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool stopping_ = false;
    bool headsReleased_ = false;  // mutex_: releaseStreamHeads was called
    bool stalled_ = false;
    std::thread acceptThread_;
    std::vector<std::shared_ptr<Connection>> connections_;
    ConnectionThreads connectionThreads_;
    std::vector<ImStanza> stanzas_;
    int accepted_ = 0;
    int open_ = 0;
};

}  // namespace kvtest

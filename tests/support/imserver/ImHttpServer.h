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
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"
#include "tests/support/imserver/ConnectionThreads.h"
#include "tests/support/imserver/ImServer.h"

namespace kvtest {

// One HTTP request the client made, as ImHttpServer read it.
struct ImHttpRequest {
    enum class Kind {
        SignIn,     // no session in the URL and an <auth> iq in the body
        Send,       // a body with stanzas (or any other request before the sign-in)
        Poll,       // "<body/>" to the session URL
        Terminate,  // "<body type='terminate'/>"
    };
    Kind kind = Kind::Send;
    int connection = 0;     // 1 for the first connection accepted, then 2, 3 ...
    bool secure = false;    // it arrived over TLS
    std::string method;     // "POST"
    std::string target;     // "/" or "/?SID"
    std::string query;      // the text after "?" ("" when none): the session id
    std::map<std::string, std::string> headers;   // names in lower case
    std::string body;       // as received
    std::vector<ImStanza> stanzas;   // the elements inside the body, in order

    // The value of the header (any case), "" when absent.
    std::string header(const std::string& name) const;
};

// A loopback IM server speaking the engine's HTTP long-poll dialect, over plain HTTP or over
// TLS (a certificate for 127.0.0.1 from its own test CA). It listens on 127.0.0.1 on a free
// port, serves each connection on its own thread (keep-alive honoured) and answers:
//
//   POST /      <body><iq type='get' id='X'><auth><client>R</client><username>N</username>
//               <password>P</password>...</auth></iq></body>
//       P == hex SHA-1 of the account's password:
//               <body sid='SID'><iq type='result' id='X' to='JID/RES'><auth><idle>I</idle>
//               <wait>W</wait><account>A</account></auth></iq></body>
//       otherwise <body><iq type='error' id='X'><error code='401' condition='not-authorized'/>
//               </iq></body> (other answers: Options::signIn)
//   POST /?SID  <body>stanzas</body>  -> "<body/>"; a ping iq (tavor:ping) is answered and a
//               message echoed, when asked, (with the sender's full JID as "from") through the next poll
//   POST /?SID  <body/>               -> held until something is to be delivered (then
//               <body>stanzas</body>), until Options::pollHold has passed (then <body/>), or
//               until the client gives up or dropPolls() closes it
//   POST /?SID  <body type='terminate'/> -> "<body/>" and the session ends
//   an unknown SID                    -> status 404
//
// Sessions: by default a sign-in ends the session before it (one client at a time); with
// Options::manySessions every sign-in opens a session of its own beside the others, each with its
// own id (not guessable), queue of stanzas, held poll and expiry. A poll or send is answered only
// under its own session's id. The calls without a session id (push, takeOutbox, sessionId, ...)
// act on the newest session.
//   a request that cannot be read     -> status 400, or 413 for a head or body over 1 MiB, and
//                                        the connection closes
//
// A script can answer any request in its own way (another status, another body, or a closed
// connection). Every request is recorded; tests wait for one with waitForRequest.
//
// Threads: one accept thread and one per connection, all joined by stop() and the destructor.
// Every public method may be called from any thread. start() throws std::runtime_error when the
// socket or the TLS context cannot be set up (a broken test machine).
class ImHttpServer {
public:
    enum class SignInAnswer {
        Check,            // check the account: the result, or not-authorized
        Refuse,           // <error code='..' condition=Options::refusalCondition/> (with an
                          // <eimserver> of Options::redirectTo for "item-not-found")
        ExistingSession,  // <body sid=..><iq type='result' id=..><jid>JID/RES</jid></iq></body>
    };

    struct Options {
        bool tls = false;
        // With TLS: serve the certificate from an unrelated CA that caFile() does not trust.
        bool certificateFromOtherCa = false;
        // The certificate and key to serve (a CA's the client trusts, as the sandbox's); when
        // empty the server makes its own test CA.
        std::optional<CertificateFiles> certificate;
        std::vector<ImAccount> accounts;
        std::string sessionPrefix = "kvsid";   // the session id is this and a counter
        int idle = 30;                         // <idle> and <wait> of the sign-in answer
        int wait = 60;
        // How long a poll with nothing to deliver is held before "<body/>"; 0: until the client
        // gives up (or there is something to deliver).
        std::chrono::milliseconds pollHold{0};
        std::uint16_t preferredPort = 0;       // taken when free (else a free one)
        SignInAnswer signIn = SignInAnswer::Check;
        std::string refusalCondition = "not-authorized";
        std::vector<ImServerAddress> redirectTo;
        bool echoMessages = false;   // send each message back through the poll
        bool answerPings = true;
        // Every request is answered this much later (a slow server).
        std::chrono::milliseconds answerDelay{0};
        // Every sign-in opens a session of its own beside those open (a server for many
        // clients); false: a sign-in ends the session before it.
        bool manySessions = false;
        // A session that has had no request for this long while holding no poll ends; 0: never.
        std::chrono::milliseconds sessionExpiry{0};
    };

    // What the start and the end of a session tell, called without the server's lock on the
    // thread that started or ended it (a connection's thread, the expiry thread, or the caller
    // of endSession()). They may call the server's methods.
    struct SessionEvents {
        // A sign-in opened session `sid` for the account's full JID; called before the client
        // has the answer.
        std::function<void(const std::string& sid, const std::string& fullJid)> started;
        // Session `sid` ended (by its client's terminate, a later sign-in, expiry or
        // endSession()); `unpolled` are the stanzas that still waited for its poll, which no
        // client will get now.
        std::function<void(const std::string& sid, std::vector<std::string> unpolled)> ended;
    };

    // A script's own answer to a request.
    struct Reply {
        int status = 200;
        std::string body;
        bool drop = false;   // close the connection at once without any answer
    };
    // Runs on the connection's thread for every request before the built-in answer; nothing
    // keeps the built-in answer. May block for a bounded time; must not call stop().
    using Script = std::function<std::optional<Reply>(const ImHttpRequest&)>;
    using Predicate = std::function<bool(const ImHttpRequest&)>;

    ImHttpServer();   // default Options: plain HTTP
    explicit ImHttpServer(Options options);
    ~ImHttpServer();   // stop()
    ImHttpServer(const ImHttpServer&) = delete;
    ImHttpServer& operator=(const ImHttpServer&) = delete;

    void start();
    // Closes the listener and every connection (held polls end unanswered), joins all threads.
    void stop();

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const;
    // The CA file that validates the server's own certificate (empty without TLS or with
    // Options::certificate).
    std::filesystem::path caFile() const;

    void setScript(Script script);
    // An account the sign-in accepts from now on.
    void addAccount(const ImAccount& account);
    void setPollHold(std::chrono::milliseconds hold);

    void setSessionEvents(SessionEvents events);

    // Queues a stanza for the newest session's poll; false when no session is open.
    bool push(const std::string& stanza);
    // Queues a stanza for the poll of session `sid`; false when no such session is open.
    bool pushTo(const std::string& sid, const std::string& stanza);
    // Ends session `sid` as the server would (a poll it holds is answered with a terminate
    // body); false when no such session is open.
    bool endSession(const std::string& sid);
    // The ids of the open sessions, oldest first.
    std::vector<std::string> sessionIds() const;
    // Takes the stanzas queued for the current session's next poll (none are sent then).
    std::vector<std::string> takeOutbox();
    // How many stanzas wait for the current session's next poll.
    std::size_t outboxSize() const;
    // Makes `body` the whole answer of the next poll (e.g. "<body type='terminate'/>").
    bool pushBody(const std::string& body);
    // Closes every connection that holds a poll, without an answer.
    void dropPolls();

    // The newest session's id, "" when none.
    std::string sessionId() const;
    std::vector<ImHttpRequest> requests() const;
    // Waits until a recorded request matches (earlier ones count); nothing after `timeout`.
    // The predicate runs under the server's lock and must not call back into it.
    std::optional<ImHttpRequest> waitForRequest(const Predicate& predicate,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until at least `count` requests of `kind` have been recorded; false after `timeout`.
    bool waitForRequestCount(ImHttpRequest::Kind kind, int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Polls being held right now (in every session), and polls the client gave up on while they
    // were held.
    int heldPollCount() const;
    int abandonedPollCount() const;
    // Waits until heldPollCount() == count; false after `timeout`.
    bool waitForHeldPolls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    class Connection;
    // One signed-in session: its stanzas waiting for the next poll, and whether it ended.
    struct Session {
        std::string id;
        std::string jid;                          // full JID of the signed-in account
        std::vector<std::string> outbox;          // stanzas for the next poll
        std::optional<std::string> outboxBody;    // a whole body for the next poll
        bool ended = false;
        bool endedByClient = false;               // its own terminate (a held poll gets "<body/>")
        int heldPolls = 0;
        std::chrono::steady_clock::time_point lastRequest;
    };
    // A session that ended under the lock, reported once the lock is released.
    struct EndedSession {
        std::string id;
        std::vector<std::string> unpolled;
    };
    // Ends `session` (mutex_ held): it leaves the open sessions; what its poll never took is
    // returned for the ended event.
    EndedSession endLocked(Session& session, bool byClient);
    void reportEnded(std::vector<EndedSession> ended);
    std::shared_ptr<Session> newestLocked() const;
    void expiryLoop();
    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    // The answer to one request; nothing: close the connection without one.
    std::optional<Reply> answer(Connection& connection, ImHttpRequest& request);
    Reply signInAnswer(const ImHttpRequest& request);
    std::optional<Reply> holdPoll(Connection& connection, const std::shared_ptr<Session>& session);

    Options options_;
    std::unique_ptr<TestCertificates> certificates_;
    std::shared_ptr<void> tlsContext_;   // SSL_CTX
    int listenFd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    bool stopping_ = false;
    std::map<std::string, std::shared_ptr<Session>> sessions_;   // open sessions by id
    std::vector<std::string> sessionOrder_;   // ids of the open sessions, oldest first
    SessionEvents sessionEvents_;
    int sessionCount_ = 0;
    std::uint64_t dropGeneration_ = 0;
    int heldPolls_ = 0;
    int abandonedPolls_ = 0;
    int accepted_ = 0;
    std::vector<ImHttpRequest> requests_;
    std::vector<std::shared_ptr<Connection>> connections_;
    ConnectionThreads threads_;
    std::thread acceptThread_;
    std::thread expiryThread_;
};

}  // namespace kvtest

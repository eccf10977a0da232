#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/groupserver/GroupServer.h"

namespace kvtest {

// One HTTP request a client made to GroupHttpServer.
struct GroupHttpRequest {
    enum class Kind {
        Request,    // a body with stanzas
        Poll,       // "<body/>" to "?sid=..."
        Terminate,  // "<body type='terminate'/>"
    };
    Kind kind = Kind::Request;
    bool secure = false;
    std::string target;  // the request target as sent, e.g. "/" or "/?gsid1" or "/?sid=gsid1"
    std::string query;   // the raw text after "?" ("" when none)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::vector<GroupStanza> stanzas;  // the elements inside the body

    std::string header(const std::string& name) const;
};

// A loopback group server speaking the HTTP(S) long poll (cpp-httplib on 127.0.0.1, a free
// port; with TLS a certificate for 127.0.0.1 from its own test CA, or from an unrelated CA):
//
//   POST <body>stanza</body>     the first one opens the session: <body sid='SID'>answer</body>;
//                                later ones: <body>answer</body>, or <body/> when there is none
//   POST ?sid=SID <body/>        held until something is pushed (then <body>stanzas</body>), or
//                                until pollHold has passed (then <body/>), or until stop()
//   POST <body type='terminate'/>  <body/>, and the session ends
//
// Answers come from the script or the defaults (GroupServerAnswers). Every request is recorded.
// Faults: an HTTP status of the script's choice, held polls, a session id of the test's choice
// (hostile ones too), the certificate of another CA.
class GroupHttpServer {
public:
    struct Options {
        bool tls = false;
        bool certificateFromOtherCa = false;
        // The certificate and key to serve (a CA's the client trusts, as the sandbox's); when
        // empty the server makes its own test CA.
        std::optional<CertificateFiles> certificate;
        std::string sessionId = "gsid1";
        std::chrono::milliseconds pollHold{0};  // 0: until something is pushed or stop()
        GroupServerAnswers answers;
        int preferredPort = 0;   // taken when free (else a free one)
    };
    struct Reply {
        int status = 200;
        std::string body;
    };
    // Runs for every request before the built-in answer; an answer replaces it.
    using Script = std::function<std::optional<Reply>(const GroupHttpRequest&)>;
    using Predicate = std::function<bool(const GroupHttpRequest&)>;

    GroupHttpServer();
    explicit GroupHttpServer(Options options);
    ~GroupHttpServer();
    GroupHttpServer(const GroupHttpServer&) = delete;
    GroupHttpServer& operator=(const GroupHttpServer&) = delete;

    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string url() const;
    std::filesystem::path caFile() const;

    void setScript(Script script);
    // Queues a stanza for the next poll.
    void push(const std::string& stanza);
    // Makes `body` the whole answer of the next poll.
    void pushBody(const std::string& body);

    std::vector<GroupHttpRequest> requests() const;
    std::optional<GroupHttpRequest> waitForRequest(const Predicate& predicate,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool waitForRequestCount(GroupHttpRequest::Kind kind, int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    int heldPollCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvtest

#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CXmlParser;
namespace net {
struct HttpRequest;
}

// The HTTP long-poll transport (connect types 0 HTTP and 1 HTTPS): every stanza the engine
// writes goes out in its own POST, wrapped in a `body` element, and a poll thread keeps one
// long POST of "<body/>" outstanding through which the server delivers what it pushes. Each
// response body (poll or send) is read as XML and every complete top-level element (normally
// one `body`) is handed to the router, which picks up the session id from the first reply and
// then starts the poll thread here.
//
// Requests run on the shared net::HttpClient (one worker for all of them). HTTPS validates the
// server's chain and host name against the system store plus CGlbParam::TrustedCAFile.
//
// Threads: StartHttpThrd, StopHttpThrd, Pause and Resume from any thread. Sends block their
// caller and are serialised: one exchange at a time, in the order the callers arrive, so a
// send never cancels another. Responses are parsed one at a time (poll and sends alike) on the
// thread that made the request: the poll thread for polls, the sender for sends.
// Held by CGlbParam; the poll thread holds the object while it runs.
class CHttpNet : public std::enable_shared_from_this<CHttpNet> {
public:
    CHttpNet() = default;
    // Stops the poll thread and joins it (detaches when destroyed on it).
    ~CHttpNet();
    CHttpNet(const CHttpNet&) = delete;
    CHttpNet& operator=(const CHttpNet&) = delete;

    // Connect types 0 and 1 only: builds the poll request from the current session id and
    // starts the poll thread unless it runs. Called by the router when the first reply with a
    // session id arrives. Any thread.
    void StartHttpThrd();

    // Ends the poll thread (joined unless called on it), cancels the outstanding poll and the
    // send in progress (which then returns 0) and stops a response being parsed. Any thread.
    void StopHttpThrd();

    // Cancels the outstanding poll: it belongs to a session that a pause ends. The poll thread
    // keeps running and waits until the engine is logged in again. Any thread.
    void Pause();

    // Lets the poll thread run again after StopHttpThrd (it is started by StartHttpThrd).
    void Resume();

    // Posts `text` (wrapped in "<body>...</body>" when `addBody`, as is otherwise) to the
    // server, with "?<session id>" once signed in, and hands the reply's elements to the router
    // before returning. Over plain HTTP nothing is sent (1) unless
    // CGlbParam::AllowsUnencryptedTransport. Blocks the caller for up to CGlbParam::HttpSendTimeout seconds, plus the
    // time other sends ahead of it take. Returns 0 when the server answered with status 200 (or
    // the send was stopped by StopHttpThrd), 1 for empty text, a bad server address, a status
    // other than 200 (as soon as its head arrives), a failed connection or no answer in time.
    // `iqId` is not used. Any thread, a reply's handler included (a reply is parsed after its
    // exchange has ended, so a send made from a handler does not wait for itself).
    [[nodiscard]] int SendDataIqIdAddBody(const std::string& text, int iqId, bool addBody);

    // Whether the poll thread runs.
    bool HttpThrdIsLive() const;

    // The scheme, host and port for the connect type ("http://h:p"), or nothing when the
    // login record's host or port cannot make a URL (empty, a port outside 1..65535, a host
    // with characters other than letters, digits, ".-_" or an IPv6 literal). Any thread.
    static std::optional<std::string> ServerUrl(int connectType);

private:
    struct Exchange;

    // The request of the poll ("<body/>" to the session URL) or nothing when the server address
    // is unusable.
    static std::optional<net::HttpRequest> CreateURLRequest();
    static std::optional<net::HttpRequest> CreateSendRequest(const std::string& body);

    void HttpPollThrd();
    // One poll: start it, wait until it is answered, fails or is cancelled, parse its reply.
    void PollOnce();
    // Waits up to `seconds` unless the poll thread is told to stop; false when it is.
    bool PollPause(double seconds);
    // Hands each top-level element of `body` to the router (nothing in engine state 0).
    void ParseResponse(const std::string& body);

    mutable std::mutex mutex_;             // guards the fields down to pollRequest_
    std::condition_variable stopChanged_;
    bool stopPollThrd_ = false;
    bool httpThrdIsLive_ = false;
    std::uint64_t pollGeneration_ = 0;     // bumped by Pause and StopHttpThrd: cancels the poll
    std::uint64_t stopGeneration_ = 0;     // bumped by StopHttpThrd: stops sends
    std::uint64_t pollRequestId_ = 0;      // the outstanding poll, 0 for none
    std::uint64_t sendRequestId_ = 0;      // the send in progress, 0 for none
    std::shared_ptr<net::HttpRequest> pollRequest_;
    std::vector<CXmlParser*> parsers_;     // readers of replies being parsed (not owned)

    std::mutex sendMutex_;                 // held for the whole exchange of one send
    std::recursive_mutex parseMutex_;      // one reply parsed at a time
    std::mutex threadMutex_;               // guards thread_
    std::thread thread_;
};

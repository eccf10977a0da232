#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace dispatch {
class Queue;
}

namespace net {

// An HTTP(S) client on libcurl. One worker thread drives one multi handle that carries every
// request of this client at once (no thread per request); connections are kept and reused.
// Completions are posted to the dispatch queue each caller names.
//
// A caller that makes a series of requests one after another on its own thread (a download in
// ranges) uses an HttpSession on this client instead: no hand-over per request.
//
// Every method may be called from any thread, except performSync from the worker thread
// (that is, from a request's onData/onHead handler), which it refuses.
//
// TLS always checks the peer's chain and the host name against the system trust store plus
// an extra CA file (the request's, else the client's default). There is no switch to turn the
// checks off: tests trust a test CA through that file.
class HttpClient {
public:
    using RequestId = std::uint64_t;

    // Receives the outcome exactly once, on the queue named at start.
    using Completion = std::function<void(HttpResponse response)>;

    // Starts the worker thread.
    HttpClient();

    // Stops the worker: requests still running complete as HttpError::Cancelled (posted to
    // their queues, which may run them after this returns), then the thread is joined. Must
    // not be called from a completion running on the worker (none do) or from a handler.
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client, created on first use and never destroyed.
    static HttpClient& shared();

    // Queues `request` and returns its id at once. `completion` runs once on `queue` (the
    // global queue when omitted; the queue is kept alive until then) with the response or the
    // error; bad input (URL, method, header, timeout, file, range) is reported the same way
    // with HttpError::InvalidRequest. A null completion is allowed (fire and forget).
    RequestId start(HttpRequest request, Completion completion);
    RequestId start(HttpRequest request, Completion completion, dispatch::Queue& queue);

    // Stops the request. Returns true when its completion will report HttpError::Cancelled
    // (it had not finished yet); false when it had already finished, or the id is unknown, in
    // which case the completion reports whatever it had. Never blocks on the transfer.
    bool cancel(RequestId id);

    // Runs `request` on the worker and blocks the calling thread until it completes, for at
    // most `timeoutSeconds` (also applied as the request's total time-out when smaller). Past
    // that the request is cancelled and the answer is HttpError::Timeout. Called from the
    // worker thread it returns HttpError::Other at once instead of deadlocking.
    HttpResponse performSync(HttpRequest request, double timeoutSeconds);

    // The extra CA file (PEM) used by requests that name none. Empty: the system store only.
    void setDefaultCaFile(std::string path);
    std::string defaultCaFile() const;

    // The proxy (e.g. "http://host:3128") used by requests that name none. Empty: direct.
    void setDefaultProxy(std::string url);
    std::string defaultProxy() const;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace net

#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace net {

class HttpClient;

// A series of HTTP(S) requests made one after another on the calling thread, for a caller that
// would otherwise hand each request to HttpClient's worker and wait for it (a download in
// ranges, an upload in segments). The session keeps one easy handle and one connection cache
// of its own, so consecutive requests to one server reuse the connection and the TLS session,
// and nothing crosses threads per request.
//
// Requests are configured and validated exactly as HttpClient's: the same checks, the same
// TLS validation, the client's default CA file and proxy for requests that name none. onHead
// and onData run on the thread inside perform(). Cookies that a request keeps stay in this
// session only.
//
// Threads: perform() on one thread at a time (a second caller waits for the first); cancel()
// from any thread. The session must outlive its client's use here, and the client must
// outlive the session.
class HttpSession {
public:
    explicit HttpSession(HttpClient& client);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Makes the request and blocks until it ends: the response, or the error as HttpClient
    // reports it (bad input is HttpError::InvalidRequest). After cancel() the answer is
    // HttpError::Cancelled, at once for a request not yet begun.
    HttpResponse perform(HttpRequest request);

    // Stops the request in flight within a poll step and refuses every later one: the session
    // is done. Never blocks on the transfer.
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }

private:
    struct Handles;
    HttpClient& client_;
    const std::unique_ptr<Handles> handles_;   // the library's handles, made with the session
    std::mutex performMutex_;                  // one perform() at a time
    std::atomic<bool> cancelled_{false};
};

}  // namespace net

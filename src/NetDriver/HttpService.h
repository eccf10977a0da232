#pragma once

#include <cstddef>
#include <memory>

#include "NetDriver/HttpRequest.h"

// The informal delegate of an HttpService; it is stored and never called.
class HttpServiceDelegate {
public:
    virtual ~HttpServiceDelegate() = default;
};

// Sends the management client's JSON requests as HTTP POSTs, one at a time on the network
// queue of HttpRequestQueue, and hands each caller a transport code and the decoded reply on
// the main thread. One per owner (the management service, the file service).
//
// Every request: the body as UTF-8, the extra headers in order, User-Agent "KovaltiPadMGT"
// for a tablet client else "KovaltiPhoneMGT", gzip replies accepted, cookies kept in memory for
// the process, the time-out of this service (10 s unless set). The server certificate is always
// validated (system store plus the configured CA file); redirects are followed only from an
// https address and only to https. A reply is decoded with the charset its Content-Type
// names, as UTF-8 when it names none; the HTTP status is not looked at.
class HttpService : public ns::Object {
public:
    static constexpr double kDefaultTimeoutSeconds = 10;

    // `delegate` is not owned and never called.
    explicit HttpService(HttpServiceDelegate* delegate = nullptr);
    const char* className() const override { return "HttpService"; }

    // Queues the POST and returns at once; `block` (not null) runs later, exactly once, on the
    // main thread with (code, reply): (0, nothing) for an empty reply, (12, nothing) for one
    // that is not JSON, (0, value) otherwise, or (transport code, nothing) without a reply.
    void excuteusingBlock(const std::shared_ptr<HttpRequest>& request, HttpResponseBlock block);
    // The same POST; its reply goes to no one.
    void excute(const std::shared_ptr<HttpRequest>& request);
    // Requests waiting or in flight on the network queue.
    std::size_t requestsCount() const;
    // Cancels every request of the network queue: each completes with code 4.
    static void cancelAllRequests();
    // Always true.
    static bool isReachable() { return true; }

    HttpServiceDelegate* delegate() const { return delegate_; }
    // Whether ranged downloads and segment uploads may continue (the file transfers use them).
    bool excutingDownloadQueue() const { return excutingDownloadQueue_; }
    void setExcutingDownloadQueue(bool value) { excutingDownloadQueue_ = value; }
    bool excutingUploadQueue() const { return excutingUploadQueue_; }
    void setExcutingUploadQueue(bool value) { excutingUploadQueue_ = value; }

    // The whole-request time-out of this service's requests, in seconds.
    double timeoutSeconds() const { return timeoutSeconds_; }
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }

private:
    HttpServiceDelegate* delegate_ = nullptr;
    bool excutingDownloadQueue_ = false;
    bool excutingUploadQueue_ = false;
    double timeoutSeconds_ = kDefaultTimeoutSeconds;
};

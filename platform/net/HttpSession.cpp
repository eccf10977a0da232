#include "platform/net/HttpSession.h"

#include <curl/curl.h>

#include <string>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpTransfer.h"

// How a failure is contained. Every request ends in one response: bad input is refused before
// anything is sent, the library's verdict becomes the error as HttpClient reports it, and a
// handler that throws stops the transfer without the exception crossing the library's frames.
// The multi handle is made with the session, so cancel() can always wake a perform() that is
// waiting on a socket; the easy handle outlives each request so its connection and TLS session
// serve the next one.

namespace net {

namespace {

// perform() wakes for a cancel through curl_multi_wakeup; this bound only matters if the
// library ever swallowed one.
constexpr int kSessionPollMillis = 1000;

}  // namespace

struct HttpSession::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;   // made by the first request, reset before each later one
};

HttpSession::HttpSession(HttpClient& client) : client_(client), handles_(std::make_unique<Handles>())
{
    // The client has initialised the library.
    handles_->multi = curl_multi_init();
}

HttpSession::~HttpSession()
{
    if (handles_->easy != nullptr) curl_easy_cleanup(handles_->easy);
    if (handles_->multi != nullptr) curl_multi_cleanup(handles_->multi);
}

void HttpSession::cancel()
{
    cancelled_.store(true);
    if (handles_->multi != nullptr) curl_multi_wakeup(handles_->multi);
}

HttpResponse HttpSession::perform(HttpRequest request)
{
    std::lock_guard lock(performMutex_);
    detail::Transfer t;
    t.request = std::move(request);
    if (t.request.caFile.empty()) t.request.caFile = client_.defaultCaFile();
    if (t.request.proxy.empty()) t.request.proxy = client_.defaultProxy();
    if (cancelled_.load()) {
        detail::settleResponse(t, HttpError::Cancelled, "cancelled");
        return std::move(t.response);
    }

    CURLM* const multi = handles_->multi;
    CURL*& easy = handles_->easy;
    if (easy != nullptr) curl_easy_reset(easy);   // keeps the connection and the TLS session
    t.easy = easy;
    t.ownsEasy = false;
    std::string problem = multi == nullptr ? "could not create a transfer" : detail::configureTransfer(t, nullptr);
    easy = t.easy;
    if (problem.empty() && curl_multi_add_handle(multi, easy) != CURLM_OK) problem = "could not add the transfer";
    if (!problem.empty()) {
        t.easy = nullptr;   // nothing was transferred: no status to read
        detail::settleResponse(t, HttpError::InvalidRequest, std::move(problem));
        return std::move(t.response);
    }

    CURLcode code = CURLE_OK;
    bool done = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                code = msg->data.result;
                done = true;
            }
        }
        if (done || cancelled_.load()) break;
        if (running == 0) {
            code = CURLE_FAILED_INIT;   // the library dropped the transfer without a verdict
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kSessionPollMillis, nullptr);
    }
    // Taking an unfinished transfer out closes its connection.
    curl_multi_remove_handle(multi, easy);

    HttpError error = HttpError::None;
    std::string message;
    if (cancelled_.load()) {
        error = HttpError::Cancelled;
        message = "cancelled";
    } else {
        detail::outcomeOf(t, code, error, message);
    }
    detail::settleResponse(t, error, std::move(message));
    return std::move(t.response);
}

}  // namespace net

#pragma once

// Internal to the net module: one request while libcurl carries it, shared by HttpClient (its
// worker thread) and HttpSession (the calling thread). Included only by their .cpp files.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/net/HttpClient.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace dispatch {
class Queue;
}

namespace net::detail {

// One request while the library carries it. Owned by one thread at a time: HttpClient's worker
// from the moment it is taken off the incoming list until its completion is handed over, or the
// thread inside HttpSession::perform.
struct Transfer {
    HttpClient::RequestId id = 0;
    HttpRequest request;
    HttpClient::Completion completion;
    dispatch::Queue* queue = nullptr;            // null: run the completion on the worker
    std::shared_ptr<dispatch::Queue> queueHold;  // keeps a serial queue alive until posted
    CURL* easy = nullptr;
    bool ownsEasy = true;                        // false: the handle is a session's, kept
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    HttpResponse response;
    bool stoppedByHandler = false;
    bool handlerThrew = false;
    bool headDelivered = false;
    bool idleExpired = false;                    // the request's idle limit ended it
    curl_off_t lastMoved = 0;                    // bytes moved (both ways) when last seen
    double lastMovedAt = 0;                      // when they last changed (steady seconds)
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { releaseHandles(); }

    // Frees what hangs off the easy handle, and the handle itself when it is this transfer's
    // own; the handle must be out of any multi handle.
    void releaseHandles();

    // Runs a user handler; an exception must not cross the library's C frames, so it stops the
    // transfer instead. Returns false when the transfer is to stop.
    template <class F>
    bool callHandler(F&& fn)
    {
        try {
            if (fn()) return true;
        } catch (...) {
            handlerThrew = true;
        }
        stoppedByHandler = true;
        return false;
    }
};

// Checks the request and sets every option of the transfer's easy handle from it, creating the
// handle when `t.easy` is null (a handle passed in must be fresh or reset). Requests that keep
// cookies share `cookies` when given, else keep them on the easy handle itself. Returns an
// empty string, or what is wrong with the request.
[[nodiscard]] std::string configureTransfer(Transfer& t, CURLSH* cookies);

// The library's verdict on a finished transfer, as the error and message of its response.
void outcomeOf(const Transfer& t, CURLcode code, HttpError& error, std::string& message);

// Fills in the response's status, effective URL, error and message. The easy handle, when
// there is one, must still hold the transfer's state.
void settleResponse(Transfer& t, HttpError error, std::string message);

// True for a time-out in seconds that the library can take.
bool isValidSeconds(double seconds);

}  // namespace net::detail

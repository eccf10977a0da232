#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/HttpTransfer.h"

namespace net {

namespace {

using detail::Transfer;

// The worker wakes for every start, cancel and stop through curl_multi_wakeup; this bound only
// matters if the library ever swallowed one.
constexpr int kPollMillis = 1000;

// How long performSync waits beyond its own time-out for the worker's answer before it cancels.
constexpr double kSyncGraceSeconds = 2.0;

std::once_flag gCurlInit;

}  // namespace

// The worker: one thread, one multi handle, every transfer of the client.
class HttpClient::Worker {
public:
    Worker();
    ~Worker();

    // Any thread. Takes the request and returns its id; the worker starts it at its next turn.
    RequestId submit(HttpRequest request, Completion completion, dispatch::Queue* queue);

    // Any thread. See HttpClient::cancel.
    bool cancel(RequestId id);

    bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void setDefaultCaFile(std::string path)
    {
        std::lock_guard lock(mutex_);
        defaultCaFile_ = std::move(path);
    }

    void setDefaultProxy(std::string url)
    {
        std::lock_guard lock(mutex_);
        defaultProxy_ = std::move(url);
    }

    std::string defaultProxy() const
    {
        std::lock_guard lock(mutex_);
        return defaultProxy_;
    }

    std::string defaultCaFile() const
    {
        std::lock_guard lock(mutex_);
        return defaultCaFile_;
    }

private:
    void run();
    void begin(std::unique_ptr<Transfer> t);
    void finish(std::unique_ptr<Transfer> t, CURLcode code);
    void complete(std::unique_ptr<Transfer> t, HttpError error, std::string message, bool force);

    CURLM* multi_ = nullptr;
    // The cookies of the requests that keep them, in memory only, for the life of the client.
    // Every easy handle lives on the worker thread, so the share needs no lock callbacks.
    CURLSH* cookies_ = nullptr;

    mutable std::mutex mutex_;                         // guards the members down to thread_
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::vector<RequestId> cancelRequests_;
    std::unordered_map<RequestId, bool> unfinished_;   // id -> cancel requested
    RequestId nextId_ = 1;
    bool stopping_ = false;
    std::string defaultCaFile_;
    std::string defaultProxy_;

    std::unordered_map<RequestId, std::unique_ptr<Transfer>> active_;   // worker thread only
    std::thread thread_;
};

HttpClient::Worker::Worker()
{
    std::call_once(gCurlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    cookies_ = curl_share_init();
    curl_share_setopt(cookies_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    thread_ = std::thread([this] { run(); });
}

HttpClient::Worker::~Worker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
    curl_share_cleanup(cookies_);
}

HttpClient::RequestId HttpClient::Worker::submit(HttpRequest request, Completion completion,
                                                 dispatch::Queue* queue)
{
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->completion = std::move(completion);
    t->queue = queue;
    if (queue != nullptr) t->queueHold = queue->weak_from_this().lock();
    RequestId id = 0;
    {
        std::lock_guard lock(mutex_);
        if (t->request.caFile.empty()) t->request.caFile = defaultCaFile_;
        if (t->request.proxy.empty()) t->request.proxy = defaultProxy_;
        id = nextId_++;
        t->id = id;
        unfinished_.emplace(id, false);
        incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
    return id;
}

bool HttpClient::Worker::cancel(RequestId id)
{
    {
        std::lock_guard lock(mutex_);
        const auto it = unfinished_.find(id);
        if (it == unfinished_.end()) return false;
        if (it->second) return true;
        it->second = true;
        cancelRequests_.push_back(id);
    }
    curl_multi_wakeup(multi_);
    return true;
}

// The worker loop: take new requests and cancellations, let the library move every transfer
// along, hand over the finished ones, then sleep until a socket is ready or a wake-up comes.
void HttpClient::Worker::run()
{
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        std::vector<RequestId> cancels;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            incoming.swap(incoming_);
            cancels.swap(cancelRequests_);
        }
        for (auto& t : incoming) begin(std::move(t));
        for (const RequestId id : cancels) {
            const auto it = active_.find(id);
            if (it == active_.end()) continue;   // finished meanwhile, already reported
            std::unique_ptr<Transfer> t = std::move(it->second);
            active_.erase(it);
            curl_multi_remove_handle(multi_, t->easy);
            complete(std::move(t), HttpError::Cancelled, "cancelled", false);
        }

        int running = 0;
        curl_multi_perform(multi_, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // The message dies with the handle's removal: copy what is needed first.
            CURL* const easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            Transfer* raw = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
            curl_multi_remove_handle(multi_, easy);
            if (raw == nullptr) continue;
            const auto it = active_.find(raw->id);
            if (it == active_.end()) continue;
            std::unique_ptr<Transfer> t = std::move(it->second);
            active_.erase(it);
            finish(std::move(t), code);
        }
        curl_multi_poll(multi_, nullptr, 0, kPollMillis, nullptr);
    }

    // Stopping: whatever is still running or waiting ends as cancelled.
    for (auto& [id, t] : active_) {
        curl_multi_remove_handle(multi_, t->easy);
        complete(std::move(t), HttpError::Cancelled, "the HTTP client was destroyed", true);
    }
    active_.clear();
    std::deque<std::unique_ptr<Transfer>> incoming;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
    }
    for (auto& t : incoming) {
        complete(std::move(t), HttpError::Cancelled, "the HTTP client was destroyed", true);
    }
}

// Builds the easy handle for `t` and adds it to the multi; bad input completes it at once.
void HttpClient::Worker::begin(std::unique_ptr<Transfer> t)
{
    std::string problem = detail::configureTransfer(*t, cookies_);
    if (problem.empty() && curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
        problem = "could not add the transfer";
    }
    if (!problem.empty()) {
        complete(std::move(t), HttpError::InvalidRequest, std::move(problem), false);
        return;
    }
    const RequestId id = t->id;
    active_.emplace(id, std::move(t));
}

// Turns the library's verdict on a finished transfer into the response. Worker thread.
void HttpClient::Worker::finish(std::unique_ptr<Transfer> t, CURLcode code)
{
    HttpError error = HttpError::None;
    std::string message;
    detail::outcomeOf(*t, code, error, message);
    complete(std::move(t), error, std::move(message), false);
}

// Fills in the outcome and hands the completion over, once per request: a cancel that came
// first wins over whatever the transfer produced. `force` makes it Cancelled regardless.
// Worker thread; the easy handle is already out of the multi.
void HttpClient::Worker::complete(std::unique_ptr<Transfer> t, HttpError error, std::string message,
                                  bool force)
{
    bool cancelled = force;
    {
        std::lock_guard lock(mutex_);
        const auto it = unfinished_.find(t->id);
        if (it != unfinished_.end()) {
            cancelled = cancelled || it->second;
            unfinished_.erase(it);
        }
    }
    if (cancelled) {
        error = HttpError::Cancelled;
        if (!force) message = "cancelled";
    }
    detail::settleResponse(*t, error, std::move(message));
    HttpResponse& response = t->response;
    t->releaseHandles();

    if (!t->completion) return;
    if (t->queue == nullptr) {
        t->completion(std::move(response));
        return;
    }
    t->queue->async([completion = std::move(t->completion), response = std::move(response)]() mutable {
        completion(std::move(response));
    });
}

HttpClient::HttpClient() : worker_(std::make_unique<Worker>()) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared()
{
    static HttpClient* const client = new HttpClient;   // never destroyed: used until exit
    return *client;
}

HttpClient::RequestId HttpClient::start(HttpRequest request, Completion completion)
{
    return start(std::move(request), std::move(completion), dispatch::globalQueue());
}

HttpClient::RequestId HttpClient::start(HttpRequest request, Completion completion,
                                        dispatch::Queue& queue)
{
    return worker_->submit(std::move(request), std::move(completion), &queue);
}

bool HttpClient::cancel(RequestId id)
{
    return worker_->cancel(id);
}

HttpResponse HttpClient::performSync(HttpRequest request, double timeoutSeconds)
{
    HttpResponse refused;
    refused.effectiveUrl = request.url;
    refused.error = HttpError::Other;
    if (worker_->onWorkerThread()) {
        refused.errorMessage = "performSync called on the HTTP worker thread";
        return refused;
    }
    if (!detail::isValidSeconds(timeoutSeconds) || timeoutSeconds == 0) {
        refused.errorMessage = "invalid time-out";
        return refused;
    }
    if (request.timeoutSeconds == 0 || timeoutSeconds < request.timeoutSeconds) {
        request.timeoutSeconds = timeoutSeconds;
    }

    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<HttpResponse> response;
    };
    auto waiter = std::make_shared<Waiter>();
    // The completion runs on the worker itself: a queue could be starved by blocked callers.
    const RequestId id = worker_->submit(
        std::move(request),
        [waiter](HttpResponse response) {
            {
                std::lock_guard lock(waiter->mutex);
                waiter->response = std::move(response);
            }
            waiter->cv.notify_all();
        },
        nullptr);

    std::unique_lock lock(waiter->mutex);
    const auto limit = std::chrono::duration<double>(timeoutSeconds + kSyncGraceSeconds);
    if (waiter->cv.wait_for(lock, limit, [&] { return waiter->response.has_value(); })) {
        return std::move(*waiter->response);
    }
    lock.unlock();
    const bool cancelled = cancel(id);
    lock.lock();
    // A cancel always completes promptly, so this wait is short.
    waiter->cv.wait(lock, [&] { return waiter->response.has_value(); });
    HttpResponse response = std::move(*waiter->response);
    if (cancelled) {
        response.error = HttpError::Timeout;
        response.errorMessage = "no answer within the time-out";
    }
    return response;
}

void HttpClient::setDefaultCaFile(std::string path)
{
    worker_->setDefaultCaFile(std::move(path));
}

void HttpClient::setDefaultProxy(std::string url)
{
    worker_->setDefaultProxy(std::move(url));
}

std::string HttpClient::defaultProxy() const
{
    return worker_->defaultProxy();
}

std::string HttpClient::defaultCaFile() const
{
    return worker_->defaultCaFile();
}

}  // namespace net

#include "NetDriver/HttpRequestQueue.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"

// How the one-at-a-time rule holds: a request is started only from add() (when none is in
// flight) or from the completion of the one before it, which runs on the HTTP client's global
// queue; the caller's completion is posted to the main queue before the next request starts,
// so completions reach the main queue in the order of adding. The lock guards the waiting list
// and the id in flight only; it is never held while a completion runs.

void HttpOperationQueue::add(net::HttpRequest request, Completion completion)
{
    std::lock_guard lock(mutex_);
    waiting_.push_back(Operation{std::move(request), std::move(completion)});
    if (!inFlight_) startNextLocked();
}

std::size_t HttpOperationQueue::operationCount() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size() + (inFlight_ ? 1 : 0);
}

void HttpOperationQueue::cancelAllOperations()
{
    std::deque<Operation> dropped;
    std::optional<net::HttpClient::RequestId> current;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(waiting_);
        current = inFlight_;
    }
    for (Operation& op : dropped) {
        net::HttpResponse response;
        response.error = net::HttpError::Cancelled;
        response.errorMessage = "cancelled";
        response.effectiveUrl = op.request.url;
        if (op.completion) {
            dispatch::mainQueue().async([completion = std::move(op.completion), response = std::move(response)]() mutable {
                completion(std::move(response));
            });
        }
    }
    if (current) net::HttpClient::shared().cancel(*current);
}

void HttpOperationQueue::startNextLocked()
{
    if (waiting_.empty()) return;
    Operation op = std::move(waiting_.front());
    waiting_.pop_front();
    // The id is stored before the completion can run: it takes the same lock.
    inFlight_ = net::HttpClient::shared().start(
        std::move(op.request), [this, completion = std::move(op.completion)](net::HttpResponse response) mutable {
            finished(std::move(completion), std::move(response));
        });
}

void HttpOperationQueue::finished(Completion completion, net::HttpResponse response)
{
    if (completion) {
        dispatch::mainQueue().async([completion = std::move(completion), response = std::move(response)]() mutable {
            completion(std::move(response));
        });
    }
    std::lock_guard lock(mutex_);
    inFlight_.reset();
    startNextLocked();
}

HttpRequestQueue& HttpRequestQueue::sharedHttpQueue()
{
    static HttpRequestQueue* queue = new HttpRequestQueue();
    return *queue;
}

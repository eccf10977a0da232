#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/net/HttpClient.h"

// A FIFO of HTTP requests over net::HttpClient::shared() with at most one in flight: the next
// request starts only once the one before it has completed or failed. Each completion runs on
// the main queue, in the order of adding. Any thread may add or cancel.
class HttpOperationQueue {
public:
    using Completion = std::function<void(net::HttpResponse response)>;

    HttpOperationQueue() = default;
    HttpOperationQueue(const HttpOperationQueue&) = delete;
    HttpOperationQueue& operator=(const HttpOperationQueue&) = delete;

    // Queues the request; the queue goes at once (there is nothing to start by hand).
    void add(net::HttpRequest request, Completion completion);
    // Requests waiting or in flight.
    std::size_t operationCount() const;
    // Every waiting request completes as cancelled, and the one in flight is cancelled.
    void cancelAllOperations();

private:
    struct Operation {
        net::HttpRequest request;
        Completion completion;
    };
    void startNextLocked();
    void finished(Completion completion, net::HttpResponse response);

    mutable std::mutex mutex_;
    std::deque<Operation> waiting_;
    std::optional<net::HttpClient::RequestId> inFlight_;
};

// The three serial HTTP queues of the management side, made on first access and kept until
// exit: JSON requests, ranged downloads and segment uploads.
class HttpRequestQueue {
public:
    static HttpRequestQueue& sharedHttpQueue();

    HttpOperationQueue& networkQueue() { return network_; }
    HttpOperationQueue& downloadQueue() { return download_; }
    HttpOperationQueue& uploadQueue() { return upload_; }

private:
    HttpRequestQueue() = default;
    HttpOperationQueue network_;
    HttpOperationQueue download_;
    HttpOperationQueue upload_;
};

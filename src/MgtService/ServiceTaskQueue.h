#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class HttpService;
class MGTUser;
class ServiceTask;

// The management service's first-in, first-out queue of data requests, of which exactly one is
// on the wire at a time; the head of the list is the request on the wire or the next to send.
// When a request's reply arrives, the next request is sent before the finished one's handler
// runs. A reply with the token error 600 stops the queue with the refused request kept at the
// head; the management service decides when it goes again (MGTService.cpp).
//
// Main thread only, like the service: the list operations take the queue's lock as the
// protocol asks, but sending and the in-flight count rely on that single thread. The count of
// requests on the wire belongs to this queue (the service has exactly one).
class ServiceTaskQueue : public ns::Object {
public:
    ServiceTaskQueue() = default;
    const char* className() const override { return "ServiceTaskQueue"; }

    // True while a request of this queue is on the wire.
    bool isExecuting() const { return serviceRequestCount_ != 0; }
    // Appends / inserts a task; null and objects that are not tasks are ignored.
    void addObject(const std::shared_ptr<ns::Object>& object);
    void insertObjectatIndex(const std::shared_ptr<ns::Object>& object, std::size_t index);
    void removeObject(const std::shared_ptr<ServiceTask>& task);
    void removeAllRequests();
    std::shared_ptr<ServiceTask> firstObject() const;
    std::vector<std::shared_ptr<ServiceTask>> allTask() const;

    // Drops the finished head and returns the new head, or null when none is left.
    std::shared_ptr<ServiceTask> nextTask();
    // Sends the head of the list (the given task when it is the only one) unless a request is on
    // the wire, the queue is held, or `task` is null.
    void startWithwithTask(const std::shared_ptr<HttpService>& service, const std::shared_ptr<ServiceTask>& task);
    // Holds the queue: nothing is sent while held (the service holds it while it renews a
    // refused token). Releasing does not send; the service restarts the queue itself.
    void setHeld(bool held) { held_ = held; }
    bool isHeld() const { return held_; }

    // The request address: the site, the action and the query keys client, uid, cid and token,
    // each value percent-encoded so that a value holding "&", "=" or "%" stays one value.
    // None without a user or an action.
    static std::optional<std::string> urlWithUseraction(const std::shared_ptr<MGTUser>& user,
                                                       const std::optional<std::string>& action);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ServiceTask>> stack_;
    int serviceRequestCount_ = 0;
    bool held_ = false;
};

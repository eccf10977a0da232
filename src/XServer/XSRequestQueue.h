#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Object.h"

class XSConnection;
class XSRequest;
class XServer;
namespace dispatch {
class Queue;
}

// The outgoing queue of a group-server facade: one worker runs one request at a time, in the
// order queued (a priority orders only the requests still waiting). Requests made with
// requestWithBody are also kept in `sendDict` until their write is reported done.
//
// Threads: every method may be called from any thread; `sendDict` has its own lock. Releasing
// the queue drops the requests that have not run yet (a request already running finishes).
class XSRequestQueue : public ns::Object {
public:
    using SendDict = std::map<long, std::shared_ptr<XSRequest>>;

    XSRequestQueue();
    ~XSRequestQueue() override;
    const char* className() const override { return "XSRequestQueue"; }

    // A request with the next rid (the first is 0), stored in sendDict, not queued.
    std::shared_ptr<XSRequest> requestWithBody(const std::string& body);
    // A request with the next rid and `priority`, queued at once, not stored in sendDict.
    std::shared_ptr<XSRequest> requestWithBodypriority(const std::string& body, int priority);
    // Queues a request.
    void add(const std::shared_ptr<XSRequest>& request);
    // Drops the sendDict entry of `rid`.
    void remove(long rid);
    // The byte length of the stored body of `rid`; 0 when there is no entry.
    std::size_t queryRequestBodyBytes(long rid) const;
    // Runs `fn` with sendDict while holding its lock.
    void fetchSendDict(const std::function<void(SendDict&)>& fn);

    std::shared_ptr<XSConnection> connection() const;
    void setConnection(std::weak_ptr<XSConnection> connection);
    std::shared_ptr<XServer> server() const;
    void setServer(std::weak_ptr<XServer> server);

private:
    // State shared with the worker's tasks, which may outlive the queue by one task.
    struct Pending {
        std::mutex mutex;
        std::deque<std::shared_ptr<XSRequest>> waiting;  // by priority, then arrival
        bool released = false;
    };
    static void runNext(const std::shared_ptr<Pending>& pending);

    mutable std::mutex sendMutex_;
    SendDict sendDict_;
    long tag_ = 0;  // next rid; guarded by sendMutex_

    mutable std::mutex linkMutex_;
    std::weak_ptr<XSConnection> connection_;
    std::weak_ptr<XServer> server_;

    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    std::shared_ptr<dispatch::Queue> worker_;
};

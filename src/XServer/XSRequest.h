#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"

class XSRequestQueue;

// One stanza text waiting in a request queue. `rid` is the request's id and the transport's
// write tag; `queue` is the queue that made it (weak: the queue owns its requests). Running it
// writes the body to the queue's transport.
class XSRequest : public ns::Object {
public:
    XSRequest(long rid, std::string body, std::weak_ptr<XSRequestQueue> queue)
        : rid_(rid), body_(std::move(body)), queue_(std::move(queue))
    {
    }
    const char* className() const override { return "XSRequest"; }

    long rid() const { return rid_; }
    const std::string& body() const { return body_; }
    std::shared_ptr<XSRequestQueue> queue() const { return queue_.lock(); }
    // Among requests still waiting, a higher priority runs first; equal ones in order.
    int priority() const { return priority_; }
    void setPriority(int priority) { priority_ = priority; }

    // Writes the body to the queue's transport with `rid` as the tag. Called by the queue's
    // worker; does nothing when the queue or its transport has gone.
    void main();

private:
    const long rid_;
    const std::string body_;
    const std::weak_ptr<XSRequestQueue> queue_;
    int priority_ = 0;
};

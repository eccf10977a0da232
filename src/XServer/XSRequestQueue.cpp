/*
 * Hands out numbered requests and writes them one by one on a serial worker. add places a request
 * in the waiting list and posts one task; a task takes whatever is at the front, so the list and
 * not the task decides what runs next. The tasks share only the Pending block and can therefore
 * run after the queue is gone. Three locks cover separate state: the waiting list, sendDict with
 * the rid counter, and the links.
 */
#include "XServer/XSRequestQueue.h"

#include <algorithm>

#include "XServer/XSConnection.h"
#include "XServer/XSRequest.h"
#include "platform/dispatch/Queue.h"

void XSRequest::main()
{
    const auto owner = queue();
    if (!owner) return;
    if (const auto transport = owner->connection()) transport->writeDatatag(body_, rid_);
}

XSRequestQueue::XSRequestQueue() : worker_(dispatch::Queue::makeSerial("kovalt.xserver.requests")) {}

XSRequestQueue::~XSRequestQueue()
{
    {
        std::lock_guard lock(pending_->mutex);
        pending_->released = true;
        pending_->waiting.clear();
    }
    // The worker drains its (now empty-handed) tasks; from its own thread it finishes later.
}

std::shared_ptr<XSRequest> XSRequestQueue::requestWithBody(const std::string& body)
{
    const auto self = std::static_pointer_cast<XSRequestQueue>(shared_from_this());
    std::lock_guard lock(sendMutex_);
    auto request = std::make_shared<XSRequest>(tag_++, body, self);
    sendDict_[request->rid()] = request;
    return request;
}

// The rid comes from the same counter as in requestWithBody, but with no sendDict entry
// queryRequestBodyBytes gives 0 for it. The priority has to be set before add, which reads it to
// choose the place.
std::shared_ptr<XSRequest> XSRequestQueue::requestWithBodypriority(const std::string& body, int priority)
{
    const auto self = std::static_pointer_cast<XSRequestQueue>(shared_from_this());
    std::shared_ptr<XSRequest> request;
    {
        std::lock_guard lock(sendMutex_);
        request = std::make_shared<XSRequest>(tag_++, body, self);
    }
    request->setPriority(priority);
    add(request);
    return request;
}

// With priorities 5, 3, 3, 0 waiting, a new 3 goes in just before the 0; in an empty list it goes
// at the end. Changing a priority afterwards does not move the request.
void XSRequestQueue::add(const std::shared_ptr<XSRequest>& request)
{
    if (!request) return;
    {
        std::lock_guard lock(pending_->mutex);
        if (pending_->released) return;
        auto& waiting = pending_->waiting;
        // After every waiting request of the same or a higher priority.
        const auto at = std::find_if(waiting.begin(), waiting.end(), [&](const std::shared_ptr<XSRequest>& r) {
            return r->priority() < request->priority();
        });
        waiting.insert(at, request);
    }
    worker_->async([pending = pending_] { runNext(pending); });
}

// One task per queued request: runs the best one still waiting (none when the queue was
// released meanwhile).
void XSRequestQueue::runNext(const std::shared_ptr<Pending>& pending)
{
    std::shared_ptr<XSRequest> next;
    {
        std::lock_guard lock(pending->mutex);
        if (pending->released || pending->waiting.empty()) return;
        next = pending->waiting.front();
        pending->waiting.pop_front();
    }
    // Runs without the lock, so other threads can queue requests during the write.
    next->main();
}

void XSRequestQueue::remove(long rid)
{
    std::lock_guard lock(sendMutex_);
    sendDict_.erase(rid);
}

std::size_t XSRequestQueue::queryRequestBodyBytes(long rid) const
{
    std::lock_guard lock(sendMutex_);
    const auto it = sendDict_.find(rid);
    return it == sendDict_.end() ? 0 : it->second->body().size();
}

void XSRequestQueue::fetchSendDict(const std::function<void(SendDict&)>& fn)
{
    if (!fn) return;
    // fn runs under sendMutex_, which is not recursive: calling requestWithBody,
    // requestWithBodypriority, remove or queryRequestBodyBytes from it would deadlock.
    std::lock_guard lock(sendMutex_);
    fn(sendDict_);
}

std::shared_ptr<XSConnection> XSRequestQueue::connection() const
{
    std::lock_guard lock(linkMutex_);
    return connection_.lock();
}

void XSRequestQueue::setConnection(std::weak_ptr<XSConnection> connection)
{
    std::lock_guard lock(linkMutex_);
    connection_ = std::move(connection);
}

std::shared_ptr<XServer> XSRequestQueue::server() const
{
    std::lock_guard lock(linkMutex_);
    return server_.lock();
}

void XSRequestQueue::setServer(std::weak_ptr<XServer> server)
{
    std::lock_guard lock(linkMutex_);
    server_ = std::move(server);
}

/*
 * Sends queued requests one at a time over the HTTP service and lets each reply start the next.
 * startWithwithTask builds the address and the HttpRequest, raises the in-flight count and hands
 * over a completion callback. That callback lowers the count, then either keeps a token-refused
 * request at the head or drops the head through nextTask and sends its successor. The request's
 * own handler runs last. Because nextTask drops whatever stands first, the request on the wire
 * must stay at the front until its reply arrives.
 */
#include "MgtService/ServiceTaskQueue.h"

#include <algorithm>

#include "KMOObject/KMOMgtPub.h"
#include "MgtService/MGTUser.h"
#include "MgtService/ServiceTask.h"
#include "NetDriver/HttpService.h"
#include "platform/net/HttpForm.h"

namespace {

constexpr std::int64_t kTokenErrorCode = 600;

bool taskStartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void ServiceTaskQueue::addObject(const std::shared_ptr<ns::Object>& object)
{
    auto task = std::dynamic_pointer_cast<ServiceTask>(object);
    if (!task) return;
    std::lock_guard lock(mutex_);
    stack_.push_back(std::move(task));
}

void ServiceTaskQueue::insertObjectatIndex(const std::shared_ptr<ns::Object>& object, std::size_t index)
{
    auto task = std::dynamic_pointer_cast<ServiceTask>(object);
    if (!task) return;
    std::lock_guard lock(mutex_);
    // An index past the end is clamped, so index 5 in a list of two appends at position 2.
    stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(std::min(index, stack_.size())), std::move(task));
}

void ServiceTaskQueue::removeObject(const std::shared_ptr<ServiceTask>& task)
{
    std::lock_guard lock(mutex_);
    // Compares pointers, not contents, and drops each entry that is this very task; an unknown
    // task leaves the list as it was.
    stack_.erase(std::remove(stack_.begin(), stack_.end(), task), stack_.end());
}

// Empties the list but leaves the in-flight count alone: a request already on the wire still gets
// its reply handled, and nextTask then finds nothing to send.
void ServiceTaskQueue::removeAllRequests()
{
    std::lock_guard lock(mutex_);
    stack_.clear();
}

std::shared_ptr<ServiceTask> ServiceTaskQueue::firstObject() const
{
    return stack_.empty() ? nullptr : stack_.front();
}

std::vector<std::shared_ptr<ServiceTask>> ServiceTaskQueue::allTask() const
{
    return stack_;
}

std::shared_ptr<ServiceTask> ServiceTaskQueue::nextTask()
{
    if (stack_.empty()) return nullptr;
    stack_.erase(stack_.begin());
    return firstObject();
}

std::optional<std::string> ServiceTaskQueue::urlWithUseraction(const std::shared_ptr<MGTUser>& user,
                                                              const std::optional<std::string>& action)
{
    if (!user || !action || action->empty()) return std::nullopt;
    const auto& info = user->info();
    // A missing value becomes an empty one, so its key stays in the address, as in "&uid=&cid=7".
    const auto query = [](const std::optional<std::string>& value) { return net::HttpForm::escapeUrlComponent(value.value_or("")); };
    return user->serviceSite().value_or("") + *action + "?client=" + query(user->client()) +
           "&uid=" + query(user->UID()) + "&cid=" + query(user->CID()) + "&token=" + query(info->token());
}

void ServiceTaskQueue::startWithwithTask(const std::shared_ptr<HttpService>& service,
                                         const std::shared_ptr<ServiceTask>& task)
{
    if (!task || !service || isExecuting() || held_) return;
    // With several entries the front goes out whatever task was passed: for the list A, B a call
    // with B sends A.
    const std::shared_ptr<ServiceTask> sent = stack_.size() > 1 ? stack_.front() : task;
    const std::optional<std::string> url = urlWithUseraction(sent->user(), sent->action());
    std::optional<std::string> certificate;
    if (url && taskStartsWith(*url, "https://")) certificate = sent->cerData();
    const std::optional<std::string> client =
        task->user() ? std::optional<std::string>(task->user()->client()) : std::nullopt;
    auto request = HttpRequest::objectWithRequestIDurlheadDictbodydatacerDataclientusingBlock(
        std::nullopt, url, sent->head(), sent->body(), sent->rt(), certificate, client, sent->block());
    ++serviceRequestCount_;
    // Weak references keep a pending reply from prolonging the life of queue or service;
    // shared_from_this requires the queue to be owned by a shared_ptr.
    std::weak_ptr<ServiceTaskQueue> weakQueue = std::static_pointer_cast<ServiceTaskQueue>(shared_from_this());
    std::weak_ptr<HttpService> weakService = service;
    service->excuteusingBlock(request, [weakQueue, weakService, request, sent](int code, std::optional<ns::Value> json) {
        if (auto queue = weakQueue.lock()) {
            // Must fall before the next start, which returns at once while the count is not zero.
            --queue->serviceRequestCount_;
            const ns::Value* replyCode = json ? json->dictionary().find("code") : nullptr;
            // This branch skips nextTask, so nothing further is sent from here; the reply is
            // copied because the handler below still receives it.
            if (replyCode && replyCode->intValue() == kTokenErrorCode) {
                // The refused request stays at the head; its reply is kept for its caller.
                sent->setRefusedReply(json);
            } else if (auto next = queue->nextTask()) {
                queue->startWithwithTask(weakService.lock(), next);
            }
        }
        // Runs even when the queue is gone, since the callback itself holds the request.
        if (request->response()) request->response()(code, std::move(json));
    });
}

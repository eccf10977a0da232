#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ExecutionContext.h"
#include "platform/dispatch/SerialQueue.h"

namespace dispatch {

namespace {

// Where a sync's caller waits for its task to finish on the target queue.
struct SyncCompletion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
};

}  // namespace

bool Queue::syncWouldDeadlock() const
{
    return ExecutionContext::contains(this);
}

// The task runs with the caller's chain extended by this queue, so that a later sync back onto
// any queue blocked on the way here is refused instead of deadlocking. The main thread counts
// as busy with the main queue even outside a main-queue task: while it waits here it cannot
// pump the main loop.
void Queue::sync(const std::function<void()>& task)
{
    if (!task) {
        return;
    }
    if (syncWouldDeadlock()) {
        throw ReentrantSyncError("dispatch: sync onto queue '" + label_ +
                                 "' from code that queue is already running would deadlock");
    }
    ExecutionContext::Chain chain = ExecutionContext::chain();
    Queue* main = &mainQueue();
    if (isMainThread() && !ExecutionContext::contains(main)) {
        chain.push_back(main);
    }
    chain.push_back(this);

    auto completion = std::make_shared<SyncCompletion>();
    // `task` is captured by reference: this frame waits below until the wrapper has run.
    async([&task, completion, chain = std::move(chain)]() mutable {
        std::exception_ptr error;
        {
            ExecutionContext::Scope scope(std::move(chain));
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
        }
        std::lock_guard lock(completion->mutex);
        completion->error = error;
        completion->done = true;
        completion->cv.notify_all();
    });

    std::unique_lock lock(completion->mutex);
    completion->cv.wait(lock, [&] { return completion->done; });
    if (completion->error) {
        std::rethrow_exception(completion->error);
    }
}

bool Queue::isCurrent() const
{
    return ExecutionContext::currentQueue() == this;
}

Queue* Queue::current()
{
    return ExecutionContext::currentQueue();
}

std::shared_ptr<Queue> Queue::makeSerial(std::string label)
{
    return SerialQueue::make(std::move(label));
}

}  // namespace dispatch

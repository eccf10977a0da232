#include "platform/dispatch/Queue.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ExecutionContext.h"
#include "platform/dispatch/SerialQueue.h"

namespace dispatch {

namespace {

// A sync handed to the queue's thread. It lives on the caller's stack: the caller waits in
// Queue::sync until `done`, so the task, the caller's chain and this object outlive the run.
struct HandedSync {
    HandedSync(const std::function<void()>& t, Queue* q, const ExecutionContext::Link* o)
        : task(t), queue(q), outer(o)
    {
    }

    const std::function<void()>& task;
    Queue* const queue;
    const ExecutionContext::Link* const outer;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;

    void run()
    {
        std::exception_ptr failure;
        {
            ExecutionContext::Scope scope(queue, outer);
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        std::lock_guard lock(mutex);
        error = failure;
        done = true;
        // Under the lock: the caller ends this object's life as soon as it sees `done`.
        cv.notify_one();
    }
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
    Queue* main = &mainQueue();
    const ExecutionContext::Link mainLink{main, ExecutionContext::innermost()};
    const ExecutionContext::Link* outer =
        isMainThread() && !ExecutionContext::contains(main) ? &mainLink : mainLink.outer;

    // An idle serial queue runs the task on the calling thread, as its own task: this spares the
    // two thread wake-ups of a hand-over (a database page read pays one per read).
    if (typeid(*this) == typeid(SerialQueue)) {
        auto& serial = static_cast<SerialQueue&>(*this);
        if (serial.claimIfIdle()) {
            // The task may drop the last reference to this queue: keep it until it is released.
            const std::shared_ptr<Queue> keep = weak_from_this().lock();
            struct Release {  // gives the queue back however the task ends
                SerialQueue& queue;
                ~Release() { queue.releaseClaim(); }
            } const release{serial};
            const ExecutionContext::Scope scope(this, outer);
            task();
            return;
        }
    }

    HandedSync call{task, this, outer};
    async([&call] { call.run(); });
    std::unique_lock lock(call.mutex);
    call.cv.wait(lock, [&call] { return call.done; });
    if (call.error) {
        std::rethrow_exception(call.error);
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

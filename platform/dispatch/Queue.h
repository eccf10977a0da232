#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace dispatch {

// Thrown by Queue::sync when the call could never complete: the target queue is already busy
// running the caller (directly, or further up a chain of nested syncs), or the target is the
// main queue and the caller is the main thread. A programming error, reported loudly instead
// of hanging the process.
class ReentrantSyncError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A queue of tasks: the main queue (mainQueue()), the concurrent global queue (globalQueue())
// or a serial queue (makeSerial). Every operation may be called from any thread.
//
// Queues are held by std::shared_ptr (the main and global queues live until the process ends);
// `after` keeps the target queue alive until its task has been handed over.
class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Queues `task` and returns at once. A null task is ignored. The queue owns the task until
    // it has run; its captures are destroyed on the queue's thread right after it runs. An
    // exception escaping a task ends the process on worker threads; on the main queue it
    // leaves through the call that pumps the loop.
    virtual void async(std::function<void()> task) = 0;

    // Runs `task` on this queue and returns when it has run; an exception it throws is
    // rethrown here. Throws ReentrantSyncError instead of deadlocking when this queue is the
    // one running the caller (or blocked in a sync that led to the caller), or when this is the
    // main queue and the caller is the main thread. A null task is ignored.
    void sync(const std::function<void()>& task);

    // sync() for a task that returns a value: `int n = queue.syncResult([&] { return count; });`
    template <class F>
    std::invoke_result_t<F&> syncResult(F&& fn);

    const std::string& label() const { return label_; }

    // True when the calling thread is running one of this queue's tasks right now.
    bool isCurrent() const;

    // The queue whose task the calling thread runs, or null (also on the main thread outside a
    // main-queue task: use isMainThread() to ask about the thread).
    static Queue* current();

    // A new serial queue: its tasks run one at a time in the order they were queued, on a
    // worker thread of its own, started with the first task. Destroying the queue lets the
    // tasks already queued run to the end, then ends the thread (see SerialQueue).
    static std::shared_ptr<Queue> makeSerial(std::string label);

protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}

    // True when a sync onto this queue from the calling thread could never complete. The base
    // answers for queues that run one task at a time.
    virtual bool syncWouldDeadlock() const;

private:
    std::string label_;
};

template <class F>
std::invoke_result_t<F&> Queue::syncResult(F&& fn)
{
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        sync([&fn] { fn(); });
    } else {
        std::optional<Result> result;
        sync([&fn, &result] { result.emplace(fn()); });
        return std::move(*result);
    }
}

}  // namespace dispatch

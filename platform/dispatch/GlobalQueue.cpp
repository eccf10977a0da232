#include "platform/dispatch/GlobalQueue.h"

#include <memory>
#include <thread>

#include "platform/dispatch/ExecutionContext.h"

namespace dispatch {

GlobalQueue::GlobalQueue() : Queue("global") {}

GlobalQueue& GlobalQueue::shared()
{
    // Never destroyed: its detached workers may still be running when main() returns.
    static auto* queue = new std::shared_ptr<GlobalQueue>(new GlobalQueue);
    return **queue;
}

void GlobalQueue::async(std::function<void()> task)
{
    if (!task) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!started_) {
            started_ = true;
            for (int i = 0; i < kThreadCount; ++i) {
                std::thread([this] { runWorker(); }).detach();
            }
        }
    }
    cv_.notify_one();
}

// A pool thread's body: takes the oldest task and runs it, for ever.
void GlobalQueue::runWorker()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return !tasks_.empty(); });
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        ExecutionContext::Scope scope(this, nullptr);
        task();
    }
}

}  // namespace dispatch

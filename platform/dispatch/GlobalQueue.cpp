#include "platform/dispatch/GlobalQueue.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/dispatch/ExecutionContext.h"

namespace dispatch {

namespace {
// How long the exit waits for the tasks under way.
constexpr double kExitWaitSeconds = 5.0;
}  // namespace

GlobalQueue::GlobalQueue() : Queue("global") {}

GlobalQueue& GlobalQueue::shared()
{
    // Never destroyed: its detached workers may still be running when main() returns. At exit
    // the running tasks are waited for (bounded), and none starts after.
    static auto* queue = [] {
        auto* made = new std::shared_ptr<GlobalQueue>(new GlobalQueue);
        std::atexit([] { (void)GlobalQueue::shared().stopForExit(kExitWaitSeconds); });
        return made;
    }();
    return **queue;
}

bool GlobalQueue::stopForExit(double seconds)
{
    // A task that calls exit() itself does not wait for its own end.
    const int own = ExecutionContext::currentQueue() == this ? 1 : 0;
    std::unique_lock lock(mutex_);
    stopped_ = true;
    return idle_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return running_ <= own; });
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
            cv_.wait(lock, [this] { return !tasks_.empty() && !stopped_; });
            task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
        }
        {
            ExecutionContext::Scope scope(this, nullptr);
            task();
            task = nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

}  // namespace dispatch

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// The concurrent queue behind globalQueue(): a fixed pool of kThreadCount worker threads,
// started with the first task, taking tasks in the order queued and running up to
// kThreadCount of them at once. Lives until the process ends.
class GlobalQueue final : public Queue {
public:
    static constexpr int kThreadCount = 4;

    // The one global queue. Any thread.
    static GlobalQueue& shared();

    void async(std::function<void()> task) override;
    // For the process's exit (an exit handler calls it): no task starts any more, and the
    // caller waits, at most `seconds`, until the running ones have ended, so that none of them
    // is still at work while static objects are destroyed. True when none runs.
    bool stopForExit(double seconds);

protected:
    // Tasks run side by side, so a sync from one of them onto this queue can proceed.
    bool syncWouldDeadlock() const override { return false; }

private:
    GlobalQueue();
    void runWorker();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool started_ = false;
    bool stopped_ = false;  // stopForExit: no task starts
    int running_ = 0;       // tasks under way
    std::condition_variable idle_;
};

}  // namespace dispatch

#include "platform/dispatch/Dispatch.h"

#include <atomic>
#include <future>
#include <limits>
#include <thread>

#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"

namespace dispatch {

namespace {

std::atomic<std::thread::id> gMainThread{};

// The first thread to pump the main loop becomes the main thread, unless one was set.
void claimMainThread()
{
    std::thread::id none{};
    gMainThread.compare_exchange_strong(none, std::this_thread::get_id());
}

// The loop of the thread that hands `after` tasks to queues other than the main queue. The
// thread starts with the first such call and runs its loop until the process ends.
std::shared_ptr<RunLoop> afterLoop()
{
    static auto* loop = new std::shared_ptr<RunLoop>([] {
        std::promise<std::shared_ptr<RunLoop>> started;
        auto future = started.get_future();
        std::thread([started = std::move(started)]() mutable {
            const std::shared_ptr<RunLoop> own = RunLoop::current();
            started.set_value(own);
            for (;;) {
                own->runFor(std::numeric_limits<double>::infinity());
            }
        }).detach();
        return future.get();
    }());
    return *loop;
}

}  // namespace

Queue& mainQueue()
{
    return MainQueue::shared();
}

Queue& globalQueue()
{
    return GlobalQueue::shared();
}

bool isMainThread()
{
    return gMainThread.load() == std::this_thread::get_id();
}

void onMain(std::function<void()> task)
{
    if (isMainThread()) {
        task();
    } else {
        mainQueue().async(std::move(task));
    }
}

void setMainThread()
{
    gMainThread.store(std::this_thread::get_id());
}

bool runMainUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    claimMainThread();
    return RunLoop::main()->runUntil(predicate, timeoutSeconds);
}

void runMainFor(double seconds)
{
    claimMainThread();
    RunLoop::main()->runFor(seconds);
}

std::size_t drainMain()
{
    claimMainThread();
    return RunLoop::main()->runPending();
}

void after(double seconds, Queue& queue, std::function<void()> task)
{
    if (!task) {
        return;
    }
    if (&queue == &mainQueue()) {
        RunLoop::main()->addTimer(
            Timer::make(seconds, false, [task = std::move(task)](Timer&) { task(); }));
        return;
    }
    afterLoop()->addTimer(Timer::make(
        seconds, false,
        [target = queue.shared_from_this(), task = std::move(task)](Timer&) mutable {
            target->async(std::move(task));
        }));
}

void after(double seconds, const std::shared_ptr<Queue>& queue, std::function<void()> task)
{
    if (queue) {
        after(seconds, *queue, std::move(task));
    }
}

}  // namespace dispatch

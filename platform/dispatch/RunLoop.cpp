#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ExecutionContext.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RealClock.h"
#include "platform/dispatch/Timer.h"

namespace dispatch {

namespace {

// Every live run loop, so that a moving clock can wake them all.
struct LoopRegistry {
    std::mutex mutex;
    std::vector<RunLoop*> loops;
};

// Never destroyed: thread-local loops unregister during thread exit, even late ones.
LoopRegistry& registry()
{
    static auto* loops = new LoopRegistry;
    return *loops;
}

}  // namespace

RunLoop::RunLoop(Queue* queue) : queue_(queue)
{
    std::lock_guard lock(registry().mutex);
    registry().loops.push_back(this);
}

RunLoop::~RunLoop()
{
    std::lock_guard lock(registry().mutex);
    auto& loops = registry().loops;
    loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
}

std::shared_ptr<RunLoop> RunLoop::current()
{
    if (isMainThread()) {
        return main();
    }
    thread_local std::shared_ptr<RunLoop> loop(new RunLoop(nullptr));
    return loop;
}

std::shared_ptr<RunLoop> RunLoop::main()
{
    static auto* loop = new std::shared_ptr<RunLoop>(new RunLoop(&MainQueue::shared()));
    return *loop;
}

void RunLoop::perform(std::function<void()> task)
{
    if (!task) {
        return;
    }
    std::shared_ptr<const std::function<void()>> waker;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++wakeups_;
        waker = waker_;
    }
    cv_.notify_all();
    if (waker) (*waker)();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer)
{
    if (!timer || !timer->isValid()) {
        return;
    }
    {
        std::lock_guard lock(timer->mutex_);
        if (!timer->loop_.expired() || timer->scheduled_) {
            return;
        }
        timer->loop_ = weak_from_this();
    }
    const double due = clock()->now() + timer->interval();
    std::shared_ptr<const std::function<void()>> waker;
    {
        std::lock_guard lock(mutex_);
        // Checked under our mutex: an invalidate() racing with us either is seen here or
        // finds the timer on the loop and takes it off.
        if (!timer->isValid()) {
            return;
        }
        insertTimerLocked(timer, due);
        ++wakeups_;
        waker = waker_;
    }
    cv_.notify_all();
    if (waker) (*waker)();
}

void RunLoop::insertTimerLocked(const std::shared_ptr<Timer>& timer, double due)
{
    timer->fireDate_ = due;
    timer->order_ = nextOrder_++;
    timer->scheduled_ = true;
    timers_.emplace(TimerKey{due, timer->order_}, timer);
}

void RunLoop::removeTimer(Timer& timer)
{
    std::shared_ptr<Timer> removed;  // released after the lock
    std::lock_guard lock(mutex_);
    if (!timer.scheduled_) {
        return;
    }
    const auto it = timers_.find(TimerKey{timer.fireDate_, timer.order_});
    if (it != timers_.end()) {
        removed = std::move(it->second);
        timers_.erase(it);
    }
    timer.scheduled_ = false;
}

void RunLoop::wakeUp()
{
    std::shared_ptr<const std::function<void()>> waker;
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
        waker = waker_;
    }
    cv_.notify_all();
    if (waker) (*waker)();
}

void RunLoop::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(mutex_);
    waker_ = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
}

std::optional<double> RunLoop::secondsUntilWork()
{
    const double now = clock()->now();
    std::lock_guard lock(mutex_);
    if (!tasks_.empty()) return 0.0;
    if (timers_.empty()) return std::nullopt;
    return std::max(0.0, timers_.begin()->first.first - now);
}

void RunLoop::wakeAll()
{
    std::lock_guard lock(registry().mutex);
    for (RunLoop* loop : registry().loops) {
        loop->wakeUp();
    }
}

std::size_t RunLoop::runPass(const std::function<bool()>& predicate, bool& predicateHeld)
{
    predicateHeld = false;
    ExecutionContext::Scope scope(queue_, ExecutionContext::innermost());

    std::size_t ran = 0;
    std::size_t queued = 0;
    {
        std::lock_guard lock(mutex_);
        queued = tasks_.size();
    }
    // Tasks queued during the pass wait for the next one, after the due timers: a task that
    // keeps queueing itself cannot starve the timers.
    for (std::size_t i = 0; i < queued; ++i) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                break;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        task = nullptr;
        ++ran;
        if (predicate && predicate()) {
            predicateHeld = true;
            return ran;
        }
    }

    // Timers due when this phase starts; one rescheduled by its own callback is due after
    // that, so it fires on a later pass. When another clock is installed meanwhile, `now` is
    // on the old clock's scale: the pass ends, so that a timer scheduled on the new clock's
    // scale is not judged by the old one.
    const std::shared_ptr<Clock> passClock = clock();
    const double now = passClock->now();
    for (;;) {
        std::shared_ptr<Timer> timer;
        {
            std::lock_guard lock(mutex_);
            if (timers_.empty() || timers_.begin()->first.first > now || clock() != passClock) {
                break;
            }
            timer = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            timer->scheduled_ = false;
        }
        fireTimer(timer);
        ++ran;
        if (predicate && predicate()) {
            predicateHeld = true;
            return ran;
        }
    }
    return ran;
}

void RunLoop::fireTimer(const std::shared_ptr<Timer>& timer)
{
    timer->fire();
    if (!timer->repeats()) {
        timer->invalidate();
        return;
    }
    const double interval = timer->interval();
    const double now = clock()->now();
    std::lock_guard lock(mutex_);
    if (!timer->isValid() || timer->scheduled_) {
        return;
    }
    const double due = timer->fireDate_;
    double next = due + interval;
    if (next <= now) {
        next = due + (std::floor((now - due) / interval) + 1) * interval;
        if (next <= now) {
            next = now + interval;  // rounding left us on or behind `now`
        }
    }
    insertTimerLocked(timer, next);
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    if (predicate && predicate()) {
        return true;
    }
    if (!(timeoutSeconds > 0)) {
        timeoutSeconds = 0;  // also NaN
    }
    const double deadline = clock()->now() + timeoutSeconds;
    // The time-out also holds in real time, so that a loop waiting under a manual clock that
    // nobody advances (a test waiting on real I/O) still returns instead of hanging.
    const auto realDeadline = std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::min(timeoutSeconds, 1e9)));
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            seen = wakeups_;
        }
        bool held = false;
        runPass(predicate, held);
        if (held) {
            return true;
        }
        const std::shared_ptr<Clock> clk = clock();
        {
            std::unique_lock lock(mutex_);
            // The time is read under our mutex: ManualClock::advance() moves it before it
            // takes this mutex to wake us, so either we see the new time or we get the wake-up.
            const double now = clk->now();
            if (now >= deadline || std::chrono::steady_clock::now() >= realDeadline) {
                return false;
            }
            if (!tasks_.empty() || wakeups_ != seen) {
                continue;
            }
            double wakeAt = deadline;
            if (!timers_.empty()) {
                const double nextDue = timers_.begin()->first.first;
                if (nextDue <= now) {
                    continue;
                }
                wakeAt = std::min(wakeAt, nextDue);
            }
            if (dynamic_cast<const RealClock*>(clk.get()))
                clk->waitUntil(lock, cv_, wakeAt);
            else
                cv_.wait_until(lock, realDeadline);  // the clock's own moves notify cv_
        }
        if (predicate && predicate()) {
            return true;
        }
    }
}

void RunLoop::runFor(double seconds)
{
    (void)runUntil(nullptr, seconds);
}

std::size_t RunLoop::runPending()
{
    bool held = false;
    return runPass(nullptr, held);
}

}  // namespace dispatch

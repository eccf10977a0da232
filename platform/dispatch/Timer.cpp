/*
 * Creates timers, puts them on the calling thread's run loop and lets any thread cancel them. Both
 * scheduledTimer overloads end in make() followed by RunLoop::addTimer. fire() and invalidate()
 * meet on mutex_, which neither holds while it calls out to the callback or the loop.
 */
#include "platform/dispatch/Timer.h"

#include <cmath>

#include "platform/dispatch/RunLoop.h"

namespace dispatch {

namespace {

double sanitizedInterval(double interval, bool repeats)
{
    // NaN also ends up as 0. The minimum is applied afterwards, so -5 gives 0 for a one-shot timer
    // and 0.0001 for a repeating one.
    if (!std::isfinite(interval) || interval < 0) {
        interval = 0;
    }
    if (repeats && interval < Timer::kMinimumRepeatInterval) {
        interval = Timer::kMinimumRepeatInterval;
    }
    return interval;
}

}  // namespace

Timer::Timer(double interval, bool repeats, Callback callback)
    : interval_(sanitizedInterval(interval, repeats)),
      repeats_(repeats),
      callback_(std::move(callback))
{
}

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Callback callback)
{
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(callback)));
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Callback callback)
{
    auto timer = make(interval, repeats, std::move(callback));
    RunLoop::current()->addTimer(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats,
                                             std::function<void()> callback)
{
    Callback wrapped;
    // A null callback stays null instead of being wrapped, so fire() skips it; calling an empty
    // std::function would throw.
    if (callback) {
        wrapped = [callback = std::move(callback)](Timer&) { callback(); };
    }
    return scheduledTimer(interval, repeats, std::move(wrapped));
}

void Timer::invalidate()
{
    const auto self = weak_from_this().lock();  // the loop may hold the last other reference
    // Cleared before the lock is taken, so a fire() that gets the lock after this call returns
    // before it reads the emptied callback_.
    valid_.store(false);
    Callback released;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        released = std::move(callback_);
        callback_ = nullptr;
        loop = loop_.lock();
    }
    if (loop) {
        loop->removeTimer(*this);
    }
    // `released` (the callback's captures) is destroyed here, outside every lock.
}

void Timer::fire()
{
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_.load()) {
            return;
        }
        callback = callback_;  // a copy: invalidate() inside the call must not destroy it
    }
    if (callback) {
        callback(*this);
    }
}

}  // namespace dispatch

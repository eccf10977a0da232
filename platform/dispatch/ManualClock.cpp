#include "platform/dispatch/ManualClock.h"

#include <cmath>

#include "platform/dispatch/RunLoop.h"

namespace dispatch {

ManualClock::ManualClock(double start) : now_(std::isfinite(start) ? start : 0.0) {}

double ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::advance(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    // The new time is visible before any loop is woken: a loop reads the time under its own
    // mutex before it waits, and wakeAll() takes that mutex, so no wake-up is lost.
    RunLoop::wakeAll();
}

void ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            double /*deadline*/) const
{
    cv.wait(lock);
}

}  // namespace dispatch

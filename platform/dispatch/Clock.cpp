#include "platform/dispatch/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/dispatch/RealClock.h"
#include "platform/dispatch/RunLoop.h"

namespace dispatch {

namespace {

// Longest single timed wait; a longer deadline is reached through several waits.
constexpr double kLongestWaitSeconds = 24 * 3600.0;

struct InstalledClock {
    std::mutex mutex;
    std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
};

// Never destroyed: threads that outlive main() may still ask for the time.
InstalledClock& installed()
{
    static auto* state = new InstalledClock;
    return *state;
}

}  // namespace

void Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      double deadline) const
{
    if (!std::isfinite(deadline)) {
        cv.wait(lock);
        return;
    }
    const double remaining = deadline - now();
    if (remaining <= 0) {
        return;
    }
    cv.wait_for(lock, std::chrono::duration<double>(std::min(remaining, kLongestWaitSeconds)));
}

void setClock(std::shared_ptr<Clock> clock)
{
    if (!clock) {
        clock = std::make_shared<RealClock>();
    }
    std::shared_ptr<Clock> previous;
    {
        std::lock_guard lock(installed().mutex);
        previous = std::exchange(installed().clock, std::move(clock));
    }
    RunLoop::wakeAll();
    // `previous` is released here, outside the lock.
}

std::shared_ptr<Clock> clock()
{
    std::lock_guard lock(installed().mutex);
    return installed().clock;
}

}  // namespace dispatch

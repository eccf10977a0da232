#pragma once

#include <mutex>

#include "platform/dispatch/Clock.h"

namespace dispatch {

// A clock that moves only when told to, for tests. Installed (setClock or ScopedClock), it
// drives main-queue timers, `after`, RunLoop timers and the run loops' time-outs: nothing that
// waits on time goes on until advance() moves the clock far enough.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0);

    double now() const override;

    // Moves time forward by `seconds` and wakes every run loop so that due timers fire in the
    // loops that run. A negative or non-finite step is ignored (time never goes back). Any thread.
    void advance(double seconds);

    // Waits for a notification only: time moves in advance(), which wakes every run loop.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   double deadline) const override;

private:
    mutable std::mutex mutex_;
    double now_;
};

}  // namespace dispatch

#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace dispatch {

// The source of time for timers, `after` and the run loops' time-outs: seconds on a monotonic
// scale whose origin belongs to the clock. One clock is installed for the whole process
// (setClock); the real clock unless a test installs a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;

    // The current time in seconds; never goes backwards. Any thread.
    virtual double now() const = 0;

    // Blocks on `cv` until it is notified or until this clock reaches `deadline`, whichever
    // comes first; `lock` is held on entry and on return. May return early: callers re-check
    // their condition. A deadline that is not finite waits for a notification only. The default
    // waits (deadline - now()) real seconds, which is right for any clock running at real speed.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           double deadline) const;
};

// Installs `clock` for the whole process (null reinstalls the real clock) and wakes every run
// loop so that it re-reads the time. Any thread. Deadlines already computed by a loop that is
// running keep the old clock's scale, so switch clocks while no loop waits on a time-out.
void setClock(std::shared_ptr<Clock> clock);

// The installed clock; never null. Any thread.
std::shared_ptr<Clock> clock();

}  // namespace dispatch

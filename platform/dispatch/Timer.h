#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace dispatch {

class RunLoop;

// A one-shot or repeating timer on one run loop. It fires only while that loop runs, on the
// loop's thread; a timer on a loop that never runs never fires. Time is the installed Clock's.
//
// The loop keeps the timer alive while it is scheduled, so the handle returned by
// scheduledTimer may be dropped. A one-shot timer is invalid after it fired. A repeating one
// is next due one interval after its previous due time (no drift); when the loop was too late
// for several due times it fires once and is next due at the first due time still ahead.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Shortest interval of a repeating timer; shorter ones are raised to it.
    static constexpr double kMinimumRepeatInterval = 0.0001;

    // A timer on the calling thread's loop (RunLoop::current()), first due `interval` seconds
    // from now. A negative or non-finite interval counts as 0. The callback may invalidate the
    // timer it is given.
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Callback callback);
    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats,
                                                 std::function<void()> callback);

    // A timer not yet on any loop; RunLoop::addTimer schedules it (once).
    static std::shared_ptr<Timer> make(double interval, bool repeats, Callback callback);

    // Stops the timer for good and releases its callback (after the current call, when the
    // callback itself invalidates). Any thread; a call in progress on the loop's thread at
    // that moment still completes.
    void invalidate();

    bool isValid() const { return valid_.load(); }
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    friend class RunLoop;

    Timer(double interval, bool repeats, Callback callback);

    // Calls the callback unless invalidated. Loop thread.
    void fire();

    const double interval_;
    const bool repeats_;
    std::atomic<bool> valid_{true};

    std::mutex mutex_;               // guards callback_ and loop_
    Callback callback_;
    std::weak_ptr<RunLoop> loop_;    // set once, when scheduled

    // Guarded by the owning loop's mutex.
    double fireDate_ = 0;
    std::uint64_t order_ = 0;        // ties between equal due times go by scheduling order
    bool scheduled_ = false;
};

}  // namespace dispatch

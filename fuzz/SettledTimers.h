// Harnesses whose inputs leave requests pending: every pending request has a time-out closure
// on the process-wide timer thread, which outlives the input. Run under a clock of the harness's
// own, each input ends by moving that clock past every time-out and waiting until the closures
// have been handed to their queue and run, so that nothing an input scheduled stays in memory
// (an input otherwise leaves its closures behind for the length of the time-out).
#pragma once

#include <future>
#include <memory>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"

namespace fuzzsupport {

class SettledTimers {
public:
    // Installs the harness's clock for the rest of the process (once).
    static SettledTimers& shared()
    {
        static SettledTimers* timers = new SettledTimers();
        return *timers;
    }

    // Moves the clock past every time-out an input can have set (a day), then waits until the
    // timer thread has handed over all that fell due and `queue` (the queue they run on) has
    // run them. The timers fire in due order, so the marker scheduled last runs after them.
    void settle(dispatch::Queue& queue)
    {
        clock_->advance(kPast);
        std::promise<void> done;
        auto ran = done.get_future();
        dispatch::after(0, queue, [&done] { done.set_value(); });
        ran.wait();
    }

private:
    static constexpr double kPast = 86400.0;

    SettledTimers() : clock_(std::make_shared<dispatch::ManualClock>(1.0)) { dispatch::setClock(clock_); }

    std::shared_ptr<dispatch::ManualClock> clock_;
};

}  // namespace fuzzsupport

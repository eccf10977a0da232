#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dispatch {

class Queue;
class Timer;

// A run loop: performed tasks and timers, run by whichever thread runs the loop.
//
// Every thread has one (current()). The main thread's loop is the main loop (main()), which is
// also how the main queue runs: mainQueue().async(f) is main()->perform(f), and main-queue
// tasks and timers see mainQueue() as Queue::current(). Before a main thread is known, the
// main loop already accepts work; the first thread to pump it becomes the main thread.
//
// A run goes pass by pass. A pass runs the tasks queued when it began, in order, then the
// timers due at that moment, in due order; then, if nothing new arrived, the run waits on a
// condition variable until the next timer is due, the time-out, or a wake-up (perform,
// addTimer, wakeUp, ManualClock::advance, setClock). Time is the installed Clock's: under a ManualClock
// time-outs, like timers, pass only as the test advances it. Runs may nest (a task may run the
// loop again); run a given loop from one thread at a time.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The calling thread's loop; on the main thread, the main loop. A thread's own loop lives as
    // long as the thread or the last handle to it.
    static std::shared_ptr<RunLoop> current();

    // The main loop (never destroyed).
    static std::shared_ptr<RunLoop> main();

    // Queues `task` to run on this loop's next pass and wakes the loop. Any thread. A null
    // task is ignored; a loop that never runs never runs it.
    void perform(std::function<void()> task);

    // Schedules `timer` on this loop, first due one interval from now, and wakes the loop. Any
    // thread. A timer is scheduled once: an invalid timer, or one already scheduled (here or
    // on another loop), is left as it is.
    void addTimer(const std::shared_ptr<Timer>& timer);

    // Makes a waiting run of this loop go round once more (and re-check its predicate). Use it
    // when a run waits on a predicate that another thread makes true without performing a task.
    // Any thread.
    void wakeUp();

    // Runs the loop until `predicate` holds or `timeoutSeconds` of clock time have passed. The
    // predicate (may be null: never holds) is checked first, after each task and timer, and
    // after each wake-up. Returns true when it held, false on time-out. A time-out that is not
    // positive means one pass. An exception from a task or timer leaves through here.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);

    // Runs the loop until `seconds` of clock time have passed.
    void runFor(double seconds);

    // One pass without waiting: the tasks queued now, then the timers due now. Returns how many
    // tasks and timers ran.
    std::size_t runPending();

    // Wakes every run loop of the process (see wakeUp). Used when the clock moves or changes.
    static void wakeAll();

    // For a thread that waits somewhere else between passes (a window system's event wait):
    // `waker` is called, on the thread that made the change and outside the loop's lock,
    // whenever work arrives or the loop is woken (perform, addTimer, wakeUp). Null removes it.
    void setWaker(std::function<void()> waker);
    // How long until the loop has work: 0 when tasks wait, the clock seconds until the earliest
    // timer is due (0 when it is due), nothing when the loop holds neither.
    std::optional<double> secondsUntilWork();

private:
    friend class Timer;
    using TimerKey = std::pair<double, std::uint64_t>;  // due time, scheduling order

    explicit RunLoop(Queue* queue);

    // Takes `timer` off this loop if it is on it. Any thread.
    void removeTimer(Timer& timer);

    // One pass (see the class comment). Sets `predicateHeld` and stops early when the predicate
    // holds after a task or timer. Returns how many ran.
    std::size_t runPass(const std::function<bool()>& predicate, bool& predicateHeld);

    // Fires a timer taken off the loop and, when it repeats and is still valid, schedules it
    // again. Loop thread.
    void fireTimer(const std::shared_ptr<Timer>& timer);

    // Puts `timer` on the loop at `due`. Caller holds mutex_.
    void insertTimerLocked(const std::shared_ptr<Timer>& timer, double due);

    Queue* const queue_;  // the queue this loop runs (the main queue for the main loop), or null

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::map<TimerKey, std::shared_ptr<Timer>> timers_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t wakeups_ = 0;  // counts wake-ups, so that one during a pass is not lost
    std::shared_ptr<const std::function<void()>> waker_;   // called outside the lock
};

}  // namespace dispatch

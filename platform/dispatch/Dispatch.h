#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace dispatch {

// The main queue: tasks from any thread, run in order by the thread that pumps the main loop
// (runMainUntil, runMainFor, drainMain). Never destroyed.
Queue& mainQueue();

// The concurrent global queue on a fixed pool of worker threads. Never destroyed.
Queue& globalQueue();

// True on the main thread: the one set by setMainThread(), else the first thread that pumped
// the main loop. Any thread.
bool isMainThread();

// Runs `task` at once when called on the main thread, else queues it on the main queue.
void onMain(std::function<void()> task);

// Makes the calling thread the main thread (for isMainThread, RunLoop::current and the
// main-queue sync rule). Call it early, before the thread has used a run loop of its own.
void setMainThread();

// Pumps the main loop on the calling thread (which becomes the main thread if none is set
// yet) until `predicate` holds or `timeoutSeconds` of clock time have passed; main-queue
// tasks and main-loop timers run meanwhile. The predicate is checked first, after each task
// or timer and after each wake-up; make it true from a main-queue task (or call
// RunLoop::main()->wakeUp()) so that the pump notices at once. Returns true when the
// predicate held, false on time-out. Under a ManualClock the time-out passes only as the
// clock is advanced.
bool runMainUntil(const std::function<bool()>& predicate, double timeoutSeconds);

// Pumps the main loop until `seconds` of clock time have passed.
void runMainFor(double seconds);

// Runs the main-queue tasks queued now and the main-loop timers due now, without waiting.
// Returns how many ran.
std::size_t drainMain();

// Queues `task` on `queue` once `seconds` of clock time have passed (a negative or
// non-finite delay counts as 0). On the main queue this is a main-loop timer, serviced while
// the main loop is pumped; on other queues a timer thread hands the task over when it is due.
// The queue is kept alive until then. A null task is ignored. Any thread.
void after(double seconds, Queue& queue, std::function<void()> task);
void after(double seconds, const std::shared_ptr<Queue>& queue, std::function<void()> task);

// Runs `fn` once per flag, however many threads call; the others wait until it has run.
using Once = std::once_flag;
template <class F>
void once(Once& flag, F&& fn)
{
    std::call_once(flag, std::forward<F>(fn));
}

}  // namespace dispatch

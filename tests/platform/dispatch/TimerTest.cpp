#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/ScopedClock.h"
#include "platform/dispatch/Timer.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

using dispatch::ManualClock;
using dispatch::RunLoop;
using dispatch::ScopedClock;
using dispatch::Timer;

// Intervals are binary fractions so that sums of due times are exact.
TEST(RunLoopTimer, FiresInDueOrderAsTheClockAdvances)
{
    const auto clock = std::make_shared<ManualClock>(100.0);
    ScopedClock scope(clock);
    const auto loop = RunLoop::current();
    std::string fired;
    std::vector<std::shared_ptr<Timer>> timers;
    // Scheduled out of due order; "c" and "d" are due together and keep scheduling order.
    for (const auto& [name, interval] :
         std::vector<std::pair<std::string, double>>{{"a", 0.75}, {"b", 0.25}, {"c", 0.5}, {"d", 0.5}}) {
        timers.push_back(Timer::scheduledTimer(interval, false, [&fired, name] { fired += name; }));
    }

    struct Step {
        double advance;
        const char* firedSoFar;
    };
    const Step steps[] = {{0, ""}, {0.125, ""}, {0.125, "b"}, {0.5, "bcda"}, {1.0, "bcda"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "advance " << step.advance << " to " << clock->now());
        clock->advance(step.advance);
        (void)loop->runPending();
        EXPECT_EQ(fired, step.firedSoFar);
    }
    for (const auto& timer : timers) {
        EXPECT_FALSE(timer->isValid()) << "a one-shot timer stays valid after firing";
    }
}

// A timer belongs to the loop of the thread that scheduled it: running another thread's loop
// does not fire it, running its own does (on that thread).
TEST(RunLoopTimer, FiresOnlyWhenItsOwnLoopRuns)
{
    const auto clock = std::make_shared<ManualClock>(10.0);
    ScopedClock scope(clock);
    kvtest::Flag scheduled;
    kvtest::Flag runNow;
    kvtest::Flag ran;
    std::shared_ptr<Timer> timer;
    std::thread::id firedOn;
    std::thread worker([&] {
        timer = Timer::scheduledTimer(0.25, false, [&] { firedOn = std::this_thread::get_id(); });
        scheduled.set();
        if (runNow.waitFor()) {
            (void)RunLoop::current()->runPending();
        }
        ran.set();
    });
    ASSERT_TRUE(scheduled.waitFor());
    clock->advance(1.0);
    (void)RunLoop::current()->runPending();  // the test thread's loop, not the worker's
    EXPECT_TRUE(timer->isValid()) << "fired although its loop did not run";

    runNow.set();
    EXPECT_TRUE(ran.waitFor());
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(firedOn, workerId);
}

// Rescheduling counts from the due time, not from when the loop got round to it; a loop late
// by several intervals fires once; the callback may invalidate its own timer.
TEST(RunLoopTimer, RepeatingTimerKeepsItsCadenceAndStopsFromInsideItsCallback)
{
    const auto clock = std::make_shared<ManualClock>(0.0);
    ScopedClock scope(clock);
    const auto loop = RunLoop::current();
    int count = 0;
    const auto timer = Timer::scheduledTimer(0.25, true, [&count](Timer& self) {
        if (++count == 3) {
            self.invalidate();
        }
    });

    struct Step {
        double advance;
        int countAfter;
    };
    const Step steps[] = {
        {0.125, 0},  // t=0.125: not due yet
        {0.25, 1},   // t=0.375: late for 0.25; next due 0.5, not 0.625
        {0.125, 2},  // t=0.5
        {1.0, 3},    // t=1.5: four due times passed, one call, which invalidates
        {1.0, 3},
    };
    for (const Step& step : steps) {
        clock->advance(step.advance);
        SCOPED_TRACE(testing::Message() << "t=" << clock->now());
        (void)loop->runPending();
        EXPECT_EQ(count, step.countAfter);
    }
    EXPECT_FALSE(timer->isValid());
}

// A loop blocked in runUntil under a manual clock must be woken by advance() from another
// thread. If the wake-up is lost the worker would sleep for ever; the test then releases it
// by a perform() past its time-out and fails.
TEST(RunLoopTimer, AdvanceWakesALoopWaitingForItsTimer)
{
    const auto clock = std::make_shared<ManualClock>(0.0);
    ScopedClock scope(clock);
    kvtest::Flag waiting;
    kvtest::Flag fired;
    std::shared_ptr<RunLoop> workerLoop;
    bool firedBeforeAdvance = false;
    std::thread worker([&] {
        workerLoop = RunLoop::current();
        auto timer = Timer::scheduledTimer(1.0, false, [&] { fired.set(); });
        firedBeforeAdvance = fired.isSet();
        workerLoop->perform([&] { waiting.set(); });  // runs on the first pass, just before the wait
        (void)workerLoop->runUntil([&] { return fired.isSet(); }, 1000.0);
    });
    ASSERT_TRUE(waiting.waitFor());
    clock->advance(1.0);
    const bool woke = fired.waitFor();
    if (!woke) {
        clock->advance(2000.0);
        workerLoop->perform([] {});
    }
    worker.join();
    EXPECT_TRUE(woke) << "advance() did not wake the waiting loop";
    EXPECT_FALSE(firedBeforeAdvance);
}

}  // namespace

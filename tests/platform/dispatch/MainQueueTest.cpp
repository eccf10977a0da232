#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/ScopedClock.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

using dispatch::ManualClock;
using dispatch::Queue;
using dispatch::ReentrantSyncError;
using dispatch::ScopedClock;

// The test thread pumps the main loop, so it is the main thread.
class MainQueue : public testing::Test {
protected:
    void SetUp() override { dispatch::setMainThread(); }
};

TEST_F(MainQueue, AfterWaitsForTheManualClockThenRunsOnTheMainThread)
{
    const auto clock = std::make_shared<ManualClock>(50.0);
    ScopedClock scope(clock);
    int fired = 0;
    bool onMain = false;
    dispatch::after(2.0, dispatch::mainQueue(), [&] {
        ++fired;
        onMain = dispatch::isMainThread() && dispatch::mainQueue().isCurrent();
    });

    struct Step {
        double advance;
        int firedAfter;
    };
    const Step steps[] = {{0, 0}, {1.5, 0}, {0.5, 1}, {5.0, 1}};
    for (const Step& step : steps) {
        clock->advance(step.advance);
        SCOPED_TRACE(testing::Message() << "t=" << clock->now());
        (void)dispatch::drainMain();
        EXPECT_EQ(fired, step.firedAfter);
    }
    EXPECT_TRUE(onMain);
}

// advance() from another thread wakes the pump, which runs the due task. Should the wake-up be
// lost, the helper releases the pump with a task after five real seconds and the test fails.
TEST_F(MainQueue, AdvanceFromAnotherThreadWakesThePump)
{
    const auto clock = std::make_shared<ManualClock>(0.0);
    ScopedClock scope(clock);
    kvtest::Flag fired;
    dispatch::after(1.0, dispatch::mainQueue(), [&] { fired.set(); });
    std::atomic<bool> gaveUp{false};
    std::thread helper([&] {
        clock->advance(1.0);
        if (!fired.waitFor()) {
            gaveUp = true;
            dispatch::mainQueue().async([] {});
        }
    });
    EXPECT_TRUE(dispatch::runMainUntil([&] { return fired.isSet(); }, 1000.0));
    helper.join();
    EXPECT_FALSE(gaveUp) << "advance() did not wake the main loop";
}

TEST_F(MainQueue, AfterOnASerialQueueRunsThereOnceTheClockAdvances)
{
    const auto clock = std::make_shared<ManualClock>(0.0);
    ScopedClock scope(clock);
    const auto queue = Queue::makeSerial("delayed");
    kvtest::Flag fired;
    std::atomic<bool> onQueue{false};
    dispatch::after(3.0, queue, [&] {
        onQueue = queue->isCurrent();
        fired.set();
    });
    clock->advance(3.0);
    EXPECT_TRUE(fired.waitFor());
    EXPECT_TRUE(onQueue);
}

TEST_F(MainQueue, RunMainUntilReturnsFalseOnTimeOut)
{
    const auto clock = dispatch::clock();
    for (const double timeout : {0.05, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(timeout);
        const double start = clock->now();
        EXPECT_FALSE(dispatch::runMainUntil([] { return false; }, timeout));
        if (timeout > 0) {
            EXPECT_GE(clock->now() - start, timeout);
        }
    }
}

TEST_F(MainQueue, RunMainUntilReturnsWhenATaskFromAnotherThreadMakesThePredicateHold)
{
    bool done = false;
    std::thread::id ranOn;
    std::thread poster([&] {
        dispatch::mainQueue().async([&] {
            ranOn = std::this_thread::get_id();
            done = true;
        });
    });
    EXPECT_TRUE(dispatch::runMainUntil([&] { return done; }, 5.0));
    poster.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Another thread's sync onto the main queue waits until the pump runs it, on the main thread.
TEST_F(MainQueue, SyncFromAnotherThreadRunsWhenTheMainLoopIsPumped)
{
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    int answer = 0;
    std::thread caller([&] {
        answer = dispatch::mainQueue().syncResult([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
            return 42;
        });
    });
    EXPECT_TRUE(dispatch::runMainUntil([&] { return ran.load(); }, 5.0));
    caller.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// The main thread cannot wait for the loop only it pumps, directly or through another queue.
// Should a row block instead of throwing, a watchdog pumps the main loop from its own thread
// after five seconds, which releases it, and the row fails.
TEST_F(MainQueue, SyncThatWouldBlockTheMainLoopThrows)
{
    const auto queue = Queue::makeSerial("worker");
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"from the main thread", [] { dispatch::mainQueue().sync([] {}); }},
        {"from a main-queue task",
         [] {
             bool threw = false;
             dispatch::mainQueue().async([&threw] {
                 try {
                     dispatch::mainQueue().sync([] {});
                 } catch (const ReentrantSyncError&) {
                     threw = true;
                 }
             });
             (void)dispatch::drainMain();
             if (threw) {
                 throw ReentrantSyncError("rethrown from the task");
             }
         }},
        {"back from a queue the main thread is waiting on",
         [&] { queue->sync([] { dispatch::mainQueue().sync([] {}); }); }},
        {"back from a queue the main thread waits on while the queue's thread runs the task",
         [&] {
             // The queue is busy, so the sync is handed to its thread instead of running here.
             queue->async([] { (void)kvtest::Flag().waitFor(0.3); });
             queue->sync([] { dispatch::mainQueue().sync([] {}); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::Flag finished;
        std::atomic<bool> hung{false};
        std::thread watchdog([&] {
            if (!finished.waitFor()) {
                hung = true;
                (void)dispatch::RunLoop::main()->runPending();
            }
        });
        EXPECT_THROW(c.run(), ReentrantSyncError);
        finished.set();
        watchdog.join();
        EXPECT_FALSE(hung);
    }
}

}  // namespace

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/SerialLane.h"
#include "tests/platform/dispatch/DispatchTestSupport.h"

namespace {

using dispatch::Queue;
using dispatch::ReentrantSyncError;

// Tasks from many producers keep each producer's order, never overlap, and all run on one
// thread. The check runs without locks on purpose: a queue that ran two tasks at once would
// corrupt `log` (ASan) or trip `inFlight`.
TEST(SerialQueue, KeepsEachProducersOrderAndRunsOneTaskAtATime)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    const auto queue = Queue::makeSerial("fifo");
    std::vector<std::pair<int, int>> log;
    std::vector<std::thread::id> threads;
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue->async([&, p, i] {
                    if (inFlight.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    log.emplace_back(p, i);
                    threads.push_back(std::this_thread::get_id());
                    inFlight.fetch_sub(1);
                });
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    queue->sync([] {});  // everything queued before this has run

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(log.size(), static_cast<size_t>(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : log) {
        ASSERT_EQ(i, next[p]) << "producer " << p << " out of order";
        ++next[p];
    }
    for (const auto& id : threads) {
        ASSERT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// Destroying a queue lets what is already queued run (the documented drain policy).
TEST(SerialQueue, DestructionRunsTheTasksAlreadyQueued)
{
    constexpr int kTasks = 200;
    auto queue = Queue::makeSerial("drain");
    kvtest::Flag release;
    std::atomic<int> ran{0};
    queue->async([&] { (void)release.waitFor(); });
    for (int i = 0; i < kTasks; ++i) {
        queue->async([&] { ++ran; });
    }
    release.set();
    queue.reset();
    EXPECT_EQ(ran.load(), kTasks);
}

// The last reference dropped inside the queue's own task must not make its thread join itself;
// the tasks behind it still run.
TEST(SerialQueue, LastReferenceDroppedByItsOwnTaskDoesNotHang)
{
    auto queue = Queue::makeSerial("self");
    kvtest::Flag started;
    kvtest::Flag handleDropped;
    kvtest::Flag laterTaskRan;
    queue->async([&started, &handleDropped, keep = queue] {
        started.set();
        (void)handleDropped.waitFor();
    });
    queue->async([&laterTaskRan] { laterTaskRan.set(); });
    ASSERT_TRUE(started.waitFor());
    queue.reset();
    handleDropped.set();
    EXPECT_TRUE(laterTaskRan.waitFor());
}

// Syncs and asyncs from many threads at once: a sync runs either on its caller's thread (the
// queue idle) or on the queue's thread (the queue busy), and either way never beside another of
// the queue's tasks, and never before a task its own thread queued earlier. The counter is
// unguarded on purpose: an overlap corrupts it or shows to ThreadSanitizer.
TEST(SerialQueue, SyncsAndAsyncsFromManyThreadsNeverOverlap)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    const auto queue = Queue::makeSerial("mixed");
    long counter = 0;
    std::vector<int> lastAsync(kThreads, -1);
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> overtook{false};
    auto enter = [&] {
        if (inFlight.fetch_add(1) != 0) {
            overlapped = true;
        }
        ++counter;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                queue->async([&, t, i] {
                    enter();
                    lastAsync[t] = i;
                    inFlight.fetch_sub(1);
                });
                queue->sync([&, t, i] {
                    enter();
                    if (lastAsync[t] != i) {
                        overtook = true;
                    }
                    inFlight.fetch_sub(1);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(overtook) << "a sync ran before an async its thread had queued earlier";
    EXPECT_EQ(queue->syncResult([&] { return counter; }), 2L * kThreads * kRounds);
}

// The queue's order holds across both ways a sync runs: behind the tasks already queued when it
// has to wait, and ahead of the tasks queued while its task runs on the caller's thread.
TEST(QueueSync, KeepsTheQueueOrderWhetherItWaitsOrRunsAtOnce)
{
    const auto queue = Queue::makeSerial("order");
    std::vector<std::string> log;

    kvtest::Flag release;
    queue->async([&] {
        (void)release.waitFor();
        log.emplace_back("queued first");
    });
    std::thread caller([&] { queue->sync([&] { log.emplace_back("sync behind it"); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the sync start waiting
    release.set();
    caller.join();

    kvtest::Flag laterRan;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        queue->async([&] {
            log.emplace_back("queued during the sync");
            laterRan.set();
        });
        EXPECT_FALSE(laterRan.waitFor(0.05)) << "ran beside the sync's task";
        log.emplace_back("sync on an idle queue");
    });
    ASSERT_TRUE(laterRan.waitFor());
    EXPECT_EQ(queue->syncResult([&] { return log; }),
              (std::vector<std::string>{"queued first", "sync behind it", "sync on an idle queue",
                                        "queued during the sync"}));
}

enum class Outcome { Threw, Returned, Hung };

// Runs `scenario` on a thread of its own and reports how it ended. Should it deadlock, it is
// left behind after five seconds (its captures keep its queues alive) and reported as Hung,
// so that a broken check fails the test instead of hanging it.
Outcome runBounded(std::function<void()> scenario)
{
    struct Result {
        kvtest::Flag done;
        std::atomic<Outcome> outcome{Outcome::Hung};
    };
    auto result = std::make_shared<Result>();
    std::thread([result, scenario = std::move(scenario)] {
        try {
            scenario();
            result->outcome = Outcome::Returned;
        } catch (const ReentrantSyncError&) {
            result->outcome = Outcome::Threw;
        }
        result->done.set();
    }).detach();
    return result->done.waitFor() ? result->outcome.load() : Outcome::Hung;
}

// A sync's task that drops the last reference to its queue: the queue lives until the sync is
// over, and the task queued behind it still runs. Bounded: a queue destroyed inside the task
// would wait for its own thread for ever.
TEST(QueueSync, LastReferenceDroppedInsideASyncTask)
{
    auto stillCurrent = std::make_shared<std::atomic<bool>>(false);
    auto laterRan = std::make_shared<kvtest::Flag>();
    EXPECT_EQ(runBounded([stillCurrent, laterRan] {
                  auto queue = Queue::makeSerial("dropped");
                  Queue* const raw = queue.get();
                  raw->sync([&] {
                      queue->async([laterRan] { laterRan->set(); });
                      queue.reset();
                      *stillCurrent = raw->isCurrent();
                  });
              }),
              Outcome::Returned);
    EXPECT_TRUE(*stillCurrent);
    EXPECT_TRUE(laterRan->waitFor());
}

// Each row is a sync that could never complete; it must throw, not hang.
TEST(QueueSync, RefusesASyncThatWouldDeadlock)
{
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"onto the queue running the caller",
         [] {
             const auto a = Queue::makeSerial("a");
             a->sync([&] { a->sync([] {}); });
         }},
        {"back onto a queue blocked further up a nested sync",
         [] {
             const auto a = Queue::makeSerial("a");
             const auto b = Queue::makeSerial("b");
             a->sync([&] { b->sync([&] { a->sync([] {}); }); });
         }},
        {"back onto a queue blocked further up, through a sync handed to a busy queue's thread",
         [] {
             const auto a = Queue::makeSerial("a");
             const auto b = Queue::makeSerial("b");
             b->async([] { (void)kvtest::Flag().waitFor(0.3); });
             a->sync([&] { b->sync([&] { a->sync([] {}); }); });
         }},
        {"from an async task onto its own queue",
         [] {
             const auto a = Queue::makeSerial("a");
             auto threw = std::make_shared<std::atomic<bool>>(false);
             auto done = std::make_shared<kvtest::Flag>();
             a->async([a, threw, done] {
                 try {
                     a->sync([] {});
                 } catch (const ReentrantSyncError&) {
                     *threw = true;
                 }
                 done->set();
             });
             if (done->waitFor() && *threw) {
                 throw ReentrantSyncError("rethrown from the task");
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runBounded(c.run), Outcome::Threw);
    }
}

TEST(QueueSync, NestedSyncOntoAnotherQueueRunsThere)
{
    const auto a = Queue::makeSerial("a");
    const auto b = Queue::makeSerial("b");
    bool outerSawA = false;
    bool innerSawB = false;
    a->sync([&] {
        outerSawA = a->isCurrent();
        b->sync([&] { innerSawB = b->isCurrent() && !a->isCurrent(); });
        // Back on a: b's task is finished.
        outerSawA = outerSawA && Queue::current() == a.get();
    });
    EXPECT_TRUE(outerSawA);
    EXPECT_TRUE(innerSawB);
    EXPECT_EQ(Queue::current(), nullptr);
}

TEST(QueueSync, ReturnsTheTaskResultAndRethrowsItsException)
{
    const auto queue = Queue::makeSerial("result");
    EXPECT_EQ(queue->syncResult([&] { return Queue::current()->label() + "!"; }), "result!");
    EXPECT_EQ(dispatch::globalQueue().syncResult([] { return 7; }), 7);

    EXPECT_THROW(queue->sync([] { throw std::runtime_error("task failed"); }), std::runtime_error);
    EXPECT_EQ(queue->syncResult([] { return 2; }), 2) << "queue unusable after a throwing task";
}

// Two tasks that each wait for the other can only finish if they run at the same time.
TEST(GlobalQueue, RunsTasksConcurrently)
{
    kvtest::Flag firstStarted;
    kvtest::Flag secondStarted;
    kvtest::Flag firstDone;
    kvtest::Flag secondDone;
    std::atomic<bool> onGlobal{true};
    std::atomic<bool> sawPartner{true};
    auto task = [&](kvtest::Flag& mine, kvtest::Flag& partner, kvtest::Flag& done) {
        return [m = &mine, p = &partner, d = &done, &onGlobal, &sawPartner] {
            onGlobal = onGlobal && dispatch::globalQueue().isCurrent();
            m->set();
            sawPartner = sawPartner && p->waitFor();
            d->set();
        };
    };
    dispatch::globalQueue().async(task(firstStarted, secondStarted, firstDone));
    dispatch::globalQueue().async(task(secondStarted, firstStarted, secondDone));
    ASSERT_TRUE(firstDone.waitFor(10));
    ASSERT_TRUE(secondDone.waitFor(10));
    EXPECT_TRUE(sawPartner);
    EXPECT_TRUE(onGlobal);
}

// A lane keeps each producer's order and runs one task at a time on the global queue's workers,
// also while the global queue runs other work beside it; a task queued by a lane task runs
// after it, and what was queued on the lane before the lane is destroyed still runs.
TEST(SerialLane, RunsItsTasksOneAtATimeInOrderOnTheGlobalQueue)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 500;
    auto lane = std::make_unique<dispatch::SerialLane>();
    std::vector<std::pair<int, int>> log;  // unlocked on purpose: overlapping tasks would corrupt it
    std::atomic<int> inFlight{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offLane{false};
    kvtest::Flag nestedRan;
    std::atomic<bool> nestedAfterOuter{false};
    std::atomic<bool> outerDone{false};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                lane->async([&, p, i] {
                    if (inFlight.fetch_add(1) != 0) overlapped = true;
                    if (!dispatch::globalQueue().isCurrent() || !lane->isCurrent()) offLane = true;
                    log.emplace_back(p, i);
                    inFlight.fetch_sub(1);
                });
                if (i % 100 == 0) dispatch::globalQueue().async([] { std::this_thread::yield(); });
            }
        });
    }
    for (auto& t : producers) t.join();
    lane->async([&] {
        lane->async([&] {
            nestedAfterOuter = outerDone.load();
            nestedRan.set();
        });
        outerDone = true;
    });
    EXPECT_FALSE(lane->isCurrent());
    ASSERT_TRUE(nestedRan.waitFor(10));
    kvtest::Flag lastRan;
    lane->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    lane->async([&] { lastRan.set(); });
    lane.reset();
    ASSERT_TRUE(lastRan.waitFor(10));

    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offLane);
    EXPECT_TRUE(nestedAfterOuter);
    ASSERT_EQ(log.size(), static_cast<size_t>(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    for (const auto& [p, i] : log) {
        ASSERT_EQ(i, next[static_cast<size_t>(p)]) << "producer " << p << " out of order";
        ++next[static_cast<size_t>(p)];
    }
}

}  // namespace

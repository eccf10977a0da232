/*
 * Checks delivery and removal of notifications: matching by name and object, changes made from
 * inside handlers, observer tokens, and removal racing with posts. In the single-threaded cases
 * handlers append a letter or word to a shared log, a post runs them before it returns, and the
 * test takes the log and compares it with the expected order. The last case replaces the log with
 * atomic counters, because posts there come from several threads at once.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Object.h"

namespace {

// Records handler calls in order, from any thread.
class CallLog {
public:
    void add(std::string entry)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(entry));
    }
    // Swaps the list for an empty one under the lock, so each expectation sees just the calls made
    // since the previous take().
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(calls_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST(NotificationCenter, DeliversByNameAndObjectInRegistrationOrder)
{
    ns::NotificationCenter center;
    CallLog log;
    auto first = std::make_shared<ns::Object>();
    auto second = std::make_shared<ns::Object>();
    int a, b, c, d;  // observer identities
    center.addObserver(&a, [&](const ns::Notification&) { log.add("A"); }, "N", first);
    center.addObserver(&b, [&](const ns::Notification&) { log.add("B"); }, "N");
    // An empty name matches any name, so C is filtered by object alone: it hears both "N" and "M"
    // when second posts them.
    center.addObserver(&c, [&](const ns::Notification&) { log.add("C"); }, "", second);
    center.addObserver(&d, [&](const ns::Notification& n) {
        log.add("D:" + n.userInfo.dictionary()["k"].stringValue());
    }, "M");

    struct Post {
        const char* name;
        std::shared_ptr<ns::Object> object;
        Calls expected;
    };
    // A post without an object reaches B only, since A and C each ask for a particular object.
    // With second as the object, "N" skips A, whose filter is first.
    const Post posts[] = {
        {"N", first, {"A", "B"}},
        {"N", second, {"B", "C"}},
        {"N", nullptr, {"B"}},
        {"M", second, {"C", "D:v"}},
        {"Other", std::make_shared<ns::Object>(), {}},
    };
    for (const Post& p : posts) {
        SCOPED_TRACE(p.name);
        center.postNotificationName(p.name, p.object, ns::Dictionary{{"k", "v"}});
        EXPECT_EQ(log.take(), p.expected);
    }

    // The center does not keep a filter object alive.
    auto temporary = std::make_shared<ns::Object>();
    const std::weak_ptr<ns::Object> watched = temporary;
    center.addObserver(&a, [](const ns::Notification&) {}, "N", temporary);
    temporary.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(NotificationCenter, RemovalMatchesNameAndObject)
{
    ns::NotificationCenter center;
    CallLog log;
    auto object = std::make_shared<ns::Object>();
    int x;
    center.addObserver(&x, [&](const ns::Notification&) { log.add("N-any"); }, "N");
    center.addObserver(&x, [&](const ns::Notification&) { log.add("N-obj"); }, "N", object);
    center.addObserver(&x, [&](const ns::Notification&) { log.add("M-any"); }, "M");
    // With neither name nor object this entry hears every post, so it shows which removals leave
    // it alone.
    center.addObserver(&x, [&](const ns::Notification&) { log.add("all"); });

    center.removeObserver(&x, "N", object);  // only the entry with that object
    center.postNotificationName("N", object);
    EXPECT_EQ(log.take(), (Calls{"N-any", "all"}));

    center.removeObserver(&x, "M", nullptr);  // every "M" entry, whatever the object
    center.postNotificationName("M");
    EXPECT_EQ(log.take(), (Calls{"all"}));

    // Without a name, removal drops whatever is still registered for this identity, here "N-any"
    // and "all".
    center.removeObserver(&x);
    center.postNotificationName("N");
    EXPECT_EQ(log.take(), Calls{});
}

TEST(NotificationCenter, HandlersRemovingThemselvesOrOthersDuringDelivery)
{
    ns::NotificationCenter center;
    CallLog log;
    int a, b, c;
    center.addObserver(&a, [&](const ns::Notification&) {
        log.add("A");
        center.removeObserver(&c);  // not yet called in this post: must be skipped
    }, "N");
    center.addObserver(&b, [&](const ns::Notification&) {
        log.add("B");
        center.removeObserver(&b);
    }, "N");
    center.addObserver(&c, [&](const ns::Notification&) { log.add("C"); }, "N");

    // In the first post A removes C, B runs and removes itself, and C is skipped. The second post
    // finds only A, whose repeated removal of C has nothing left to do.
    center.postNotificationName("N");
    center.postNotificationName("N");
    EXPECT_EQ(log.take(), (Calls{"A", "B", "A"}));
}

TEST(NotificationCenter, NestedPostAndObserverAddedDuringPost)
{
    ns::NotificationCenter center;
    CallLog log;
    int outer, inner, late;
    center.addObserver(&outer, [&](const ns::Notification&) {
        log.add("outer-begin");
        // An observer added during a post waits for the next one, so "late" is missing from the
        // first log. Each run of this handler adds another, which is why outer is removed before
        // the second post: exactly one "late" is then expected.
        center.addObserver(&late, [&](const ns::Notification&) { log.add("late"); }, "Outer");
        // The nested post finishes before this line returns, which puts "inner" between the two
        // outer entries.
        center.postNotificationName("Inner");
        log.add("outer-end");
    }, "Outer");
    center.addObserver(&inner, [&](const ns::Notification&) { log.add("inner"); }, "Inner");

    center.postNotificationName("Outer");
    EXPECT_EQ(log.take(), (Calls{"outer-begin", "inner", "outer-end"}));
    center.removeObserver(&outer);
    center.postNotificationName("Outer");
    EXPECT_EQ(log.take(), Calls{"late"});
}

TEST(NotificationCenter, BlockObserverTokens)
{
    ns::NotificationCenter center;
    int calls = 0;
    ns::NotificationToken token =
        center.addObserverForName("N", nullptr, [&](const ns::Notification&) { ++calls; });
    center.postNotificationName("N");
    center.removeObserver(token);
    center.postNotificationName("N");
    EXPECT_EQ(calls, 1);

    // A one-shot observer holding its own token; removal frees it (the leak checker would
    // report a cycle that stays).
    int oneShotCalls = 0;
    // The token exists only once registration returns, yet the handler needs it. The handler
    // therefore captures a shared slot that the assignment fills, and no post may come before
    // that.
    auto holder = std::make_shared<ns::NotificationToken>();
    *holder = center.addObserverForName("N", nullptr, [&, holder](const ns::Notification&) {
        ++oneShotCalls;
        center.removeObserver(*holder);
    });
    center.postNotificationName("N");
    center.postNotificationName("N");
    EXPECT_EQ(oneShotCalls, 1);

    // Dropping a token does not remove its observer.
    int kept = 0;
    (void)center.addObserverForName("N", nullptr, [&](const ns::Notification&) { ++kept; });
    center.postNotificationName("N");
    EXPECT_EQ(kept, 1);
}

// Posters on several threads while other threads add and remove observers. Each observer is
// destroyed right after removeObserver returns, so a call that started late would be a
// use-after-free (caught by the address sanitizer) besides being counted.
TEST(NotificationCenter, NoCallStartsAfterRemoveReturnsUnderConcurrentPosts)
{
    ns::NotificationCenter center;
    // removed is set only after removeObserver has returned, so a handler that reads it as true
    // has started too late.
    struct Probe {
        std::atomic<bool> removed{false};
        std::atomic<int> calls{0};
    };
    std::atomic<int> lateCalls{0};
    std::atomic<bool> stop{false};
    std::atomic<int> oneShotCalls{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            while (!stop.load()) center.postNotificationName("Tick");
        });
    }

    // Bounds the waiting below, so that a center that never delivers ends in a failed expectation
    // and not in a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&] {
            for (int round = 0; round < 150; ++round) {
                auto probe = std::make_unique<Probe>();
                Probe* p = probe.get();
                center.addObserver(p, [p, &lateCalls](const ns::Notification&) {
                    if (p->removed.load()) ++lateCalls;
                    p->calls.fetch_add(1);
                }, "Tick");
                // One-shot observers removing themselves while other threads post to them.
                auto oneShot = std::make_shared<int>(0);  // the observer's identity
                // The handler shares ownership of the int, so its address cannot be reused for
                // another observer's identity while a copy of the handler exists.
                auto handler = [&center, &oneShotCalls, oneShot](const ns::Notification&) {
                    oneShotCalls.fetch_add(1);
                    center.removeObserver(oneShot.get());
                };
                center.addObserver(oneShot.get(), handler, "Tick");
                // Waits for a first call, so that the removal meets posters that are already
                // reaching this observer.
                while (p->calls.load() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                center.removeObserver(p);
                p->removed.store(true);
                // The one-shot may have removed itself already; this covers the round in which no
                // post reached it.
                center.removeObserver(oneShot.get());
            }
        });
    }
    // The churners wait for calls, so the posters must keep running until all churners are done.
    // Stopping the posters first would leave a churner spinning until the deadline.
    for (auto& th : churners) th.join();
    stop.store(true);
    for (auto& th : posters) th.join();

    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "posters never reached an observer";
    EXPECT_EQ(lateCalls.load(), 0);
    // No exact count is possible: the wait above watches only the probe, whose first call may come
    // before the one-shot is even added.
    EXPECT_GE(oneShotCalls.load(), 1);
}

}  // namespace

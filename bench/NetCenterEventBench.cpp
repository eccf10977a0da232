// Engine events through the net center, beside raw blocks on the global queue.
//
// One thread (standing for an engine thread) hands 200,000 received chat-message events to the
// net center, which queues one block per event on the global queue, where each becomes a
// "NCSUCReceiveMsgNotification" that one observer counts. The baseline queues the same number
// of blocks straight on the global queue, each calling the same counter. Both report events
// per second and the engine thread's time per event; the program prints the ratio.
// Target: the net center takes at most 2 times as long as the raw queue, and the engine
// thread's time per event stays that of queuing one block.
//
//   build/bench/kv_bench_netcenter
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/EIMEvents.h"
#include "EIMOperat/EIMStruct/RoomRecords.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenterNotifications.h"
#include "RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int kEvents = 200000;

std::atomic<int> gCounted{0};

void count() { gCounted.fetch_add(1, std::memory_order_relaxed); }

// Runs `handOver` on a thread of its own (the engine's), then waits until every event has been
// counted. Reports the events per second and the handing thread's nanoseconds per event.
template <class HandOver>
void measure(benchmark::State& state, HandOver&& handOver)
{
    double handOverSeconds = 0;
    for (auto _ : state) {
        gCounted.store(0);
        std::thread engine([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kEvents; ++i) handOver();
            handOverSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        engine.join();
        while (gCounted.load(std::memory_order_relaxed) < kEvents) std::this_thread::yield();
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(kEvents), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["engine ns/event"] =
        handOverSeconds * 1e9 / (static_cast<double>(kEvents) * static_cast<double>(state.iterations()));
}

void BM_NetCenterEvents(benchmark::State& state)
{
    const std::shared_ptr<NetCenter> center = NetCenter::sharedNetCenter();
    const ns::NotificationToken observer = ns::NotificationCenter::defaultCenter().addObserverForName(
        kNCSUCReceiveMsgNotification, nullptr, [](const ns::Notification&) { count(); });
    auto record = std::make_shared<EIM_SUC_Message>();
    record->setsucmsg(std::make_shared<CEIMSUCMsg>());
    measure(state, [&] {
        center->handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(kEventSUCRecvLive, nullptr, 0, 0, record);
    });
    ns::NotificationCenter::defaultCenter().removeObserver(observer);
}
BENCHMARK(BM_NetCenterEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawGlobalQueue(benchmark::State& state)
{
    measure(state, [] { dispatch::globalQueue().async([] { count(); }); });
}
BENCHMARK(BM_RawGlobalQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_NetCenterEvents", "BM_RawGlobalQueue", [](double path, double baseline) {
        std::printf("net center: %.0f events/s, raw global queue: %.0f events/s, ratio %.2f (target <= 2)\n",
                    kEvents / path, kEvents / baseline, path / baseline);
    });
}

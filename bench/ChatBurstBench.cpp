// A burst of chat messages through the send queue over loopback TLS, beside its rate limit.
//
// The engine logs in to the loopback IM server (tests/support/imserver), then 2,000 chat
// messages are submitted at once. The queue writes one stanza per 50 ms tick, so the last one
// cannot be confirmed before 2,000 x 50 ms = 100 s: the program times the wait for the last
// confirmation (event 29) and prints it beside that floor with the share reported as failed.
// Target: none failed (a message waiting in the queue is not late), the total within 5 % of the
// floor.
//
//   build/bench/kv_bench_chatburst
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EIMObject/CEIMSUCMsg.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/imserver/ImServer.h"

namespace {

constexpr int kMessages = 2000;
constexpr double kTickSeconds = 0.05;
constexpr double kLoginWaitSeconds = 15.0;
// Room for the floor and a generous margin; a run past it reports the messages still missing.
constexpr double kBurstWaitSeconds = kMessages * kTickSeconds * 2 + 30.0;

// Counts the login's result and the chat messages' confirmations.
class BurstDelegate : public EIMNetDelegate {
public:
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object>,
                                                               int status, int, std::shared_ptr<ns::Object>) override
    {
        if (event == kEventTcpLogin) loginStatus_.store(status);
        if (event != kEventSUCSendMsg) return;
        confirmed_.fetch_add(1);
        if (status != kEventStatusDone) failed_.fetch_add(1);
    }
    int loginStatus() const { return loginStatus_.load(); }
    int confirmed() const { return confirmed_.load(); }
    int failed() const { return failed_.load(); }

private:
    std::atomic<int> loginStatus_{-1};
    std::atomic<int> confirmed_{0};
    std::atomic<int> failed_{0};
};

// Pumps the main queue until `done` holds or `seconds` have passed; whether it holds.
template <class Done>
bool pumpUntil(Done done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void BM_ChatBurst(benchmark::State& state)
{
    kvtest::ImServer::Options options;
    options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
    options.messageEcho = kvtest::ImServer::MessageEcho::None;
    kvtest::ImServer server(std::move(options));
    server.start();
    CEIMProcess::setTrustedCAFile(server.caFile().string());
    for (auto _ : state) {
        state.PauseTiming();
        CEIMProcess process;
        process.setClientResource(1);
        auto delegate = std::make_shared<BurstDelegate>();
        process.setDelegate(delegate);
        auto record = std::make_shared<CEIMLoginInfo>();
        record->setLoginName("alice");
        record->setPswd_Hash(KArith::ComputeSHA("secret"));
        record->setResource("pip");
        record->setTcp_ServerHost(server.host());
        record->setTcp_ServerPort(server.port());
        if (process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record, kConnectTypeTcp, 1, "", 0) != 0 ||
            process.StartLogin(0) != 0 ||
            !pumpUntil([&] { return delegate->loginStatus() >= 0; }, kLoginWaitSeconds) ||
            delegate->loginStatus() != kEventStatusDone) {
            state.SkipWithError(("the login failed: status " + std::to_string(delegate->loginStatus())).c_str());
            break;
        }
        std::vector<std::shared_ptr<CEIMSUCMsg>> messages;
        for (int i = 0; i < kMessages; ++i) {
            auto msg = std::make_shared<CEIMSUCMsg>();
            msg->setFromJID("bob@company1");
            msg->setMsg("burst " + std::to_string(i));
            messages.push_back(std::move(msg));
        }
        state.ResumeTiming();

        int refused = 0;
        for (const auto& msg : messages) {
            if (process.SUC_SendMsglocation(msg, nullptr) < 1) ++refused;
        }
        const bool all = pumpUntil([&] { return delegate->confirmed() + refused >= kMessages; }, kBurstWaitSeconds);

        state.PauseTiming();
        state.counters["messages"] = kMessages;
        state.counters["failed_share"] = static_cast<double>(delegate->failed() + refused) / kMessages;
        state.counters["floor_s"] = kMessages * kTickSeconds;
        (void)process.Close();
        dispatch::drainMain();
        state.ResumeTiming();
        if (!all) {
            state.SkipWithError("not every message was confirmed in time");
            break;
        }
    }
    CEIMProcess::setTrustedCAFile({});
}

BENCHMARK(BM_ChatBurst)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

class FloorReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const double floor = kMessages * kTickSeconds;
            const auto failed = run.counters.find("failed_share");
            std::printf("%d chat messages: last confirmation after %.2f s, floor %.2f s (ratio %.3f), %.2f %% failed\n",
                        kMessages, seconds, floor, seconds / floor,
                        failed == run.counters.end() ? 0.0 : failed->second.value * 100.0);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

#pragma once

// The engine's own login to the loopback IM server, the floor that the login benchmarks measure
// against: per iteration the engine is opened over TCP (as alice/secret unless told otherwise), asked to log in and
// timed until its delegate hears the login's result (connect, stream head, STARTTLS, the TLS
// handshake with chain and name verification, and the digest login); closing is not timed.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "PubArith/KArith.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/imserver/ImServer.h"

namespace benchlogin {

inline constexpr double kWaitSeconds = 15.0;

// Hears the login's result (or the connection's end).
class EngineLoginListener : public EIMNetDelegate {
public:
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object>,
                                                               int status, int, std::shared_ptr<ns::Object>) override
    {
        if (event == kEventTcpLogin) status_.store(status);
        if (event == kEventTcpLogin || event == kEventDisconnect) done_.store(true);
    }
    bool done() const { return done_.load(); }
    int status() const { return status_.load(); }
    void reset()
    {
        done_.store(false);
        status_.store(-1);
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> status_{-1};
};

// Pumps the main queue until `done()` holds; false after kWaitSeconds.
template <class Done>
bool pumpUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWaitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        dispatch::drainMain();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// One engine login per iteration of `state` against `server`, as `login` with `password`.
inline void runEngineLogins(benchmark::State& state, kvtest::ImServer& server, const std::string& login = "alice",
                            const std::string& password = "secret")
{
    CEIMProcess process;
    process.setClientResource(1);
    CEIMProcess::setTrustedCAFile(server.caFile().string());
    auto listener = std::make_shared<EngineLoginListener>();
    process.setDelegate(listener);
    for (auto _ : state) {
        auto record = std::make_shared<CEIMLoginInfo>();
        record->setLoginName(login);
        record->setPswd_Hash(KArith::ComputeSHA(password));
        record->setResource("pip");
        record->setTcp_ServerHost(server.host());
        record->setTcp_ServerPort(server.port());
        listener->reset();
        if (process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record, kConnectTypeTcp, 1, "", 0) != 0 ||
            process.StartLogin(0) != 0) {
            state.SkipWithError("the login did not start");
            break;
        }
        (void)pumpUntil([&] { return listener->done(); });
        state.PauseTiming();
        (void)process.Close();
        dispatch::drainMain();
        state.ResumeTiming();
        if (listener->status() != kEventStatusDone) {
            state.SkipWithError("the login failed");
            break;
        }
    }
}

}  // namespace benchlogin

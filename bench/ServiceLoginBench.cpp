// A whole login through the service facade against the engine's own login, in one run.
//
// All three talk to the loopback IM server (tests/support/imserver) over TCP with STARTTLS and
// the digest login:
// - FacadeLogin: KovaltService::connectToServererror with the server addresses already in the
//   login history, timed until the facade is in the logged-in state (the login thread, the net
//   center's events on the global queue, the login module's outcome, the switch of state and the
//   data store asked to start its download).
// - EngineLogin: the engine opened, asked to log in and timed until its delegate hears the
//   login's result: the floor of the first figure.
// - FacadeLoginWithLookup: the facade's login with no addresses known, so that the loopback
//   control server is asked for them first (an HTTP POST and its XML answer).
// 30 logins each. The data store, database front and transfer centre are the service's
// provisional neighbours (they do nothing). The program prints the three times per login and
// the ratio of the first to the second; the target is a facade login at most 1.5 times the
// engine's own.
//
//   build/bench/kv_bench_servicelogin
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMEngineCodes.h"
#include "EIMOperat/EIMNetDelegate.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KovaltService/ServiceStruct.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "KovaltService/serviceimpl/Module/NetCenter/NetCenter.h"
#include "PubArith/KArith.h"
#include "bench/EngineLoginLoop.h"
#include "bench/RatioReporter.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/Reachability.h"
#include "tests/support/TestSupport.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/imserver/ImServer.h"

namespace {

constexpr int kLogins = 30;

kvtest::ImServer& server()
{
    static kvtest::ImServer* shared = [] {
        kvtest::ImServer::Options options;
        options.accounts.push_back({"alice", "secret", "alice@company1", "A1", "pip"});
        options.accounts.push_back({"bob", "secret", "bob@company1", "B1", "pip"});
        auto* s = new kvtest::ImServer(std::move(options));
        s->start();
        return s;
    }();
    return *shared;
}

kvtest::ControlServer& control()
{
    static kvtest::ControlServer* shared = [] {
        auto* c = new kvtest::ControlServer();
        const std::string port = std::to_string(server().port());
        c->setDefaultLocationReply(kvtest::ControlReply::servers(
            0, {{"tcp", "127.0.0.1", port}, {"http", "127.0.0.1", port}, {"https", "127.0.0.1", port}},
            "https://127.0.0.1/mgt/", "https://127.0.0.1/wap/"));
        c->setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
        return c;
    }();
    return *shared;
}

// The facade over a login module and the shared net center, configured for the loopback
// control server, with the network reported reachable.
struct FacadeRig {
    FacadeRig()
    {
        dispatch::setMainThread();
        source = std::make_shared<net::TestReachabilitySource>();
        source->setStatus(net::ReachableViaWiFi);
        net::Reachability::setSource(source);
        CEIMProcess::setTrustedCAFile(server().caFile().string());
        auto config = std::make_shared<KSNetworkConfig>();
        config->setclientRes(1);
        config->setcontrolList({control().url()});
        config->setqueryServiceURL(control().url() + "/client/eim/service");
        KovaltService::Modules modules;
        modules.login = std::make_shared<Login>();
        modules.netCenter = NetCenter::sharedNetCenter();
        login = modules.login;
        service = std::make_shared<KovaltService>(std::move(modules));
        service->initializeService(config);
    }
    ~FacadeRig()
    {
        service.reset();
        login->reset();
        NetCenter::sharedNetCenter()->reset();
        net::Reachability::setSource(nullptr);
    }

    // One login of `name`; with `known`, its addresses are in the history.
    bool logIn(const std::string& name, bool known, benchmark::State& state)
    {
        state.PauseTiming();
        auto stored = std::make_shared<CEIMLoginInfo>();
        stored->setLoginName(name);
        login->removeloginInfoWithLoginName(stored);
        if (known) {
            stored->setJID(name + "@company1");
            stored->setPswd_Hash(KArith::ComputeSHA("secret"));
            stored->setSavePswd(true);
            stored->setTcp_ServerHost(server().host());
            stored->setTcp_ServerPort(server().port());
            stored->setHttp_ServerHost(server().host());
            stored->setHttp_ServerPort(server().port());
            stored->setHttps_ServerHost(server().host());
            stored->setHttps_ServerPort(server().port());
            stored->setMgtWebAddress("https://127.0.0.1/mgt/");
            login->appendLoginInfo(stored);
        }
        auto typed = std::make_shared<CEIMLoginInfo>();
        typed->setLoginName(name);
        typed->setPswd("secret");
        state.ResumeTiming();
        if (!service->connectToServererror(typed, nullptr)) return false;
        const bool in = benchlogin::pumpUntil([&] { return service->serviceStatus() == 3; });
        state.PauseTiming();
        service->disconnectToServer();
        login->reset();
        dispatch::drainMain();
        state.ResumeTiming();
        return in;
    }

    std::shared_ptr<net::TestReachabilitySource> source;
    std::shared_ptr<Login> login;
    std::shared_ptr<KovaltService> service;
};

// Logins of `name` through the facade; with `known`, its addresses are in the history.
void facadeLogins(benchmark::State& state, const std::string& name, bool known)
{
    FacadeRig rig;
    for (auto _ : state) {
        if (!rig.logIn(name, known, state)) {
            state.SkipWithError("the facade's login did not end logged in");
            break;
        }
    }
}

void BM_FacadeLogin(benchmark::State& state) { facadeLogins(state, "alice", true); }
void BM_FacadeLoginWithLookup(benchmark::State& state) { facadeLogins(state, "bob", false); }

void BM_EngineLogin(benchmark::State& state) { benchlogin::runEngineLogins(state, server()); }

BENCHMARK(BM_FacadeLogin)->Unit(benchmark::kMillisecond)->Iterations(kLogins)->UseRealTime();
BENCHMARK(BM_EngineLogin)->Unit(benchmark::kMillisecond)->Iterations(kLogins)->UseRealTime();
BENCHMARK(BM_FacadeLoginWithLookup)->Unit(benchmark::kMillisecond)->Iterations(kLogins)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The accounts the logins open go to a throw-away data root, never the user's own.
    const kvtest::TempDir dataRoot;
    ns::FileManager::defaultManager().setDataRoot(dataRoot.path());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double facade = reporter.secondsOf("BM_FacadeLogin/");
    const double engine = reporter.secondsOf("BM_EngineLogin");
    const double lookup = reporter.secondsOf("BM_FacadeLoginWithLookup");
    if (facade > 0 && engine > 0) {
        std::printf("login over loopback TLS: facade %.2f ms, engine %.2f ms, ratio %.2f (target at most 1.5)\n",
                    facade * 1e3, engine * 1e3, facade / engine);
    }
    if (lookup > 0) std::printf("facade login with the control lookup: %.2f ms\n", lookup * 1e3);
    benchmark::Shutdown();
    return 0;
}

// A cold login of a 100,000-user account through the service facade against the sandbox's peers
// and its demo company (tests/support/demo, here in this process), beside its parts measured in
// the same run:
// - FacadeColdLogin: a whole client (kv_e2e_client, a process of its own with an empty data
//   root each time) logs in as "demo" and is timed from the login command until it reports the
//   organisation step finished ("step 3 YES", which the store reports once the downloaded
//   company is written; the company itself is announced before it is written): the control
//   lookup, the engine's login over STARTTLS, the login download (the organisation downloaded
//   and stored in the encrypted user database, with the partner companies, presence, cards and
//   rooms asked along the way). The client's CPU time in that window is the counter client_cpu.
// - EngineLogin: the engine's own login as the same user against the same IM server.
// - OrgDownload: the organisation download through the logged-in engine (the request, the
//   compressed answer, inflating and reading it into the company's objects).
// - RawOrgStore: the downloaded company written with the SQLite C API (rawInsertCompany) into a
//   fresh encrypted copy of the user template.
// - Login pacing: after the login the engine writes one stanza per 50 ms tick of its send
//   queue. The stanzas the facade's login download writes before its organisation request
//   (the counter paced_stanzas, read from what the IM server received on that connection)
//   each wait one tick, a wait no part above has; they count in the parts as 50 ms each.
// It prints the facade's time, the sum of the parts and their ratio, in wall time and in CPU
// time (this process's, which holds the peers, plus the client's for the facade); the target
// is at most 1.3 in wall time. The four rows run in rounds (five, or --rounds=N), each round
// giving its own ratios, and the figure to read is the median of the rounds' ratios printed
// last: on a shared machine the load moves between two figures measured apart.
//
// Measured 2026-12-16 (Release, 8 shared cores; each figure the median of five rounds, the build
// before and after run in turn, three times each): at a load average of 10 to 13 before 1.46,
// 1.33, 1.34 and after 1.35, 1.31, 1.33; at 3.5 to 4 before 1.25, 1.37, 1.20 and after 1.15, 1.26,
// 1.24. What changed: a new account's first database open (its encryption and two key
// derivations, 100 to 150 ms) runs beside the organisation download instead of before its
// request; the organisation store binds the people's texts without copying them and finds
// repeated ids without a node per id; three small system-database commits and a second write of
// the version row are gone from the login's path. What is left beyond the parts is mostly the
// facade's own commits (whose syncs take 5 to 170 ms each on this shared disk), the hand-over of
// the answer from the engine's thread to the store's (1 to 50 ms) and the control lookup.
// Measured again once the login kept a network lost during its success and only the shared
// transfer centre took the engine's reports (load average 0.8 to 1.8, three runs): 1.28, 1.24,
// 1.24 (single rounds 1.20 to 1.42).
//
// Run: build-rel/bench/kv_bench_sandboxlogin   (a Release build; the client program and the
//      database templates come from the same build)
#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/CEIMProcess.h"
#include "EIMOperat/EIMStruct/OrgRecords.h"
#include "bench/EngineLoginLoop.h"
#include "bench/RatioReporter.h"
#include "bench/RawOrgInsert.h"
#include "tests/support/controlserver/ControlServer.h"
#include "tests/support/demo/ClientProcess.h"
#include "tests/support/demo/DemoSandbox.h"
#include "tests/support/fileserver/FileServer.h"
#include "tests/support/imserver/ImServer.h"

namespace {

constexpr int kUsers = 100'000;

// The sandbox's peers with the demo company of kUsers people, started once.
struct Peers {
    Peers()
    {
        tcp.start();
        kvdemo::DemoServiceOptions options;
        options.quiet = true;
        demo = std::make_unique<kvdemo::DemoSandbox>(kUsers, options);
        demo->attach({&tcp, nullptr, &files, nullptr, "/mgt/"});
        control.setDefaultLocationReply(
            kvtest::ControlReply::servers(0, {{"tcp", "127.0.0.1", std::to_string(tcp.port())}}));
        control.setQueryServiceReply(kvtest::ControlReply::serviceStatus(0, 0));
    }
    kvtest::ImServer tcp;
    kvtest::FileServer files;
    kvtest::ControlServer control;
    std::unique_ptr<kvdemo::DemoSandbox> demo;
};

Peers& peers()
{
    static Peers* shared = new Peers();
    return *shared;
}

// The stanzas the client wrote on its last connection between the login's digest and the
// organisation request, each of which waited one tick of the send queue; -1 when either is
// missing.
int pacedStanzasBeforeOrganisation(const kvtest::ImServer& server)
{
    const auto stanzas = server.stanzas();
    int connection = 0;
    for (const auto& s : stanzas) connection = std::max(connection, s.connection);
    int loggedInAt = -1, count = 0;
    for (const auto& s : stanzas) {
        if (s.connection != connection || s.kind != kvtest::ImStanza::Kind::Stanza) continue;
        if (loggedInAt < 0) {
            if (s.name == "iq" && s.attribute("type") == "set" && s.contains("jabber:iq:auth")) loggedInAt = 0;
            continue;
        }
        if (s.contains("type='m-company'")) return count;
        ++count;
    }
    return -1;
}

// The CPU seconds (user and system) process `pid` has used so far; 0 when unreadable.
double cpuSecondsOfProcess(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces: the fields are counted after its end.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::filesystem::path workDir()
{
    static const auto dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kv_bench_sandboxlogin." + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void BM_FacadeColdLogin(benchmark::State& state)
{
    Peers& p = peers();
    int run = 0;
    double clientCpu = 0;
    double paced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto root = workDir() / ("client" + std::to_string(++run));
        std::filesystem::create_directories(root);
        kvdemo::ClientProcess client(KV_E2E_CLIENT, {"--data-dir", root.string(), "--control", p.control.url(), "--ca",
                                                     p.tcp.caFile().string(), "--templates", KV_DB_TEMPLATE_DIR});
        if (!client.waitForLine("ready")) {
            state.SkipWithError("the client did not start");
            break;
        }
        const double cpuBefore = cpuSecondsOfProcess(client.pid());
        state.ResumeTiming();
        client.command(std::string("login demo ") + kvdemo::kDemoPassword);
        const auto stored = client.waitForLine("step 3 YES", 600);
        state.PauseTiming();
        clientCpu += cpuSecondsOfProcess(client.pid()) - cpuBefore;
        const int stanzas = pacedStanzasBeforeOrganisation(p.tcp);
        if (stanzas < 0) {
            state.SkipWithError("the organisation request was not seen after the login");
            break;
        }
        paced += stanzas;
        const auto loaded = client.waitForPrefix("company ", 1);
        if (!stored || !loaded || *loaded != "company 0 " + std::to_string(kUsers)) {
            state.SkipWithError("the client did not load and store the company");
            break;
        }
        client.stop();
        std::filesystem::remove_all(root);
        state.ResumeTiming();
    }
    state.counters["client_cpu"] = benchmark::Counter(clientCpu, benchmark::Counter::kAvgIterations);
    state.counters["paced_stanzas"] = benchmark::Counter(paced, benchmark::Counter::kAvgIterations);
}

void BM_EngineLogin(benchmark::State& state) { benchlogin::runEngineLogins(state, peers().tcp, "demo", kvdemo::kDemoPassword); }

// Hears the organisation download's answer.
class OrgListener : public EIMNetDelegate {
public:
    void handleEIMNetDataInParamOutStatusOutErrorCodeOutParam(std::int16_t event, std::shared_ptr<ns::Object>,
                                                               int status, int, std::shared_ptr<ns::Object> out) override
    {
        if (event == kEventTcpLogin) loggedIn.store(status == kEventStatusDone);
        if (event != kEventOrgAll) return;
        if (auto info = std::dynamic_pointer_cast<EIM_Org_GetAllOrgOutInfo>(out)) company = info->locCompany();
        done.store(true);
    }
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> done{false};
    std::shared_ptr<CEIMLocCompany> company;
};

std::shared_ptr<CEIMLocCompany>& downloaded()
{
    static std::shared_ptr<CEIMLocCompany> company;
    return company;
}

void BM_OrgDownload(benchmark::State& state)
{
    Peers& p = peers();
    CEIMProcess process;
    process.setClientResource(1);
    CEIMProcess::setTrustedCAFile(p.tcp.caFile().string());
    auto listener = std::make_shared<OrgListener>();
    process.setDelegate(listener);
    auto record = std::make_shared<CEIMLoginInfo>();
    record->setLoginName("demo");
    record->setPswd_Hash(KArith::ComputeSHA(kvdemo::kDemoPassword));
    record->setResource("pip");
    record->setTcp_ServerHost(p.tcp.host());
    record->setTcp_ServerPort(p.tcp.port());
    if (process.OpenConnectTypeNetTypeWapProxyIPWapProxyPort(record, kConnectTypeTcp, 1, "", 0) != 0 ||
        process.StartLogin(0) != 0 || !benchlogin::pumpUntil([&] { return listener->loggedIn.load(); })) {
        state.SkipWithError("the engine did not log in");
        return;
    }
    for (auto _ : state) {
        listener->done.store(false);
        if (process.Org_GetAllOrgInfogetUserPresence(nullptr, false) != kEIMAccepted ||
            !benchlogin::pumpUntil([&] { return listener->done.load(); }) || !listener->company ||
            listener->company->ContactList()->count() != kUsers) {
            state.SkipWithError("the organisation did not arrive whole");
            break;
        }
    }
    downloaded() = listener->company;
    (void)process.Close();
    dispatch::drainMain();
}

void BM_RawOrgStore(benchmark::State& state)
{
    const auto company = downloaded();
    if (!company) {
        state.SkipWithError("run with BM_OrgDownload first");
        return;
    }
    const auto path = workDir() / "raw.db";
    const std::string key = DBKey::databaseKey();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        std::filesystem::copy_file(std::filesystem::path(KV_DB_TEMPLATE_DIR) / "KovaltUser.db", path);
        {
            // The keyed open encrypts the copy: the rows go through the page codec as the store's do.
            CMobileDB encrypt;
            if (!encrypt.MU_OpenDBwithKey(path, key)) state.SkipWithError("cannot open the user template");
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        // The key is derived here, outside the timed region, as the store's keyed open does before
        // its timed part.
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        state.ResumeTiming();
        rawInsertCompany(db, *company);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

}  // namespace

// CPU time is this whole process's (the peers' threads and the engine's), so that the facade's
// (the peers here plus the client's counter) compares with its parts'.
BENCHMARK(BM_FacadeColdLogin)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_EngineLogin)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_OrgDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RawOrgStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    dispatch::setMainThread();
    // Rounds of the four rows in turn: the ratio is taken within each round, where facade and
    // parts met the same load, and the median of the rounds is the figure to read.
    const int rounds = takeRoundsArgument(&argc, argv, 5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    std::vector<double> wallRatios, cpuRatios;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("-- round %d of %d\n", round, rounds);
        reporter.clear();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const char* const parts[] = {"BM_EngineLogin", "BM_OrgDownload", "BM_RawOrgStore"};
        double partsWall = 0, partsCpu = 0;
        for (const char* part : parts) {
            partsWall += reporter.secondsOf(part);
            partsCpu += reporter.cpuSecondsOf(part);
        }
        // One send-queue tick for each stanza written before the organisation request.
        const double pacing = reporter.counterOf("BM_FacadeColdLogin", "paced_stanzas") * 0.05;
        partsWall += pacing;
        const double facadeWall = reporter.secondsOf("BM_FacadeColdLogin");
        const double facadeCpu =
            reporter.cpuSecondsOf("BM_FacadeColdLogin") + reporter.counterOf("BM_FacadeColdLogin", "client_cpu");
        if (facadeWall > 0 && partsWall > 0) {
            std::printf("cold login of %d users through the facade %.0f ms, its parts %.0f ms (%.0f ms of them the "
                        "send queue's pacing), ratio %.2f\n",
                        kUsers, facadeWall * 1000, partsWall * 1000, pacing * 1000, facadeWall / partsWall);
            wallRatios.push_back(facadeWall / partsWall);
        }
        if (facadeCpu > 0 && partsCpu > 0) {
            std::printf("in CPU time (peers and client) the facade %.0f ms, its parts %.0f ms, ratio %.2f\n",
                        facadeCpu * 1000, partsCpu * 1000, facadeCpu / partsCpu);
            cpuRatios.push_back(facadeCpu / partsCpu);
        }
    }
    printMedianRatio("cold login through the facade / its parts, wall time", wallRatios, "(target <= 1.3)");
    printMedianRatio("the same in CPU time", cpuRatios, nullptr);
    benchmark::Shutdown();
    std::filesystem::remove_all(workDir());
    return 0;
}

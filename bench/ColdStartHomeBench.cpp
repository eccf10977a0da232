// Cold start to the home screen with a stored 100,000-contact account: the account of
// kv_bench_accountload (OwnCompanyTree.h: 100,000 contacts in 2,000 departments and 500 titles,
// written by the whole-organisation store) saved as the automatic-login account (its IM login
// record and its management history), with a configuration naming a closed loopback port, so
// that nothing downloads meanwhile (an automatic login shows the home screen before either
// login answers). Measured in the same run:
// - ColdStartHome: wall time from starting `kovalt-pad --headless --exit-when home` until it
//   reports its first drawn frame of the home screen ("home drawn: resident N"); N, the client's
//   resident memory then, is the counter resident_mb.
// - RawRead: opening the same user database with its key and reading the same rows through the
//   raw SQLite C API into plain structs (RawAccountRead.h).
// - AccountLoad: the account load the start-up runs before the home screen shows (the service's
//   store opening the database and loading it, as kv_bench_accountload times it), in this
//   process, so that the shell's own share is the cold start less it.
// - AccountLoadFreshProcess: the same load in a fresh process, as the start-up meets it (the
//   heap and its pages not yet grown).
// - LoginScreen: the same client with no account, up to its first frame of the login screen;
//   its resident memory is the counter resident_mb.
// It prints both times and their ratio (target: at most 4), the shell's own share (target:
// under 300 ms) and the memory per contact above the empty client (target: under 2.5 KB).
//
// Figures (Release, 8 shared cores under a load average of 7 to 10, so times vary by a third
// between runs): cold start to the home screen 1470-2022 ms against a raw read of 395-604 ms,
// ratio 3.1-4.1; the account load 633-1000 ms in a warm process, 1271-1409 ms in a fresh one;
// so the shell's share is 803-1189 ms beside the warm load (over the 300 ms target) and
// 347-712 ms beside the fresh one. The start to the login screen without account takes
// 263-518 ms. Where the rest goes (a profile of one start): about 200 ms exec and dynamic
// linking, about 100 ms opening the system and management databases (key derivation), the
// account load's page faults and heap growth in a fresh process, then the first frame. With
// the heap on huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) the fresh load drops to about
// 960 ms and the cold start to about 1530 ms. Resident memory: 148 MB at the home frame against
// 40 MB on the login screen, about 1,080 bytes per contact (target met).
//
// Run: build-release/bench/kv_bench_coldstart   (a Release build: kovalt-pad, its bundle and the
//      database templates come from the same build)
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sqlcipher/sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"
#include "KMOObject/KMOMgtPub.h"
#include "KovaltService/ServiceConfiguration.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "MgtPubDB/MgtPubDB.h"
#include "MgtService/MGTService.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"
#include "RawAccountRead.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/demo/ClientProcess.h"

namespace {

constexpr const char* kJid = "u000000@c0001";
constexpr const char* kLoginName = "coldstart";

const std::filesystem::path kResources = KV_RESOURCES_DIR;

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : kResources / "DBTemplate";
}

// A loopback port nothing listens on (taken from the system, then let go).
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::abort();
    ::close(fd);
    return ntohs(address.sin_port);
}

// The bundle's configuration with every server address moved to a closed port, as the
// Documents copy that start-up prefers.
void writeClosedConfiguration()
{
    std::ifstream in(kResources / "Kovalt.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::string plist = text.str();
    const std::string closed = "127.0.0.1:" + std::to_string(closedPort());
    for (const std::string open : {"127.0.0.1:47443", "127.0.0.1:47444"}) {
        for (auto at = plist.find(open); at != std::string::npos; at = plist.find(open)) plist.replace(at, open.size(), closed);
    }
    std::ofstream(ns::FileManager::defaultManager().documentsDirectory() / "Kovalt.plist") << plist;
}

// Runs in a child process of its own (the service's singletons stay out of the benchmark's
// process): the account's records and its user database written under the data root `root`.
int stageAccount(const std::filesystem::path& root)
{
    ns::FileManager::defaultManager().setDataRoot(root);
    ns::Bundle::setMainBundlePath(kResources);
    Database::setTemplateDirectory(templateDir());
    writeClosedConfiguration();
    const auto config = KSApplyConfigureDictionary(ns::Dictionary{}, *ns::Bundle::mainBundle(), 1);
    KovaltService& service = KovaltService::sharedKovaltService();
    service.initializeService(config);

    auto info = std::make_shared<CEIMLoginInfo>();
    info->setLoginName(kLoginName);
    info->setAccount("u000000");
    info->setJID(kJid);
    info->setPswd_Hash("0123456789abcdef0123456789abcdef01234567");
    service.saveAccountInfoFromRegisterWapView(info);
    auto record = std::make_shared<KMOMgtPubUser>();
    record->setloginName(std::string(kLoginName));
    record->setpassword(std::string("0123456789abcdef0123456789abcdef01234567"));
    record->setjid(std::string(kJid));
    record->setautoLogin(1);
    sharedMGTService().db()->loginInfoReplacewithMgtTime(record, ns::Date::now());

    const auto file = KSMsgRecordsDirectory(kJid) / (std::string(kJid) + ".db");
    std::filesystem::remove(file);
    std::filesystem::copy_file(templateDir() / "KovaltUser.db", file);
    CMobileDB db;
    if (!db.MU_OpenDBwithKey(file, DBKey::databaseKey())) return 1;
    auto company = owncompany::buildCompany();
    company->setOrgVersion("v1");
    if (!db.MU_Company_InitializeData(company)) return 1;
    db.MU_CloseDB();
    std::printf("staged %s\n", file.c_str());
    return 0;
}

struct Staged {
    std::filesystem::path root;
    std::filesystem::path database;
};

// The account's data root, staged once by a child process.
const Staged& staged()
{
    static const Staged s = [] {
        const auto root = std::filesystem::temp_directory_path() / "kv_bench_coldstart";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string command = self + " --stage " + root.string();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "staging the account failed\n");
            std::abort();
        }
        ns::FileManager::defaultManager().setDataRoot(root);
        return Staged{root, KSMsgRecordsDirectory(kJid) / (std::string(kJid) + ".db")};
    }();
    return s;
}

// Starts the client on `root` until it reports its first frame of `screen`; the resident
// memory it reports then, in bytes (the process is gone on return).
double runClientUntil(const std::filesystem::path& root, const std::string& screen)
{
    kvdemo::ClientProcess pad(KV_PAD_PROGRAM, {"--data-dir", root.string(), "--resources", kResources.string(),
                                               "--headless", "--exit-when", screen});
    const auto line = pad.waitForPrefix(screen + " drawn: resident ", 120);
    if (!line) {
        std::fprintf(stderr, "kovalt-pad did not reach the %s screen (%s)\n", screen.c_str(), pad.ended().c_str());
        std::abort();
    }
    pad.stop();
    return std::stod(line->substr(line->rfind(' ') + 1));
}

void BM_ColdStart_Home(benchmark::State& state)
{
    const auto& account = staged();
    double resident = 0;
    for (auto _ : state) resident = runClientUntil(account.root, "home");
    state.counters["resident_mb"] = resident / 1e6;
}
BENCHMARK(BM_ColdStart_Home)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ColdStart_RawRead(benchmark::State& state)
{
    const std::string file = staged().database.string();
    const std::string key = DBKey::databaseKey();
    std::size_t contacts = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        contacts = readAccountRows(db);
        sqlite3_close(db);
    }
    state.counters["contacts"] = static_cast<double>(contacts);
}
BENCHMARK(BM_ColdStart_RawRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ColdStart_AccountLoad(benchmark::State& state)
{
    (void)staged();
    Database::setTemplateDirectory(templateDir());
    std::int32_t contacts = 0;
    for (auto _ : state) {
        RecentMsgCenter::sharedRecentMsgCenter()->reset();
        auto store = std::make_shared<CoreData>();
        if (!store->loadUserDatabaseFileWithJIDclientReserror(kJid, std::nullopt, nullptr)) std::abort();
        store->loadUserDataFromDatabase();
        state.PauseTiming();
        contacts = store->locCorp()->ContactList()->count();
        store.reset();
        RecentMsgCenter::sharedRecentMsgCenter()->reset();
        Database::sharedDatabase()->reset();
        state.ResumeTiming();
    }
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_ColdStart_AccountLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One account load in a fresh process of its own (run as `--load-once ROOT`): the load as the
// client's start-up meets it, on a heap and page tables not yet grown. Prints its milliseconds.
int loadOnce(const std::filesystem::path& root)
{
    ns::FileManager::defaultManager().setDataRoot(root);
    Database::setTemplateDirectory(templateDir());
    const auto start = std::chrono::steady_clock::now();
    auto store = std::make_shared<CoreData>();
    if (!store->loadUserDatabaseFileWithJIDclientReserror(kJid, std::nullopt, nullptr)) return 1;
    store->loadUserDataFromDatabase();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("loaded in %.3f ms\n", ms);
    std::fflush(stdout);
    std::_Exit(0);
}

void BM_ColdStart_AccountLoadFreshProcess(benchmark::State& state)
{
    const auto& account = staged();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (auto _ : state) {
        kvdemo::ClientProcess child(self, {"--load-once", account.root.string()});
        const auto line = child.waitForPrefix("loaded in ", 120);
        if (!line) std::abort();
        child.stop();
        state.SetIterationTime(std::stod(line->substr(10)) / 1000);
    }
}
BENCHMARK(BM_ColdStart_AccountLoadFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ColdStart_LoginScreen(benchmark::State& state)
{
    const auto root = std::filesystem::temp_directory_path() / "kv_bench_coldstart_empty";
    double resident = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        state.ResumeTiming();
        resident = runClientUntil(root, "login");
    }
    std::filesystem::remove_all(root);
    state.counters["resident_mb"] = resident / 1e6;
}
BENCHMARK(BM_ColdStart_LoginScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--stage") return stageAccount(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--load-once") return loadOnce(argv[2]);
    // No sound device is looked for: the client would otherwise spend its start on it.
    ::setenv("KV_AUDIO_BACKEND", "none", 0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double home = reporter.secondsOf("BM_ColdStart_Home");
    const double raw = reporter.secondsOf("BM_ColdStart_RawRead");
    const double load = reporter.secondsOf("BM_ColdStart_AccountLoad");
    if (home > 0 && raw > 0) {
        std::printf("cold start to the home screen: %.0f ms, raw read: %.0f ms, ratio %.2f (target <= 4)\n", home * 1000,
                    raw * 1000, home / raw);
    }
    const double fresh = reporter.secondsOf("BM_ColdStart_AccountLoadFreshProcess");
    const double login = reporter.secondsOf("BM_ColdStart_LoginScreen");
    if (home > 0 && load > 0) {
        std::printf("account load: %.0f ms (in a fresh process: %.0f ms); the shell's own share: %.0f ms (target < "
                    "300 ms), %.0f ms beside the load in a fresh process; the login screen without account: %.0f ms\n",
                    load * 1000, fresh * 1000, (home - load) * 1000, (home - fresh) * 1000, login * 1000);
    }
    const double homeMb = reporter.counterOf("BM_ColdStart_Home", "resident_mb");
    const double loginMb = reporter.counterOf("BM_ColdStart_LoginScreen", "resident_mb");
    if (homeMb > 0 && loginMb > 0) {
        std::printf("resident: home %.1f MB, login screen without account %.1f MB, %.0f B per contact above it "
                    "(target < 2500)\n",
                    homeMb, loginMb, (homeMb - loginMb) * 1e6 / owncompany::kContacts);
    }
    benchmark::Shutdown();
    return 0;
}

// Opening an account whose user database holds a big directory: 100,000 contacts in 2,000
// departments and 500 job titles (written by the whole-organisation store,
// CMobileDB::MU_Company_InitializeData), loaded into memory by CoreData::loadUserDataFromDatabase
// (settings, the company tree with every contact placed in its department and title, partners,
// groups, the repairs and the first page of recent rows), beside reading the same rows with the
// raw SQLite C API into plain structs in the same run. The database is made once; each iteration
// opens it (not timed: the key derivation) and loads it into a fresh store.
//
// Reported: the time of both, their ratio (target: at most 3), and the resident memory the
// loaded account adds per contact (target: under 2 KB). Target time: under 2 s.
//
// Figures (Release, 8 shared cores under a load average of about 22, so real times vary by a
// third between runs): before, the partner-company load read every person's title assignment
// again although the account has no partners: 1078-1288 ms against a raw read of 439-654 ms,
// ratio 1.9-2.8. Since it reads them only when partner companies are stored: 816-1154 ms
// against 430-587 ms, ratio 1.75-2.4; about 900 bytes of resident memory per contact.
//
// Run: build-rel/bench/kv_bench_accountload   (a Release build, sanitizers off; the templates
//      come from the build, or from $KV_DB_TEMPLATE_DIR)

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBSchema.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/CoreData/RecentMsgCenter.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"
#include "RawAccountRead.h"
#include "ResidentMemory.h"
#include "platform/foundation/FileManager.h"

namespace {

constexpr const char* kJid = "u000000@c0001";

std::filesystem::path templateDir()
{
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path(KV_DB_TEMPLATE_DIR);
}

// A data root of its own with the account's user database written once.
const std::filesystem::path& accountDatabase()
{
    static const std::filesystem::path path = [] {
        const auto root = std::filesystem::temp_directory_path() / "kv_bench_accountload";
        std::filesystem::remove_all(root);
        ns::FileManager::defaultManager().setDataRoot(root);
        Database::setTemplateDirectory(templateDir());
        const auto file = KSMsgRecordsDirectory(kJid) / (std::string(kJid) + ".db");
        std::filesystem::copy_file(templateDir() / "KovaltUser.db", file);
        CMobileDB db;
        if (!db.MU_OpenDBwithKey(file, DBKey::databaseKey())) std::abort();
        auto company = owncompany::buildCompany();
        company->setOrgVersion("v1");
        if (!db.MU_Company_InitializeData(company)) std::abort();
        db.MU_CloseDB();
        return file;
    }();
    return path;
}

// Opens the account in a fresh store (not timed by the caller when paused).
std::shared_ptr<CoreData> openedStore()
{
    (void)accountDatabase();
    RecentMsgCenter::sharedRecentMsgCenter()->reset();
    auto store = std::make_shared<CoreData>();
    if (!store->loadUserDatabaseFileWithJIDclientReserror(kJid, std::nullopt, nullptr)) std::abort();
    return store;
}

void closeStore(std::shared_ptr<CoreData>& store)
{
    store.reset();
    RecentMsgCenter::sharedRecentMsgCenter()->reset();
    Database::sharedDatabase()->reset();
}

void BM_LoadAccount_CoreData(benchmark::State& state)
{
    std::int32_t contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = openedStore();
        state.ResumeTiming();
        store->loadUserDataFromDatabase();
        state.PauseTiming();
        contacts = store->locCorp()->ContactList()->count();
        closeStore(store);
        state.ResumeTiming();
    }
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_LoadAccount_CoreData)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();

// The same rows as the store reads: departments, titles, every contact with its photo, and
// each contact's department and title links.
void BM_LoadAccount_RawSQLite(benchmark::State& state)
{
    const std::string file = accountDatabase().string();
    const std::string key = DBKey::databaseKey();
    std::size_t contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        state.ResumeTiming();
        contacts = readAccountRows(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["contacts"] = static_cast<double>(contacts);
}
BENCHMARK(BM_LoadAccount_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();

// The resident memory the loaded account adds, per contact.
void BM_LoadAccount_ResidentMemoryPerContact(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto store = openedStore();
        malloc_trim(0);
        const long before = residentBytes();
        state.ResumeTiming();
        store->loadUserDataFromDatabase();
        state.PauseTiming();
        const long after = residentBytes();
        state.counters["bytes_per_contact"] =
            static_cast<double>(after - before) / store->locCorp()->ContactList()->count();
        closeStore(store);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAccount_ResidentMemoryPerContact)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    return runAndCompare(argc, argv, "BM_LoadAccount_CoreData", "BM_LoadAccount_RawSQLite",
                         [](double path, double baseline) {
                             std::printf("loadUserDataFromDatabase: %.0f ms, raw read: %.0f ms, ratio %.2f (target <= 3, "
                                         "under 2 s)\n",
                                         path * 1000, baseline * 1000, path / baseline);
                         });
}

// The whole-organisation store: 100,000 contacts in 2,000 departments and 500 job titles written
// into an empty, encrypted user database by CMobileDB::MU_Company_InitializeData, beside a raw
// SQLite C API insert of the same rows into the same schema (one transaction, statements
// prepared once). Each iteration starts from a fresh encrypted copy of the user template; the
// copy and the open are not timed. Compare the two times: the target is at most 1.5 times the
// raw insert.
//
// Measured 2026-12-15 (Release, 8 shared cores at a load average of 14 to 19, before and after
// run in turn): 1.26 to 1.44 times the raw insert while each statement's text was copied into a
// string to find it (twice) and each person was deleted before its insert; 1.09 to 1.28 since
// the text is looked up as it is and a company with no stored people skips the deletes. What
// is left is mostly SQLite's own work (sqlite3_step is about four fifths of the store's time).
//
// Run: build-rel/bench/kv_bench_orgstore   (a Release build, sanitizers off; the templates come
//      from the build, or from $KV_DB_TEMPLATE_DIR)

#include <benchmark/benchmark.h>

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseMan/CMobileDB.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMLocDept.h"
#include "EIMObject/CEIMLocTitle.h"
#include "bench/RawOrgInsert.h"

namespace {

constexpr int kContacts = 100'000;
constexpr int kDepts = 2'000;
constexpr int kTopDepts = 20;
constexpr int kTitles = 500;
constexpr const char* kKey = "TeravinPortalXQZ8405";

std::string id(const char* prefix, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06d", prefix, n);
    return buf;
}

std::filesystem::path templateFile()
{
#ifdef KV_DB_TEMPLATE_DIR
    constexpr const char* kBuiltTemplates = KV_DB_TEMPLATE_DIR;
#else
    constexpr const char* kBuiltTemplates = "build-rel/resources/DBTemplate";
#endif
    const char* dir = std::getenv("KV_DB_TEMPLATE_DIR");
    return std::filesystem::path(dir ? dir : kBuiltTemplates) / "KovaltUser.db";
}

std::filesystem::path freshCopy()
{
    const auto path = std::filesystem::temp_directory_path() / "kv_bench_orgstore.db";
    std::filesystem::remove(path);
    std::filesystem::copy_file(templateFile(), path);
    return path;
}

std::shared_ptr<CEIMLocCompany> buildCompany()
{
    auto company = std::make_shared<CEIMLocCompany>();
    company->setObjID("c0001");
    company->setCode("kovalt");
    company->setOrgVersion("v1");
    std::vector<std::shared_ptr<CEIMLocDept>> depts;
    for (int i = 0; i < kDepts; ++i) {
        auto d = std::make_shared<CEIMLocDept>();
        d->setObjID(id("d", i));
        d->setName("Department " + std::to_string(i));
        d->setCompany(company);
        d->setFOrder(i + 1);
        if (i >= kTopDepts) d->setParentDeptID(depts[i % kTopDepts]->ObjID());
        (void)company->AllDeptList()->appendaKey(d, d->ObjID());
        depts.push_back(d);
    }
    std::vector<std::shared_ptr<CEIMLocTitle>> titles;
    for (int i = 0; i < kTitles; ++i) {
        auto t = std::make_shared<CEIMLocTitle>();
        t->setObjID(id("t", i));
        t->setName("Title " + std::to_string(i));
        t->setFOrder(i + 1);
        (void)company->TitleList()->appendaKey(t, t->ObjID());
        titles.push_back(t);
    }
    for (int i = 0; i < kContacts; ++i) {
        auto c = std::make_shared<CEIMLocContact>();
        c->setObjID(id("u", i));
        c->setAccount(id("u", i) + "@kovalt");
        c->setName("Person " + std::to_string(i));
        c->setMobile("1380000" + std::to_string(i));
        c->setFOrder(i + 1);
        c->setKeywords("person" + std::to_string(i));
        c->setCompany(company);
        c->setDept(depts[i % kDepts]);
        c->setTitle(titles[i % kTitles]);
        (void)company->ContactList()->appendaKey(c, c->ObjID());
    }
    return company;
}

const std::shared_ptr<CEIMLocCompany>& company()
{
    static const auto kCompany = buildCompany();
    return kCompany;
}

void BM_CMobileDB_InitializeData(benchmark::State& state)
{
    const auto& c = company();
    for (auto _ : state) {
        state.PauseTiming();
        CMobileDB db;
        if (!db.MU_OpenDBwithKey(freshCopy(), kKey)) state.SkipWithError("cannot open the user template");
        state.ResumeTiming();
        if (!db.MU_Company_InitializeData(c)) state.SkipWithError("a statement failed");
        state.PauseTiming();
        db.MU_CloseDB();
        state.ResumeTiming();
    }
}

// The same rows through the C API (rawInsertCompany).
void BM_RawSQLite_Insert(benchmark::State& state)
{
    const auto& c = company();
    for (auto _ : state) {
        state.PauseTiming();
        const auto path = freshCopy();
        {
            // The keyed open encrypts the copy, so that both sides write through the page codec.
            CMobileDB encrypt;
            if (!encrypt.MU_OpenDBwithKey(path, kKey)) state.SkipWithError("cannot open the user template");
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_key(db, kKey, static_cast<int>(std::char_traits<char>::length(kKey)));
        // The key is derived here, outside the timed region, as the store's keyed open does before
        // its timed part.
        if (sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        state.ResumeTiming();

        rawInsertCompany(db, *c);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_RawSQLite_Insert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CMobileDB_InitializeData)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

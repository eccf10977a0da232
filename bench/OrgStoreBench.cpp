// The whole-organisation store: 100,000 contacts in 2,000 departments and 500 job titles written
// into an empty, encrypted user database by CMobileDB::MU_Company_InitializeData, beside a raw
// SQLite C API insert of the same rows into the same schema (one transaction, statements
// prepared once). Each iteration starts from a fresh encrypted copy of the user template; the
// copy and the open are not timed. Compare the two times: the target is at most 1.5 times the
// raw insert.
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

// The same rows through the C API: one transaction, each statement prepared once.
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
        state.ResumeTiming();

        auto prepare = [&](const char* sql) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            return s;
        };
        auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
            sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        };
        auto run = [](sqlite3_stmt* s) {
            sqlite3_step(s);
            sqlite3_reset(s);
        };
        sqlite3_exec(db, "begin exclusive transaction", nullptr, nullptr, nullptr);
        sqlite3_stmt* company =
            prepare("insert into MU_Company(CompanyID, Code, FOrder, UserCount, OrgVersion) values(?, ?, ?, ?, ?)");
        text(company, 1, c->ObjID());
        text(company, 2, c->Code());
        sqlite3_bind_int(company, 3, c->FOrder());
        sqlite3_bind_int(company, 4, c->ContactCount());
        text(company, 5, c->OrgVersion());
        run(company);
        sqlite3_stmt* dept = prepare(
            "insert into MU_Dept(DeptID, CompanyID, ParentDeptID, Version, Name, UserCount, FOrder, Status, "
            "ExpandStatus) values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < c->AllDeptList()->count(); ++i) {
            auto d = c->AllDeptList()->objectAtIndexAs<CEIMDept>(i);
            text(dept, 1, d->ObjID());
            text(dept, 2, c->ObjID());
            text(dept, 3, d->ParentDeptID().empty() ? std::string("-1") : d->ParentDeptID());
            text(dept, 4, d->Version());
            text(dept, 5, d->Name());
            sqlite3_bind_int(dept, 6, d->ContactCount());
            sqlite3_bind_int(dept, 7, d->FOrder());
            sqlite3_bind_int(dept, 8, d->Status());
            sqlite3_bind_int(dept, 9, d->IsExpended() ? 1 : 0);
            run(dept);
        }
        sqlite3_stmt* title = prepare(
            "insert into MU_Title(TitleID, CompanyID, Version, Name, UserCount, FOrder, Status) "
            "values(?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < c->TitleList()->count(); ++i) {
            auto t = c->TitleList()->objectAtIndexAs<CEIMTitle>(i);
            text(title, 1, t->ObjID());
            text(title, 2, c->ObjID());
            text(title, 3, t->Version());
            text(title, 4, t->Name());
            sqlite3_bind_int(title, 5, t->ContactCount());
            sqlite3_bind_int(title, 6, t->FOrder());
            sqlite3_bind_int(title, 7, t->Status());
            run(title);
        }
        sqlite3_stmt* person = prepare(
            "insert into MU_Contact(UserID, DeptID, CompanyID, Account, Name, Mobile, FOrder, Status, Keywords) "
            "values(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* assignment = prepare(
            "insert into MU_ContactTitle(UserID, DeptID, TitleID, CompanyID, TitleType) values(?, ?, ?, ?, ?)");
        for (int i = 0; i < c->ContactList()->count(); ++i) {
            auto p = c->ContactList()->objectAtIndexAs<CEIMContact>(i);
            const auto d = p->Dept().lock();
            const auto t = p->Title().lock();
            text(person, 1, p->ObjID());
            text(person, 2, d->ObjID());
            text(person, 3, c->ObjID());
            text(person, 4, p->Account());
            text(person, 5, p->Name());
            text(person, 6, p->Mobile());
            sqlite3_bind_int(person, 7, p->FOrder());
            sqlite3_bind_int(person, 8, p->Status());
            text(person, 9, p->Keywords());
            run(person);
            text(assignment, 1, p->ObjID());
            text(assignment, 2, d->ObjID());
            text(assignment, 3, t->ObjID());
            text(assignment, 4, c->ObjID());
            sqlite3_bind_int(assignment, 5, 1);
            run(assignment);
        }
        for (sqlite3_stmt* s : {company, dept, title, person, assignment}) sqlite3_finalize(s);
        sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_RawSQLite_Insert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CMobileDB_InitializeData)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

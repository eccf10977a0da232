// The own company's directory in memory: 100,000 contacts in 2,000 departments and 500 job
// titles, as the organisation download leaves it (each contact in its department's, its title's
// and the company's member lists, with its three back-references set).
//
// Reports the time to build the tree, the time of a keyed lookup by ObjID, and the resident
// memory the tree adds per contact (the "bytes_per_contact" counter). The baseline builds the
// same strings into plain structs in one hash map, so the ratio shows what the model's objects,
// lists and back-references cost on top of the data itself.
//
// Both builds are timed on a warm heap: each benchmark builds once untimed first, and freed
// memory stays in the process (malloc's trim and mmap thresholds raised at start). Otherwise
// the first build, and every build after glibc gave a torn-down tree back to the kernel, pays
// a page fault per 4 KiB it touches: about 20,000 for this tree, which on a virtual machine
// costs 30 to 40 us each (0.7 s, against a few ms on bare metal) and would be most of the time.
// BM_BuildOwnCompanyFirst, run first, reports that cold build and its faults separately.
//
// Run: build-rel/bench/kv_bench_model   (a Release build, sanitizers off)
//
// Measured 2026-12-14 (Release, 8 shared cores), with the keyed lists on std::unordered_map:
// 5.6 to 6 times the baseline as timed then (a cold first build in the mean), about 3 times on
// a warm heap (170 ms against 55 ms), 915 bytes per contact. Most of the warm build was the
// lists' map inserts: each contact goes into three node-based maps, two of them among 2,500
// small maps visited in turn, so an insert allocated a node and walked a bucket chain through
// cold memory. The lists now use DenseStringMap (pairs in one vector, a flat index of slots):
// at a load average of 24 to 27, five runs gave a warm build of 101 to 233 ms against the
// baseline's 86 to 161 ms, 1.27 to 1.60 times (one outlier 0.79); the cold first build took
// 1.06 to 1.35 s with 20,978 page faults; 858 bytes per contact; a lookup by ObjID 252 to
// 261 ns against the plain map's 90 to 104 ns, a department then a member 1.0 us.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "OwnCompanyTree.h"
#include "ResidentMemory.h"
#include "bench/RatioReporter.h"

namespace {

using owncompany::buildCompany;
using owncompany::id;
using owncompany::kContacts;
using owncompany::kDepts;
using owncompany::kTitles;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The first build of the process, on memory it has never touched.
void BM_BuildOwnCompanyFirst(benchmark::State& state)
{
    for (auto _ : state) {
        const long before = minorFaults();
        auto company = buildCompany();
        benchmark::DoNotOptimize(company.get());
        state.counters["page_faults"] = static_cast<double>(minorFaults() - before);
        state.PauseTiming();
        company.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildOwnCompanyFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BuildOwnCompany(benchmark::State& state)
{
    buildCompany().reset();   // warm-up, untimed
    for (auto _ : state) {
        auto company = buildCompany();
        benchmark::DoNotOptimize(company.get());
        state.PauseTiming();
        company.reset();  // tearing down is not part of building
        state.ResumeTiming();
    }
    state.counters["contacts_per_s"] = benchmark::Counter(kContacts, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildOwnCompany)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: the same strings in plain structs in one hash map.
struct PlainContact {
    std::string objID, name, jid, account, mobile;
    int dept = 0, title = 0, order = 0;
};

// The plain structs of one directory in one map keyed by ObjID.
void buildPlain(std::unordered_map<std::string, PlainContact>& byId)
{
    byId.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        PlainContact c;
        c.objID = id("u", i);
        c.name = "Employee " + std::to_string(i);
        c.jid = c.objID + "@c0001";
        c.account = "employee" + std::to_string(i) + "@kovalt";
        c.mobile = "138" + id("", i) + "00";
        c.dept = i % kDepts;
        c.title = i % kTitles;
        c.order = i / kDepts + 1;
        byId.emplace(c.objID, std::move(c));
    }
}

void BM_BuildPlainBaseline(benchmark::State& state)
{
    {
        std::unordered_map<std::string, PlainContact> warmUp;   // untimed
        buildPlain(warmUp);
    }
    for (auto _ : state) {
        std::unordered_map<std::string, PlainContact> byId;
        buildPlain(byId);
        benchmark::DoNotOptimize(byId.size());
        state.PauseTiming();
        byId.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildPlainBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory the tree adds, per contact (departments and titles included).
void BM_ResidentMemoryPerContact(benchmark::State& state)
{
    for (auto _ : state) {
        malloc_trim(0);
        const long before = residentBytes();
        auto company = buildCompany();
        const long after = residentBytes();
        state.counters["bytes_per_contact"] = static_cast<double>(after - before) / kContacts;
        state.PauseTiming();
        company.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResidentMemoryPerContact)->Unit(benchmark::kMillisecond)->Iterations(1);

const std::shared_ptr<CEIMLocCompany>& sharedCompany()
{
    static const auto company = buildCompany();
    return company;
}

std::vector<std::string> randomIds(const char* prefix, int range)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, range - 1);
    std::vector<std::string> ids(4096);
    for (auto& s : ids) s = id(prefix, pick(rng));
    return ids;
}

// A contact by ObjID in the company-wide member list.
void BM_LookupContactByObjID(benchmark::State& state)
{
    const auto& company = sharedCompany();
    const auto ids = randomIds("u", kContacts);
    std::size_t i = 0;
    for (auto _ : state) {
        auto c = company->searchContact(ids[i++ & 4095]);
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_LookupContactByObjID);

// A department by ObjID at any depth, then a member in it, as the organisation screens do.
void BM_LookupDeptThenMember(benchmark::State& state)
{
    const auto& company = sharedCompany();
    const auto ids = randomIds("u", kContacts);
    std::vector<std::string> deptIds;
    for (const auto& u : ids) deptIds.push_back(id("d", std::stoi(u.substr(1)) % kDepts));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & 4095;
        auto d = company->searchDept(deptIds[k]);
        auto c = d ? d->searchContact(ids[k]) : nullptr;
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_LookupDeptThenMember);

// Baseline lookup: the plain hash map of the same keys.
void BM_LookupPlainBaseline(benchmark::State& state)
{
    static const auto byId = [] {
        std::unordered_map<std::string, PlainContact> m;
        for (int i = 0; i < kContacts; ++i) m.emplace(id("u", i), PlainContact{});
        return m;
    }();
    const auto ids = randomIds("u", kContacts);
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = byId.find(ids[i++ & 4095]);
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_LookupPlainBaseline);

}  // namespace

int main(int argc, char** argv)
{
    // Freed memory stays in the process, so that builds after the first touch no fresh pages.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return runAndCompare(argc, argv, "BM_BuildOwnCompany/", "BM_BuildPlainBaseline", [](double model, double plain) {
        std::printf("\nWarm build %.1f ms against the plain baseline's %.1f ms: %.2f times (target: at most 2)\n",
                    model * 1e3, plain * 1e3, model / plain);
    });
}

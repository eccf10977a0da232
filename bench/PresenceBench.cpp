// Presence arriving for the own company: 10,000 changes (offline to online, online to offline,
// one online value to another) through updateOnlineStatusresource on the 100,000-contact tree,
// each moving the contact's company, department-chain and order figures, and the company's
// list read once afterwards (a reader asks for its array), so that the moves the list owes are
// placed inside the timed region. The baseline, in the same run, is one std::stable_sort of the
// company's contact array by the same order. Re-sorting after each change would cost about
// 10,000 baselines. The "in_order" counter is 1 when the list ends in the order a full sort
// gives. A second row, BM_PresenceChangesReadEach, reads the list after every change (the
// worst case for a list that places its moves when read: each read places one move).
//
// The rows run in rounds (five, or --rounds=N), changes and baseline in turn, and the figure to
// read is the median of the rounds' ratios printed last: on a shared machine a single ratio of
// two figures measured apart swings with the load.
//
// Run: build-rel/bench/kv_bench_presence   (a Release build, sanitizers off)
//
// Measured 2026-12-14 (Release, 8 shared cores at a load average of 16 to 23): 10,000 changes
// in 250-450 ms, one full sort 25-105 ms (ratio 4 to 10; the target is at most 2). What cost
// the time was the move itself: a contact coming online crossed about half of the company's
// list (some 46,000 elements, 750 KB shifted per move, about 5 GB over the run).
// Measured 2026-12-15 (load 8 to 17, twelve runs): the company's list now records each move and
// places all recorded moves in one pass when it is next read, and a list found in order is
// marked instead of sorted: 10,000 changes and the read in 53-110 ms against a sort of 24-69 ms,
// ratio 1.05 to 2.82, median 1.74 (before, interleaved on the same machine: 3.91 to 7.70,
// median 5.60); reading the list after every change, 180-394 ms. Equal contacts end in the
// order the moves one at a time gave.
// Measured 2026-12-16 in rounds (median of five, load 3.5 to 13, six runs): 1.57 to 1.98; single
// rounds from 1.25 to 2.85, the spread that made single runs cross 2.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "EIMObject/CEIMContact.h"
#include "EIMObject/CEIMLocContact.h"
#include "KovaltService/serviceimpl/Module/IM/CEIMDirectoryPresence.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"

namespace {

constexpr int kChanges = 10'000;

struct Change {
    int contact;
    std::int32_t status;
    const char* resource;
};

// A fixed mix: a contact offline comes online; one online goes offline or to another online
// value, half and half.
std::vector<Change> changes()
{
    std::mt19937 rng(7);
    std::vector<std::int32_t> status(owncompany::kContacts, kPresenceOffline);
    const std::int32_t online[] = {kPresenceOnline, kPresenceAway, kPresenceBusy, kPresenceOnlineAlt};
    const char* resources[] = {"pip", "eim", "mip", "http"};
    std::vector<Change> out;
    out.reserve(kChanges);
    for (int i = 0; i < kChanges; ++i) {
        const int c = static_cast<int>(rng() % owncompany::kContacts);
        std::int32_t next;
        if (status[c] == kPresenceOffline || rng() % 2 == 0) {
            do next = online[rng() % 4];
            while (next == status[c]);
        } else {
            next = kPresenceOffline;
        }
        status[c] = next;
        out.push_back({c, next, resources[rng() % 4]});
    }
    return out;
}

bool inContactOrder(const CEIMOrg& org)
{
    const auto& array = *org.ContactList()->ElementList_Array();
    return std::is_sorted(array.begin(), array.end(), [](const auto& a, const auto& b) {
        return sortByFOrder(static_cast<const CEIMContact&>(*a), static_cast<const CEIMContact&>(*b));
    });
}

void BM_PresenceChanges(benchmark::State& state)
{
    const auto mix = changes();
    bool ordered = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto company = owncompany::buildLoadedCompany();
        auto contacts = owncompany::contactsOf(*company);
        state.ResumeTiming();

        for (const Change& change : mix) updateOnlineStatusresource(*contacts[change.contact], change.status, change.resource);
        benchmark::DoNotOptimize(company->ContactList()->ElementList_Array()->front());

        state.PauseTiming();
        ordered = ordered && inContactOrder(*company);
        contacts.clear();
        company.reset();
        state.ResumeTiming();
    }
    state.counters["in_order"] = ordered ? 1 : 0;
    state.counters["changes_per_s"] = benchmark::Counter(kChanges, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PresenceChanges)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same changes with the company's list read after each one.
void BM_PresenceChangesReadEach(benchmark::State& state)
{
    const auto mix = changes();
    for (auto _ : state) {
        state.PauseTiming();
        auto company = owncompany::buildLoadedCompany();
        auto contacts = owncompany::contactsOf(*company);
        state.ResumeTiming();

        for (const Change& change : mix) {
            updateOnlineStatusresource(*contacts[change.contact], change.status, change.resource);
            benchmark::DoNotOptimize(company->ContactList()->ElementList_Array()->front());
        }

        state.PauseTiming();
        contacts.clear();
        company.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresenceChangesReadEach)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: one stable sort of the company's array, a third of its contacts online.
void BM_FullSortBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto company = owncompany::buildLoadedCompany();
        std::mt19937 rng(11);
        for (const auto& element : *company->ContactList()->ElementList_Array())
            if (rng() % 3 == 0) std::static_pointer_cast<CEIMContact>(element)->setOnlineStatus(kPresenceOnline);
        auto& items = *company->ContactList()->ElementList_Array();
        state.ResumeTiming();

        // The contact order as the list holds it: anything that is not a contact after every
        // contact, so each comparison asks what the elements are, as the list's own sort must.
        std::stable_sort(items.begin(), items.end(), [](const CEIMList::Element& a, const CEIMList::Element& b) {
            const auto contact = [](const ns::Object* o) -> const CEIMContact* {
                if (o && typeid(*o) == typeid(CEIMLocContact)) return static_cast<const CEIMLocContact*>(o);
                return dynamic_cast<const CEIMContact*>(o);
            };
            const auto* x = contact(a.get());
            const auto* y = contact(b.get());
            if (!x || !y) return x && !y;
            return sortByFOrder(*x, *y);
        });

        state.PauseTiming();
        company.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FullSortBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return runRoundsAndCompare(argc, argv, "BM_PresenceChanges", "BM_FullSortBaseline", "(target at most 2)",
                               [](double changes, double sort) {
                                   std::printf("%d presence changes: %.1f ms; one full stable sort: %.1f ms; ratio %.2f\n",
                                               kChanges, changes * 1e3, sort * 1e3, changes / sort);
                               });
}

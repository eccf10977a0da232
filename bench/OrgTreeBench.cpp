// The organisation tree over a large company, against raw scans of the same department tree, in
// the same run.
//
// The company: bench/OwnCompanyTree.h (100,000 contacts in 2,000 departments, 20 at the top, at
// most five levels). The tree is the organisation tab's (OrgController, tree style) in a window,
// its table and breadcrumb header placed as the tab places them.
//   (a) BM_OrgTree_Expand / BM_OrgTree_Collapse: the first top-level department and every
//       department below it are opened (closed) and the rows rebuilt: the row list, the table's
//       reload (row heights) and the breadcrumbs. The opposite step runs outside the timing.
//       BM_OrgTree_ReloadOnlyExpanded / BM_OrgTree_ReloadOnlyCollapsed: the table's reload alone
//       over the same rows, to show its share.
//       BM_OrgTree_RawScanExpanded / BM_OrgTree_RawScanCollapsed: a depth-first walk of the same
//       tree, in the same state, pushing row pointers into a reserved vector.
//   (b) BM_OrgTree_FindDeepDept: a deepest-level department chosen from the department list, as
//       the tab does it: its path opened in memory, the rows rebuilt, its row found, the table
//       scrolled to put it under its breadcrumbs (without the animation: its end offset) and the
//       breadcrumbs refreshed. The path is closed again outside the timing.
//       BM_OrgTree_RawScanFindDeepDept: opening the path, the raw walk, and a linear search for
//       the department's row.
//   (c) BM_OrgTree_ScrollEvent/<contacts>: one scroll event (the table's offset moved 7 points,
//       the breadcrumbs refreshed) per iteration, every department open, over the first 5,000
//       rows of the large company, and over every row of a 1,000-contact company of the same
//       shape (40 departments under one top, four levels).
// Targets: (a) and (b) at most 2 times their raw scans; (c) under 1 ms per event and within
// 1.2 times its cost on the 1,000-contact company.
//
// Run: build-release/bench/kv_bench_orgtree
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BuildCheck.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"
#include "app/Controllers/OrgController/OrgController.h"
#include "app/Controllers/OrgController/OrgLayout.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

std::vector<CEIMDept*> orgBenchDeptsBelow(CEIMDept* top)
{
    std::vector<CEIMDept*> all;
    std::vector<CEIMDept*> pending{top};
    while (!pending.empty()) {
        CEIMDept* d = pending.back();
        pending.pop_back();
        all.push_back(d);
        for (const auto& child : *d->ChildDeptList()->ElementList_Array()) pending.push_back(static_cast<CEIMDept*>(child.get()));
    }
    return all;
}

void orgBenchSetExpanded(const std::vector<CEIMDept*>& depts, bool expanded)
{
    for (CEIMDept* d : depts) d->setIsExpended(expanded);
}

// The tree's rule for its rows, walked raw: a department row, then (opened) its contacts and
// the rows of its sub-departments.
void orgBenchRawRows(const CEIMLocCompany& company, std::vector<const ns::Object*>& rows)
{
    rows.clear();
    std::vector<CEIMDept*> pending;
    pending.reserve(64);
    const auto& heads = *company.HeadDeptList()->ElementList_Array();
    for (auto it = heads.rbegin(); it != heads.rend(); ++it) pending.push_back(static_cast<CEIMDept*>(it->get()));
    while (!pending.empty()) {
        CEIMDept* d = pending.back();
        pending.pop_back();
        rows.push_back(d);
        if (!d->IsExpended()) continue;
        for (const auto& c : *d->ContactList()->ElementList_Array()) rows.push_back(c.get());
        const auto& children = *d->ChildDeptList()->ElementList_Array();
        for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(static_cast<CEIMDept*>(it->get()));
    }
}

// Opens a department and the departments above it, as the tab's jump does (in memory).
void orgBenchOpenPath(const std::shared_ptr<CEIMDept>& dept)
{
    for (auto d = dept; d; d = d->ParentDept().lock()) d->setIsExpended(true);
}

struct OrgTreeScene {
    std::shared_ptr<CEIMLocCompany> company;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<OrgController> org = OrgController::initWithContentsControllerstyle(nullptr, kOrgStyleTree);

    explicit OrgTreeScene(std::shared_ptr<CEIMLocCompany> c) : company(std::move(c))
    {
        window->makeKeyAndVisible();
        window->addSubview(org->orgTableView());
        window->addSubview(org->orgHeaderView());
        org->setCompany(company);
        window->layoutIfNeeded();
    }
    ~OrgTreeScene()
    {
        ui::Animator::shared().discardPending();
        dispatch::drainMain();
    }
    std::shared_ptr<CEIMDept> top() const { return company->HeadDeptList()->objectAtIndexAs<CEIMDept>(0); }
    void rebuild() { org->updateOrgDataWithCompany(company); }
};

void orgBenchStart()
{
    // The client's own bundle: the cells draw the skins the screen shows (a bundle without them
    // would time looking for missing pictures instead).
    ns::Bundle::setMainBundlePath(KV_APP_BUNDLE_DIR);
    dispatch::setMainThread();
    ui::Application::shared().reset();
}

// (a)

void orgBenchToggle(benchmark::State& state, bool timedExpand)
{
    orgBenchStart();
    {
        OrgTreeScene scene(owncompany::buildCompany());
        const auto subtree = orgBenchDeptsBelow(scene.top().get());
        for (auto _ : state) {
            if (!timedExpand) {
                state.PauseTiming();
                orgBenchSetExpanded(subtree, true);
                scene.rebuild();
                state.ResumeTiming();
            }
            orgBenchSetExpanded(subtree, timedExpand);
            scene.rebuild();
            if (timedExpand) {
                state.PauseTiming();
                state.counters["rows"] = static_cast<double>(scene.org->groupList().size());
                orgBenchSetExpanded(subtree, false);
                scene.rebuild();
                state.ResumeTiming();
            } else {
                state.counters["rows"] = static_cast<double>(scene.org->groupList().size());
            }
        }
    }
    ui::Application::shared().reset();
}

void BM_OrgTree_Expand(benchmark::State& state) { orgBenchToggle(state, true); }
BENCHMARK(BM_OrgTree_Expand)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_OrgTree_Collapse(benchmark::State& state) { orgBenchToggle(state, false); }
BENCHMARK(BM_OrgTree_Collapse)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The table's share of (a): reloading the table alone over the same rows (row heights and the
// visible cells configured anew), opened or closed.
void orgBenchReloadOnly(benchmark::State& state, bool expanded)
{
    orgBenchStart();
    {
        OrgTreeScene scene(owncompany::buildCompany());
        orgBenchSetExpanded(orgBenchDeptsBelow(scene.top().get()), expanded);
        scene.rebuild();
        for (auto _ : state) scene.org->orgTableView()->reloadData();
        state.counters["rows"] = static_cast<double>(scene.org->groupList().size());
    }
    ui::Application::shared().reset();
}

void BM_OrgTree_ReloadOnlyExpanded(benchmark::State& state) { orgBenchReloadOnly(state, true); }
BENCHMARK(BM_OrgTree_ReloadOnlyExpanded)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_OrgTree_ReloadOnlyCollapsed(benchmark::State& state) { orgBenchReloadOnly(state, false); }
BENCHMARK(BM_OrgTree_ReloadOnlyCollapsed)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void orgBenchRawToggle(benchmark::State& state, bool expanded)
{
    const auto company = owncompany::buildCompany();
    const auto subtree = orgBenchDeptsBelow(company->HeadDeptList()->objectAtIndexAs<CEIMDept>(0).get());
    std::vector<const ns::Object*> rows;
    rows.reserve(64);
    for (auto _ : state) {
        orgBenchSetExpanded(subtree, expanded);
        orgBenchRawRows(*company, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_OrgTree_RawScanExpanded(benchmark::State& state) { orgBenchRawToggle(state, true); }
BENCHMARK(BM_OrgTree_RawScanExpanded)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_OrgTree_RawScanCollapsed(benchmark::State& state) { orgBenchRawToggle(state, false); }
BENCHMARK(BM_OrgTree_RawScanCollapsed)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// (b)

// The last department of the company's list: one of the deepest.
std::shared_ptr<CEIMDept> orgBenchDeepest(const CEIMLocCompany& company)
{
    const auto& all = *company.AllDeptList()->ElementList_Array();
    return std::static_pointer_cast<CEIMDept>(all.back());
}

void BM_OrgTree_FindDeepDept(benchmark::State& state)
{
    orgBenchStart();
    {
        OrgTreeScene scene(owncompany::buildCompany());
        const auto dept = orgBenchDeepest(*scene.company);
        std::vector<CEIMDept*> path;
        for (auto d = dept; d; d = d->ParentDept().lock()) path.push_back(d.get());
        const auto& table = scene.org->orgTableView();
        double found = -1;
        for (auto _ : state) {
            orgBenchOpenPath(dept);
            scene.rebuild();
            const auto& rows = scene.org->groupList();
            const auto at = std::find(rows.begin(), rows.end(), static_cast<ns::Object*>(dept.get()));
            if (at != rows.end()) {
                const double y = table->rectForRowAtIndexPath({0, static_cast<int>(at - rows.begin())}).minY();
                table->setContentOffset({0, y - kDeptViewHeight * (dept->Level() - 1)}, false);
                found = static_cast<double>(at - rows.begin());
            }
            state.PauseTiming();
            state.counters["row"] = found;
            state.counters["level"] = dept->Level();
            state.counters["crumbs"] = static_cast<double>(scene.org->orgHeaderView()->drawableDepts().size());
            orgBenchSetExpanded(path, false);
            table->setContentOffset({0, 0}, false);
            scene.rebuild();
            state.ResumeTiming();
        }
    }
    ui::Application::shared().reset();
}
BENCHMARK(BM_OrgTree_FindDeepDept)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_OrgTree_RawScanFindDeepDept(benchmark::State& state)
{
    const auto company = owncompany::buildCompany();
    const auto dept = orgBenchDeepest(*company);
    std::vector<CEIMDept*> path;
    for (auto d = dept; d; d = d->ParentDept().lock()) path.push_back(d.get());
    std::vector<const ns::Object*> rows;
    rows.reserve(64);
    double found = -1;
    for (auto _ : state) {
        orgBenchOpenPath(dept);
        orgBenchRawRows(*company, rows);
        const auto at = std::find(rows.begin(), rows.end(), static_cast<const ns::Object*>(dept.get()));
        found = static_cast<double>(at - rows.begin());
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        orgBenchSetExpanded(path, false);
        state.ResumeTiming();
    }
    state.counters["row"] = found;
}
BENCHMARK(BM_OrgTree_RawScanFindDeepDept)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// (c)

void BM_OrgTree_ScrollEvent(benchmark::State& state)
{
    orgBenchStart();
    {
        const bool large = state.range(0) == owncompany::kContacts;
        OrgTreeScene scene(large ? owncompany::buildCompany() : owncompany::buildCompany(1'000, 40, 1, 10));
        std::vector<CEIMDept*> all;
        for (const auto& d : *scene.company->AllDeptList()->ElementList_Array()) all.push_back(static_cast<CEIMDept*>(d.get()));
        orgBenchSetExpanded(all, true);
        scene.rebuild();
        const auto& table = scene.org->orgTableView();
        const int rows = static_cast<int>(scene.org->groupList().size());
        const int scrolled = std::min(rows - 1, 5'000);
        const double end = std::min(table->rectForRowAtIndexPath({0, scrolled}).minY(),
                                    table->contentSize().height - table->bounds().height());
        double y = 0;
        double crumbs = 0;
        std::int64_t events = 0;
        for (auto _ : state) {
            y += 7;
            if (y > end) y = 0;
            table->setContentOffset({0, y}, false);
            crumbs += static_cast<double>(scene.org->orgHeaderView()->drawableDepts().size());
            ++events;
        }
        state.counters["rows"] = scrolled;
        state.counters["crumbs/event"] = events ? crumbs / static_cast<double>(events) : 0;
    }
    ui::Application::shared().reset();
}
BENCHMARK(BM_OrgTree_ScrollEvent)->Arg(owncompany::kContacts)->Arg(1'000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void orgBenchRatio(const char* what, double path, double raw, const char* target)
{
    if (path > 0 && raw > 0)
        std::printf("%s %.1f us against the raw scan's %.1f us: %.2f times (target: %s)\n", what, path * 1e6, raw * 1e6,
                    path / raw, target);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!benchBuildIsOptimised()) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto cpu = [&](const char* name) { return reporter.cpuSecondsOf(name); };
    std::printf("\nCPU time per iteration:\n");
    orgBenchRatio("(a) expanding a top-level department and its subtree", cpu("BM_OrgTree_Expand"),
                  cpu("BM_OrgTree_RawScanExpanded"), "at most 2");
    orgBenchRatio("(a) collapsing it", cpu("BM_OrgTree_Collapse"), cpu("BM_OrgTree_RawScanCollapsed"), "at most 2");
    orgBenchRatio("(b) finding a deepest department", cpu("BM_OrgTree_FindDeepDept"), cpu("BM_OrgTree_RawScanFindDeepDept"),
                  "at most 2");
    const double large = cpu("BM_OrgTree_ScrollEvent/100000");
    const double small = cpu("BM_OrgTree_ScrollEvent/1000");
    if (large > 0 && small > 0)
        std::printf("(c) a scroll event %.1f us over 100,000 contacts, %.1f us over 1,000: %.2f times (target: under 1000 us, "
                    "at most 1.2 times)\n",
                    large * 1e6, small * 1e6, large / small);
    benchmark::Shutdown();
    return 0;
}

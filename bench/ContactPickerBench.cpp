// Checking a top-level department in the contact picker, against a raw scan of the same
// department tree, in the same run.
//
// The company: bench/OwnCompanyTree.h (100,000 contacts in 2,000 departments, 20 at the top).
//   - BM_Picker_CheckTopDeptFirst: the first check of the department in a fresh picker: the
//     check box of the first top-level department is tapped (its row marks every person below
//     it and tells the picker, which gathers the department's people from its picture of the
//     tree, picks them all in order and reloads its panes), then the left pane is laid out, its
//     rows working out their check state. A new picker is made for every iteration, outside the
//     timing.
//   - BM_Picker_CheckTopDeptAgain: the same check, repeated in one picker, the department
//     unchecked again outside the timing: from the second check on the picker takes the people
//     it gathered at the first (it gathers them again only when the department, its picture of
//     the tree or the signed-in user changed), so this is the cost of a check without the
//     gathering.
//   - BM_Picker_RawScan: a depth-first walk of the same department tree collecting its
//     contacts into a reserved vector behind a hash-set test.
// Target: the picker at most 2 times the raw scan, at the first check too.
//
// Run: build-rel/bench/kv_bench_picker   (a Release build, sanitizers off)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "BuildCheck.h"
#include "OwnCompanyTree.h"
#include "RatioReporter.h"
#include "app/Controllers/CEIMDept+ContactPicker.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Views/cells/DeptCheckCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace {

struct PickerScene {
    explicit PickerScene(std::shared_ptr<CEIMLocCompany> c) : company(std::move(c))
    {
        picker->initWithStylecontacts(10, {});
        window->setRootViewController(picker);
        window->makeKeyAndVisible();
        picker->view()->setFrame({0, 0, 660, 456});
        picker->updateLocateDeptArrayWithCompany(company);
        settle();
    }
    // The picker goes (its flags on the departments are cleared, so the next one starts clean).
    ~PickerScene()
    {
        window->setRootViewController(nullptr);
        dispatch::drainMain();
    }
    void settle()
    {
        dispatch::drainMain();
        picker->view()->layoutIfNeeded();
        picker->deptTableView()->layoutIfNeeded();
    }
    std::shared_ptr<DeptCheckCell> topRow() const
    {
        return std::dynamic_pointer_cast<DeptCheckCell>(picker->deptTableView()->cellForRowAtIndexPath({0, 0}));
    }

    std::shared_ptr<CEIMLocCompany> company;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ContactPickerController> picker = std::make_shared<ContactPickerController>();
};

void BM_Picker_CheckTopDeptFirst(benchmark::State& state)
{
    dispatch::setMainThread();
    ui::Application::shared().reset();
    const auto company = owncompany::buildCompany();
    std::size_t picked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<PickerScene>(company);
        state.ResumeTiming();
        scene->topRow()->checkBoxClick();
        scene->settle();
        state.PauseTiming();
        picked = scene->picker->selectedArray().size();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["picked"] = static_cast<double>(picked);
    ui::Application::shared().reset();
}
BENCHMARK(BM_Picker_CheckTopDeptFirst)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Picker_CheckTopDeptAgain(benchmark::State& state)
{
    dispatch::setMainThread();
    ui::Application::shared().reset();
    PickerScene scene(owncompany::buildCompany());
    std::size_t picked = 0;
    for (auto _ : state) {
        scene.topRow()->checkBoxClick();
        scene.settle();
        picked = scene.picker->selectedArray().size();
        state.PauseTiming();
        scene.topRow()->checkBoxClick();
        scene.settle();
        state.ResumeTiming();
    }
    state.counters["picked"] = static_cast<double>(picked);
    ui::Application::shared().reset();
}
BENCHMARK(BM_Picker_CheckTopDeptAgain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Picker_RawScan(benchmark::State& state)
{
    const auto company = owncompany::buildCompany();
    const auto top = company->HeadDeptList()->objectAtIndexAs<CEIMDept>(0);
    std::vector<std::shared_ptr<CEIMContact>> people;
    std::unordered_set<const CEIMContact*> seen;
    for (auto _ : state) {
        people.clear();
        seen.clear();
        people.reserve(owncompany::kContacts);
        std::vector<CEIMDept*> pending{top.get()};
        while (!pending.empty()) {
            CEIMDept* d = pending.back();
            pending.pop_back();
            for (const auto& element : *d->ContactList()->ElementList_Array()) {
                const auto* c = static_cast<const CEIMContact*>(element.get());
                if (seen.insert(c).second) people.push_back(std::static_pointer_cast<CEIMContact>(element));
            }
            const auto& children = *d->ChildDeptList()->ElementList_Array();
            for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(static_cast<CEIMDept*>(it->get()));
        }
        benchmark::DoNotOptimize(people.data());
    }
    state.counters["picked"] = static_cast<double>(people.size());
}
BENCHMARK(BM_Picker_RawScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    if (!benchBuildIsOptimised()) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double raw = reporter.cpuSecondsOf("BM_Picker_RawScan");
    const auto compare = [&](const char* name, const char* what) {
        const double picker = reporter.cpuSecondsOf(name);
        if (picker <= 0 || raw <= 0) return;
        std::printf("%s %.2f ms (CPU) against the raw scan's %.2f ms: %.2f times (target: at most 2)\n", what,
                    picker * 1e3, raw * 1e3, picker / raw);
    };
    std::printf("\n");
    compare("BM_Picker_CheckTopDeptFirst", "Checking a top-level department, the first check in a fresh picker:");
    compare("BM_Picker_CheckTopDeptAgain", "Checking it again in the same picker (its people gathered already):");
    benchmark::Shutdown();
    return 0;
}

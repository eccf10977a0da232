// Checking a top-level department in the contact picker, against a raw scan of the same
// department tree, in the same run.
//
// The company: bench/OwnCompanyTree.h (100,000 contacts in 2,000 departments, 20 at the top).
//   - BM_Picker_CheckTopDept: the check box of the first top-level department is tapped (its
//     row marks every person below it and tells the picker, which picks them all in order and
//     reloads its panes), then the left pane is laid out, its rows working out their check
//     state. The department is unchecked again outside the timing.
//   - BM_Picker_RawScan: a depth-first walk of the same department tree collecting its
//     contacts into a reserved vector behind a hash-set test.
// Target: the picker at most 2 times the raw scan.
//
// Run: build-release/bench/kv_bench_picker
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <unordered_set>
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
    std::shared_ptr<CEIMLocCompany> company = owncompany::buildCompany();
    std::shared_ptr<CEIMDept> top = company->HeadDeptList()->objectAtIndexAs<CEIMDept>(0);
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1024, 768});
    std::shared_ptr<ContactPickerController> picker = std::make_shared<ContactPickerController>();

    PickerScene()
    {
        picker->initWithStylecontacts(10, {});
        window->setRootViewController(picker);
        window->makeKeyAndVisible();
        picker->view()->setFrame({0, 0, 660, 456});
        picker->updateLocateDeptArrayWithCompany(company);
        settle();
    }
    ~PickerScene() { window->setRootViewController(nullptr); }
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
};

void BM_Picker_CheckTopDept(benchmark::State& state)
{
    dispatch::setMainThread();
    ui::Application::shared().reset();
    PickerScene scene;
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
BENCHMARK(BM_Picker_CheckTopDept)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    const double picker = reporter.cpuSecondsOf("BM_Picker_CheckTopDept");
    const double raw = reporter.cpuSecondsOf("BM_Picker_RawScan");
    if (picker > 0 && raw > 0) {
        std::printf("\nChecking a top-level department %.2f ms (CPU) against the raw scan's %.2f ms: %.2f times (target: at most 2)\n",
                    picker * 1e3, raw * 1e3, picker / raw);
    }
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kvbench {

// Console output as usual, and each benchmark's mean real time per iteration kept for a ratio
// printed at the end of the program.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the first benchmark whose name starts with `prefix`; 0 if none ran.
    double seconds(const std::string& prefix) const
    {
        for (const auto& [name, value] : seconds_) {
            if (name.rfind(prefix, 0) == 0) return value;
        }
        return 0.0;
    }

private:
    std::map<std::string, double> seconds_;
};

// Runs the benchmarks the command line names with a RatioReporter, then hands it to `report`
// to print the program's ratio. The body of each ratio program's main().
template <class Report>
int runWithRatio(int argc, char** argv, Report report)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace kvbench

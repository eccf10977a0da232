#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// A console reporter that also keeps each benchmark's mean real time per iteration, so that a
// program can print the ratio of a hot path to its baseline measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
                cpuSeconds_[run.benchmark_name()] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
                for (const auto& [name, counter] : run.counters) counters_[run.benchmark_name() + "/" + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the first benchmark whose name starts with `prefix`; 0 when none ran.
    double secondsOf(const std::string& prefix) const { return firstOf(seconds_, prefix); }
    // The same in CPU seconds of the benchmark's thread, steadier than wall time on a busy machine.
    double cpuSecondsOf(const std::string& prefix) const { return firstOf(cpuSeconds_, prefix); }
    // The counter `name` of the first benchmark whose name starts with `prefix` (as reported:
    // averaged over the iterations when the counter asks for that); 0 when none ran.
    double counterOf(const std::string& prefix, const std::string& name) const
    {
        for (const auto& [key, value] : counters_) {
            if (key.rfind(prefix, 0) == 0 && key.size() > name.size() &&
                key.compare(key.size() - name.size() - 1, std::string::npos, "/" + name) == 0)
                return value;
        }
        return 0.0;
    }

private:
    static double firstOf(const std::map<std::string, double>& values, const std::string& prefix)
    {
        for (const auto& [name, value] : values) {
            if (name.rfind(prefix, 0) == 0) return value;
        }
        return 0.0;
    }

    std::map<std::string, double> seconds_;
    std::map<std::string, double> cpuSeconds_;
    std::map<std::string, double> counters_;
};

// Runs the benchmarks the command line selects, then calls `report(path, baseline)` with the
// seconds per iteration of the benchmarks named `path` and `baseline` when both ran.
template <class Report>
int runAndCompare(int argc, char** argv, const std::string& path, const std::string& baseline, Report&& report)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pathSeconds = reporter.secondsOf(path);
    const double baselineSeconds = reporter.secondsOf(baseline);
    if (pathSeconds > 0 && baselineSeconds > 0) report(pathSeconds, baselineSeconds);
    benchmark::Shutdown();
    return 0;
}

// Runs the benchmarks the command line selects, then calls `report(of, clock)` twice, with wall
// time ("wall") and with CPU time, steadier on a busy machine ("cpu"): `of(prefix)` answers the
// seconds per iteration of the first benchmark whose name starts with `prefix` (0 when none
// ran). Does not shut the library down, so that the caller can report more first.
template <class Report>
void runReportingBothClocks(int* argc, char** argv, Report&& report)
{
    benchmark::Initialize(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const bool cpu : {false, true}) {
        const auto of = [&](const char* prefix) {
            return cpu ? reporter.cpuSecondsOf(prefix) : reporter.secondsOf(prefix);
        };
        report(of, cpu ? "cpu" : "wall");
    }
}

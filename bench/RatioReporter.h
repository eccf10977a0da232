#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    // Forgets what was reported, so that a round run after another reads only its own figures.
    void clear()
    {
        seconds_.clear();
        cpuSeconds_.clear();
        counters_.clear();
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

// ---- rounds: a path and its baseline measured in turn, the ratio taken in each round ----
//
// On a shared machine the load changes from one second to the next, so a ratio of two figures
// measured a minute apart says as much about the load as about the code. A comparing program
// runs every benchmark once per round instead (path, baseline, path, baseline, ...), takes the
// ratio within each round and reports the median of the rounds' ratios with their range.

// The number of rounds: --rounds=N taken off the command line (before the benchmark library
// reads it), else `fallback`; at least 1.
inline int takeRoundsArgument(int* argc, char** argv, int fallback)
{
    int rounds = fallback;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return std::max(rounds, 1);
}

// The median of the values; 0 when there are none.
inline double medianOf(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prints "<what>: median M over N rounds (min to max)" for the rounds' ratios.
inline void printMedianRatio(const char* what, const std::vector<double>& ratios, const char* target)
{
    if (ratios.empty()) return;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s: median ratio %.2f over %zu rounds (%.2f to %.2f)%s%s\n", what, medianOf(ratios), ratios.size(), *low,
                *high, target != nullptr ? " " : "", target != nullptr ? target : "");
}

// runAndCompare in rounds (default 5, --rounds=N): each round runs the benchmarks the command
// line selects and calls `report(path, baseline)` with that round's seconds per iteration; the
// median of the rounds' ratios path / baseline is printed last, with `target`.
template <class Report>
int runRoundsAndCompare(int argc, char** argv, const std::string& path, const std::string& baseline, const char* target,
                        Report&& report)
{
    const int rounds = takeRoundsArgument(&argc, argv, 5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("-- round %d of %d\n", round, rounds);
        reporter.clear();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        const double pathSeconds = reporter.secondsOf(path);
        const double baselineSeconds = reporter.secondsOf(baseline);
        if (pathSeconds > 0 && baselineSeconds > 0) {
            report(pathSeconds, baselineSeconds);
            ratios.push_back(pathSeconds / baselineSeconds);
        }
    }
    printMedianRatio((path + " / " + baseline).c_str(), ratios, target);
    benchmark::Shutdown();
    return 0;
}

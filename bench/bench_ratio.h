#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Runs the registered benchmarks and prints each one's real time as a ratio
// to the named baseline, measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto base = times_.find(baseline_);
        if (base == times_.end() || base->second <= 0)
            return;
        std::printf("\nratios to %s:\n", baseline_.c_str());
        for (const auto& [name, t] : times_)
            std::printf("  %-40s %8.2fx\n", name.c_str(), t / base->second);
    }

private:
    std::string baseline_;
    std::map<std::string, double> times_;
};

inline int runBenchmarksWithRatios(int argc, char** argv, const char* baseline)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(baseline);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

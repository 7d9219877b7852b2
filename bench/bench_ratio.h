#pragma once

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Runs the registered benchmarks and prints, for each benchmark that names a
// reference, the median of its repetitions and its ratio to the median of
// the reference measured in the same run. Every figure is seconds per
// iteration before dividing, whatever unit each benchmark prints in.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // pairs: benchmark name -> the name of its reference benchmark.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}
    // Every benchmark against one baseline.
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred)
                continue;
            // The name and arguments, without the iterations/repeats decorations.
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            times_[name].push_back(r.real_accumulated_time / double(r.iterations));
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nmedians (seconds per iteration converted to the unit shown) and ratios:\n");
        if (!baseline_.empty())
            for (const auto& entry : times_)
                if (entry.first != baseline_)
                    pairs_.emplace_back(entry.first, baseline_);
        for (const auto& [name, reference] : pairs_) {
            const double t = median(name);
            const double ref = median(reference);
            if (t <= 0 || ref <= 0)
                continue;
            std::printf("  %-44s %12s  vs %-44s %12s  = %7.2fx\n", name.c_str(), human(t).c_str(), reference.c_str(),
                        human(ref).c_str(), t / ref);
        }
    }

    double median(const std::string& name) const
    {
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    static std::string human(double seconds)
    {
        char buf[32];
        if (seconds >= 1)
            std::snprintf(buf, sizeof buf, "%.3f s", seconds);
        else if (seconds >= 1e-3)
            std::snprintf(buf, sizeof buf, "%.3f ms", seconds * 1e3);
        else
            std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
        return buf;
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string baseline_;
    std::map<std::string, std::vector<double>> times_;
};

// Repetitions default to 5 so that the medians mean something (1 in a brief
// smoke run); a command line --benchmark_repetitions wins.
template <class Reference> inline int runBenchmarksWithRatios(int argc, char** argv, Reference reference)
{
    std::string repetitions;
    int n = 0;
    std::vector<char*> args = bench::argumentsWithRepetitions(argc, argv, 5, 1, repetitions, n);
    std::string aggregatesOnly = "--benchmark_report_aggregates_only=false";
    args.insert(args.begin() + n, aggregatesOnly.data());
    ++n;
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter(std::move(reference));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

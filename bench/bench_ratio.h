#pragma once

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Runs the registered benchmarks and prints, for each benchmark that names a
// reference, the median of its repetitions and its ratio to the median of
// the reference measured in the same run. Every figure is seconds per
// iteration before dividing, whatever unit each benchmark prints in. The
// medians of the named counters are divided the same way. A benchmark that
// reported an error is listed at the end and fails the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // pairs: benchmark name -> the name of its reference benchmark.
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs,
                           std::vector<std::string> counters = {})
        : pairs_(std::move(pairs)), counterNames_(std::move(counters))
    {}
    // Every benchmark against one baseline.
    explicit RatioReporter(std::string baseline) : baseline_(std::move(baseline)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The name and arguments, without the iterations/repeats decorations.
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            if (r.error_occurred) {
                errors_.push_back(name + ": " + r.error_message);
                continue;
            }
            if (r.run_type != Run::RT_Iteration || r.iterations <= 0)
                continue;
            times_[name].push_back(r.real_accumulated_time / double(r.iterations));
            for (const auto& [counter, value] : r.counters)
                counters_[name][counter].push_back(value.value);
        }
    }

    bool failed() const
    {
        return !errors_.empty();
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
            std::printf("  %-44s %12s  vs %-44s %12s  = %7.2fx%s\n", name.c_str(), human(t).c_str(), reference.c_str(),
                        human(ref).c_str(), t / ref, repetitionSpread(name, reference).c_str());
        }
        for (const std::string& counter : counterNames_)
            for (const auto& [name, reference] : pairs_) {
                const double c = counterMedian(name, counter);
                const double ref = counterMedian(reference, counter);
                if (c <= 0 || ref <= 0)
                    continue;
                std::printf("  %-44s %12.3f  vs %-44s %12.3f  = %7.2fx  (%s)\n", name.c_str(), c, reference.c_str(),
                            ref, c / ref, counter.c_str());
            }
        // Benchmarks that time a figure beside its reference in every
        // iteration report the ratio themselves.
        for (const auto& [name, counters] : counters_)
            if (const auto it = counters.find("paired_ratio"); it != counters.end())
                std::printf("  %-44s %12s  paired with its reference in each iteration = %7.2fx  (each repetition "
                            "%.2f-%.2fx)\n",
                            name.c_str(), "", medianOf(it->second),
                            *std::min_element(it->second.begin(), it->second.end()),
                            *std::max_element(it->second.begin(), it->second.end()));
        if (!errors_.empty()) {
            std::printf("\nfailed:\n");
            for (const std::string& e : errors_)
                std::printf("  %s\n", e.c_str());
        }
        std::fflush(stdout);
    }

    double median(const std::string& name) const
    {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : medianOf(it->second);
    }

    double counterMedian(const std::string& name, const std::string& counter) const
    {
        auto it = counters_.find(name);
        if (it == counters_.end())
            return 0;
        auto c = it->second.find(counter);
        return c == it->second.end() ? 0 : medianOf(c->second);
    }

    // The ratio repetition by repetition, lowest and highest: a goal holds
    // only if it holds in the highest. Each repetition is divided by the
    // reference's repetition that ran nearest to it when both benchmarks
    // note their turns (runOrder()): the repetitions take turns in a random
    // order, so the n-th of each may have run far apart, on a machine busy
    // otherwise. Without the turns, the n-th by the n-th.
    std::string repetitionSpread(const std::string& name, const std::string& reference) const
    {
        const auto a = times_.find(name);
        const auto b = times_.find(reference);
        if (a == times_.end() || b == times_.end())
            return {};
        const size_t n = std::min(a->second.size(), b->second.size());
        if (n < 2)
            return {};
        const std::vector<double>* orderA = countersOf(name, "run_order", a->second.size());
        const std::vector<double>* orderB = countersOf(reference, "run_order", b->second.size());
        const bool byTurn = orderA && orderB;
        double lo = 0, hi = 0;
        for (size_t i = 0; i < (byTurn ? a->second.size() : n); ++i) {
            size_t j = i;
            if (byTurn)
                for (size_t k = 0; k < orderB->size(); ++k)
                    if (std::abs((*orderB)[k] - (*orderA)[i]) < std::abs((*orderB)[j] - (*orderA)[i]))
                        j = k;
            if (b->second[j] <= 0)
                return {};
            const double r = a->second[i] / b->second[j];
            lo = i == 0 ? r : std::min(lo, r);
            hi = i == 0 ? r : std::max(hi, r);
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "  (each repetition %.2f-%.2fx)", lo, hi);
        return buf;
    }

    // A counter's value in each repetition, when it has one in each.
    const std::vector<double>* countersOf(const std::string& name, const std::string& counter, size_t runs) const
    {
        const auto it = counters_.find(name);
        if (it == counters_.end())
            return nullptr;
        const auto c = it->second.find(counter);
        return c != it->second.end() && c->second.size() == runs ? &c->second : nullptr;
    }

    static double medianOf(std::vector<double> v)
    {
        if (v.empty())
            return 0;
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
    std::vector<std::string> counterNames_;
    std::string baseline_;
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
    std::vector<std::string> errors_;
};

// The turn of a repetition among all those of the run, for a benchmark to
// note as its "run_order" counter: its ratio to its reference is then taken
// with the reference's repetition nearest in turn.
inline double runOrder()
{
    static double turn = 0;
    return ++turn;
}

// Repetitions default to 5 so that the medians mean something (1 in a brief
// smoke run); a command line --benchmark_repetitions wins. The repetitions
// of all the benchmarks take turns in a random order, so that each figure
// and its reference see the machine alike. The exit status is 1 when a
// benchmark reported an error.
template <class... Reference> inline int runBenchmarksWithRatios(int argc, char** argv, Reference... reference)
{
    std::string repetitions;
    int n = 0;
    std::vector<char*> args = bench::argumentsWithRepetitions(argc, argv, 5, 1, repetitions, n);
    std::string aggregatesOnly = "--benchmark_report_aggregates_only=false";
    args.insert(args.begin() + n, aggregatesOnly.data());
    ++n;
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!bench::hasFlag(args, n, "--benchmark_enable_random_interleaving")) {
        args.insert(args.begin() + n, interleave.data());
        ++n;
    }
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter(std::move(reference)...);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

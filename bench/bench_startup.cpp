// Start-up of the whole program as a process: from starting Kalvento to its
// first screen painted and the program gone again (--quit-after-first-frame),
// against a minimal Qt Widgets program that shows a window of the same size
// and quits after its first paint, started the same way in the same run.
// Figures are medians over the repetitions, taken in turns: wall time and
// peak resident memory of each process. "first start" uses a new data folder
// each time (the database is created); "next start" reuses one folder.
#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ProcessRun {
    double ms = 0;
    double cpuMs = 0;  // user and system time: steadier than wall time on a busy machine
    double rssMb = 0;
    bool ok = false;
};

ProcessRun runProcess(const char* program, const QString& dataDir)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KALVENTO_DATA_DIR=", 18) != 0)
            env.emplace_back(*e);
    env.push_back("KALVENTO_DATA_DIR=" + dataDir.toStdString());
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string flag = "--quit-after-first-frame";
    std::string path = program;
    char* argv[] = {path.data(), flag.data(), nullptr};

    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.rssMb = usage.ru_maxrss / 1024.0;
    const auto toMs = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    run.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void measure(benchmark::State& state, const char* program, bool freshData)
{
    QTemporaryDir shared;
    if (!freshData)
        runProcess(program, shared.path());  // the folder as a later start finds it
    for (auto _ : state) {
        QTemporaryDir fresh;
        const ProcessRun run = runProcess(program, freshData ? fresh.path() : shared.path());
        if (!run.ok) {
            state.SkipWithError("the program did not start and quit cleanly");
            break;
        }
        state.SetIterationTime(run.ms / 1000.0);
        state.counters["rss_MB"] = run.rssMb;
        state.counters["cpu_ms"] = run.cpuMs;
    }
}

void BM_MinimalProgram(benchmark::State& state)
{
    measure(state, KV_MINIMAL_PROGRAM, true);
}
// KALVENTO_BENCH_PROGRAM names another build of the program to measure
// (an earlier one, for a before-and-after in one run).
const char* kalventoProgram()
{
    static const QByteArray other = qgetenv("KALVENTO_BENCH_PROGRAM");
    return other.isEmpty() ? KV_KALVENTO_PROGRAM : other.constData();
}

void BM_KalventoFirstStart(benchmark::State& state)
{
    measure(state, kalventoProgram(), true);
}
void BM_KalventoNextStart(benchmark::State& state)
{
    measure(state, kalventoProgram(), false);
}

#define KV_PROCESS_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)
KV_PROCESS_BENCH(BM_MinimalProgram);
KV_PROCESS_BENCH(BM_KalventoFirstStart);
KV_PROCESS_BENCH(BM_KalventoNextStart);

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Collects every repetition and prints the medians of time and memory, each
// as a ratio to the minimal program's median of the same measure.
class MedianRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                failed_ = true;
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            ms_[name].push_back(r.GetAdjustedRealTime());
            if (auto c = r.counters.find("rss_MB"); c != r.counters.end())
                rss_[name].push_back(c->second.value);
            if (auto c = r.counters.find("cpu_ms"); c != r.counters.end())
                cpu_[name].push_back(c->second.value);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double baseMs = median(ms_["BM_MinimalProgram"]);
        const double baseRss = median(rss_["BM_MinimalProgram"]);
        const double baseCpu = median(cpu_["BM_MinimalProgram"]);
        if (failed_)
            std::printf("\nfailed: a program did not start and quit cleanly; no ratios\n");
        if (failed_ || baseMs <= 0 || baseRss <= 0)
            return;
        std::printf("\nmedians (QT_QPA_PLATFORM=%s), ratio to the minimal Qt Widgets program:\n",
                    qEnvironmentVariable("QT_QPA_PLATFORM").toUtf8().constData());
        for (const char* name : {"BM_MinimalProgram", "BM_KalventoFirstStart", "BM_KalventoNextStart"}) {
            if (ms_[name].empty())
                continue;
            const double ms = median(ms_[name]);
            const double rss = median(rss_[name]);
            const double cpu = median(cpu_[name]);
            std::printf("  %-22s wall %7.1f ms %5.2fx   cpu %7.1f ms %5.2fx   peak %5.1f MB %5.2fx   (%zu runs)\n",
                        name, ms, ms / baseMs, cpu, baseCpu > 0 ? cpu / baseCpu : 0.0, rss, rss / baseRss,
                        ms_[name].size());
        }
    }

    bool failed() const
    {
        return failed_;
    }

private:
    bool failed_ = false;
    std::map<std::string, std::vector<double>> ms_;
    std::map<std::string, std::vector<double>> rss_;
    std::map<std::string, std::vector<double>> cpu_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each repetition is one process: 11 by default, 3 in a brief smoke run.
    std::string repetitions;
    int count = 0;
    std::vector<char*> args = bench::argumentsWithRepetitions(argc, argv, 11, 3, repetitions, count);
    // The three programs take turns in a random order, so each start finds
    // the machine as the others do: run back to back, a program would find
    // the caches warm from its own previous start, which favours the small
    // one the most.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.begin() + count, [](const char* a) {
            return a && std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
        })) {
        args.insert(args.begin() + count, interleave.data());
        ++count;
    }
    benchmark::Initialize(&count, args.data());
    MedianRatios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

// Start-up of the whole program as a process: from starting Kalvento to its
// first screen painted and the program gone again (--quit-after-first-frame),
// against a minimal Qt Widgets program that shows a window of the same size
// and quits after its first paint, started the same way in the same run.
// "first start" uses a new data folder each time (the database is created);
// "next start" reuses one folder. Each repetition is a round that starts the
// three once each, in an order drawn anew for the round, so that a start is
// compared with the minimal program's start beside it in time, on the
// machine as both found it. Figures are medians over the rounds of wall time
// and peak resident memory, and each round's ratio of wall time to the
// minimal program's in the same round.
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
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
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

// KALVENTO_BENCH_PROGRAM names another build of the program to measure
// (an earlier one, for a before-and-after in one run).
const char* kalventoProgram()
{
    static const QByteArray other = qgetenv("KALVENTO_BENCH_PROGRAM");
    return other.isEmpty() ? KV_KALVENTO_PROGRAM : other.constData();
}

enum Start { Minimal, KalventoFirst, KalventoNext, kStarts };
constexpr std::array<const char*, kStarts> kStartNames = {"minimal program", "Kalvento first start",
                                                          "Kalvento next start"};

// Every round's three starts, for the summary.
std::vector<std::array<ProcessRun, kStarts>>& rounds()
{
    static std::vector<std::array<ProcessRun, kStarts>> all;
    return all;
}

void BM_StartupRound(benchmark::State& state)
{
    QTemporaryDir shared;
    std::mt19937 random{std::random_device{}()};
    const auto start = [&shared](Start which) {
        QTemporaryDir fresh;
        const char* program = which == Minimal ? KV_MINIMAL_PROGRAM : kalventoProgram();
        return runProcess(program, which == KalventoNext ? shared.path() : fresh.path());
    };
    std::array<Start, kStarts> order = {Minimal, KalventoFirst, KalventoNext};
    // A round not counted first: it leaves the folder as a later start finds
    // it, and the programs' files in the system's cache for every round.
    for (const Start which : order)
        start(which);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), random);
        std::array<ProcessRun, kStarts> round;
        double total = 0;
        for (const Start which : order) {
            round[which] = start(which);
            total += round[which].ms;
        }
        if (!std::all_of(round.begin(), round.end(), [](const ProcessRun& r) { return r.ok; })) {
            state.SkipWithError("a program did not start and quit cleanly");
            break;
        }
        rounds().push_back(round);
        state.SetIterationTime(total / 1000.0);
        state.counters["minimal_ms"] = round[Minimal].ms;
        state.counters["first_ms"] = round[KalventoFirst].ms;
        state.counters["next_ms"] = round[KalventoNext].ms;
    }
}

BENCHMARK(BM_StartupRound)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// Prints the medians of time and memory over the rounds, each as a ratio to
// the minimal program's median of the same measure, and the spread of each
// round's ratio of wall time to the minimal program's start in that round.
class MedianRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            failed_ = failed_ || r.error_occurred;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (failed_) {
            std::printf("\nfailed: a program did not start and quit cleanly; no ratios\n");
            return;
        }
        const auto column = [](Start which, double ProcessRun::*field) {
            std::vector<double> v;
            for (const auto& round : rounds())
                v.push_back(round[which].*field);
            return v;
        };
        const double baseMs = median(column(Minimal, &ProcessRun::ms));
        const double baseCpu = median(column(Minimal, &ProcessRun::cpuMs));
        const double baseRss = median(column(Minimal, &ProcessRun::rssMb));
        if (baseMs <= 0 || baseRss <= 0)
            return;
        std::printf("\nmedians over %zu rounds (QT_QPA_PLATFORM=%s), ratio to the minimal Qt Widgets program:\n",
                    rounds().size(), qEnvironmentVariable("QT_QPA_PLATFORM").toUtf8().constData());
        for (const Start which : {Minimal, KalventoFirst, KalventoNext}) {
            const double ms = median(column(which, &ProcessRun::ms));
            const double cpu = median(column(which, &ProcessRun::cpuMs));
            const double rss = median(column(which, &ProcessRun::rssMb));
            std::printf("  %-22s wall %7.1f ms %5.2fx   cpu %7.1f ms %5.2fx   peak %5.1f MB %5.2fx\n",
                        kStartNames[which], ms, ms / baseMs, cpu, baseCpu > 0 ? cpu / baseCpu : 0.0, rss,
                        rss / baseRss);
        }
        std::printf("each round's wall time against the minimal program's start in the same round:\n");
        for (const Start which : {KalventoFirst, KalventoNext}) {
            std::vector<double> ratios;
            for (const auto& round : rounds())
                ratios.push_back(round[which].ms / round[Minimal].ms);
            const auto over = std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 1.2; });
            std::printf("  %-22s best %5.2fx   median %5.2fx   90th %5.2fx   worst %5.2fx   over 1.2x: %td of %zu\n",
                        kStartNames[which], quantile(ratios, 0), median(ratios), quantile(ratios, 0.9),
                        quantile(ratios, 1), over, ratios.size());
        }
    }

    bool failed() const
    {
        return failed_;
    }

private:
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each repetition is one round: 11 by default, 3 in a brief smoke run.
    std::string repetitions;
    int count = 0;
    std::vector<char*> args = bench::argumentsWithRepetitions(argc, argv, 11, 3, repetitions, count);
    benchmark::Initialize(&count, args.data());
    MedianRatios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

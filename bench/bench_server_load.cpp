// kalvento-server under many devices: clients of the program's remote engine
// clocking in and out (one clock event is one transaction), each as soon as
// its last event was answered, for a fixed time. The clients are spread over
// eight client processes on this machine, each with its own event loop, so
// that one process's loop is not what is measured. Figures for 20, 200 and
// 2,000 clients against one server process, and for 2,000 clients against 2
// and 4 server processes on one database (clients spread over them, as a TCP
// load balancer would). Each run prints clock events a second, the median
// and 99th percentile of one event (also of those begun after the first
// seconds), the machine's cores and its load average
// before and after the run, and the cores the server processes, PostgreSQL
// and the clients used meanwhile (the time shown is the median event); the
// larger loads' throughput and 99th percentile are also given as a ratio to
// 20 clients' in the same run (repetitions interleaved).
// The runs above are closed loops: each client sends again as soon as it is
// answered, so the time of one event is the number of clients over the
// throughput, whatever the server does. Devices clock when people arrive:
// the last run offers 2,000 clients' events at a fixed rate, each client
// pausing a random (exponential) time between its clock-in and out pairs,
// and times each event from when it was due, so an event held back by a
// busy server counts its wait.
// A PostgreSQL cluster and the servers are started for the run on loopback.
#include "bench_ratio.h"
#include "bench_support.h"
#include "process_stats.h"

#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/store_error.h"
#include "support/server_test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

using namespace cloud;

// ---- a client process ----

constexpr const char* kChildVariable = "KALVENTO_LOAD_CHILD";
constexpr int kClientProcesses = 8;
// Workers of one company; the load is spread over companies as devices are.
constexpr int kWorkersPerCompany = 100;
// Clients of one process that connect at once.
constexpr int kConnectWave = 50;
// Each run starts fresh client processes, whose first events all reach the
// server in its first seconds (and, in a process's first run, a server and
// database that have not served yet). The tail of the events begun after
// this is given beside the whole run's.
constexpr qint64 kSettledAfterMs = 3000;

// One event's time, and when it began (due) in the run.
struct Timed {
    qint64 us;
    qint64 beganMs;
};

// One worker clocking in (his open-shift marker read, the record and the
// marker written in one transaction) and out again (both read, the record
// closed, the marker removed), as the clock screen does. The time of every
// event begun before `deadline` (on `clock`) is noted, however late it ends:
// leaving out the slowest would make the tail look shorter than it is. Those
// that end after the deadline are counted in `late`, and not as throughput.
QCoro::Task<> clockInAndOut(std::shared_ptr<Database> db, QString company, QString worker,
                            std::vector<Timed>* latenciesUs, qint64* late, const QElapsedTimer* clock,
                            qint64 deadline, qint64 due = -1)
{
    const DocumentReference marker = db->doc(QStringLiteral("empresas/%1/turnosAbiertos/%2").arg(company, worker));
    const QString registroId = newDocumentId();
    const DocumentReference registro = db->doc(QStringLiteral("empresas/%1/registros/%2").arg(company, registroId));
    qint64 started = due >= 0 ? due : clock->nsecsElapsed();
    std::function<QCoro::Task<>(Transaction&)> in = [=](Transaction& tx) -> QCoro::Task<> {
        co_await tx.get(marker);
        tx.create(registro, {{QStringLiteral("workerUid"), worker},
                             {QStringLiteral("horaSalida"), nullValue()},
                             {QStringLiteral("timestamp"), FieldValue::serverTimestamp()}});
        tx.set(marker, {{QStringLiteral("registroId"), registroId}});
    };
    co_await db->runTransaction(in, 20);
    qint64 now = clock->nsecsElapsed();
    latenciesUs->push_back({(now - started) / 1000, started / 1000000});
    if (now > deadline) {
        ++*late;
        co_return;
    }
    started = now;
    std::function<QCoro::Task<>(Transaction&)> out = [=](Transaction& tx) -> QCoro::Task<> {
        co_await tx.get(registro);
        co_await tx.get(marker);
        tx.update(registro, {{QStringLiteral("horaSalida"), FieldValue::serverTimestamp()}});
        tx.remove(marker);
    };
    co_await db->runTransaction(out, 20);
    now = clock->nsecsElapsed();
    latenciesUs->push_back({(now - started) / 1000, started / 1000000});
    if (now > deadline)
        ++*late;
}

// Waits until `at` on `clock`, to the millisecond: a coarse timer would
// start events late and count its own slack as the server's.
QCoro::Task<> waitUntil(const QElapsedTimer* clock, qint64 at)
{
    const qint64 ms = (at - clock->nsecsElapsed()) / 1000000;
    if (ms <= 0)
        co_return;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(int(ms));
    co_await qCoro(&timer, &QTimer::timeout);
}

// A clock event that failed (the server unreachable, a transaction given
// up) is counted, and the worker tries again after a pause. With
// `pairsPerSecond` above zero the worker clocks in and out at random times
// of that mean rate instead of at once.
QCoro::Task<> clientLoop(std::shared_ptr<Database> db, QString company, QString worker, std::vector<Timed>* latencies,
                         qint64* late, const QElapsedTimer* clock, qint64 deadline, int* running, int* failures,
                         double pairsPerSecond, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> pause(pairsPerSecond > 0 ? pairsPerSecond : 1.0);
    qint64 due = -1;
    // The first pair waits a pause like every other: the clients then offer
    // the same rate from the first second on. (A first pair spread evenly
    // over one mean pause, with the second pairs of the short pauses on top,
    // offered up to 1.6 times the rate around the end of that pause.)
    if (pairsPerSecond > 0)
        due = clock->nsecsElapsed() + qint64(pause(random) * 1e9);
    while (clock->nsecsElapsed() < deadline && due < deadline) {
        if (due >= 0)
            co_await waitUntil(clock, due);
        bool failed = false;
        try {
            co_await clockInAndOut(db, company, worker, latencies, late, clock, deadline, due);
        } catch (const StoreError&) {
            failed = true;
        }
        if (failed) {
            ++*failures;
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        }
        // A worker held back stays behind: his next event is due when it
        // would have been, and its time counts the delay.
        if (due >= 0)
            due += qint64(pause(random) * 1e9);
    }
    --*running;
}

// Connects, as often as it takes: a server that many clients reach at once
// may refuse some of them for a moment.
QCoro::Task<> warmUp(std::shared_ptr<Database> db, int* waiting)
{
    for (;;) {
        bool failed = false;
        try {
            co_await db->doc(QStringLiteral("warm/up")).get();
        } catch (const StoreError&) {
            failed = true;
        }
        if (!failed)
            break;
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    }
    --*waiting;
}

// "<url>,<url>...|<first client>|<clients>|<milliseconds>|<pairs a second
// per client, 0 for at once>" in the environment: connects the clients
// (client i to server i modulo the servers), says "ready", waits for "go" on
// its input, runs, and prints how many events ended in time, the CPU it used
// until the end, how many ended late and how many were still under way a
// minute after the end, and each noted event's time.
int runClientProcess(const QString& job)
{
    const QStringList parts = job.split(QLatin1Char('|'));
    if (parts.size() != 5)
        return 2;
    const QStringList urls = parts[0].split(QLatin1Char(','));
    const int first = parts[1].toInt();
    const int clients = parts[2].toInt();
    const qint64 durationNs = parts[3].toLongLong() * 1000000;
    const double pairsPerSecond = parts[4].toDouble();
    testsupport::ServerCredentials credentials;
    QFile ca(qEnvironmentVariable("KALVENTO_TEST_SERVER_CA"));
    ca.open(QIODevice::ReadOnly);
    credentials.caPem = ca.readAll();
    credentials.accessKey = qEnvironmentVariable("KALVENTO_TEST_SERVER_KEY").toUtf8();

    // Connected a few at a time: how fast a server takes new connections
    // is not what is measured here.
    std::vector<std::shared_ptr<Database>> dbs;
    std::vector<QCoro::Task<>> warming;
    QEventLoop loop;
    QTimer poll;
    int waiting = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (waiting == 0)
            loop.quit();
    });
    for (int c = 0; c < clients; c += kConnectWave) {
        waiting = std::min(kConnectWave, clients - c);
        for (int k = c; k < c + waiting; ++k) {
            const QUrl url(urls[(first + k) % urls.size()]);
            dbs.push_back(Database::create(
                std::make_shared<RemoteDocumentStore>(testsupport::remoteOptions(url, credentials))));
            warming.push_back(warmUp(dbs.back(), &waiting));
        }
        poll.start(5);
        loop.exec();
        poll.stop();
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[16];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) >= 0)
            loop.quit();
    });
    loop.exec();
    input.setEnabled(false);

    std::vector<Timed> latencies;
    latencies.reserve(size_t(clients) * 64);
    QElapsedTimer clock;
    clock.start();
    const bench::CpuTimes before = bench::cpuTimesOf({QCoreApplication::applicationPid()});
    std::optional<bench::CpuTimes> after;
    qint64 late = 0;
    int running = clients;
    int failures = 0;
    std::vector<QCoro::Task<>> loops;
    for (int c = 0; c < clients; ++c) {
        const int worker = first + c;
        loops.push_back(clientLoop(dbs[size_t(c)], QStringLiteral("e%1").arg(worker / kWorkersPerCompany),
                                   QStringLiteral("w%1").arg(worker), &latencies, &late, &clock, durationNs, &running,
                                   &failures, pairsPerSecond, unsigned(worker)));
    }
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The CPU is that of the run's time; the events under way at its
        // end are then waited for, up to a minute.
        const qint64 now = clock.nsecsElapsed();
        if (!after && (running == 0 || now >= durationNs))
            after = bench::cpuTimesOf({QCoreApplication::applicationPid()});
        if (running == 0 || now >= durationNs + qint64(60) * 1000000000)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const qint64 ended = qint64(latencies.size()) - late;
    std::printf("events %lld cpu %.3f failed %d waited %.3f late %lld unfinished %d\n", static_cast<long long>(ended),
                after->running - before.running, failures, after->waiting - before.waiting,
                static_cast<long long>(late), running);
    for (const Timed& t : latencies)
        std::printf("%lld %lld\n", static_cast<long long>(t.us), static_cast<long long>(t.beganMs));
    std::fflush(stdout);
    // Hundreds of connections need no orderly goodbye.
    std::_Exit(0);
}

// ---- the run ----

// PostgreSQL and the server processes of the run; the servers go first.
struct Env {
    QTemporaryDir folder;
    testsupport::ServerCredentials credentials =
        testsupport::makeServerCredentials(folder.filePath(QStringLiteral("tls")));
    testsupport::PostgresCluster cluster;
    std::vector<std::unique_ptr<testsupport::ServerProcess>> servers;
};
Env* g_env = nullptr;
bool g_smoke = false;

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(0).toDouble();
}

double percentileMs(std::vector<qint64>& us, double p)
{
    if (us.empty())
        return 0;
    const size_t at = std::min(us.size() - 1, size_t(p * double(us.size())));
    std::nth_element(us.begin(), us.begin() + qsizetype(at), us.end());
    return double(us[at]) / 1e3;
}

void fail(benchmark::State& state, const std::string& why)
{
    state.SkipWithError(why.c_str());
}

// Starts the server processes the run needs beyond those running, each
// with the threads and connections the server starts with by default.
bool ensureServers(int count)
{
    while (int(g_env->servers.size()) < count) {
        g_env->servers.push_back(std::make_unique<testsupport::ServerProcess>(
            g_env->cluster.conninfo(), g_env->credentials,
            // Every client here comes from one address, as through a load
            // balancer, and thousands of them connect at once.
            QStringList{QStringLiteral("--no-enforce-rules"), QStringLiteral("--max-unauthenticated"),
                        QStringLiteral("4096"), QStringLiteral("--max-unauthenticated-per-address"),
                        QStringLiteral("4096")}));
        if (!g_env->servers.back()->start())
            return false;
    }
    // Only the run's servers follow the commits: another one idle would
    // still read every change.
    while (int(g_env->servers.size()) > count)
        g_env->servers.pop_back();
    return true;
}

// `offeredPerSecond` zero: every client sends again as soon as it is
// answered; otherwise the clients together offer that many events a second.
void clockEvents(benchmark::State& state, int clients, int servers, double offeredPerSecond = 0)
{
    const int durationMs = g_smoke ? 1000 : 8000;
    if (!ensureServers(servers))
        return fail(state, "a server did not start");
    QStringList urls;
    std::vector<qint64> serverPids;
    for (int s = 0; s < servers; ++s) {
        urls << g_env->servers[size_t(s)]->url().toString();
        serverPids.push_back(g_env->servers[size_t(s)]->pid());
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> children;
        const int processes = std::min(clients, kClientProcesses);
        int first = 0;
        for (int p = 0; p < processes; ++p) {
            const int share = clients / processes + (p < clients % processes ? 1 : 0);
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildVariable),
                       QStringLiteral("%1|%2|%3|%4|%5")
                           .arg(urls.join(QLatin1Char(',')))
                           .arg(first)
                           .arg(share)
                           .arg(durationMs)
                           // Two events, in and out, to a pair.
                           .arg(offeredPerSecond / 2 / clients));
            env.insert(QStringLiteral("KALVENTO_TEST_SERVER_CA"), g_env->credentials.caFile);
            env.insert(QStringLiteral("KALVENTO_TEST_SERVER_KEY"), QString::fromUtf8(g_env->credentials.accessKey));
            child->setProcessEnvironment(env);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(QCoreApplication::applicationFilePath(), {});
            children.push_back(std::move(child));
            first += share;
        }
        for (auto& child : children) {
            QByteArray said;
            while (!said.contains("ready\n") && child->state() != QProcess::NotRunning)
                if (child->waitForReadyRead(120000))
                    said += child->readAllStandardOutput();
            if (!said.contains("ready\n"))
                return fail(state, "a client process did not connect its clients");
        }
        // The servers open connections as they need them: the database's
        // processes are listed once the clients are connected.
        const std::vector<qint64> postgres = bench::postgresProcesses(g_env->cluster.port());
        const double loadBefore = loadAverage();
        const bench::CpuTimes serverBefore = bench::cpuTimesOf(serverPids);
        const bench::CpuTimes postgresBefore = bench::cpuTimesOf(postgres);
        for (auto& child : children) {
            child->write("go\n");
            child->waitForBytesWritten();
        }
        // The servers' and PostgreSQL's CPU is that of the run's time; the
        // clients then finish the events under way.
        QThread::msleep(static_cast<unsigned long>(durationMs));
        const bench::CpuTimes serverAfter = bench::cpuTimesOf(serverPids);
        const bench::CpuTimes postgresAfter = bench::cpuTimesOf(postgres);
        std::vector<qint64> latencies;
        std::vector<qint64> settled;
        bench::CpuTimes clients;
        double failed = 0;
        double ended = 0;
        double late = 0;
        double unfinished = 0;
        for (auto& child : children) {
            if (!child->waitForFinished(durationMs + 180000))
                return fail(state, "a client process did not end");
            const QList<QByteArray> lines = child->readAllStandardOutput().split('\n');
            bool counted = false;
            for (const QByteArray& line : lines) {
                if (line.startsWith("events ")) {
                    const QList<QByteArray> words = line.split(' ');
                    ended += words.value(1).toDouble();
                    clients.running += words.value(3).toDouble();
                    failed += words.value(5).toDouble();
                    clients.waiting += words.value(7).toDouble();
                    late += words.value(9).toDouble();
                    unfinished += words.value(11).toDouble();
                    counted = true;
                } else if (counted && !line.isEmpty()) {
                    const qsizetype space = line.indexOf(' ');
                    const qint64 us = line.left(space).toLongLong();
                    latencies.push_back(us);
                    if (line.mid(space + 1).toLongLong() >= kSettledAfterMs)
                        settled.push_back(us);
                }
            }
            if (!counted)
                return fail(state, "a client process reported nothing");
        }
        const double seconds = durationMs / 1e3;
        const double median = percentileMs(latencies, 0.5);
        // The time shown is that of one event, the median.
        state.SetIterationTime(std::max(median, 0.001) / 1e3);
        // Throughput counts the events that ended in the run's time; the
        // times include those that ended after it.
        state.counters["events_per_s"] = ended / seconds;
        state.counters["ended_late"] = late;
        state.counters["unfinished"] = unfinished;
        state.counters["p50_ms"] = median;
        state.counters["p99_ms"] = percentileMs(latencies, 0.99);
        state.counters["p99_settled_ms"] = percentileMs(settled, 0.99);
        state.counters["cores"] = double(sysconf(_SC_NPROCESSORS_ONLN));
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
        // Cores each side used, and how many more it would have used had
        // its ready threads not waited for one (the machine is shared).
        state.counters["server_cores"] = (serverAfter.running - serverBefore.running) / seconds;
        state.counters["server_queued"] = (serverAfter.waiting - serverBefore.waiting) / seconds;
        state.counters["postgres_cores"] = (postgresAfter.running - postgresBefore.running) / seconds;
        state.counters["postgres_queued"] = (postgresAfter.waiting - postgresBefore.waiting) / seconds;
        state.counters["client_cores"] = clients.running / seconds;
        state.counters["client_queued"] = clients.waiting / seconds;
        state.counters["failed"] = failed;
        if (offeredPerSecond > 0)
            state.counters["offered_per_s"] = offeredPerSecond;
        if (latencies.empty())
            return fail(state, "no clock event ended");
    }
}

void BM_Load_20Clients(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 4 : 20, 1);
}
void BM_Load_200Clients(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 8 : 200, 1);
}
void BM_Load_2000Clients(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 12 : 2000, 1);
}
void BM_Load_2000Clients_2Servers(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 12 : 2000, 2);
}
void BM_Load_2000Clients_4Servers(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 12 : 2000, 4);
}
// 2,000 clients offering 3,000 events a second (each clocking in or out
// every 0.67 s on average, far more often than any device), against the
// one server process.
void BM_Load_2000Clients_Offered3000PerSecond(benchmark::State& s)
{
    clockEvents(s, g_smoke ? 12 : 2000, 1, g_smoke ? 24 : 3000);
}
BENCHMARK(BM_Load_20Clients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_200Clients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_2000Clients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_2000Clients_2Servers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_2000Clients_4Servers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_2000Clients_Offered3000PerSecond)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString job = qEnvironmentVariable(kChildVariable);
    if (!job.isEmpty())
        return runClientProcess(job);
    g_smoke = bench::isSmokeRun(argc, argv);
    Env env;
    g_env = &env;
    env.cluster.start();
    if (!env.cluster.running() || !ensureServers(1)) {
        std::fprintf(stderr, "bench_server_load: PostgreSQL or the server did not start\n");
        return 1;
    }

    const int status = runBenchmarksWithRatios(argc, argv,
                                               std::vector<std::pair<std::string, std::string>>{
                                                   {"BM_Load_200Clients", "BM_Load_20Clients"},
                                                   {"BM_Load_2000Clients", "BM_Load_20Clients"},
                                                   {"BM_Load_2000Clients_2Servers", "BM_Load_2000Clients"},
                                                   {"BM_Load_2000Clients_4Servers", "BM_Load_2000Clients"},
                                                   {"BM_Load_2000Clients_Offered3000PerSecond", "BM_Load_20Clients"},
                                               },
                                               std::vector<std::string>{"events_per_s", "p99_ms"});
    return status;
}

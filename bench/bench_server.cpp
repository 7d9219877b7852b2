// kalvento-server on PostgreSQL, each figure against a reference measured in
// the same run (repetitions interleaved):
// - a document read, a query by worker and date range, and a one-document
//   commit through the server, against the same SQL statements sent by this
//   program straight to PostgreSQL over libpq (goal: at most 1.5x at the
//   median); and the floor under the read and the commit: a request the
//   server answers without PostgreSQL, so that (that round trip + the libpq
//   work) / the libpq work is what their ratios could at best be over this
//   transport;
// - a change reaching 1,000 open live lists (20 connections of 50 lists):
//   median and 99th percentile from the commit to each list's snapshot
//   (goal: 99th percentile under 50 ms), against one list;
// - the server's memory per connected client (500 clients).
// A PostgreSQL cluster and the server are started for the run on loopback.
// Beside the empty round trip through the server, the machine's own floor
// for it: messages of the same sizes over bare TLS (the server's
// certificate, what OpenSSL negotiates for both ends) between this program
// and a process of its own, on blocking sockets.
#include "bench_ratio.h"
#include "bench_support.h"
#include "process_stats.h"

#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/value_codec.h"
#include "support/server_test_env.h"

#include <libpq-fe.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QCborMap>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace cloud;

struct Env {
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<testsupport::PostgresCluster> cluster;
    testsupport::ServerCredentials credentials;
    std::unique_ptr<testsupport::ServerProcess> server;
    PGconn* direct = nullptr;
    std::shared_ptr<RemoteDocumentStore> store;  // the client's engine under `client`
    std::shared_ptr<Database> client;
};
Env* g_env = nullptr;
bool g_smoke = false;
bool g_failed = false;
constexpr int kWorkers = 50;
int g_days = 160;

QVariantMap record(int i)
{
    return {
        {QStringLiteral("workerUid"), QStringLiteral("w%1").arg(i % kWorkers)},
        {QStringLiteral("fecha"), QDate(2024, 1, 1).addDays(i / kWorkers).toString(Qt::ISODate)},
        {QStringLiteral("estado"), QStringLiteral("aprobado")},
        {QStringLiteral("horaEntrada"), QVariant::fromValue(Timestamp(1704096000000000LL + qint64(i) * 60000000))},
        {QStringLiteral("minutosTrabajados"), QVariant::fromValue<qint64>(480)},
        {QStringLiteral("notas"), QStringLiteral("sin novedad")},
    };
}

std::shared_ptr<RemoteDocumentStore> newClient()
{
    return std::make_shared<RemoteDocumentStore>(testsupport::remoteOptions(g_env->server->url(), g_env->credentials));
}

void fail(benchmark::State& state, const std::string& why)
{
    g_failed = true;
    state.SkipWithError(why.c_str());
}

// What this program (the client), the server and the database's processes
// did per iteration, from its construction to finish(): system calls (where
// the kernel lets them be counted) and sleeps (each one a wake-up).
class PerIteration {
public:
    PerIteration() : PerIteration(g_env->server->pid(), bench::postgresProcesses(g_env->cluster->port())) {}
    // With another process in the server's place (and the database's).
    PerIteration(qint64 server, std::vector<qint64> database)
        : pids_{std::vector<qint64>{QCoreApplication::applicationPid()}, std::vector<qint64>{server},
                std::move(database)}
    {
        for (size_t i = 0; i < pids_.size(); ++i)
            sleeps_[i] = bench::sleepsOf(pids_[i]);
        for (size_t i = 0; i < pids_.size(); ++i)
            calls_[i] = std::make_unique<bench::SyscallCounter>(pids_[i]);
    }

    void finish(benchmark::State& state)
    {
        static const char* const names[] = {"cli", "srv", "db"};
        const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
        qint64 calls[3];
        for (size_t i = 0; i < pids_.size(); ++i)
            calls[i] = calls_[i]->count();
        for (size_t i = 0; i < pids_.size(); ++i) {
            if (pids_[i].empty())
                continue;
            if (calls_[i]->available())
                state.counters[std::string(names[i]) + "_syscalls"] = double(calls[i]) / n;
            state.counters[std::string(names[i]) + "_sleeps"] = double(bench::sleepsOf(pids_[i]) - sleeps_[i]) / n;
        }
    }

private:
    std::array<std::vector<qint64>, 3> pids_;
    std::array<qint64, 3> sleeps_{};
    std::array<std::unique_ptr<bench::SyscallCounter>, 3> calls_;
};

// ---- straight to PostgreSQL ----

// The statements the server keeps prepared on its connections, prepared the
// same way on the direct connection.
struct DirectStatement {
    const char* name;
    const char* sql;
};
constexpr DirectStatement kDirectStatements[] = {
    {"get", "SELECT path, data, version, update_time FROM kv_documents WHERE path = $1"},
    {"begin", "BEGIN"},
    {"lock", "SELECT pg_advisory_xact_lock(k) FROM (SELECT DISTINCT hashtextextended(p, 0) AS k FROM "
             "unnest(ARRAY[$1,$2]::text[]) AS p) AS keys ORDER BY k"},
    {"seq", "SELECT kv_seq($1::int8)"},
    {"upsert", "INSERT INTO kv_documents (path, parent, collection, data, version, update_time) "
               "VALUES ($1, $2, $3, $4::jsonb, kv_seq($5::int8), $6) "
               "ON CONFLICT (path) DO UPDATE SET "
               "data = EXCLUDED.data, version = EXCLUDED.version, update_time = EXCLUDED.update_time"},
    {"change", "INSERT INTO kv_changes (seq, path, data, update_time) VALUES (kv_seq($1::int8), $2, $3::jsonb, $4)"},
    {"commitid", "INSERT INTO kv_commits (id, first_seq, last_seq) VALUES ($1::bytea, kv_seq(1), kv_seq($2::int8))"},
    {"commit", "COMMIT"},
};

bool prepareDirect()
{
    for (const DirectStatement& s : kDirectStatements) {
        PGresult* r = PQprepare(g_env->direct, s.name, s.sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            std::fprintf(stderr, "bench_server: cannot prepare %s: %s\n", s.name, PQresultErrorMessage(r));
        PQclear(r);
        if (!ok)
            return false;
    }
    return true;
}

void sendPrepared(const char* name, std::initializer_list<const char*> values, const int* lengths = nullptr,
                  const int* formats = nullptr)
{
    const std::vector<const char*> v(values);
    PQsendQueryPrepared(g_env->direct, name, int(v.size()), v.data(), lengths, formats, 0);
}

// The statements the server sends for a one-document commit that reads
// nothing stored (pg_document_engine.cpp), in the same one round trip (a
// pipeline).
bool commitDirect(int i, qint64 now)
{
    PGconn* c = g_env->direct;
    // Unique in the run, as the engine's random ids are.
    static int sent = 0;
    const QByteArray cid = QByteArray::number(now) + "-direct-" + QByteArray::number(++sent);
    const QByteArray cidLock = "\x01"
                               "commit:"
                               + cid.toHex();
    const QByteArray path = "direct/d" + QByteArray::number(i % 100);
    const QByteArray json = R"({"n": )" + QByteArray::number(i) + R"(, "t": "texto de prueba"})";
    const QByteArray nowText = QByteArray::number(now);
    const QByteArray parent;
    const QByteArray collection = "direct";
    PQenterPipelineMode(c);
    sendPrepared("begin", {});
    sendPrepared("lock", {path.constData(), cidLock.constData()});
    sendPrepared("seq", {"1"});
    sendPrepared("upsert", {path.constData(), parent.constData(), collection.constData(), json.constData(), "1",
                            nowText.constData()});
    sendPrepared("change", {"1", path.constData(), json.constData(), nowText.constData()});
    {
        const int l[] = {int(cid.size()), 1};
        const int f[] = {1, 0};
        sendPrepared("commitid", {cid.constData(), "1"}, l, f);
    }
    sendPrepared("commit", {});
    PQpipelineSync(c);
    bool ok = true;
    for (int stmt = 0; stmt < 7; ++stmt) {
        while (PGresult* r = PQgetResult(c)) {
            ok = ok && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
            PQclear(r);
        }
    }
    PQclear(PQgetResult(c));  // the sync
    PQexitPipelineMode(c);
    return ok;
}

// ---- read, query, commit ----

// Each request of the iterations awaited in turn by one coroutine on one
// running event loop, as the program's screens await the store (a loop
// started and quit for each call would add the quit's own wake-up), with the
// system calls and sleeps per request of the client, the server and
// PostgreSQL.
void onOneLoop(benchmark::State& state, const std::function<QCoro::Task<bool>()>& request)
{
    bool answered = true;
    PerIteration counted;
    auto iterations = [&]() -> QCoro::Task<> {
        for (auto _ : state)
            answered = co_await request() && answered;
    };
    bench::runTask(iterations());
    counted.finish(state);
    if (!answered)
        fail(state, "a request was not answered as expected");
}

void BM_Server_Get(benchmark::State& state)
{
    const DocumentReference ref = g_env->client->doc(QStringLiteral("empresas/e1/registros/r7"));
    onOneLoop(state, [&ref]() -> QCoro::Task<bool> {
        const DocumentSnapshot s = co_await ref.get();
        co_return s.exists();
    });
}

// "unlisten" on a connection that does not listen: the server answers it
// without PostgreSQL, through the same client engine and connection as a read.
void BM_Server_RoundTrip(benchmark::State& state)
{
    onOneLoop(state, []() -> QCoro::Task<bool> {
        co_await g_env->store->call(QStringLiteral("unlisten"), QCborMap());
        co_return true;
    });
}

// ---- the machine's floor: bare TLS between two processes ----

// The plain text of BM_Server_RoundTrip's request and answer as TLS carries
// them: the WebSocket frame (a client's masked) around each CBOR message.
constexpr int kEchoRequestBytes = 30;
constexpr int kEchoAnswerBytes = 22;
constexpr char kEchoPeerFlag[] = "--tls-echo-peer";

bool readWhole(SSL* ssl, char* to, int size)
{
    while (size > 0) {
        const int n = SSL_read(ssl, to, size);
        if (n <= 0)
            return false;
        to += n;
        size -= n;
    }
    return true;
}

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The peer (this program started again with kEchoPeerFlag, certificate,
// key): listens on loopback, says its port on its standard output, and
// answers each request of the one connection it takes until it ends.
int runEchoPeer(const char* certificate, const char* key)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, certificate) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1)
        return 1;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_read_ahead(ctx, 1);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::printf("%d\n", int(ntohs(address.sin_port)));
    std::fflush(stdout);
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0)
        return 1;
    noDelay(fd);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1)
        return 1;
    char request[kEchoRequestBytes];
    const char answer[kEchoAnswerBytes] = {};
    while (readWhole(ssl, request, kEchoRequestBytes))
        if (SSL_write(ssl, answer, kEchoAnswerBytes) != kEchoAnswerBytes)
            break;
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    return 0;
}

void BM_Tls_RoundTrip(benchmark::State& state)
{
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(),
               {QString::fromLatin1(kEchoPeerFlag), g_env->credentials.certificateFile, g_env->credentials.keyFile});
    QByteArray said;
    while (!said.contains('\n') && peer.waitForReadyRead(30000))
        said += peer.readAllStandardOutput();
    const int port = said.trimmed().toInt();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_load_verify_locations(ctx, g_env->credentials.caFile.toLocal8Bit().constData(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // A record in one read of the socket, as at both of our ends.
    SSL_CTX_set_read_ahead(ctx, 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    bool ok = port > 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        noDelay(fd);
        ok = SSL_connect(ssl) == 1;
    }
    const char request[kEchoRequestBytes] = {};
    char answer[kEchoAnswerBytes];
    // Counted as the server's round trip is, the peer in the server's place.
    PerIteration counted(peer.processId(), {});
    for (auto _ : state) {
        if (!ok)
            break;
        ok =
            SSL_write(ssl, request, kEchoRequestBytes) == kEchoRequestBytes && readWhole(ssl, answer, kEchoAnswerBytes);
    }
    counted.finish(state);
    if (!ok) {
        ERR_clear_error();
        fail(state, "the TLS peer did not answer");
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(ctx);
    if (!peer.waitForFinished(30000))
        peer.kill();
}

void BM_Libpq_Get(benchmark::State& state)
{
    const char* path = "empresas/e1/registros/r7";
    PerIteration counted;
    for (auto _ : state) {
        PGresult* r = PQexecPrepared(g_env->direct, "get", 1, &path, nullptr, nullptr, 0);
        if (PQntuples(r) != 1) {
            PQclear(r);
            return fail(state, "missing row");
        }
        benchmark::DoNotOptimize(PQgetvalue(r, 0, 1));
        PQclear(r);
    }
    counted.finish(state);
}

Query workerDays()
{
    return g_env->client->collection(QStringLiteral("empresas/e1/registros"))
        .where(QStringLiteral("workerUid"), QStringLiteral("=="), QStringLiteral("w7"))
        .where(QStringLiteral("fecha"), QStringLiteral(">="), QStringLiteral("2024-01-10"))
        .where(QStringLiteral("fecha"), QStringLiteral("<"), QStringLiteral("2024-01-20"))
        .orderBy(QStringLiteral("fecha"));
}

void BM_Server_Query(benchmark::State& state)
{
    const Query q = workerDays();
    for (auto _ : state) {
        const QuerySnapshot s = bench::runTask(q.get());
        if (s.size() != 10)
            return fail(state, "unexpected result size " + std::to_string(s.size()));
    }
}

// The statement the server makes of workerDays() (pg_query.cpp), with the
// same parameters.
void BM_Libpq_Query(benchmark::State& state)
{
    const char* sql =
        "SELECT path, data, version, update_time FROM kv_documents WHERE collection = $1 AND parent = $2 AND "
        "(kv_key((data #> ARRAY[$3]::text[])) = $4) AND (kv_key((data #> ARRAY[$5]::text[])) >= $6) AND "
        "(kv_key((data #> ARRAY[$7]::text[])) < $8) ORDER BY kv_key((data #> ARRAY[$9]::text[])),path LIMIT $10";
    auto key = [](const QString& s) { return codec::sortKey(QVariant(s)); };
    const std::vector<QByteArray> bound{"registros", "empresas/e1",
                                        "workerUid", key(QStringLiteral("w7")),
                                        "fecha",     key(QStringLiteral("2024-01-10")),
                                        "fecha",     key(QStringLiteral("2024-01-20")),
                                        "fecha",     QByteArray()};
    const std::vector<size_t> keys{3, 5, 7};
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    for (size_t i = 0; i < bound.size(); ++i) {
        const bool isKey = std::find(keys.begin(), keys.end(), i) != keys.end();
        values.push_back(i == 9 ? nullptr : bound[i].constData());
        lengths.push_back(int(bound[i].size()));
        formats.push_back(isKey ? 1 : 0);
        types.push_back(i == 9 ? 20 : isKey ? 17 : 25);
    }
    for (auto _ : state) {
        PGresult* r = PQexecParams(g_env->direct, sql, int(bound.size()), types.data(), values.data(), lengths.data(),
                                   formats.data(), 0);
        if (PQntuples(r) != 10) {
            const std::string why = std::string("unexpected rows: ") + PQresultErrorMessage(r);
            PQclear(r);
            return fail(state, why);
        }
        PQclear(r);
    }
}

// A one-document commit through the server.
QCoro::Task<bool> commitViaServer(int i)
{
    const DocumentReference doc = g_env->client->doc(QStringLiteral("viaserver/d%1").arg(i % 100));
    const QVariantMap data{{QStringLiteral("n"), i}, {QStringLiteral("t"), QStringLiteral("texto de prueba")}};
    co_await doc.set(data);
    co_return true;
}

void BM_Server_Commit(benchmark::State& state)
{
    int i = 0;
    onOneLoop(state, [&i] { return commitViaServer(++i); });
}

void BM_Libpq_Commit(benchmark::State& state)
{
    int i = 0;
    PerIteration counted;
    for (auto _ : state) {
        if (!commitDirect(++i, QDateTime::currentMSecsSinceEpoch() * 1000))
            return fail(state, "commit refused");
    }
    counted.finish(state);
}

// ---- each request paired with its libpq reference ----

// In every iteration the request through the server and the same work over
// libpq, one right after the other (which goes first alternates), each
// timed on its own. The server's side is awaited by one coroutine on one
// running event loop, as the program's screens await the store, not on a
// loop started and quit for each call. The time shown is the server's;
// "paired_ratio" is the server's total over libpq's: both see the machine
// alike, however much else runs on it meanwhile.
void pairedWithLibpq(benchmark::State& state, const std::function<QCoro::Task<bool>()>& viaServer,
                     const std::function<bool()>& viaLibpq)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration server{};
    Clock::duration direct{};
    bool answered = true;
    auto iterations = [&]() -> QCoro::Task<> {
        bool serverFirst = true;
        for (auto _ : state) {
            for (int side = 0; side < 2; ++side) {
                const Clock::time_point started = Clock::now();
                if ((side == 0) != serverFirst) {
                    answered = viaLibpq() && answered;
                    direct += Clock::now() - started;
                    continue;
                }
                answered = co_await viaServer() && answered;
                const Clock::duration took = Clock::now() - started;
                server += took;
                state.SetIterationTime(std::chrono::duration<double>(took).count());
            }
            serverFirst = !serverFirst;
        }
    };
    bench::runTask(iterations());
    if (!answered)
        return fail(state, "a request was not answered as expected");
    if (direct.count() > 0)
        state.counters["paired_ratio"] = double(server.count()) / double(direct.count());
}

void BM_Paired_Get(benchmark::State& state)
{
    const DocumentReference ref = g_env->client->doc(QStringLiteral("empresas/e1/registros/r7"));
    pairedWithLibpq(
        state,
        [&ref]() -> QCoro::Task<bool> {
            const DocumentSnapshot s = co_await ref.get();
            co_return s.exists();
        },
        [] {
            const char* path = "empresas/e1/registros/r7";
            PGresult* r = PQexecPrepared(g_env->direct, "get", 1, &path, nullptr, nullptr, 0);
            const bool found = PQntuples(r) == 1;
            PQclear(r);
            return found;
        });
}

void BM_Paired_Commit(benchmark::State& state)
{
    int i = 0;
    int j = 0;
    pairedWithLibpq(
        state, [&i] { return commitViaServer(++i); },
        [&j] { return commitDirect(++j, QDateTime::currentMSecsSinceEpoch() * 1000); });
}

BENCHMARK(BM_Paired_Get)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paired_Commit)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Server_Get)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Server_RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tls_RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libpq_Get)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Server_Query)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libpq_Query)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Server_Commit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libpq_Commit)->Unit(benchmark::kMicrosecond);

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// ---- a change reaching many live lists ----

void liveLists(benchmark::State& state, int connections, int listsPerConnection)
{
    std::vector<std::shared_ptr<Database>> dbs;
    std::vector<ListenerRegistration> lists;
    const qint64 total = qint64(connections) * listsPerConnection;
    std::vector<double> delays;
    qint64 stamp = -1;
    QElapsedTimer clock;
    clock.start();
    qint64 writtenAt = 0;
    qint64 arrived = 0;
    for (int c = 0; c < connections; ++c) {
        dbs.push_back(Database::create(newClient()));
        for (int l = 0; l < listsPerConnection; ++l) {
            // Lists of the same collection, each its own query.
            lists.push_back(dbs.back()
                                ->collection(QStringLiteral("live"))
                                .where(QStringLiteral("grupo"), QStringLiteral("=="), QStringLiteral("todos"))
                                .limit(100 + l)
                                .snapshots([&](const QuerySnapshot& s) {
                                    for (const DocumentSnapshot& d : s.docs()) {
                                        if (d.value(QStringLiteral("stamp")).toLongLong() == stamp && stamp >= 0) {
                                            delays.push_back(double(clock.nsecsElapsed() - writtenAt) / 1e9);
                                            ++arrived;
                                        }
                                    }
                                }));
        }
    }
    auto writer = Database::create(newClient());
    const DocumentReference doc = writer->doc(QStringLiteral("live/x"));
    bench::runTask(doc.set({{QStringLiteral("grupo"), QStringLiteral("todos")}, {QStringLiteral("stamp"), -1}}));
    QEventLoop settle;
    QTimer::singleShot(g_smoke ? 200 : 1000, &settle, &QEventLoop::quit);
    settle.exec();
    int rounds = 0;
    for (auto _ : state) {
        delays.clear();
        arrived = 0;
        stamp = ++rounds;
        writtenAt = clock.nsecsElapsed();
        bench::runTask(doc.set({{QStringLiteral("grupo"), QStringLiteral("todos")}, {QStringLiteral("stamp"), stamp}}));
        QEventLoop wait;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (arrived >= total)
                wait.quit();
        });
        poll.start(1);
        QTimer::singleShot(30000, &wait, &QEventLoop::quit);
        wait.exec();
        if (arrived < total)
            return fail(state, "a list missed the change");
        state.SetIterationTime(*std::max_element(delays.begin(), delays.end()));
    }
    state.counters["p50_ms"] = percentile(delays, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(delays, 0.99) * 1e3;
}

void BM_Server_ChangeTo1List(benchmark::State& s)
{
    liveLists(s, 1, 1);
}
void BM_Server_ChangeTo1000Lists(benchmark::State& s)
{
    liveLists(s, 20, g_smoke ? 5 : 50);
}
BENCHMARK(BM_Server_ChangeTo1List)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Server_ChangeTo1000Lists)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// ---- memory per client ----

qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void BM_Server_MemoryPerClient(benchmark::State& state)
{
    const int clients = g_smoke ? 20 : 500;
    for (auto _ : state) {
        testsupport::ServerProcess server(g_env->cluster->conninfo(), g_env->credentials,
                                          QStringList{QStringLiteral("--no-enforce-rules")});
        if (!server.start())
            return fail(state, "server did not start");
        auto idle = Database::create(
            std::make_shared<RemoteDocumentStore>(testsupport::remoteOptions(server.url(), g_env->credentials)));
        bench::runTask(idle->doc(QStringLiteral("warm/up")).get());
        const qint64 before = residentBytes(server.pid());
        std::vector<std::shared_ptr<Database>> dbs;
        for (int c = 0; c < clients; ++c) {
            dbs.push_back(Database::create(
                std::make_shared<RemoteDocumentStore>(testsupport::remoteOptions(server.url(), g_env->credentials))));
            bench::runTask(dbs.back()->doc(QStringLiteral("warm/up")).get());
        }
        const qint64 after = residentBytes(server.pid());
        state.counters["bytes_per_client"] = double(after - before) / clients;
        state.counters["server_rss_mb"] = double(after) / (1024 * 1024);
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_Server_MemoryPerClient)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void seed()
{
    const int records = kWorkers * (g_smoke ? 40 : g_days);
    for (int start = 0; start < records; start += 400) {
        WriteBatch batch = g_env->client->batch();
        for (int i = start; i < std::min(records, start + 400); ++i)
            batch.set(g_env->client->doc(QStringLiteral("empresas/e1/registros/r%1").arg(i)), record(i));
        bench::runTask(batch.commit());
    }
}

// Notes the runs that failed, on top of the medians and ratios.
class ServerReporter : public RatioReporter {
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            g_failed = g_failed || r.error_occurred;
        RatioReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        RatioReporter::Finalize();
        const double trip = median("BM_Server_RoundTrip");
        if (trip <= 0)
            return;
        if (const double tls = median("BM_Tls_RoundTrip"); tls > 0)
            std::printf("  round trip without PostgreSQL %s; the same sizes over bare TLS between two processes %s "
                        "(%.2fx)\n",
                        human(trip).c_str(), human(tls).c_str(), trip / tls);
        // What a request through the server could at best cost against its
        // libpq reference over this transport: the hop to the server and
        // back, then the same work on PostgreSQL.
        const auto floorOf = [&](const char* what, const char* viaServer, const char* viaLibpq) {
            const double pg = median(viaLibpq);
            const double through = median(viaServer);
            if (pg <= 0 || through <= 0)
                return;
            std::printf("  %s's floor: (round trip without PostgreSQL %s + libpq %s %s) / libpq %s = %.2fx; "
                        "the server's %s is %.2fx that sum\n",
                        what, human(trip).c_str(), what, human(pg).c_str(), what, (trip + pg) / pg, what,
                        through / (trip + pg));
        };
        floorOf("get", "BM_Server_Get", "BM_Libpq_Get");
        floorOf("commit", "BM_Server_Commit", "BM_Libpq_Commit");
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kEchoPeerFlag) == 0)
        return runEchoPeer(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    g_smoke = bench::isSmokeRun(argc, argv);
    Env env;
    g_env = &env;
    env.folder = std::make_unique<QTemporaryDir>();
    env.credentials = testsupport::makeServerCredentials(env.folder->filePath(QStringLiteral("tls")));
    env.cluster = std::make_unique<testsupport::PostgresCluster>();
    env.cluster->start();
    // The engine is measured as its trusted clients use it, on raw paths.
    env.server = std::make_unique<testsupport::ServerProcess>(env.cluster->conninfo(), env.credentials,
                                                              QStringList{QStringLiteral("--no-enforce-rules")});
    if (!env.cluster->running() || !env.server->start()) {
        std::fprintf(stderr, "bench_server: PostgreSQL or the server did not start\n");
        return 1;
    }
    env.direct = PQconnectdb(env.cluster->conninfo().toUtf8().constData());
    if (!prepareDirect())
        return 1;
    env.store = newClient();
    env.client = Database::create(env.store);
    seed();

    std::string repetitions;
    int n = 0;
    std::vector<char*> args = bench::argumentsWithRepetitions(argc, argv, 5, 1, repetitions, n);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + n, interleave.data());
    ++n;
    benchmark::Initialize(&n, args.data());
    ServerReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_Server_Get", "BM_Libpq_Get"},
        {"BM_Server_Query", "BM_Libpq_Query"},
        {"BM_Server_Commit", "BM_Libpq_Commit"},
        {"BM_Server_ChangeTo1000Lists", "BM_Server_ChangeTo1List"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    env.client.reset();
    env.store.reset();
    PQfinish(env.direct);
    env.server.reset();
    env.cluster.reset();
    return g_failed ? 1 : 0;
}

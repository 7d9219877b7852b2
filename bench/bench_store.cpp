// The document store on a file of registros, each figure against a fair
// reference measured in the same run:
// - an empty job to the store's thread and back, against a coroutine
//   resumed by an event of the loop (the least any answer on the loop costs);
// - a small query (a worker's month, the first 20) and a larger one (a
//   worker's month range) against the same SQL on the same file and index,
//   its rows decoded by the store's own decoder; the store's rows must be
//   the SQL's rows, or the run fails;
//   the same two also paired in each iteration (the steadier ratio);
// - the longest stall of the event loop while a query of every record (the
//   200,000) runs and its answer is let go, against that query's time (1.0:
//   the loop waited for the whole query), and what freeing that answer on
//   the caller's thread would cost, against what letting go of it costs
//   the caller;
// - writes (one record, a 400-record batch, a 400-record batch delete)
//   against the same rows, encoded by the store's own encoder, written by
//   the same statements by hand, and into a table without the expression
//   indexes (what the indexes cost); one write also paired with its SQL in
//   every iteration. Neither side copies the log into the file inside a
//   timed commit (SqlWriter);
// - a write seen by one live list holding the record, by 50 lists of the
//   same query and by 50 different lists that all hold it, against the
//   same write seen by the one list, and with nobody listening;
// - a change made by another process reaching a listener (median and 90th
//   percentile), against the same in one process;
// - transactional increments from 2 and 4 processes at once against the same
//   number of increments from one process;
// - a second of an idle program with a live list on a file, against the
//   same event loop without a store (the counter: wake-ups a second).
// KALVENTO_BENCH_STORE_RECORDS sets the number of records (200,000 unless
// the run is a brief smoke run, which uses 20,000).
#include "bench_ratio.h"
#include "bench_support.h"

#include "platform/store/database.h"
#include "platform/store/snapshots.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/store_worker.h"
#include "platform/store/value_codec.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

namespace {

constexpr int kWorkers = 200;
constexpr int kDays = 365;
const QString kParent = QStringLiteral("empresas/e1");

int g_records = 200000;
bool g_smoke = false;

QString fecha(int day)
{
    return QDate(2024, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

// One clock for every process on the machine.
qint64 monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

QVariantMap record(int i)
{
    const int day = (i / kWorkers) % kDays;
    return {
        {QStringLiteral("workerUid"), QStringLiteral("w%1").arg(i % kWorkers)},
        {QStringLiteral("fecha"), fecha(day)},
        {QStringLiteral("estado"), (i % 7 == 0) ? QStringLiteral("pendiente") : QStringLiteral("aprobado")},
        {QStringLiteral("horaEntrada"),
         QVariant::fromValue(cloud::Timestamp(1704096000000000LL + qint64(i) * 60000000))},
        {QStringLiteral("horaSalida"),
         QVariant::fromValue(cloud::Timestamp(1704124800000000LL + qint64(i) * 60000000))},
        {QStringLiteral("minutosTrabajados"), QVariant::fromValue<qint64>(480)},
        {QStringLiteral("horasFacturadas"), 8.0},
        {QStringLiteral("nombreTrabajador"), QStringLiteral("Trabajador %1").arg(i % kWorkers)},
        {QStringLiteral("notas"), cloud::nullValue()},
    };
}

using bench::runTask;

// A raw connection to the benchmark file with the store's functions declared.
struct RawConnection {
    sqlite3* db = nullptr;
    explicit RawConnection(const QString& file)
    {
        // Without SQLite's own locking per call, as the store opens its
        // connection (each connection is used by one thread at a time).
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 5000);
        cloud::SqliteDocumentStore::registerFunctions(db);
        // The store's own connection settings, so that only the work differs.
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA cache_size=-32768");
        exec("PRAGMA mmap_size=1073741824");
    }
    ~RawConnection()
    {
        sqlite3_close(db);
    }
    void exec(const char* sql) const
    {
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
};

// The file with the records, made once per process, plus a copy of the
// documents table without the expression indexes. The store measured opens
// the finished file, as the program does at start-up, so that its connection
// and the hand-written SQL's start alike: the connection that wrote the
// records keeps a page cache table sized for all of them, which SQLite walks
// whole whenever another connection's commit makes it drop its cache (in a
// paired write, every iteration).
struct Dataset {
    QTemporaryDir dir;
    QString file;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;

    Dataset()
    {
        file = dir.filePath(QStringLiteral("bench.db"));
        QElapsedTimer t;
        t.start();
        {
            cloud::SqliteDocumentStore builder(file);
            QList<cloud::WriteOp> ops;
            for (int i = 0; i < g_records; ++i) {
                ops.append({cloud::WriteOp::Kind::Set,
                            kParent + QStringLiteral("/registros/r%1").arg(i, 7, 10, QLatin1Char('0')), record(i)});
                if (ops.size() == 2000 || i + 1 == g_records) {
                    builder.commitNow(ops);
                    ops.clear();
                }
            }
        }
        store = std::make_shared<cloud::SqliteDocumentStore>(file);
        db = cloud::Database::create(store);
        RawConnection raw(file);
        raw.exec(
            "CREATE TABLE plain(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL,"
            " collection TEXT NOT NULL, data TEXT NOT NULL, version INTEGER NOT NULL, update_time INTEGER NOT NULL)");
        raw.exec("CREATE INDEX plain_scope ON plain(collection, parent, path)");
        raw.exec("INSERT INTO plain(path, parent, collection, data, version, update_time)"
                 " SELECT path, parent, collection, data, version, update_time FROM documents");
        std::printf("dataset: %d records written in %.1f s\n", g_records, double(t.elapsed()) / 1000);
    }
};

Dataset& dataset()
{
    static Dataset d;
    return d;
}

// ---------------------------------------------------------------- round trip

// An empty job through a store worker's thread and back to the coroutine
// that waits for it.
void BM_Store_EmptyRoundTrip(benchmark::State& state)
{
    cloud::detail::StoreWorker worker;
    auto once = [&]() -> QCoro::Task<int> {
        cloud::detail::JobAwaiter<int> job(worker, false, [] { return 1; });
        co_return co_await job;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(once()));
}
BENCHMARK(BM_Store_EmptyRoundTrip)->Unit(benchmark::kMicrosecond);

// A coroutine resumed by an event posted to the loop it waits on.
void BM_Loop_PostedEventRoundTrip(benchmark::State& state)
{
    QObject context;
    struct Posted {
        QObject* context;
        bool await_ready() const
        {
            return false;
        }
        void await_suspend(std::coroutine_handle<> h)
        {
            QMetaObject::invokeMethod(
                context, [h] { h.resume(); }, Qt::QueuedConnection);
        }
        int await_resume() const
        {
            return 1;
        }
    };
    auto once = [&]() -> QCoro::Task<int> { co_return co_await Posted{&context}; };
    for (auto _ : state)
        benchmark::DoNotOptimize(runTask(once()));
}
BENCHMARK(BM_Loop_PostedEventRoundTrip)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- queries

// A worker's records between two days ordered by day, optionally the first
// `limit`, by hand-written SQL on the store's own index; the rows decoded by
// the store's own decoder. Returns the paths in order.
struct SqlRange {
    sqlite3_stmt* stmt = nullptr;
    SqlRange(sqlite3* db, int limit)
    {
        const QByteArray sql =
            "SELECT path, data, version, update_time FROM documents WHERE collection='registros' AND parent=?1"
            " AND kv_key(json_type(data,'$.\"workerUid\"'),json_extract(data,'$.\"workerUid\"'))=?2"
            " AND kv_key(json_type(data,'$.\"fecha\"'),json_extract(data,'$.\"fecha\"')) BETWEEN ?3 AND ?4"
            " ORDER BY kv_key(json_type(data,'$.\"fecha\"'),json_extract(data,'$.\"fecha\"')), path LIMIT "
            + QByteArray::number(limit);
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    }
    ~SqlRange()
    {
        sqlite3_finalize(stmt);
    }
    QList<cloud::StoredDocument> run(const QString& worker, int fromDay, int toDay) const
    {
        const QByteArray parent = kParent.toUtf8();
        const QByteArray w = cloud::codec::sortKey(worker);
        const QByteArray lo = cloud::codec::sortKey(fecha(fromDay));
        const QByteArray hi = cloud::codec::sortKey(fecha(toDay));
        sqlite3_bind_text(stmt, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, w.constData(), int(w.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, lo.constData(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 4, hi.constData(), int(hi.size()), SQLITE_STATIC);
        QList<cloud::StoredDocument> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            cloud::StoredDocument doc;
            doc.path = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                         sqlite3_column_bytes(stmt, 0));
            doc.data = cloud::codec::decodeDocument(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                                    sqlite3_column_bytes(stmt, 1));
            doc.version = sqlite3_column_int64(stmt, 2);
            doc.updateTimeMicros = sqlite3_column_int64(stmt, 3);
            out.append(std::move(doc));
        }
        sqlite3_reset(stmt);
        return out;
    }
};

cloud::Query storeRange(Dataset& d, const QString& worker, int fromDay, int toDay, int limit)
{
    cloud::Query q = d.db->collection(kParent + QStringLiteral("/registros"))
                         .where(QStringLiteral("workerUid"), QStringLiteral("=="), worker)
                         .where(QStringLiteral("fecha"), QStringLiteral(">="), fecha(fromDay))
                         .where(QStringLiteral("fecha"), QStringLiteral("<="), fecha(toDay))
                         .orderBy(QStringLiteral("fecha"));
    return limit > 0 ? q.limit(limit) : q;
}

// The days of each worker's month (the dataset gives a worker one record a
// day) and the ranges measured: a month's first 20 records, and a month.
constexpr int kMonthFrom = 30;
constexpr int kMonthTo = 60;

// Fails the benchmark unless the store answers with the SQL's rows for a
// few workers.
bool sameRowsAsSql(benchmark::State& state, int limit)
{
    Dataset& d = dataset();
    RawConnection raw(d.file);
    SqlRange sql(raw.db, limit > 0 ? limit : 1000000);
    for (int w : {0, 7, kWorkers - 1}) {
        const QString worker = QStringLiteral("w%1").arg(w);
        const QList<cloud::StoredDocument> expected = sql.run(worker, kMonthFrom, kMonthTo);
        const cloud::QuerySnapshot got = runTask(storeRange(d, worker, kMonthFrom, kMonthTo, limit).get());
        bool same = expected.size() == got.size() && !expected.isEmpty();
        for (int i = 0; same && i < got.size(); ++i)
            same = got.docs()[i].reference().path() == expected[i].path && got.docs()[i].data() == expected[i].data;
        if (!same) {
            state.SkipWithError("the store and the hand-written SQL return different rows");
            return false;
        }
    }
    return true;
}

void sqlRange(benchmark::State& state, int limit)
{
    Dataset& d = dataset();
    RawConnection raw(d.file);
    SqlRange sql(raw.db, limit > 0 ? limit : 1000000);
    int worker = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const QList<cloud::StoredDocument> out =
            sql.run(QStringLiteral("w%1").arg(worker++ % kWorkers), kMonthFrom, kMonthTo);
        rows += size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows/query"] = double(rows) / double(state.iterations());
}

void storeRangeQuery(benchmark::State& state, int limit)
{
    if (!sameRowsAsSql(state, limit))
        return;
    Dataset& d = dataset();
    int worker = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const cloud::QuerySnapshot snap =
            runTask(storeRange(d, QStringLiteral("w%1").arg(worker++ % kWorkers), kMonthFrom, kMonthTo, limit).get());
        rows += size_t(snap.size());
        benchmark::DoNotOptimize(snap);
    }
    state.counters["rows/query"] = double(rows) / double(state.iterations());
}

void BM_Sql_WorkerMonthFirst20(benchmark::State& s)
{
    sqlRange(s, 20);
}
void BM_Store_WorkerMonthFirst20(benchmark::State& s)
{
    storeRangeQuery(s, 20);
}
void BM_Sql_WorkerDateRange(benchmark::State& s)
{
    sqlRange(s, 0);
}
void BM_Store_WorkerDateRange(benchmark::State& s)
{
    storeRangeQuery(s, 0);
}
// In every iteration, `next` (untimed) chooses what both sides work on;
// then `onStore` and `onSql` run one after the other, the order alternating,
// each timed on its own: the time shown is the store's, and "paired_ratio"
// the store's total over the SQL's. Both see the machine alike even when its
// speed moves between repetitions. `onStore` hands back the store's task,
// awaited by one coroutine on one running event loop, as a screen awaits the
// store on the program's loop: an event loop started and quit for each call
// (runTask) would add a wake-up of its own that no caller in the program
// pays.
template <class Next, class OnStore, class OnSql>
void runPaired(benchmark::State& state, Next next, OnStore onStore, OnSql onSql)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration storeTotal{}, sqlTotal{};
    auto loop = [&]() -> QCoro::Task<> {
        bool storeFirst = true;
        for (auto _ : state) {
            next();
            Clock::duration storeTime{}, sqlTime{};
            for (int turn = 0; turn < 2; ++turn) {
                const auto start = Clock::now();
                if ((turn == 0) == storeFirst) {
                    auto task = onStore();
                    co_await task;
                    storeTime = Clock::now() - start;
                } else {
                    onSql();
                    sqlTime = Clock::now() - start;
                }
            }
            storeFirst = !storeFirst;
            storeTotal += storeTime;
            sqlTotal += sqlTime;
            state.SetIterationTime(std::chrono::duration<double>(storeTime).count());
        }
    };
    runTask(loop());
    if (sqlTotal.count() > 0)
        state.counters["paired_ratio"] = double(storeTotal.count()) / double(sqlTotal.count());
}

// The store's query and the same SQL for the same worker, paired in every
// iteration: the separate benchmarks above cannot promise that the two see
// the machine alike.
void pairedRange(benchmark::State& state, int limit)
{
    if (!sameRowsAsSql(state, limit))
        return;
    Dataset& d = dataset();
    RawConnection raw(d.file);
    SqlRange sql(raw.db, limit > 0 ? limit : 1000000);
    int worker = 0;
    QString w;
    runPaired(
        state, [&] { w = QStringLiteral("w%1").arg(worker++ % kWorkers); },
        [&]() -> QCoro::Task<> {
            const cloud::QuerySnapshot snap = co_await storeRange(d, w, kMonthFrom, kMonthTo, limit).get();
            benchmark::DoNotOptimize(snap);
        },
        [&] {
            const QList<cloud::StoredDocument> out = sql.run(w, kMonthFrom, kMonthTo);
            benchmark::DoNotOptimize(out);
        });
}

void BM_Paired_WorkerMonthFirst20(benchmark::State& s)
{
    pairedRange(s, 20);
}
void BM_Paired_WorkerDateRange(benchmark::State& s)
{
    pairedRange(s, 0);
}
BENCHMARK(BM_Paired_WorkerMonthFirst20)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Paired_WorkerDateRange)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Sql_WorkerMonthFirst20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_WorkerMonthFirst20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sql_WorkerDateRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_WorkerDateRange)->Unit(benchmark::kMicrosecond);

// The largest answer a screen may be handed: every record of the dataset
// (200,000; the records the write benchmarks add have ids after "s" and are
// left out, so that every repetition reads the same rows).
cloud::Query everyRecord(Dataset& d)
{
    return d.db->collection(kParent + QStringLiteral("/registros"))
        .where(QStringLiteral("__name__"), QStringLiteral("<"), QStringLiteral("s"));
}

// The query to its answer, the answer then let go.
void BM_Store_LargeAnswer(benchmark::State& state)
{
    Dataset& d = dataset();
    size_t rows = 0;
    for (auto _ : state) {
        const cloud::QuerySnapshot snap = runTask(everyRecord(d).get());
        rows += size_t(snap.size());
    }
    state.counters["rows/query"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_Store_LargeAnswer)->Unit(benchmark::kMillisecond);

// The same query while a 1 ms timer runs on the event loop: the figure is the
// longest time the loop went without turning, from the query's start until
// its answer has been let go the way every caller lets go of one (the last
// copy going out of scope), to set against the query's own time (1.0: the
// loop waited for the whole query). worst_stall_ms: the longest of all
// iterations.
void BM_Store_LargeAnswerLoopStall(benchmark::State& state)
{
    Dataset& d = dataset();
    double ticks = 0;
    size_t rows = 0;
    qint64 worstOfAll = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 worst = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
            ++ticks;
        });
        timer.start(1);
        clock.start();
        {
            const cloud::QuerySnapshot answer = runTask(everyRecord(d).get());
            rows += size_t(answer.size());
        }
        worst = std::max(worst, clock.nsecsElapsed() - last);
        worstOfAll = std::max(worstOfAll, worst);
        state.SetIterationTime(double(worst) / 1e9);
    }
    state.counters["ticks/query"] = ticks / double(state.iterations());
    state.counters["rows/query"] = double(rows) / double(state.iterations());
    state.counters["worst_stall_ms"] = double(worstOfAll) / 1e6;
}
BENCHMARK(BM_Store_LargeAnswerLoopStall)->Unit(benchmark::kMillisecond)->UseManualTime();

// What letting go of the answer costs the thread that lets go of it, as
// any caller does (its last copy going out of scope). worst_ms: the longest
// single let-go.
void BM_Store_LargeAnswerLetGo(benchmark::State& state)
{
    Dataset& d = dataset();
    qint64 worst = 0;
    for (auto _ : state) {
        std::optional<cloud::QuerySnapshot> answer = runTask(everyRecord(d).get());
        QElapsedTimer clock;
        clock.start();
        answer.reset();
        const qint64 took = clock.nsecsElapsed();
        worst = std::max(worst, took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.counters["worst_ms"] = double(worst) / 1e6;
}
// Each answer takes a second to read, untimed: a few are enough.
BENCHMARK(BM_Store_LargeAnswerLetGo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// What the answer costs to free on the thread that lets go of it, had it
// not gone to the background: its documents and changes, held apart from
// the snapshot, freed here. The time shown is the freeing alone.
void BM_Store_LargeAnswerFreedInPlace(benchmark::State& state)
{
    Dataset& d = dataset();
    for (auto _ : state) {
        state.PauseTiming();
        QList<cloud::DocumentSnapshot> docs;
        QList<cloud::DocumentChange> changes;
        {
            const cloud::QuerySnapshot answer = runTask(everyRecord(d).get());
            docs = answer.docs();
            changes = answer.docChanges();
        }
        state.ResumeTiming();
        docs = {};
        changes = {};
    }
}
BENCHMARK(BM_Store_LargeAnswerFreedInPlace)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- writes

// Hand-written SQL writing `size` records as one transaction (or deleting
// them) with the statements the store uses: the rows encoded by the store's
// own encoder, numbered by the store's counter, under the same company as the
// store's own writes and at the same end of its paths (a company of their
// own would put every key at the end of each index, a cheaper place to
// write than among the company's records).
class SqlWriter {
public:
    SqlWriter(const QString& file, const char* table, int size) : raw_(file), table_(table), size_(size)
    {
        // Its commits never copy the log into the file, as the store's
        // commits never do (the store copies it on a connection of its own,
        // beside them): the copy is made untimed between measurements
        // instead (copyLogIfLong). SQLite's default copies a full log inside
        // the commit that fills it; with the log shared, the reference's
        // commits copied the store's pages too, and its figure held work of
        // the store's.
        sqlite3_wal_hook(raw_.db, &SqlWriter::logGrew, this);
        const QByteArray insertSql =
            QByteArray("INSERT INTO ") + table
            + "(path, parent, collection, data, version, update_time) VALUES(?1,?2,'registros',?3,?4,?5)"
              " ON CONFLICT(path) DO UPDATE SET data=excluded.data, version=excluded.version,"
              " update_time=excluded.update_time";
        const QByteArray deleteSql = QByteArray("DELETE FROM ") + table + " WHERE path=?1";
        sqlite3_prepare_v2(raw_.db, insertSql.constData(), -1, &insert_, nullptr);
        sqlite3_prepare_v2(raw_.db, deleteSql.constData(), -1, &remove_, nullptr);
        sqlite3_prepare_v2(raw_.db, "SELECT value FROM store_meta WHERE key='seq'", -1, &seqRead_, nullptr);
        sqlite3_prepare_v2(raw_.db, "UPDATE store_meta SET value = ?1 WHERE key='seq'", -1, &seqWrite_, nullptr);
    }
    ~SqlWriter()
    {
        for (sqlite3_stmt* stmt : {insert_, remove_, seqRead_, seqWrite_})
            sqlite3_finalize(stmt);
    }
    SqlWriter(const SqlWriter&) = delete;
    SqlWriter& operator=(const SqlWriter&) = delete;

    void writeRows(int round, bool del)
    {
        const QByteArray parent = kParent.toUtf8();
        raw_.exec("BEGIN IMMEDIATE");
        qint64 seq = 0;
        if (sqlite3_step(seqRead_) == SQLITE_ROW)
            seq = sqlite3_column_int64(seqRead_, 0);
        sqlite3_reset(seqRead_);
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        for (int k = 0; k < size_; ++k) {
            const QByteArray path =
                parent + "/registros/sql_" + table_ + QByteArray::number(round) + "_" + QByteArray::number(k);
            sqlite3_stmt* s = del ? remove_ : insert_;
            sqlite3_bind_text(s, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
            if (!del) {
                const QByteArray json = cloud::codec::encodeDocument(record(k));
                sqlite3_bind_text(s, 2, parent.constData(), int(parent.size()), SQLITE_STATIC);
                sqlite3_bind_text(s, 3, json.constData(), int(json.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 4, ++seq);
                sqlite3_bind_int64(s, 5, now);
            }
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_bind_int64(seqWrite_, 1, seq);
        sqlite3_step(seqWrite_);
        sqlite3_reset(seqWrite_);
        raw_.exec("COMMIT");
    }

    // Copies the log into the file when it has grown as long as SQLite's
    // own default lets it; true when it did.
    bool copyLogIfLong()
    {
        if (logPages_ < 1000)
            return false;
        sqlite3_wal_checkpoint_v2(raw_.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        logPages_ = 0;
        return true;
    }
    bool logIsLong() const
    {
        return logPages_ >= 1000;
    }

private:
    static int logGrew(void* self, sqlite3*, const char*, int pages)
    {
        static_cast<SqlWriter*>(self)->logPages_ = pages;
        return SQLITE_OK;
    }

    RawConnection raw_;
    QByteArray table_;
    int size_;
    int logPages_ = 0;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* seqRead_ = nullptr;
    sqlite3_stmt* seqWrite_ = nullptr;
};

void sqlWrite(benchmark::State& state, const char* table, int size, bool deleting)
{
    SqlWriter writer(dataset().file, table, size);
    int round = 0;
    for (auto _ : state) {
        if (deleting || writer.logIsLong()) {
            state.PauseTiming();
            if (deleting)
                writer.writeRows(round, false);
            writer.copyLogIfLong();
            state.ResumeTiming();
        }
        writer.writeRows(round, deleting);
        ++round;
    }
}

// The same records written (or deleted) through the store: a batch of
// `size` documents committed as one.
QCoro::Task<> storeCommitRows(Dataset& d, int round, int size, bool del)
{
    cloud::WriteBatch batch = d.db->batch();
    for (int k = 0; k < size; ++k) {
        const cloud::DocumentReference ref =
            d.db->doc(kParent + QStringLiteral("/registros/st%1_%2").arg(round).arg(k));
        if (del)
            batch.remove(ref);
        else
            batch.set(ref, record(k));
    }
    return batch.commit();
}

void storeWriteRows(Dataset& d, int round, int size, bool del)
{
    runTask(storeCommitRows(d, round, size, del));
}

void storeWrite(benchmark::State& state, int size, bool deleting)
{
    Dataset& d = dataset();
    int round = 0;
    for (auto _ : state) {
        if (deleting) {
            state.PauseTiming();
            storeWriteRows(d, round, size, false);
            state.ResumeTiming();
        }
        storeWriteRows(d, round, size, deleting);
        ++round;
    }
}

// One record written through the store and by the same SQL, paired in every
// iteration. The paths of this benchmark are its own, so that each iteration
// writes a new record on both sides.
void BM_Paired_WriteOne(benchmark::State& state)
{
    Dataset& d = dataset();
    SqlWriter sql(d.file, "documents", 1);
    static int round = 1000000;
    runPaired(
        state,
        [&] {
            ++round;
            sql.copyLogIfLong();
        },
        [&] { return storeCommitRows(d, round, 1, false); }, [&] { sql.writeRows(round, false); });
}
BENCHMARK(BM_Paired_WriteOne)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_Store_WriteOne(benchmark::State& s)
{
    storeWrite(s, 1, false);
}
void BM_Sql_WriteOne(benchmark::State& s)
{
    sqlWrite(s, "documents", 1, false);
}
void BM_SqlNoIndexes_WriteOne(benchmark::State& s)
{
    sqlWrite(s, "plain", 1, false);
}
void BM_Store_Batch400(benchmark::State& s)
{
    storeWrite(s, 400, false);
}
void BM_Sql_Batch400(benchmark::State& s)
{
    sqlWrite(s, "documents", 400, false);
}
void BM_SqlNoIndexes_Batch400(benchmark::State& s)
{
    sqlWrite(s, "plain", 400, false);
}
void BM_Store_Delete400(benchmark::State& s)
{
    storeWrite(s, 400, true);
}
void BM_Sql_Delete400(benchmark::State& s)
{
    sqlWrite(s, "documents", 400, true);
}
void BM_SqlNoIndexes_Delete400(benchmark::State& s)
{
    sqlWrite(s, "plain", 400, true);
}
BENCHMARK(BM_Store_WriteOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sql_WriteOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlNoIndexes_WriteOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_Batch400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_Batch400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlNoIndexes_Batch400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_Delete400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_Delete400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlNoIndexes_Delete400)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- live queries

// Live lists of worker w0's records by day, each holding r0000000 (w0's
// record of the first day), updated through one of them. `listeners` lists;
// `distinct`: each its own query (a longer limit each), else all the same
// query. Each write waits until every list saw it, then the loop settles.
void liveWrites(benchmark::State& state, int listeners, bool distinct)
{
    Dataset& d = dataset();
    const QString path = kParent + QStringLiteral("/registros/r0000000");
    std::vector<qint64> seen(size_t(listeners), -1);
    std::vector<cloud::ListenerRegistration> regs;
    for (int k = 0; k < listeners; ++k) {
        const cloud::Query q = d.db->collection(kParent + QStringLiteral("/registros"))
                                   .where(QStringLiteral("workerUid"), QStringLiteral("=="), QStringLiteral("w0"))
                                   .orderBy(QStringLiteral("fecha"))
                                   .limit(50 + (distinct ? k : 0));
        // As a screen's list follows its query: by the steps of each snapshot.
        regs.push_back(q.snapshots([&seen, k, path](const cloud::QuerySnapshot& s) {
            for (const cloud::DocumentChange& c : s.docChanges())
                if (c.type != cloud::DocumentChange::Type::Removed && c.doc.reference().path() == path)
                    seen[size_t(k)] = c.doc.value(QStringLiteral("minutosTrabajados")).toLongLong();
        }));
    }
    const auto allSaw = [&seen](qint64 n) {
        return std::all_of(seen.begin(), seen.end(), [n](qint64 v) { return v == n; });
    };
    QElapsedTimer limit;
    limit.start();
    while (!std::all_of(seen.begin(), seen.end(), [](qint64 v) { return v >= 0; }) && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!std::all_of(seen.begin(), seen.end(), [](qint64 v) { return v >= 0; })) {
        state.SkipWithError("a list does not hold the record");
        return;
    }
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents();
    qint64 n = 1000 + (listeners > 0 ? *std::max_element(seen.begin(), seen.end()) : 0);
    for (auto _ : state) {
        ++n;
        runTask(d.db->doc(path).update({{QStringLiteral("minutosTrabajados"), QVariant::fromValue(n)}}));
        while (!allSaw(n))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void BM_Store_UpdateNoListeners(benchmark::State& s)
{
    liveWrites(s, 0, false);
}
void BM_Store_UpdateSeenBy1List(benchmark::State& s)
{
    liveWrites(s, 1, false);
}
void BM_Store_UpdateSeenBy50SameLists(benchmark::State& s)
{
    liveWrites(s, 50, false);
}
void BM_Store_UpdateSeenBy50Lists(benchmark::State& s)
{
    liveWrites(s, 50, true);
}
BENCHMARK(BM_Store_UpdateNoListeners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_UpdateSeenBy1List)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_UpdateSeenBy50SameLists)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_UpdateSeenBy50Lists)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- idle

long voluntarySwitches()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_nvcsw;
}

// A second of an idle program: the event loop with a live list on a file
// (the store watching for other processes' changes), against the same loop
// without a store. The counter is the process's wake-ups a second.
void idleSecond(benchmark::State& state, bool withList)
{
    QTemporaryDir dir;
    std::shared_ptr<cloud::Database> db;
    cloud::ListenerRegistration reg;
    bool listed = !withList;
    if (withList) {
        db = cloud::Database::openFile(dir.filePath(QStringLiteral("idle.db")));
        runTask(db->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), 1}}));
        reg = db->collection(QStringLiteral("c")).snapshots([&listed](const cloud::QuerySnapshot&) { listed = true; });
    }
    // The loop sleeps between events as the program's does (processEvents
    // with a time limit would look for events without sleeping).
    const auto idleFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    while (!listed)
        idleFor(50);
    idleFor(2000);  // the store's thread goes to sleep
    double wakeups = 0;
    for (auto _ : state) {
        const long before = voluntarySwitches();
        idleFor(1000);
        wakeups = double(voluntarySwitches() - before);
    }
    state.counters["wakeups_per_s"] = wakeups;
}
void BM_Idle_EventLoop(benchmark::State& s)
{
    idleSecond(s, false);
}
void BM_Idle_WithLiveList(benchmark::State& s)
{
    idleSecond(s, true);
}
BENCHMARK(BM_Idle_EventLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Idle_WithLiveList)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- processes

QProcess* startChild(const QStringList& args)
{
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), args);
    p->waitForStarted();
    return p;
}

// Changes written with the writer's clock reading; the listener reads the
// clock when its snapshot arrives. The figure is the median, the 90th
// percentile is a counter.
void listenerLatency(benchmark::State& state, bool crossProcess)
{
    const int samples = g_smoke ? 5 : 40;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("latency.db"));
    auto db = cloud::Database::openFile(file);
    const QString path = QStringLiteral("empresas/e1/registros/latency");
    runTask(db->doc(path).set({{QStringLiteral("sent"), QVariant::fromValue<qint64>(0)}, {QStringLiteral("i"), 0}}));
    std::vector<double> latencies;
    cloud::ListenerRegistration reg = db->doc(path).snapshots([&](const cloud::DocumentSnapshot& s) {
        const qint64 sent = s.value(QStringLiteral("sent")).toLongLong();
        if (sent > 0)
            latencies.push_back(double(monotonicNanos() - sent) / 1e9);
    });
    for (auto _ : state) {
        latencies.clear();
        QElapsedTimer limit;
        limit.start();
        if (crossProcess) {
            std::unique_ptr<QProcess> child(
                startChild({QStringLiteral("--child-writer"), file, QString::number(samples)}));
            while (int(latencies.size()) < samples && limit.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            child->waitForFinished();
        } else {
            auto writer = db;
            QTimer timer;
            int written = 0;
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (written >= samples)
                    return;
                ++written;
                runTask(writer->doc(path).set(
                    {{QStringLiteral("sent"), QVariant::fromValue(monotonicNanos())}, {QStringLiteral("i"), written}}));
                timer.setInterval(20 + std::rand() % 20);
            });
            timer.start(20);
            while (int(latencies.size()) < samples && limit.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        std::sort(latencies.begin(), latencies.end());
        if (latencies.empty()) {
            state.SkipWithError("no change arrived");
            return;
        }
        const double median = latencies[latencies.size() / 2];
        state.SetIterationTime(median);
        state.counters["p50_ms"] = median * 1e3;
        state.counters["p90_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 9 / 10)] * 1e3;
        state.counters["max_ms"] = latencies.back() * 1e3;
    }
}

void BM_Store_ListenerLatency_SameProcess(benchmark::State& s)
{
    listenerLatency(s, false);
}
void BM_Store_ListenerLatency_OtherProcess(benchmark::State& s)
{
    listenerLatency(s, true);
}
BENCHMARK(BM_Store_ListenerLatency_SameProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_Store_ListenerLatency_OtherProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// Every process runs its share of transactional increments of one counter,
// each holding 1 ms of work between its read and its commit.
void contention(benchmark::State& state)
{
    const int processes = int(state.range(0));
    const int total = int(state.range(1));
    const int each = total / processes / (g_smoke ? 20 : 1);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("contention.db"));
        {
            auto db = cloud::Database::openFile(file);
            runTask(db->doc(QStringLiteral("counters/c")).set({{QStringLiteral("n"), 0}}));
        }
        state.ResumeTiming();
        QElapsedTimer wall;
        wall.start();
        std::vector<std::unique_ptr<QProcess>> children;
        for (int p = 0; p < processes; ++p)
            children.emplace_back(startChild({QStringLiteral("--child-increment"), file, QString::number(each)}));
        int gaveUp = 0;
        for (auto& c : children) {
            c->waitForFinished(120000);
            gaveUp += c->exitCode();
        }
        const qint64 elapsed = wall.elapsed();
        state.PauseTiming();
        auto db = cloud::Database::openFile(file);
        const qint64 n = runTask(db->doc(QStringLiteral("counters/c")).get()).value(QStringLiteral("n")).toLongLong();
        state.counters["gave_up"] = gaveUp;
        state.counters["lost"] = double(each * processes - gaveUp - n);
        state.counters["txn_per_s"] = double(each * processes) * 1000.0 / double(std::max<qint64>(1, elapsed));
        state.ResumeTiming();
    }
}
BENCHMARK(contention)
    ->Name("BM_Store_Increments")
    ->ArgNames({"processes", "total"})
    ->Args({1, 400})
    ->Args({2, 400})
    ->Args({1, 800})
    ->Args({4, 800})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// ---------------------------------------------------------------- children

int childWriter(const QString& file, int samples)
{
    auto db = cloud::Database::openFile(file);
    const QString path = QStringLiteral("empresas/e1/registros/latency");
    for (int i = 1; i <= samples; ++i) {
        QThread::msleep(20 + std::rand() % 20);
        runTask(db->doc(path).set(
            {{QStringLiteral("sent"), QVariant::fromValue(monotonicNanos())}, {QStringLiteral("i"), i}}));
    }
    return 0;
}

// Exits with the number of increments that gave up.
int childIncrement(const QString& file, int count)
{
    auto db = cloud::Database::openFile(file);
    const cloud::DocumentReference ref = db->doc(QStringLiteral("counters/c"));
    int gaveUp = 0;
    for (int i = 0; i < count; ++i) {
        try {
            runTask(db->runTransaction([ref](cloud::Transaction& tx) -> QCoro::Task<> {
                const cloud::DocumentSnapshot s = co_await tx.get(ref);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                while (std::chrono::steady_clock::now() < until) {}
                tx.update(ref,
                          {{QStringLiteral("n"), QVariant::fromValue(s.value(QStringLiteral("n")).toLongLong() + 1)}});
            }));
        } catch (const cloud::StoreError&) {
            ++gaveUp;
        }
    }
    return gaveUp;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--child-writer") == 0)
        return childWriter(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--child-increment") == 0)
        return childIncrement(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    g_smoke = bench::isSmokeRun(argc, argv);
    // The store works on its own thread, as in the program;
    // KALVENTO_BENCH_STORE_THREAD=0 measures it inline on the event loop's
    // thread instead.
    if (qEnvironmentVariableIsSet("KALVENTO_BENCH_STORE_THREAD"))
        cloud::SqliteDocumentStore::setDefaultOwnThread(qEnvironmentVariableIntValue("KALVENTO_BENCH_STORE_THREAD")
                                                        != 0);
    g_records = g_smoke ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_STORE_RECORDS"); n > 0)
        g_records = n;
    return runBenchmarksWithRatios(
        argc, argv,
        std::vector<std::pair<std::string, std::string>>{
            {"BM_Store_EmptyRoundTrip", "BM_Loop_PostedEventRoundTrip"},
            {"BM_Store_WorkerMonthFirst20", "BM_Sql_WorkerMonthFirst20"},
            {"BM_Store_WorkerDateRange", "BM_Sql_WorkerDateRange"},
            {"BM_Store_LargeAnswerLoopStall", "BM_Store_LargeAnswer"},
            {"BM_Store_LargeAnswerFreedInPlace", "BM_Store_LargeAnswer"},
            {"BM_Store_LargeAnswerLetGo", "BM_Store_LargeAnswerFreedInPlace"},
            {"BM_Store_WriteOne", "BM_Sql_WriteOne"},
            {"BM_Sql_WriteOne", "BM_SqlNoIndexes_WriteOne"},
            {"BM_Store_WriteOne", "BM_SqlNoIndexes_WriteOne"},
            {"BM_Store_Batch400", "BM_Sql_Batch400"},
            {"BM_Sql_Batch400", "BM_SqlNoIndexes_Batch400"},
            {"BM_Store_Batch400", "BM_SqlNoIndexes_Batch400"},
            {"BM_Store_Delete400", "BM_Sql_Delete400"},
            {"BM_Sql_Delete400", "BM_SqlNoIndexes_Delete400"},
            {"BM_Store_Delete400", "BM_SqlNoIndexes_Delete400"},
            {"BM_Store_UpdateSeenBy1List", "BM_Store_UpdateNoListeners"},
            {"BM_Store_UpdateSeenBy50SameLists", "BM_Store_UpdateSeenBy1List"},
            {"BM_Store_UpdateSeenBy50Lists", "BM_Store_UpdateSeenBy1List"},
            {"BM_Store_ListenerLatency_OtherProcess", "BM_Store_ListenerLatency_SameProcess"},
            {"BM_Idle_WithLiveList", "BM_Idle_EventLoop"},
            {"BM_Store_Increments/processes:2/total:400", "BM_Store_Increments/processes:1/total:400"},
            {"BM_Store_Increments/processes:4/total:800", "BM_Store_Increments/processes:1/total:800"},
        },
        std::vector<std::string>{"wakeups_per_s"});
}

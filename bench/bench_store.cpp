// The document store on a file of registros: a query by worker and date
// range against hand-written SQL on the same file, one record write, a
// 400-document batch delete and how soon a live query sees a change.
// KALVENTO_BENCH_STORE_RECORDS sets the number of records (200,000 unless
// the run is a brief smoke run, which uses 20,000).
#include "bench_ratio.h"

#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/value_codec.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kWorkers = 200;
constexpr int kDays = 365;
const QString kParent = QStringLiteral("empresas/e1");

int g_records = 200000;

QString fecha(int day)
{
    return QDate(2024, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

QVariantMap record(int i)
{
    const int day = (i / kWorkers) % kDays;
    return {
        {QStringLiteral("workerUid"), QStringLiteral("w%1").arg(i % kWorkers)},
        {QStringLiteral("fecha"), fecha(day)},
        {QStringLiteral("estado"), (i % 7 == 0) ? QStringLiteral("pendiente") : QStringLiteral("aprobado")},
        {QStringLiteral("horaEntrada"), QVariant::fromValue(cloud::Timestamp(1704096000000000LL + qint64(i) * 60000000))},
        {QStringLiteral("horaSalida"), QVariant::fromValue(cloud::Timestamp(1704124800000000LL + qint64(i) * 60000000))},
        {QStringLiteral("minutosTrabajados"), QVariant::fromValue<qint64>(480)},
        {QStringLiteral("horasFacturadas"), 8.0},
        {QStringLiteral("nombreTrabajador"), QStringLiteral("Trabajador %1").arg(i % kWorkers)},
        {QStringLiteral("notas"), cloud::nullValue()},
    };
}

// The file with the records, made once per process.
struct Dataset {
    QTemporaryDir dir;
    QString file;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;

    Dataset()
    {
        file = dir.filePath(QStringLiteral("bench.db"));
        store = std::make_shared<cloud::SqliteDocumentStore>(file);
        db = cloud::Database::create(store);
        QElapsedTimer t;
        t.start();
        QList<cloud::WriteOp> ops;
        for (int i = 0; i < g_records; ++i) {
            ops.append({cloud::WriteOp::Kind::Set,
                        kParent + QStringLiteral("/registros/r%1").arg(i, 7, 10, QLatin1Char('0')), record(i)});
            if (ops.size() == 2000 || i + 1 == g_records) {
                store->commitNow(ops);
                ops.clear();
            }
        }
        std::printf("dataset: %d records written in %.1f s\n", g_records, double(t.elapsed()) / 1000);
    }

    cloud::QuerySpec workerRange(int worker) const
    {
        cloud::QuerySpec q;
        q.parentPath = kParent;
        q.collectionId = QStringLiteral("registros");
        q.filters = {{QStringLiteral("workerUid"), cloud::FilterOp::Equal, QStringLiteral("w%1").arg(worker)},
                     {QStringLiteral("fecha"), cloud::FilterOp::GreaterOrEqual, fecha(30)},
                     {QStringLiteral("fecha"), cloud::FilterOp::LessOrEqual, fecha(60)}};
        q.orderBy = {{QStringLiteral("fecha"), false}};
        return q;
    }
};

Dataset& dataset()
{
    static Dataset d;
    return d;
}

// Runs a coroutine that the embedded engine completes without waiting.
template <class T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto driver = drive();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void runTask(QCoro::Task<> task)
{
    runTask([](QCoro::Task<> t) -> QCoro::Task<int> {
        co_await t;
        co_return 0;
    }(std::move(task)));
}

// Hand-written SQL on the same file, reading the same index (so the raw
// connection declares the index's key function, for text keys only), turning
// rows into maps with QJsonDocument as a hand-written reader would.
void handWrittenQuery(benchmark::State& state, bool decode)
{
    Dataset& d = dataset();
    sqlite3_stmt* stmt = nullptr;
    sqlite3* db = nullptr;
    sqlite3_open_v2(d.file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_create_function_v2(
        db, "kv_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value** argv) {
            // Only text keys are needed by this query's columns.
            const auto* type = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            if (!type) {
                sqlite3_result_null(ctx);
                return;
            }
            QByteArray key(1, char(cloud::codec::RankString));
            key.append(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])), sqlite3_value_bytes(argv[1]));
            sqlite3_result_blob(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
    const char* hand =
        "SELECT path, data FROM documents WHERE collection='registros' AND parent=?1"
        " AND kv_key(json_type(data,'$.\"workerUid\"'),json_extract(data,'$.\"workerUid\"'))=?2"
        " AND kv_key(json_type(data,'$.\"fecha\"'),json_extract(data,'$.\"fecha\"')) BETWEEN ?3 AND ?4"
        " ORDER BY kv_key(json_type(data,'$.\"fecha\"'),json_extract(data,'$.\"fecha\"')), path";
    if (sqlite3_prepare_v2(db, hand, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    int worker = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const QByteArray parent = kParent.toUtf8();
        const QByteArray w = cloud::codec::sortKey(QStringLiteral("w%1").arg(worker++ % kWorkers));
        const QByteArray lo = cloud::codec::sortKey(fecha(30));
        const QByteArray hi = cloud::codec::sortKey(fecha(60));
        sqlite3_bind_text(stmt, 1, parent.constData(), int(parent.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, w.constData(), int(w.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, lo.constData(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 4, hi.constData(), int(hi.size()), SQLITE_STATIC);
        QList<QPair<QString, QVariantMap>> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QByteArray data(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
            out.append({QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                        decode ? QJsonDocument::fromJson(data).toVariant().toMap() : QVariantMap()});
            benchmark::DoNotOptimize(data);
        }
        sqlite3_reset(stmt);
        rows += size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows/query"] = double(rows) / double(state.iterations());
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
void BM_HandWrittenSql_WorkerDateRange(benchmark::State& state)
{
    handWrittenQuery(state, true);
}
BENCHMARK(BM_HandWrittenSql_WorkerDateRange)->Unit(benchmark::kMicrosecond);

// The same without turning the JSON into maps: SQLite's share alone.
void BM_HandWrittenSql_WorkerDateRange_RowsOnly(benchmark::State& state)
{
    handWrittenQuery(state, false);
}
BENCHMARK(BM_HandWrittenSql_WorkerDateRange_RowsOnly)->Unit(benchmark::kMicrosecond);

void BM_Store_WorkerDateRange(benchmark::State& state)
{
    Dataset& d = dataset();
    static bool shown = false;
    if (!shown) {
        shown = true;
        std::printf("plan:\n%s\n", qPrintable(d.store->explainQuery(d.workerRange(0))));
    }
    int worker = 0;
    size_t rows = 0;
    for (auto _ : state) {
        cloud::Query q = d.db->collection(kParent + QStringLiteral("/registros"))
                             .where(QStringLiteral("workerUid"), QStringLiteral("=="), QStringLiteral("w%1").arg(worker++ % kWorkers))
                             .where(QStringLiteral("fecha"), QStringLiteral(">="), fecha(30))
                             .where(QStringLiteral("fecha"), QStringLiteral("<="), fecha(60))
                             .orderBy(QStringLiteral("fecha"));
        const cloud::QuerySnapshot snap = runTask(q.get());
        rows += size_t(snap.size());
        benchmark::DoNotOptimize(snap);
    }
    state.counters["rows/query"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_Store_WorkerDateRange)->Unit(benchmark::kMicrosecond);

void BM_Store_WriteOneRecord(benchmark::State& state)
{
    Dataset& d = dataset();
    int i = 0;
    for (auto _ : state) {
        const cloud::DocumentReference ref = d.db->doc(kParent + QStringLiteral("/registros/new%1").arg(i));
        runTask(ref.set(record(i)));
        ++i;
    }
}
BENCHMARK(BM_Store_WriteOneRecord)->Unit(benchmark::kMicrosecond);

void BM_Store_BatchDelete400(benchmark::State& state)
{
    Dataset& d = dataset();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<cloud::DocumentReference> refs;
        cloud::WriteBatch fill = d.db->batch();
        for (int k = 0; k < 400; ++k) {
            refs.append(d.db->doc(kParent + QStringLiteral("/registros/del%1_%2").arg(round).arg(k)));
            fill.set(refs.last(), record(k));
        }
        runTask(fill.commit());
        ++round;
        state.ResumeTiming();
        cloud::WriteBatch batch = d.db->batch();
        for (const cloud::DocumentReference& ref : refs)
            batch.remove(ref);
        runTask(batch.commit());
    }
}
BENCHMARK(BM_Store_BatchDelete400)->Unit(benchmark::kMillisecond);

// From the commit of a change to a record to the listener's snapshot showing it.
void BM_Store_LiveQueryLatency(benchmark::State& state)
{
    Dataset& d = dataset();
    const QString path = kParent + QStringLiteral("/registros/live");
    QVariantMap r = record(0);
    r.insert(QStringLiteral("workerUid"), QStringLiteral("live"));
    runTask(d.db->doc(path).set(r));
    const cloud::Query q = d.db->collection(kParent + QStringLiteral("/registros"))
                               .where(QStringLiteral("workerUid"), QStringLiteral("=="), QStringLiteral("live"))
                               .where(QStringLiteral("fecha"), QStringLiteral("=="), r.value(QStringLiteral("fecha")));
    qint64 seen = -1;
    cloud::ListenerRegistration reg = q.snapshots([&](const cloud::QuerySnapshot& s) {
        if (!s.empty())
            seen = s.docs().first().value(QStringLiteral("minutosTrabajados")).toLongLong();
    });
    while (seen < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    qint64 n = seen;
    for (auto _ : state) {
        ++n;
        runTask(d.db->doc(path).update({{QStringLiteral("minutosTrabajados"), QVariant::fromValue(n)}}));
        while (seen != n)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_Store_LiveQueryLatency)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0)
            smoke = true;
    g_records = smoke ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_STORE_RECORDS"); n > 0)
        g_records = n;
    return runBenchmarksWithRatios(argc, argv, "BM_HandWrittenSql_WorkerDateRange");
}

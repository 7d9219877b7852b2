// The time clock on a company of 200,000 records (200 workers, three years),
// each figure against the same database work done by hand-written SQL on the
// same file and indexes (rows decoded and encoded by the store's own codec),
// in the same run:
// - from the tap, with the position already fixed, to the clock-in
//   committed, against its reads (the open record, the worker, the open
//   shift marker) and its writes (the record, its position sample and the
//   marker in one transaction, then the sync queue's row removed);
// - the reads of the home screen's first paint (company, worker, open
//   record, month summary) against the same four reads;
// - a month of the company's records and of one worker's, against the same
//   queries.
// The store's rows must be the SQL's rows, or the run fails.
// KALVENTO_BENCH_CLOCK_RECORDS sets the number of records (20,000 in a brief
// smoke run).

#include "bench_ratio.h"
#include "bench_support.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/value_codec.h"
#include "services/home_screen_controller.h"
#include "session/auth_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstring>

namespace {

// Record i belongs to worker i % 200 on day i / 200, so a worker has at most one seeded record a
// day. Record 401, for example, is w1's on the third day.
constexpr int kWorkers = 200;
// Read by the Dataset constructor, so main sets it before a benchmark first calls dataset(); a
// later change would not alter the data already written.
int g_records = 200000;
// With 200,000 records the days run from here to 2026-08-26 (1,000 days); with 20,000, to
// 2024-03-09 (100 days).
const QDate kFirstDay(2023, 12, 1);

// Built once and shared by the store's benchmarks and the SQL ones. The folder is declared first
// so that it is destroyed last, after the store and the database have let go of their references.
struct Dataset {
    QTemporaryDir dir;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    // The last day for which all the workers have a record, and the day the benchmarks take as the
    // present.
    QDate today;

    Dataset()
    {
        store = std::make_shared<cloud::SqliteDocumentStore>(dir.filePath(QStringLiteral("bench.db")));
        db = cloud::Database::create(store);
        // Whole days only: with a count that is not a multiple of 200, the remaining records are
        // dated the day after today.
        const int days = g_records / kWorkers;
        today = kFirstDay.addDays(days - 1);
        QElapsedTimer t;
        t.start();
        QList<cloud::WriteOp> ops;
        // The centre is the same point as the position the clock-in benchmark sends, so that
        // position lies at distance zero from it.
        ops.append({cloud::WriteOp::Kind::Set,
                    QStringLiteral("empresas/e1"),
                    {{QStringLiteral("nombre"), QStringLiteral("Acme")},
                     {QStringLiteral("latitud_centro"), 40.0},
                     {QStringLiteral("longitud_centro"), -3.0},
                     {QStringLiteral("radio_km"), 1.0}}});
        for (int w = 0; w < kWorkers; ++w)
            ops.append({cloud::WriteOp::Kind::Set,
                        QStringLiteral("empresas/e1/trabajadores/w%1").arg(w),
                        {{QStringLiteral("nombre"), QStringLiteral("Trabajador %1").arg(w)},
                         {QStringLiteral("activo"), true},
                         {QStringLiteral("minimoHoras"), 4}}});
        for (int i = 0; i < g_records; ++i) {
            // Dates are kept as ISO text, whose alphabetical order is also the order in time; the
            // month queries rely on this for their >= and <= bounds.
            const QString fecha = kFirstDay.addDays(i / kWorkers).toString(QStringLiteral("yyyy-MM-dd"));
            // The number is padded to seven digits so that the order of the paths is the order of
            // writing: r0000002 comes before r0000010, where r2 would come after r10. Every seeded
            // record has an exit time, so none counts as open.
            ops.append({cloud::WriteOp::Kind::Set,
                        QStringLiteral("empresas/e1/registros/r%1").arg(i, 7, 10, QLatin1Char('0')),
                        {{QStringLiteral("workerUid"), QStringLiteral("w%1").arg(i % kWorkers)},
                         {QStringLiteral("fecha"), fecha},
                         {QStringLiteral("horaEntrada"), QStringLiteral("08:00:00")},
                         {QStringLiteral("horaSalida"), QStringLiteral("16:00:00")},
                         {QStringLiteral("horasTrabajadas"), 8.0},
                         {QStringLiteral("horasReales"), 8.0},
                         {QStringLiteral("fueraDeZona"), false},
                         {QStringLiteral("estado"), QStringLiteral("aprobado")}}});
            // Commits in batches, so that neither the list in memory nor one transaction grows
            // with the dataset. The first batch holds the company, the 200 workers and 1,799
            // records.
            if (ops.size() >= 2000) {
                store->commitNow(ops);
                ops.clear();
            }
        }
        // The rest after the last full batch: 200,201 operations make 100 batches of 2,000 and
        // leave 201.
        if (!ops.isEmpty())
            store->commitNow(ops);
        std::printf("dataset: %d records written in %.1f s\n", g_records, double(t.elapsed()) / 1000);
        // The same two conditions as Sql::openRecords. The plan is printed so that a reader of the
        // figures can see how the store looks up an open record.
        cloud::QuerySpec open;
        open.parentPath = QStringLiteral("empresas/e1");
        open.collectionId = QStringLiteral("registros");
        open.filters = {{QStringLiteral("workerUid"), cloud::FilterOp::Equal, QStringLiteral("w1")},
                        {QStringLiteral("horaSalida"), cloud::FilterOp::Equal, cloud::nullValue()}};
        std::printf("open-record plan:\n%s\n", qPrintable(store->explainQuery(open)));
    }
};

// The first call fills the file, which takes long; the benchmarks make that call before their
// timed loop, directly or by building a Scene. Being a local static, the dataset is not built
// before main has chosen its size.
Dataset& dataset()
{
    static Dataset d;
    return d;
}

using bench::runTask;

// Everything the controller reaches through the registry, set for one run.
struct Scene {
    // Declared before clockScope, which is built from it: members are initialised in the order of
    // declaration, whatever the order in the constructor's list.
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::FakeConnectivity> connectivity = std::make_shared<platform::FakeConnectivity>();
    platform::ScopedService<platform::Clock> clockScope;
    platform::ScopedService<platform::PreferencesStore> prefsScope{
        std::make_shared<platform::MemoryPreferencesStore>()};
    platform::ScopedService<cloud::Database> dbScope{dataset().db};
    // Declared last, so it is built once the clock, preferences and database are registered, and
    // destroyed before those registrations end.
    HomeScreenController controller{dataset().db, connectivity};

    // Starts at 17:00 UTC on the dataset's last day, an hour after the exit time in the seeded
    // records.
    Scene()
        : clock(std::make_shared<platform::ManualClock>(QDateTime(dataset().today, QTime(17, 0), QTimeZone::utc()))),
          clockScope(clock)
    {}
};

// A connection of its own to the benchmark file, with the store's
// functions and settings, and the statements the store's work comes to.
struct Sql {
    sqlite3* db = nullptr;
    // Prepared statements by their SQL text. They belong to this object and are finalized in the
    // destructor.
    QHash<QByteArray, sqlite3_stmt*> statements;

    Sql()
    {
        // Opened without SQLITE_OPEN_CREATE, so the file must exist; calling dataset() here makes
        // sure it has been written.
        sqlite3_open_v2(dataset().store->filePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The store has the same file open; when a lock is held, a statement waits up to five
        // seconds before it gives up with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 5000);
        // The queries call kv_key, which SQLite does not have built in, so this must come before
        // the first of them is prepared.
        cloud::SqliteDocumentStore::registerFunctions(db);
        // A negative cache_size counts KiB, so the page cache is 32 MiB; the memory map may cover
        // up to 1 GiB of the file.
        for (const char* pragma :
             {"PRAGMA synchronous=NORMAL", "PRAGMA cache_size=-32768", "PRAGMA mmap_size=1073741824"})
            sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    }
    ~Sql()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (sqlite3_stmt* s : std::as_const(statements))
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    // Compiles each SQL text once per connection, so the timed loops pay for running a statement
    // and not for parsing it again.
    sqlite3_stmt* prepare(const QByteArray& sql)
    {
        // A reference into the hash: a new text gets a null entry, which the call below fills in
        // place. If preparing fails the entry stays null and the next call tries again.
        sqlite3_stmt*& s = statements[sql];
        if (!s)
            sqlite3_prepare_v3(db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        return s;
    }
    // Binds texts and blobs in order (a QByteArray starting with the blob
    // marker is a key) and returns the rows, decoded.
    QList<cloud::StoredDocument> rows(const QByteArray& sql, const QList<QPair<bool, QByteArray>>& params)
    {
        sqlite3_stmt* s = prepare(sql);
        // The bool of each pair decides the binding: true binds a sort key as a blob, false binds
        // text. SQLite never finds a blob equal to a text, so a wrong flag would match no rows.
        // Parameter numbers start at 1, hence i + 1.
        for (int i = 0; i < params.size(); ++i) {
            const QByteArray& v = params[i].second;
            if (params[i].first)
                sqlite3_bind_blob(s, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(s, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        }
        QList<cloud::StoredDocument> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            // The columns are read by position, so each query passed in must select path, data and
            // version in this order.
            cloud::StoredDocument d;
            d.path =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
            d.data = cloud::codec::decodeDocument(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                                                  sqlite3_column_bytes(s, 1));
            d.version = sqlite3_column_int64(s, 2);
            out.append(std::move(d));
        }
        // The statement is kept for later calls: without the reset it could not be bound again.
        // The bindings survive a reset, so they are cleared separately.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return out;
    }
    void exec(const char* sql)
    {
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    }
    // Binds the texts first and the numbers after them, so the SQL must number its parameters that
    // way: in the insert of commit(), ?1 to ?4 are texts and ?5 and ?6 numbers.
    void step(const QByteArray& sql, const QList<QByteArray>& texts, const QList<qint64>& numbers = {})
    {
        sqlite3_stmt* s = prepare(sql);
        int i = 1;
        for (const QByteArray& t : texts)
            sqlite3_bind_text(s, i++, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        for (qint64 n : numbers)
            sqlite3_bind_int64(s, i++, n);
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    // Returns one document, or an empty list when the path does not exist.
    QList<cloud::StoredDocument> document(const QString& path)
    {
        return rows("SELECT path, data, version FROM documents WHERE path = ?1", {{false, path.toUtf8()}});
    }
    // The SQL for a field's sort key, to be compared with a blob from codec::sortKey. The JSON
    // type is passed along because json_extract gives NULL both for a missing field and for a JSON
    // null, while json_type tells them apart. SQLite uses an index on an expression only where the
    // query repeats that expression, so a change of wording here can change the plan.
    static QByteArray key(const char* field)
    {
        return QByteArray("kv_key(json_type(data,'$.\"") + field + "\"'),json_extract(data,'$.\"" + field + "\"'))";
    }
    // An open record is one whose horaSalida is an explicit null, so the null is compared as a
    // sort key and not with IS NULL.
    QList<cloud::StoredDocument> openRecords(const QString& worker)
    {
        return rows("SELECT path, data, version FROM documents WHERE collection='registros' AND parent=?1 AND "
                        + key("workerUid") + "=?2 AND " + key("horaSalida") + "=?3 ORDER BY path",
                    {{false, QByteArrayLiteral("empresas/e1")},
                     {true, cloud::codec::sortKey(worker)},
                     {true, cloud::codec::sortKey(cloud::nullValue())}});
    }
    // Both end dates are included. An empty worker means the whole company.
    QList<cloud::StoredDocument> month(const QString& worker, const QDate& first, const QDate& last)
    {
        // The fourth parameter is in the SQL only when a worker is given, and its value is
        // appended below under the same condition; the two must stay together.
        const QByteArray byWorker = worker.isEmpty() ? QByteArray() : " AND " + key("workerUid") + "=?4";
        QList<QPair<bool, QByteArray>> params{{false, QByteArrayLiteral("empresas/e1")},
                                              {true, cloud::codec::sortKey(first.toString(Qt::ISODate))},
                                              {true, cloud::codec::sortKey(last.toString(Qt::ISODate))}};
        if (!worker.isEmpty())
            params.append({true, cloud::codec::sortKey(worker)});
        // Sorted by date and then path because sameRows compares row by row, so a different order
        // would count as a difference.
        return rows("SELECT path, data, version FROM documents WHERE collection='registros' AND parent=?1 AND "
                        + key("fecha") + ">=?2 AND " + key("fecha") + "<=?3" + byWorker + " ORDER BY " + key("fecha")
                        + ", path",
                    params);
    }
    // Documents written in one transaction, numbered by the store's counter.
    void commit(const QList<QPair<QString, QVariantMap>>& docs)
    {
        // Takes the write lock before the counter is read, so no other connection can advance it
        // between that read and the update at the end.
        exec("BEGIN IMMEDIATE");
        sqlite3_stmt* seqRead = prepare("SELECT value FROM store_meta WHERE key='seq'");
        qint64 seq = 0;
        if (sqlite3_step(seqRead) == SQLITE_ROW)
            seq = sqlite3_column_int64(seqRead, 0);
        sqlite3_reset(seqRead);
        // Milliseconds turned into microseconds; all documents of one commit share this time.
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        for (const auto& [path, data] : docs) {
            // Splits the path: empresas/e1/registros_sql/sql0 gives the parent empresas/e1 and the
            // collection registros_sql.
            const QString collection = path.section(QLatin1Char('/'), 0, -2);
            step(
                "INSERT INTO documents(path, parent, collection, data, version, update_time) VALUES(?1,?2,?3,?4,?5,?6) "
                "ON CONFLICT(path) DO UPDATE SET data=excluded.data, version=excluded.version, "
                "update_time=excluded.update_time",
                {path.toUtf8(), collection.section(QLatin1Char('/'), 0, -2).toUtf8(),
                 collection.section(QLatin1Char('/'), -1).toUtf8(), cloud::codec::encodeDocument(data)},
                {++seq, now});
        }
        // Stored in the same transaction as the documents, so counter and versions change
        // together. With the counter at 10, three documents get 11, 12 and 13, and 13 is stored.
        step("UPDATE store_meta SET value = ?1 WHERE key='seq'", {}, {seq});
        exec("COMMIT");
    }
    void remove(const QString& path)
    {
        exec("BEGIN IMMEDIATE");
        step("DELETE FROM documents WHERE path = ?1", {path.toUtf8()});
        exec("COMMIT");
    }
};

// Fails the benchmark unless the store's rows are the SQL's rows.
bool sameRows(benchmark::State& state, const cloud::QuerySnapshot& store, const QList<cloud::StoredDocument>& sql)
{
    bool same = store.size() == sql.size();
    // Testing same first keeps the index in range when the sizes differ, and stops at the first
    // unequal row. Path and data are compared, the version is not.
    for (int i = 0; same && i < sql.size(); ++i)
        same = store.docs()[i].reference().path() == sql[i].path && store.docs()[i].data() == sql[i].data;
    if (!same)
        state.SkipWithError("the store and the hand-written SQL return different rows");
    return same;
}

// The store's form of Sql::month, with the same bounds and the same meaning of an empty worker;
// change the two together.
cloud::Query storeMonth(const QString& worker, const QDate& first, const QDate& last)
{
    cloud::Query q = dataset().db->collection(QStringLiteral("empresas/e1/registros"));
    if (!worker.isEmpty())
        q = q.whereEqualTo(QStringLiteral("workerUid"), worker);
    return q.where(QStringLiteral("fecha"), QStringLiteral(">="), first.toString(Qt::ISODate))
        .where(QStringLiteral("fecha"), QStringLiteral("<="), last.toString(Qt::ISODate));
}

void monthQuery(benchmark::State& state, bool byWorker, bool store)
{
    Dataset& d = dataset();
    const QDate first(d.today.year(), d.today.month(), 1);
    Sql sql;
    // Checked once before the timed loop, on w7's month, and only in the store's benchmarks. On a
    // mismatch the function returns without measuring.
    if (store
        && !sameRows(state, runTask(storeMonth(QStringLiteral("w7"), first, d.today).get()),
                     sql.month(QStringLiteral("w7"), first, d.today)))
        return;
    int w = 0;
    for (auto _ : state) {
        // Goes through the workers in turn, w0 to w199 and back to w0, so that successive queries
        // ask for different rows. Without byWorker the empty string asks for the whole company.
        const QString worker = byWorker ? QStringLiteral("w%1").arg(w++ % kWorkers) : QString();
        if (store)
            benchmark::DoNotOptimize(runTask(storeMonth(worker, first, d.today).get()));
        else
            benchmark::DoNotOptimize(sql.month(worker, first, d.today));
    }
}

void BM_Store_MonthQuery(benchmark::State& state)
{
    monthQuery(state, false, true);
}
void BM_Sql_MonthQuery(benchmark::State& state)
{
    monthQuery(state, false, false);
}
void BM_Store_WorkerMonthQuery(benchmark::State& state)
{
    monthQuery(state, true, true);
}
void BM_Sql_WorkerMonthQuery(benchmark::State& state)
{
    monthQuery(state, true, false);
}
BENCHMARK(BM_Store_MonthQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sql_MonthQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Store_WorkerMonthQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sql_WorkerMonthQuery)->Unit(benchmark::kMicrosecond);

// The home screen's four reads by hand.
void BM_Sql_HomeReads(benchmark::State& state)
{
    Dataset& d = dataset();
    const QDate first(d.today.year(), d.today.month(), 1);
    Sql sql;
    int w = 0;
    for (auto _ : state) {
        const QString worker = QStringLiteral("w%1").arg(w++ % kWorkers);
        benchmark::DoNotOptimize(sql.document(QStringLiteral("empresas/e1")));
        benchmark::DoNotOptimize(sql.document(QStringLiteral("empresas/e1/trabajadores/") + worker));
        benchmark::DoNotOptimize(sql.openRecords(worker));
        // Runs to the last day of the calendar month, 2026-08-31 for the full dataset, where
        // monthQuery stops at today.
        benchmark::DoNotOptimize(sql.month(worker, first, first.addMonths(1).addDays(-1)));
    }
}
BENCHMARK(BM_Sql_HomeReads)->Unit(benchmark::kMicrosecond);

// The clock-in's reads and writes by hand: the open record, the worker and
// the open-shift marker read, then the record, its position sample and the
// marker written in one transaction, then the sync queue's row removed.
void BM_Sql_ClockInWork(benchmark::State& state)
{
    Dataset& d = dataset();
    Sql sql;
    int w = 0;
    // Unlike the worker, the number does not wrap, so within one call each iteration has a record
    // id of its own. The marker's path depends on the worker alone, so from his second turn on it
    // is updated in place.
    int n = 0;
    for (auto _ : state) {
        const QString worker = QStringLiteral("w%1").arg(w++ % kWorkers);
        const QString id = QStringLiteral("sql%1").arg(n++);
        benchmark::DoNotOptimize(sql.openRecords(worker));
        benchmark::DoNotOptimize(sql.document(QStringLiteral("empresas/e1/trabajadores/") + worker));
        benchmark::DoNotOptimize(sql.document(QStringLiteral("empresas/e1/turnos_sql/") + worker));
        const QDateTime at(d.today, QTime(17, 0));
        // The rows go to collections ending in _sql, so openRecords and month, which read
        // registros, do not see them and their results do not grow with the iterations.
        sql.commit({{QStringLiteral("empresas/e1/registros_sql/") + id,
                     {{"workerUid", worker},
                      {"fecha", d.today.toString(Qt::ISODate)},
                      {"horaEntrada", "17:00:00"},
                      {"horaSalida", cloud::nullValue()},
                      {"entradaLatitud", 40.0},
                      {"entradaLongitud", -3.0},
                      {"entradaAccuracy", 6.0},
                      {"entradaLocationTimestamp", at},
                      {"salidaLatitud", cloud::nullValue()},
                      {"salidaLongitud", cloud::nullValue()},
                      {"salidaAccuracy", cloud::nullValue()},
                      {"salidaLocationTimestamp", cloud::nullValue()},
                      {"horasTrabajadas", qint64(0)},
                      {"horasReales", qint64(0)},
                      {"horasExtras", qint64(0)},
                      {"fueraDeZona", false},
                      {"syncStatus", "synced"},
                      {"syncPendiente", false},
                      {"fechaSyncPendiente", cloud::nullValue()},
                      {"fechaUltimaSync", at},
                      {"notas", QString()},
                      {"createdByRole", "worker"},
                      {"isTestRecord", false},
                      {"sourceType", "worker_clock"},
                      {"timestamp", at},
                      {"version", qint64(1)},
                      {"estado", "aprobado"},
                      {"aprobadoPor", "system_zone_rule"},
                      {"aprobadoDesde", "zone_rule"},
                      {"fechaAprobacion", at}}},
                    {QStringLiteral("empresas/e1/turnos_sql/") + worker, {{"registroId", id}, {"timestamp", at}}},
                    {QStringLiteral("empresas/e1/ubicaciones_sql/") + id,
                     {{"registroId", id},
                      {"workerUid", worker},
                      {"fecha", d.today.toString(Qt::ISODate)},
                      {"hora", "17:00:00"},
                      {"latitud", 40.0},
                      {"longitud", -3.0},
                      {"accuracy", 6.0},
                      {"tipo", "inicio"},
                      {"timestamp", at},
                      {"capturedAt", at}}}});
        // Runs in a transaction of its own after the commit above, so each iteration commits
        // twice.
        sql.remove(QStringLiteral("registro_sync_queue/e1::") + id);
    }
}
BENCHMARK(BM_Sql_ClockInWork)->Unit(benchmark::kMicrosecond);

void BM_Clock_TapToClockInCommitted(benchmark::State& state)
{
    Scene scene;
    // Made once, before the loop, so that obtaining a position is not part of the time.
    const platform::PositionSample fix{40.0, -3.0, 6.0, scene.clock->nowUtc()};
    int w = 0;
    for (auto _ : state) {
        const QString worker = QStringLiteral("w%1").arg(w++ % kWorkers);
        AuthProvider::workerId = worker;
        AuthProvider::empresaId = QStringLiteral("e1");
        const CompanyId e1 = CompanyId::from(QStringLiteral("e1")).value();
        const WorkerId id = WorkerId::from(worker).value();
        const auto r = runTask(scene.controller.registrarEntrada(e1, false, fix, id));
        // The clock-out is not timed. It is needed because the workers come round again after 200
        // iterations, and each should then start without an open record.
        state.PauseTiming();
        // The manual clock moves on by one second, so that the exit is later than the entry.
        scene.clock->advanceMs(1000);
        runTask(scene.controller.registrarSalida(e1, false, fix, r.registro, id));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Clock_TapToClockInCommitted)->Unit(benchmark::kMicrosecond);

void BM_Clock_HomeFirstPaintReads(benchmark::State& state)
{
    Scene scene;
    int w = 0;
    for (auto _ : state) {
        const QString worker = QStringLiteral("w%1").arg(w++ % kWorkers);
        // The worker's own home screen: his PIN session reads his data.
        AuthProvider::workerId = worker;
        AuthProvider::empresaId = QStringLiteral("e1");
        const CompanyId e1 = CompanyId::from(QStringLiteral("e1")).value();
        const WorkerId id = WorkerId::from(worker).value();
        // The four reads run one after another, in the same order as in BM_Sql_HomeReads, so the
        // two sides can be compared.
        benchmark::DoNotOptimize(runTask(scene.controller.fetchEmpresa(e1)));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchWorker(e1, id)));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchActiveRegistro(e1, id)));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchResumenHoras(e1, id)));
    }
}
BENCHMARK(BM_Clock_HomeFirstPaintReads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_records = bench::isSmokeRun(argc, argv) ? 20000 : 200000;
    // A positive value overrides both the smoke and the full size. Unset or unreadable text gives
    // 0, which leaves the size chosen above. 50,000, for example, makes 250 days.
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_CLOCK_RECORDS"); n > 0)
        g_records = n;
    // Each pair names a benchmark and the SQL one it is measured against. The names are plain
    // strings, so renaming a benchmark function means changing them here too.
    return runBenchmarksWithRatios(argc, argv,
                                   std::vector<std::pair<std::string, std::string>>{
                                       {"BM_Clock_TapToClockInCommitted", "BM_Sql_ClockInWork"},
                                       {"BM_Clock_HomeFirstPaintReads", "BM_Sql_HomeReads"},
                                       {"BM_Store_MonthQuery", "BM_Sql_MonthQuery"},
                                       {"BM_Store_WorkerMonthQuery", "BM_Sql_WorkerMonthQuery"},
                                   });
}

// The time clock on a company of 200,000 records (200 workers, three years):
// from the tap, with the position already fixed, to the clock-in committed,
// and the reads of the home screen's first paint (company, worker, open
// record, month summary). Baselines in the same run: the store's own write
// of one record and its own query of one month of the company's records.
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
#include "services/home_screen_controller.h"
#include "session/auth_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kWorkers = 200;
int g_records = 200000;
const QDate kFirstDay(2023, 12, 1);

struct Dataset {
    QTemporaryDir dir;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    QDate today;

    Dataset()
    {
        store = std::make_shared<cloud::SqliteDocumentStore>(dir.filePath(QStringLiteral("bench.db")));
        db = cloud::Database::create(store);
        const int days = g_records / kWorkers;
        today = kFirstDay.addDays(days - 1);
        QElapsedTimer t;
        t.start();
        QList<cloud::WriteOp> ops;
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
            const QString fecha = kFirstDay.addDays(i / kWorkers).toString(QStringLiteral("yyyy-MM-dd"));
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
            if (ops.size() >= 2000) {
                store->commitNow(ops);
                ops.clear();
            }
        }
        if (!ops.isEmpty())
            store->commitNow(ops);
        std::printf("dataset: %d records written in %.1f s\n", g_records, double(t.elapsed()) / 1000);
        cloud::QuerySpec open;
        open.parentPath = QStringLiteral("empresas/e1");
        open.collectionId = QStringLiteral("registros");
        open.filters = {{QStringLiteral("workerUid"), cloud::FilterOp::Equal, QStringLiteral("w1")},
                        {QStringLiteral("horaSalida"), cloud::FilterOp::Equal, cloud::nullValue()}};
        std::printf("open-record plan:\n%s\n", qPrintable(store->explainQuery(open)));
    }
};

Dataset& dataset()
{
    static Dataset d;
    return d;
}

using bench::runTask;

// Everything the controller reaches through the registry, set for one run.
struct Scene {
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::FakeConnectivity> connectivity = std::make_shared<platform::FakeConnectivity>();
    platform::ScopedService<platform::Clock> clockScope;
    platform::ScopedService<platform::PreferencesStore> prefsScope{
        std::make_shared<platform::MemoryPreferencesStore>()};
    platform::ScopedService<cloud::Database> dbScope{dataset().db};
    HomeScreenController controller{dataset().db, connectivity};

    Scene()
        : clock(std::make_shared<platform::ManualClock>(QDateTime(dataset().today, QTime(17, 0), QTimeZone::utc()))),
          clockScope(clock)
    {}
};

void BM_Baseline_StoreWriteOneRecord(benchmark::State& state)
{
    Dataset& d = dataset();
    int i = 0;
    for (auto _ : state) {
        runTask(d.db->doc(QStringLiteral("empresas/e1/registros/base%1").arg(i++))
                    .set({{QStringLiteral("workerUid"), QStringLiteral("w1")},
                          {QStringLiteral("fecha"), d.today.toString(QStringLiteral("yyyy-MM-dd"))},
                          {QStringLiteral("horaEntrada"), QStringLiteral("09:00:00")},
                          {QStringLiteral("estado"), QStringLiteral("aprobado")}}));
    }
}
BENCHMARK(BM_Baseline_StoreWriteOneRecord)->Unit(benchmark::kMicrosecond);

void BM_Baseline_StoreMonthQuery(benchmark::State& state)
{
    Dataset& d = dataset();
    const QDate first(d.today.year(), d.today.month(), 1);
    for (auto _ : state) {
        const auto snap = runTask(
            d.db->collection(QStringLiteral("empresas/e1/registros"))
                .where(QStringLiteral("fecha"), QStringLiteral(">="), first.toString(QStringLiteral("yyyy-MM-dd")))
                .where(QStringLiteral("fecha"), QStringLiteral("<="), d.today.toString(QStringLiteral("yyyy-MM-dd")))
                .get());
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_Baseline_StoreMonthQuery)->Unit(benchmark::kMicrosecond);

void BM_Baseline_StoreWorkerMonthQuery(benchmark::State& state)
{
    Dataset& d = dataset();
    const QDate first(d.today.year(), d.today.month(), 1);
    int w = 0;
    for (auto _ : state) {
        const auto snap = runTask(
            d.db->collection(QStringLiteral("empresas/e1/registros"))
                .whereEqualTo(QStringLiteral("workerUid"), QStringLiteral("w%1").arg(w++ % kWorkers))
                .where(QStringLiteral("fecha"), QStringLiteral(">="), first.toString(QStringLiteral("yyyy-MM-dd")))
                .where(QStringLiteral("fecha"), QStringLiteral("<="), d.today.toString(QStringLiteral("yyyy-MM-dd")))
                .get());
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_Baseline_StoreWorkerMonthQuery)->Unit(benchmark::kMicrosecond);

void BM_Clock_TapToClockInCommitted(benchmark::State& state)
{
    Scene scene;
    const platform::PositionSample fix{40.0, -3.0, 6.0, scene.clock->nowUtc()};
    int w = 0;
    for (auto _ : state) {
        const QString worker = QStringLiteral("w%1").arg(w++ % kWorkers);
        AuthProvider::workerId = worker;
        AuthProvider::empresaId = QStringLiteral("e1");
        const auto r = runTask(scene.controller.registrarEntrada(QStringLiteral("e1"), false, fix, worker));
        state.PauseTiming();
        scene.clock->advanceMs(1000);
        runTask(scene.controller.registrarSalida(QStringLiteral("e1"), false, fix, r.registro, worker));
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
        benchmark::DoNotOptimize(runTask(scene.controller.fetchEmpresa(QStringLiteral("e1"))));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchWorker(QStringLiteral("e1"), worker)));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchActiveRegistro(QStringLiteral("e1"), worker)));
        benchmark::DoNotOptimize(runTask(scene.controller.fetchResumenHoras(QStringLiteral("e1"), worker)));
    }
}
BENCHMARK(BM_Clock_HomeFirstPaintReads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_records = bench::isSmokeRun(argc, argv) ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_CLOCK_RECORDS"); n > 0)
        g_records = n;
    return runBenchmarksWithRatios(argc, argv, "BM_Baseline_StoreWriteOneRecord");
}

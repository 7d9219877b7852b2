// The record review screen on a company of 200,000 records (20,000 in the
// brief smoke run; KALVENTO_BENCH_REVIEW_RECORDS sets another number): the
// first paint of a day's list (about 550 records), against a minimal list
// (the day read once, a screenful of plain cards) and a window with only the
// app bar, painted in the same run; the reads behind it (the day's live list
// to its first answer; the month's states per day, read whole or counted day
// by day as the screen does after its first paint) against the same day read
// once without a listener. A change from another process reaching a
// listener is measured by bench_store.
#include "bench_ratio.h"

#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/records/gestion_registros_screen.h"
#include "services/records/registro_review_service.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

int g_records = 200000;
const QDate kDay(2026, 3, 10);

struct World {
    QTemporaryDir dir;
    std::shared_ptr<cloud::SqliteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    platform::MemoryPreferencesStore prefs;
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;

    World()
    {
        store = std::make_shared<cloud::SqliteDocumentStore>(dir.filePath(QStringLiteral("review.db")));
        db = cloud::Database::create(store);
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        language = std::make_unique<LanguageProvider>(nullptr, &prefs);
        theme = std::make_unique<ThemeProvider>(nullptr, &prefs);
        skin = std::make_unique<SkinProvider>(nullptr, &prefs);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        QElapsedTimer t;
        t.start();
        QList<cloud::WriteOp> ops;
        const QString e = QStringLiteral("empresas/E/");
        ops.append({cloud::WriteOp::Kind::Set, QStringLiteral("empresas/E"),
                    QVariantMap{{"nombre", "E"}, {"superAdminUid", "boss"}}});
        for (int w = 0; w < 200; ++w)
            ops.append({cloud::WriteOp::Kind::Set, e + QStringLiteral("trabajadores/w%1").arg(w),
                        QVariantMap{{"nombre", QStringLiteral("Trabajador %1").arg(w)}, {"activo", w % 10 != 0}}});
        // Spread over a year ending in the measured month: about 550 a day.
        const int days = 365;
        for (int i = 0; i < g_records; ++i) {
            const QDate d = kDay.addDays(-(i % days) + 15);
            static const char* estados[] = {"pendiente", "aprobado", "rechazado", "editado"};
            ops.append({cloud::WriteOp::Kind::Set, e + QStringLiteral("registros/r%1").arg(i, 7, 10, QLatin1Char('0')),
                        QVariantMap{{"workerUid", QStringLiteral("w%1").arg(i % 200)},
                                    {"fecha", d.toString(Qt::ISODate)},
                                    {"estado", QString::fromLatin1(estados[i % 4])},
                                    {"horaEntrada", "08:00:00"},
                                    {"horaSalida", "16:00:00"},
                                    {"horasTrabajadas", 8.0}}});
            if (ops.size() >= 2000) {
                store->commitNow(ops);
                ops.clear();
            }
        }
        store->commitNow(ops);
        platform::AccountUser u;
        u.uid = QStringLiteral("boss");
        u.emailVerified = true;
        accounts->user = u;
        std::printf("dataset: %d records written in %.1f s\n", g_records, double(t.elapsed()) / 1000);
    }
};

World& world()
{
    static World w;
    return w;
}

// A window with one page in its navigator, shown at desktop size.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::unique_ptr<Navigator> navigator;
    explicit Host(QWidget* page)
    {
        auto* pages = new QStackedLayout(window.get());
        navigator = std::make_unique<Navigator>(pages, window.get());
        navigator->replaceAll(page);
        window->resize(1080, 820);
        window->show();
    }
    ~Host()
    {
        navigator.reset();
        window.reset();
    }
};

// Work a screen left running (a load still answering) would be counted in
// the next measurement; it runs out untimed.
void drain(benchmark::State& state)
{
    state.PauseTiming();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.ResumeTiming();
}

void BM_Review_FirstPaint(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        {
            auto* screen = new GestionRegistrosScreen({.empresaId = *EmpresaId::from(QStringLiteral("E")),
                                                       .empresaNombre = QStringLiteral("E"),
                                                       .fecha = kDay});
            Host host(screen);
            while (!screen->isLoaded())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            benchmark::DoNotOptimize(host.window->grab());
            state.counters["cards"] = screen->cardCount();
        }
        drain(state);
    }
}

// The least a list of the day can cost on screen: a screenful of plain
// cards (a name and the times) of the day's records painted. The day is
// read untimed: its read is BM_Review_DayReadOnce.
void BM_Review_MinimalListPaint(benchmark::State& state)
{
    auto& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        const cloud::QuerySnapshot snap = testsupport::run(w.db->collection(QStringLiteral("empresas/E/registros"))
                                                               .whereEqualTo(QStringLiteral("fecha"),
                                                                             kDay.toString(Qt::ISODate))
                                                               .get());
        state.ResumeTiming();
        {
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(new AppBar(QStringLiteral("E"), page));
            // In a scroll area, as the screen's list is.
            auto* scroll = new QScrollArea(page);
            scroll->setWidgetResizable(true);
            auto* body = new QWidget;
            auto* list = new QVBoxLayout(body);
            scroll->setWidget(body);
            layout->addWidget(scroll, 1);
            for (int i = 0; i < 12 && i < snap.docs().size(); ++i) {
                const QVariantMap d = snap.docs()[i].data();
                auto* card = new AppCard(body);
                card->contentLayout()->addWidget(new QLabel(d.value(QStringLiteral("workerUid")).toString(), card));
                card->contentLayout()->addWidget(new QLabel(d.value(QStringLiteral("horaEntrada")).toString() + QStringLiteral(" - ")
                                                                + d.value(QStringLiteral("horaSalida")).toString(),
                                                            card));
                list->addWidget(card);
            }
            list->addStretch();
            Host host(page);
            // One turn of the event loop, as the screen's wait takes.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            benchmark::DoNotOptimize(host.window->grab());
        }
        drain(state);
    }
}

void BM_Review_BareWindowPaint(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        {
            auto* page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->addWidget(new AppBar(QStringLiteral("E"), page));
            layout->addStretch();
            Host host(page);
            // One turn of the event loop, as the screen's wait takes.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            benchmark::DoNotOptimize(host.window->grab());
        }
        drain(state);
    }
}

void BM_Review_DayListFirstAnswer(benchmark::State& state)
{
    world();
    RegistroReviewService review;
    for (auto _ : state) {
        bool got = false;
        RegistroReviewService::FilasListener onFilas = [&](const QList<RegistroReviewService::Fila>& f) {
            got = true;
            benchmark::DoNotOptimize(f.size());
        };
        RegistroReviewService::ErrorListener onError = [](const cloud::StoreError&) {};
        cloud::ListenerRegistration reg =
            testsupport::run(review.escucharDia(QStringLiteral("E"), kDay.toString(Qt::ISODate), onFilas, onError));
        while (!got)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        reg.remove();
    }
}

void BM_Review_MonthMarkers(benchmark::State& state)
{
    world();
    RegistroReviewService review;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            testsupport::run(review.estadosDelMes(QStringLiteral("E"), kDay.year(), kDay.month())));
}

// The month's markers as the screen loads them after its first paint: one
// day at a time, counted by the store, the event loop running between days.
void BM_Review_MonthMarkersByDay(benchmark::State& state)
{
    world();
    RegistroReviewService review;
    for (auto _ : state) {
        int days = 0;
        RegistroReviewService::DiaListener onDia = [&](const QString&, const QHash<QString, int>& estados) {
            days += estados.isEmpty() ? 0 : 1;
            return true;
        };
        testsupport::run(review.estadosPorDia(QStringLiteral("E"), kDay.year(), kDay.month(), onDia));
        state.counters["days"] = days;
    }
}

void BM_Review_DayReadOnce(benchmark::State& state)
{
    auto& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(testsupport::run(w.db->collection(QStringLiteral("empresas/E/registros"))
                                                      .whereEqualTo(QStringLiteral("fecha"), kDay.toString(Qt::ISODate))
                                                      .get()));
}

BENCHMARK(BM_Review_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Review_MinimalListPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Review_BareWindowPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Review_DayListFirstAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_MonthMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_MonthMarkersByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_DayReadOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    g_records = bench::isSmokeRun(argc, argv) ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_REVIEW_RECORDS"); n > 0)
        g_records = n;
    return runBenchmarksWithRatios(argc, argv,
                                   std::vector<std::pair<std::string, std::string>>{
                                       {"BM_Review_FirstPaint", "BM_Review_MinimalListPaint"},
                                       {"BM_Review_FirstPaint", "BM_Review_BareWindowPaint"},
                                       {"BM_Review_DayListFirstAnswer", "BM_Review_DayReadOnce"},
                                       {"BM_Review_MonthMarkers", "BM_Review_DayReadOnce"},
                                       {"BM_Review_MonthMarkersByDay", "BM_Review_DayReadOnce"},
                                   });
}

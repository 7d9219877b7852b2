// The record review screen through the event loop, on a company of 200,000
// records (20,000 in the brief smoke run; KALVENTO_BENCH_REVIEW_RECORDS sets
// another number) with three measured days of 550, 2,000 and 10,000 records:
// - first rows: from opening the screen to its first record card painted,
//   against a plain QListView of the same day's rows (the day's live list
//   straight from the store, shown by a model over its snapshot, rows of one
//   height), painted in the same run. Counters: the heap the
//   view holds once it has settled (its ratio to the list view's is printed
//   too), the longest turn of the event loop while it loaded and the
//   longest one when the screen closes (close_turn_ms), and each
//   repetition's turn in the run (run_order), so that its ratio is taken to
//   the list view's repetition that ran nearest to it;
// - scrolling: the page moved a fifth of a window at a time, each step to
//   its frame painted, against the list view scrolled the same way, with the
//   longest step as a counter;
// - the reads behind the screen (the day's live list to its first answer;
//   the month's states per day, read whole or counted day by day as the
//   screen does after its first paint) against the same day read once.
// - the company hub the review is a tab of, opened on its 200 workers: the
//   time until its workers tab lists them, the longest turn of the loop and
//   the worker cards built, against the same names as plain rows of a
//   QListWidget.
// A change from another process reaching a listener is measured by
// bench_store.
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
#include "screens/company/gestion_empresa_screen.h"
#include "screens/records/gestion_registros_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "services/records/registro_review_service.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "support/worker_cards_built.h"
#include "widgets/app_bar.h"

#include <QAbstractEventDispatcher>
#include <QAbstractListModel>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstring>

namespace {

int g_records = 200000;
const QDate kDay(2026, 3, 10);

// The measured days lie after the year's spread, each with exactly its
// number of records.
QDate dayOf(int records)
{
    if (records >= 10000)
        return kDay.addDays(40);
    if (records >= 2000)
        return kDay.addDays(39);
    return kDay.addDays(38);
}

struct World {
    QTemporaryDir dir;
    QString file;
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

    // Over `existing`, a company another process of this benchmark wrote,
    // or a new one written here.
    explicit World(const QString& existing = {})
    {
        file = existing.isEmpty() ? dir.filePath(QStringLiteral("review.db")) : existing;
        store = std::make_shared<cloud::SqliteDocumentStore>(file);
        db = cloud::Database::create(store);
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        language = std::make_unique<LanguageProvider>(nullptr, &prefs);
        theme = std::make_unique<ThemeProvider>(nullptr, &prefs);
        skin = std::make_unique<SkinProvider>(nullptr, &prefs);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        // The program's look on the whole application (style sheet, fonts,
        // palette), as the program sets it at start: the screens and their
        // plain references are measured as they are drawn for users.
        scope->applyToApplication();
        platform::AccountUser u;
        u.uid = QStringLiteral("boss");
        u.emailVerified = true;
        accounts->user = u;
        if (!existing.isEmpty())
            return;
        QElapsedTimer t;
        t.start();
        QList<cloud::WriteOp> ops;
        const QString e = QStringLiteral("empresas/E/");
        ops.append({cloud::WriteOp::Kind::Set, QStringLiteral("empresas/E"),
                    QVariantMap{{"nombre", "E"}, {"superAdminUid", "boss"}}});
        for (int w = 0; w < 200; ++w)
            ops.append({cloud::WriteOp::Kind::Set, e + QStringLiteral("trabajadores/w%1").arg(w),
                        QVariantMap{{"nombre", QStringLiteral("Trabajador %1").arg(w)}, {"activo", w % 10 != 0}}});
        int serial = 0;
        const auto add = [&](const QDate& d) {
            static const char* estados[] = {"pendiente", "aprobado", "rechazado", "editado"};
            const int i = serial++;
            const int minute = (i * 7) % 600;
            ops.append({cloud::WriteOp::Kind::Set, e + QStringLiteral("registros/r%1").arg(i, 7, 10, QLatin1Char('0')),
                        QVariantMap{{"workerUid", QStringLiteral("w%1").arg(i % 200)},
                                    {"fecha", d.toString(Qt::ISODate)},
                                    {"estado", QString::fromLatin1(estados[i % 4])},
                                    {"horaEntrada", QStringLiteral("%1:%2:00")
                                                        .arg(6 + minute / 60, 2, 10, QLatin1Char('0'))
                                                        .arg(minute % 60, 2, 10, QLatin1Char('0'))},
                                    {"horaSalida", "16:00:00"},
                                    {"horasTrabajadas", 8.0}}});
            if (ops.size() >= 2000) {
                store->commitNow(ops);
                ops.clear();
            }
        };
        // Spread over a year ending in the measured month: about 550 a day.
        for (int i = 0; i < g_records; ++i)
            add(kDay.addDays(-(i % 365) + 15));
        for (int n : {550, 2000, 10000})
            for (int i = 0; i < n; ++i)
                add(dayOf(n));
        store->commitNow(ops);
        std::printf("dataset: %d records written in %.1f s\n", serial, double(t.elapsed()) / 1000);
    }
};

QString g_worldFile;

World& world()
{
    static World w(g_worldFile);
    return w;
}

// Bytes the heap holds, in every arena.
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// A window at desktop size, shown and painted with a first page (a bar
// with a title) before a measured page opens in it: the program opens the
// review inside its window, which has painted already, so neither the
// window's first paint nor the process's first use of its fonts belongs to
// the page.
struct Host {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::unique_ptr<Navigator> navigator;
    Host()
    {
        auto* pages = new QStackedLayout(window.get());
        navigator = std::make_unique<Navigator>(pages, window.get());
        navigator->replaceAll(new AppBar(QStringLiteral("E")));
        window->resize(1080, 820);
        window->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    explicit Host(QWidget* page) : Host()
    {
        open(page);
    }
    void open(QWidget* page)
    {
        navigator->replaceAll(page);
    }
    ~Host()
    {
        navigator.reset();
        window.reset();
    }
};

// The longest turn of the event loop: a timer due every millisecond notes
// the longest time between its ticks.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start(1);
    }
    double stopMs()
    {
        tick();
        timer_.stop();
        return double(worst_) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// The application with a hook after each event dispatched from the event
// loop itself (not from within another event's handling).
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    std::function<void()> afterOutermostEvent;
    bool notify(QObject* receiver, QEvent* event) override
    {
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        if (--depth_ == 0 && afterOutermostEvent)
            afterOutermostEvent();
        return result;
    }

private:
    int depth_ = 0;
};

// Notes when the first frame showing a record's card, or a list view
// holding rows, has been painted: the end of the event from the loop whose
// handling painted it, measured from start(). Timed where it happens, not
// where the benchmark's wait on the loop next returns, so the figure does
// not move in steps of that wait. Under callgrind the same span is counted
// on its own: its instructions are dumped at that moment, in a dump named
// "review" or "plain list" (the wait's loop may go on handling events after
// the frame, which the span does not hold).
class PaintSpy : public QObject {
public:
    PaintSpy()
    {
        qApp->installEventFilter(this);
        static_cast<BenchApplication*>(qApp)->afterOutermostEvent = [this] {
            if (rowPainted_ && !painted) {
                painted = true;
                seconds = double(clock_.nsecsElapsed()) / 1e9;
                if (list)
                    CALLGRIND_DUMP_STATS_AT("plain list");
                else
                    CALLGRIND_DUMP_STATS_AT("review");
            }
        };
    }
    ~PaintSpy() override
    {
        static_cast<BenchApplication*>(qApp)->afterOutermostEvent = nullptr;
        qApp->removeEventFilter(this);
    }
    void start()
    {
        CALLGRIND_ZERO_STATS;
        clock_.start();
    }
    bool painted = false;
    double seconds = 0;
    QAbstractItemView* list = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || rowPainted_)
            return false;
        if (watched->objectName().startsWith(QLatin1String("registro_")))
            rowPainted_ = true;
        else if (list && watched == list->viewport() && list->model() && list->model()->rowCount() > 0)
            rowPainted_ = true;
        return false;
    }

private:
    QElapsedTimer clock_;
    bool rowPainted_ = false;
};

void runFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Runs the event loop until nothing is left to do for a while: what an
// open screen still had queued is not counted in the next measurement.
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer limit;
    limit.start();
    while (quiet.elapsed() < 100 && limit.elapsed() < 600000) {
        QCoreApplication::sendPostedEvents();
        if (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
            quiet.restart();
        else
            QThread::usleep(500);
    }
}

// The page moved a fifth of its window at a time, each step to its frame
// painted: the first 60 steps from the top, then 20 from the middle and 20
// from near the end, as a long scroll of the thumb lands there.
struct ScrollRun {
    double seconds = 0;
    double worstMs = 0;
    int steps = 0;
};
ScrollRun scrollThrough(QScrollBar* bar, int pageStep)
{
    ScrollRun run;
    const int step = std::max(1, pageStep / 5);
    QElapsedTimer total;
    total.start();
    const auto stepsFrom = [&](int from, int count) {
        bar->setValue(from);
        QCoreApplication::processEvents();
        for (int k = 0; k < count && bar->value() < bar->maximum(); ++k) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(bar->value() + step);
            QCoreApplication::processEvents();
            run.worstMs = std::max(run.worstMs, double(frame.nsecsElapsed()) / 1e6);
            ++run.steps;
        }
    };
    stepsFrom(0, 60);
    stepsFrom(bar->maximum() / 2, 20);
    stepsFrom(std::max(0, bar->maximum() - 21 * step), 20);
    run.seconds = double(total.nsecsElapsed()) / 1e9;
    return run;
}

QScrollBar* pageScrollBar(QWidget* screen)
{
    auto* area = screen->findChild<QScrollArea*>();
    return area ? area->verticalScrollBar() : nullptr;
}

// The measured part of opening the review: from the screen's creation, as
// the program's route creates it, to its first card painted. A function of
// its own, so that a profiler can show it alone (under callgrind, PaintSpy
// dumps the instructions of the part by themselves).
[[gnu::noinline]] GestionRegistrosScreen* openReviewUntilPainted(Host& host, PaintSpy& spy, const QDate& day)
{
    spy.start();
    auto* screen = new GestionRegistrosScreen(
        {.empresaId = *CompanyId::from(QStringLiteral("E")), .empresaNombre = QStringLiteral("E"), .fecha = day});
    host.open(screen);
    while (!spy.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return screen;
}

// What the program has painted before anyone can open the review: its
// window, then the company hub the review is a tab of, on the tab the hub
// opens at (the workers, for the company's owner), reached as from the
// workspace. Done once, before any measured opening of the review or of the
// plain list, so that neither pays for the process's first paint (the font
// database, the style's polish, the first glyphs and caches), which the
// program has always paid before the review is reachable. Nothing of the
// review itself is shown here.
// The company hub opened in `host`, as its owner opens it: on its workers.
GestionEmpresaScreen* openHub(Host& host)
{
    auto* hub = new GestionEmpresaScreen(
        {.empresaId = *CompanyId::from(QStringLiteral("E")), .empresaNombre = QStringLiteral("E")});
    host.open(hub);
    return hub;
}

// Runs the loop until the hub's workers tab lists `workers` of them, for a
// minute at most; says whether it did.
bool untilWorkersShown(GestionEmpresaScreen* hub, qsizetype workers, const QElapsedTimer& since)
{
    const auto shown = [hub, workers] {
        auto* tab = hub->findChild<GestionTrabajadoresScreen*>();
        return tab && tab->shown().size() >= workers;
    };
    while (!shown() && since.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return shown();
}

void paintTheWayToTheReview()
{
    world();
    Host host;
    QElapsedTimer limit;
    limit.start();
    if (!untilWorkersShown(openHub(host), 1, limit))
        std::fprintf(stderr, "the hub did not show its workers tab\n");
    settle();
}

// The hub opened on the 200 workers, as the owner opens it: the time until
// its workers tab lists them (manual time), then until all their cards are
// built (all_cards_ms) and a second more with the loop watched for what the
// opening still does. Counters: the longest turn of the loop from the
// opening on, and the cards built in all, 200 for one build of the list.
void BM_Hub_WorkersShown(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        testsupport::WorkerCardsBuilt count;
        LoopWatch watch;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        watch.start();
        const bool whole = untilWorkersShown(openHub(*host), 200, clock);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        while (count.cards < 200 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.counters["all_cards_ms"] = double(clock.nsecsElapsed()) / 1e6;
        runFor(1000);
        state.counters["worst_turn_ms"] = watch.stopMs();
        state.counters["cards_built"] = count.cards;
        host.reset();
        settle();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the hub did not show its 200 workers");
            break;
        }
    }
}

// The reference: the same 200 names as plain rows of a QListWidget, read
// from the store, in the same window.
void BM_PlainListWidget_WorkersShown(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        LoopWatch watch;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        watch.start();
        auto* list = new QListWidget;
        host->open(list);
        const auto docs = testsupport::run(world().db->collection(QStringLiteral("empresas/E/trabajadores")).get());
        for (const auto& d : docs.docs())
            list->addItem(d.data().value(QStringLiteral("nombre")).toString());
        while (list->count() < 200 && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        runFor(1000);
        state.counters["all_cards_ms"] = 0;
        state.counters["worst_turn_ms"] = watch.stopMs();
        state.counters["cards_built"] = 0;
        host.reset();
        settle();
        state.ResumeTiming();
    }
}

void BM_Review_FirstRows(benchmark::State& state)
{
    world();
    const int records = int(state.range(0));
    for (auto _ : state) {
        PaintSpy spy;
        LoopWatch watch;
        const double heapBefore = heapBytes();
        state.PauseTiming();
        auto host = std::make_unique<Host>();
        state.ResumeTiming();
        watch.start();
        GestionRegistrosScreen* screen = openReviewUntilPainted(*host, spy, dayOf(records));
        state.SetIterationTime(spy.seconds);
        state.counters["run_order"] = runOrder();
        state.PauseTiming();
        // The rest of the load (the whole list, the month's markers) with
        // the loop watched.
        while (!screen->isLoaded())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runFor(1000);
        state.counters["worst_turn_ms"] = watch.stopMs();
        settle();
        state.counters["heap_MB"] = (heapBytes() - heapBefore) / 1e6;
        state.counters["cards"] = screen->cardCount();
        const bool whole = screen->cardCount() == records;
        // Leaving the screen lets go of the day: the longest turn from the
        // close until the loop has been idle a while.
        LoopWatch leaving;
        leaving.start();
        host.reset();
        runFor(300);
        state.counters["close_turn_ms"] = leaving.stopMs();
        settle();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the screen does not list every record of the day");
            break;
        }
    }
}

void BM_Review_Scroll(benchmark::State& state)
{
    world();
    const int records = int(state.range(0));
    auto* screen = new GestionRegistrosScreen({.empresaId = *CompanyId::from(QStringLiteral("E")),
                                               .empresaNombre = QStringLiteral("E"),
                                               .fecha = dayOf(records)});
    Host host(screen);
    while (!screen->isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    QScrollBar* bar = pageScrollBar(screen);
    if (!bar) {
        state.SkipWithError("no scroll area");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const ScrollRun run = scrollThrough(bar, host.window->height());
        state.SetIterationTime(run.seconds / std::max(1, run.steps));
        worst = std::max(worst, run.worstMs);
    }
    state.counters["worst_frame_ms"] = worst;
}

// The reference: the same rows in a plain QListView, as little as a list of
// them can be. The day's live list straight from the store (no service, no
// copy or sort of the rows), a model that reads each row's text from the
// snapshot when the view asks for it, and rows of one height, so the view
// measures one row instead of all of them.
class DayRowsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void show(const cloud::QuerySnapshot& snap)
    {
        beginResetModel();
        rows_ = snap;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : rows_.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const QVariantMap& d = rows_.docs().at(index.row()).data();
        return d.value(QStringLiteral("workerUid")).toString() + QStringLiteral("  ·  ")
               + d.value(QStringLiteral("horaEntrada")).toString() + QStringLiteral(" - ")
               + d.value(QStringLiteral("horaSalida")).toString();
    }

private:
    cloud::QuerySnapshot rows_;
};

struct PlainList {
    QWidget* page = new QWidget;
    QListView* view = new QListView(page);
    DayRowsModel* model = new DayRowsModel(page);
    cloud::ListenerRegistration reg;

    explicit PlainList(const QDate& day)
    {
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new AppBar(QStringLiteral("E"), page));
        layout->addWidget(view, 1);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setUniformItemSizes(true);
        view->setModel(model);
        reg = world()
                  .db->collection(QStringLiteral("empresas/E/registros"))
                  .whereEqualTo(QStringLiteral("fecha"), day.toString(Qt::ISODate))
                  .snapshots([this](const cloud::QuerySnapshot& snap) { model->show(snap); });
    }
};

// The measured part of the reference, as openReviewUntilPainted.
[[gnu::noinline]] std::unique_ptr<PlainList> openPlainListUntilPainted(Host& host, PaintSpy& spy, const QDate& day)
{
    spy.start();
    auto list = std::make_unique<PlainList>(day);
    spy.list = list->view;
    host.open(list->page);
    while (!spy.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return list;
}

// Both sides opened once, on a day that is not measured, before any
// measured repetition: the process's first live list of the store, first
// record card and first list view are paid here, not by whichever side's
// repetition the random order runs first (a cold first repetition made the
// spread of the ratios say which side drew it). The first opening in a
// process is measured on its own, in a new process, below.
void openEachSideOnce()
{
    {
        Host host;
        auto* screen = new GestionRegistrosScreen(
            {.empresaId = *CompanyId::from(QStringLiteral("E")), .empresaNombre = QStringLiteral("E"), .fecha = kDay});
        host.open(screen);
        QElapsedTimer limit;
        limit.start();
        while (!screen->isLoaded() && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        settle();
    }
    settle();
    {
        Host host;
        PlainList list(kDay);
        host.open(list.page);
        QElapsedTimer limit;
        limit.start();
        while (list.model->rowCount() == 0 && limit.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        settle();
        list.reg.remove();
    }
    settle();
}

void BM_PlainListView_FirstRows(benchmark::State& state)
{
    world();
    const int records = int(state.range(0));
    for (auto _ : state) {
        PaintSpy spy;
        LoopWatch watch;
        const double heapBefore = heapBytes();
        {
            state.PauseTiming();
            Host host;
            state.ResumeTiming();
            watch.start();
            const std::unique_ptr<PlainList> list = openPlainListUntilPainted(host, spy, dayOf(records));
            state.SetIterationTime(spy.seconds);
            state.counters["run_order"] = runOrder();
            state.PauseTiming();
            runFor(1000);
            state.counters["worst_turn_ms"] = watch.stopMs();
            settle();
            state.counters["heap_MB"] = (heapBytes() - heapBefore) / 1e6;
            state.counters["cards"] = list->model->rowCount();
            list->reg.remove();
        }
        settle();
        state.ResumeTiming();
    }
}

void BM_PlainListView_Scroll(benchmark::State& state)
{
    world();
    const int records = int(state.range(0));
    PlainList list(dayOf(records));
    Host host(list.page);
    while (list.model->rowCount() < records)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    double worst = 0;
    for (auto _ : state) {
        const ScrollRun run = scrollThrough(list.view->verticalScrollBar(), host.window->height());
        state.SetIterationTime(run.seconds / std::max(1, run.steps));
        worst = std::max(worst, run.worstMs);
    }
    state.counters["worst_frame_ms"] = worst;
    list.reg.remove();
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

// The first opening in a process that has painted nothing but its window
// (the cost the warm-up above takes out of the other cases, shown here so
// that nothing is hidden): each repetition a new process of this program,
// over the company this one wrote, opens the review or the plain list once
// and prints the time to its first frame.
constexpr const char* kColdChild = "KALVENTO_BENCH_REVIEW_COLD";

int openOnceInThisProcess(const QByteArray& what, int records)
{
    world();
    PaintSpy spy;
    Host host;
    if (what == "review") {
        openReviewUntilPainted(host, spy, dayOf(records));
    } else {
        const std::unique_ptr<PlainList> list = openPlainListUntilPainted(host, spy, dayOf(records));
        list->reg.remove();
    }
    std::printf("first_frame_s %.9f\n", spy.seconds);
    std::fflush(stdout);
    return 0;
}

void openInNewProcess(benchmark::State& state, const char* what)
{
    world();
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kColdChild),
                   QStringLiteral("%1:%2").arg(QLatin1String(what)).arg(state.range(0)));
        env.insert(QStringLiteral("KALVENTO_BENCH_REVIEW_FILE"), world().file);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(-1);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || out.size() != 2 || out[0] != "first_frame_s") {
            state.SkipWithError("the opening in a new process failed");
            break;
        }
        state.SetIterationTime(out[1].toDouble());
        state.counters["run_order"] = runOrder();
    }
}

void BM_Review_FirstRowsInNewProcess(benchmark::State& state)
{
    openInNewProcess(state, "review");
}

void BM_PlainListView_FirstRowsInNewProcess(benchmark::State& state)
{
    openInNewProcess(state, "list");
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgName("records")->Arg(550)->Arg(2000)->Arg(10000);
}

BENCHMARK(BM_Review_FirstRows)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PlainListView_FirstRows)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Review_FirstRowsInNewProcess)
    ->ArgName("records")
    ->Arg(550)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_PlainListView_FirstRowsInNewProcess)
    ->ArgName("records")
    ->Arg(550)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_Review_Scroll)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PlainListView_Scroll)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Hub_WorkersShown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PlainListWidget_WorkersShown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_Review_DayListFirstAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_MonthMarkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_MonthMarkersByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Review_DayReadOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    BenchApplication app(argc, argv);
    if (const QByteArray cold = qgetenv(kColdChild); !cold.isEmpty()) {
        g_worldFile = qEnvironmentVariable("KALVENTO_BENCH_REVIEW_FILE");
        const QList<QByteArray> what = cold.split(':');
        return openOnceInThisProcess(what.value(0), what.value(1).toInt());
    }
    g_records = bench::isSmokeRun(argc, argv) ? 20000 : 200000;
    if (const int n = qEnvironmentVariableIntValue("KALVENTO_BENCH_REVIEW_RECORDS"); n > 0)
        g_records = n;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* n : {"550", "2000", "10000"}) {
        const std::string arg = std::string("/records:") + n;
        pairs.emplace_back("BM_Review_FirstRows" + arg, "BM_PlainListView_FirstRows" + arg);
        if (std::strcmp(n, "550") == 0)
            pairs.emplace_back("BM_Review_FirstRowsInNewProcess" + arg, "BM_PlainListView_FirstRowsInNewProcess" + arg);
        pairs.emplace_back("BM_Review_Scroll" + arg, "BM_PlainListView_Scroll" + arg);
    }
    pairs.emplace_back("BM_Hub_WorkersShown", "BM_PlainListWidget_WorkersShown");
    pairs.emplace_back("BM_Review_DayListFirstAnswer", "BM_Review_DayReadOnce");
    pairs.emplace_back("BM_Review_MonthMarkers", "BM_Review_DayReadOnce");
    pairs.emplace_back("BM_Review_MonthMarkersByDay", "BM_Review_DayReadOnce");
    paintTheWayToTheReview();
    openEachSideOnce();
    return runBenchmarksWithRatios(argc, argv, std::move(pairs), std::vector<std::string>{"heap_MB"});
}

// Start-up of the program, from creating the main window to its first screen
// (plug-in registration, the start-up steps on the embedded database, the
// role selection), against a bare Qt window built in the same run.
#include "bench_ratio.h"

#include "host/main_window.h"
#include "main/app_root_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_BareWindow(benchmark::State& state)
{
    for (auto _ : state) {
        QMainWindow w;
        w.resize(1080, 820);
        w.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.winId());
    }
}
BENCHMARK(BM_BareWindow)->Unit(benchmark::kMillisecond);

void BM_ProgramToFirstScreen(benchmark::State& state)
{
    for (auto _ : state) {
        MainWindow w;
        w.setUp();
        w.show();
        QStackedLayout* pages = w.rootView()->pageLayout();
        QElapsedTimer limit;
        limit.start();
        while (!pages->currentWidget() && limit.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!pages->currentWidget())
            state.SkipWithError("first screen not shown");
        benchmark::DoNotOptimize(pages->currentWidget());
    }
}
BENCHMARK(BM_ProgramToFirstScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A data folder of its own, so the program starts as on a new machine.
    QTemporaryDir data;
    qputenv("KALVENTO_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, "BM_BareWindow");
}

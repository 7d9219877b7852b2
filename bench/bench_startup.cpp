// Start-up cost of the program's main window against a bare Qt window built
// in the same run. Prints both and their ratio.
#include "bench_ratio.h"

#include "main/app_root_view.h"

#include <QApplication>
#include <QMainWindow>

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

void BM_AppRootWindow(benchmark::State& state)
{
    for (auto _ : state) {
        QMainWindow w;
        auto* root = new AppRootView(&w);
        w.setCentralWidget(root);
        w.resize(1080, 820);
        w.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.winId());
    }
}
BENCHMARK(BM_AppRootWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, "BM_BareWindow");
}

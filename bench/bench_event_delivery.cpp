// The cost the application object adds to every event once start-up has
// installed its crash hooks: delivering a small event through
// KalventoApplication::notify with failure reporting on, against the same
// delivery with reporting off (a bare sendEvent through QApplication) in the
// same run. Two receivers: one without an object name and one with a name,
// since describing an event costs more when there is a name to copy.

#include "bench_ratio.h"
#include "main/kalvento_application.h"

#include <QEvent>
#include <QObject>

#include <benchmark/benchmark.h>

namespace {

class Sink : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++count;
            return true;
        }
        return QObject::event(e);
    }
    long long count = 0;
};

void deliver(benchmark::State& state, bool reporting, bool named)
{
    Sink sink;
    if (named)
        sink.setObjectName(QStringLiteral("receptorConNombre"));
    KalventoApplication::setReportingEventErrors(reporting);
    QEvent event(QEvent::User);
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoreApplication::sendEvent(&sink, &event));
    KalventoApplication::setReportingEventErrors(false);
    benchmark::DoNotOptimize(sink.count);
}

void BM_SendEventBare(benchmark::State& state)
{
    deliver(state, false, false);
}
BENCHMARK(BM_SendEventBare);

void BM_SendEventReporting(benchmark::State& state)
{
    deliver(state, true, false);
}
BENCHMARK(BM_SendEventReporting);

void BM_SendEventReportingNamedReceiver(benchmark::State& state)
{
    deliver(state, true, true);
}
BENCHMARK(BM_SendEventReportingNamedReceiver);

}  // namespace

int main(int argc, char** argv)
{
    KalventoApplication app(argc, argv);
    return runBenchmarksWithRatios(argc, argv, std::string("BM_SendEventBare"));
}

// One frame of the map at 1080x820 with its tiles in memory: the tiles alone
// (the baseline), and with 500 position markers and 250 bordered lines over
// them, as a busy company day shows; and a drag of a busier day's map (1,000
// markers, 500 lines) frame by frame at a display's pace.
#include "bench_ratio.h"
#include "bench_support.h"

#include "platform/image_cache/image_cache.h"
#include "platform/map/map_settings.h"
#include "platform/registry/service_locator.h"
#include "widgets/map/map_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// Every tile is in memory already, as after the first look at a place.
class MemoryTiles final : public platform::ImageCache {
public:
    MemoryTiles() : tile_(256, 256, QImage::Format_RGB32)
    {
        tile_.fill(QColor(0xe4, 0xe0, 0xd8));
        QPainter p(&tile_);
        p.setPen(QPen(QColor(0xff, 0xff, 0xff), 6));
        p.drawLine(0, 128, 256, 100);
        p.drawLine(90, 0, 140, 256);
    }
    QImage cachedImage(const QString&, QSize) const override
    {
        return tile_;
    }
    platform::ImageLoad* load(const QString&, QSize, platform::ImageKind, QObject* parent) override
    {
        return new platform::ImageLoad(parent);
    }

private:
    QImage tile_;
};

struct Fixture {
    Fixture()
    {
        platform::MapSettings s;
        s.tileServer = QUrl(QStringLiteral("https://tiles.invalid"));
        s.attribution = QStringLiteral("© OpenStreetMap contributors");
        platform::MapSettings::setCurrent(s);
        map.resize(1080, 820);
        map.move({36.1408, -5.3536}, 14);
        day(500, markers, lines);
        day(1000, busyMarkers, busyLines);
    }
    // `count` positions spread over the view, in and out by turns, and a
    // line between each pair.
    void day(int count, QList<MapMarker>& dayMarkers, QList<MapPolyline>& dayLines)
    {
        QRandomGenerator rng(7);
        auto around = [&] {
            const platform::GeoPoint tl = map.toGeo(QPointF(0, 0));
            const platform::GeoPoint br = map.toGeo(QPointF(1080, 820));
            return platform::GeoPoint{br.latitud + rng.generateDouble() * (tl.latitud - br.latitud),
                                      tl.longitud + rng.generateDouble() * (br.longitud - tl.longitud)};
        };
        for (int i = 0; i < count; ++i)
            dayMarkers.append({QStringLiteral("ubicacion-%1").arg(i), around(),
                               i % 2 ? QColor(0xEF4444) : QColor(0x22C55E),
                               i % 2 ? MapMarker::Glyph::Stop : MapMarker::Glyph::Play, 40});
        QColor line(0x6D, 0x39, 0xD9);
        line.setAlphaF(0.55);
        QColor border(Qt::white);
        border.setAlphaF(0.85);
        for (int i = 0; i < count / 2; ++i)
            dayLines.append({{dayMarkers[2 * i].point, dayMarkers[2 * i + 1].point}, line, 4, border, 2});
    }
    std::shared_ptr<MemoryTiles> tiles = std::make_shared<MemoryTiles>();
    platform::ScopedService<platform::ImageCache> scoped{tiles};
    MapView map;
    QList<MapMarker> markers;
    QList<MapPolyline> lines;
    QList<MapMarker> busyMarkers;
    QList<MapPolyline> busyLines;
    QImage frame{1080, 820, QImage::Format_ARGB32_Premultiplied};
};

int g_panFrames = 540;

std::unique_ptr<Fixture> gFixture;

void BM_TilesOnly(benchmark::State& state)
{
    gFixture->map.setMarkers({});
    gFixture->map.setPolylines({});
    for (auto _ : state)
        gFixture->map.render(&gFixture->frame);
}

void BM_500Markers250Lines(benchmark::State& state)
{
    gFixture->map.setMarkers(gFixture->markers);
    gFixture->map.setPolylines(gFixture->lines);
    for (auto _ : state)
        gFixture->map.render(&gFixture->frame);
}

void BM_500Markers(benchmark::State& state)
{
    gFixture->map.setMarkers(gFixture->markers);
    gFixture->map.setPolylines({});
    for (auto _ : state)
        gFixture->map.render(&gFixture->frame);
}

void BM_250Lines(benchmark::State& state)
{
    gFixture->map.setMarkers({});
    gFixture->map.setPolylines(gFixture->lines);
    for (auto _ : state)
        gFixture->map.render(&gFixture->frame);
}

// Panning: each frame moves the camera by 4 pixels, as a drag does.
void BM_500Markers250LinesPanning(benchmark::State& state)
{
    gFixture->map.setMarkers(gFixture->markers);
    gFixture->map.setPolylines(gFixture->lines);
    const platform::GeoPoint start = gFixture->map.center();
    int step = 0;
    for (auto _ : state) {
        gFixture->map.move(gFixture->map.toGeo(QPointF(540 + 4, 410)), 14);
        gFixture->map.render(&gFixture->frame);
        if (++step == 200) {
            gFixture->map.move(start, 14);
            step = 0;
        }
    }
    gFixture->map.move(start, 14);
}

// Nanoseconds of CPU time the calling thread has used.
qint64 threadCpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// A person dragging a busy day's map: 1,000 markers and 500 lines, the
// camera moved 4 pixels a frame, 540 frames (right, back left past the
// start, and right again to it), one frame every 16.7 ms as a 60 Hz display
// asks for them, the event loop running in between as it does between
// frames. The time shown is the longest frame; counters: the frames over
// 16 ms by the clock on the wall and by the drawing thread's own CPU time
// (which other programs on the machine do not lengthen), and the longest
// frame by the latter.
void BM_1000Markers500LinesPanningAt60Hz(benchmark::State& state)
{
    Fixture& f = *gFixture;
    f.map.setMarkers(f.busyMarkers);
    f.map.setPolylines(f.busyLines);
    const platform::GeoPoint start = f.map.center();
    f.map.render(&f.frame);  // the layer drawn for the new lines: not part of a drag
    double worstWall = 0, worstCpu = 0;
    int overWall = 0, overCpu = 0;
    constexpr qint64 kFrameNs = 16666667;
    for (auto _ : state) {
        const int leg = g_panFrames / 4;
        QElapsedTimer sinceFrame;
        for (int i = 0; i < g_panFrames; ++i) {
            sinceFrame.start();
            const qint64 cpuBefore = threadCpuNanos();
            const double dx = i < leg || i >= 3 * leg ? 4 : -4;
            f.map.move(f.map.toGeo(QPointF(540 + dx, 410)), 14);
            f.map.render(&f.frame);
            const double wallMs = double(sinceFrame.nsecsElapsed()) / 1e6;
            const double cpuMs = double(threadCpuNanos() - cpuBefore) / 1e6;
            worstWall = std::max(worstWall, wallMs);
            worstCpu = std::max(worstCpu, cpuMs);
            overWall += wallMs > 16 ? 1 : 0;
            overCpu += cpuMs > 16 ? 1 : 0;
            // The loop sleeps until the next frame is due, as between frames of a drag.
            const qint64 left = kFrameNs - sinceFrame.nsecsElapsed();
            if (left > 0) {
                QEventLoop idle;
                QTimer::singleShot(std::chrono::milliseconds((left + 999999) / 1000000), Qt::PreciseTimer, &idle,
                                   &QEventLoop::quit);
                idle.exec();
            }
        }
        state.SetIterationTime(worstWall / 1e3);
        f.map.move(start, 14);
    }
    state.counters["frames"] = g_panFrames;
    state.counters["over_16ms"] = overWall;
    state.counters["over_16ms_cpu"] = overCpu;
    state.counters["worst_cpu_ms"] = worstCpu;
}

// The first frame after the lines or the zoom changed: the line layer is drawn anew.
void BM_500Markers250LinesNewLayer(benchmark::State& state)
{
    gFixture->map.setMarkers(gFixture->markers);
    for (auto _ : state) {
        gFixture->map.setPolylines(gFixture->lines);
        gFixture->map.render(&gFixture->frame);
    }
}

BENCHMARK(BM_500Markers250LinesPanning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_1000Markers500LinesPanningAt60Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_500Markers250LinesNewLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_500Markers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_250Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_500Markers250Lines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bench::isSmokeRun(argc, argv))
        g_panFrames = 60;
    gFixture = std::make_unique<Fixture>();
    // One frame to look at, when asked.
    if (const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !out.isEmpty()) {
        gFixture->map.setMarkers(gFixture->markers);
        gFixture->map.setPolylines(gFixture->lines);
        gFixture->map.render(&gFixture->frame);
        gFixture->frame.save(out + QStringLiteral("/bench_map_frame.png"));
    }
    const int status = runBenchmarksWithRatios(argc, argv, std::string("BM_TilesOnly"));
    gFixture.reset();
    return status;
}

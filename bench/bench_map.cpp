// One frame of the map at 1080x820 with its tiles in memory: the tiles alone
// (the baseline), and with 500 position markers and 250 bordered lines over
// them, as a busy company day shows.
#include "bench_ratio.h"

#include "platform/image_cache/image_cache.h"
#include "platform/map/map_settings.h"
#include "platform/registry/service_locator.h"
#include "widgets/map/map_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstring>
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
        QRandomGenerator rng(7);
        auto around = [&] {
            const platform::GeoPoint tl = map.toGeo(QPointF(0, 0));
            const platform::GeoPoint br = map.toGeo(QPointF(1080, 820));
            return platform::GeoPoint{br.latitud + rng.generateDouble() * (tl.latitud - br.latitud),
                                      tl.longitud + rng.generateDouble() * (br.longitud - tl.longitud)};
        };
        for (int i = 0; i < 500; ++i)
            markers.append({QStringLiteral("ubicacion-%1").arg(i), around(),
                            i % 2 ? QColor(0xEF4444) : QColor(0x22C55E),
                            i % 2 ? MapMarker::Glyph::Stop : MapMarker::Glyph::Play, 40});
        QColor line(0x6D, 0x39, 0xD9);
        line.setAlphaF(0.55);
        QColor border(Qt::white);
        border.setAlphaF(0.85);
        for (int i = 0; i < 250; ++i)
            lines.append({{markers[2 * i].point, markers[2 * i + 1].point}, line, 4, border, 2});
    }
    std::shared_ptr<MemoryTiles> tiles = std::make_shared<MemoryTiles>();
    platform::ScopedService<platform::ImageCache> scoped{tiles};
    MapView map;
    QList<MapMarker> markers;
    QList<MapPolyline> lines;
    QImage frame{1080, 820, QImage::Format_ARGB32_Premultiplied};
};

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

#include "support/map_test_tiles.h"

#include "support/async_test.h"

#include "platform/image_cache/module/network_image_cache.h"
#include "platform/registry/service_locator.h"
#include "widgets/map/map_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

#include <memory>

using platform::GeoPoint;
using testsupport::HttpTestPeer;
namespace WM = platform::WebMercator;

namespace {

const GeoPoint kCentre{36.1408, -5.3536};

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        maptest::serveTiles(peer, kCentre, {12, 13, 14}, 3);
        maptest::useTilesOf(peer);
        platform::ImageCacheSettings settings;
        settings.folder = dir.filePath(QStringLiteral("cache"));
        settings.downloadTimeoutMs = testsupport::kPatienceMs;  // a slow tile is drawn, not given up
        cache = std::make_shared<platform::NetworkImageCache>(settings);
        scoped = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);
        map.resize(512, 384);
        map.move(kCentre, 13);
    }
    void TearDown() override { platform::MapSettings::setCurrent({}); }

    bool loadTiles()
    {
        map.grab();
        return testsupport::waitUntil([&] { return map.pendingTiles() == 0; });
    }

    void wheel(QPointF at, int angle)
    {
        QWheelEvent event(at, map.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&map, &event);
    }

    QTemporaryDir dir;
    HttpTestPeer peer;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scoped;
    MapView map;
};

TEST_F(MapViewTest, DrawsTheServedTilesWhereTheArithmeticPutsThem)
{
    ASSERT_TRUE(loadTiles());
    const QImage image = map.grab().toImage();
    // Every visible tile was asked for once, and the centre pixel shows the
    // tile holding the centre.
    const QPoint tile = WM::tileOf(kCentre, 13);
    EXPECT_EQ(peer.hits(QStringLiteral("/13/%1/%2.png").arg(tile.x()).arg(tile.y())), 1);
    EXPECT_EQ(peer.hits(QStringLiteral("/13/%1/%2.png").arg(tile.x() - 1).arg(tile.y())), 1);
    EXPECT_EQ(image.pixelColor(map.width() / 2, map.height() / 2), maptest::tileColour(tile.x(), tile.y()));
    // The pixel just left of the centre tile's left edge belongs to its neighbour.
    const QPointF edge = map.toScreen(WM::fromWorld(QPointF(tile.x() * 256.0, tile.y() * 256.0 + 128), 13));
    EXPECT_EQ(image.pixelColor(int(edge.x()) - 3, int(edge.y())), maptest::tileColour(tile.x() - 1, tile.y()));
    EXPECT_EQ(image.pixelColor(int(edge.x()) + 3, int(edge.y())), maptest::tileColour(tile.x(), tile.y()));

    // Painting again asks for nothing more.
    map.grab();
    EXPECT_EQ(map.pendingTiles(), 0);
    EXPECT_EQ(peer.hits(QStringLiteral("/13/%1/%2.png").arg(tile.x()).arg(tile.y())), 1);
}

TEST_F(MapViewTest, DragPansByThePixelsMovedAndSaysItWasAGesture)
{
    QSignalSpy camera(&map, &MapView::cameraChanged);
    QSignalSpy taps(&map, &MapView::tapped);
    const QPointF before = WM::toWorld(map.center(), 13);
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&map, QPoint(230, 190));
    QTest::mouseMove(&map, QPoint(300, 150));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(300, 150));
    const QPointF after = WM::toWorld(map.center(), 13);
    EXPECT_NEAR(after.x() - before.x(), -100, 1e-6);
    EXPECT_NEAR(after.y() - before.y(), 50, 1e-6);
    ASSERT_FALSE(camera.isEmpty());
    EXPECT_TRUE(camera.last().at(2).toBool());
    EXPECT_TRUE(taps.isEmpty()) << "a drag is no tap";

    camera.clear();
    map.move(kCentre, 13);
    ASSERT_EQ(camera.size(), 1);
    EXPECT_FALSE(camera.last().at(2).toBool()) << "a move by code is no gesture";
}

TEST_F(MapViewTest, TapGivesTheGroundUnderThePointerAndMarkersTakeTheirTaps)
{
    QSignalSpy camera(&map, &MapView::cameraChanged);
    QSignalSpy taps(&map, &MapView::tapped);
    QSignalSpy markerTaps(&map, &MapView::markerTapped);
    const GeoPoint there = map.toGeo(QPointF(100, 80));
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(100, 80));
    ASSERT_EQ(taps.size(), 1);
    const auto tapped = taps.first().at(0).value<GeoPoint>();
    EXPECT_NEAR(tapped.latitud, there.latitud, 1e-9);
    EXPECT_NEAR(tapped.longitud, there.longitud, 1e-9);
    EXPECT_TRUE(camera.isEmpty()) << "a tap never moves the camera";

    map.setMarkers({{QStringLiteral("ubicacion-a"), kCentre, QColor(0x22c55e), MapMarker::Glyph::Play, 40}});
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(256 + 15, 192 - 10));
    ASSERT_EQ(markerTaps.size(), 1);
    EXPECT_EQ(markerTaps.first().at(0).toString(), "ubicacion-a");
    EXPECT_EQ(taps.size(), 1);
}

TEST_F(MapViewTest, WheelZoomsAroundThePointerInHalfSteps)
{
    QSignalSpy camera(&map, &MapView::cameraChanged);
    const QPointF pointer(120, 300);
    const GeoPoint under = map.toGeo(pointer);
    wheel(pointer, 120);
    EXPECT_DOUBLE_EQ(map.zoom(), 13.5);
    const QPointF still = map.toScreen(under);
    EXPECT_NEAR(still.x(), pointer.x(), 1e-6);
    EXPECT_NEAR(still.y(), pointer.y(), 1e-6);
    ASSERT_FALSE(camera.isEmpty());
    EXPECT_TRUE(camera.last().at(2).toBool());
    // Tiles at a fractional zoom come from the nearest whole zoom, scaled.
    ASSERT_TRUE(loadTiles());
    const QPoint tile = WM::tileOf(map.center(), 14);
    EXPECT_EQ(map.grab().toImage().pixelColor(map.width() / 2, map.height() / 2), maptest::tileColour(tile.x(), tile.y()));

    wheel(pointer, -240);
    EXPECT_DOUBLE_EQ(map.zoom(), 12.5);
    for (int i = 0; i < 60; ++i)
        wheel(pointer, 120);
    EXPECT_DOUBLE_EQ(map.zoom(), WM::kMaxZoom);
}

TEST_F(MapViewTest, LockedInputKeepsTheMapStillAndReportsTheDrag)
{
    map.setInputLocked(true);
    QSignalSpy camera(&map, &MapView::cameraChanged);
    QSignalSpy taps(&map, &MapView::tapped);
    QSignalSpy drags(&map, &MapView::overlayDragged);
    QSignalSpy released(&map, &MapView::overlayReleased);
    const GeoPoint before = map.center();
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&map, QPoint(200, 150));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(200, 150));
    wheel(QPointF(100, 100), 360);
    EXPECT_EQ(map.center(), before);
    EXPECT_DOUBLE_EQ(map.zoom(), 13);
    EXPECT_TRUE(camera.isEmpty());
    EXPECT_TRUE(taps.isEmpty());
    ASSERT_EQ(drags.size(), 2);
    EXPECT_EQ(drags.last().at(0).toPointF(), QPointF(200, 150));
    EXPECT_EQ(released.size(), 1);
}

TEST_F(MapViewTest, InvalidCameraIgnoredAndCirclesMeasureMetres)
{
    map.move({std::numeric_limits<double>::quiet_NaN(), 3}, 13);
    map.move({0, 200}, 13);
    EXPECT_EQ(map.center(), kCentre);

    platform::MapSettings::setCurrent({});  // no tiles: a plain background
    const double metres = 1000;
    map.setCircles({{kCentre, metres, QColor(Qt::blue), QColor(Qt::red), 2}});
    const double r = metres / WM::metresPerPixel(kCentre.latitud, 13);
    const QImage image = map.grab().toImage();
    const int cx = map.width() / 2;
    const int cy = map.height() / 2;
    EXPECT_EQ(image.pixelColor(cx + int(r) - 4, cy), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(cx + int(r) + 4, cy), image.pixelColor(2, 2)) << "outside is background";
}

// Lines: round ends, no darkening where one style crosses itself, nothing
// left behind when the lines change at the same zoom. Each case is a line
// from `a` to `b` on the screen, 6 pixels wide, and pixels that must show
// the line or the background.
TEST_F(MapViewTest, LinesHaveRoundEndsAndLeaveNothingBehindWhenReplaced)
{
    platform::MapSettings::setCurrent({});  // no tiles: a plain background
    struct Case {
        const char* name;
        QPointF a, b;
        QList<QPoint> inked;  // on the line or its round end
        QList<QPoint> clear;  // beside it, or at the corner a square end would fill
    };
    const QList<Case> cases = {
        {"horizontal", {100.5, 200.5}, {300.5, 200.5}, {{200, 200}, {301, 200}, {99, 200}}, {{200, 205}, {200, 195}, {303, 203}, {97, 197}}},
        {"upwards", {250.5, 300.5}, {250.5, 100.5}, {{250, 200}, {250, 98}, {250, 302}}, {{255, 200}, {245, 200}, {253, 97}, {247, 303}}},
        {"diagonal", {100.5, 100.5}, {300.5, 300.5}, {{200, 200}, {99, 99}}, {{205, 195}, {195, 205}, {96, 100}, {100, 96}}},
    };
    const QColor ink(0xC0, 0x20, 0x20);
    // Edge pixels may take a little of their neighbours' ink.
    auto near = [](const QColor& x, const QColor& y, int tolerance) {
        return std::abs(x.red() - y.red()) <= tolerance && std::abs(x.green() - y.green()) <= tolerance
            && std::abs(x.blue() - y.blue()) <= tolerance;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.setPolylines({{{map.toGeo(c.a), map.toGeo(c.b)}, ink, 6, QColor(), 0}});
        const QImage image = map.grab().toImage();
        const QColor background = image.pixelColor(5, 5);
        for (const QPoint& p : c.inked)
            EXPECT_TRUE(near(image.pixelColor(p), ink, 24)) << p.x() << "," << p.y();
        for (const QPoint& p : c.clear)
            EXPECT_TRUE(near(image.pixelColor(p), background, 8)) << p.x() << "," << p.y();
    }

    // Two crossing lines of one translucent style: the crossing is no darker than either line.
    QColor glass(0x20, 0x40, 0xC0);
    glass.setAlphaF(0.5);
    map.setPolylines({{{map.toGeo({100.5, 200.5}), map.toGeo({300.5, 200.5})}, glass, 6, QColor(), 0},
                      {{map.toGeo({200.5, 100.5}), map.toGeo({200.5, 300.5})}, glass, 6, QColor(), 0}});
    QImage image = map.grab().toImage();
    const QColor alone = image.pixelColor(150, 200);
    const QColor crossing = image.pixelColor(200, 200);
    EXPECT_NEAR(crossing.red(), alone.red(), 2);
    EXPECT_NEAR(crossing.blue(), alone.blue(), 2);

    // Replaced at the same zoom: the old lines are gone.
    map.setPolylines({{{map.toGeo({400.5, 50.5}), map.toGeo({450.5, 50.5})}, ink, 6, QColor(), 0}});
    image = map.grab().toImage();
    EXPECT_EQ(image.pixelColor(150, 200), image.pixelColor(5, 5));
    EXPECT_EQ(image.pixelColor(200, 150), image.pixelColor(5, 5));
    EXPECT_EQ(image.pixelColor(420, 50), ink);
}

}  // namespace

// A pan draws the next layer of lines and markers on another thread before
// the view leaves the one it shows: the frame after the hand-over is the one
// a view opened at that place draws.
TEST_F(MapViewTest, APanAcrossTheLayerDrawsWhatAViewOpenedThereDraws)
{
    platform::MapSettings::setCurrent({});  // no tiles: a plain background
    const auto at = [](QPointF world) { return WM::fromWorld(world, 13); };
    const QPointF start = WM::toWorld(kCentre, 13);
    QList<MapMarker> markers;
    QList<MapPolyline> lines;
    QColor glass(0x6D, 0x39, 0xD9);
    glass.setAlphaF(0.55);
    for (int i = 0; i < 40; ++i) {
        const QPointF a = start + QPointF(-300 + 37 * i, -150 + (i * 53) % 300);
        const QPointF b = a + QPointF(60, 40 - (i % 3) * 40);
        markers.append({QStringLiteral("m%1").arg(i), at(a), i % 2 ? QColor(0xEF4444) : QColor(0x22C55E),
                        i % 2 ? MapMarker::Glyph::Stop : MapMarker::Glyph::Play, 40});
        lines.append({{at(a), at(b)}, glass, 4, QColor(255, 255, 255, 216), 2});
    }
    map.setMarkers(markers);
    map.setPolylines(lines);
    map.grab();
    // Past half the layer's margin (the next layer is drawn and taken over),
    // then where only that layer covers the view.
    QImage panned;
    for (const qreal dx : {100.0, 250.0, 330.0, 500.0}) {
        map.move(at(start + QPointF(dx, dx / 5)), 13);
        panned = map.grab().toImage();
        if (dx == 250.0)
            QThreadPool::globalInstance()->waitForDone();
    }

    MapView opened;
    opened.resize(map.size());
    opened.move(map.center(), 13);
    opened.setMarkers(markers);
    opened.setPolylines(lines);
    const QImage drawn = opened.grab().toImage();
    ASSERT_EQ(panned.size(), drawn.size());
    EXPECT_TRUE(panned == drawn);
}

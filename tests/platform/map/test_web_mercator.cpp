/*
 * Checks the arithmetic between geographic points, world pixels and tile numbers, and the rules by
 * which the map services are configured. The projection cases are pure calculations with fixed
 * expected numbers. The settings cases filter service addresses, then read a temporary ini file
 * named by an environment variable and override part of it with a second variable. Environment
 * variables belong to the whole process, so the settings test unsets both once it is done with
 * them.
 */
#include "platform/map/map_settings.h"
#include "platform/map/web_mercator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QPoint>

#include <cmath>
#include <limits>

using platform::GeoPoint;
using platform::MapSettings;
namespace WM = platform::WebMercator;

namespace {

TEST(WebMercator, TilesOfKnownPlaces)
{
    // The tile is column then row, with rows counted southwards from the top. London at zoom 10
    // has (180 - 0.1278) / 360 * 1024 = 511.6, so column 511, while Sydney's row 153 of 256 lies
    // in the southern half.
    struct Case {
        GeoPoint p;
        int zoom;
        QPoint tile;
    } cases[] = {
        {{0, 0}, 0, {0, 0}},
        {{0, 0}, 1, {1, 1}},
        {{51.5074, -0.1278}, 10, {511, 340}},      // London
        {{40.4168, -3.7038}, 12, {2005, 1544}},    // Madrid
        {{36.1408, -5.3536}, 13, {3974, 3212}},    // the default centre
        {{-33.8688, 151.2093}, 8, {235, 153}},     // Sydney
        {{89.9, 179.999}, 3, {7, 0}},              // past the projection's edge: clamped
    };
    for (const auto& c : cases)
        EXPECT_EQ(WM::tileOf(c.p, c.zoom), c.tile) << c.p.latitud << "," << c.p.longitud << " z" << c.zoom;
}

TEST(WebMercator, PixelsRoundTripAtWholeAndFractionalZooms)
{
    const GeoPoint points[] = {{36.1408, -5.3536}, {-45.5, 170.25}, {60.0, -120.0}, {0.0001, 0.0001}};
    for (double zoom : {0.0, 3.0, 12.5, 13.0, 18.75}) {
        for (const auto& p : points) {
            // World coordinates must keep their fractions: at zoom 0 one pixel spans about 1.4
            // degrees, so rounding here would ruin the 1e-9 degree round trip.
            const QPointF w = WM::toWorld(p, zoom);
            const GeoPoint back = WM::fromWorld(w, zoom);
            EXPECT_NEAR(back.latitud, p.latitud, 1e-9) << zoom;
            EXPECT_NEAR(back.longitud, p.longitud, 1e-9) << zoom;
            // One zoom step doubles every pixel coordinate.
            const QPointF w2 = WM::toWorld(p, zoom + 1);
            EXPECT_NEAR(w2.x(), 2 * w.x(), 1e-6);
            EXPECT_NEAR(w2.y(), 2 * w.y(), 1e-6);
        }
    }
    // The world's side is 256 * 2^zoom pixels, and 8192 is 2^13.
    EXPECT_DOUBLE_EQ(WM::worldSize(0), 256);
    EXPECT_DOUBLE_EQ(WM::worldSize(13), 256.0 * 8192);
}

TEST(WebMercator, GroundScaleAndWrapping)
{
    // At the equator, zoom 0, one pixel spans about 156.5 km; at 60° half.
    EXPECT_NEAR(WM::metresPerPixel(0, 0), 156543.03, 0.1);
    // The ground scale shrinks with the cosine of the latitude, and cos 60° is 0.5.
    EXPECT_NEAR(WM::metresPerPixel(60, 0), 156543.03 / 2, 0.1);
    EXPECT_NEAR(WM::metresPerPixel(0, 10), 156543.03 / 1024, 0.01);
    // Wrapping shifts by a whole turn: 190 - 360 = -170. Values already in range stay as they are.
    EXPECT_DOUBLE_EQ(WM::wrapLongitude(190), -170);
    EXPECT_DOUBLE_EQ(WM::wrapLongitude(-190), 170);
    EXPECT_DOUBLE_EQ(WM::wrapLongitude(45), 45);
}

TEST(WebMercator, PointValidity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits themselves, 90 and -180, are valid points.
    EXPECT_TRUE((GeoPoint{90, -180}).isValid());
    EXPECT_FALSE((GeoPoint{90.0001, 0}).isValid());
    EXPECT_FALSE((GeoPoint{0, 180.5}).isValid());
    // NaN makes every ordered comparison false, so a check that only rejects values beyond a limit
    // would accept it.
    EXPECT_FALSE((GeoPoint{nan, 0}).isValid());
    EXPECT_FALSE((GeoPoint{0, std::numeric_limits<double>::infinity()}).isValid());
}

TEST(MapSettings, OnlyHttpsOrLoopbackServices)
{
    // Plain http passes only for loopback hosts, and a user name or password in the address is
    // refused even over https.
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://tile.example.org", true},
        {"http://tile.example.org", false},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:8080", true},
        {"http://localhost:1", true},
        {"ftp://tile.example.org", false},
        {"https://user:pw@tile.example.org", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isAllowedServiceUrl(QUrl(c.url)), c.allowed) << c.url;
}

TEST(MapSettings, ReadsTheDeploymentFileAndEnvironmentWins)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("maps.ini");
    {
        // The inner scope closes the file, which flushes it before the settings are read.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[tiles]\nurl=http://tiles.example.org/\n[geocoding]\nurl=https://geo.example.org/search\n"
                "[app]\nidentifier=org.example.kv\n");
    }
    qputenv("KALVENTO_MAPS_CONFIG", path.toUtf8());
    MapSettings s = MapSettings::fromDeployment();
    EXPECT_FALSE(s.hasTiles()) << "plain http to another machine is refused";
    EXPECT_EQ(s.geocodingUrl.toString(), "https://geo.example.org/search");
    EXPECT_EQ(s.userAgent, "org.example.kv");

    qputenv("KALVENTO_TILE_SERVER", "https://tiles2.example.org/");
    s = MapSettings::fromDeployment();
    // The environment replaces the file's refused address, its trailing slash is not doubled, and
    // the path runs zoom, column, row.
    EXPECT_EQ(s.tileUrl(13, 3974, 3258), "https://tiles2.example.org/13/3974/3258.png");
    qunsetenv("KALVENTO_TILE_SERVER");

    // Without a geocoding key the public search is the one used; an empty
    // key turns the search off.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[tiles]\nurl=https://tiles.example.org\n");
    }
    EXPECT_EQ(MapSettings::fromDeployment().geocodingUrl.toString(), MapSettings::kDefaultGeocodingUrl);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[geocoding]\nurl=\n");
    }
    // The url key is present but empty here, unlike the file before it, which had no geocoding
    // section at all.
    EXPECT_FALSE(MapSettings::fromDeployment().hasGeocoding());
    qunsetenv("KALVENTO_MAPS_CONFIG");
}

}  // namespace

#include "platform/geolocation/module/qt_geolocation.h"
#include "platform/geolocation/on_demand_geolocation.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QNmeaPositionInfoSource>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <numbers>

using platform::GeolocationError;
using platform::GeolocationSettings;
using platform::LocationAccuracy;
using platform::LocationPermission;
using platform::PositionSource;
using platform::QtGeolocation;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(GreatCircleDistance, HaversineOnTheGivenSphere)
{
    constexpr double kR = 6378137.0;
    const struct {
        double lat1, lon1, lat2, lon2, expected, tolerance;
    } cases[] = {
        {36.1408, -5.3536, 36.1408, -5.3536, 0.0, 1e-9},
        {0, 0, 1, 0, kR * std::numbers::pi / 180, 1e-6},  // one degree of a meridian
        {0, 0, 0, 1, kR * std::numbers::pi / 180, 1e-6},  // one degree of the equator
        {0, 0, 0, 180, kR * std::numbers::pi, 1e-6},  // antipode: rounding must not give NaN
        {10, 20, -10, -160, kR * std::numbers::pi, 1.0},  // asin loses digits next to 1
        {89.9, 0, 89.9, 180, kR * 0.2 * std::numbers::pi / 180, 1e-6},  // across the pole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2);
        EXPECT_NEAR(platform::greatCircleDistanceMeters(c.lat1, c.lon1, c.lat2, c.lon2), c.expected, c.tolerance);
        EXPECT_NEAR(platform::greatCircleDistanceMeters(c.lat2, c.lon2, c.lat1, c.lon1), c.expected, c.tolerance);
    }
    EXPECT_TRUE(std::isnan(platform::greatCircleDistanceMeters(kNaN, 0, 0, 0)));
}

// Replays the positions of an NMEA log as a GPS would deliver them.
QtGeolocation::SourceFactory replay(const QString& file)
{
    return [file](QObject* parent) -> QGeoPositionInfoSource* {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
        auto* device = new QFile(file, source);
        device->open(QIODevice::ReadOnly);
        source->setDevice(device);
        source->setUserEquivalentRangeError(5.0);
        return source;
    };
}

TEST(QtGeolocation, ReplayedFixBecomesACurrentAndLastKnownPosition)
{
    QtGeolocation geo(replay(QStringLiteral(KV_TEST_DATA_DIR "/geolocation_replay.nmea")));
    EXPECT_TRUE(testsupport::run(geo.isLocationServiceEnabled()));
    EXPECT_EQ(testsupport::run(geo.checkPermission()), LocationPermission::whileInUse);

    const auto fix = testsupport::run(geo.currentPosition(LocationAccuracy::high, 0, std::chrono::seconds(5)));
    EXPECT_NEAR(fix.latitude, 36.1408, 1e-6);
    EXPECT_NEAR(fix.longitude, -5.3536, 1e-6);
    EXPECT_EQ(fix.timestamp, QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc()));
    EXPECT_TRUE(std::isfinite(fix.accuracy) && fix.accuracy > 0);  // from HDOP and the range error

    const auto last = testsupport::run(geo.lastKnownPosition());
    ASSERT_TRUE(last.has_value());
    EXPECT_NEAR(last->latitude, fix.latitude, 1e-9);
}

TEST(QtGeolocation, SourceThatNeverAnswersEndsAtTheTimeLimit)
{
    QtGeolocation geo([](QObject* parent) -> QGeoPositionInfoSource* {
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, parent);
        auto* device = new QBuffer(source);
        device->open(QIODevice::ReadOnly);
        source->setDevice(device);
        return source;
    });
    try {
        testsupport::run(geo.currentPosition(LocationAccuracy::high, 0, std::chrono::milliseconds(30)));
        ADD_FAILURE() << "no error";
    } catch (const GeolocationError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("timeout"));
    }
    EXPECT_FALSE(testsupport::run(geo.lastKnownPosition()).has_value());
}

TEST(QtGeolocation, WithoutAnySourceTheServiceIsOff)
{
    QtGeolocation geo([](QObject*) -> QGeoPositionInfoSource* { return nullptr; });
    EXPECT_FALSE(testsupport::run(geo.isLocationServiceEnabled()));
    EXPECT_EQ(testsupport::run(geo.checkPermission()), LocationPermission::unableToDetermine);
    try {
        testsupport::run(geo.currentPosition(LocationAccuracy::high, 0, std::chrono::seconds(1)));
        ADD_FAILURE() << "no error";
    } catch (const GeolocationError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("location-service-disabled"));
    }
    EXPECT_FALSE(testsupport::run(geo.lastKnownPosition()).has_value());
    EXPECT_EQ(testsupport::run(geo.positionSource()), PositionSource::none);
}

// The deployment names an NMEA source: Qt's NMEA plug-in opens it (a file
// is replayed at the pace of its timestamps) and the fixes say so.
TEST(QtGeolocation, NmeaSourceOfTheSettingsGoesThroughQtsNmeaPlugin)
{
    QtGeolocation geo(GeolocationSettings{QStringLiteral(KV_TEST_DATA_DIR "/geolocation_replay.nmea")});
    EXPECT_EQ(testsupport::run(geo.positionSource()), PositionSource::nmea);
    const auto fix = testsupport::run(geo.currentPosition(LocationAccuracy::high, 0, std::chrono::seconds(5)));
    EXPECT_NEAR(fix.latitude, 36.1408, 1e-6);
    EXPECT_NEAR(fix.longitude, -5.3536, 1e-6);
    EXPECT_EQ(fix.source, PositionSource::nmea);

    // A receiver that is not there is never reported as the source.
    QtGeolocation missing(GeolocationSettings{QStringLiteral("/nonexistent/kalvento-gps.nmea")});
    EXPECT_NE(testsupport::run(missing.positionSource()), PositionSource::nmea);
}

TEST(GeolocationSettings, NmeaSourceFromTheFileOrTheEnvironment)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("location.ini"));
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.setValue(QStringLiteral("nmea/source"), QStringLiteral(" /dev/ttyACM0 "));
    }
    qputenv("KALVENTO_LOCATION_CONFIG", file.toUtf8());
    qunsetenv("KALVENTO_NMEA_SOURCE");
    EXPECT_EQ(GeolocationSettings::fromDeployment().nmeaSource, QStringLiteral("/dev/ttyACM0"));
    qputenv("KALVENTO_NMEA_SOURCE", "socket://127.0.0.1:10110");
    EXPECT_EQ(GeolocationSettings::fromDeployment().nmeaSource, QStringLiteral("socket://127.0.0.1:10110"));
    qunsetenv("KALVENTO_NMEA_SOURCE");
    qputenv("KALVENTO_LOCATION_CONFIG", dir.filePath(QStringLiteral("absent.ini")).toUtf8());
    EXPECT_TRUE(GeolocationSettings::fromDeployment().nmeaSource.isEmpty());
    qunsetenv("KALVENTO_LOCATION_CONFIG");
}

// The program's own way: the on-demand module, loaded on the first request,
// opens the NMEA source the deployment names.
TEST(OnDemandGeolocation, TheProgramsModuleOpensTheDeploymentsNmeaSource)
{
    qputenv("KALVENTO_NMEA_SOURCE", QByteArrayLiteral(KV_TEST_DATA_DIR "/geolocation_replay.nmea"));
    platform::OnDemandGeolocation geo;
    EXPECT_EQ(testsupport::run(geo.positionSource()), PositionSource::nmea);
    const auto fix = testsupport::run(geo.currentPosition(LocationAccuracy::high, 0, std::chrono::seconds(5)));
    qunsetenv("KALVENTO_NMEA_SOURCE");
    EXPECT_NEAR(fix.latitude, 36.1408, 1e-6);
    EXPECT_EQ(fix.source, PositionSource::nmea);
}

}  // namespace

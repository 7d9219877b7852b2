/*
 * Exercises LocationService from the single fix up to the verdict on whether a point lies in a
 * company's zone. The first tests cover which fixes are usable, which of two is better, when
 * permission is requested and how a failed fix falls back to the last known one. The zone tests
 * store company documents in an in-memory database and ask for the verdict or the distance, with
 * missing, unreadable and outdated data among the cases. Company documents are cached in static
 * state that ages by the manual clock, so the fixture empties that cache around each test.
 */
#include "services/location_service.h"

#include "errors/app_exception.h"

#include "platform/clock/clock.h"
#include "platform/geolocation/fake_geolocation.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <numbers>

using platform::LocationPermission;
using platform::PositionSample;
using Pos = std::optional<PositionSample>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const QDateTime kNow(QDate(2026, 3, 7), QTime(14, 5, 9), QTimeZone::utc());

// The default coordinates differ from the 40.0, -3.0 used elsewhere, so a test can tell by
// latitude which sample it got back.
PositionSample sample(double accuracy, QDateTime at, double lat = 36.1408, double lon = -5.3536)
{
    return PositionSample{lat, lon, accuracy, std::move(at)};
}

// Latitude `meters` north of `lat` along a meridian of the test sphere.
double northOf(double lat, double meters)
{
    // Arc length over radius gives radians, then degrees: 1000 m is about 0.00898 degrees. The
    // radius has to agree with the one used by the service's distance. If one side used 6371000, a
    // point placed at 7001 m would measure about 6993 m and fall inside a 7 km zone.
    return lat + meters / 6378137.0 * 180.0 / std::numbers::pi;
}

class LocationServiceTest : public ::testing::Test {
protected:
    // The tests reuse ids such as e1 with different zones, so a copy cached by one test would
    // decide the verdict in the next.
    void SetUp() override { LocationService::invalidarCacheEmpresa(); }
    void TearDown() override { LocationService::invalidarCacheEmpresa(); }

    void putEmpresa(const QString& id, const QVariantMap& data)
    {
        testsupport::run(db_->doc(QStringLiteral("empresas/") + id).set(data));
    }
    bool enZona(const QString& id, double lat, double lon)
    {
        return testsupport::run(LocationService::enZonaConEmpresa(id, lat, lon));
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(kNow);
    std::shared_ptr<platform::FakeGeolocation> geo_ = std::make_shared<platform::FakeGeolocation>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::Geolocation> geoScope_{geo_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
};

TEST_F(LocationServiceTest, PositionIsUsableUpToTwoMinutesAndOneHundredTwentyMetres)
{
    const QDateTime twoMinutesAgo = kNow.addSecs(-120);
    // Both limits are inclusive. NaN and infinity count as unknown accuracy and pass, while a
    // known 121 m fails. A fix dated in the future has a negative age and passes, but one without
    // a time fails however accurate it is.
    const struct {
        const char* name;
        Pos position;
        // QDateTime resolves only milliseconds, so the step just past the limit is made by moving
        // the clock, not by dating the sample earlier.
        qint64 extraMicros;
        bool usable;
    } cases[] = {
        {"none", std::nullopt, 0, false},
        {"exactly 120 s old, exactly 120 m", sample(120.0, twoMinutesAgo), 0, true},
        {"121 m", sample(121.0, twoMinutesAgo), 0, false},
        {"one microsecond over 120 s", sample(120.0, twoMinutesAgo), 1, false},
        {"unknown accuracy", sample(kNaN, kNow), 0, true},
        {"infinite accuracy", sample(kInf, kNow), 0, true},
        {"fix in the future", sample(5.0, kNow.addSecs(30)), 0, true},
        {"no fix time", sample(5.0, QDateTime()), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the extra microsecond of an earlier case, so that each case starts from the same
        // instant.
        clock_->setNow(kNow);
        clock_->advanceMicros(c.extraMicros);
        EXPECT_EQ(LocationService::esPosicionUsable(c.position), c.usable);
    }
}

TEST_F(LocationServiceTest, BetterOfTwoPositions)
{
    const QDateTime t0 = kNow.addSecs(-10);
    const PositionSample previous = sample(10.0, t0);
    const struct {
        const char* name;
        Pos previous;
        Pos fresh;
        // A newer fix may be up to 20 m less accurate: 30.0 against 10.0 wins, 30.5 loses. An
        // older fix wins only by being more accurate, as 9.0 against 10.0 does. With NaN on either
        // side the accuracies cannot be compared and the previous position stays.
        bool freshWins;
    } cases[] = {
        {"newer but 20.5 m less accurate", previous, sample(30.5, kNow), false},
        {"newer and exactly 20 m less accurate", previous, sample(30.0, kNow), true},
        {"older but more accurate", previous, sample(9.0, t0.addSecs(-60)), true},
        {"same time, same accuracy", previous, sample(10.0, t0), false},
        {"newer with unknown accuracy", previous, sample(kNaN, kNow), false},
        {"previous with unknown accuracy", sample(kNaN, t0), sample(5.0, kNow), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pos best = LocationService::mejorPosicion(c.previous, c.fresh);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->timestamp, c.freshWins ? c.fresh->timestamp : c.previous->timestamp);
        // NaN does not equal itself, so the second condition is needed when the winner has unknown
        // accuracy. The timestamp check above then tells which sample was chosen.
        EXPECT_TRUE(best->accuracy == (c.freshWins ? c.fresh : c.previous)->accuracy
                    || std::isnan(best->accuracy));
    }
    // With only one position there is nothing to compare, and that one is returned whichever side
    // it is on.
    EXPECT_EQ(LocationService::mejorPosicion(previous, std::nullopt)->accuracy, 10.0);
    EXPECT_EQ(LocationService::mejorPosicion(std::nullopt, previous)->accuracy, 10.0);
    EXPECT_FALSE(LocationService::mejorPosicion(std::nullopt, std::nullopt).has_value());
}

TEST_F(LocationServiceTest, PermissionIsRequestedOnlyAfterAPlainDenial)
{
    // Only a plain denial leads to a request, and its answer then decides. deniedForever is
    // refused without asking, and unableToDetermine counts as granted. In the rows that are
    // granted at once the prepared answer is a denial, so a needless request would show in the
    // result as well as in the count.
    const struct {
        LocationPermission now;
        LocationPermission answer;
        bool granted;
        int requests;
    } cases[] = {
        {LocationPermission::denied, LocationPermission::whileInUse, true, 1},
        {LocationPermission::denied, LocationPermission::denied, false, 1},
        {LocationPermission::denied, LocationPermission::deniedForever, false, 1},
        {LocationPermission::deniedForever, LocationPermission::whileInUse, false, 0},
        {LocationPermission::whileInUse, LocationPermission::denied, true, 0},
        {LocationPermission::always, LocationPermission::denied, true, 0},
        {LocationPermission::unableToDetermine, LocationPermission::denied, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.now));
        geo_->permission = c.now;
        geo_->permissionAfterRequest = c.answer;
        // All cases share one geo_, so the counter would otherwise add up over the rows.
        geo_->permissionRequests = 0;
        EXPECT_EQ(testsupport::run(LocationService::tienePermisos()), c.granted);
        EXPECT_EQ(geo_->permissionRequests, c.requests);
    }
}

TEST_F(LocationServiceTest, PositionFallsBackToAUsableLastKnownOneAndNeverFails)
{
    // Latitude 40.0 marks the current fix and 36.1408 the last known one, which shows below where
    // the result came from.
    geo_->current = sample(8.0, kNow, 40.0, -3.0);
    geo_->lastKnown = sample(5.0, kNow.addSecs(-30));
    auto got = testsupport::run(LocationService::obtenerUbicacion());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->latitude, 40.0);
    EXPECT_EQ(geo_->lastTimeLimit, std::chrono::milliseconds(8000));
    EXPECT_EQ(geo_->lastAccuracy, platform::LocationAccuracy::high);
    EXPECT_EQ(geo_->lastDistanceFilter, 0);

    geo_->current.reset();  // times out
    got = testsupport::run(LocationService::obtenerUbicacion());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->latitude, 36.1408);

    // The last known position has to meet the same 120 s limit as any other, so at 121 s there is
    // nothing left to return.
    geo_->lastKnown = sample(5.0, kNow.addSecs(-121));  // too old
    EXPECT_FALSE(testsupport::run(LocationService::obtenerUbicacion()).has_value());

    // One error is a plain std::runtime_error and the other the platform's own type. Both must end
    // as an empty result, because callers are not expected to handle a throw.
    geo_->currentError = std::make_exception_ptr(std::runtime_error("GeoClue gone"));
    geo_->lastKnownError = std::make_exception_ptr(platform::GeolocationError(QStringLiteral("permission-denied"), {}));
    EXPECT_FALSE(testsupport::run(LocationService::obtenerUbicacion()).has_value());
    EXPECT_FALSE(testsupport::run(LocationService::obtenerUbicacionFresca(std::chrono::seconds(2))).has_value());
    // obtenerUbicacionFresca passes on the caller's limit of 2 s, where obtenerUbicacion used 8000
    // ms.
    EXPECT_EQ(geo_->lastTimeLimit, std::chrono::milliseconds(2000));
}

TEST_F(LocationServiceTest, ZoneBoundaryIsInsideAndOneMillimetreBeyondIsOutside)
{
    const double lat0 = 40.4168, lon0 = -3.7038;
    // A radius whose metres are exactly the distance to the test point.
    double lat = northOf(lat0, 2500.0), distance = 0;
    // The radius is stored in kilometres, and dividing by 1000 and multiplying back can change the
    // last bit of a double. The loop moves the point north by 0.37 m at a time until the round
    // trip is exact, so that the test below compares two equal distances.
    for (int i = 0; i < 100; ++i, lat = northOf(lat, 0.37)) {
        distance = platform::greatCircleDistanceMeters(lat0, lon0, lat, lon0);
        if ((distance / 1000) * 1000 == distance)
            break;
    }
    // If no step gave an exact round trip, lat has already moved past the point that distance was
    // measured for, and the boundary checks would mean nothing.
    ASSERT_EQ((distance / 1000) * 1000, distance);
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("latitud_centro"), lat0},
                                      {QStringLiteral("longitud_centro"), lon0},
                                      {QStringLiteral("radio_km"), distance / 1000}});
    EXPECT_TRUE(enZona(QStringLiteral("e1"), lat, lon0));
    EXPECT_FALSE(enZona(QStringLiteral("e1"), northOf(lat, 0.001), lon0));
    // A NaN coordinate gives no usable distance and must count as outside.
    EXPECT_FALSE(enZona(QStringLiteral("e1"), kNaN, lon0));
    EXPECT_NEAR(testsupport::run(LocationService::distanciaConEmpresa(QStringLiteral("e1"), lat, lon0)),
                distance / 1000, 1e-12);
}

TEST_F(LocationServiceTest, CompanyWithoutZoneKeysUsesTheDefaults)
{
    // A radio_km that is present but null is treated like a missing key, so this company gets the
    // default centre and radius.
    putEmpresa(QStringLiteral("sinZona"), {{QStringLiteral("nombre"), QStringLiteral("Bar")},
                                           {QStringLiteral("radio_km"), cloud::nullValue()}});
    // Centre and radius fall back separately: this company keeps its own centre and takes only the
    // default radius.
    putEmpresa(QStringLiteral("soloCentro"), {{QStringLiteral("latitud_centro"), 40.0},
                                              {QStringLiteral("longitud_centro"), -3.0}});
    const double lat0 = LocationService::kLatitudCentroDefecto, lon0 = LocationService::kLongitudCentroDefecto;
    // 6999 m and 7001 m bracket the default radius of 7 km by one metre on each side.
    EXPECT_TRUE(enZona(QStringLiteral("sinZona"), northOf(lat0, 6999.0), lon0));
    EXPECT_FALSE(enZona(QStringLiteral("sinZona"), northOf(lat0, 7001.0), lon0));
    EXPECT_TRUE(enZona(QStringLiteral("soloCentro"), northOf(40.0, 6999.0), -3.0));
    // The default point is far from 40.0, -3.0, so being outside shows that the company's own
    // centre replaced the default one.
    EXPECT_FALSE(enZona(QStringLiteral("soloCentro"), lat0, lon0));
}

TEST_F(LocationServiceTest, MissingOrUnreadableCompanyIsOutOfZoneEvenAtTheDefaultPoint)
{
    // The default centre is the hardest point to refuse: if a missing company were given the
    // default zone, each of these calls would answer true.
    const double lat0 = LocationService::kLatitudCentroDefecto, lon0 = LocationService::kLongitudCentroDefecto;
    EXPECT_FALSE(enZona(QString(), lat0, lon0));
    EXPECT_FALSE(enZona(QStringLiteral("noExiste"), lat0, lon0));
    EXPECT_FALSE(enZona(QStringLiteral("e1/registros/r1"), lat0, lon0));  // not one id

    // An empty document is still an existing company and gets the default zone. With no earlier
    // copy to fall back on, the failed read answers outside, and that answer is not cached, so the
    // next call reads the document and answers inside.
    putEmpresa(QStringLiteral("e1"), {});
    db_->failNextOperations(QStringLiteral("unavailable"));
    EXPECT_FALSE(enZona(QStringLiteral("e1"), lat0, lon0));
    EXPECT_TRUE(enZona(QStringLiteral("e1"), lat0, lon0));  // a failed read is tried again

    // Distances keep to the default point when there is no company to measure from.
    EXPECT_DOUBLE_EQ(testsupport::run(LocationService::distanciaConEmpresa(QStringLiteral("noExiste"), 40.0, -3.0)),
                     LocationService::distanciaACasemates(40.0, -3.0));
}

// A zone number stored as text is read when it is a number; anything else
// makes the zone unknown: out of zone (the record waits for approval), never
// an error that would lose the clock event.
TEST_F(LocationServiceTest, ZoneNumbersStoredAsTextAreReadTolerantly)
{
    // The point tested below lies 0.01 degrees north of the centre, about 1113 m, which is inside
    // 7 and 7.5 km and also inside the default radius. The false rows therefore show that an
    // unreadable radius does not fall back to the default, unlike a missing or null one.
    const struct {
        const char* label;
        QVariant radio;
        bool inside;
    } cases[] = {
        {"number", 7.0, true},
        {"number as text", QStringLiteral(" 7 "), true},
        {"decimal text", QStringLiteral("7.5"), true},
        {"not a number", QStringLiteral("siete"), false},
        {"empty text", QStringLiteral(""), false},
        {"boolean", true, false},
        {"infinite text", QStringLiteral("inf"), false},
    };
    // A fresh id per case keeps the cache from answering with the document of the case before.
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QStringLiteral("z%1").arg(n++);
        putEmpresa(id, {{QStringLiteral("radio_km"), c.radio}, {QStringLiteral("latitud_centro"), 36.0},
                        {QStringLiteral("longitud_centro"), -5.0}});
        bool inside = false;
        EXPECT_NO_THROW(inside = enZona(id, 36.01, -5.0)) << c.label;
        EXPECT_EQ(inside, c.inside) << c.label;
    }
    // An unreadable centre gives a distance of NaN and is not replaced by the default point, as
    // happens when the company does not exist.
    putEmpresa(QStringLiteral("e2"), {{QStringLiteral("latitud_centro"), true}});
    EXPECT_TRUE(std::isnan(testsupport::run(LocationService::distanciaConEmpresa(QStringLiteral("e2"), 36.0, -5.0))));
}

TEST_F(LocationServiceTest, CompanyCacheIsRefreshedOnSaveAndAfterAFewMinutes)
{
    const double lat0 = 40.0, lon0 = -3.0;
    // 1500 m lies outside a 1 km radius and inside a 2 km one, so each verdict tells which copy of
    // the company was used.
    const double farPoint = northOf(lat0, 1500.0);
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("latitud_centro"), lat0},
                                      {QStringLiteral("longitud_centro"), lon0},
                                      {QStringLiteral("radio_km"), 1}});
    EXPECT_FALSE(enZona(QStringLiteral("e1"), farPoint, lon0));

    // Within the cache time the stored document is not read again.
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("latitud_centro"), lat0},
                                      {QStringLiteral("longitud_centro"), lon0},
                                      {QStringLiteral("radio_km"), 2}});
    // Switched on only after putEmpresa, whose own write goes through the same database.
    db_->failAllOperations(QStringLiteral("unavailable"));
    EXPECT_FALSE(enZona(QStringLiteral("e1"), farPoint, lon0));
    db_->failAllOperations(QString());

    // The zone picker saved a new zone in this process.
    LocationService::invalidarCacheEmpresa(QStringLiteral("e1"));
    EXPECT_TRUE(enZona(QStringLiteral("e1"), farPoint, lon0));

    // A change made elsewhere shows once the cached copy has aged.
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("latitud_centro"), lat0},
                                      {QStringLiteral("longitud_centro"), lon0},
                                      {QStringLiteral("radio_km"), 1}});
    // The copy was read just before this step. At 4 minutes it still answers with 2 km, and at
    // exactly 5 minutes the document is read again and gives 1 km. The use in between does not
    // extend its life.
    clock_->advanceMs(4 * 60 * 1000);
    EXPECT_TRUE(enZona(QStringLiteral("e1"), farPoint, lon0));
    clock_->advanceMs(60 * 1000);
    EXPECT_FALSE(enZona(QStringLiteral("e1"), farPoint, lon0));

    // When the refresh cannot be read, the last copy of the company still counts.
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("radio_km"), 2}, {QStringLiteral("latitud_centro"), lat0},
                                      {QStringLiteral("longitud_centro"), lon0}});
    // The cached 1 km copy has now expired. The failed read falls back to it, so the point is
    // outside. That does not make the copy fresh again, so the following call reads the 2 km
    // radius and answers inside.
    clock_->advanceMs(6 * 60 * 1000);
    db_->failNextOperations(QStringLiteral("unavailable"));
    EXPECT_FALSE(enZona(QStringLiteral("e1"), farPoint, lon0));
    EXPECT_TRUE(enZona(QStringLiteral("e1"), farPoint, lon0));
}

// Qt's message handler is a plain function pointer and cannot carry state, so the captured lines
// go into a global.
QStringList g_logged;
void captureLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Other categories pass through the same handler and would shift the indexes checked below.
    if (QLatin1String(context.category) == QLatin1String("LocationService"))
        g_logged.append(message);
}

TEST_F(LocationServiceTest, ZoneVerdictAndFailuresAreLoggedOnTheChannel)
{
    putEmpresa(QStringLiteral("e1"), {{QStringLiteral("latitud_centro"), 36.0}, {QStringLiteral("longitud_centro"), -5.0}});
    g_logged.clear();
    // Messages of a disabled category never reach the handler, so both levels are turned on before
    // the calls.
    QLoggingCategory::setFilterRules(QStringLiteral("LocationService.info=true\nLocationService.warning=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    enZona(QStringLiteral("e1"), 36.0, -5.0);
    db_->failNextOperations(QStringLiteral("permission-denied"), 1, QStringLiteral("sin acceso"));
    // Uses an id that has not been read yet, because e1 is cached by now and would be answered
    // without touching the failing database.
    enZona(QStringLiteral("e2"), 36.0, -5.0);
    // Restored before the assertions, since a failing ASSERT returns from the test at once and
    // would leave captureLog installed.
    qInstallMessageHandler(previous);
    ASSERT_GE(g_logged.size(), 2);
    // The document has no radio_km, so the line shows the default 7.0. Whole numbers keep their
    // .0.
    EXPECT_EQ(g_logged[0], QStringLiteral("📍 Zona: latCentro=36.0, lonCentro=-5.0, radioKm=7.0, distancia=0.0m, enZona=true"));
    EXPECT_TRUE(g_logged[1].startsWith(QStringLiteral("Error obteniendo empresa: "))) << g_logged[1].toStdString();
    EXPECT_TRUE(g_logged[1].contains(QStringLiteral("sin acceso")));
}

TEST(LocationServiceFormat, NumbersPrintAsInTheLog)
{
    // A whole number still prints with one decimal, while other values print just the digits
    // needed to read back the same double. That is why 0.1 + 0.2 takes seventeen significant
    // digits and 36.1408 only six.
    EXPECT_EQ(LocationService::formatearNumero(7), QStringLiteral("7.0"));
    EXPECT_EQ(LocationService::formatearNumero(36.1408), QStringLiteral("36.1408"));
    EXPECT_EQ(LocationService::formatearNumero(-5.3536), QStringLiteral("-5.3536"));
    EXPECT_EQ(LocationService::formatearNumero(1234.56789), QStringLiteral("1234.56789"));
    EXPECT_EQ(LocationService::formatearNumero(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    EXPECT_EQ(LocationService::formatearNumero(kNaN), QStringLiteral("NaN"));
}

}  // namespace

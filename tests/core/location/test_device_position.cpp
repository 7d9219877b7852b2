/*
 * Runs DevicePositionService, which keeps one fixed position per company as text in the
 * preferences, against a manual clock, an in-memory database and fake accounts. The tests choose
 * who is acting, call fijar or quitar to change the position, and read it back through leer,
 * muestra or the raw stored string. Writing depends on who is signed in and on the company
 * document in the database, so the fixture stores two companies before each test. AuthProvider
 * holds the worker's PIN session in static fields, which is why it is reset around each test.
 */
#include "services/location/device_position_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/location_service.h"
#include "session/auth_provider.h"

#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Preferences whose flush to disk can be made to fail.
class FlakyPreferences final : public platform::PreferencesStore {
public:
    // Changes only what sync answers. setValue and remove still act on memory_, so after a failed
    // flush the new value stays readable unless the service puts the earlier one back.
    bool syncFails = false;
    QVariant value(const QString& key) const override
    {
        return memory_.value(key);
    }
    void setValue(const QString& key, const QVariant& value) override
    {
        memory_.setValue(key, value);
    }
    void remove(const QString& key) override
    {
        memory_.remove(key);
    }
    bool contains(const QString& key) const override
    {
        return memory_.contains(key);
    }
    QStringList keys() const override
    {
        return memory_.keys();
    }
    void clear() override
    {
        memory_.clear();
    }
    bool sync() override
    {
        return !syncFails;
    }

private:
    platform::MemoryPreferencesStore memory_;
};

class DevicePositionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        // sup is listed in A's admins but is not its owner, and B names its owner under
        // superAdminUid instead of ownerUid. This gives one user who may change A's position and
        // several who may not.
        put(QStringLiteral("empresas/A"), {{QStringLiteral("nombre"), QStringLiteral("A")},
                                           {QStringLiteral("ownerUid"), QStringLiteral("owner")},
                                           {QStringLiteral("admins"), QVariantList{QStringLiteral("sup")}}});
        put(QStringLiteral("empresas/B"), {{QStringLiteral("nombre"), QStringLiteral("B")},
                                           {QStringLiteral("superAdminUid"), QStringLiteral("otherOwner")}});
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
    }

    void put(const QString& path, const QVariantMap& data)
    {
        testsupport::run(db_->doc(path).set(data));
    }
    // Dropping the previous user first means an empty uid leaves nobody signed in. The PIN session
    // in AuthProvider is separate and is not touched here.
    void actAs(const QString& uid)
    {
        accounts_->user.reset();
        if (uid.isEmpty())
            return;
        platform::AccountUser u;
        u.uid = uid;
        accounts_->user = u;
    }
    // Reads the raw text without going through leer, so a test can tell that a refused call left
    // the entry exactly as it was.
    QString stored(const QString& empresa) const
    {
        return prefs_->value(DevicePositionService::clave(empresa)).toString();
    }
    // The code of the refusal, or empty when the call went through.
    template <class T> QString refusal(T task)
    {
        // Only AppException counts as a refusal. An exception of another type passes through and
        // fails the test.
        try {
            testsupport::run(std::move(task));
        } catch (const AppException& e) {
            return e.code();
        }
        return {};
    }

    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 7), QTime(9, 0), QTimeZone::utc()));
    std::shared_ptr<FlakyPreferences> prefs_ = std::make_shared<FlakyPreferences>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    // Members are destroyed in reverse order of declaration, so these scopes end while the objects
    // handed to them are still held by the fixture.
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::PreferencesStore> prefsScope_{prefs_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
};

TEST_F(DevicePositionTest, AnOwnerSetsAndClearsTheDevicesPositionForHisCompanyOnly)
{
    actAs(QStringLiteral("owner"));
    testsupport::run(DevicePositionService::fijar(QStringLiteral("A"), 40.4168, -3.7038));
    const auto fija = DevicePositionService::leer(QStringLiteral("A"));
    ASSERT_TRUE(fija);
    EXPECT_DOUBLE_EQ(fija->latitud, 40.4168);
    EXPECT_DOUBLE_EQ(fija->longitud, -3.7038);
    EXPECT_EQ(fija->fijadaPor, QStringLiteral("owner"));
    EXPECT_EQ(fija->fijadaEn, clock_->nowUtc());
    // A position belongs to the company it was set for: the same device still has none for B.
    EXPECT_FALSE(DevicePositionService::leer(QStringLiteral("B")));

    // What a clock event takes from it: the place, the time of the event,
    // and a source that says it is no live fix.
    clock_->advanceMs(3600'000);
    const auto muestra = DevicePositionService::muestra(QStringLiteral("A"));
    ASSERT_TRUE(muestra);
    EXPECT_EQ(muestra->source, platform::PositionSource::fixedDevice);
    // The position was set at 9:00 and the clock now says 10:00, so the sample carries the current
    // time and not fijadaEn.
    EXPECT_EQ(muestra->timestamp, clock_->nowUtc());
    // NaN marks the accuracy as unknown, since a position typed in for a device has no measured
    // error.
    EXPECT_TRUE(std::isnan(muestra->accuracy));
    EXPECT_EQ(LocationService::nombreFuente(muestra->source), QStringLiteral("fija"));

    testsupport::run(DevicePositionService::quitar(QStringLiteral("A")));
    EXPECT_FALSE(DevicePositionService::leer(QStringLiteral("A")));
}

TEST_F(DevicePositionTest, NobodyButAnOwnerOfThatCompanyMaySetOrClearIt)
{
    actAs(QStringLiteral("owner"));
    testsupport::run(DevicePositionService::fijar(QStringLiteral("A"), 40.0, -3.0));
    const QString before = stored(QStringLiteral("A"));
    const struct {
        const char* who;  // "" for nobody signed in
        const char* empresa;
        bool pinWorker;
    } cases[] = {
        {"sup", "A", false},  // a supervisor of A
        {"", "A", true},  // a worker's PIN session of A
        {"", "A", false},  // nobody
        {"owner", "B", false},  // the owner of A, in a company he does not own
        {"owner", "", false},  // no company
        {"owner", "../A", false},  // not a company id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.who << " in " << c.empresa);
        actAs(QString::fromLatin1(c.who));
        // The PIN fields are static, so without this reset the worker session of the second case
        // would carry over into the cases after it.
        AuthProvider::resetForTesting();
        if (c.pinWorker) {
            AuthProvider::workerId = QStringLiteral("w1");
            AuthProvider::empresaId = QStringLiteral("A");
        }
        const QString empresa = QString::fromLatin1(c.empresa);
        // The coordinates are valid and differ from the stored 40.0, -3.0. The refusal therefore
        // comes from the permission rule, even for an empty or malformed company id, and a write
        // that slipped through would change the stored text.
        EXPECT_EQ(refusal(DevicePositionService::fijar(empresa, 41.0, -4.0)), AccessPolicy::kPermissionDenied);
        EXPECT_EQ(refusal(DevicePositionService::quitar(empresa)), AccessPolicy::kPermissionDenied);
        EXPECT_EQ(stored(QStringLiteral("A")), before);
        EXPECT_FALSE(DevicePositionService::leer(QStringLiteral("B")));
    }
}

TEST_F(DevicePositionTest, ImpossibleCoordinatesAndDamagedPreferencesAreNeverUsed)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    actAs(QStringLiteral("owner"));
    const struct {
        // Latitude runs from -90 to 90 and longitude from -180 to 180. NaN needs care because
        // every ordered comparison with it is false, so a test such as lat > 90 would let it pass.
        double lat, lon;
    } invalid[] = {{91, 0}, {-90.5, 0}, {0, 180.5}, {0, -181}, {kNaN, 0}, {0, kInf}};
    for (const auto& c : invalid) {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon);
        EXPECT_EQ(refusal(DevicePositionService::fijar(QStringLiteral("A"), c.lat, c.lon)),
                  QStringLiteral("invalid-argument"));
        // Holds only while nothing valid has been stored for A, so this loop has to run before the
        // edge case below.
        EXPECT_FALSE(prefs_->contains(DevicePositionService::clave(QStringLiteral("A"))));
    }
    // The edges of the globe are places.
    testsupport::run(DevicePositionService::fijar(QStringLiteral("A"), -90, 180));
    EXPECT_TRUE(DevicePositionService::leer(QStringLiteral("A")));

    // In order: text that is not JSON, a latitude held as a string, a missing longitude, a
    // latitude out of range, and an array in place of an object. Reading checks types and ranges
    // again and does not rely on fijar having done so.
    const char* damaged[] = {
        "not json",   R"({"latitud":"40","longitud":-3})", R"({"latitud":40})", R"({"latitud":400,"longitud":-3})",
        R"([40,-3])",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Writes straight to the key, past the checks in fijar, and replaces the valid position
        // stored above.
        prefs_->setString(DevicePositionService::clave(QStringLiteral("A")), QString::fromUtf8(text));
        EXPECT_FALSE(DevicePositionService::leer(QStringLiteral("A")));
        EXPECT_FALSE(DevicePositionService::muestra(QStringLiteral("A")));
    }
}

TEST_F(DevicePositionTest, APositionThatCannotReachTheDiskLeavesTheEarlierOne)
{
    actAs(QStringLiteral("owner"));
    testsupport::run(DevicePositionService::fijar(QStringLiteral("A"), 40.0, -3.0));
    prefs_->syncFails = true;
    // setValue takes effect in memory before sync reports the failure, so the service has to
    // restore the earlier entry itself. Without that, leer would return 41.0 here although the
    // caller was told the change failed.
    EXPECT_EQ(refusal(DevicePositionService::fijar(QStringLiteral("A"), 41.0, -4.0)), QStringLiteral("internal"));
    ASSERT_TRUE(DevicePositionService::leer(QStringLiteral("A")));
    EXPECT_DOUBLE_EQ(DevicePositionService::leer(QStringLiteral("A"))->latitud, 40.0);
    // Clearing follows the same rule: when the removal cannot be flushed, the position must be
    // readable again.
    EXPECT_EQ(refusal(DevicePositionService::quitar(QStringLiteral("A"))), QStringLiteral("internal"));
    EXPECT_TRUE(DevicePositionService::leer(QStringLiteral("A")));
}

}  // namespace

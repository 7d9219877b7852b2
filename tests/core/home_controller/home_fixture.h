/*
 * Sets up the world in which the home screen tests clock a worker in and out: company "e1" with a
 * 1 km zone, worker "w1" with a session on this device, a clock moved by hand, and in-memory
 * preferences and database. HomeTest registers these as scoped services, builds a
 * HomeScreenController on them and wraps its coroutines so that a test can call them like plain
 * functions. Tests then read the stored documents and the offline queue directly. The worker
 * session lives in static fields of AuthProvider, so it is reset before and after a test.
 */
#pragma once

#include "support/ids.h"
#include "services/home_screen_controller.h"
#include "services/registro_sync_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/account_service.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace hometest {

// An account layer whose signed-in user the test sets.
class FakeAccounts final : public platform::AccountService {
public:
    // Tests assign this directly; an empty value means nobody is signed in.
    std::optional<platform::AccountUser> user;

    std::optional<platform::AccountUser> currentUser() const override { return user; }
    // Returns an empty credential and leaves the user as it is, so signing in through this fake
    // does not change who is signed in.
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override
    {
        user.reset();
        co_return;
    }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

// 09:00 local time in Madrid on a Wednesday.
inline QDateTime madrid(int y, int mo, int d, int h, int mi, int s = 0)
{
    // The arguments are wall-clock time and the zone supplies the offset: 09:00 on 4 March 2026 is
    // 08:00 UTC.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(QByteArrayLiteral("Europe/Madrid")));
}

// Starts with no account signed in; the identity comes from the worker session alone until a test
// sets accounts_->user.
class HomeTest : public ::testing::Test {
protected:
    static constexpr double kLat = 40.4168, kLon = -3.7038;  // the zone centre of "e1"

    void SetUp() override
    {
        // The worker's PIN session on this device.
        AuthProvider::resetForTesting();
        // Worker and company belong together: a test that changes one of them no longer has w1's
        // session in e1.
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
        put(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                             {QStringLiteral("latitud_centro"), kLat},
                                             {QStringLiteral("longitud_centro"), kLon},
                                             {QStringLiteral("radio_km"), 1.0}});
        put(QStringLiteral("empresas/e1/trabajadores/w1"),
            {{QStringLiteral("nombre"), QStringLiteral("Ana")}, {QStringLiteral("activo"), true}});
    }

    void TearDown() override { AuthProvider::resetForTesting(); }

    void put(const QString& path, const QVariantMap& data) { testsupport::run(db_->doc(path).set(data)); }
    QVariantMap read(const QString& path) { return testsupport::run(db_->doc(path).get()).data(); }
    bool exists(const QString& path) { return testsupport::run(db_->doc(path).get()).exists(); }
    QList<cloud::DocumentSnapshot> all(const QString& collection)
    {
        return testsupport::run(db_->collection(collection).get()).docs();
    }
    // The registro ids waiting in the offline queue.
    QStringList queued()
    {
        QStringList ids;
        // Reads the field inside the queue entry, since it is the record's id that tests compare,
        // not the id of the entry.
        for (const auto& doc : all(RegistroSyncService::kQueueCollection))
            ids.append(doc.data().value(QStringLiteral("registroId")).toString());
        return ids;
    }
    // The clock is set in UTC, so tests may pass Madrid times as they are.
    void setNow(const QDateTime& local) { clock_->setNow(local.toUTC()); }

    // Without a time the sample carries an invalid QDateTime, meaning the moment of the fix is
    // unknown.
    static platform::PositionSample at(double lat, double lon, double accuracy = 8.0, QDateTime when = {})
    {
        return platform::PositionSample{lat, lon, accuracy, when};
    }

    // The caller states whether the worker is out of the zone; fuera is passed on as given and not
    // worked out from the position here.
    HomeRegistroEntradaResult entrada(bool fuera, std::optional<platform::PositionSample> pos,
                                      const QString& worker = QStringLiteral("w1"))
    {
        return testsupport::run(controller_.registrarEntrada(testsupport::empresaId(QStringLiteral("e1")), fuera, pos, testsupport::workerId(worker)));
    }
    HomeRegistroSalidaResult salida(bool fuera, std::optional<platform::PositionSample> pos, const RegistroModel& r,
                                    const QString& worker = QStringLiteral("w1"))
    {
        return testsupport::run(controller_.registrarSalida(testsupport::empresaId(QStringLiteral("e1")), fuera, pos, r, testsupport::workerId(worker)));
    }

    // Starts at 09:00 in Madrid. The zone is handed over separately, so local dates and hours do
    // not depend on the zone of the machine running the tests.
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(
        madrid(2026, 3, 4, 9, 0).toUTC(), QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    std::shared_ptr<platform::FakeConnectivity> connectivity_ = std::make_shared<platform::FakeConnectivity>();
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    // The scopes stand after the services they register and before the controller. Construction
    // follows this order and destruction reverses it, so the registrations are in place for the
    // controller's whole life.
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::PreferencesStore> prefsScope_{prefs_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
    HomeScreenController controller_{db_, connectivity_};
};

}  // namespace hometest

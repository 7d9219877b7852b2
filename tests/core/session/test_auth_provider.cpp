/*
 * Exercises AuthProvider, which keeps the session in static fields and mirrors part of it to the
 * registered preference store. The fixture registers an in-memory store and clears the static
 * fields around each test. A restart is simulated by clearing those fields and loading again from
 * the same store, so whatever comes back must have been persisted. Later tests swap in a store
 * whose flush fails, a damaged settings file, or a database on disk, and compare what memory and
 * disk hold afterwards.
 */
#include "session/auth_provider.h"

#include "errors/app_exception.h"
#include "platform/notices/repair_notices.h"
#include "platform/preferences/preferences_store.h"
#include "platform/preferences/settings_preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using testsupport::run;

namespace {

class AuthProviderTest : public ::testing::Test {
protected:
    // Static session fields outlive the test object, so they are cleared on both sides; otherwise
    // a session opened in one test would still be open in the next.
    void SetUp() override { AuthProvider::resetForTesting(); }
    void TearDown() override { AuthProvider::resetForTesting(); }

    // A restart: memory back to start values, preferences kept.
    void restart()
    {
        // The reset must come first: cargarSesion leaves an already open session in place, so
        // loading without it would say nothing about the stored keys.
        AuthProvider::resetForTesting();
        run(AuthProvider::cargarSesion());
    }

    // Declared before scoped_, which is initialised from it. TearDown runs before either member is
    // destroyed, so the last reset still happens with this store registered.
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    platform::ScopedService<platform::PreferencesStore> scoped_{prefs_};
};

TEST_F(AuthProviderTest, RememberedWorkerIsRestoredOnlyWhenWorkerRecordarIsTrue)
{
    // The last two values are the admin flag and whether to persist the session: here a plain
    // worker whose session is written to preferences.
    run(AuthProvider::guardarSesion({"w1", "Ana", QString("e1"), false, true}));
    restart();
    EXPECT_FALSE(AuthProvider::sesionIniciada) << "worker_recordar absent: nothing restored";
    EXPECT_FALSE(AuthProvider::workerId.has_value());
    EXPECT_FALSE(AuthProvider::empresaId.has_value());

    // Nothing is saved again here, just the flag is added. The restored id, name and company
    // therefore come from the first save, which shows that the flag gates the restore and not the
    // writing.
    prefs_->setBool("worker_recordar", true);
    restart();
    EXPECT_TRUE(AuthProvider::sesionIniciada);
    EXPECT_EQ(AuthProvider::workerId, QString("w1"));
    EXPECT_EQ(AuthProvider::workerName, QString("Ana"));
    EXPECT_EQ(AuthProvider::empresaId, QString("e1"));
    EXPECT_FALSE(AuthProvider::esAdmin);
}

TEST_F(AuthProviderTest, UnpersistedSessionOpensInMemoryOnly)
{
    run(AuthProvider::guardarSesion({"w1", "Ana", QString("e1"), false, false}));
    EXPECT_TRUE(AuthProvider::sesionIniciada);
    EXPECT_EQ(AuthProvider::empresaId, QString("e1"));
    EXPECT_FALSE(prefs_->contains("workspace_admin_empresa_id"));
    EXPECT_FALSE(prefs_->contains("ultimoWorkerId"));

    // Reloading in the same run keeps the open session.
    run(AuthProvider::cargarSesion());
    EXPECT_EQ(AuthProvider::workerId, QString("w1"));

    // Once memory is cleared there is no stored copy to load, unlike the reload above that found
    // the session still open.
    restart();
    EXPECT_FALSE(AuthProvider::sesionIniciada);
}

TEST_F(AuthProviderTest, SupervisorSessionKeepsWorkspaceAcrossWorkerCleanup)
{
    // With the admin flag set, the save also records the workspace flag and keeps the company
    // under its own key, which lets the workspace outlive the worker's session.
    run(AuthProvider::guardarSesion({"w1", "Ana", QString("e1"), true, true}));
    EXPECT_EQ(prefs_->getBool("workspaceAdminDisponible"), true);
    EXPECT_EQ(prefs_->getString("workspace_admin_empresa_id"), QString("e1"));

    // Passing true ends the worker session but keeps the workspace: sesionIniciada drops while
    // empresaId stays "e1". The call without an argument further down removes the company and its
    // key as well.
    run(AuthProvider::limpiarSesionTrabajador(true));
    EXPECT_TRUE(AuthProvider::workspaceAdminDisponible);
    EXPECT_EQ(AuthProvider::empresaId, QString("e1"));
    EXPECT_FALSE(AuthProvider::sesionIniciada);

    // Shows that the kept workspace is in the preferences too, and not just left over in memory.
    restart();
    EXPECT_TRUE(AuthProvider::workspaceAdminDisponible);
    EXPECT_EQ(AuthProvider::empresaId, QString("e1"));

    run(AuthProvider::limpiarSesionTrabajador());
    EXPECT_FALSE(AuthProvider::empresaId.has_value());
    EXPECT_FALSE(prefs_->contains("workspace_admin_empresa_id"));
}

TEST_F(AuthProviderTest, BlankWorkspaceCompanyIsNotTaken)
{
    // The flag and the company are restored independently: the flag comes back true, while three
    // spaces count as no company and leave empresaId empty.
    prefs_->setBool("workspaceAdminDisponible", true);
    prefs_->setString("workspace_admin_empresa_id", "   ");
    restart();
    EXPECT_TRUE(AuthProvider::workspaceAdminDisponible);
    EXPECT_FALSE(AuthProvider::empresaId.has_value());
}

TEST_F(AuthProviderTest, CerrarSesionForgetsAllElevenKeys)
{
    // Every listed key gets a value first, since a key that was never set would look as if it had
    // been removed.
    for (const QString& key : AuthProvider::preferenceKeys())
        prefs_->setString(key, "x");
    prefs_->setString("idioma", "en");
    run(AuthProvider::guardarSesionSuperAdmin("u1"));
    run(AuthProvider::cerrarSesion());
    EXPECT_EQ(AuthProvider::preferenceKeys().size(), 11);
    // Compares the whole remaining key set, so a session key written but left out of
    // preferenceKeys() would fail here too. "idioma" is not a session key and has to survive.
    EXPECT_EQ(prefs_->keys(), QStringList{"idioma"});
    EXPECT_FALSE(AuthProvider::superAdminSesionRecordada);
    EXPECT_FALSE(AuthProvider::workspaceAdminDisponible);
}

TEST_F(AuthProviderTest, SuperAdminSessionIsDroppedWithoutSignedInAccount)
{
    // The fixture registers no account service, so no account is signed in when the remembered
    // session is validated; the flag and both stored keys must then go.
    run(AuthProvider::guardarSesionSuperAdmin("u1"));
    EXPECT_EQ(prefs_->getString("superAdminUid"), QString("u1"));
    run(AuthProvider::validarSesionSuperAdmin());
    EXPECT_FALSE(AuthProvider::superAdminSesionRecordada);
    EXPECT_FALSE(prefs_->contains("superAdminSesionRecordada"));
    EXPECT_FALSE(prefs_->contains("superAdminUid"));
}

// What a session wrote is in the data file once it logs out: a device
// switched off right after leaves no log to apply at the next start.
TEST_F(AuthProviderTest, LogoutLeavesTheSessionsWritesInTheDataFile)
{
    // Wrapping each call in a lambda gives both the same signature and lets
    // limpiarSesionTrabajador use its default argument.
    const struct {
        const char* name;
        std::function<QCoro::Task<>()> logout;
    } cases[] = {
        {"cerrarSesion", [] { return AuthProvider::cerrarSesion(); }},
        {"limpiarSesionTrabajador", [] { return AuthProvider::limpiarSesionTrabajador(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the database, so the folder is removed after the handle and its
        // registration are gone.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kalvento.db"));
        auto db = cloud::Database::openFile(file);
        platform::ScopedService<cloud::Database> registered{db};
        run(AuthProvider::guardarSesion({"w1", "Ana", QString("e1"), false, true}));
        for (int i = 0; i < 20; ++i)
            run(db->doc(QStringLiteral("empresas/e1/registros/r%1").arg(i)).set({{QStringLiteral("n"), qint64(i)}}));
        // A precondition: if the write-ahead log were already empty here, finding it empty after
        // logout would prove nothing.
        ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
        run(c.logout());
        // QFileInfo reports 0 for a missing file as well, so this holds whether the log was
        // truncated or deleted.
        EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
        // An empty log could also mean lost writes; finding all 20 records rules that out.
        EXPECT_EQ(run(db->collection(QStringLiteral("empresas/e1/registros")).count()), 20);
    }
}

// Preferences whose flush to disk fails from the chosen write on.
class FailingPreferences final : public platform::PreferencesStore {
public:
    // Number of flushes that still succeed; the default of 0 makes the very first one fail.
    int syncsBeforeFailure = 0;
    platform::MemoryPreferencesStore inner;

    QVariant value(const QString& key) const override { return inner.value(key); }
    void setValue(const QString& key, const QVariant& value) override { inner.setValue(key, value); }
    void remove(const QString& key) override { inner.remove(key); }
    bool contains(const QString& key) const override { return inner.contains(key); }
    QStringList keys() const override { return inner.keys(); }
    void clear() override { inner.clear(); }
    // The comparison uses the value before the decrement: starting at 1, the first call sees 1 and
    // succeeds, the second sees 0 and fails, and later ones stay negative and fail. The value
    // itself has already reached inner by then.
    bool sync() override { return syncsBeforeFailure-- > 0; }
};

// A preference that could not be kept raises to the caller, and the session
// in memory stays as it was, so nobody believes it remembered.
TEST(AuthProviderWriteFailure, EveryOperationThatWritesRaises)
{
    // The unpersisted guardarSesion is listed as well, because it also touches the preferences and
    // so can fail.
    const struct {
        const char* name;
        std::function<QCoro::Task<>()> op;
    } cases[] = {
        {"guardarSesion persisted",
         [] { return AuthProvider::guardarSesion({"w1", "Ana", QStringLiteral("E1"), false, true}); }},
        {"guardarSesion in memory", [] { return AuthProvider::guardarSesion({"w1", "Ana", std::nullopt, false, false}); }},
        {"cerrarSesion", [] { return AuthProvider::cerrarSesion(); }},
        {"limpiarSesionTrabajador", [] { return AuthProvider::limpiarSesionTrabajador(); }},
        {"guardarSesionSuperAdmin", [] { return AuthProvider::guardarSesionSuperAdmin("u1"); }},
        {"_limpiarSesionSuperAdmin", [] { return AuthProvider::_limpiarSesionSuperAdmin(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prefs = std::make_shared<FailingPreferences>();
        platform::ScopedService<platform::PreferencesStore> scoped{prefs};
        AuthProvider::resetForTesting();
        // Set beforehand so that an operation which clears the flag before its writes have
        // succeeded is caught by the last check in the loop.
        AuthProvider::superAdminSesionRecordada = true;
        prefs->syncsBeforeFailure = 1;  // the first write is kept, the second is not
        EXPECT_THROW(run(c.op()), AppException);
        EXPECT_FALSE(AuthProvider::sesionIniciada);
        EXPECT_FALSE(AuthProvider::workerId.has_value());
        EXPECT_TRUE(AuthProvider::superAdminSesionRecordada);
    }
    // The loop leaves the remembered flag set, and a plain TEST has no fixture to clear it.
    AuthProvider::resetForTesting();
}

// Start-up on a preferences file QSettings cannot parse: the session steps
// write their keys and go on, as on a new device, instead of stopping the
// start at the first write.
TEST(AuthProviderDamagedPreferences, TheSessionStepsWriteAndGoOn)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("preferences.ini"));
    {
        // The enclosing block closes the file, and so flushes it, before the store opens it. The
        // section header lacks its closing bracket, which makes the content unparseable.
        QFile ini(file);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General\nsuperAdminSesionRecordada=true\n");
    }
    auto prefs = std::make_shared<platform::SettingsPreferencesStore>(file);
    platform::ScopedService<platform::PreferencesStore> scoped{prefs};
    AuthProvider::resetForTesting();
    // The steps share one store and follow one another, so each later step also shows that the
    // earlier writes left the store usable.
    run(AuthProvider::cargarSesion());
    EXPECT_NO_THROW(run(AuthProvider::guardarSesionSuperAdmin("u1")));
    EXPECT_NO_THROW(run(AuthProvider::validarSesionSuperAdmin()));
    EXPECT_NO_THROW(run(AuthProvider::guardarSesion({"w1", "Ana", QStringLiteral("e1"), false, true})));
    // Reads through a second store object on the same path instead of asking the one that did the
    // writing.
    EXPECT_EQ(platform::SettingsPreferencesStore(file).getString("ultimoWorkerId"), QString("w1"));
    AuthProvider::resetForTesting();
    platform::RepairNotices::take();
}

}  // namespace

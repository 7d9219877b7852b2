// A worker clocks in and out on a kiosk while its server is away: the real
// controller on the real engine, a real server stopped and started again
// (or another server process answering), the rules on. The device's network
// stays up all along, as on a kiosk whose server alone went down.
#include "support/ids.h"
#include "server_fixture.h"

#include "errors/app_exception.h"
#include "services/home_screen_controller.h"
#include "services/pin_hasher.h"
#include "services/registro_sync_service.h"
#include "services/worker_login_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/preferences/settings_preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_session.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

const QString kOfflinePin = QStringLiteral("2468");
// Inside the zone of company "A".
constexpr double kZoneLat = 40.4168;
constexpr double kZoneLon = -3.7038;

platform::PositionSample inTheZone()
{
    platform::PositionSample p;
    p.latitude = kZoneLat;
    p.longitude = kZoneLon;
    p.accuracy = 5;
    p.timestamp = QDateTime::currentDateTime();
    return p;
}

// A kiosk as the program holds it: its keychain (given again to a restarted
// program, as the system keychain would be), its engine with the file of
// writes waiting, and the account layer.
struct Kiosk {
    std::shared_ptr<platform::MemorySecretStore> keychain;
    std::shared_ptr<cloud::RemoteSession> session;
    std::shared_ptr<cloud::RemoteDocumentStore> store;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<platform::ServerAccountService> accounts;

    Kiosk(const QUrl& url, const QString& pendingFile, std::shared_ptr<platform::MemorySecretStore> kept = {})
        : keychain(kept ? std::move(kept) : std::make_shared<platform::MemorySecretStore>()),
          session(std::make_shared<cloud::RemoteSession>(keychain))
    {
        cloud::RemoteDocumentStore::Options options =
            testsupport::remoteOptions(url, testsupport::SharedTestServer::instance().credentials(), pendingFile);
        cloud::RemoteSession::attach(session, options);
        store = std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
        db = cloud::Database::create(store);
        testsupport::run(store->open());
        accounts = std::make_shared<platform::ServerAccountService>(store, session);
        testsupport::run(accounts->restoreSession());
    }
};

// The program's services pointed at one kiosk, and its worker's session.
struct KioskServices {
    platform::ScopedService<cloud::Database> data;
    platform::ScopedService<platform::AccountService> accounts;
    platform::ScopedService<platform::PreferencesStore> prefs;

    KioskServices(const Kiosk& kiosk, std::shared_ptr<platform::PreferencesStore> preferences)
        : data(kiosk.db), accounts(kiosk.accounts), prefs(std::move(preferences))
    {
    }
};

void seedBakery(cloud::Database& db)
{
    testsupport::run(db.doc(QStringLiteral("empresas/A"))
                         .set({{QStringLiteral("nombre"), QStringLiteral("Panadería Sol")},
                               {QStringLiteral("ownerUid"), QStringLiteral("owner")},
                               {QStringLiteral("latitud_centro"), kZoneLat},
                               {QStringLiteral("longitud_centro"), kZoneLon},
                               {QStringLiteral("radio_km"), 0.5}}));
    testsupport::run(db.doc(QStringLiteral("empresas/A/trabajadores/w1"))
                         .set({{QStringLiteral("nombre"), QStringLiteral("Ana")},
                               {QStringLiteral("activo"), true},
                               {QStringLiteral("pin"), PinHasher::hash(kOfflinePin)},
                               {QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("A")}}}));
}

// Ana's PIN on the kiosk, and her session kept as the program keeps it.
void signInAna(const Kiosk& kiosk)
{
    WorkerLoginService login(kiosk.db);
    ASSERT_TRUE(testsupport::run(login.verificarPin(QStringLiteral("A"), QStringLiteral("w1"), kOfflinePin)));
    TrabajadorLoginEntry ana;
    ana.id = QStringLiteral("w1");
    ana.nombre = QStringLiteral("Ana");
    testsupport::run(login.guardarSesion(QStringLiteral("A"), ana, false, false));
}

class OfflineClockTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        AuthProvider::resetForTesting();
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        ServerTest::TearDown();
    }

    // A server process with the rules on, on the shared database.
    std::unique_ptr<testsupport::ServerProcess> serverWithRules()
    {
        auto server =
            std::make_unique<testsupport::ServerProcess>(cluster().conninfo(), shared().credentials(), QStringList());
        EXPECT_TRUE(server->start()) << server->errors().toStdString();
        return server;
    }

    int count(const QString& where)
    {
        return cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents WHERE ") + where).toInt();
    }
    int records()
    {
        return count(QStringLiteral("path LIKE 'empresas/A/registros/%'"));
    }
};

}  // namespace

// The home screen read the worker and the company while the server
// answered; the server stops; the worker clocks in and then out through the
// controller. Both events are taken at once, as offline, and nothing reaches
// the database; when a server answers again, one record arrives with both
// events and its two samples, the queue is emptied by one flush, and the
// worker's next clock-in opens one shift, not a second.
TEST_F(OfflineClockTest, ClockInAndOutWhileTheServerIsAwayArriveOnceWhenOneAnswersAgain)
{
    struct Case {
        const char* name;
        bool zoneRead;  // the screen had judged a position while online
        bool anotherProcess;  // a new process answers, beside a second one serving a watcher
    };
    const Case cases[] = {
        {"the server restarts; the zone was read", true, false},
        {"the server restarts; the zone was never read", false, false},
        {"another process answers; a second one serves a watcher", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared().wipe();
        AuthProvider::resetForTesting();
        auto server = serverWithRules();
        // A second process on the database, for a trusted watcher.
        std::unique_ptr<testsupport::ServerProcess> second;
        if (c.anotherProcess)
            second = startServer();
        seedBakery(*openRemote());

        QTemporaryDir device;
        Kiosk kiosk(server->url(), device.filePath(QStringLiteral("server-pending.cbor")));
        KioskServices services(kiosk, std::make_shared<platform::MemoryPreferencesStore>());
        signInAna(kiosk);
        // The device's network is up throughout: only the server goes away.
        HomeScreenController home(kiosk.db, std::make_shared<platform::FakeConnectivity>());
        // What the home screen loads first.
        EXPECT_FALSE(run(home.fetchActiveRegistro(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1")))));
        if (c.zoneRead) {
            EXPECT_EQ(run(home.estadoZona(testsupport::empresaId(QStringLiteral("A")), kZoneLat, kZoneLon)).enZona, std::optional<bool>(true));
        }

        // Someone else watches the company's records through the second process.
        QStringList seen;
        std::shared_ptr<cloud::Database> watcher;
        std::optional<cloud::ListenerRegistration> watching;
        if (second) {
            watcher = cloud::Database::create(remoteAt(second->url()));
            watching.emplace(watcher->collection(QStringLiteral("empresas/A/registros"))
                                 .snapshots([&](const cloud::QuerySnapshot& s) {
                                     seen.clear();
                                     for (const auto& d : s.docs())
                                         seen << d.value(QStringLiteral("horaSalida")).toString();
                                 }));
        }

        const quint16 port = server->port();
        server->kill(SIGTERM);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !kiosk.store->reachable(); }));

        // The zone as the screen judges it now: the one it last read, or,
        // never read, not a company without a zone.
        const HomeZonaEstado zona = run(home.estadoZona(testsupport::empresaId(QStringLiteral("A")), kZoneLat, kZoneLon));
        EXPECT_EQ(zona.enZona, c.zoneRead ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(zona.sinConexion, !c.zoneRead);

        const HomeRegistroEntradaResult in =
            run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), testsupport::workerId(QStringLiteral("w1"))));
        EXPECT_TRUE(in.registro.syncPendiente);
        EXPECT_EQ(in.registro.estado, c.zoneRead ? RegistroEstado::aprobado : RegistroEstado::pendiente);
        const HomeRegistroSalidaResult out = run(
            home.registrarSalida(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), in.registro, testsupport::workerId(QStringLiteral("w1"))));
        EXPECT_TRUE(out.pendiente);
        EXPECT_TRUE(kiosk.store->hasPendingWrites());
        EXPECT_EQ(records(), 0);

        std::unique_ptr<testsupport::ServerProcess> back;
        if (c.anotherProcess) {
            back = std::make_unique<testsupport::ServerProcess>(cluster().conninfo(), shared().credentials(),
                                                                QStringList());
            ASSERT_TRUE(back->start(port)) << back->errors().toStdString();
        } else {
            ASSERT_TRUE(server->start(port)) << server->errors().toStdString();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !kiosk.store->hasPendingWrites(); }, 30000));
        run(home.flushPendingSync());

        EXPECT_EQ(records(), 1);
        const cloud::DocumentSnapshot record =
            run(kiosk.db->doc(QStringLiteral("empresas/A/registros/") + in.registro.id).get());
        ASSERT_TRUE(record.exists());
        EXPECT_EQ(record.value(QStringLiteral("horaEntrada")).toString(), in.registro.horaEntrada);
        EXPECT_FALSE(record.value(QStringLiteral("horaSalida")).toString().isEmpty());
        EXPECT_EQ(record.value(QStringLiteral("estado")).toString(),
                  c.zoneRead ? QStringLiteral("aprobado") : QStringLiteral("pendiente"));
        EXPECT_EQ(record.value(QStringLiteral("motivoPendiente")),
                  c.zoneRead ? QVariant() : QVariant(HomeScreenController::kMotivoZonaDesconocida));
        EXPECT_EQ(record.value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));
        EXPECT_EQ(record.value(QStringLiteral("syncPendiente")), QVariant(false));
        EXPECT_EQ(count(QStringLiteral("path LIKE 'empresas/A/ubicaciones/%'")), 2);
        EXPECT_EQ(count(QStringLiteral("path LIKE 'registro_sync_queue/%'")), 0);
        // Created, closed and marked as sent: each once.
        EXPECT_EQ(cluster()
                      .sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'empresas/A/registros/%1'")
                               .arg(in.registro.id))
                      .toInt(),
                  3);
        if (second) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1 && !seen.first().isEmpty(); }));
        }

        // One shift at a time: the next clock-in opens one, and another is refused.
        const HomeRegistroEntradaResult next =
            run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), testsupport::workerId(QStringLiteral("w1"))));
        EXPECT_FALSE(next.registro.syncPendiente);
        try {
            run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), testsupport::workerId(QStringLiteral("w1"))));
            ADD_FAILURE() << "a second shift was opened";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("already-exists"));
        }
        EXPECT_EQ(count(QStringLiteral("path LIKE 'empresas/A/registros/%' AND data->'horaSalida' = 'null'")), 1);
        watching.reset();
        AuthProvider::resetForTesting();
    }
}

namespace {

const char* kKioskChild = "KV_OFFLINE_KIOSK";

// What the kiosk child needs from its parent: its folder, the server and the
// keychain entries the system keychain would give it again.
QStringList kioskChildEnvironment(const QString& folder, const QUrl& url, platform::MemorySecretStore& keychain,
                                  const QString& phase)
{
    const auto entry = [&](const QString& name) {
        return QString::fromLatin1(testsupport::run(keychain.read(name)).value_or(QByteArray()));
    };
    QStringList env = testsupport::SharedTestServer::instance().childEnvironment();
    env << QStringLiteral("%1=%2|%3|%4|%5|%6")
               .arg(QString::fromLatin1(kKioskChild), phase, folder, url.toString(),
                    entry(cloud::RemoteSession::kDeviceEntry), entry(cloud::RemoteSession::kSessionEntry));
    return env;
}

std::unique_ptr<QProcess> startKioskChild(const QStringList& env)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env)
        all.insert(e.section(QLatin1Char('='), 0, 0), e.mid(e.indexOf(QLatin1Char('=')) + 1));
    child->setProcessEnvironment(all);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OfflineKioskChild.*")});
    return child;
}

// Waits for the child to print `line`; its output so far when it does not.
bool childSaid(QProcess& child, QByteArray& out, const QByteArray& line, int ms = 60000)
{
    return testsupport::waitUntil(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains(line) || child.state() == QProcess::NotRunning;
        },
        ms)
           && out.contains(line);
}

}  // namespace

// The kiosk program, run as a child by the test below; skipped otherwise.
// "clock": loads the home screen's data, says "loaded", waits for the file
// "go", clocks in and out (the server is away by then), says "waiting" and
// stays. "deliver": starts again on the same folder, lets the waiting writes
// go and flushes the queue, says "delivered".
TEST(OfflineKioskChild, Run)
{
    const QStringList spec = qEnvironmentVariable(kKioskChild).split(QLatin1Char('|'));
    if (spec.size() != 5)
        GTEST_SKIP() << "run as a child by the kiosk test";
    const QString phase = spec[0];
    const QString folder = spec[1];
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    testsupport::run(keychain->write(cloud::RemoteSession::kDeviceEntry, spec[3].toLatin1()));
    testsupport::run(keychain->write(cloud::RemoteSession::kSessionEntry, spec[4].toLatin1()));
    Kiosk kiosk(QUrl(spec[2]), folder + QStringLiteral("/server-pending.cbor"), keychain);
    auto prefs = std::make_shared<platform::SettingsPreferencesStore>(folder + QStringLiteral("/prefs.ini"));
    KioskServices services(kiosk, prefs);
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("A");
    HomeScreenController home(kiosk.db, std::make_shared<platform::FakeConnectivity>());
    if (phase == QLatin1String("clock")) {
        EXPECT_FALSE(testsupport::run(home.fetchActiveRegistro(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1")))));
        EXPECT_EQ(testsupport::run(home.estadoZona(testsupport::empresaId(QStringLiteral("A")), kZoneLat, kZoneLon)).enZona,
                  std::optional<bool>(true));
        std::printf("loaded\n");
        std::fflush(stdout);
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(folder + QStringLiteral("/go")); }, 60000));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !kiosk.store->reachable(); }, 30000));
        const HomeRegistroEntradaResult in =
            testsupport::run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), testsupport::workerId(QStringLiteral("w1"))));
        const HomeRegistroSalidaResult out = testsupport::run(
            home.registrarSalida(testsupport::empresaId(QStringLiteral("A")), false, inTheZone(), in.registro, testsupport::workerId(QStringLiteral("w1"))));
        EXPECT_TRUE(in.registro.syncPendiente && out.pendiente);
        std::printf("waiting %s\n", qPrintable(in.registro.id));
        std::fflush(stdout);
        // Killed here by the parent.
        testsupport::waitUntil([] { return false; }, 120000);
        return;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !kiosk.store->hasPendingWrites(); }, 30000));
    testsupport::run(home.flushPendingSync());
    std::printf("delivered\n");
    std::fflush(stdout);
}

// The kiosk program is killed (SIGKILL) while its clock events wait for the
// server, and started again once the server is back: the events arrive once,
// from the file they waited in.
TEST_F(OfflineClockTest, AKioskKilledWhileItsEventsWaitDeliversThemOnceAfterItsRestart)
{
    auto server = serverWithRules();
    seedBakery(*openRemote());
    QTemporaryDir folder;
    // The worker's PIN on the kiosk, which keeps her session in its keychain.
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    {
        Kiosk kiosk(server->url(), QString(), keychain);
        KioskServices services(kiosk, std::make_shared<platform::MemoryPreferencesStore>());
        signInAna(kiosk);
    }
    AuthProvider::resetForTesting();

    auto child = startKioskChild(kioskChildEnvironment(folder.path(), server->url(), *keychain, QStringLiteral("clock")));
    QByteArray said;
    ASSERT_TRUE(childSaid(*child, said, "loaded")) << said.toStdString() << child->readAllStandardError().toStdString();
    const quint16 port = server->port();
    server->kill(SIGTERM);
    QFile go(folder.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(childSaid(*child, said, "waiting ")) << said.toStdString()
                                                     << child->readAllStandardError().toStdString();
    const QString registroId = QString::fromLatin1(said.mid(said.indexOf("waiting ") + 8).trimmed());
    ASSERT_TRUE(QFile::exists(folder.filePath(QStringLiteral("server-pending.cbor"))));
    ::kill(pid_t(child->processId()), SIGKILL);
    ASSERT_TRUE(child->waitForFinished(30000));

    ASSERT_TRUE(server->start(port)) << server->errors().toStdString();
    EXPECT_EQ(records(), 0);
    auto again =
        startKioskChild(kioskChildEnvironment(folder.path(), server->url(), *keychain, QStringLiteral("deliver")));
    QByteArray delivered;
    ASSERT_TRUE(childSaid(*again, delivered, "delivered"))
        << delivered.toStdString() << again->readAllStandardError().toStdString();
    // It may have ended while its last line was read: then there is nothing to wait for.
    ASSERT_TRUE(again->state() == QProcess::NotRunning || again->waitForFinished(30000));
    EXPECT_EQ(again->exitCode(), 0) << again->readAllStandardError().toStdString();

    EXPECT_EQ(records(), 1);
    const QString path = QStringLiteral("empresas/A/registros/") + registroId;
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT data->>'syncStatus' FROM kv_documents WHERE path = '%1'").arg(path)),
              QStringLiteral("synced"));
    EXPECT_FALSE(
        cluster().sql(QStringLiteral("SELECT data->>'horaSalida' FROM kv_documents WHERE path = '%1'").arg(path)).isEmpty());
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = '%1'").arg(path)).toInt(), 3);
    EXPECT_EQ(count(QStringLiteral("path LIKE 'empresas/A/ubicaciones/%'")), 2);
    EXPECT_EQ(count(QStringLiteral("path LIKE 'registro_sync_queue/%'")), 0);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("server-pending.cbor"))));
}

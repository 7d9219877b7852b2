// The clock-in road with two copies of the program on one database:
// the shared clock-in device (kiosk), where a worker clocks in and out with
// his PIN, and the administrator's, whose live list of the day sees the
// record come and change, approves it and closes the month, holding the
// close's run. Each copy has its own keychain, connection and identity; the
// program's process-wide session is switched to the copy that acts.
#include "server_fixture.h"

#include "services/home_screen_controller.h"
#include "services/payroll/scheduler_service.h"
#include "services/pin_hasher.h"
#include "services/records/registro_review_service.h"
#include "services/registro_service.h"
#include "services/reports/email_service.h"
#include "services/worker_login_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_session.h"

#include <QRandomGenerator>

namespace {

// One copy of the program on the server.
struct RoadDevice : ProgramCopy {
    // What the program keeps in memory about the person at the device.
    std::optional<QString> workerId;
    std::optional<QString> empresaId;
};

class TwoDevicesRoadTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        startOwnServer(QStringList());
    }
    void SetUp() override
    {
        OwnServerTest::SetUp();
        AuthProvider::resetForTesting();
    }
    void TearDown() override
    {
        scopedDb_.reset();
        scopedAccounts_.reset();
        AuthProvider::resetForTesting();
        OwnServerTest::TearDown();
    }

    // A copy on the server with the rules on, or on `url`.
    std::unique_ptr<RoadDevice> device(const QUrl& url = {})
    {
        return openCopy<RoadDevice>({}, url);
    }

    // The program's session is now this device's.
    void actOn(RoadDevice& d)
    {
        if (acting_)
            acting_->workerId = AuthProvider::workerId, acting_->empresaId = AuthProvider::empresaId;
        scopedDb_.reset();
        scopedAccounts_.reset();
        AuthProvider::resetForTesting();
        AuthProvider::workerId = d.workerId;
        AuthProvider::empresaId = d.empresaId;
        AuthProvider::sesionIniciada = d.workerId.has_value();
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(d.db);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(d.accounts);
        acting_ = &d;
    }

    RoadDevice* acting_ = nullptr;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
};

}  // namespace

TEST_F(TwoDevicesRoadTest, AKioskClocksInAndTheAdministratorsDeviceSeesApprovesAndClosesTheMonth)
{
    auto clock = std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc()));
    platform::ScopedService<platform::Clock> scopedClock(clock);
    auto net = std::make_shared<platform::FakeConnectivity>();
    platform::ScopedService<platform::Connectivity> scopedNet(net);

    // The administrator's device: her account, made on the server.
    auto admin = device();
    const QString email = QStringLiteral("duena.%1@example.org").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("una clave larga");
    run(admin->accounts->createUserWithEmailAndPassword(email, password));
    const QString owner = admin->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    ASSERT_FALSE(owner.isEmpty());
    // Her company, closed automatically at the start of each month, and a
    // worker with his PIN, as the server keeps them.
    QVariantMap cycle{{QStringLiteral("enabled"), true},
                      {QStringLiteral("startDay"), 1},
                      {QStringLiteral("reportHour"), 0},
                      {QStringLiteral("reportMinute"), 0},
                      {QStringLiteral("timezone"), QStringLiteral("UTC")}};
    seed(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Talleres Norte")},
                                         {QStringLiteral("ownerUid"), owner},
                                         {QStringLiteral("superAdminUid"), owner},
                                         {QStringLiteral("admins"), QStringList{owner}},
                                         {QStringLiteral("emailAdmin"), QStringLiteral("duena@example.com")},
                                         {QStringLiteral("payrollCycle"), cycle}});
    seed(QStringLiteral("users/%1/perfil/data").arg(owner),
         {{QStringLiteral("rol"), QStringLiteral("superAdmin")}, {QStringLiteral("empresasAdmin"), QStringList{"e1"}}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana Ruiz")},
                                                         {QStringLiteral("activo"), true},
                                                         {QStringLiteral("pin"), PinHasher::hash("1234")}});

    // The administrator's live list of the day.
    actOn(*admin);
    QList<RegistroReviewService::Fila> filas;
    int deliveries = 0;
    RegistroReviewService review(admin->db);
    RegistroReviewService::FilasListener onFilas = [&](const QList<RegistroReviewService::Fila>& f) {
        filas = f;
        ++deliveries;
    };
    QString listError;
    RegistroReviewService::ErrorListener onError = [&](const cloud::StoreError& e) { listError = e.code(); };
    cloud::ListenerRegistration listening =
        run(review.escucharDia(QStringLiteral("e1"), QStringLiteral("2026-03-10"), onFilas, onError));
    ASSERT_TRUE(testsupport::waitUntil([&] { return deliveries > 0; })) << listError.toStdString();
    EXPECT_TRUE(filas.isEmpty());
    const auto estadoDe = [&](const QString& id) {
        for (const auto& f : filas)
            if (f.id == id)
                return f.data.value(QStringLiteral("estado")).toString() + QLatin1Char('/')
                       + f.data.value(QStringLiteral("horaSalida")).toString();
        return QString();
    };

    // The kiosk, left signed in by the owner, where Ana types her PIN: the
    // connection is her session from then on. It speaks to a server process
    // of the same database without the rules: with them, the clock's offline
    // queue (a collection every device shares) is refused.
    auto kiosk = device(shared().url());
    run(kiosk->accounts->signInWithEmailAndPassword(email, password));
    actOn(*kiosk);
    WorkerLoginService login(kiosk->db);
    ASSERT_TRUE(run(login.verificarPin(QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("1234"))));
    EXPECT_EQ(kiosk->store->identity().value(QLatin1StringView("workerId")).toString(), QStringLiteral("w1"));
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    AuthProvider::sesionIniciada = true;
    HomeScreenController home(kiosk->db);
    platform::PositionSample here;
    here.latitude = 36.14;
    here.longitude = -5.35;
    here.timestamp = clock->nowUtc();
    // The company set no zone: the clock screen records the event flagged,
    // to wait for review, as it does outside a zone.
    const HomeRegistroEntradaResult entrada =
        run(home.registrarEntrada(QStringLiteral("e1"), true, here, QStringLiteral("w1")));
    const QString id = entrada.registro.id;
    ASSERT_FALSE(id.isEmpty());

    // It shows on the administrator's list as it is stored, waiting.
    EXPECT_TRUE(testsupport::waitUntil([&] { return estadoDe(id).startsWith(QLatin1String("pendiente")); }))
        << estadoDe(id).toStdString();

    // The shift ends on the kiosk; the list follows.
    clock->setNow(QDateTime(QDate(2026, 3, 10), QTime(13, 0), QTimeZone::utc()));
    const auto abierto = run(home.fetchActiveRegistro(QStringLiteral("e1"), QStringLiteral("w1")));
    ASSERT_TRUE(abierto.has_value());
    run(home.registrarSalida(QStringLiteral("e1"), true, here, abierto->registro, QStringLiteral("w1")));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !estadoDe(id).endsWith(QLatin1Char('/')); }))
        << estadoDe(id).toStdString();

    // The administrator's device approves it, and the list shows it.
    actOn(*admin);
    RegistroService registros(admin->db);
    run(registros.aprobarRegistro(QStringLiteral("e1"), id, QString()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return estadoDe(id).startsWith(QLatin1String("aprobado")); }))
        << estadoDe(id).toStdString();
    listening.remove();

    // The month closes where the administrator's device runs: the report
    // goes once, to the company's address, and her device holds the run.
    QStringList sentTo;
    const auto schedulerOn = [&](RoadDevice& d) {
        EmailService::Dependencies mail;
        mail.database = d.db;
        mail.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> {
            platform::SmtpSettings s;
            s.host = QStringLiteral("127.0.0.1");
            s.account = QStringLiteral("mailer@x.test");
            s.password = QStringLiteral("pw");
            co_return s;
        };
        mail.transport = [&sentTo](const platform::SmtpSettings&, const platform::MailMessage& m) {
            sentTo.append(m.to.address);
            return QStringLiteral("250 OK");
        };
        mail.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
        auto mailer = std::make_shared<EmailService>(mail);
        SchedulerService::Dependencies closing;
        closing.database = d.db;
        closing.send = [mailer](QVariantMap, QString companyId, PayrollPeriod period) {
            return mailer->_enviarReporteEmpresaPorPeriodo(companyId, period);
        };
        return std::make_unique<SchedulerService>(closing);
    };
    clock->setNow(QDateTime(QDate(2026, 4, 2), QTime(0, 5), QTimeZone::utc()));
    actOn(*admin);
    auto closer = schedulerOn(*admin);
    run(closer->_checkAndSendReport());
    EXPECT_EQ(sentTo, QStringList{QStringLiteral("duena@example.com")});
    const QString closeRun =
        cluster().sql(QStringLiteral("SELECT data->>'status' || ' ' || (data->>'heldBy') FROM "
                                     "kv_documents WHERE path LIKE 'empresas/e1/monthly_report_runs/%'"));
    EXPECT_EQ(closeRun, QStringLiteral("completed account:") + owner);
    // Another pass, and a second administrator's device, send nothing more.
    run(closer->_checkAndSendReport());
    auto second = device();
    run(second->accounts->signInWithEmailAndPassword(email, password));
    actOn(*second);
    run(schedulerOn(*second)->_checkAndSendReport());
    EXPECT_EQ(sentTo.size(), 1);
}

// The clock-in road with two copies of the program on one server with its
// rules on: the administrator's, where she makes her account and her
// company on the creation screen, adds a worker with his PIN and turns the
// monthly close on; and the shared clock-in device (kiosk), where the worker
// clocks in and out with his PIN. Her live list of the day sees the record
// come and change; she approves it and the month closes by mail to a local
// SMTP server, her device holding the close's run. Each copy has its own
// keychain, connection and identity; the program's process-wide session is
// switched to the copy that acts.
#include "support/ids.h"
#include "server_fixture.h"

#include "navigation/navigator.h"
#include "screens/onboarding/crear_empresa_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "services/company/empresa_settings_service.h"
#include "services/home_screen_controller.h"
#include "services/onboarding/workspace_data.h"
#include "services/payroll/scheduler_service.h"
#include "services/records/registro_review_service.h"
#include "services/registro_service.h"
#include "services/reports/email_service.h"
#include "services/worker_login_service.h"
#include "services/workers/trabajador_admin_service.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/brand_button.h"

#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_session.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include "support/smtp_test_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedLayout>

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
        theme_.setSystemPrefersDark(false);
    }
    void TearDown() override
    {
        navigator_.reset();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scopedDb_.reset();
        scopedAccounts_.reset();
        AuthProvider::resetForTesting();
        OwnServerTest::TearDown();
    }

    std::unique_ptr<RoadDevice> device()
    {
        return openCopy<RoadDevice>();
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

    // A window of the acting device whose pages a navigator drives, showing
    // `first`.
    template <class S> S* showScreen(S* first)
    {
        window_ = std::make_unique<QWidget>();
        window_->resize(1080, 820);
        auto* pages = new QStackedLayout(window_.get());
        navigator_ = std::make_unique<Navigator>(pages, window_.get());
        navigator_->replaceAll(first);
        window_->show();
        return first;
    }
    void closeScreens()
    {
        navigator_.reset();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Answers the dialog on screen with the action reading `text`.
    bool answer(const QString& text)
    {
        QPushButton* button = nullptr;
        const bool shown = testsupport::waitUntil([&] {
            for (AppDialog* d : window_->findChildren<AppDialog*>())
                if (d->isVisible())
                    for (QPushButton* b : d->actionButtons())
                        if (b->text() == text)
                            button = b;
            return button != nullptr;
        });
        if (shown)
            button->click();
        return shown;
    }

    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    platform::ScopedService<platform::PreferencesStore> scopedPrefs_{prefs_};
    LanguageProvider language_{nullptr, prefs_.get()};
    ThemeProvider theme_{nullptr, prefs_.get()};
    SkinProvider skin_{nullptr, prefs_.get()};
    AppearanceScope scope_{language_, theme_, skin_};
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<Navigator> navigator_;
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
    const QString es = QStringLiteral("es");

    // The administrator's device: her account, made on the server.
    auto admin = device();
    const QString email = QStringLiteral("duena.%1@example.org").arg(QRandomGenerator::global()->generate());
    const QString password = QStringLiteral("una clave larga");
    run(admin->accounts->createUserWithEmailAndPassword(email, password));
    const QString owner = admin->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    ASSERT_FALSE(owner.isEmpty());
    actOn(*admin);

    // Her company, on the creation screen as she fills it in.
    auto* crear = showScreen(new CrearEmpresaScreen);
    crear->nombreField()->setText(QStringLiteral("Talleres Norte"));
    crear->emailField()->setText(QStringLiteral("duena@example.com"));
    crear->createButton()->click();
    QLabel* code = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return (code = window_->findChild<QLabel*>(QStringLiteral("codigoAcceso"))) && code->isVisible();
    })) << "the company is created with the rules on";
    const QString accessCode = code->text();
    ASSERT_TRUE(answer(AppTexts::entendido(es)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<WelcomeScreen*>(navigator_->topPage()) != nullptr; }));
    auto* welcome = qobject_cast<WelcomeScreen*>(navigator_->topPage());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
    ASSERT_EQ(welcome->data().empresas().size(), 1) << "her workspace shows the company she owns";
    const QString e1 = welcome->data().empresas().first().id;
    closeScreens();
    EXPECT_EQ(run(admin->db->doc(QStringLiteral("codigosEmpresa/") + accessCode).get())
                  .value(QStringLiteral("empresaId"))
                  .toString(),
              e1);

    // A worker with his PIN, and the close at the start of each month.
    TrabajadorAdminService workers(e1, admin->db);
    DatosTrabajador ana;
    ana.nombre = QStringLiteral("Ana Ruiz");
    const QString w1 = run(workers.crear(ana, QString(), QString(), QStringLiteral("1234")));
    ASSERT_FALSE(w1.isEmpty());
    ReportSettings report;
    report.envioAutomatico = true;
    report.diaEnvio = 1;
    report.horaEnvio = 0;
    report.minutoEnvio = 0;
    EmpresaSettingsService settings(admin->db);
    run(settings.guardarAjustesReporte(e1, report));

    // The administrator's live list of the day.
    QList<RegistroReviewService::Fila> filas;
    int deliveries = 0;
    RegistroReviewService review(admin->db);
    RegistroReviewService::FilasListener onFilas = [&](const QList<RegistroReviewService::Fila>& f) {
        filas = f;
        ++deliveries;
    };
    QString listError;
    RegistroReviewService::ErrorListener onError = [&](const cloud::StoreError& e) { listError = e.code(); };
    cloud::ListenerRegistration listening = run(review.escucharDia(e1, QStringLiteral("2026-03-10"), onFilas, onError));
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
    // connection is her session from then on.
    auto kiosk = device();
    run(kiosk->accounts->signInWithEmailAndPassword(email, password));
    actOn(*kiosk);
    WorkerLoginService login(kiosk->db);
    ASSERT_TRUE(run(login.verificarPin(e1, w1, QStringLiteral("1234"))));
    EXPECT_EQ(kiosk->store->identity().value(QLatin1StringView("workerId")).toString(), w1);
    AuthProvider::workerId = w1;
    AuthProvider::empresaId = e1;
    AuthProvider::sesionIniciada = true;
    HomeScreenController home(kiosk->db);
    platform::PositionSample here;
    here.latitude = 36.14;
    here.longitude = -5.35;
    here.timestamp = clock->nowUtc();
    // The company set no zone: the clock screen records the event flagged,
    // to wait for review, as it does outside a zone.
    const HomeRegistroEntradaResult entrada = run(home.registrarEntrada(testsupport::empresaId(e1), true, here, testsupport::workerId(w1)));
    const QString id = entrada.registro.id;
    ASSERT_FALSE(id.isEmpty());

    // It shows on the administrator's list as it is stored, waiting.
    EXPECT_TRUE(testsupport::waitUntil([&] { return estadoDe(id).startsWith(QLatin1String("pendiente")); }))
        << estadoDe(id).toStdString();

    // The shift ends on the kiosk; the list follows.
    clock->setNow(QDateTime(QDate(2026, 3, 10), QTime(13, 0), QTimeZone::utc()));
    const auto abierto = run(home.fetchActiveRegistro(testsupport::empresaId(e1), testsupport::workerId(w1)));
    ASSERT_TRUE(abierto.has_value());
    run(home.registrarSalida(testsupport::empresaId(e1), true, here, abierto->registro, testsupport::workerId(w1)));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !estadoDe(id).endsWith(QLatin1Char('/')); }))
        << estadoDe(id).toStdString();

    // The administrator's device approves it, and the list shows it.
    actOn(*admin);
    RegistroService registros(admin->db);
    run(registros.aprobarRegistro(e1, id, QString()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return estadoDe(id).startsWith(QLatin1String("aprobado")); }))
        << estadoDe(id).toStdString();
    listening.remove();

    // The month closes where the administrator's device runs: the report
    // goes once, to the company's address, and her device holds the run.
    testsupport::SmtpTestServer smtp;
    ASSERT_TRUE(smtp.started());
    const auto schedulerOn = [&](RoadDevice& d) {
        EmailService::Dependencies mail;
        mail.database = d.db;
        mail.mailSettings = [&smtp]() -> QCoro::Task<platform::SmtpSettings> {
            platform::SmtpSettings s;
            s.host = QStringLiteral("127.0.0.1");
            s.port = smtp.port();
            s.account = smtp.user();
            s.password = smtp.password();
            s.caFile = smtp.caFile();
            s.timeoutSeconds = 15;
            co_return s;
        };
        auto mailer = std::make_shared<EmailService>(mail);
        SchedulerService::Dependencies closing;
        closing.database = d.db;
        closing.send = [mailer](QVariantMap, QString companyId, PayrollPeriod period) {
            return mailer->_enviarReporteEmpresaPorPeriodo(companyId, period);
        };
        return std::make_unique<SchedulerService>(closing);
    };
    clock->setNow(QDateTime(QDate(2026, 4, 2), QTime(0, 5), QTimeZone::utc()));
    auto closer = schedulerOn(*admin);
    run(closer->_checkAndSendReport());
    const QList<QJsonObject> sent = smtp.messages(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("rcpt_tos")).toArray().first().toString(),
              QStringLiteral("duena@example.com"));
    bool anaPdf = false;
    for (const QJsonValue& part : sent.first().value(QStringLiteral("attachments")).toArray())
        anaPdf = anaPdf || part.toObject().value(QStringLiteral("filename")).toString().contains(ana.nombre);
    EXPECT_TRUE(anaPdf) << "the worker's month goes with it";
    const QString closeRun =
        cluster().sql(QStringLiteral("SELECT data->>'status' || ' ' || (data->>'heldBy') FROM "
                                     "kv_documents WHERE path LIKE 'empresas/%1/monthly_report_runs/%'")
                          .arg(e1));
    EXPECT_EQ(closeRun, QStringLiteral("completed account:") + owner);
    // Another pass, and a second administrator's device, send nothing more.
    run(closer->_checkAndSendReport());
    auto second = device();
    run(second->accounts->signInWithEmailAndPassword(email, password));
    actOn(*second);
    run(schedulerOn(*second)->_checkAndSendReport());
    EXPECT_EQ(smtp.messages(0, 0).size(), 1);
}

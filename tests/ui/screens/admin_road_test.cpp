/*
 * Drives the screens through their real widgets against an in-memory SQLite store, a local account
 * service and, where mail is needed, a local SMTP peer. AdminRoadTest registers those services and
 * shows a window whose Navigator holds the pages; EditorTest adds a company, a category and a
 * worker on top. Tests act on widgets, poll with a timeout until the asynchronous work shows, and
 * then often read the database to check what was stored. The session state, the mailer's default
 * dependencies and the layout direction are process-wide, so TearDown puts them back for the next
 * test.
 */
#include "async/report_failures.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/company/gestion_empresa_screen.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "screens/onboarding/auth_screen.h"
#include "screens/onboarding/cambiar_contrasena_screen.h"
#include "screens/onboarding/crear_empresa_screen.h"
#include "screens/onboarding/password_reset_panel.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/role_selection_screen.h"
#include "screens/workers/categoria_empresa_sheet.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "support/ids.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/mail/smtp_client.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/onboarding/verification_code_mailer.h"
#include "services/onboarding/workspace_data.h"
#include "services/pin_hasher.h"
#include "services/storage_service.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "support/smtp_test_server.h"
#include "texts/app_texts.h"
#include "widgets/action_sheet.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/card_drag_list.h"
#include "widgets/card_motion.h"
#include "widgets/eliding_label.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// The embedded store, counting the commits that reach it.
class CountingBackend final : public cloud::DocumentBackend {
public:
    // Raised on entry to commit(), before any hold, so a test can tell that a save has reached the
    // store while nothing has been written yet.
    int commits = 0;
    QCoro::Task<> open() override
    {
        // The inner store's task is handed back as it is; this and the reads below add no
        // coroutine of their own, so the only place where this class can delay a caller is
        // commit().
        return inner_->open();
    }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        return inner_->getDocument(path);
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        return inner_->runQuery(query);
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override
    {
        return inner_->runCount(query);
    }
    // While set, every commit waits (a slow store) before it is written.
    bool holdCommits = false;
    // Both lists are taken by value, so they live in the coroutine's frame and stay valid however
    // long the hold below suspends it.
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> versions) override
    {
        ++commits;
        // The flag is read again after each 5 ms sleep. The sleep gives control back to the event
        // loop, so the test can go on, look at the busy widgets and clear the flag; a plain loop
        // would block the one thread that could clear it.
        while (holdCommits)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await inner_->commit(std::move(writes), std::move(versions));
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> h) override
    {
        // The handler goes straight to the inner store, so change notices reach the database
        // without passing through this wrapper, and a held commit gives none until it is really
        // written.
        inner_->setChangeHandler(h);
    }
    void setWatchingExternalChanges(bool w) override
    {
        inner_->setWatchingExternalChanges(w);
    }

private:
    // SQLite's in-memory database lives as long as this store. The fixture is built anew for each
    // test, so each test starts with no documents and leaves no file behind.
    std::shared_ptr<cloud::SqliteDocumentStore> inner_ =
        std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:"));
};

// The administrator's road on a fresh machine: role selection, a local
// account, the first company, the workspace, the worker list and the
// editor, driven through the widgets.
class AdminRoadTest : public ::testing::Test {
protected:
    // The order matters: appearance first, then the services, then the window. Screens are created
    // only after this returns, so they find the language, the theme and the registered services in
    // place.
    void SetUp() override
    {
        // The session is held in static members, so what an earlier test in this process signed in
        // would otherwise still be there.
        AuthProvider::resetForTesting();
        language = std::make_unique<LanguageProvider>(nullptr, &store);
        theme = std::make_unique<ThemeProvider>(nullptr, &store);
        skin = std::make_unique<SkinProvider>(nullptr, &store);
        // Pins the system preference to light, so colours and pictures do not depend on how the
        // machine running the tests is set up.
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        db = cloud::Database::create(backend);
        platform::EmbeddedAccountService::Options o;
        // The accounts live in the test's temporary folder, which goes away with the fixture; an
        // address registered in one test is therefore free again in the next.
        o.filePath = dir.filePath(QStringLiteral("accounts.json"));
        o.passwordAccounts = true;
        accounts = std::make_shared<platform::EmbeddedAccountService>(o);
        // The registrations are held by pointer rather than as plain members so that TearDown can
        // end them at a chosen moment, after the window and its screens are gone.
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        scopedPrefs = std::make_unique<platform::ScopedService<platform::PreferencesStore>>(prefs);

        // No mail on this machine unless a test sets one up.
        VerificationCodeMailer::Dependencies noMail;
        // Default-constructed settings stand for a machine without mail. The first-administrator
        // test relies on this to get its "mail not configured" message; the two mail tests install
        // their own settings after SetUp has run.
        noMail.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> { co_return platform::SmtpSettings{}; };
        VerificationCodeMailer::setDefaultDependencies(noMail);

        window = std::make_unique<QWidget>();
        // The layout belongs to the window, so this raw pointer is valid only until window.reset()
        // and must not be deleted separately.
        pages = new QStackedLayout(window.get());
        pages->setContentsMargins(0, 0, 0, 0);
        navigator = std::make_unique<Navigator>(pages, window.get());
        window->resize(1080, 820);
        // The window has to be shown: isVisible() is false for a child of a hidden window, and
        // many waits in these tests poll exactly that.
        window->show();
    }
    // Takes things down in the reverse order of use. The navigator points at the window and its
    // layout, so it goes first; the window takes the screens with it before the services they use
    // are unregistered; the scope goes while the providers it was given by reference still exist.
    void TearDown() override
    {
        navigator.reset();
        window.reset();
        scopedPrefs.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        scope.reset();
        // The direction belongs to the whole application. A test that stopped while in Arabic
        // would otherwise hand a right-to-left layout to the next one.
        qApp->setLayoutDirection(Qt::LeftToRight);
        AuthProvider::resetForTesting();
        // Drops the default that SetUp or a mail test installed; the latter's lambda refers to a
        // server that exists only inside that test's body.
        VerificationCodeMailer::setDefaultDependencies({});
    }

    // Polls the top page while events run, and returns it as T, or null after the timeout. A page
    // of type T that is already on top is returned at once, so a test that expects a new page of
    // the same type must first put another one in its place, as EditorTest::open() does.
    template <class T> T* waitForTop(int ms = 30000)
    {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = qobject_cast<T*>(navigator->topPage())) != nullptr; }, ms);
        return found;
    }

    // Looks through the whole tree under the window, so the page that opened the dialog need not
    // be known. A null result means that the last poll found no dialog at all.
    AppDialog* waitForDialog()
    {
        AppDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<AppDialog*>()) != nullptr && d->isVisible(); },
                              30000);
        return d;
    }
    // The counterpart of waitForDialog() for sheets. It asks for visibility as well as existence,
    // so that on success the caller can press the sheet's buttons right away.
    ActionSheet* waitForSheet()
    {
        ActionSheet* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<ActionSheet*>()) != nullptr && d->isVisible(); },
                              30000);
        return d;
    }

    // Light and dark, Spanish and Arabic, desktop and narrow, when
    // KALVENTO_SCREENSHOT_DIR names a folder.
    void shoot(const QString& name)
    {
        // Unset and empty are treated alike: nothing is drawn and nothing is changed, so a normal
        // run spends no time here.
        const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
        if (out.isEmpty())
            return;
        QDir().mkpath(out);
        const QSize original = window->size();
        for (const char* code : {"es", "ar"})
            for (bool dark : {false, true})
                for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                    // Two languages, two themes and two sizes give eight pictures for one name.
                    // Each change is applied to the live window, so the page on top must survive a
                    // language change with its contents.
                    testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
                    testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                    window->resize(size);
                    // Gives the layout, paint and timer events that the three changes queued time
                    // to run before the picture is taken.
                    QTest::qWait(250);
                    testsupport::waitForStillLook(window.get());
                    // The name is built from the parts, for example 2_auth_ar_dark_narrow.png for
                    // the 420 px window; any width above 500 counts as desktop.
                    window->grab().save(QStringLiteral("%1/%2_%3_%4_%5.png")
                                            .arg(out, name, QLatin1String(code), dark ? "dark" : "light",
                                                 size.width() > 500 ? "desktop" : "narrow"));
                }
        // Ends in Spanish and light whatever was set before; only the size is remembered. A caller
        // working in another language or theme has to set it again, and checks that follow a call
        // can count on Spanish texts.
        testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
        testsupport::run(theme->setThemeMode(ThemeMode::light));
        window->resize(original);
        QTest::qWait(30);
    }

    // Members are destroyed from the last to the first, so the folder and the preference store
    // declared at the top outlive the accounts file's service and the providers that use them.
    QTemporaryDir dir;
    // Backs the three appearance providers, which hold its address. It is separate from prefs, the
    // store that the screens get through the service locator.
    platform::MemoryPreferencesStore store;
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    // Shared with the database, so that a test can read the commit count and hold commits while
    // the screens use the same backend.
    std::shared_ptr<CountingBackend> backend = std::make_shared<CountingBackend>();
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<platform::EmbeddedAccountService> accounts;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    std::unique_ptr<platform::ScopedService<platform::PreferencesStore>> scopedPrefs;
    std::unique_ptr<QWidget> window;
    // Not owned here: the window deletes it.
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
};

// With mail set up, a new local account gets its code by mail (the local
// SMTP peer) and types it in: a wrong code is refused, the right one
// verifies the address and the sign-in goes on.
TEST_F(AdminRoadTest, NewLocalAccountVerifiesItsEmailWithTheMailedCode)
{
    // Declared before anything that sends mail, because the settings lambda below holds it by
    // reference and must not outlive it in use.
    testsupport::SmtpTestServer server;
    ASSERT_TRUE(server.started());
    VerificationCodeMailer::Dependencies mail;
    // The settings are read from the running server at each call, so they always carry the port
    // and the login of this very instance.
    mail.mailSettings = [&server]() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.account = server.user();
        s.password = server.password();
        s.caFile = server.caFile();
        s.timeoutSeconds = 15;
        co_return s;
    };
    // Replaces the "no mail" default from SetUp. It has to come before the account is created,
    // since creating it is what sends the code.
    VerificationCodeMailer::setDefaultDependencies(mail);

    navigator->replaceAll(new AuthScreen);
    auto* auth = waitForTop<AuthScreen>();
    ASSERT_TRUE(auth);
    auth->emailField()->setText(QStringLiteral("nueva@example.com"));
    // Fifteen characters, well above the minimum of eight that the first-administrator test sees
    // named in the error for a short password.
    auth->passwordField()->setText(QStringLiteral("una clave larga"));
    auth->createAccountButton()->click();
    // The code field appears only once the mail step is reached, so its visibility marks the end
    // of the account creation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->codeField()->isVisible(); }, 30000));
    EXPECT_EQ(auth->verificationMessage()->text(),
              AppTexts::codigoEnviadoA(QStringLiteral("es"), QStringLiteral("nueva@example.com")));
    const QList<QJsonObject> got = server.messages(1);
    ASSERT_EQ(got.size(), 1);
    // Looks for six digits that fill an HTML element by themselves: ">123456<" matches and
    // captures 123456, while a six-digit colour inside an attribute does not, since it does not
    // stand between the two brackets.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(">(\\d{6})<")).match(got.first().value("html").toString());
    ASSERT_TRUE(m.hasMatch());
    shoot(QStringLiteral("2c_auth_codigo"));

    // The code is random, so a fixed wrong value could by chance be the right one. 000000 is typed
    // unless that is the mailed code, in which case 111111 is, and the attempt is wrong in either
    // case.
    auth->codeField()->setText(m.captured(1) == QLatin1String("000000") ? QStringLiteral("111111")
                                                                        : QStringLiteral("000000"));
    auth->verifyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->errorLabel()->isVisible(); }, 30000));
    // Checked with contains() because the label puts a warning sign in front of the message.
    EXPECT_TRUE(auth->errorLabel()->text().contains(AppTexts::codigoIncorrecto(QStringLiteral("es"))));
    EXPECT_FALSE(accounts->currentUser()->emailVerified);

    // The same mailed code is used after a failed attempt, so this also shows that one wrong try
    // does not use it up.
    auth->codeField()->setText(m.captured(1));
    auth->verifyButton()->click();
    // Success is seen from the page change: an account without companies is led on to the creation
    // of one.
    ASSERT_TRUE(waitForTop<CrearEmpresaScreen>());
    EXPECT_TRUE(accounts->currentUser()->emailVerified);
}

// A forgotten password on the sign-in screen: the link opens the reset in
// place of the form, the code comes by mail (the local SMTP peer), a wrong
// code or a short password is said where the form was, and the right code
// with a new password signs the person in.
TEST_F(AdminRoadTest, AForgottenPasswordIsResetByMailAndTheNewOneSignsIn)
{
    testsupport::SmtpTestServer server;
    ASSERT_TRUE(server.started());
    VerificationCodeMailer::Dependencies mail;
    mail.mailSettings = [&server]() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.account = server.user();
        s.password = server.password();
        s.caFile = server.caFile();
        s.timeoutSeconds = 15;
        co_return s;
    };
    VerificationCodeMailer::setDefaultDependencies(mail);
    // Creating the account through the service also signs it in, so it is signed out again; the
    // screen then meets an existing account that nobody is using.
    testsupport::run(accounts->createUserWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                              QStringLiteral("olvidada del todo")));
    testsupport::run(accounts->signOut());

    navigator->replaceAll(new AuthScreen);
    auto* auth = waitForTop<AuthScreen>();
    ASSERT_TRUE(auth);
    ASSERT_TRUE(auth->forgotPasswordButton()->isVisible());
    auth->emailField()->setText(QStringLiteral("ana@example.com"));
    auth->forgotPasswordButton()->click();
    PasswordResetPanel* reset = auth->resetPanel();
    ASSERT_TRUE(reset->isVisible());
    EXPECT_FALSE(auth->passwordField()->isVisible()) << "the panel takes the form's place";
    // The address typed on the form is carried into the panel, so it does not have to be typed
    // twice.
    EXPECT_EQ(reset->emailField()->text(), QStringLiteral("ana@example.com"));
    shoot(QStringLiteral("2d_auth_restablecer"));

    reset->sendButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset->codeSent(); }, 30000));
    EXPECT_EQ(reset->message()->text(),
              AppTexts::codigoRestablecerEnviado(QStringLiteral("es"), QStringLiteral("ana@example.com")));
    const QList<QJsonObject> got = server.messages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().value("subject").toString(), AppTexts::asuntoCodigoRestablecer(QStringLiteral("es")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(">(\\d{6})<")).match(got.first().value("html").toString());
    ASSERT_TRUE(m.hasMatch());
    shoot(QStringLiteral("2e_auth_restablecer_codigo"));

    // Two refusals, each with a single thing wrong: a wrong code with an acceptable password, then
    // the mailed code with the five-letter "corta". The mailed code comes last on purpose, because
    // the successful attempt after the loop uses what that round leaves in the field.
    const struct {
        QString code;
        QString password;
        QString error;
    } refused[] = {
        {m.captured(1) == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000"),
         QStringLiteral("una clave nueva"), AppTexts::codigoIncorrecto(QStringLiteral("es"))},
        {m.captured(1), QStringLiteral("corta"), AppTexts::contrasenaCorta(QStringLiteral("es"))},
    };
    for (const auto& c : refused) {
        reset->codeField()->setText(c.code);
        reset->passwordField()->setText(c.password);
        reset->resetButton()->click();
        // Visibility alone is not enough in the second round, as the first round's error may still
        // be on screen; the button must also have stopped being busy before the text is read.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return reset->error()->isVisible() && !reset->resetButton()->isBusy(); }, 30000));
        EXPECT_TRUE(reset->error()->text().contains(c.error)) << c.error.toStdString();
        EXPECT_EQ(reset->codeField()->text(), c.code) << "what was typed stays";
    }
    // Only the password is typed again. The code field still holds the mailed code from the last
    // refused round, which the loop has just checked.
    reset->passwordField()->setText(QStringLiteral("una clave nueva"));
    reset->resetButton()->click();
    ASSERT_TRUE(waitForTop<CrearEmpresaScreen>());
    EXPECT_EQ(accounts->currentUser()->email, QStringLiteral("ana@example.com"));
    // Signs out so that the old password can be tried on its own: it must throw, which shows that
    // the reset replaced the password rather than adding a second one.
    testsupport::run(accounts->signOut());
    EXPECT_THROW(testsupport::run(accounts->signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                       QStringLiteral("olvidada del todo"))),
                 platform::AuthException);
}

// The workspace of a local account offers its password change; the current
// password is asked for, a wrong one keeps the screen open with its error.
TEST_F(AdminRoadTest, TheWorkspaceChangesTheLocalAccountsPassword)
{
    // The service leaves the new account signed in, which is why the workspace can be opened
    // directly, without going through the sign-in screen.
    testsupport::run(
        accounts->createUserWithEmailAndPassword(QStringLiteral("ana@example.com"), QStringLiteral("la de siempre")));
    navigator->replaceAll(new WelcomeScreen);
    auto* welcome = waitForTop<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    // The chip is polled rather than checked once, since the screen can be on top before its
    // contents have settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->passwordChip()->isVisible(); }, 5000));
    welcome->passwordChip()->click();
    auto* change = waitForTop<CambiarContrasenaScreen>();
    ASSERT_TRUE(change);
    shoot(QStringLiteral("2f_cambiar_contrasena"));

    // Only the current password is wrong here; the new one is acceptable, so the error can come
    // from nothing else.
    change->actualField()->setText(QStringLiteral("no es esta"));
    change->nuevaField()->setText(QStringLiteral("la nueva clave"));
    change->cambiarButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return change->errorLine()->isVisible(); }, 30000));
    EXPECT_TRUE(change->errorLine()->text().contains(AppTexts::contrasenaActualIncorrecta(QStringLiteral("es"))));
    EXPECT_EQ(navigator->topPage(), change) << "the screen stays open with what was typed";
    EXPECT_EQ(change->nuevaField()->text(), QStringLiteral("la nueva clave"));

    // The new password is not typed again: the field was just shown to have kept it, and this
    // attempt uses that text.
    change->actualField()->setText(QStringLiteral("la de siempre"));
    change->cambiarButton()->click();
    ASSERT_TRUE(waitForTop<WelcomeScreen>());
    // Asserted before the next line, which dereferences the toast.
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->title(), AppTexts::contrasenaCambiada(QStringLiteral("es")));
    testsupport::run(accounts->signOut());
    // run() lets a failed sign-in surface as an exception, so reaching the end of the test is the
    // proof that the new password works.
    testsupport::run(
        accounts->signInWithEmailAndPassword(QStringLiteral("ana@example.com"), QStringLiteral("la nueva clave")));
}

// One continuous walk: each step uses what the one before left behind, such as the company's id or
// the page on top, so steps cannot be reordered or taken out alone.
TEST_F(AdminRoadTest, FirstAdministratorOnAFreshMachineReachesTheWorkerEditor)
{
    navigator->replaceAll(new RoleSelectionScreen);
    auto* roles = waitForTop<RoleSelectionScreen>();
    ASSERT_TRUE(roles);
    shoot(QStringLiteral("1_role_selection"));
    roles->adminButton()->click();

    auto* auth = waitForTop<AuthScreen>();
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->googleButton(), nullptr) << "no Google client on a fresh machine: no button";
    ASSERT_TRUE(auth->emailField());
    shoot(QStringLiteral("2_auth"));
    // "short" has five characters. The refusal must name the minimum, hence the check for an 8 in
    // the message below.
    auth->emailField()->setText(QStringLiteral("owner@example.com"));
    auth->passwordField()->setText(QStringLiteral("short"));
    auth->createAccountButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return auth->errorLabel()->isVisible(); }, 30000));
    EXPECT_TRUE(auth->errorLabel()->text().contains(QStringLiteral("8")));
    // An error shown before a language change is worded in the new one; the
    // typed address stays.
    testsupport::run(language->cambiarIdioma(QStringLiteral("de")));
    // The label holds a warning sign, two spaces and the message. The whole text is compared, so a
    // language change that lost the sign would be noticed too.
    EXPECT_EQ(auth->errorLabel()->text(), QStringLiteral("⚠  ") + AppTexts::contrasenaCorta(QStringLiteral("de")));
    EXPECT_EQ(auth->emailField()->text(), QStringLiteral("owner@example.com"));
    // Back to Spanish, because the expectations that follow are written for it.
    testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
    auth->passwordField()->setText(QStringLiteral("una clave larga"));
    auth->createAccountButton()->click();
    // No mail on a fresh machine: the sign-in says that no code was sent and
    // that the address stays unverified, and goes on when asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->verificationPanel()->isVisible(); }, 30000));
    EXPECT_EQ(auth->verificationMessage()->text(), AppTexts::correoNoConfigurado(QStringLiteral("es")));
    EXPECT_FALSE(auth->codeField()->isVisible());
    EXPECT_FALSE(auth->resendButton()->isVisible());
    EXPECT_FALSE(auth->emailField()->isVisible());
    shoot(QStringLiteral("2b_auth_sin_correo"));
    // Without mail the button that normally puts the verification off reads "continue", since
    // there is nothing to come back to later.
    EXPECT_EQ(auth->laterButton()->text(), AppTexts::continuar(QStringLiteral("es")));
    auth->laterButton()->click();

    auto* crear = waitForTop<CrearEmpresaScreen>();
    ASSERT_TRUE(crear) << "a new account without companies goes to the company creation";
    // Two pages: the role selection at the bottom and the company creation on top of it.
    EXPECT_EQ(navigator->pages().size(), 2) << "the sign-in replaced only itself";
    // The name is still empty. The error is checked right after the click, without waiting, so the
    // refusal has to come before any asynchronous work starts.
    crear->createButton()->click();
    EXPECT_TRUE(crear->errorLabel()->isVisible()) << "an empty name is refused";
    crear->emailField()->setText(QStringLiteral("owner@example.com"));
    // Changes the language while an error and a typed address are on the form: the error must be
    // reworded, the address must stay.
    testsupport::run(language->cambiarIdioma(QStringLiteral("de")));
    EXPECT_EQ(crear->errorLabel()->text(), AppTexts::campoObligatorio(QStringLiteral("de")));
    EXPECT_TRUE(crear->errorLabel()->isVisible());
    EXPECT_EQ(crear->emailField()->text(), QStringLiteral("owner@example.com"));
    testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
    EXPECT_EQ(crear->errorLabel()->text(), AppTexts::campoObligatorio(QStringLiteral("es")));
    crear->nombreField()->setText(QStringLiteral("Ñandú Café"));
    crear->emailField()->setText(QStringLiteral("owner@example.com"));
    // The zone field names the zone only, and says where it is placed.
    crear->zonaField()->setText(QStringLiteral("Nave norte"));
    auto* zonaAyuda = crear->findChild<QLabel*>(QStringLiteral("zonaAyuda"));
    ASSERT_TRUE(zonaAyuda);
    EXPECT_TRUE(zonaAyuda->isVisible());
    EXPECT_EQ(zonaAyuda->text(), AppTexts::zonaSeMarcaEnMapa(QStringLiteral("es")));
    // The create button previews the chosen colour, teal included.
    crear->setColor(0xFF0D9488);
    // value(0) gives a default colour when the gradient is empty, so a missing gradient fails this
    // comparison instead of stopping the program.
    EXPECT_EQ(crear->createButton()->gradient().value(0), QColor::fromRgba(0xFF0D9488));
    // This is the colour the company is created with; the teal above only exercises the preview.
    crear->setColor(0xFF6D39D9);
    shoot(QStringLiteral("3_crear_empresa"));
    crear->createButton()->click();

    AppDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    auto* code = dialog->findChild<QLabel*>(QStringLiteral("codigoAcceso"));
    ASSERT_TRUE(code);
    // The code's letters come from the company's name with the marks taken off: "Ñandú Café" gives
    // N, A, N.
    EXPECT_TRUE(code->text().startsWith(QStringLiteral("NAN"))) << "ids and codes are letters A-Z and digits";
    const QString path = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    // A single picture in the current look. shoot() would change language, theme and size while
    // the dialog is open.
    if (!path.isEmpty())
        window->grab().save(path + QStringLiteral("/4_codigo_dialog.png"));
    dialog->actionButtons().first()->click();

    auto* welcome = waitForTop<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    EXPECT_EQ(navigator->pages().size(), 1) << "the workspace is the only screen";
    // Both conditions are needed: an unfinished load may already show a partial list, and a
    // finished one must hold exactly the company just created.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !welcome->data().cargando() && welcome->data().empresas().size() == 1; }, 30000));
    EXPECT_TRUE(welcome->data().permisos().canCreateCompanies);
    // Each document path used from here on is built from this id, which the creation made up.
    const QString empresaId = welcome->data().empresas().first().id;
    {
        // The zone's name is kept; no centre the owner did not choose.
        const QVariantMap empresa = testsupport::run(db->doc(QStringLiteral("empresas/") + empresaId).get()).data();
        EXPECT_EQ(empresa.value(QStringLiteral("zona_trabajo")).toString(), QStringLiteral("Nave norte"));
        // Tests for the keys themselves and not for a zero or a null, so a default centre written
        // by the form would be caught.
        for (const char* key : {"latitud_centro", "longitud_centro", "radio_km"})
            EXPECT_FALSE(empresa.contains(QLatin1String(key))) << key;
    }
    // A category so the editor can save.
    testsupport::run(db->doc(QStringLiteral("empresas/%1/categorias/c1").arg(empresaId))
                         .set({{QStringLiteral("nombre"), QStringLiteral("Cocina")},
                               {QStringLiteral("activo"), true},
                               {QStringLiteral("orden"), 1},
                               {QStringLiteral("color_hex"), QStringLiteral("#0EA5E9")}}));
    // The card makes its entrance once and lifts under the pointer on this
    // desktop-sized window; a narrow window has no lift.
    QWidget* card = welcome->findChild<QWidget*>(QStringLiteral("empresaCard"));
    // Stops here if the card is missing, since CardMotion::of() is asked about it next.
    ASSERT_TRUE(card);
    EXPECT_TRUE(CardMotion::of(card)->hoverLiftEnabled());
    // The entrance has to be over before the later check that a rebuild does not run it again can
    // mean anything; it also keeps half-entered cards out of the pictures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CardMotion::of(card)->entranceRunning(); }, 30000));
    shoot(QStringLiteral("5_welcome"));
    const QSize wide = window->size();
    window->resize(420, 820);
    // Lets the resize reach the layouts before positions are measured.
    QCoreApplication::processEvents();
    // The workspace fits a phone-wide window in both directions: nothing is
    // laid out past the window's edges (a card sized for the wide window
    // once stayed 640 px wide and pushed the window to 518-624 px).
    for (const char* code : {"ar", "es"}) {
        // Arabic comes first and Spanish last, so the loop leaves the window in the language the
        // rest of the test expects.
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
        QCoreApplication::processEvents();
        // A top-level layout does not let the window get narrower than its contents need, so a
        // width of exactly 420 shows that no widget asked for more.
        EXPECT_EQ(window->width(), 420) << code;
        // The array behind a braced initializer_list lives as long as the list variable, so the
        // lambda below may hold it by reference.
        const std::initializer_list<const char*> names{"empresaCard", "statAcceso", "themeChip", "logoutChip"};
        // A change of language reloads the workspace, its company cards
        // rebuilt; wait until it shows them again.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(names.begin(), names.end(), [&](const char* name) {
                    return welcome->findChild<QWidget*>(QLatin1String(name)) != nullptr;
                });
            },
            30000))
            << code;
        QCoreApplication::processEvents();
        for (const char* name : names) {
            auto* w = welcome->findChild<QWidget*>(QLatin1String(name));
            ASSERT_TRUE(w) << name;
            // The whole rectangle is tested in window coordinates, not just the right edge: in
            // Arabic a widget that is too wide would stick out on the left, with a negative x.
            const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << code << " " << name;
        }
    }
    // Looked up again because the language changes rebuilt the cards and the earlier pointer may
    // refer to a deleted one.
    card = welcome->findChild<QWidget*>(QStringLiteral("empresaCard"));
    EXPECT_FALSE(CardMotion::of(card)->hoverLiftEnabled());
    EXPECT_FALSE(CardMotion::of(card)->entranceRunning()) << "a rebuild does not replay the entrance";
    window->resize(wide);
    QCoreApplication::processEvents();

    // The workspace may still be rebuilding its cards after the reload.
    QPointer<QPushButton> gestion;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Held in a QPointer, which turns null when the button is deleted. A rebuild between
            // the polls therefore cannot leave a dangling pointer for the click below.
            gestion = welcome->findChild<QPushButton*>(QStringLiteral("gestionEmpresaButton"));
            return !gestion.isNull();
        },
        30000));
    gestion->click();
    // The card opens the company hub; its first tab is the worker list.
    const auto listaDelHub = [&]() -> GestionTrabajadoresScreen* {
        // The list is a descendant of the hub and never the top page itself, so there are two
        // waits: first for the hub, then for the list inside it. Null comes back when either one
        // fails to appear.
        auto* hub = waitForTop<GestionEmpresaScreen>();
        if (!hub)
            return nullptr;
        GestionTrabajadoresScreen* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = hub->findChild<GestionTrabajadoresScreen*>()) != nullptr; }, 30000);
        return found;
    };
    auto* lista = listaDelHub();
    ASSERT_TRUE(lista);
    // The rights arrive asynchronously after the page, and the add button is only pressed once
    // they allow it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->permisos().canCreateWorkers; }, 30000));
    shoot(QStringLiteral("6_lista_vacia"));
    lista->findChild<QPushButton*>(QStringLiteral("emptyAddButton"))->click();

    auto* editor = waitForTop<EditarTrabajadorScreen>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->cargando(); }, 30000));
    editor->nombreField()->setText(QStringLiteral("Ana Ruiz"));
    // Index 0 is the "choose a category" entry, so 1 is Cocina, the only category stored above.
    editor->categoriaCombo()->setCurrentIndex(1);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex().
    // It is emitted by hand so that the editor reacts as it would to a real choice.
    emit editor->categoriaCombo()->activated(1);
    editor->pinField()->setText(QStringLiteral("4321"));
    editor->pinConfirmField()->setText(QStringLiteral("4321"));
    shoot(QStringLiteral("7_editor_creacion"));
    editor->saveButton()->click();
    // After storing a new worker the editor asks whether to create another one, so the page does
    // not change until this dialog is answered.
    AppDialog* otro = waitForDialog();
    ASSERT_TRUE(otro);
    otro->actionButtons().first()->click();  // "No": back to the list

    // A worker created from the hub's workers tab closes the hub with true:
    // the workspace reads its companies again, and the hub opened again
    // lists and counts her.
    ASSERT_TRUE(waitForTop<WelcomeScreen>());
    QPushButton* otraVez = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched afresh on each poll, since the workspace replaces its cards while it reads
            // the companies again.
            otraVez = welcome->findChild<QPushButton*>(QStringLiteral("gestionEmpresaButton"));
            return otraVez && otraVez->isVisible();
        },
        30000));
    otraVez->click();
    // The first list went away with the first hub; the variable must point to the new one before
    // it is used.
    lista = listaDelHub();
    ASSERT_TRUE(lista);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->shown().size() == 1; }, 30000));
    auto* hub = waitForTop<GestionEmpresaScreen>();
    ASSERT_TRUE(hub);
    auto* chip = hub->findChild<StateChip*>(QStringLiteral("chipTrabajadores"));
    ASSERT_TRUE(chip);
    // The space after the 1 matters: "1 " matches a count of one but not 10 or 12.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chip->text().startsWith(QStringLiteral("1 ")); }, 30000))
        << chip->text().toStdString();
    // A copy, so it stays valid when the list loads again.
    const TrabajadorModel ana = lista->shown().first();
    // The list's model carries no PIN, although the document holds one, as the check below shows.
    EXPECT_TRUE(ana.pin.isEmpty());
    const QVariantMap stored =
        testsupport::run(db->doc(QStringLiteral("empresas/%1/trabajadores/%2").arg(empresaId, ana.id)).get()).data();
    // The stored value is a hash, so it is checked by verifying the typed PIN against it and not
    // by comparing texts.
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("4321"), stored.value(QStringLiteral("pin")).toString()));
    // The first worker gets 1000; the reordering test further down shows the same steps of 1000
    // for the following ones.
    EXPECT_EQ(stored.value(QStringLiteral("sortOrder")).toInt(), 1000);
    shoot(QStringLiteral("8_lista"));

    // A signal is an ordinary public member function in Qt, so calling it runs the list's handler
    // without having to work out where on screen the row lies.
    lista->list()->itemClicked(lista->list()->item(0));
    auto* edicion = waitForTop<EditarTrabajadorScreen>();
    ASSERT_TRUE(edicion);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edicion->cargando(); }, 30000));
    // A fresh editor filled from the stored worker: name, category and company must all come back
    // as they were entered.
    EXPECT_EQ(edicion->nombreField()->text(), QStringLiteral("Ana Ruiz"));
    EXPECT_EQ(edicion->categoriaCombo()->currentText(), QStringLiteral("Cocina"));
    EXPECT_EQ(edicion->empresasAsignadas(), QStringList{empresaId});
    shoot(QStringLiteral("9_editor_edicion"));
}

// Storage that fails uploads and deletions on demand.
class FlakyStorage final : public platform::FileStorage {
public:
    explicit FlakyStorage(QString root) : inner(std::move(root)) {}
    // Does the real work in a folder on disk, so an upload that is let through leaves a file that
    // can be read back.
    platform::LocalFileStorage inner;
    // May be flipped between two saves of one test. It is read at the moment of each call.
    bool fail = false;
    QCoro::Task<platform::StoredFileInfo> upload(QString path, QByteArray bytes, QString type,
                                                 platform::FileMetadataEntries meta) override
    {
        // This function is not a coroutine, so the error is thrown by the call itself, before any
        // task exists. A caller that writes co_await upload(...) inside a try block catches it
        // just the same.
        if (fail)
            throw platform::StorageError(QStringLiteral("io-error"), QStringLiteral("connection lost"));
        return inner.upload(path, bytes, type, meta);
    }
    QCoro::Task<QString> downloadUrl(QString path) override
    {
        // Reading goes on working while fail is set, so only the writing side of a broken
        // connection is acted out.
        return inner.downloadUrl(path);
    }
    QCoro::Task<platform::StoredFileInfo> metadata(QString path) override
    {
        return inner.metadata(path);
    }
    QCoro::Task<QByteArray> read(QString path) override
    {
        return inner.read(path);
    }
    QCoro::Task<platform::StorageListResult> listAll(QString folder) override
    {
        return inner.listAll(folder);
    }
    QCoro::Task<> remove(QString path) override
    {
        // Deletion fails in the same way as upload, at the call and before the inner storage is
        // touched.
        if (fail)
            throw platform::StorageError(QStringLiteral("io-error"), QStringLiteral("connection lost"));
        return inner.remove(path);
    }
};

// Adds a small set of documents to the base fixture, helpers to write and read them, and shortcuts
// that sign in with a given role and open the editor or the hub directly, so each test starts at
// the screen it is about.
class EditorTest : public AdminRoadTest {
protected:
    void SetUp() override
    {
        // The base comes first, because put() needs the database it creates.
        AdminRoadTest::SetUp();
        // "owner" and "sup" are only initial names; signInAs() rewrites the company with the uids
        // of real accounts.
        put("empresas/E",
            {{"nombre", "Empresa E"}, {"activo", true}, {"superAdminUid", "owner"}, {"admins", QVariantList{"sup"}}});
        put("empresas/E/categorias/c1", {{"nombre", "Cocina"}, {"activo", true}, {"orden", 1}});
        // The PIN text and the photo address are markers, not usable values. Tests compare them
        // after a save to see that fields the form did not touch were kept.
        put("empresas/E/trabajadores/w1", {{"nombre", "Ana"},
                                           {"pin", "stored-hash"},
                                           {"activo", true},
                                           {"fotoUrl", "file:///old.jpg"},
                                           {"creadoPor", "owner"},
                                           {"categoriaIdPorEmpresa", QVariantMap{{"E", "c1"}}},
                                           {"categoriaPorEmpresa", QVariantMap{{"E", "Cocina"}}},
                                           {"empresasAsignadas", QVariantList{"E"}}});
    }
    // Writes pass through the counting backend like those of the screens. A test that compares
    // commit counts must therefore take its first count after its own puts.
    void put(const QString& path, const QVariantMap& data)
    {
        QVariantMap d = data;
        testsupport::run(db->doc(path).set(d));
    }
    QVariantMap read(const QString& path)
    {
        // Asks the database and not a screen, so checks built on it see what was really stored.
        return testsupport::run(db->doc(path).get()).data();
    }

    // Signs in a local account whose profile has the given role.
    void signInAs(const QString& email, const char* rol)
    {
        if (accounts->currentUser())
            testsupport::run(accounts->signOut());
        platform::UserCredential c;
        // The first call for an address creates the account; a later one in the same test finds it
        // taken and signs in with the same password instead. The uid stays the same either way, so
        // the company's owner does not change between calls.
        try {
            c = testsupport::run(accounts->createUserWithEmailAndPassword(email, QStringLiteral("contraseña larga")));
        } catch (const platform::AuthException&) {
            c = testsupport::run(accounts->signInWithEmailAndPassword(email, QStringLiteral("contraseña larga")));
        }
        // One uid is remembered per role, which lets the company below name both its owner and its
        // supervisor once each has signed in.
        uidOf[QString::fromLatin1(rol)] = c.user->uid;
        // The role is read from this profile document, so it is written before any screen is
        // opened.
        put(QStringLiteral("users/%1/perfil/data").arg(c.user->uid),
            {{"rol", rol}, {"empresasAdmin", QVariantList{"E"}}, {"email", email}});
        // The company names its owner and supervisor by uid.
        put("empresas/E", {{"nombre", "Empresa E"},
                           {"activo", true},
                           {"superAdminUid", uidOf.value("superAdmin")},
                           {"admins", QVariantList{uidOf.value("admin")}}});
    }

    EditarTrabajadorScreen* open(bool creacion, bool perfil)
    {
        std::optional<TrabajadorModel> t;
        // The model is built from the document as it stands now, so a test changes the stored
        // worker first and opens the editor afterwards. For a creation it stays empty.
        if (!creacion)
            t = TrabajadorModel::fromMap("w1", read("empresas/E/trabajadores/w1"));
        // An empty page goes underneath for two reasons: the editor has somewhere to return to
        // when a save closes it, and an editor from an earlier call is no longer on top, where
        // waitForTop() would take it for the new one.
        navigator->replaceAll(new QWidget);
        // The push is not awaited, because the test has to go on while the page is open; its task
        // is handed to reportingFailures() instead.
        async::reportingFailures(navigator->push(new EditarTrabajadorScreen({.empresaId = testsupport::empresaId("E"),
                                                                             .trabajador = t,
                                                                             .esCreacion = creacion,
                                                                             .desdePerfilTrabajador = perfil})));
        auto* editor = waitForTop<EditarTrabajadorScreen>();
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function that returns void.
        // Callers check the pointer themselves.
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor && !editor->cargando(); }, 30000));
        return editor;
    }

    // Opens the hub of company E as its owner, on the records tab with the
    // calendar shown; `hub` is left null when it does not open.
    void openHubRecordsWithCalendar(GestionEmpresaScreen*& hub)
    {
        // The result goes out through the reference parameter because the ASSERT macros below need
        // a void function. A caller wraps the call in ASSERT_NO_FATAL_FAILURE, or it would go on
        // after a failure in here.
        signInAs(QStringLiteral("owner@x.com"), "superAdmin");
        navigator->replaceAll(new QWidget);
        GestionEmpresaScreenArgs args{.empresaId = testsupport::empresaId("E"), .empresaNombre = "Empresa E"};
        async::reportingFailures(AppRoutes::push(navigator->topPage(), std::move(args)));
        hub = waitForTop<GestionEmpresaScreen>();
        ASSERT_TRUE(hub);
        // The tabs are looked up only after the rights are in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hub->permissionsLoaded(); }, 30000));
        // The tab is found by its id and not by a fixed position, so adding or moving tabs does
        // not disturb the tests.
        hub->selectTab(hub->tabIds().indexOf(QStringLiteral("records")));
        QAbstractButton* calendario = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (calendario = hub->findChild<QAbstractButton*>(QStringLiteral("mostrarCalendario"))); },
            30000));
        // The calendar starts closed; its month buttons are what the callers look at.
        calendario->click();
    }

    // Role to uid, filled by signInAs(); tests take the owner's uid from here to give her further
    // companies.
    QMap<QString, QString> uidOf;
};

// Runs one table of roles and modes over the same form and compares what is offered. The last row
// leaves a worker's own form open, which the save after the loop uses.
TEST_F(EditorTest, ModesAndRightsDecideWhatTheFormOffers)
{
    // The three flags in the second line are the role's mode, the rest what is expected. The
    // "admin" row, a supervisor editing a worker, expects no PIN field, no active switch, no hours
    // and no button to remove the company, but a category he may change.
    const struct Case {
        const char* rol;  // "" for a worker's own PIN session
        bool creacion, perfil;
        bool pin, activo, horas, empresas, quitar, categoria;
    } cases[] = {
        {"superAdmin", true, false, true, false, true, false, false, true},
        {"superAdmin", false, false, false, true, true, true, true, true},
        {"admin", false, false, false, false, false, true, false, true},
        {"", false, true, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Names the row in each failure message, for example "admin edicion".
        SCOPED_TRACE(std::string(c.rol) + (c.creacion ? " creacion" : c.perfil ? " perfil" : " edicion"));
        if (*c.rol) {
            signInAs(QStringLiteral("%1@x.com").arg(QLatin1String(c.rol)), c.rol);
        } else {
            // A PIN session has no account behind it, only these static members. It is the last
            // row, so they cannot colour the rows before it, and TearDown clears them.
            testsupport::run(accounts->signOut());
            AuthProvider::sesionIniciada = true;
            AuthProvider::workerId = QStringLiteral("w1");
            AuthProvider::empresaId = QStringLiteral("E");
        }
        EditarTrabajadorScreen* e = open(c.creacion, c.perfil);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->esSuperAdmin(), QLatin1String(c.rol) == QLatin1String("superAdmin"));
        // isVisibleTo() asks whether the widget would be shown if the form were, so the answer
        // does not depend on the state of the window around it.
        EXPECT_EQ(e->pinField()->isVisibleTo(e), c.pin);
        EXPECT_EQ(e->findChild<QCheckBox*>("activoSwitch")->isVisibleTo(e), c.activo);
        EXPECT_EQ(e->findChild<QLineEdit*>("horasField")->isVisibleTo(e), c.horas);
        // The minimum comes with what it means, and the switch with its card.
        auto* horasDesc = e->findChild<QLabel*>("horasDesc");
        ASSERT_TRUE(horasDesc);
        EXPECT_EQ(horasDesc->isVisibleTo(e), c.horas);
        EXPECT_EQ(horasDesc->text(), AppTexts::horasMinimasDesc(QStringLiteral("es")));
        EXPECT_EQ(e->findChild<QWidget*>("activoCard")->isVisibleTo(e), c.activo);
        // The remove button must not exist at all where it is not offered; being hidden would not
        // be enough.
        EXPECT_EQ(e->findChild<QPushButton*>("quitarEmpresa_E") != nullptr, c.quitar);
        EXPECT_EQ(e->categoriaCombo()->isEnabled(), c.categoria);
        // A new worker has no category yet, so there is a name to compare only for an existing
        // one.
        if (!c.creacion) {
            EXPECT_EQ(e->categoriaCombo()->currentText(), QStringLiteral("Cocina"));
        }
        // The worker's own form shows the category as text, not a choice.
        auto* lectura = e->findChild<QLabel*>("categoriaLectura");
        // The text label exists in every mode and is merely hidden outside the worker's own form,
        // so it can be asserted for each row.
        ASSERT_TRUE(lectura);
        EXPECT_EQ(lectura->isVisibleTo(e), c.perfil);
        EXPECT_EQ(e->categoriaCombo()->isVisibleTo(e), !c.perfil);
        if (c.perfil) {
            EXPECT_EQ(lectura->text(), QStringLiteral("Cocina"));
        }
    }
    // The worker's own save writes name and e-mail only.
    EditarTrabajadorScreen* e = waitForTop<EditarTrabajadorScreen>();
    e->nombreField()->setText(QStringLiteral("Ana Belén"));
    e->saveButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return read("empresas/E/trabajadores/w1").value("nombre") == "Ana Belén"; }, 30000));
    // The form showed no PIN field, and the stored PIN must come through the save unchanged.
    EXPECT_EQ(read("empresas/E/trabajadores/w1").value("pin").toString(), "stored-hash");
}

// A worker's own form, opened from his profile in his PIN session: the
// category as a line he cannot change, no companies, hours, PIN or switch.
TEST_F(EditorTest, WorkersOwnFormScreenshots)
{
    // This test only makes pictures, so it is skipped, not passed, when there is no folder to put
    // them in.
    if (qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    testsupport::run(accounts->signOut());
    // The session is set by hand after signing out: a worker is known by his id and his company,
    // not by an account.
    AuthProvider::sesionIniciada = true;
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("E");
    EditarTrabajadorScreen* e = open(false, true);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->findChild<QLabel*>(QStringLiteral("categoriaLectura"))->isVisibleTo(e));
    shoot(QStringLiteral("16_editor_perfil"));
}

// Saves the same photo twice, first with a storage that refuses it and then with one that accepts
// it, so the only difference between the two outcomes is the storage.
TEST_F(EditorTest, FailedPhotoUploadKeepsTheOldPhotoAndTheSaveGoesOn)
{
    auto storage = std::make_shared<FlakyStorage>(dir.filePath(QStringLiteral("storage")));
    // Registered for the length of this test body only, and before the editor is opened.
    platform::ScopedService<platform::FileStorage> scopedStorage{storage};
    storage->fail = true;
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    const QString png = dir.filePath(QStringLiteral("nueva.png"));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A real picture file is needed, since the editor is given a path and not an image.
    ASSERT_TRUE(image.save(png));
    e->setFotoSeleccionada(png);
    e->saveButton()->click();
    // The editor closes even though the upload failed: a lost photo does not hold back the rest of
    // the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != e; }, 30000)) << "the save goes on";
    QVariantMap w = read("empresas/E/trabajadores/w1");
    EXPECT_EQ(w.value("fotoUrl").toString(), "file:///old.jpg");
    EXPECT_EQ(w.value("pin").toString(), "stored-hash");

    storage->fail = false;
    // The first save closed its editor, so a new one is opened on the same worker and the photo is
    // chosen again.
    e = open(false, false);
    e->setFotoSeleccionada(png);
    e->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return read("empresas/E/trabajadores/w1").value("fotoUrl") != "file:///old.jpg"; }, 30000));
    // An empty address would also differ from the old one and end the wait above, so it is ruled
    // out separately.
    EXPECT_FALSE(read("empresas/E/trabajadores/w1").value("fotoUrl").toString().isEmpty());
}

// The owner's form shows the stored minimum exactly and a save that leaves
// it alone writes it back unchanged; a typed value is read with either
// decimal mark.
TEST_F(EditorTest, MinimumHoursKeepTheirStoredValueThroughASave)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    // The values are all multiples of a quarter or a half, which a double holds exactly, so they
    // can be compared with EXPECT_EQ. 8.0 must be shown as "8", without a decimal part, and "6,5"
    // must be read as 6.5.
    const struct Case {
        double stored;
        const char* shown;
        const char* typed;  // nullptr: the field is left alone
        double saved;
    } cases[] = {
        {7.75, "7.75", nullptr, 7.75}, {0.25, "0.25", nullptr, 0.25}, {8.0, "8", nullptr, 8.0},
        {7.75, "7.75", "6,5", 6.5},    {0.25, "0.25", "7.25", 7.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " -> " + (c.typed ? c.typed : "untouched"));
        // Reads the whole document, changes one field and writes it back, so the other fields keep
        // what the previous round stored.
        QVariantMap w = read("empresas/E/trabajadores/w1");
        w.insert("minimoHoras", c.stored);
        put("empresas/E/trabajadores/w1", w);
        EditarTrabajadorScreen* e = open(false, false);
        ASSERT_TRUE(e);
        auto* horas = e->findChild<QLineEdit*>("horasField");
        ASSERT_TRUE(horas);
        EXPECT_EQ(horas->text(), QString::fromLatin1(c.shown));
        if (c.typed)
            horas->setText(QString::fromLatin1(c.typed));
        // A name change tells when the save went through (the screen closes).
        const QString nombre = QStringLiteral("Ana ") + QString::fromLatin1(c.shown) + (c.typed ? "x" : "");
        // Each round makes a different name: "Ana 7.75", "Ana 0.25", "Ana 8", then "Ana 7.75x" and
        // "Ana 0.25x" for the typed ones. The wait below can therefore not be ended by what an
        // earlier round wrote.
        e->nombreField()->setText(nombre);
        e->saveButton()->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return read("empresas/E/trabajadores/w1").value("nombre") == nombre; }, 30000));
        EXPECT_EQ(read("empresas/E/trabajadores/w1").value("minimoHoras").toDouble(), c.saved);
        // Lets events still queued by the save run before the next round replaces the pages.
        QTest::qWait(30);
    }
}

// A worker copied into several of the owner's companies shows all of them,
// in ascending order of their ids whatever order they were stored in, even
// when the copy the editor opens from lists its own company alone.
TEST_F(EditorTest, AssignedCompaniesGatherFromTheManageableOnesInIdOrder)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString owner = uidOf.value("superAdmin");
    // The companies are made in the order C, A, B, and the list in each copy has that order too,
    // so an editor that merely kept the stored order would fail.
    for (const char* id : {"C", "A", "B"}) {
        put(QStringLiteral("empresas/") + QLatin1String(id),
            {{"nombre", QStringLiteral("Empresa ") + QLatin1String(id)}, {"activo", true}, {"superAdminUid", owner}});
        // Starts from E's copy, which is not changed here and goes on listing E alone. The editor
        // opens from that copy, so A, B and C can come only from the copies in the other
        // companies.
        QVariantMap w = read("empresas/E/trabajadores/w1");
        w.insert("empresasAsignadas", QVariantList{"E", "C", "A", "B"});
        put(QStringLiteral("empresas/%1/trabajadores/w1").arg(QLatin1String(id)), w);
    }
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    // Where each row is, once all three are laid out.
    QList<int> ys;
    // Says whether the three rows are present and laid out, and leaves their heights in ys. It
    // starts over on each call, as the rows arrive one by one.
    const auto rows = [&] {
        ys.clear();
        for (const char* id : {"A", "B", "C"}) {
            auto* quitar = e->findChild<QPushButton*>(QStringLiteral("quitarEmpresa_") + QLatin1String(id));
            if (!quitar)
                return false;
            // Each button sits in its own row, so positions are brought into the form's
            // coordinates before they are compared.
            ys << quitar->mapTo(e, QPoint(0, 0)).y();
        }
        // Widgets that have not been laid out yet share one position; three different heights mean
        // that the layout has run.
        return ys[0] != ys[1] && ys[1] != ys[2] && ys[0] != ys[2];
    };
    ASSERT_TRUE(QTest::qWaitFor(rows, 30000)) << ys.size();
    EXPECT_LT(ys[0], ys[1]);
    EXPECT_LT(ys[1], ys[2]);
}

// Takes the sheet through cancel, save without a choice, save with a choice and a detour to the
// categories. The parts build on each other: the commit count and the stored category carry over
// from one to the next.
TEST_F(EditorTest, CategoryInAnotherCompanyIsChosenOnASheetAndStoredInEveryCopy)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString owner = uidOf.value("superAdmin");
    // The same owner, so that E's editor also lists company B and offers its category.
    put("empresas/B", {{"nombre", "Bodega Sur"}, {"activo", true}, {"superAdminUid", owner}});
    put("empresas/B/categorias/b1", {{"nombre", "Barra"}, {"activo", true}, {"orden", 1}, {"color_hex", "#0EA5E9"}});
    put("empresas/B/categorias/b2", {{"nombre", "Sala"}, {"activo", true}, {"orden", 2}, {"color_hex", "#F97316"}});
    // B's stored category no longer exists there.
    for (const char* path : {"empresas/E/trabajadores/w1", "empresas/B/trabajadores/w1"}) {
        // Both copies are made from E's document. In the second round E has already been
        // rewritten, so B receives the same content.
        QVariantMap w = read("empresas/E/trabajadores/w1");
        w.insert("empresasAsignadas", QVariantList{"E", "B"});
        w.insert("categoriaIdPorEmpresa", QVariantMap{{"E", "c1"}, {"B", "gone"}});
        w.insert("categoriaPorEmpresa", QVariantMap{{"E", "Cocina"}, {"B", "Antigua"}});
        put(QString::fromLatin1(path), w);
    }
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->findChild<QPushButton*>("categoriaEmpresa_E"), nullptr) << "its own company's is the form's";
    // Opens the sheet from B's row. The button is looked up on each call, because the row arrives
    // after the form and may be replaced when a category changes.
    const auto openSheet = [&]() -> CategoriaEmpresaSheet* {
        QPushButton* tag = nullptr;
        if (!QTest::qWaitFor([&] { return (tag = e->findChild<QPushButton*>("categoriaEmpresa_B")) != nullptr; },
                             30000))
            return nullptr;
        tag->click();
        CategoriaEmpresaSheet* sheet = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (sheet = window->findChild<CategoriaEmpresaSheet*>()) && sheet->isVisible(); }, 30000);
        return sheet;
    };

    CategoriaEmpresaSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->dropdown()->count(), 2);
    // Unlike the form's own combo box, this dropdown has no "choose" entry: two categories give a
    // count of two, and no choice is shown as index -1.
    EXPECT_EQ(sheet->dropdown()->currentIndex(), -1) << "a stored id that is not among B's categories shows nothing";
    EXPECT_EQ(sheet->crearButton() != nullptr, AppRoutes::has<GestionCategoriasScreenArgs>());
    // Taken before the cancel and used again for the save after it, which works because the cancel
    // is shown to add nothing.
    int commits = backend->commits;
    sheet->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<CategoriaEmpresaSheet*>(); }, 30000));
    // A short wait, so that a write started by the cancel would have time to be counted.
    QTest::qWait(30);
    EXPECT_EQ(backend->commits, commits) << "cancel writes nothing";

    // Saving without a choice keeps the stored id and still rewrites the copies.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    sheet->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->commits >= commits + 2; }, 30000)) << "one write per company";
    QTest::qWait(30);
    EXPECT_EQ(e->categoriaIdPorEmpresa().value("B"), "gone");
    EXPECT_EQ(read("empresas/B/trabajadores/w1").value("categoriaIdPorEmpresa").toMap().value("B"), "gone");

    // A choice is stored in both copies at once, PIN untouched.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Index 1 is Sala: the entries follow their "orden", so Barra is 0 and Sala 1.
    sheet->dropdown()->setCurrentIndex(1);
    // Emitted by hand, as setCurrentIndex() alone does not count as a choice by the user.
    emit sheet->dropdown()->activated(1);
    sheet->saveButton()->click();
    // The editor's own map is the sign that the save is done; the loop then looks at the two
    // documents.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoriaPorEmpresa().value("B") == "Sala"; }, 30000));
    for (const char* path : {"empresas/E/trabajadores/w1", "empresas/B/trabajadores/w1"}) {
        const QVariantMap w = read(QString::fromLatin1(path));
        EXPECT_EQ(w.value("categoriaIdPorEmpresa").toMap().value("B"), "b2") << path;
        EXPECT_EQ(w.value("categoriaPorEmpresa").toMap().value("B"), "Sala") << path;
        EXPECT_EQ(w.value("categoriaPorEmpresa").toMap().value("E"), "Cocina") << path;
        EXPECT_EQ(w.value("pin").toString(), "stored-hash") << path;
    }
    // The plain "categoria" field of B's copy has to follow the category chosen for B.
    EXPECT_EQ(read("empresas/B/trabajadores/w1").value("categoria"), "Sala");
    bool shown = false;
    // All labels of the form are searched, so the check does not depend on how the row is built.
    for (auto* l : e->findChildren<QLabel*>())
        shown |= l->text().contains(QStringLiteral("Sala"));
    EXPECT_TRUE(shown) << "the row shows the new category";

    // The create control opens B's categories and brings the sheet back.
    if (AppRoutes::has<GestionCategoriasScreenArgs>()) {
        sheet = openSheet();
        ASSERT_TRUE(sheet);
        sheet->crearButton()->click();
        ASSERT_TRUE(waitForTop<GestionCategoriasScreen>());
        // Added behind the open screen, as if it had been created there. The reopened sheet must
        // read the categories again to count three.
        put("empresas/B/categorias/b3", {{"nombre", "Terraza"}, {"activo", true}, {"orden", 3}});
        navigator->pop();
        // The old pointer belongs to the sheet that gave way to the categories screen; it is
        // cleared so that the wait below can only end with a sheet found anew.
        sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (sheet = window->findChild<CategoriaEmpresaSheet*>()) && sheet->isVisible(); }, 30000));
        EXPECT_EQ(sheet->dropdown()->count(), 3) << "reopened with B's categories loaded again";
        // The category saved before the detour is still the one selected, found by its id.
        EXPECT_EQ(sheet->dropdown()->currentValue().toString(), "b2");
        sheet->cancelButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<CategoriaEmpresaSheet*>(); }, 30000));
    }

    // Grabs of the sheet, opened in each language and brightness.
    const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QDir().mkpath(out);
        for (const char* code : {"es", "ar"})
            for (bool dark : {false, true})
                for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                    // The combinations are run here and not by shoot(), because the sheet is
                    // opened anew for each look after the language, theme and size have been set.
                    testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
                    testsupport::run(theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
                    window->resize(size);
                    QTest::qWait(50);
                    sheet = openSheet();
                    ASSERT_TRUE(sheet);
                    // Gives the sheet time to come in before the picture is taken.
                    QTest::qWait(300);
                    testsupport::waitForStillLook(window.get());
                    window->grab().save(QStringLiteral("%1/10_categoria_empresa_%2_%3_%4.png")
                                            .arg(out, QLatin1String(code), dark ? "dark" : "light",
                                                 size.width() > 500 ? "desktop" : "narrow"));
                    sheet->cancelButton()->click();
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<CategoriaEmpresaSheet*>(); }, 30000));
                }
        // The loop ends in Arabic, dark and 420 px wide. shoot() brings back Spanish and light,
        // and takes that narrow size as the one to restore.
        shoot(QStringLiteral("11_editor_dos_empresas"));
    }
}

TEST_F(EditorTest, CategoryWarningFollowsALanguageChange)
{
    // A stored category the company no longer has.
    put("empresas/E/trabajadores/w1", {{"nombre", "Ana"},
                                       {"pin", "stored-hash"},
                                       {"activo", true},
                                       {"categoriaIdPorEmpresa", QVariantMap{{"E", "gone"}}},
                                       {"categoriaPorEmpresa", QVariantMap{{"E", "Antigua"}}},
                                       {"empresasAsignadas", QVariantList{"E"}}});
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    auto* aviso = e->findChild<QLabel*>(QStringLiteral("categoriaAviso"));
    ASSERT_TRUE(aviso);
    ASSERT_TRUE(aviso->isVisibleTo(e));
    // Typed before the language changes, so that a form rebuilt from the stored worker would be
    // noticed: it would show "Ana" again.
    e->nombreField()->setText(QStringLiteral("Ana Belén"));
    // German first, Spanish last, so each text really changes in both rounds and the test ends in
    // the usual language.
    for (const char* code : {"de", "es"}) {
        const QString lang = QString::fromLatin1(code);
        testsupport::run(language->cambiarIdioma(lang));
        EXPECT_EQ(aviso->text(), AppTexts::categoriaGuardadaNoPertenece(lang)) << code;
        EXPECT_EQ(e->categoriaCombo()->itemText(0), AppTexts::seleccionaCategoria(lang)) << code;
        // A category's name is the company's own data, so it stays the same in every language,
        // unlike the entry above it.
        EXPECT_EQ(e->categoriaCombo()->itemText(1), QStringLiteral("Cocina"));
        EXPECT_TRUE(aviso->isVisibleTo(e));
        EXPECT_EQ(e->nombreField()->text(), QStringLiteral("Ana Belén"));
    }
}

TEST_F(EditorTest, WithoutCategoriesTheEditorLinksToTheCategoriesWhereAllowed)
{
    // Removes the only category, which puts the form in the state where it shows its "no
    // categories" box in place of the combo box.
    testsupport::run(db->doc(QStringLiteral("empresas/E/categorias/c1")).remove());
    // The link is offered only when the program has a route to the categories screen; the
    // expectations below follow that.
    const bool registered = AppRoutes::has<GestionCategoriasScreenArgs>();
    signInAs(QStringLiteral("sup@x.com"), "admin");
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->sinCategoriasBox()->isVisibleTo(e));
    EXPECT_FALSE(e->categoriaCombo()->isVisibleTo(e));
    EXPECT_FALSE(e->crearCategoriasButton()->isVisibleTo(e)) << "a supervisor may not manage categories";

    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    e = open(true, false);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->sinCategoriasBox()->isVisibleTo(e));
    // Without the route the button must be hidden, and the test ends there, since there is nothing
    // to press.
    ASSERT_EQ(e->crearCategoriasButton()->isVisibleTo(e), registered);
    if (!registered)
        return;
    shoot(QStringLiteral("12_editor_sin_categorias"));
    e->crearCategoriasButton()->click();
    auto* categorias = waitForTop<GestionCategoriasScreen>();
    ASSERT_TRUE(categorias);
    // Stored while the categories screen covers the editor, as if the owner had created it there.
    put("empresas/E/categorias/c9", {{"nombre", "Reparto"}, {"activo", true}, {"orden", 1}});
    navigator->pop();
    // The same editor is looked at again, not a new one: it has to load the categories when it is
    // uncovered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return e->categoriaCombo()->isVisibleTo(e); }, 30000));
    EXPECT_FALSE(e->sinCategoriasBox()->isVisibleTo(e));
    // Two entries: the "choose a category" line and Reparto.
    EXPECT_EQ(e->categoriaCombo()->count(), 2);
    EXPECT_EQ(e->categoriaCombo()->itemText(1), QStringLiteral("Reparto"));
}

TEST_F(EditorTest, DraggedWorkerOrderIsOneBatchAndSurvivesAReload)
{
    // The order number comes from the id's last character: for w2, '2' minus '0' is 2, times 1000
    // gives 2000. So the three start out as w1, w2, w3.
    for (const char* id : {"w1", "w2", "w3"})
        put(QStringLiteral("empresas/E/trabajadores/") + id,
            {{"nombre", QStringLiteral("Persona %1").arg(QLatin1String(id))},
             {"activo", true},
             {"sortOrder", (QByteArray(id).back() - '0') * 1000},
             {"empresasAsignadas", QVariantList{"E"}}});
    const auto names = [](GestionTrabajadoresScreen* lista) {
        QStringList out;
        for (const TrabajadorModel& t : lista->shown())
            out << t.nombre;
        return out;
    };
    // Puts a new list screen in place of the current one and waits until it has loaded its three
    // workers, so each call reads the order from the store.
    const auto openList = [&]() -> GestionTrabajadoresScreen* {
        navigator->replaceAll(
            new GestionTrabajadoresScreen({.empresaId = testsupport::empresaId("E"), .empresaNombre = "Empresa E"}));
        auto* lista = waitForTop<GestionTrabajadoresScreen>();
        if (lista)
            (void)QTest::qWaitFor([&] { return lista->shown().size() == 3; }, 30000);
        return lista;
    };

    signInAs(QStringLiteral("sup@x.com"), "admin");
    GestionTrabajadoresScreen* lista = openList();
    ASSERT_TRUE(lista);
    // Checked on a list that has finished loading, so it is not merely the state before the rights
    // arrive.
    EXPECT_EQ(lista->list()->dragDropMode(), QAbstractItemView::NoDragDrop) << "a supervisor may not reorder";

    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    lista = openList();
    ASSERT_TRUE(lista);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lista->permisos().canReorderWorkers; }, 30000));
    // The right and the list's drag mode are waited for one after the other, as the mode follows
    // once the right is known.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lista->list()->dragDropMode() == QAbstractItemView::InternalMove; }, 30000));
    ASSERT_EQ(names(lista), (QStringList{"Persona w1", "Persona w2", "Persona w3"}));
    // Lets late work of the loading finish, so that the commit count taken next stands still.
    QTest::qWait(50);
    const int commits = backend->commits;
    // The drop of an internal move: the list moves the dragged row in its
    // model, as a drag of the third row above the first does.
    QListWidget* list = lista->list();
    // Row 2 goes in front of row 0, which turns w1, w2, w3 into w3, w1, w2.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
    // w3 held 3000 before; seeing 1000 there means the new order has been written.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return read("empresas/E/trabajadores/w3").value("sortOrder").toInt() == 1000; }, 30000));
    QTest::qWait(50);
    // Three documents change and the count goes up by one, so no reader can meet a half-written
    // order.
    EXPECT_EQ(backend->commits, commits + 1) << "the whole order in one batch";
    EXPECT_EQ(read("empresas/E/trabajadores/w1").value("sortOrder").toInt(), 2000);
    EXPECT_EQ(read("empresas/E/trabajadores/w2").value("sortOrder").toInt(), 3000);

    lista = openList();
    ASSERT_TRUE(lista);
    EXPECT_EQ(names(lista), (QStringList{"Persona w3", "Persona w1", "Persona w2"}))
        << "the order stays after a reload";
}

// Storage and the image cache as the program sets them up, with one photo
// of worker w1 stored through the storage service: its address is what the
// worker document holds.
class StoredPhoto {
public:
    // Must be created before the screen that shows the photo and stay alive as long as that screen
    // does, because it keeps the file storage and the image cache registered.
    StoredPhoto(const QTemporaryDir& dir, const QColor& color)
        : storage_(std::make_shared<platform::LocalFileStorage>(dir.filePath(QStringLiteral("storage")))),
          scopedStorage_(storage_)
    {
        platform::ImageCacheSettings settings;
        settings.folder = dir.filePath(QStringLiteral("image_cache"));
        // The cache is told about the storage folder, because the address of an uploaded photo
        // points to a file in there and not to a server.
        settings.localFolders = {dir.filePath(QStringLiteral("storage"))};
        scopedCache_ = std::make_unique<platform::ScopedService<platform::ImageCache>>(
            std::make_shared<platform::NetworkImageCache>(settings));
        file_ = dir.filePath(QStringLiteral("retrato.png"));
        // One plain colour over the whole picture, so a test can recognise the photo from a single
        // pixel.
        QImage image(120, 120, QImage::Format_RGB32);
        image.fill(color);
        image.save(file_);
    }
    // Goes through the service the program uses and returns the photo's address, or an empty text
    // when the service gives none; callers assert that it is not empty.
    QString upload(const QString& empresaId, const QString& workerId)
    {
        return testsupport::run(StorageService::subirFotoTrabajador(empresaId, workerId, file_)).value_or(QString());
    }

private:
    // Members are initialised in the order they are declared, and the registration below is built
    // from this one, so it has to stay first.
    std::shared_ptr<platform::LocalFileStorage> storage_;
    platform::ScopedService<platform::FileStorage> scopedStorage_;
    // Held by pointer because its settings are put together in the constructor's body, after the
    // other members exist.
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scopedCache_;
    QString file_;
};

// The header card in each mode: its pill, the name and e-mail as they are
// typed (or what stands in for them while empty), initials that follow the
// name, the camera badge at the avatar's lower corner and the caption.
TEST_F(EditorTest, HeaderFollowsTheModeAndWhatIsTyped)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString es = QStringLiteral("es");
    // The last column is what the header shows while the name is empty: the field's own prompt for
    // a new worker, the word for "worker" for an existing one.
    const struct Case {
        bool creacion, perfil;
        QString pill, sinNombre;
    } cases[] = {
        {true, false, AppTexts::nuevoTrabajador(es), AppTexts::nombreCompletoAsterisco(es)},
        {false, false, AppTexts::editarTrabajador(es), AppTexts::trabajador(es)},
        {false, true, AppTexts::editarTrabajador(es), AppTexts::trabajador(es)},
    };
    // Initials come from the first two words: "ana maria lopez" gives AM. Extra spaces are skipped
    // and accents kept, so "  Íñigo   de la Torre " gives ÍD; one word gives one letter, and a
    // blank name a question mark.
    const struct Typed {
        const char* name;
        const char* initials;
    } typed[] = {{"ana maria lopez", "AM"}, {"  Íñigo   de la Torre ", "ÍD"}, {"josé", "J"}, {"   ", "?"}, {"", "?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.creacion ? "creacion" : c.perfil ? "perfil" : "edicion");
        EditarTrabajadorScreen* e = open(c.creacion, c.perfil);
        ASSERT_TRUE(e);
        auto* pill = e->findChild<StateChip*>(QStringLiteral("modePill"));
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->text(), c.pill);
        EXPECT_TRUE(pill->isVisibleTo(e));
        auto* name = e->findChild<ElidingLabel*>(QStringLiteral("headerName"));
        auto* email = e->findChild<ElidingLabel*>(QStringLiteral("headerEmail"));
        auto* avatar = e->findChild<AppAvatar*>(QStringLiteral("headerAvatar"));
        ASSERT_TRUE(name && email && avatar);
        for (const Typed& t : typed) {
            e->nombreField()->setText(QString::fromUtf8(t.name));
            // Only the outer spaces are taken off; those between the words stay in the header as
            // typed.
            const QString trimmed = QString::fromUtf8(t.name).trimmed();
            EXPECT_EQ(name->fullText(), trimmed.isEmpty() ? c.sinNombre : trimmed) << t.name;
            EXPECT_EQ(avatar->shownInitials(), QString::fromUtf8(t.initials)) << t.name;
        }
        e->emailField()->setText(QString());
        EXPECT_EQ(email->fullText(), AppTexts::datosPersonales(es));
        e->emailField()->setText(QStringLiteral(" ana@x.com "));
        EXPECT_EQ(email->fullText(), QStringLiteral("ana@x.com"));
        // The badge inside the avatar's square, at its lower corner on the
        // side the line ends, in both directions.
        auto* badge = e->findChild<QLabel*>(QStringLiteral("cameraBadge"));
        auto* photo = e->findChild<QPushButton*>(QStringLiteral("photoButton"));
        ASSERT_TRUE(badge && photo);
        EXPECT_TRUE(badge->isVisibleTo(e));
        // Arabic first, Spanish last: the caption below and the next round expect Spanish.
        for (const char* code : {"ar", "es"}) {
            testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
            QCoreApplication::processEvents();
            const bool rtl = QLatin1String(code) == QLatin1String("ar");
            // A QRect's bottom() is its last row, top plus height minus one, so touching the lower
            // edge means height() - 1.
            EXPECT_EQ(badge->geometry().bottom(), photo->height() - 1) << code;
            // With a button 96 px wide and a badge of 30, the badge would start at 66 in Spanish;
            // in Arabic it starts at 0.
            EXPECT_EQ(badge->x(), rtl ? 0 : photo->width() - badge->width()) << code;
            EXPECT_EQ(pill->text(), c.creacion ? AppTexts::nuevoTrabajador(QString::fromLatin1(code))
                                               : AppTexts::editarTrabajador(QString::fromLatin1(code)));
        }
        auto* caption = e->findChild<QLabel*>(QStringLiteral("headerCaption"));
        ASSERT_TRUE(caption);
        // Either text is right: which one is shown depends on whether the machine offers a camera.
        EXPECT_TRUE(caption->text() == AppTexts::tomarFoto(es) || caption->text() == AppTexts::cambiarFoto(es))
            << caption->text().toStdString();
    }
}

// A stored photo shows in the header, round, through the image resolver;
// choosing its removal shows the initials at once and writes nothing until
// the save, which clears it. The sheet names the camera only when it offers
// one.
TEST_F(EditorTest, StoredPhotoShowsRoundAndItsRemovalWaitsForTheSave)
{
    // Lives to the end of the test, because the avatar loads the photo through the services it
    // registers.
    StoredPhoto stored(dir, QColor(0xDC2626));
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString url = stored.upload(QStringLiteral("E"), QStringLiteral("w1"));
    ASSERT_FALSE(url.isEmpty());
    QVariantMap w = read("empresas/E/trabajadores/w1");
    w.insert("fotoUrl", url);
    put("empresas/E/trabajadores/w1", w);

    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    auto* avatar = e->findChild<AppAvatar*>(QStringLiteral("headerAvatar"));
    ASSERT_TRUE(avatar);
    // The image is fetched asynchronously, so the pixels can be read only once the avatar reports
    // that it has one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 30000)) << url.toStdString();
    // The stored photo is a JPEG: its colour comes back within a few steps.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    };
    const QImage shot = avatar->grab().toImage();
    // The middle is taken from the picture's own size and not the widget's, which keeps it right
    // on screens with a higher pixel ratio.
    EXPECT_TRUE(near(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0xDC2626))) << "the photo";
    EXPECT_FALSE(near(shot.pixelColor(2, 2), QColor(0xDC2626))) << "round: the square's corner is not the photo";
    shoot(QStringLiteral("13_editor_foto"));

    e->findChild<QPushButton*>(QStringLiteral("photoButton"))->click();
    ActionSheet* sheet = waitForSheet();
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    // The sheet's lower edge in window coordinates, with two pixels allowed for rounding.
    EXPECT_NEAR(sheet->mapTo(window.get(), QPoint(0, sheet->height())).y(), window->height(), 2)
        << "the photo's choices stand on the window's bottom edge";
    QPushButton* quitar = nullptr;
    bool camara = false;
    // The buttons are told apart by their text, since their number depends on whether there is a
    // camera. The same pass notes if one is offered, which decides the title expected below.
    for (QPushButton* b : sheet->actionButtons()) {
        if (b->text() == AppTexts::eliminarFoto(QStringLiteral("es")))
            quitar = b;
        camara |= b->text() == AppTexts::tomarFoto(QStringLiteral("es"));
    }
    EXPECT_EQ(sheet->titleLabel()->text(),
              camara ? AppTexts::tomarFoto(QStringLiteral("es")) : AppTexts::cambiarFoto(QStringLiteral("es")));
    EXPECT_EQ(e->findChild<QLabel*>(QStringLiteral("headerCaption"))->text(), sheet->titleLabel()->text());
    ASSERT_TRUE(quitar) << "a worker with a photo is offered its removal";
    // Taken before the removal is chosen and compared after a short wait, so a write made too
    // early would show up here.
    const int commits = backend->commits;
    quitar->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !avatar->hasImage(); }, 30000));
    // The name is Ana, so a single letter is expected.
    EXPECT_EQ(avatar->shownInitials(), QStringLiteral("A"));
    QTest::qWait(30);
    EXPECT_EQ(backend->commits, commits) << "nothing is written before the save";
    EXPECT_EQ(read("empresas/E/trabajadores/w1").value("fotoUrl").toString(), url);
    e->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != e; }, 30000));
    EXPECT_TRUE(read("empresas/E/trabajadores/w1").value("fotoUrl").toString().isEmpty());
}

// The owner's active card says what each side of its switch means, with its
// icon, and the save stores the side shown.
TEST_F(EditorTest, ActiveCardSaysWhatTheSwitchMeans)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString es = QStringLiteral("es");
    // The inactive case comes first. Its save leaves the worker switched off, so the second round
    // really turns a stored false back into true.
    const struct Case {
        bool activo;
        QString subtitle;
        AppIcon icon;
        QColor color;
    } cases[] = {{false, AppTexts::sinAccesoApp(es), AppIcon::close, QColor(0xEF4444)},
                 {true, AppTexts::puedeFicharYAcceder(es), AppIcon::checkCircle, QColor(0x22C55E)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.activo ? "activo" : "inactivo");
        EditarTrabajadorScreen* e = open(false, false);
        ASSERT_TRUE(e);
        auto* sw = e->findChild<QCheckBox*>(QStringLiteral("activoSwitch"));
        auto* subtitle = e->findChild<QLabel*>(QStringLiteral("activoSubtitle"));
        auto* icon = e->findChild<AppIconView*>(QStringLiteral("activoIcon"));
        ASSERT_TRUE(sw && subtitle && icon);
        ASSERT_TRUE(sw->isVisibleTo(e));
        // Set to the opposite side first, so the click always ends on the wanted side, whatever
        // was stored, and takes the same way as a user's click.
        sw->setChecked(!c.activo);
        sw->click();
        EXPECT_EQ(sw->isChecked(), c.activo);
        EXPECT_EQ(subtitle->text(), c.subtitle);
        EXPECT_EQ(icon->icon(), c.icon);
        EXPECT_EQ(icon->color(), c.color);
        e->saveButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != e; }, 30000));
        // Each round checks the document after its editor has closed, and the next round opens
        // from that document.
        EXPECT_EQ(read("empresas/E/trabajadores/w1").value("activo").toBool(), c.activo);
    }
}

// Each PIN field of a new worker has its own eye, which shows that PIN only
// and hides it again; the eye's words say what it will do.
TEST_F(EditorTest, EachPinFieldShowsAndHidesItsOwnPin)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    // Opened for a new worker, because an existing worker's form does not offer the PIN fields.
    EditarTrabajadorScreen* e = open(true, false);
    ASSERT_TRUE(e);
    const QString es = QStringLiteral("es");
    QLineEdit* fields[] = {e->pinField(), e->pinConfirmField()};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "pin" : "confirmacion");
        QLineEdit* field = fields[i];
        // 1 - i picks the other field: for 0 it is 1, for 1 it is 0.
        QLineEdit* other = fields[1 - i];
        // The eye is an action inside the line edit, so it is looked up as the field's child and
        // triggered directly.
        auto* eye = field->findChild<QAction*>(i == 0 ? QStringLiteral("pinEye") : QStringLiteral("pinConfirmEye"));
        ASSERT_TRUE(eye);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(eye->toolTip(), AppTexts::mostrarPin(es));
        eye->trigger();
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(other->echoMode(), QLineEdit::Password) << "the other PIN stays hidden";
        EXPECT_EQ(eye->toolTip(), AppTexts::ocultarPin(es));
        // The second press also puts the field back, so both PINs are hidden when the other
        // field's round begins.
        eye->trigger();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(eye->toolTip(), AppTexts::mostrarPin(es));
    }
}

// While a save waits on the store, the Save control shows its spinner,
// dims, and a second tap starts nothing.
TEST_F(EditorTest, SaveShowsItsSpinnerAndIgnoresTapsWhileItRuns)
{
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    EditarTrabajadorScreen* e = open(false, false);
    ASSERT_TRUE(e);
    BrandButton* save = e->saveButton();
    EXPECT_FALSE(save->isBusy());
    e->nombreField()->setText(QStringLiteral("Ana Sanz"));
    // Set only once the editor has loaded and the sign-in's documents are stored. From here on any
    // put() would hang until it is cleared.
    backend->holdCommits = true;
    const int before = backend->commits;
    save->click();
    // The count goes up before the hold, so this wait ends when the save has reached the store and
    // is stuck there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->commits > before; }, 30000));
    const int held = backend->commits;
    EXPECT_TRUE(save->isBusy());
    // The dimming is polled, as the opacity may take a moment to come down.
    EXPECT_TRUE(QTest::qWaitFor([&] { return save->busyOpacity() < 0.7; }, 30000)) << "dimmed";
    // Tried twice, once through click() and once with a real mouse event, because the two reach
    // the button by different ways.
    save->click();
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(backend->commits, held) << "no second save while the first runs";
    // The waiting commit notices this at its next poll, a few milliseconds later, and the first
    // save then runs to its end.
    backend->holdCommits = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != e; }, 30000));
    EXPECT_EQ(read("empresas/E/trabajadores/w1").value("nombre").toString(), QStringLiteral("Ana Sanz"));
}

// The workers tab of the hub: no bar and no add control of its own beside
// the hub's; photos in the avatars through the image resolver; at a phone's
// width names shorten by the list's rule and no chip is cut.
TEST_F(EditorTest, HubWorkersTabShowsPhotosAndFitsANarrowWindow)
{
    StoredPhoto stored(dir, QColor(0x2563EB));
    signInAs(QStringLiteral("owner@x.com"), "superAdmin");
    const QString url = stored.upload(QStringLiteral("E"), QStringLiteral("w1"));
    ASSERT_FALSE(url.isEmpty());
    QVariantMap w = read("empresas/E/trabajadores/w1");
    w.insert("fotoUrl", url);
    // Order numbers of 1000, 2000 and 3000 fix which worker stands in which row: w1 in 0, w2 in 1
    // and w3 in 2. The checks below address the cards by row.
    w.insert("sortOrder", 1000);
    put("empresas/E/trabajadores/w1", w);
    // An inactive worker with a category and a very long name: the card that needs the most room,
    // as it also carries the "deactivated" chip.
    put("empresas/E/trabajadores/w2", {{"nombre", "Bartolomé Esteban Murillo de la Fuente"},
                                       {"activo", false},
                                       {"sortOrder", 2000},
                                       {"categoria", "Cocina"},
                                       {"categoriaIdPorEmpresa", QVariantMap{{"E", "c1"}}},
                                       {"empresasAsignadas", QVariantList{"E"}}});
    // One long word, which cannot be shortened to a first name and an initial.
    put("empresas/E/trabajadores/w3", {{"nombre", "Supercalifragilisticoespialidosamente"},
                                       {"activo", true},
                                       {"sortOrder", 3000},
                                       {"empresasAsignadas", QVariantList{"E"}}});
    navigator->replaceAll(new QWidget);
    GestionEmpresaScreenArgs args{.empresaId = testsupport::empresaId("E"), .empresaNombre = "Empresa E"};
    async::reportingFailures(AppRoutes::push(navigator->topPage(), std::move(args)));
    GestionEmpresaScreen* hub = waitForTop<GestionEmpresaScreen>();
    ASSERT_TRUE(hub);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->permissionsLoaded(); }, 30000));
    hub->selectTab(hub->tabIds().indexOf(QStringLiteral("workers")));
    GestionTrabajadoresScreen* lista = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (lista = hub->findChild<GestionTrabajadoresScreen*>()) != nullptr; }, 30000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lista->shown().size() == 3 && lista->permisos().canCreateWorkers; }, 30000));
    EXPECT_TRUE(lista->findChildren<AppBar*>().isEmpty()) << "the hub's bar is the only one";
    EXPECT_EQ(lista->findChild<QPushButton*>(QStringLiteral("addWorkerButton")), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub->hasFloatingAction(); }, 30000)) << "the hub's add action";

    // Asks the list for the card each time it is needed, since a change of language or width may
    // replace the cards.
    const auto card = [&](int row) { return lista->list()->itemWidget(lista->list()->item(row)); };
    // Compares the width the text needs in its own font with the room inside the label; a label
    // that is missing counts as not fitting.
    const auto fits = [](QLabel* l) {
        return l && QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->contentsRect().width();
    };
    // The full name fits at 1080 px. At 420 it is cut by the naming rule to the first name and the
    // initial of the next word, "Bartolomé E.", and not by an ellipsis.
    const struct Width {
        int width;
        QString bartolome;  // what the second card's name reads
    } widths[] = {{1080, QStringLiteral("Bartolomé Esteban Murillo de la Fuente")},
                  {420, QStringLiteral("Bartolomé E.")}};
    for (const Width& size : widths)
        for (const char* code : {"es", "ar"}) {
            SCOPED_TRACE(std::to_string(size.width) + " " + code);
            testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
            window->resize(size.width, 820);
            QTest::qWait(60);
            QCoreApplication::processEvents();
            ASSERT_EQ(lista->list()->count(), 3);
            auto* avatar = card(0)->findChild<AppAvatar*>(QStringLiteral("workerAvatar"));
            ASSERT_TRUE(avatar);
            // Waited for in each round, as a rebuilt card has to load its photo again.
            EXPECT_TRUE(QTest::qWaitFor([&] { return avatar->hasImage(); }, 30000)) << "w1's photo";
            EXPECT_FALSE(card(1)->findChild<AppAvatar*>(QStringLiteral("workerAvatar"))->hasImage());
            auto* nombre = card(1)->findChild<QLabel*>(QStringLiteral("workerName"));
            ASSERT_TRUE(nombre);
            EXPECT_EQ(nombre->text(), size.bartolome);
            auto* largo = card(2)->findChild<QLabel*>(QStringLiteral("workerName"));
            // The single word either fits or ends in U+2026, the ellipsis character.
            EXPECT_TRUE(largo->text() == QStringLiteral("Supercalifragilisticoespialidosamente")
                        || largo->text().endsWith(QChar(0x2026)))
                << largo->text().toStdString();
            auto* desactivado = card(1)->findChild<QLabel*>(QStringLiteral("desactivadoChip"));
            ASSERT_TRUE(desactivado);
            EXPECT_EQ(desactivado->text(), AppTexts::desactivado(QString::fromLatin1(code)).toUpper());
            for (int row = 0; row < 3; ++row) {
                QWidget* c = card(row);
                EXPECT_LE(c->width(), lista->list()->viewport()->width()) << row;
                for (QLabel* l : c->findChildren<QLabel*>()) {
                    // Names are left out because they are meant to shorten; empty and hidden
                    // labels have no text to cut.
                    if (l->objectName() == QLatin1String("workerName") || l->text().isEmpty() || !l->isVisible())
                        continue;
                    EXPECT_TRUE(fits(l)) << row << " " << l->objectName().toStdString() << " "
                                         << l->text().toStdString() << " "
                                         << QFontMetrics(l->font()).horizontalAdvance(l->text()) << " > "
                                         << l->contentsRect().width();
                    // Measured in the card's own coordinates, so sticking out on either side is
                    // found in both writing directions.
                    const QRect inCard(l->mapTo(c, QPoint(0, 0)), l->size());
                    EXPECT_TRUE(c->rect().contains(inCard)) << row << " " << l->objectName().toStdString();
                }
                for (QPushButton* b : c->findChildren<QPushButton*>()) {
                    const QRect inCard(b->mapTo(c, QPoint(0, 0)), b->size());
                    EXPECT_TRUE(c->rect().contains(inCard)) << row << " " << b->objectName().toStdString();
                }
            }
        }
    // Back to Spanish and the wide window, so the drag picture below is made from the desktop
    // card.
    testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
    window->resize(1080, 820);
    QCoreApplication::processEvents();
    // The owner reorders by dragging: the card taken is drawn lifted, the
    // card itself in the middle of a larger picture with a shadow round it.
    auto* arrastre = qobject_cast<CardDragList*>(lista->list());
    ASSERT_TRUE(arrastre);
    EXPECT_TRUE(arrastre->dragEnabled());
    const QImage tomada = arrastre->dragPicture(lista->list()->item(1)).toImage();
    const QImage enReposo = card(1)->grab().toImage();
    ASSERT_FALSE(tomada.isNull());
    // The picture's width is in device pixels, so it is divided by the pixel ratio before it is
    // compared with the card's logical width.
    EXPECT_GT(tomada.width() / tomada.devicePixelRatio(), card(1)->width() + CardDragList::kShadowRoom);
    const QColor centro = tomada.pixelColor(tomada.width() / 2, tomada.height() / 2);
    const QColor centroEnReposo = enReposo.pixelColor(enReposo.width() / 2, enReposo.height() / 2);
    // The middle of the drag picture and the middle of the resting card should be about equally
    // light; 40 out of 255 leaves room for small differences in drawing.
    EXPECT_LT(std::abs(centro.lightness() - centroEnReposo.lightness()), 40) << "the card, not a blank";
    if (const QString out = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !out.isEmpty())
        tomada.save(out + QStringLiteral("/14_hub_trabajadores_arrastre.png"));
    shoot(QStringLiteral("14_hub_trabajadores"));
}

// The records tab of the hub at a phone's width with its calendar open:
// nothing reaches past the window, in either direction.
TEST_F(EditorTest, HubRecordsTabFitsAPhoneWidth)
{
    GestionEmpresaScreen* hub = nullptr;
    // The helper's ASSERTs only leave the helper itself; this wrapper ends the test too when one
    // of them fails, before hub is used.
    ASSERT_NO_FATAL_FAILURE(openHubRecordsWithCalendar(hub));
    for (const char* code : {"es", "ar"}) {
        SCOPED_TRACE(code);
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
        window->resize(420, 820);
        QTest::qWait(60);
        QCoreApplication::processEvents();
        for (const char* name : {"mesAnterior", "mesSiguiente", "mostrarCalendario"}) {
            auto* w = hub->findChild<QWidget*>(QLatin1String(name));
            ASSERT_TRUE(w) << name;
            const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << name;
        }
        // The hub's tab strip and the state chips' row scroll sideways by
        // design; the page does not.
        for (QScrollArea* area : hub->findChildren<QScrollArea*>())
            if (area->isVisible() && area->objectName() != QLatin1String("hubTabScroll")
                && area->objectName() != QLatin1String("filtroEstadosFila")) {
                // A maximum of zero means that the contents are no wider than the view, so there
                // is nothing to scroll sideways.
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
            }
    }
    testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
    shoot(QStringLiteral("15_hub_registros"));
}

// Which way the glyph at one end of a pill points: the dark pixels of the
// pill (drawn on white) fall into runs of columns; the outermost run on
// `side` is the glyph, and its middle row lies further along than its top
// row in the direction it points. +1 right, -1 left, 0 no glyph there.
int glyphDirectionAtEnd(QWidget* pill, Qt::Edge side)
{
    // Drawn at twice the size, so that a small glyph has enough pixels to tell its direction. With
    // the pixel ratio set to 2, the painter still works in the widget's own coordinates.
    QImage image(pill->size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        // Only DrawChildren is passed, without the window background, so the white fill stays
        // behind the pill.
        pill->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // White has a grey value of 255, so anything below 170 counts as drawn.
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 170; };
    // One entry per column, true when the column holds at least one dark pixel. Gaps between true
    // entries separate the glyph from the text.
    QList<bool> used(image.width(), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height() && !used[x]; ++y)
            used[x] = dark(x, y);
    // The outermost run of used columns on that side.
    int from = -1, to = -1;
    if (side == Qt::LeftEdge) {
        for (int x = 0; x < image.width(); ++x)
            if (used[x]) {
                from = x;
                break;
            }
        // Widens the run as far as the columns stay used. With columns 4 to 11 and 30 to 90 used,
        // the left side gives 4 to 11. With none used, from and to stay -1 and the loop stops at
        // once.
        for (to = from; to + 1 < image.width() && used[to + 1];)
            ++to;
    } else {
        for (int x = image.width() - 1; x >= 0; --x)
            if (used[x]) {
                to = x;
                break;
            }
        // The mirror case: the run's right end is known and its left end is moved outward until a
        // gap.
        for (from = to; from - 1 >= 0 && used[from - 1];)
            --from;
    }
    if (from < 0)
        return 0;
    // The first and last row with a dark pixel inside the run. The run has at least one used
    // column, so both are set by the end of the loops.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x <= to; ++x)
            if (dark(x, y)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    // The average x of the dark pixels in one row, which stands for where the glyph's stroke is at
    // that height.
    const auto meanX = [&](int y) {
        double sum = 0;
        int n = 0;
        for (int x = from; x <= to; ++x)
            if (dark(x, y)) {
                sum += x;
                ++n;
            }
        return n ? sum / n : 0.0;
    };
    // For a ">" whose top row averages x = 4 and whose middle row averages 10, the difference is 6
    // and the result 1; for "<" the values change places and the result is -1. A difference of one
    // pixel or less gives 0, as for an upright bar.
    const double delta = meanX((top + bottom) / 2) - meanX(top);
    return delta > 1 ? 1 : delta < -1 ? -1 : 0;
}

// The month pills of the hub's records tab: each chevron stands at the
// pill's outer end and points outward, away from the month's title, in a
// left-to-right and in a right-to-left language.
TEST_F(EditorTest, MonthPillChevronsPointOutwardInBothDirections)
{
    GestionEmpresaScreen* hub = nullptr;
    ASSERT_NO_FATAL_FAILURE(openHubRecordsWithCalendar(hub));
    for (const char* code : {"es", "ar"}) {
        SCOPED_TRACE(code);
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(code)));
        // Lets the hub take on the new language and direction before the pills are measured and
        // drawn.
        QTest::qWait(60);
        QCoreApplication::processEvents();
        auto* anterior = hub->findChild<QWidget*>(QStringLiteral("mesAnterior"));
        auto* siguiente = hub->findChild<QWidget*>(QStringLiteral("mesSiguiente"));
        ASSERT_TRUE(anterior && siguiente);
        ASSERT_TRUE(anterior->isVisible() && siguiente->isVisible());
        // Outward is toward the window's edge the pill is nearer to.
        const auto centreX = [&](QWidget* w) { return w->mapTo(window.get(), w->rect().center()).x(); };
        // The sides are measured and not assumed from the language; the next line then checks that
        // they agree with it.
        const bool anteriorAtLeft = centreX(anterior) < centreX(siguiente);
        EXPECT_EQ(anteriorAtLeft, QLatin1String(code) == QLatin1String("es")) << "the previous month at the start";
        // In Spanish the previous month is on the left and its chevron must point left, -1. In
        // Arabic it is on the right, so the glyph is looked for at the right edge and must point
        // right, 1.
        EXPECT_EQ(glyphDirectionAtEnd(anterior, anteriorAtLeft ? Qt::LeftEdge : Qt::RightEdge),
                  anteriorAtLeft ? -1 : 1);
        // The next month is the mirror image: the opposite edge and the opposite direction.
        EXPECT_EQ(glyphDirectionAtEnd(siguiente, anteriorAtLeft ? Qt::RightEdge : Qt::LeftEdge),
                  anteriorAtLeft ? 1 : -1);
    }
    testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
}

}  // namespace

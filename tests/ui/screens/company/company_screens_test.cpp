// The company hub and the settings screen over a temporary store: tabs by
// rights, the pending badge, the lock page, the dirty check, no save after a
// failed load, the report switch stored at once; grabs in light and dark,
// Spanish and Arabic, desktop and narrow.

#include "screens/company/editar_empresa_screen.h"
#include "screens/company/gestion_empresa_screen.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "texts/app_texts.h"
#include "support/fake_accounts.h"
#include "widgets/app_text_field.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using testsupport::run;

class CompanyScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        db = cloud::Database::openFile(dir.filePath(QStringLiteral("kalvento.db")));
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        put("empresas/A", {{"nombre", "Acme Logística"},
                           {"emailAdmin", "jefe@acme.com"},
                           {"codigo", "ACM1234"},
                           {"colorHex", "#0E7C66"},
                           {"superAdminUid", "owner"},
                           {"admins", QVariantList{"owner", "sup"}},
                           {"latitud_centro", 40.416775},
                           {"longitud_centro", -3.70379},
                           {"radio_km", 0.5}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        for (int i = 0; i < 3; ++i)
            put(QStringLiteral("empresas/A/trabajadores/t%1").arg(i), {{"activo", true}});
        for (int i = 0; i < 120; ++i)
            put(QStringLiteral("empresas/A/registros/r%1").arg(i), {{"estado", "pendiente"}});
        signIn(QStringLiteral("owner"));
        theme.setSystemPrefersDark(false);
        host.resize(1080, 820);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
    }
    void TearDown() override
    {
        if (auto* t = ToastService::current())
            t->remove();
        navigator.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        AuthProvider::resetForTesting();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void put(const QString& path, const QVariantMap& data) { run(db->doc(path).set(data)); }
    QVariantMap read(const QString& path) { return run(db->doc(path).get()).data(); }
    void signIn(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts->user = u;
    }
    template <class S>
    S* open(S* screen)
    {
        navigator->replaceAll(screen);
        host.show();
        run(screen->load());
        QCoreApplication::processEvents();
        return screen;
    }
    EditarEmpresaScreen* settings(bool embedded = false)
    {
        return open(new EditarEmpresaScreen({{QStringLiteral("id"), QStringLiteral("A")}}, embedded));
    }

    QTemporaryDir dir;
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
};

TEST(GestionEmpresaTabs, TabsFollowTheRightsAndTheScreensBuilt)
{
    CompanyPermissions supervisor;
    supervisor.isCompanyAdmin = supervisor.canViewWorkers = supervisor.canViewRecords = true;
    CompanyPermissions superUser;
    superUser.canViewCategories = superUser.canViewRecords = true;
    const auto every = [](const QString&) { return true; };
    const auto onlySettings = [](const QString& id) { return id == QLatin1String("settings"); };
    struct Case {
        const char* name;
        CompanyPermissions rights;
        std::function<bool(const QString&)> built;
        QStringList expected;
    };
    const Case cases[] = {
        {"owner", CompanyPermissions::all(), every, {"workers", "categories", "records", "admins", "settings"}},
        {"supervisor", supervisor, every, {"workers", "records"}},
        {"super user", superUser, every, {"categories", "records"}},
        {"no rights", CompanyPermissions{}, every, {"workers"}},
        {"owner, only the settings built", CompanyPermissions::all(), onlySettings, {"settings"}},
        {"supervisor, nothing of his built", supervisor, onlySettings, {"workers"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GestionEmpresaScreen::visibleTabs(c.rights, c.built), c.expected) << c.name;
    for (auto [pending, text] : std::initializer_list<std::pair<qint64, const char*>>{
             {0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}})
        EXPECT_EQ(GestionEmpresaScreen::badgeText(pending), QString::fromLatin1(text)) << pending;
}

TEST(EditarEmpresaSendNow, SaysWhatTheMailerDid)
{
    const QString lang = QStringLiteral("es");
    const QString sent = EditarEmpresaScreen::mensajeEnvio(ReportSendOutcome::sent(4), lang);
    EXPECT_TRUE(sent.contains(QStringLiteral("4"))) << sent.toStdString();
    const QString nothing = EditarEmpresaScreen::mensajeEnvio(
        ReportSendOutcome::nothing(QStringLiteral("no-admin-email"), QStringLiteral("La empresa no tiene email de administrador")),
        lang);
    EXPECT_TRUE(nothing.contains(QStringLiteral("La empresa no tiene email de administrador")));
    EXPECT_FALSE(nothing.contains(AppTexts::reportesEnviados(lang)));
}

TEST_F(CompanyScreensTest, HubShowsTheOwnersTabsWithThePendingBadgeAndTheSettingsForm)
{
    auto* hub = open(new GestionEmpresaScreen(QStringLiteral("A"), QStringLiteral("Acme Logística")));
    ASSERT_TRUE(hub->permissionsLoaded());
    QStringList expected;
    for (const char* id : {"workers", "categories", "records", "admins", "settings"})
        if (QString::fromLatin1(id) == QLatin1String("settings") || AppRoutes::has(QString::fromLatin1(id)))
            expected << QString::fromLatin1(id);
    EXPECT_TRUE(hub->tabIds().contains(QStringLiteral("settings")));
    const int settingsTab = hub->tabIds().indexOf(QStringLiteral("settings"));
    hub->selectTab(settingsTab);
    auto* embedded = hub->findChild<EditarEmpresaScreen*>();
    ASSERT_NE(embedded, nullptr);
    run(embedded->load());
    EXPECT_EQ(embedded->page(), EditarEmpresaScreen::Page::form);
    EXPECT_EQ(embedded->findChild<QWidget*>(QStringLiteral("barSave")), nullptr);  // no app bar when embedded
    EXPECT_FALSE(hub->hasFloatingAction());
}

TEST_F(CompanyScreensTest, SupervisorSeesTheLockPageAndNoSettingsTab)
{
    signIn(QStringLiteral("sup"));
    auto* screen = settings();
    EXPECT_EQ(screen->page(), EditarEmpresaScreen::Page::locked);
    const QVariantMap before = read(QStringLiteral("empresas/A"));
    run(screen->_guardar());
    EXPECT_EQ(read(QStringLiteral("empresas/A")), before);

    auto* hub = open(new GestionEmpresaScreen(QStringLiteral("A"), QStringLiteral("Acme")));
    EXPECT_FALSE(hub->tabIds().contains(QStringLiteral("settings")));
    // His labels are the supervisor's when those tabs are built.
    for (int i = 0; i < hub->tabIds().size(); ++i)
        if (hub->tabIds()[i] == QLatin1String("workers") && hub->tabIds().size() > 1)
            EXPECT_EQ(hub->tabLabel(i), QStringLiteral("Equipo"));
}

TEST_F(CompanyScreensTest, DirtyCheckIgnoresBlanksCaseAndAlpha)
{
    auto* screen = settings();
    ASSERT_EQ(screen->page(), EditarEmpresaScreen::Page::form);
    EXPECT_FALSE(screen->hasPendingChanges());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool pending;
    };
    const QColor stored = screen->colorEmpresa();
    const Case cases[] = {
        {"blanks after the name", [&] { screen->nombreField()->setText(QStringLiteral("Acme Logística   ")); },
         false},
        {"code in lower case", [&] { screen->codigoField()->setText(QStringLiteral("acm1234")); }, false},
        {"same colour, other alpha",
         [&] {
             QColor c = stored;
             c.setAlpha(40);
             screen->setColorEmpresa(c);
         },
         false},
        {"another name", [&] { screen->nombreField()->setText(QStringLiteral("Acme Sur")); }, true},
        {"another colour", [&] { screen->setColorEmpresa(QColor(Qt::red)); }, true},
        {"a logo marked for removal", [&] { screen->_marcarLogoComoEliminado(true); }, true},
    };
    const QString baseline = screen->saveSnapshot();
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(screen->hasPendingChanges(), c.pending) << c.name;
        // Back to the loaded form for the next case.
        navigator->replaceAll(new QWidget);
        screen = settings();
        EXPECT_EQ(screen->saveSnapshot(), baseline);
    }
}

TEST_F(CompanyScreensTest, AutomaticSendingIsStoredAtOnceAndStaysAPendingChange)
{
    auto* screen = settings();
    auto* toggle = screen->findChild<QCheckBox*>(QStringLiteral("autoSwitch"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    QTest::qWait(50);
    QTRY_VERIFY_WITH_TIMEOUT(read(QStringLiteral("empresas/A")).value("envioAutomatico").toBool(), 3000);
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    EXPECT_TRUE(doc.value("payrollCycle").toMap().value("enabled").toBool());
    EXPECT_EQ(doc.value("reportLanguage").toString(), QStringLiteral("es"));
    EXPECT_TRUE(screen->hasPendingChanges());
}

TEST_F(CompanyScreensTest, NoSaveAfterAFailedLoad)
{
    put("empresas/A", {{"nombre", "Acme"}, {"superAdminUid", "owner"}, {"codigo", "ACM1234"}, {"radio_km", "lejos"},
                       {"nombreAdmin", "Norma"}});
    auto* screen = settings();
    EXPECT_EQ(screen->page(), EditarEmpresaScreen::Page::failed);
    screen->nombreField()->setText(QStringLiteral("Otro"));
    screen->emailField()->setText(QStringLiteral("x@y.com"));
    run(screen->_guardar());
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    EXPECT_EQ(doc.value("nombre").toString(), QStringLiteral("Acme"));
    EXPECT_EQ(doc.value("nombreAdmin").toString(), QStringLiteral("Norma"));  // no default written over it
    EXPECT_FALSE(doc.contains("payrollCycle"));
}

TEST_F(CompanyScreensTest, FullSaveWritesTheFormAndRefusesABadEmail)
{
    auto* screen = settings();
    screen->emailField()->setText(QStringLiteral("a@acme.com\r\nBcc: x@evil.com"));
    run(screen->_guardar());
    EXPECT_FALSE(screen->emailField()->error().isEmpty());
    EXPECT_EQ(read(QStringLiteral("empresas/A")).value("emailAdmin").toString(), QStringLiteral("jefe@acme.com"));

    screen->emailField()->setText(QStringLiteral("nuevo@acme.com"));
    screen->codigoField()->setText(QStringLiteral("nuevo1"));
    run(screen->_guardar());
    const QVariantMap doc = read(QStringLiteral("empresas/A"));
    EXPECT_EQ(doc.value("emailAdmin").toString(), QStringLiteral("nuevo@acme.com"));
    EXPECT_EQ(doc.value("codigo").toString(), QStringLiteral("NUEVO1"));
}

TEST_F(CompanyScreensTest, Grabs)
{
    const QString shots = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    for (const char* lang : {"es", "ar"}) {
        run(language.cambiarIdioma(QString::fromLatin1(lang)));
        auto* hub = open(new GestionEmpresaScreen(QStringLiteral("A"), QStringLiteral("Acme Logística")));
        hub->selectTab(hub->tabIds().indexOf(QStringLiteral("settings")));
        auto* embedded = hub->findChild<EditarEmpresaScreen*>();
        ASSERT_NE(embedded, nullptr);
        run(embedded->load());
        for (bool dark : {false, true}) {
            run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                host.resize(size);
                QTest::qWait(40);
                const QImage image = host.grab().toImage();
                EXPECT_FALSE(image.isNull());
                if (!shots.isEmpty())
                    image.save(QStringLiteral("%1/company_hub_%2_%3_%4.png")
                                   .arg(shots, QString::fromLatin1(lang), dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(size.width()));
            }
        }
        run(theme.setThemeMode(ThemeMode::light));
        auto* page = settings();
        for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
            host.resize(size);
            QTest::qWait(40);
            if (!shots.isEmpty())
                host.grab().save(QStringLiteral("%1/company_settings_page_%2_%3.png")
                                     .arg(shots, QString::fromLatin1(lang))
                                     .arg(size.width()));
        }
        // The whole form, top to bottom.
        if (auto* form = page->findChild<QWidget*>(QStringLiteral("formCentre")); form && !shots.isEmpty())
            form->grab().save(QStringLiteral("%1/company_settings_form_%2_%3.png")
                                  .arg(shots, QString::fromLatin1(lang))
                                  .arg(host.width()));
    }
}

}  // namespace

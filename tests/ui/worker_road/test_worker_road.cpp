// The worker's road in the program's own widgets: role selection, company
// search, worker login and home, with a shift clocked in and out.

#include "screens/clock/home_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/role_selection_screen.h"

#include "navigation/navigator.h"
#include "platform/accounts/account_service.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/geolocation/fake_geolocation.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/async_test.h"
#include "widgets/brand_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>

namespace {

class NoAccounts final : public platform::AccountService {
public:
    std::optional<platform::AccountUser> currentUser() const override { return std::nullopt; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

template <class Pred>
bool waitFor(Pred pred, int ms = 3000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (pred())
            return true;
        QTest::qWait(10);
    }
    return pred();
}

class WorkerRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        language = std::make_unique<LanguageProvider>(nullptr, prefs.get());
        theme = std::make_unique<ThemeProvider>(nullptr, prefs.get());
        skin = std::make_unique<SkinProvider>(nullptr, prefs.get());
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        put("empresas/e1", {{"nombre", "Panadería Sol"}, {"nombreLowercase", "panadería sol"}, {"codigo", "PAN1234"},
                            {"colorHex", "#0E7490"}, {"latitud_centro", 40.0}, {"longitud_centro", -3.0},
                            {"radio_km", 1.0}, {"zona_trabajo", "Obrador"}});
        put("empresas/e1/trabajadores/w1",
            {{"nombre", "Ana Ruiz"}, {"categoria", "Panadera"}, {"pin", PinHasher::hash("1234")}, {"activo", true}});
        put("empresas/e1/trabajadores/w2", {{"nombre", "Luis Gil"}, {"pin", "5678"}, {"activo", true}});
        geo->current = platform::PositionSample{40.0005, -3.0, 6.0, QDateTime::currentDateTimeUtc()};
    }
    void TearDown() override
    {
        window.reset();
        scope.reset();
        AuthProvider::resetForTesting();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void put(const char* path, const QVariantMap& data) { testsupport::run(db->doc(QString::fromUtf8(path)).set(data)); }

    void open(QSize size)
    {
        window = std::make_unique<QWidget>();
        pages = new QStackedLayout(window.get());
        nav = new Navigator(pages, window.get(), window.get());
        nav->replaceAll(new RoleSelectionScreen());
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }
    template <class T>
    T* top() const
    {
        return qobject_cast<T*>(nav->pages().isEmpty() ? nullptr : nav->pages().last());
    }
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();
    std::shared_ptr<platform::FakeGeolocation> geo = std::make_shared<platform::FakeGeolocation>();
    platform::ScopedService<platform::PreferencesStore> prefsScope{prefs};
    platform::ScopedService<cloud::Database> dbScope{db};
    platform::ScopedService<platform::AccountService> accounts{std::make_shared<NoAccounts>()};
    platform::ScopedService<platform::Geolocation> geoScope{geo};
    platform::ScopedService<platform::Connectivity> net{std::make_shared<platform::FakeConnectivity>()};
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::unique_ptr<QWidget> window;
    QStackedLayout* pages = nullptr;
    Navigator* nav = nullptr;
};

TEST_F(WorkerRoadTest, FromRoleSelectionToAShiftClockedInAndOut)
{
    open({1080, 820});
    auto* role = top<RoleSelectionScreen>();
    ASSERT_TRUE(role);
    role->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
    auto* search = top<WorkerCompanySearchScreen>();
    search->searchField()->setText(QStringLiteral("pan"));
    ASSERT_TRUE(waitFor([&] { return search->suggestionRows().size() == 1; }));
    shot(QStringLiteral("01_search_suggestions"));

    qobject_cast<QPushButton*>(search->suggestionRows().first())->click();
    ASSERT_TRUE(waitFor([&] { return top<WorkerLoginScreen>() != nullptr; }));
    auto* login = top<WorkerLoginScreen>();
    testsupport::run(login->loaded());
    ASSERT_EQ(login->workerList()->count(), 2);

    // No worker chosen, then a wrong PIN, then the right one.
    login->mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return login->inlineError()->isVisible(); }));
    login->workerList()->setCurrentIndex(0);
    emit login->workerList()->activated(0);
    login->pinField()->setText(QStringLiteral("0000"));
    login->mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return login->pinField()->text().isEmpty() && login->inlineError()->isVisible(); }));
    shot(QStringLiteral("02_login_wrong_pin"));
    login->pinField()->setText(QStringLiteral("1234"));
    login->mainButton()->click();
    ASSERT_TRUE(waitFor([&] { return top<HomeScreen>() != nullptr; }));
    EXPECT_EQ(nav->pages().size(), 1);  // the whole stack was replaced
    EXPECT_EQ(AuthProvider::workerId, QStringLiteral("w1"));

    auto* home = top<HomeScreen>();
    ASSERT_TRUE(waitFor([&] { return home->state().empresaNombre() == QStringLiteral("Panadería Sol"); }));
    home->clockButton()->click();
    ASSERT_TRUE(waitFor([&] { return home->state().registroActivo().has_value(); }));
    EXPECT_EQ(home->state().registroActivo()->estado, RegistroEstado::aprobado);
    shot(QStringLiteral("03_home_shift_running"));
    home->clockButton()->click();
    ASSERT_TRUE(waitFor([&] { return !home->state().registroActivo().has_value(); }));
    EXPECT_EQ(testsupport::run(db->collection(QStringLiteral("empresas/e1/registros")).get()).size(), 1);
}

TEST_F(WorkerRoadTest, ScreensInDarkArabicAndNarrow)
{
    if (qEnvironmentVariableIsEmpty("KALVENTO_SCREENSHOT_DIR"))
        GTEST_SKIP() << "screenshots only";
    struct Look {
        const char* name;
        bool dark;
        const char* lang;
        QSize size;
    };
    for (const Look& l : {Look{"dark_es_desktop", true, "es", {1080, 820}}, Look{"light_ar_narrow", false, "ar", {420, 820}},
                          Look{"dark_ar_desktop", true, "ar", {1080, 820}}}) {
        theme->setSystemPrefersDark(l.dark);
        testsupport::run(language->cambiarIdioma(QString::fromLatin1(l.lang)));
        open(l.size);
        nav->push(new WorkerCompanySearchScreen());
        QTest::qWait(30);
        shot(QStringLiteral("search_%1").arg(QString::fromLatin1(l.name)));
        auto* login = new WorkerLoginScreen(QStringLiteral("e1"), QStringLiteral("Panadería Sol"), false);
        nav->push(login);
        testsupport::run(login->loaded());
        shot(QStringLiteral("login_%1").arg(QString::fromLatin1(l.name)));
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
        auto* home = new HomeScreen(QStringLiteral("w1"), QStringLiteral("Ana"), QStringLiteral("e1"));
        nav->replaceAll(home);
        waitFor([&] { return !home->state().empresaNombre().isEmpty(); });
        if (!home->state().registroActivo()) {
            home->clockButton()->click();
            waitFor([&] { return home->state().registroActivo().has_value(); });
        }
        shot(QStringLiteral("home_%1").arg(QString::fromLatin1(l.name)));
        window.reset();
    }
}

}  // namespace

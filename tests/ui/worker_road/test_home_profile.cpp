// The home screen's pages and the worker's profile page: settings handed
// back to the home screen and stored, the PIN change, and the look of the
// profile in every language direction, brightness and skin.

#include "navigation/app_routes.h"
#include "screens/clock/home_screen.h"
#include "screens/profile/worker_profile_screen.h"

#include "navigation/navigator.h"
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
#include "support/fake_accounts.h"
#include "widgets/app_dropdown.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/page_strip.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTest>

namespace {

template <class Pred>
bool waitUntil(Pred pred, int ms = 3000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (pred())
            return true;
        QTest::qWait(10);
    }
    return pred();
}

class HomeProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        language = std::make_unique<LanguageProvider>(nullptr, prefs.get());
        theme = std::make_unique<ThemeProvider>(nullptr, prefs.get());
        skin = std::make_unique<SkinProvider>(nullptr, prefs.get());
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        for (const char* e : {"e1", "e2"}) {
            put(QStringLiteral("empresas/") + e, {{"nombre", QStringLiteral("Panadería ") + e}, {"colorHex", "#0E7490"}});
            put(QStringLiteral("empresas/%1/trabajadores/w1").arg(e),
                {{"nombre", "Ana Ruiz"}, {"categoria", "Panadera"}, {"pin", PinHasher::hash("1234")},
                 {"activo", true}, {"empresasAsignadas", QStringList{"e1", "e2"}}});
        }
        // The worker's confirmed session in e1.
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
    }
    void TearDown() override
    {
        window.reset();
        scope.reset();
        AuthProvider::resetForTesting();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    void put(const QString& path, const QVariantMap& data) { testsupport::run(db->doc(path).set(data)); }
    QVariantMap read(const QString& path) { return testsupport::run(db->doc(path).get()).data(); }

    HomeScreen* open(QSize size)
    {
        window = std::make_unique<QWidget>();
        pages = new QStackedLayout(window.get());
        nav = new Navigator(pages, window.get(), window.get());
        auto* home = new HomeScreen(QStringLiteral("w1"), QStringLiteral("Ana Ruiz"), QStringLiteral("e1"));
        nav->replaceAll(home);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return home;
    }
    WorkerProfileScreen* openProfile(HomeScreen* home)
    {
        home->findChild<QAbstractButton*>(QStringLiteral("ajustes"))->click();
        EXPECT_TRUE(waitUntil([&] { return home->profile() != nullptr && home->pages()->isSettled(); }));
        WorkerProfileScreen* p = home->profile();
        EXPECT_TRUE(waitUntil([&] { return p && p->trabajador().has_value(); }));
        return p;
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
    platform::ScopedService<platform::AccountService> accounts{std::make_shared<testsupport::FakeAccounts>()};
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

TEST_F(HomeProfileTest, PagesAndSettingsHandedBackToTheHomeScreen)
{
    HomeScreen* home = open({1080, 820});
    // The dashboard, the report page when the report screen is registered,
    // and the profile last.
    const int expectedPages = AppRoutes::has(QString::fromLatin1(Routes::reporteMensual)) ? 3 : 2;
    EXPECT_EQ(home->pages()->count(), expectedPages);
    EXPECT_EQ(home->bottomBar()->count(), expectedPages);
    EXPECT_EQ(home->profile(), nullptr);  // built when first shown

    home->bottomBar()->item(expectedPages - 1)->click();
    ASSERT_TRUE(waitUntil([&] { return home->profile() != nullptr; }));
    WorkerProfileScreen* profile = home->profile();
    ASSERT_TRUE(waitUntil([&] { return profile->trabajador().has_value(); }));
    EXPECT_EQ(profile->findChild<QLabel*>(QStringLiteral("nombre"))->text(), QStringLiteral("Ana Ruiz"));

    auto* objetivo = profile->findChild<AppDropdown*>(QStringLiteral("objetivo"));
    EXPECT_EQ(objetivo->count(), 18);
    EXPECT_EQ(objetivo->currentValue().toInt(), 160);
    objetivo->setCurrentValue(200);
    emit objetivo->activated(objetivo->currentIndex());
    EXPECT_EQ(home->state().objetivoMensual(), 200);
    EXPECT_EQ(prefs->getInt(QStringLiteral("objetivo_mensual")).value_or(0), 200);

    auto* intervalo = profile->findChild<AppDropdown*>(QStringLiteral("intervalo"));
    QComboBox* combo = intervalo->comboBox();
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Nunca"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Cada 1min"));
    EXPECT_EQ(combo->itemText(combo->findData(120)), QStringLiteral("Cada 2h"));
    intervalo->setCurrentValue(0);
    emit intervalo->activated(intervalo->currentIndex());
    EXPECT_EQ(home->state().notificacionIntervalo(), 0);
    EXPECT_EQ(prefs->getInt(QStringLiteral("notificacion_intervalo")).value_or(-1), 0);
    EXPECT_FALSE(home->state().notificacionesActivas());

    // Back to the dashboard: the top bar shows again.
    home->bottomBar()->item(0)->click();
    ASSERT_TRUE(waitUntil([&] { return home->pages()->isSettled(); }));
    EXPECT_EQ(home->pages()->currentIndex(), 0);
}

TEST_F(HomeProfileTest, InitialsAndFormats)
{
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"ana maría ruiz", "AM"}, {"  luis  ", "L"}, {"ana  ruiz", "AR"}, {"   ", "?"}, {"", "?"}};
    for (const auto& c : cases)
        EXPECT_EQ(WorkerProfileScreen::iniciales(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
    EXPECT_EQ(HomeScreen::formatearIntervalo(90, QStringLiteral("es")), QStringLiteral("1h"));
    EXPECT_EQ(HomeScreen::formatearIntervalo(30, QStringLiteral("es")), QStringLiteral("30min"));
}

TEST_F(HomeProfileTest, PinFormChecksBeforeWriting)
{
    HomeScreen* home = open({1080, 820});
    WorkerProfileScreen* profile = openProfile(home);
    ASSERT_TRUE(profile);
    const QString before = read(QStringLiteral("empresas/e2/trabajadores/w1")).value("pin").toString();
    auto* actual = profile->findChild<QLineEdit*>(QStringLiteral("pinActual"));
    auto* nuevo = profile->findChild<QLineEdit*>(QStringLiteral("pinNuevo"));
    auto* confirm = profile->findChild<QLineEdit*>(QStringLiteral("pinConfirm"));
    auto* boton = profile->findChild<QPushButton*>(QStringLiteral("actualizarPin"));
    auto* error = profile->findChild<QLabel*>(QStringLiteral("pinError"));
    EXPECT_FALSE(boton->isEnabled());
    QTest::keyClicks(nuevo, QStringLiteral("1234567"));
    EXPECT_EQ(nuevo->text(), QStringLiteral("123456"));  // at most six

    const struct {
        const char* actual;
        const char* nuevo;
        const char* confirm;
        const char* error;
    } cases[] = {
        {"1234", "123", "123", "El PIN debe tener al menos 4 dígitos"},
        {"1234", "5555", "5556", "Los PINs no coinciden"},
        {"0000", "5555", "5555", "PIN actual incorrecto"},
    };
    for (const auto& c : cases) {
        actual->setText(QString::fromUtf8(c.actual));
        nuevo->setText(QString::fromUtf8(c.nuevo));
        confirm->setText(QString::fromUtf8(c.confirm));
        ASSERT_TRUE(boton->isEnabled());
        boton->click();
        ASSERT_TRUE(waitUntil([&] { return !error->text().isEmpty(); })) << c.error;
        EXPECT_EQ(error->text(), QString::fromUtf8(c.error));
    }
    // A correction clears the message.
    confirm->setText(QStringLiteral("5"));
    EXPECT_TRUE(error->text().isEmpty());
    EXPECT_EQ(read(QStringLiteral("empresas/e2/trabajadores/w1")).value("pin").toString(), before);
}

TEST_F(HomeProfileTest, ProfileInEveryLookForTheEye)
{
    if (qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "only takes pictures";
    for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
        HomeScreen* home = open(size);
        openProfile(home);
        QTest::qWait(100);
        for (const char* lang : {"es", "ar"}) {
            testsupport::run(language->cambiarIdioma(QString::fromLatin1(lang)));
            for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
                testsupport::run(theme->setThemeMode(mode));
                for (AppSkin s : AppSkins::all) {
                    testsupport::run(skin->setSkin(s));
                    QCoreApplication::processEvents();
                    const QString name = QStringLiteral("profile_%1_%2_%3_%4")
                                             .arg(size.width())
                                             .arg(QString::fromLatin1(lang), ThemeProvider::storedName(mode),
                                                  AppSkins::storageId(s));
                    shot(name);
                    // The whole page, lower sections included.
                    home->profile()->findChild<QWidget*>(QStringLiteral("page"))->grab().save(
                        qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR") + QLatin1Char('/') + name
                        + QStringLiteral("_full.png"));
                }
            }
        }
        testsupport::run(language->cambiarIdioma(QStringLiteral("es")));
        testsupport::run(theme->setThemeMode(ThemeMode::light));
        testsupport::run(skin->setSkin(AppSkin::defaultSkin));
        home->pages()->setCurrentIndex(0, false);
        QCoreApplication::processEvents();
        shot(QStringLiteral("home_%1").arg(size.width()));
    }
}

}  // namespace

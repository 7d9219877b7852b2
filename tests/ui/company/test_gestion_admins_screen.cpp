#include "screens/company/gestion_admins_screen.h"

#include "navigation/navigator.h"
#include "platform/accounts/account_service.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "widgets/app_text_field.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStackedLayout>

namespace {

class AdminsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        db = cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        theme.setSystemPrefersDark(false);
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"},
                           {"admins", QVariantList{"boss", "sup", "ghost"}},
                           {"pendingAdminEmails", QVariantList{"nuevo@x.com"}}});
        put("users/boss/perfil/data", {{"rol", "superAdmin"}, {"nombre", "Jefa"}, {"empresasAdmin", QVariantList{"E"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"nombre", "Sara"}, {"email", "sara@x.com"},
                                      {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}, {"displayName", "Sol"}});
        host.resize(1080, 820);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
    }
    void TearDown() override
    {
        navigator.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        AuthProvider::resetForTesting();
    }
    void put(const QString& path, const QVariantMap& data) { testsupport::run(db->doc(path).set(data)); }
    void signIn(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts->user = u;
    }
    GestionAdminsScreen* open()
    {
        auto* screen = new GestionAdminsScreen(QStringLiteral("E"));
        navigator->replaceAll(screen);
        host.show();
        EXPECT_TRUE(testsupport::waitUntil([&] { return screen->loaded(); }));
        return screen;
    }

    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    std::shared_ptr<cloud::Database> db;
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
};

TEST_F(AdminsScreenTest, OwnerSeesEveryListedUidPendingAndSuperUsers)
{
    signIn("boss");
    GestionAdminsScreen* screen = open();
    ASSERT_TRUE(screen->puedeGestionar());
    EXPECT_EQ(screen->overview().admins.size(), 3) << "a uid without a profile gets a card too";
    EXPECT_EQ(screen->overview().pendingEmails, QStringList{"nuevo@x.com"});
    ASSERT_EQ(screen->superUsers().size(), 1);

    // An e-mail no account uses waits as pending.
    screen->emailField()->lineEdit()->setText(" Otra@X.com ");
    testsupport::run(screen->addByEmail());
    EXPECT_TRUE(screen->overview().pendingEmails.contains("otra@x.com"));
    EXPECT_EQ(screen->overview().admins.size(), 3);
}

TEST_F(AdminsScreenTest, SupervisorIsTurnedAway)
{
    signIn("sup");
    GestionAdminsScreen* screen = open();
    EXPECT_FALSE(screen->puedeGestionar());
    EXPECT_TRUE(screen->overview().admins.isEmpty());
}

TEST_F(AdminsScreenTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    signIn("boss");
    open();
    for (const char* code : {"es", "ar"}) {
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(code)));
        for (bool dark : {false, true}) {
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (const QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                host.resize(size);
                testsupport::waitUntil([] { return false; }, 100);
                host.grab().save(QStringLiteral("%1/admins_%2_%3_%4.png")
                                     .arg(dir, QLatin1String(code), dark ? "dark" : "light",
                                          size.width() > 500 ? "desktop" : "narrow"));
            }
        }
    }
}

}  // namespace

#include "screens/company/record_cleanup_panel.h"

namespace {

TEST_F(AdminsScreenTest, CleanupRowsOnlyForOwners)
{
    for (const char* who : {"sup", "boss"}) {
        signIn(QString::fromLatin1(who));
        RecordCleanupPanel panel(QStringLiteral("E"), QStringLiteral("Eme"));
        panel.show();
        testsupport::waitUntil([] { return false; }, 100);
        EXPECT_EQ(panel.rowsShown(), QByteArray(who) == "boss") << who;
    }
}

}  // namespace

// The super administrator's profile page over a temporary store: reached
// from the workspace's profile chip (only a super administrator has it),
// loads and counts, saves only after a load, keeps the stored photo when an
// upload fails; grabs in light and dark, Spanish and Arabic, desktop and
// narrow.

#include "screens/onboarding/welcome_screen.h"
#include "screens/profile/super_admin_profile_screen.h"
#include "services/onboarding/workspace_data.h"

#include "support/async_test.h"
#include "support/screen_test.h"
#include "widgets/app_avatar.h"
#include "widgets/app_text_field.h"
#include "widgets/toast_service.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace {

using testsupport::run;

// Checks the profile page by driving the real screen over a seeded store and reading both its
// widgets and the stored profile back. A test usually signs an account in, lets open() show the
// page and wait for its load, then runs the page's own coroutines and reads users/boss/perfil/data
// again. The photo uploader and the avatar's image loader are static hooks that outlive a single
// test, so TearDown empties them before the base class takes the rest down; otherwise one test's
// fake would still answer in the next.
class SuperAdminProfileScreenTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        put("empresas/E", {{"nombre", "Eme"}, {"superAdminUid", "boss"}, {"activo", true}});
        put("empresas/E/trabajadores/a", {{"activo", true}, {"nombre", "A"}});
        put("empresas/E/trabajadores/b", {{"activo", true}, {"nombre", "B"}});
        // The photo address and the role are seeded so that later reads can tell a partial save
        // from one that overwrote the document. The company list names E twice on purpose, for the
        // count in the load test.
        put("users/boss/perfil/data", {{"rol", "superAdmin"},
                                       {"nombre", "Ana María López"},
                                       {"email", "boss@x.com"},
                                       {"telefono", "600"},
                                       {"fotoUrl", "http://127.0.0.1/vieja.jpg"},
                                       {"empresasAdmin", QVariantList{"E", "E"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
        // No network in tests: pictures answer nothing.
        AppAvatar::setImageLoader([](AppAvatar*, const QUrl&, std::function<void(const QPixmap&)>) {});
    }
    void TearDown() override
    {
        SuperAdminProfileScreen::setPhotoUploader({});
        AppAvatar::setImageLoader({});
        ScreenTest::TearDown();
    }
    // Waits only for the page to leave its loading state, so both a form and a failed page come
    // back and the caller checks which it got. EXPECT is used because a fatal ASSERT cannot return
    // from a function with a result.
    SuperAdminProfileScreen* open()
    {
        auto* screen = show(new SuperAdminProfileScreen);
        EXPECT_TRUE(testsupport::waitUntil([&] { return screen->page() != SuperAdminProfileScreen::Page::loading; }));
        return screen;
    }
};

TEST_F(SuperAdminProfileScreenTest, WorkspaceChipOpensTheProfileOnlyForTheSuperAdministrator)
{
    for (const char* who : {"sup", "boss"}) {
        signIn(QString::fromLatin1(who));
        auto* welcome = show(new WelcomeScreen);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
        // QByteArray compares the characters; comparing the bare pointers with == would depend on
        // where the literals are stored. The account "sup" administers E too, so its hidden chip
        // shows that the role decides, not the company list.
        const bool boss = QByteArray(who) == "boss";
        EXPECT_EQ(welcome->profileChip()->isVisibleTo(welcome), boss) << who;
        if (boss) {
            welcome->profileChip()->click();
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return qobject_cast<SuperAdminProfileScreen*>(nav->topPage()) != nullptr; }));
        }
    }
}

TEST_F(SuperAdminProfileScreenTest, LoadsCountsAndSavesOnlyNameAndPhone)
{
    signIn("boss");
    auto* screen = open();
    ASSERT_EQ(screen->page(), SuperAdminProfileScreen::Page::form);
    EXPECT_EQ(screen->nombreField()->text(), QStringLiteral("Ana María López"));
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("boss@x.com"));
    EXPECT_FALSE(screen->emailField()->isEnabled());
    EXPECT_EQ(screen->perfil().totalEmpresas, 1) << "a company listed twice counts once";
    // Counting E once per listing would give 4 here; the two workers a and b are counted once.
    EXPECT_EQ(screen->perfil().totalTrabajadores, 2);
    EXPECT_EQ(screen->avatar()->imageUrl(), QUrl(QStringLiteral("http://127.0.0.1/vieja.jpg")));
    // The selected theme button follows the mode, also when set elsewhere.
    run(theme.setThemeMode(ThemeMode::dark));
    EXPECT_TRUE(screen->themeButtons()[1]->isChecked());
    EXPECT_FALSE(screen->themeButtons()[0]->isChecked());

    // The spaces around both values test the trimming: " Ana López " must be stored as "Ana López"
    // and "611 " as "611".
    screen->nombreField()->setText(QStringLiteral(" Ana López "));
    screen->telefonoField()->setText(QStringLiteral("611 "));
    run(screen->_guardarCambios());
    const QVariantMap d = read(QStringLiteral("users/boss/perfil/data"));
    EXPECT_EQ(d.value("nombre").toString(), QStringLiteral("Ana López"));
    EXPECT_EQ(d.value("telefono").toString(), QStringLiteral("611"));
    EXPECT_EQ(d.value("fotoUrl").toString(), QStringLiteral("http://127.0.0.1/vieja.jpg"));
    // The save writes into the existing document, so the role, which the form has no field for,
    // must still be there.
    EXPECT_EQ(d.value("rol").toString(), QStringLiteral("superAdmin"));
    // A fresh workspace takes the page's place.
    EXPECT_TRUE(testsupport::waitUntil([&] { return qobject_cast<WelcomeScreen*>(nav->topPage()) != nullptr; }));
}

TEST_F(SuperAdminProfileScreenTest, NoSaveWithoutALoad)
{
    accounts->user.reset();  // the load cannot read a profile
    auto* screen = open();
    EXPECT_EQ(screen->page(), SuperAdminProfileScreen::Page::failed);
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // Signing in after the failed load removes the missing account as a reason for refusing. What
    // must still block the save is that this page never loaded a profile.
    signIn("boss");
    // An empty name is what an unfilled form would write over the stored one. The save is called
    // directly because the disabled button would not pass a click on.
    screen->nombreField()->setText(QString());
    run(screen->_guardarCambios());
    EXPECT_FALSE(run(screen->_guardarPerfil(FotoPerfilCambio::remove)));
    const QVariantMap d = read(QStringLiteral("users/boss/perfil/data"));
    EXPECT_EQ(d.value("nombre").toString(), QStringLiteral("Ana María López"));
    EXPECT_EQ(d.value("fotoUrl").toString(), QStringLiteral("http://127.0.0.1/vieja.jpg"));
    // A successful save puts a workspace in the page's place, so the page still being on top shows
    // that nothing was saved.
    EXPECT_EQ(nav->topPage(), screen);
}

TEST_F(SuperAdminProfileScreenTest, FailedUploadKeepsTheStoredPhotoAndSaysSo)
{
    signIn("boss");
    auto* screen = open();
    const QString picked = dir.filePath(QStringLiteral("nueva.png"));
    // A real picture file is written because subirFoto takes a path. A new QImage holds undefined
    // pixels until it is filled.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(picked));

    // An empty optional is how the uploader reports failure.
    SuperAdminProfileScreen::setPhotoUploader([](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    run(screen->subirFoto(picked));
    EXPECT_EQ(read(QStringLiteral("users/boss/perfil/data")).value("fotoUrl").toString(),
              QStringLiteral("http://127.0.0.1/vieja.jpg"));
    EXPECT_EQ(screen->avatar()->imageUrl(), QUrl(QStringLiteral("http://127.0.0.1/vieja.jpg")))
        << "the page shows the photo there still is";
    ASSERT_TRUE(ToastService::current());

    // A URL stores it together with the name the field holds now.
    SuperAdminProfileScreen::setPhotoUploader(
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("http://127.0.0.1/nueva.jpg"); });
    // The name is changed but not saved first, so finding "Ana" in the store proves that the photo
    // save carried the field's current text with it.
    screen->nombreField()->setText(QStringLiteral("Ana"));
    run(screen->subirFoto(picked));
    QVariantMap d = read(QStringLiteral("users/boss/perfil/data"));
    EXPECT_EQ(d.value("fotoUrl").toString(), QStringLiteral("http://127.0.0.1/nueva.jpg"));
    EXPECT_EQ(d.value("nombre").toString(), QStringLiteral("Ana"));

    run(screen->eliminarFoto());
    d = read(QStringLiteral("users/boss/perfil/data"));
    // Removing the photo keeps the key and stores null. QVariantMap also returns a null value for
    // an absent key, so isNull() alone could not tell the two apart.
    EXPECT_TRUE(d.contains("fotoUrl") && d.value("fotoUrl").isNull());
    EXPECT_FALSE(screen->avatar()->hasImage());
}

TEST_F(SuperAdminProfileScreenTest, Grabs)
{
    signIn("boss");
    auto* welcome = show(new WelcomeScreen);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !welcome->data().cargando(); }));
    grabAll(QStringLiteral("welcome_profile_chip"), {},
            [&](const QString&, bool, QSize) { EXPECT_TRUE(welcome->profileChip()->isVisibleTo(welcome)); });
    auto* screen = open();
    // Two columns start at a width of 1024; a window of 1023 would still have one. The workspace
    // was grabbed before open() showed the profile, since each grab takes what the window shows
    // then.
    if (!grabAll(QStringLiteral("superadmin_profile"), {}, [&](const QString&, bool, QSize size) {
            EXPECT_EQ(screen->twoColumns(), size.width() >= 1024);
        }))
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
}

}  // namespace

// The worker's profile page as he sees it: its loading, the header in the
// form of each skin and window, the avatar's initials and camera badge, the
// rows of the settings card, the language confirmation, the PIN marks, and
// what happens to the photo without an account or when its deletion fails.

#include "screens/clock/home_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/editar_trabajador_screen_args.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "services/pin_hasher.h"
#include "services/workers/cambio_empresa_service.h"
#include "services/workers/trabajador_admin_service.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/language_selector_tile.h"
#include "widgets/network_image.h"
#include "widgets/page_strip.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testsupport::waitUntil;

// Puts one company and one of its workers in the store, then brings a test to the profile the way
// a worker gets there: home first, then its settings button. A test that needs other documents,
// another skin or a failing store must arrange them before the step that loads the page.
class WorkerProfilePageTest : public testsupport::ScreenTest {
protected:
    // The base is set up first and the documents are written before a screen exists, so the first
    // load of the home already finds them.
    void SetUp() override
    {
        ScreenTest::SetUp();
        // Only the logo for the light theme is given. The badge test needs the dark one to be
        // absent, so adding it here would take away what that test checks.
        put(QStringLiteral("empresas/e1"), {{"nombre", "Panadería Sol"},
                                            {"colorHex", "#0E7490"},
                                            {"logoLightUrl", "http://127.0.0.1:9/logo-claro.png"}});
        // The later tests lean on these values: the two-word name gives the initials AR, the PIN
        // is stored as a hash, there is no fotoUrl, and e1 is the only company assigned.
        put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"},
                                                            {"categoria", "Panadera"},
                                                            {"pin", PinHasher::hash("1234")},
                                                            {"activo", true},
                                                            {"empresasAsignadas", QStringList{"e1"}}});
        // The session's ids are static and are set here by hand, with no login and no account
        // signed in. They must name the same worker and company as the HomeScreen built in
        // openHome.
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
    }

    // Returns once the company's name has reached the home's state, so its first load is past that
    // point. The check is an EXPECT because the ASSERT macros return without a value and cannot be
    // used in a function that returns one; a timeout is therefore recorded and the test goes on.
    HomeScreen* openHome(QSize size = {1080, 820})
    {
        home_ = new HomeScreen(
            {.workerId = testsupport::workerId("w1"), .workerName = "Ana Ruiz", .empresaId = testsupport::empresaId("e1")});
        openWindow(home_, size);
        EXPECT_TRUE(waitUntil([&] { return home_->state().empresaNombre() == QStringLiteral("Panadería Sol"); }));
        return home_;
    }
    // Opens a new home each time and follows its settings button to the profile. With
    // waitForSections false, a finished load is enough even if it failed, because cargasTerminadas
    // counts failed loads too; seccionesListas becomes true only after one that worked.
    WorkerProfileScreen* openProfile(QSize size = {1080, 820}, bool waitForSections = true)
    {
        openHome(size);
        home_->findChild<QAbstractButton*>(QStringLiteral("ajustes"))->click();
        // The profile is null until the home has made it, so that is tested first. Waiting for the
        // pages to settle keeps the checks that follow from running while the page is still
        // changing.
        EXPECT_TRUE(waitUntil([&] { return home_->profile() != nullptr && home_->pages()->isSettled(); }));
        WorkerProfileScreen* p = home_->profile();
        EXPECT_TRUE(waitUntil([&] { return p->cargasTerminadas() > 0 && (!waitForSections || p->seccionesListas()); }));
        return p;
    }
    // The home opened last. A test that calls openProfile in a loop gets a new one in each pass,
    // so a pointer kept from an earlier pass must not be used.
    HomeScreen* home_ = nullptr;
};

// A load that fails shows the header and the settings; the lower sections
// keep their small spinner. One that works shows them a frame later.
TEST_F(WorkerProfilePageTest, LowerSectionsShowOnlyAfterALoadThatWorked)
{
    // The home is opened on its own here, not through openProfile: the single failure has to be
    // armed after the home's company was read and before the profile starts its load, or the home
    // could use it up.
    openHome();
    db->failNextOperations(QStringLiteral("unavailable"), 1);
    home_->findChild<QAbstractButton*>(QStringLiteral("ajustes"))->click();
    // Waits for a load to end, not for the sections: after a failure seccionesListas would stay
    // false and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return home_->profile() && home_->profile()->cargasTerminadas() > 0; }));
    WorkerProfileScreen* p = home_->profile();
    // The lower sections appear a frame after a good load, so some time must pass before their
    // absence means anything.
    settle(50);
    EXPECT_FALSE(p->muestraSpinner());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("heroCard"))->isVisible());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("objetivo"))->isVisible());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("lowerSpinner"))->isVisible());
    EXPECT_FALSE(p->findChild<QWidget*>(QStringLiteral("lowerSections"))->isVisible());

    // The one armed failure is spent, so this second load works. It is started without being
    // awaited, which is why the result is waited for below.
    async::reportingFailures(p->cargarDatos());
    ASSERT_TRUE(waitUntil([&] { return p->seccionesListas(); }));
    EXPECT_FALSE(p->findChild<QWidget*>(QStringLiteral("lowerSpinner"))->isVisible());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("cambiarEmpresa"))->isVisible());
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("seguridadCard"))->isVisible());
}

// The header's form follows the skin (a gradient row with its strip, or a
// centred column with the active pill and the company badge) and the window
// (compact under 390 wide or 760 high).
TEST_F(WorkerProfilePageTest, HeaderFollowsTheSkinAndTheWindow)
{
    // The sizes sit on both sides of the limits: 389 wide is compact, 759 high is compact, and
    // exactly 390 by 760 is not. The avatar's width depends on both skin and form: 92 or 82 in the
    // default skin, 88 or 80 in the two others tried.
    const struct {
        AppSkin skin;
        QSize size;
        bool compacto;
        int avatar;
    } cases[] = {
        {AppSkin::defaultSkin, {1080, 820}, false, 92}, {AppSkin::defaultSkin, {389, 900}, true, 82},
        {AppSkin::defaultSkin, {1200, 759}, true, 82},  {AppSkin::defaultSkin, {390, 760}, false, 92},
        {AppSkin::titanium, {1080, 820}, false, 88},    {AppSkin::monochrome, {389, 900}, true, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                         .arg(AppSkins::storageId(c.skin))
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .toStdString());
        // The skin is set before the page is opened, so the header is built in the form under
        // test.
        testsupport::run(skin.setSkin(c.skin));
        WorkerProfileScreen* p = openProfile(c.size);
        settle(30);
        EXPECT_EQ(p->headerCompacto(), c.compacto);
        EXPECT_EQ(p->avatar()->width(), c.avatar);
        // Each of the four parts belongs to one form only, so they are checked in pairs: strip and
        // chip for the default skin, pill and badge for the others. A header showing parts of both
        // forms fails.
        const bool plain = c.skin != AppSkin::defaultSkin;
        EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("heroStrip"))->isVisible(), !plain);
        EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("empresaChip"))->isVisible(), !plain);
        EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("activoPill"))->isVisible(), plain);
        EXPECT_EQ(p->findChild<QWidget*>(QStringLiteral("empresaBadge"))->isVisible(), plain);
        EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("nombre"))->text(), QStringLiteral("Ana Ruiz"));
        // Both initials of the name.
        EXPECT_EQ(p->avatar()->shownInitials(), QStringLiteral("AR"));
        EXPECT_TRUE(p->cameraBadge()->isVisible());
    }
}

// The badge shows the logo for the brightness, else the other one.
TEST_F(WorkerProfilePageTest, CompanyBadgeTakesTheLogoOfEitherBrightness)
{
    // The badge is part of the centred header, which the default skin does not show, so another
    // skin is needed.
    testsupport::run(skin.setSkin(AppSkin::titanium));
    // Dark mode asks for the dark logo. The company has none, so the light one must be taken
    // instead of leaving the tile empty.
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    WorkerProfileScreen* p = openProfile();
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("empresaLogoTile"))->isVisible());
    // Compares the address handed to the widget, so the result does not depend on the picture
    // being fetched.
    EXPECT_EQ(p->findChild<NetworkImage*>(QStringLiteral("empresaLogo"))->url(),
              QStringLiteral("http://127.0.0.1:9/logo-claro.png"));
    EXPECT_EQ(p->findChild<QLabel*>(QStringLiteral("empresaBadgeName"))->text(), QStringLiteral("Panadería Sol"));
}

// The camera badge and the rows speak the language of the moment.
TEST_F(WorkerProfilePageTest, RowsAndTheCameraBadgeAreInTheLanguage)
{
    WorkerProfileScreen* p = openProfile();
    // The language changes while the profile stays open, so the texts have to follow without the
    // page being opened again.
    for (const char* code : {"es", "ar", "de"}) {
        const QString lang = QString::fromLatin1(code);
        testsupport::run(language.cambiarIdioma(lang));
        EXPECT_EQ(p->cameraBadge()->accessibleName(), AppTexts::fotoDePerfil(lang));
        // The row is looked up again in each pass, so the test still holds if the change of
        // language rebuilds it.
        auto* editar = p->findChild<QAbstractButton*>(QStringLiteral("editarPerfil"));
        ASSERT_TRUE(editar);
        QStringList texts;
        // The row's title and its second line are separate labels. Their texts are gathered first,
        // so the checks do not depend on the order of the labels.
        for (QLabel* l : editar->findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(AppTexts::editarPerfil(lang)));
        EXPECT_TRUE(texts.contains(AppTexts::nombreCategoriaPIN(lang)));
    }
}

// "Editar perfil" opens the worker's own editor; when it closes the home
// reads everything again.
TEST_F(WorkerProfilePageTest, EditProfileOpensTheEditorAndTheHomeReloadsAfter)
{
    // The editor is reached through a registered route; where none is registered the tap has
    // nothing to open, and the test is skipped rather than failed.
    if (!AppRoutes::has<EditarTrabajadorScreenArgs>())
        GTEST_SKIP() << "no worker editor";
    WorkerProfileScreen* p = openProfile();
    p->findChild<QAbstractButton*>(QStringLiteral("editarPerfil"))->click();
    ASSERT_TRUE(waitUntil([&] { return top<EditarTrabajadorScreen>() != nullptr; }));
    // The worker's own editor must open in the mode for personal data, since the same screen has
    // other modes.
    EXPECT_EQ(top<EditarTrabajadorScreen>()->modo(), TrabajadorAdminService::Modo::datosPersonales);
    // Saved meanwhile (as the editor does), then closed.
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana María Ruiz"},
                                                        {"categoria", "Panadera"},
                                                        {"pin", PinHasher::hash("1234")},
                                                        {"activo", true},
                                                        {"empresasAsignadas", QStringList{"e1"}}});
    nav->close(top<EditarTrabajadorScreen>(), true);
    // The new name was only written to the store, so seeing it in the state proves that the home
    // read the worker again.
    ASSERT_TRUE(waitUntil([&] { return home_->state().workerName() == QStringLiteral("Ana María Ruiz"); }));
    EXPECT_EQ(home_->titleLabel()->text(), QStringLiteral("Ana María Ruiz · Panadería Sol"));
    // The profile has its own label and may catch up later than the home's state, so it gets its
    // own wait.
    ASSERT_TRUE(waitUntil(
        [&] { return p->findChild<QLabel*>(QStringLiteral("nombre"))->text() == QStringLiteral("Ana María Ruiz"); }));
    // The initials come from the first two words, not from the first and last: "Ana María Ruiz"
    // gives AM, not AR.
    EXPECT_EQ(p->avatar()->shownInitials(), QStringLiteral("AM"));
}

// The language confirmation is written in the language the sheet was
// opened in.
TEST_F(WorkerProfilePageTest, LanguageChangeIsConfirmedInTheLanguageItLeft)
{
    WorkerProfileScreen* p = openProfile();
    p->findChild<QAbstractButton*>(QStringLiteral("idioma"))->click();
    LanguageSheet* sheet = nullptr;
    // The predicate stores what it finds in sheet as it tests it, so the pointer is ready for use
    // once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<LanguageSheet*>()) != nullptr; }));
    testsupport::run(sheet->choose(QStringLiteral("en")));
    EXPECT_EQ(language.languageCode(), QStringLiteral("en"));
    ASSERT_TRUE(SnackBarService::current());
    // The language is already "en" here, yet the sentence is Spanish, while the chosen language is
    // named in its own words.
    EXPECT_EQ(SnackBarService::current()->text(), QStringLiteral("Idioma cambiado a 🇬🇧 English"));
}

// Each PIN field's mark follows the typing; the button needs all three.
TEST_F(WorkerProfilePageTest, PinMarksFollowTheTyping)
{
    WorkerProfileScreen* p = openProfile();
    auto* actual = p->findChild<QLineEdit*>(QStringLiteral("pinActual"));
    auto* nuevo = p->findChild<QLineEdit*>(QStringLiteral("pinNuevo"));
    auto* confirm = p->findChild<QLineEdit*>(QStringLiteral("pinConfirm"));
    auto* boton = p->findChild<QAbstractButton*>(QStringLiteral("actualizarPin"));
    // The first two marks want four characters: "12" and "567" get none, "1234" and "5678" do. The
    // third also wants both entries equal and long enough, so "567" twice stays unmarked. Letters
    // count as well as digits. The button looks only at whether the three fields are filled:
    // "1234/567/567" enables it with two marks missing, and an empty first field disables it.
    const struct {
        const char *a, *n, *c;
        bool ma, mn, mc, enabled;
    } cases[] = {
        {"", "", "", false, false, false, false},         {"12", "", "", false, false, false, false},
        {"1234", "567", "567", true, false, false, true}, {"1234", "5678", "567", true, true, false, true},
        {"1234", "5678", "5678", true, true, true, true}, {"1234", "abcd", "abcd", true, true, true, true},
        {"", "5678", "5678", false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.a, c.n, c.c).toStdString());
        // Each pass sets the three fields, so nothing is left from the case before. setText sends
        // textChanged but not textEdited, so marks driven by the latter alone would not move here.
        actual->setText(QString::fromLatin1(c.a));
        nuevo->setText(QString::fromLatin1(c.n));
        confirm->setText(QString::fromLatin1(c.c));
        // The marks are numbered in the order of the fields: current PIN, new PIN, repeated PIN.
        EXPECT_EQ(p->pinFieldMarked(0), c.ma);
        EXPECT_EQ(p->pinFieldMarked(1), c.mn);
        EXPECT_EQ(p->pinFieldMarked(2), c.mc);
        EXPECT_EQ(boton->isEnabled(), c.enabled);
    }
}

// A photo is uploaded only for a signed-in account; a PIN session is told
// its session cannot, and nothing is stored.
TEST_F(WorkerProfilePageTest, APhotoUploadNeedsASignedInAccount)
{
    WorkerProfileScreen* p = openProfile();
    QTemporaryDir pics;
    // A real, readable picture is used so that a refusal can only come from the session and not
    // from the file.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString file = pics.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(img.save(file));
    testsupport::run(p->subirFoto(file));
    ASSERT_TRUE(ToastService::current());
    EXPECT_EQ(ToastService::current()->title(), AppTexts::sesionNoDisponibleTitulo(QStringLiteral("es")));
    // The worker's document starts without a fotoUrl, so finding none afterwards shows that
    // nothing was written to it.
    EXPECT_FALSE(read(QStringLiteral("empresas/e1/trabajadores/w1")).contains(QStringLiteral("fotoUrl")));
}

// A deletion that does not happen is said, and the photo stays shown.
TEST_F(WorkerProfilePageTest, AFailedPhotoDeletionIsShown)
{
    // Written before the profile opens, so its first load already brings the photo.
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"},
                                                        {"pin", PinHasher::hash("1234")},
                                                        {"activo", true},
                                                        {"fotoUrl", "http://127.0.0.1:9/foto.png"},
                                                        {"empresasAsignadas", QStringList{"e1"}}});
    WorkerProfileScreen* p = openProfile();
    // If the photo were not shown at the start, the last check of this test would prove nothing
    // about its being kept.
    ASSERT_EQ(p->avatar()->imageUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/foto.png")));
    // His document went meanwhile: the deletion is refused.
    testsupport::run(db->doc(QStringLiteral("empresas/e1/trabajadores/w1")).remove());
    testsupport::run(p->eliminarFoto());
    ASSERT_TRUE(SnackBarService::current());
    EXPECT_EQ(SnackBarService::current()->text(), AppTexts::errorEliminarFoto(QStringLiteral("es")));
    EXPECT_EQ(p->avatar()->imageUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/foto.png")));
}

// A worker of one company still sees the switch, naming his company; a tap
// lists only that company, and picking it leaves him where he is.
TEST_F(WorkerProfilePageTest, TheSwitchShowsWithNoOtherCompany)
{
    WorkerProfileScreen* p = openProfile();
    auto* row = p->findChild<QAbstractButton*>(QStringLiteral("cambiarEmpresa"));
    ASSERT_TRUE(row);
    // isVisibleTo asks whether something between the row and the window hides it, which does not
    // depend on the window's own state.
    EXPECT_TRUE(row->isVisibleTo(window.get()));
    QStringList shown;
    for (QLabel* l : row->findChildren<QLabel*>())
        shown << l->text();
    EXPECT_TRUE(shown.contains(AppTexts::cambiarEmpresa(QStringLiteral("es")))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Panadería Sol"))) << shown.join('|').toStdString();
    QStringList listadas;
    bool asked = false;
    // Stands in for the company chooser, so no dialog opens. It notes the ids offered and answers
    // with the company he is already in. It captures the test's locals by reference, so it must
    // not be called after the test body has ended.
    p->elegirEmpresa = [&](QList<CambioEmpresaService::Destino> lista) -> QCoro::Task<std::optional<QString>> {
        for (const auto& d : lista)
            listadas.append(d.empresa.id);
        asked = true;
        co_return QStringLiteral("e1");
    };
    row->click();
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    EXPECT_EQ(listadas, QStringList{QStringLiteral("e1")});
    // Gives an unwanted switch the time to happen, since the checks below are about nothing having
    // changed.
    settle(200);
    EXPECT_EQ(nav->pages().size(), 1);
    // The same home object must still be the only page; a new home for the same company would fail
    // here.
    EXPECT_EQ(nav->pages().first(), home_);
    EXPECT_EQ(home_->state().empresaId().value_or(QString()), QStringLiteral("e1"));
}

// Makes no checks: it takes pictures of the page in each skin, and is skipped when no folder for
// them is given.
TEST_F(WorkerProfilePageTest, EveryLookForTheEye)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "only takes pictures";
    for (AppSkin s : AppSkins::all) {
        testsupport::run(skin.setSkin(s));
        WorkerProfileScreen* p = openProfile();
        // The page widget is looked up when the picture is taken rather than beforehand, so the
        // lookup finds the one that is there at that moment.
        grabAll(QStringLiteral("profile_page_") + AppSkins::storageId(s),
                [p] { return p->findChild<QWidget*>(QStringLiteral("page")); });
    }
}

}  // namespace

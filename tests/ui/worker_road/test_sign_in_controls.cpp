// What a worker sees of the company search and the sign-in controls: the
// screen's colours in each skin, the ring of the row that is opening, the
// PIN's padlock and check, the biometric button's two faces and the
// supervisor note's two looks.

#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/role_selection_screen.h"
#include "support/ids.h"

#include "responsive/responsive_size.h"

#include "platform/biometrics/biometric_authenticator.h"
#include "services/auth_service.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "support/held_backend.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/hover_highlight.h"
#include "widgets/language_selector_widget.h"
#include "widgets/notice_box.h"
#include "widgets/progress_spinner.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionViewItem>

namespace {

// Reports biometrics as present and supported but refuses every authentication, so a test can
// reach the biometric button and the PIN dialog behind it without a biometric sign-in going
// through. A test that wants it registers it with a ScopedService.
class SignInBiometrics final : public platform::BiometricAuthenticator {
public:
    QCoro::Task<bool> canCheckBiometrics() override
    {
        co_return true;
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        co_return true;
    }
    QCoro::Task<bool> authenticate(QString, platform::BiometricAuthOptions) override
    {
        co_return false;
    }
};

// Seeds one company with three workers and drives the real screens by clicks, from role selection
// to the company search to the login. AuthProvider keeps static state, so it is reset on both
// sides of a test; otherwise a worker signed in by one test would still be signed in for the next.
class SignInControlsTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        // The base comes up first because seed() writes through the database it prepares.
        ScreenTest::SetUp();
        AuthProvider::resetForTesting();
        seed();
    }
    // Kept apart from SetUp() so that a test which swaps the database can fill the new one as
    // well. The workers differ in what the tests need: w1 is a listed supervisor, w2 waits for
    // promotion, w3 is neither. PINs are stored hashed, so the plain digits the tests type appear
    // nowhere else in the data.
    void seed()
    {
        // The tests rely on these values: openLogin() types the code, the suggestion tests type
        // "pan" and expect this one company, and the colour comes back as 0xFF0E7490 in the dialog
        // and note checks.
        put("empresas/e1", {{"nombre", "Panadería Sol"},
                            {"nombreLowercase", "panadería sol"},
                            {"codigo", "PAN1234"},
                            {"colorHex", "#0E7490"},
                            {"adminWorkerIds", QVariantList{"w1"}},
                            {"pendingAdminWorkerIds", QVariantList{"w2"}}});
        put("empresas/e1/trabajadores/w1",
            {{"nombre", "Ana Ruiz"}, {"pin", PinHasher::hash("1234")}, {"activo", true}});
        // The one worker with a category, which is what makes this row taller than Ana's in the
        // worker list.
        put("empresas/e1/trabajadores/w2",
            {{"nombre", "Luis Gil"}, {"categoria", "Oficial"}, {"pin", PinHasher::hash("5678")}, {"activo", true}});
        put("empresas/e1/trabajadores/w3",
            {{"nombre", "Eva Sanz"}, {"pin", PinHasher::hash("4321")}, {"activo", true}});
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        ScreenTest::TearDown();
    }

    // Goes through the role screen's button instead of building the search directly, so the search
    // sits on the navigator as it does for a worker. The wait uses EXPECT because gtest's ASSERT
    // macros need a function returning void; on a time-out the failure is recorded and null is
    // returned.
    WorkerCompanySearchScreen* openSearch()
    {
        openWindow(new RoleSelectionScreen(), {1080, 820});
        top<RoleSelectionScreen>()->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
        EXPECT_TRUE(testsupport::waitUntil([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
        return top<WorkerCompanySearchScreen>();
    }

    // Takes the exact company code and the search button, not a suggestion row. It returns after
    // loaded() has finished, so the worker list is filled and choose() can be called at once.
    WorkerLoginScreen* openLogin()
    {
        auto* search = openSearch();
        search->searchField()->setText(QStringLiteral("PAN1234"));
        search->findChild<QAbstractButton*>(QStringLiteral("searchButton"))->click();
        EXPECT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
        auto* login = top<WorkerLoginScreen>();
        testsupport::run(login->loaded());
        return login;
    }

    // Picks a worker as a click in the list would. QComboBox emits activated() for a user's choice
    // but not for setCurrentIndex(), so the signal is emitted by hand after the index is set;
    // without it, a screen listening for activated() would not react.
    static void choose(WorkerLoginScreen* login, const QString& nombre)
    {
        const int at = login->workerList()->findText(nombre, Qt::MatchStartsWith);
        // A fatal failure here leaves this helper but not the test that called it. It also keeps
        // findText()'s -1 for an unknown name from being used as an index.
        ASSERT_GE(at, 0) << nombre.toStdString();
        login->workerList()->setCurrentIndex(at);
        emit login->workerList()->activated(at);
    }
};

// The search's own colours in each skin and brightness: the default skin
// keeps the brand violet, titanium takes its strong accent and monochrome
// its ink; the button's label reads on its gradient in every one.
TEST_F(SignInControlsTest, SearchColoursFollowTheSkin)
{
    // One search screen stays open through all six cases, so the test covers a live screen
    // changing its colours, not just one built in the right skin.
    auto* search = openSearch();
    auto* button = search->findChild<BrandButton*>(QStringLiteral("searchButton"));
    ASSERT_TRUE(button);
    const struct {
        AppSkin skin;
        bool dark;
    } cases[] = {{AppSkin::defaultSkin, false}, {AppSkin::defaultSkin, true}, {AppSkin::titanium, false},
                 {AppSkin::titanium, true},     {AppSkin::monochrome, false}, {AppSkin::monochrome, true}};
    for (const auto& c : cases) {
        // The trace number packs the case: a skin whose enum value is 2, in dark brightness, shows
        // as 21.
        SCOPED_TRACE(int(c.skin) * 10 + int(c.dark));
        testsupport::run(skin.setSkin(c.skin));
        testsupport::run(theme.setThemeMode(c.dark ? ThemeMode::dark : ThemeMode::light));
        settle(50);
        // The expected palette is resolved here independently of the screen, for the same skin and
        // brightness and with no company colour.
        const AppSkinPalette p = AppSkinTheme::resolve(c.skin, std::nullopt, c.dark);
        const QColor accent = c.skin == AppSkin::defaultSkin ? QColor::fromRgba(0xFF6D39D9)
                              : c.skin == AppSkin::titanium  ? p.accentStrong
                                                             : p.textPrimary;
        // The default skin expects the same violet pair in light and dark, while the other two
        // take their gradient from the palette and so may change with brightness.
        const QList<QColor> gradient = c.skin == AppSkin::defaultSkin
                                           ? QList<QColor>{QColor::fromRgba(0xFF6D39D9), QColor::fromRgba(0xFF5225B3)}
                                           : QList<QColor>{p.gradientStart, p.gradientEnd};
        EXPECT_EQ(button->gradient(), gradient);
        // Contrast is measured against the gradient's first colour. value(0) yields an invalid
        // colour for an empty list, so a missing gradient fails the check above without an
        // out-of-range access here.
        EXPECT_GE(AppTheme::contrastRatio(button->foreground(), button->gradient().value(0)),
                  AppTheme::kMinTextContrast);
        // The initial message's glyph is in the accent.
        auto* glyph = search->findChild<AppIconView*>(QStringLiteral("messageIcon"));
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->icon(), AppIcon::textCursor);
        EXPECT_EQ(glyph->color(), accent);
    }
    // The loop ends on monochrome in dark, so both settings are put back.
    testsupport::run(skin.setSkin(AppSkin::defaultSkin));
    testsupport::run(theme.setThemeMode(ThemeMode::light));
}

// The search card by window width: full width on phones and tablets, 620
// on desktops and 680 on the widest, with the room, badge and title of its
// class; the back arrow in the accent on the muted surface, the language
// selector boxed, and a shadow only in light brightness. No text is cut.
TEST_F(SignInControlsTest, TheSearchCardFollowsTheWidthClass)
{
    // The widths sit on both sides of the change: 900 still takes the phone's measures, 1100 the
    // desktop's, and of the three desktop widths 1700 alone widens the card to 680.
    const struct {
        int width;
        int cardWidth;  // 0: the window less its side margins
        int padding;
        int badge;
        int titlePx;
    } cases[] = {
        {420, 0, 24, 64, 26},    {900, 0, 24, 64, 26},    {1100, 620, 32, 72, 30},
        {1400, 620, 32, 72, 30}, {1700, 680, 32, 72, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Each width opens its own window, since openSearch() has a fixed size of 1080 by 820. The
        // screen and its children are therefore looked up afresh on every pass.
        openWindow(new RoleSelectionScreen(), {c.width, 900});
        top<RoleSelectionScreen>()->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
        ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
        auto* search = top<WorkerCompanySearchScreen>();
        // Geometry is read after the page transition has come to rest; sizes or positions taken
        // midway would not be the final ones.
        testsupport::waitForStillLook(window.get());
        auto* card = search->findChild<AppCard*>(QStringLiteral("card"));
        ASSERT_TRUE(card);
        // The margin counts twice, once for each side, when the card is expected to fill the page;
        // the 20 px tolerance below leaves room for small layout differences.
        const int side = int(AdaptiveSpacing::screenHorizontal(ResponsiveInfo::fromWidth(c.width)));
        const QRectF body = card->bodyRect();
        if (c.cardWidth)
            EXPECT_EQ(body.width(), c.cardWidth);
        else
            EXPECT_NEAR(body.width(), search->width() - 2 * side, 20) << "as wide as the page allows";
        // The layout's margin is counted from the widget's edge and the body may start further in,
        // so the body's offset is taken off. With a body starting at 12 and a margin of 44, the
        // padding is 32.
        EXPECT_EQ(card->contentLayout()->contentsMargins().left() - body.left(), c.padding);
        auto* badge = search->findChild<QLabel*>(QStringLiteral("headerBadge"));
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->size(), QSize(c.badge, c.badge));
        auto* title = search->findChild<QLabel*>(QStringLiteral("searchTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), AppTexts::accedeConTuEmpresa("es"));
        EXPECT_EQ(title->font().pixelSize(), c.titlePx);
        // cutTexts() lists the texts that do not fit, so an empty list passes and a failure prints
        // the offending ones.
        EXPECT_TRUE(testsupport::cutTexts(search).isEmpty()) << testsupport::cutTexts(search).join(" | ").toStdString();
        auto* back = search->findChild<AppBar*>()->backButton();
        const AppSkinPalette p = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
        EXPECT_EQ(back->color(), QColor::fromRgba(0xFF6D39D9));
        auto* languageBox = search->findChild<QFrame*>(QStringLiteral("languageBox"));
        ASSERT_TRUE(languageBox);
        EXPECT_TRUE(languageBox->findChild<LanguageSelectorWidget*>());
        EXPECT_TRUE(languageBox->isVisible());
        // Colour and opacity are compared apart: rgb() ignores the alpha channel, so the palette's
        // own alpha does not matter here and the card's is checked on the next line.
        EXPECT_EQ(card->shadow().rgb(), p.shadow.rgb());
        EXPECT_NEAR(card->shadow().alphaF(), 0.14, 0.01);
    }
    // Switches brightness on the last window opened, the 1700 px one, so the shadow has to go from
    // a card that already had it.
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    settle(50);
    auto* card = top<WorkerCompanySearchScreen>()->findChild<AppCard*>(QStringLiteral("card"));
    // No shadow means an invalid QColor, not a colour with zero alpha.
    EXPECT_FALSE(card->shadow().isValid()) << "no shadow in dark brightness";
    testsupport::run(theme.setThemeMode(ThemeMode::light));
    grabAll(QStringLiteral("worker_company_search"));
}

// A suggestion row takes the accent's 8 % tint under the pointer and while
// its company opens; the lit state changes at once, the tint fades in.
TEST_F(SignInControlsTest, ASuggestionRowLightsUnderThePointer)
{
    auto* search = openSearch();
    search->searchField()->setText(QStringLiteral("pan"));
    // Suggestions arrive asynchronously after typing. One row is expected because one company is
    // seeded.
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->suggestionRows().size() == 1; }));
    settle(50);
    // This is the object name Qt itself gives the action behind QLineEdit's built-in clear button;
    // there is no public accessor for it, so the lookup depends on that internal name.
    auto* clear = search->searchField()->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->toolTip(), AppTexts::cerrar("es")) << "the clear button is named";
    QWidget* row = search->suggestionRows().first();
    auto* highlight = row->findChild<HoverHighlight*>();
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->color().rgb(), QColor::fromRgba(0xFF6D39D9).rgb());
    EXPECT_NEAR(highlight->color().alphaF(), 0.08, 0.01);
    EXPECT_FALSE(highlight->lit());
    // The pointer is simulated with events, so the real cursor plays no part. sendEvent() delivers
    // before it returns, which is why lit() can be checked on the next line while level(), the
    // fading tint, has to be waited for.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(highlight->lit()) << "lit as soon as the pointer is over it";
    EXPECT_TRUE(testsupport::waitUntil([&] { return highlight->level() == 1.0; }));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(highlight->lit());
    EXPECT_TRUE(testsupport::waitUntil([&] { return highlight->level() == 0.0; }));
    // Opening its company keeps the row lit without the pointer.
    qobject_cast<QPushButton*>(row)->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->suggestionRows().size() == 1; }));
    // The row is fetched again instead of reusing the earlier pointers, because the list may have
    // been rebuilt when the company opened.
    auto* opening = search->suggestionRows().first()->findChild<HoverHighlight*>();
    ASSERT_TRUE(opening);
    EXPECT_TRUE(opening->lit());
    // Full strength is expected straight away, with no wait for a fade as there was under the
    // pointer.
    EXPECT_EQ(opening->level(), 1.0);
}

// The login opened from a suggestion shows nothing but a centred ring
// until its workers are in, then its page; choosing a worker changes the
// main button's look at once and fades the old look out over it.
TEST_F(SignInControlsTest, TheLoginWaitsOnARingAndItsMainButtonFades)
{
    // Replaces the fixture's database with one whose backend can hold calls back. The new one
    // starts empty, so seed() runs again, and it is registered before the screens open so that
    // they load from it.
    auto backend = std::make_shared<testsupport::HeldBackend>();
    db = cloud::Database::create(backend);
    platform::ScopedService<cloud::Database> registered(db);
    seed();
    auto* search = openSearch();
    search->searchField()->setText(QStringLiteral("pan"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->suggestionRows().size() == 1; }));
    settle(50);
    // Calls made so far pass and the next one is the first to be held: after 7 calls, holding
    // starts at the 8th. It is set after the suggestions are in and before the click; earlier it
    // would stall the search, later the login might already have loaded.
    backend->holdFrom(backend->calls() + 1);
    qobject_cast<QPushButton*>(search->suggestionRows().first())->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
    auto* login = top<WorkerLoginScreen>();
    // A waiting call shows that loading has reached the backend, so the ring is examined while the
    // workers are truly pending.
    ASSERT_TRUE(testsupport::waitUntil([&] { return backend->waiting() > 0; }));
    auto* pages = login->findChild<QStackedWidget*>();
    ASSERT_TRUE(pages);
    // Kept so that the check after the release can tell that the stack has moved to another page.
    auto* loading = pages->currentWidget();
    EXPECT_EQ(loading->objectName(), QStringLiteral("loadingPage"));
    auto* ring = loading->findChild<ProgressSpinner*>(QStringLiteral("loadingSpinner"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->color(), QColor::fromRgba(0xFF6D39D9));
    EXPECT_FALSE(login->workerList()->isVisible()) << "only the ring while the workers load";
    EXPECT_FALSE(login->mainButton()->isVisible());
    // The held calls must be let go before loaded() is run, since it could not finish while they
    // wait.
    backend->release();
    testsupport::run(login->loaded());
    EXPECT_NE(pages->currentWidget(), loading);
    EXPECT_TRUE(login->workerList()->isVisible());
    EXPECT_TRUE(login->mainButton()->isVisible());
    auto* badge = login->findChild<QLabel*>(QStringLiteral("authBadge"));
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), AppTexts::autentificacion("es"));
    // Each entry names the worker; a category takes a second line under
    // the name, so its row is taller.
    QComboBox* list = login->workerList();
    // An exact match also shows that the category is not part of the entry's text, although it is
    // drawn in the row.
    const int luis = list->findText(QStringLiteral("Luis Gil"), Qt::MatchExactly);
    const int ana = list->findText(QStringLiteral("Ana Ruiz"), Qt::MatchExactly);
    ASSERT_GE(luis, 0);
    ASSERT_GE(ana, 0);
    // Takes the view's own state and font, so the delegate measures the rows as the open list
    // would.
    QStyleOptionViewItem option;
    option.initFrom(list->view());
    option.font = list->view()->font();
    const int tall = list->itemDelegate()->sizeHint(option, list->model()->index(luis, 0)).height();
    const int plain = list->itemDelegate()->sizeHint(option, list->model()->index(ana, 0)).height();
    // Half a line of tolerance allows for a smaller font or tighter spacing on the second line.
    // With a font height of 16 and a plain row of 40, the tall row must reach 48.
    EXPECT_GE(tall, plain + QFontMetrics(option.font).height() / 2) << "the category on a line of its own";
    // Runs when a screenshot folder is set. Two pictures cover both directions and both
    // brightnesses, Spanish in light and Arabic in dark.
    if (!screenshotDir().isEmpty()) {
        for (const char* lang : {"es", "ar"}) {
            testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
            testsupport::run(theme.setThemeMode(QByteArray(lang) == "ar" ? ThemeMode::dark : ThemeMode::light));
            settle(100);
            list->showPopup();
            settle(100);
            // The open list lives in a window of its own, so that window is captured instead of
            // the screen's.
            shot(QStringLiteral("worker_login_list_%1").arg(QString::fromLatin1(lang)), list->view()->window());
            list->hidePopup();
        }
        testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
        testsupport::run(theme.setThemeMode(ThemeMode::light));
    }
    // Lets any fade still running end, so the gradient read next is a settled one and the fade
    // seen after choosing belongs to the choice.
    settle(300);

    const QList<QColor> before = login->mainButton()->gradient();
    // The two checks that follow run without returning to the event loop, so they see the new
    // gradient and the fade in the same moment as the choice.
    choose(login, QStringLiteral("Eva Sanz"));
    EXPECT_NE(login->mainButton()->gradient(), before) << "the chosen worker's look comes at once";
    EXPECT_TRUE(CrossFade::running(login->mainButton())) << "and the old one fades out over it";
    EXPECT_TRUE(testsupport::waitUntil([&] { return !CrossFade::running(login->mainButton()); }));
    // The callback runs for the looks being grabbed and reports language, brightness and width, so
    // a cut text can be traced to its look.
    grabAll(QStringLiteral("worker_login"), {}, [&](const QString& lang, bool dark, QSize size) {
        EXPECT_TRUE(testsupport::cutTexts(login).isEmpty())
            << lang.toStdString() << dark << size.width() << testsupport::cutTexts(login).join(" | ").toStdString();
    });
}

// Setting up the fingerprint asks for the PIN in a dialog whose title leads
// with a shield in the brand accent.
TEST_F(SignInControlsTest, ThePinConfirmationTitleCarriesAShield)
{
    // Registered before the login opens, so the screen finds biometrics available when it looks,
    // and kept until the test ends.
    platform::ScopedService<platform::BiometricAuthenticator> bio(std::make_shared<SignInBiometrics>());
    auto* login = openLogin();
    choose(login, QStringLiteral("Ana Ruiz"));
    settle(50);
    ASSERT_TRUE(login->biometricButton()->isVisible());
    login->biometricButton()->click();
    // Declared outside the wait because the lambda fills it in: the dialog does not exist at the
    // click and is looked up again on each try until it is there and visible.
    AppDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (dialog = window->findChild<AppDialog*>()) != nullptr && dialog->isVisible(); }));
    EXPECT_EQ(dialog->titleLabel()->text(), AppTexts::verificarIdentidad("es"));
    ASSERT_TRUE(dialog->titleIcon());
    EXPECT_TRUE(dialog->titleIcon()->isVisible());
    EXPECT_EQ(dialog->titleIcon()->icon(), AppIcon::shield);
    const AppSkinPalette p = AppSkinTheme::resolve(AppSkin::defaultSkin, std::nullopt, false);
    // The expected colour starts from the company's #0E7490 and goes through the skin's accent
    // rule, so it need not equal the raw company colour.
    EXPECT_EQ(dialog->titleIcon()->color(),
              AppSkinTheme::premiumBrandAccent(QColor::fromRgba(0xFF0E7490), p, AppSkin::defaultSkin));
    shot(QStringLiteral("pin_confirmation_dialog"));
    dialog->actionButtons().first()->click();
}

// While a company's sign-in is open from its row, the row shows a ring in
// place of the chevron; back on the search, the chevron again.
TEST_F(SignInControlsTest, TheOpeningRowShowsARingUntilItsSignInCloses)
{
    auto* search = openSearch();
    search->searchField()->setText(QStringLiteral("pan"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->suggestionRows().size() == 1; }));
    // Looks the widget up on each call, since the row or its trailing widget may be replaced
    // between checks. value(0) gives null for an empty list, and the casts below turn null into
    // null, so a missing row fails a check instead of crashing.
    const auto trailing = [&] {
        return search->suggestionRows().value(0)
                   ? search->suggestionRows().value(0)->findChild<QWidget*>(QStringLiteral("rowTrailing"))
                   : nullptr;
    };
    EXPECT_TRUE(qobject_cast<AppIconView*>(trailing()));
    qobject_cast<QPushButton*>(search->suggestionRows().first())->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return search->suggestionRows().size() == 1; }));
    // dynamic_cast goes by the C++ type, so unlike qobject_cast it does not depend on the class
    // declaring Q_OBJECT.
    EXPECT_TRUE(dynamic_cast<ProgressSpinner*>(trailing())) << "a ring while the sign-in is open";
    nav->pop();
    // Compares with the original pointer: the search stayed alive beneath the login and is shown
    // again, not rebuilt.
    ASSERT_TRUE(testsupport::waitUntil([&] { return top<WorkerCompanySearchScreen>() == search; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<AppIconView*>(trailing()) != nullptr; }));
    // The field now holds the company's full name in place of the typed "pan".
    EXPECT_EQ(search->searchField()->text(), QStringLiteral("Panadería Sol"));
}

// The PIN field leads with a padlock; the square check beside it checks the
// PIN as the main button does: a wrong one is refused and cleared, the
// right one signs the worker in.
TEST_F(SignInControlsTest, TheCheckBesideThePinSignsIn)
{
    auto* login = openLogin();
    ASSERT_TRUE(login->pinCheckButton());
    EXPECT_TRUE(login->pinCheckButton()->isVisible());
    // The button shows a check and no words, so a screen reader depends on this name.
    EXPECT_FALSE(login->pinCheckButton()->accessibleName().isEmpty());
    EXPECT_TRUE(login->pinField()->findChild<QAction*>(QStringLiteral("pinLock")));
    choose(login, QStringLiteral("Eva Sanz"));
    // Matches none of the seeded PINs, so it must be refused whichever worker is chosen.
    login->pinField()->setText(QStringLiteral("0000"));
    login->pinCheckButton()->click();
    // Checking the PIN is asynchronous, so the emptied field and the visible message are awaited
    // together before the details are read.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return login->pinField()->text().isEmpty() && login->inlineError()->isVisible(); }));
    EXPECT_EQ(login->inlineError()->text(), AppTexts::pinIncorrecto("es"));
    EXPECT_EQ(login->pinField()->property("pinState").toString(), QStringLiteral("error"));
    // One digit is enough to leave the error state; the PIN need be neither complete nor right.
    login->pinField()->setText(QStringLiteral("4"));
    EXPECT_EQ(login->pinField()->property("pinState").toString(), QStringLiteral("filled"))
        << "any typed digit clears the error and takes the accent";
    login->pinField()->setText(QStringLiteral("4321"));
    login->pinCheckButton()->click();
    // 4321 is Eva's PIN, so the static worker id becomes w3, the id she was seeded with.
    ASSERT_TRUE(testsupport::waitUntil([&] { return AuthProvider::workerId == QStringLiteral("w3"); }));
}

// With biometrics on the device, a worker who has not set them up gets the
// outlined "activate" button, one who has the filled button with the shield.
TEST_F(SignInControlsTest, TheBiometricButtonFillsOnceItIsSetUp)
{
    platform::ScopedService<platform::BiometricAuthenticator> bio(std::make_shared<SignInBiometrics>());
    // Stored before the login opens, and for w3 alone, so Ana and Eva differ in nothing but this
    // setting as far as the button is concerned.
    testsupport::run(AuthService().setBiometriaActiva(QStringLiteral("w3"), true));
    auto* login = openLogin();
    EXPECT_FALSE(login->biometricButton()->isVisible()) << "no worker chosen yet";
    const struct {
        const char* nombre;
        BrandButton::Style style;
        std::optional<AppIcon> glyph;
        QString text;
    } cases[] = {
        {"Ana Ruiz", BrandButton::Style::outlined, std::nullopt, AppTexts::activarHuella("es")},
        {"Eva Sanz", BrandButton::Style::gradient, AppIcon::shield, AppTexts::huellaDactilar("es")},
    };
    // Both workers are chosen on the same login, so the button has to change its style and text in
    // place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nombre);
        choose(login, QString::fromUtf8(c.nombre));
        settle(50);
        BrandButton* b = login->biometricButton();
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->buttonStyle(), c.style);
        EXPECT_EQ(b->text(), c.text);
        // Contrast is measured for the filled style, whose label lies on a gradient.
        if (c.style == BrandButton::Style::gradient) {
            EXPECT_GE(AppTheme::contrastRatio(b->foreground(), b->gradient().value(0)), AppTheme::kMinTextContrast);
        }
    }
}

// The supervisor note: a star on the company's tint for a worker who may
// open the workspace, a plain muted note for one whose promotion waits for
// the linked account, none for anyone else.
TEST_F(SignInControlsTest, TheSupervisorNoteTakesTheCompanyTintOnlyForWorkspaceAccess)
{
    // The seeded data ties this account to no worker, so it is not the linked account Luis's
    // promotion waits for.
    signIn(QStringLiteral("someone"));
    auto* login = openLogin();
    auto* box = login->findChild<NoticeBox*>(QStringLiteral("supervisorBox"));
    ASSERT_TRUE(box);
    const QColor company = QColor::fromRgba(0xFF0E7490);
    const struct {
        const char* nombre;
        bool shown;
        AppIcon icon;
        bool tinted;
    } cases[] = {
        {"Luis Gil", true, AppIcon::infoFilled, false},
        {"Eva Sanz", false, AppIcon::infoFilled, false},
    };
    // Luis comes before Eva on the same screen, so the second case also checks that a note already
    // shown goes away.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nombre);
        choose(login, QString::fromUtf8(c.nombre));
        // The clock is an interim icon; reading the note before it has gone would test the wait
        // and not the result.
        ASSERT_TRUE(testsupport::waitUntil([&] { return box->icon() != AppIcon::clock; }));
        settle(50);
        EXPECT_EQ(box->isVisible(), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(box->icon(), c.icon);
        // Compares the colour without its opacity, so a translucent tint still counts as the
        // company's colour.
        EXPECT_EQ(box->fill().rgb() == company.rgb(), c.tinted);
    }
    // Nobody signed in: the listed supervisor may open the workspace.
    accounts->user.reset();
    // Opens a new login after the account is dropped, so the note must be looked up again: the
    // earlier pointer belongs to the previous login.
    auto* again = openLogin();
    box = again->findChild<NoticeBox*>(QStringLiteral("supervisorBox"));
    choose(again, QStringLiteral("Ana Ruiz"));
    // Visibility and icon are awaited together, because either one alone could be true before the
    // note has its final look.
    ASSERT_TRUE(testsupport::waitUntil([&] { return box->isVisible() && box->icon() == AppIcon::starCircle; }));
    EXPECT_EQ(box->fill().rgb(), company.rgb());
    EXPECT_NEAR(box->fill().alphaF(), 0.12, 0.01);
    EXPECT_EQ(box->textLabel()->text(), AppTexts::supervisorActivoEnEmpresa("es"));
    // Its text shows whole in both directions and both brightnesses.
    for (const char* lang : {"es", "ar"}) {
        // Switches the open screen through the four combinations, so the text must also fit after
        // a live change of direction, and each is measured once the look is still.
        for (const bool dark : {false, true}) {
            testsupport::run(language.cambiarIdioma(QString::fromLatin1(lang)));
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            testsupport::waitForStillLook(window.get());
            EXPECT_TRUE(testsupport::cutTexts(again).isEmpty())
                << lang << dark << " " << testsupport::cutTexts(again).join(" | ").toStdString();
        }
    }
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
    testsupport::run(theme.setThemeMode(ThemeMode::light));
}

}  // namespace

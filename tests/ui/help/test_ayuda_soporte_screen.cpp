/*
 * Drives the help and support screen as a user would: each test pushes it on a real Navigator
 * inside a host window, finds child widgets by object name, clicks them and checks labels,
 * dialogs, toasts and recorded haptics. The fixture supplies in-memory preferences and the
 * language, theme and skin providers, so settings do not carry over between tests. The manual
 * generator, the save-path chooser, the current toast and the haptic log are process-wide, so
 * set-up and tear-down reset them. Mail opening and the save dialog are replaced by fakes, and a
 * gate can hold an asynchronous step half done while the test looks at the state in between.
 * Several tests also write screenshots under the build directory.
 */
#include "screens/ayuda_soporte_screen.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "help/support_contact.h"
#include "navigation/completer.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/url_opening/url_opener.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/export_service.h"
#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/page_strip.h"
#include "widgets/segmented_control.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTest>

namespace {

// Replaces the system's URL opener through the service locator and lets a test pick the outcome of
// the next call.
class FakeUrlOpener : public platform::UrlOpener {
public:
    // A link can be taken (true), declined without an error (false), or end in an exception; the
    // screen must answer each of the three differently.
    enum class Mode { opens, refuses, throws };
    Mode mode = Mode::opens;
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        // Recorded before the mode is looked at, so a declined or throwing call still counts as an
        // attempt.
        opened << url;
        if (mode == Mode::throws)
            throw std::runtime_error("Sin acceso al sistema");
        return mode == Mode::opens;
    }
};

// Holds an asynchronous step until the test opens it. (Not a wait on a Qt
// private signal: Qt 6.4 passes those a null reference, which UBSan reports.)
class Gate {
public:
    // The bool that comes back is dropped: only the completion matters, and the awaiting coroutine
    // goes on once open() has been called.
    QCoro::Task<> wait() { co_await opened_; }
    void open() { opened_.complete(true); }

private:
    Completer<bool> opened_;
};

// Collects label texts by a recursive search. Hidden labels are included, so finding a text here
// shows that it exists in the tree, not that it is on view.
QStringList labelTexts(const QWidget* root)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>())
        out << l->text();
    return out;
}

class AyudaSoporteScreenTest : public ::testing::Test {
protected:
    // Builds a light-mode host with a navigator and one plain page, and starts from an empty
    // haptic log.
    void SetUp() override
    {
        theme.setSystemPrefersDark(false);
        // A fixed size gives the layouts the same room in each test; the swipe test needs a pager
        // wider than 100 pixels.
        host.resize(900, 900);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        // The plain page is the bottom of the stack. That makes the depth 1 before open(), 2 with
        // the help screen on top and 3 while a dialog covers it, which are the numbers the contact
        // tests compare with.
        base = new QWidget;
        navigator->replaceAll(base);
        host.show();
        // The tests compare the whole recorded list, so an entry left by an earlier test would
        // break the equality.
        HapticService::clearRecorded();
    }
    void TearDown() override
    {
        // A toast left current would fail the test that expects none at all.
        if (auto* t = ToastService::current())
            t->remove();
        // The installed lambdas capture locals of the test body by reference. Empty functions drop
        // them here, before a later test could call into variables that are gone.
        ExportService::setSavePathChooser({});
        AyudaSoporteScreen::setManualGenerator({});
    }

    // Pushes a new help screen and returns it while it is still showing. The push is handed to
    // reportingFailures() instead of being awaited, and one round of event processing lets the
    // posted show and layout work happen before the test measures or clicks.
    AyudaSoporteScreen* open()
    {
        auto* screen = new AyudaSoporteScreen;
        async::reportingFailures(navigator->push(screen));
        QCoreApplication::processEvents();
        return screen;
    }
    // Runs the language change to its end, so a screen opened on the next line is already built in
    // that language.
    void setLanguage(const char* code) { testsupport::run(language.cambiarIdioma(QString::fromLatin1(code))); }
    // Presses and releases the left button at the widget's centre, then handles the events this
    // queued. A null widget fails the test but returns from this helper only, so the calling test
    // carries on.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // Gives null when no descendant has that object name or when it is not a W; click() turns such
    // a null into a test failure.
    template <class W = QWidget> W* child(QWidget* root, const char* name)
    {
        return root->findChild<W*>(QString::fromLatin1(name));
    }
    // Relies on the pager's direct child widgets being its pages in order: 0 is the worker page
    // and 1 the administrator page. Cards inside a page are found at any depth, in child order,
    // with the guides ahead of the questions.
    QList<ExpandableHelpCard*> cardsOfPage(AyudaSoporteScreen* s, int page)
    {
        auto* pager = child(s, "rolePager");
        const auto pagesOf = pager->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        return pagesOf.at(page)->findChildren<ExpandableHelpCard*>();
    }
    // Writes a picture for a person to look at; nothing compares it with a stored one. The folder
    // is created on first use.
    void saveShot(QWidget* w, const QString& name)
    {
        const QString dir = QStringLiteral(KV_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        w->grab().save(dir + QLatin1Char('/') + name);
    }

    // The order of these members matters. The providers hold a pointer to the store and the scope
    // holds references to the providers, so each is declared after what it uses. Destruction runs
    // backwards: the navigator goes first, then the host with its widgets, and the store last.
    platform::MemoryPreferencesStore store;
    LanguageProvider language {nullptr, &store};
    ThemeProvider theme {nullptr, &store};
    SkinProvider skin {nullptr, &store};
    AppearanceScope scope {language, theme, skin};
    QWidget host;
    // Child of the host and deleted with it, hence a plain pointer.
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QWidget* base = nullptr;
};

}  // namespace

// The large introduction card and the slim bar take turns: exactly one of them is visible after
// opening and after each click.
TEST_F(AyudaSoporteScreenTest, OpensWithIntroHiddenOnWorkerTabAndTogglesTheIntro)
{
    auto* s = open();
    EXPECT_TRUE(s->introOculta());
    EXPECT_FALSE(s->descargandoManual());
    EXPECT_EQ(s->tabController()->currentIndex(), 0);
    auto* hero = child(s, "heroCard");
    auto* bar = child(s, "collapsedHeroBar");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(hero->isVisible());
    // Keeps the slim bar slim: in a 900 pixel host a layout could otherwise stretch it to fill the
    // space the hidden card leaves.
    EXPECT_LT(bar->height(), 100);

    click(child(s, "showIntroButton"));
    EXPECT_FALSE(s->introOculta());
    EXPECT_TRUE(hero->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(labelTexts(hero).contains(QStringLiteral("Ayuda para administrador")));

    click(child(s, "hideIntroButton"));
    EXPECT_TRUE(s->introOculta());
    EXPECT_TRUE(bar->isVisible());
}

// Two rules apply at once. Guide content exists in Spanish and English, so French gets the English
// guides, while the app bar title is looked up with the real code, "fr" included.
TEST_F(AyudaSoporteScreenTest, ContentLanguageFollowsTheResolveRuleAndCatalogueTextsTheLanguage)
{
    struct Case {
        const char* code;
        const char* guidesTitle;
        const char* collapsedLine;
    };
    const Case cases[] = {
        {"es", "Guías esenciales", "Mostrar introducción"},
        {"en", "Essential guides", "Show introduction"},
        {"fr", "Essential guides", "Show introduction"},
    };
    for (const auto& c : cases) {
        setLanguage(c.code);
        auto* s = open();
        const QStringList texts = labelTexts(s);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.guidesTitle))) << c.code;
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.collapsedLine))) << c.code;
        EXPECT_EQ(s->findChild<AppBar*>()->title(), AppTexts::ayudaSoporte(QString::fromLatin1(c.code)));
        // Back to the base page, so the next language starts with a newly built screen.
        navigator->pop();
    }
}

// Choosing a language retranslates the very screen that holds the selector, so the selector has to
// outlive that update to show its confirmation.
TEST_F(AyudaSoporteScreenTest, LanguageChosenInTheAppBarIsConfirmedAfterTheScreenRetranslates)
{
    auto* s = open();
    // A QPointer becomes null when its widget is deleted, which is how the later check notices a
    // selector that was replaced instead of kept.
    QPointer<LanguageSelectorWidget> selector = s->findChild<LanguageSelectorWidget*>();
    ASSERT_TRUE(selector);
    testsupport::run(selector->chooseLanguage(QStringLiteral("en")));
    // Plain event processing can leave deleteLater() requests pending. Flushing them here makes
    // sure that a selector scheduled for deletion is really gone before the pointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s->findChild<AppBar*>()->title(), AppTexts::ayudaSoporte(QStringLiteral("en")));
    // The app bar still holds the control the user chose with.
    ASSERT_TRUE(selector);
    EXPECT_TRUE(selector->isVisible());
    ASSERT_NE(SnackBarService::current(), nullptr);
    // The confirmation is already worded in the new language and ends with that language's own
    // name.
    EXPECT_EQ(SnackBarService::current()->text(), AppTexts::idiomaCambiado(QStringLiteral("en")) + " English");
}

TEST_F(AyudaSoporteScreenTest, PagesHoldTheGuidesAndQuestionsWithRedWarningsInEverySkin)
{
    for (AppSkin appSkin : AppSkins::all) {
        testsupport::run(skin.setSkin(appSkin));
        auto* s = open();
        const auto worker = cardsOfPage(s, 0);
        const auto admin = cardsOfPage(s, 1);
        // Worker page: four guides and five questions. The administrator page has one guide more.
        ASSERT_EQ(worker.size(), 4 + 5);
        ASSERT_EQ(admin.size(), 5 + 5);
        QStringList warnings;
        // Worker cards are walked first, which fixes the order of the two expected titles below.
        for (auto* card : worker + admin) {
            if (card->isWarning()) {
                warnings << card->title();
                // The same red is expected under each skin, so the warning accent must not be
                // taken from the skin's palette.
                EXPECT_EQ(card->accent(), QColor::fromRgba(0xFFEF4444));
            }
        }
        EXPECT_EQ(warnings,
                  (QStringList {QStringLiteral("Ubicación y fichajes fuera de zona"),
                                QStringLiteral("Zona de trabajo e incidencias de ubicación")}));
        navigator->pop();
    }
}

TEST_F(AyudaSoporteScreenTest, CardsExpandOnTapWithNumberedStepsOnlyForGuides)
{
    auto* s = open();
    const auto cards = cardsOfPage(s, 0);
    // The first card on a page is a guide and the last one a question.
    ExpandableHelpCard* guide = cards.first();
    ExpandableHelpCard* faq = cards.last();
    for (auto* card : cards)
        EXPECT_FALSE(card->isExpanded());

    QWidget* header = guide->header();
    click(header);
    EXPECT_TRUE(guide->isExpanded());
    // One tap gives exactly one light impact. This is read before the second tap, which may add to
    // the log.
    EXPECT_EQ(HapticService::recorded(), QList<HapticKind> {HapticKind::lightImpact});
    QStringList numbers;
    // Step labels come back in child order, so this checks both the numbering and the order in
    // which the steps were added.
    for (auto* l : guide->findChildren<QLabel*>(QStringLiteral("stepNumber")))
        numbers << l->text();
    EXPECT_EQ(numbers, (QStringList {"1", "2", "3"}));
    EXPECT_TRUE(faq->findChildren<QLabel*>(QStringLiteral("stepNumber")).isEmpty());
    click(header);
    EXPECT_FALSE(guide->isExpanded());
}

// Drags the pager by hand and checks that the segmented control tracks it continuously, then lets
// go on either side of the middle to see which page it settles on.
TEST_F(AyudaSoporteScreenTest, RoleSwitchFollowsTheSwipeAndChangesSelectionAtHalfWay)
{
    auto* s = open();
    PageStrip* pager = s->tabController();
    SegmentedControl* control = s->roleSwitch();
    ASSERT_EQ(pager->count(), 2);
    const int w = pager->width();
    ASSERT_GT(w, 100);
    // Starting at three quarters of the width leaves room for the longest drag: 0.75 - 0.55 still
    // ends at a fifth of the width, inside the pager.
    const QPoint start(w * 3 / 4, pager->height() / 2);
    // Events are built by hand so that a move carries the held button and an exact position, and
    // they go straight to the pager whatever child lies under the point.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, pager->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(pager, &e);
    };
    // Position 0 is the worker page and 1 the administrator page; dragging left raises it. With a
    // width of 800 the start is x = 600, and dragTo(0.45) moves the pointer 360 pixels left to x =
    // 240.
    auto dragTo = [&](qreal position) {
        send(QEvent::MouseMove, start - QPoint(qRound(position * w), 0), Qt::LeftButton);
    };
    // Half-way through a swipe both pages share the view and the switch's
    // thumb stands between its segments; the selection changes at 0.5.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    dragTo(0.5);
    // Both offsets use the same rounded shift, so the pages touch without a gap: with a width of
    // 800 they stand at -400 and 400.
    EXPECT_EQ(pager->page(0)->x(), -qRound(0.5 * w));
    EXPECT_EQ(pager->page(1)->x(), w - qRound(0.5 * w));
    EXPECT_TRUE(pager->page(0)->isVisible() && pager->page(1)->isVisible());
    EXPECT_DOUBLE_EQ(control->position(), 0.5);
    // Exactly half-way already counts as the second page. Moving back to 0.45 selects the first
    // again with the button still down, so the selection follows the position and not the release.
    EXPECT_EQ(control->currentIndex(), 1);
    dragTo(0.45);
    EXPECT_EQ(control->currentIndex(), 0);
    // On a release the button is no longer held, so the set of pressed buttons is empty.
    send(QEvent::MouseButtonRelease, start - QPoint(qRound(0.45 * w), 0), Qt::NoButton);
    // Let go short of the middle, the strip slides back. The exact comparison with 0.0 requires it
    // to end on the page and not merely near it; the last argument is only an upper limit for slow
    // machines.
    EXPECT_TRUE(testsupport::waitUntil([&] { return pager->isSettled() && pager->position() == 0.0; }, 30000));
    EXPECT_EQ(pager->currentIndex(), 0);

    // The second swipe is let go just past the middle and has to carry on to page 1.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    dragTo(0.55);
    send(QEvent::MouseButtonRelease, start - QPoint(qRound(0.55 * w), 0), Qt::NoButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return pager->isSettled() && pager->position() == 1.0; }, 30000));
    EXPECT_EQ(pager->currentIndex(), 1);
    EXPECT_EQ(control->currentIndex(), 1);
    // Once settled, the page that slid out is hidden, unlike half-way, when both were visible.
    EXPECT_FALSE(pager->page(0)->isVisible());

    // Tapping the worker half slides back to page 0.
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 4, control->height() / 2));
    EXPECT_TRUE(testsupport::waitUntil([&] { return pager->isSettled() && pager->position() == 0.0; }, 30000));
    EXPECT_EQ(pager->currentIndex(), 0);
}

TEST_F(AyudaSoporteScreenTest, WithoutASupportAddressContactSaysSupportIsNotSetUp)
{
    // An address set in the environment the tests run in would lead to the mail path instead.
    qunsetenv("KALVENTO_SUPPORT_EMAIL");
    auto opener = std::make_shared<FakeUrlOpener>();
    platform::ScopedService<platform::UrlOpener> installed(opener);
    auto* s = open();

    click(child(s, "contactSupportButton"));
    EXPECT_TRUE(opener->opened.isEmpty()) << "no mail link to nobody";
    // Three levels: base page, help screen, dialog.
    ASSERT_EQ(navigator->depth(), 3);
    auto* dialog = host.findChild<AppDialog*>(QStringLiteral("supportNotSetUpDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageLabel()->text(), AppTexts::soporteNoConfigurado("es"));
    // The address label belongs to the other dialog, the one for a declined mail link, so this
    // tells the two apart.
    EXPECT_EQ(host.findChild<QLabel*>(QStringLiteral("supportAddress")), nullptr);
    saveShot(&host, QStringLiteral("help_support_not_set_up.png"));
    click(dialog->actionButtons().first());
    // Closing may take some event-loop turns, so the depth is awaited instead of read at once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return navigator->depth() == 2; }, 30000));
}

TEST_F(AyudaSoporteScreenTest, ContactOpensTheMailLinkOrShowsTheAddressWhenNoMailProgramTakesIt)
{
    qputenv("KALVENTO_SUPPORT_EMAIL", "ayuda@empresa.example");
    // Environment variables are process-wide, and a failed ASSERT leaves the function early. The
    // guard clears the address on that path too, so later tests do not see it.
    const auto unset = qScopeGuard([] { qunsetenv("KALVENTO_SUPPORT_EMAIL"); });
    auto opener = std::make_shared<FakeUrlOpener>();
    platform::ScopedService<platform::UrlOpener> installed(opener);
    auto* s = open();

    click(child(s, "contactSupportButton"));
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.first(), SupportContact::supportMailUrl(SupportContact::supportEmail()));
    // The opener took the link, so no dialog is pushed.
    EXPECT_EQ(navigator->depth(), 2);

    // The fake is shared with the locator, so changing its mode here affects the next click on the
    // same open screen.
    opener->mode = FakeUrlOpener::Mode::refuses;
    click(child(s, "contactSupportButton"));
    ASSERT_EQ(navigator->depth(), 3);
    auto* address = host.findChild<QLabel*>(QStringLiteral("supportAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), QStringLiteral("ayuda@empresa.example"));
    // With no mail program to take the link, the user has to be able to select the address and
    // copy it.
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    saveShot(&host, QStringLiteral("help_support_fallback_dialog.png"));
    click(host.findChild<QWidget*>(QStringLiteral("closeDialogButton")));
    EXPECT_EQ(navigator->depth(), 2);

    opener->mode = FakeUrlOpener::Mode::throws;
    click(child(s, "contactSupportButton"));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->color(), QColor::fromRgba(0xFFEF4444));
    // The opener's own words go to the log; the toast says what to do.
    EXPECT_EQ(ToastService::current()->message(), AppTexts::errorInesperado(QStringLiteral("es")));
    EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(AyudaSoporteScreenTest, DownloadRunsOnceAtATimeAndCancelShowsTheRedToast)
{
    // Declared before the lambdas that capture it, and opened by the test once the in-between
    // state has been checked.
    Gate gate;
    int generated = 0;
    QString offered;
    AyudaSoporteScreen::setManualGenerator([&]() -> QCoro::Task<QByteArray> {
        ++generated;
        // A bare header is enough, because the cancelled save never writes it.
        co_return QByteArray("%PDF-1.4");
    });
    ExportService::setSavePathChooser([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        offered = name;
        // Plays the part of a save dialog that stays open, which keeps the download in progress.
        co_await gate.wait();
        co_return std::nullopt;  // the user cancels
    });
    auto* s = open();
    auto* button = child<QAbstractButton>(s, "downloadManualButton");
    click(button);
    // The second click arrives while the first download waits at the gate. It must start nothing,
    // so the generator count stays at 1.
    click(button);
    EXPECT_EQ(generated, 1);
    EXPECT_TRUE(s->descargandoManual());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(offered, QStringLiteral("Kalvento_Help_Support_Guide.pdf"));

    gate.open();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !s->descargandoManual(); }, 30000));
    EXPECT_TRUE(button->isEnabled());
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->message(), QStringLiteral("Guardado cancelado por el usuario"));
    EXPECT_EQ(ToastService::current()->color(), QColor::fromRgba(0xFFEF4444));
    // Only the light impact: the medium one, expected in the successful download below, must not
    // appear after a cancel.
    EXPECT_EQ(HapticService::recorded(), QList<HapticKind> {HapticKind::lightImpact});
}

TEST_F(AyudaSoporteScreenTest, ClosingWhileTheGuideIsGeneratedShowsNeitherDialogNorToast)
{
    Gate gate;
    int dialogs = 0;
    AyudaSoporteScreen::setManualGenerator([&]() -> QCoro::Task<QByteArray> {
        // Holds the generation itself, one step earlier than in the previous test, so the screen
        // can be closed before any bytes exist.
        co_await gate.wait();
        co_return QByteArray("%PDF-1.4");
    });
    ExportService::setSavePathChooser([&](QWidget*, QString) -> QCoro::Task<std::optional<QString>> {
        ++dialogs;
        co_return std::nullopt;
    });
    auto* s = open();
    click(child(s, "downloadManualButton"));
    EXPECT_TRUE(s->descargandoManual());
    // The screen goes away while its coroutine is suspended. Opening the gate then resumes the
    // download with no screen left to report to, and it has to stop before the save dialog. From
    // here on s must not be used.
    navigator->pop();
    gate.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(ToastService::current(), nullptr);
}

TEST_F(AyudaSoporteScreenTest, RealGuideDownloadSavesThePdf)
{
    QTemporaryDir dir;
    // Given without an extension; the file is read back below as "guia.pdf".
    const QString target = dir.filePath(QStringLiteral("guia"));
    ExportService::setSavePathChooser(
        [&](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return target; });
    auto* s = open();
    // No generator is installed, so the real guide is produced. Calling the method directly lets
    // run() wait for the whole download, whereas a click returns while it is still going.
    testsupport::run(s->_descargarManual());
    QFile saved(target + QStringLiteral(".pdf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.read(5) == "%PDF-");
    EXPECT_FALSE(s->descargandoManual());
    EXPECT_EQ(HapticService::recorded(), (QList<HapticKind> {HapticKind::lightImpact, HapticKind::mediumImpact}));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->color(), QColor::fromRgba(0xFF22C55E));
}

// Three combinations of skin, brightness and language with three pictures each give nine files; %1
// becomes worker, worker_support or admin.
TEST_F(AyudaSoporteScreenTest, ScreenshotsOfBothRoles)
{
    struct Shot {
        AppSkin skin;
        bool dark;
        const char* lang;
        const char* name;
    };
    const Shot shots[] = {
        {AppSkin::defaultSkin, false, "es", "help_screen_%1_default_light.png"},
        {AppSkin::titanium, true, "en", "help_screen_%1_titanium_dark.png"},
        {AppSkin::monochrome, false, "es", "help_screen_%1_monochrome_light.png"},
    };
    for (const auto& shot : shots) {
        testsupport::run(skin.setSkin(shot.skin));
        theme.setSystemPrefersDark(shot.dark);
        setLanguage(shot.lang);
        auto* s = open();
        // The screen opens with its introduction hidden, so it is switched on for the pictures.
        s->setIntroOculta(false);
        auto* hero = child(s, "heroCard");
        // A graphics effect sits on the card while it appears. Grabbing the host before the effect
        // is removed would catch the card half drawn.
        ASSERT_TRUE(testsupport::waitUntil([&] { return hero->graphicsEffect() == nullptr; }, 30000));
        saveShot(&host, QString::fromLatin1(shot.name).arg(QStringLiteral("worker")));
        // The page widget itself has to be a scroll area. The cast gives null if it is not, or if
        // the card is not inside the host window, and the assertion below reports either case.
        auto* workerPage = qobject_cast<QScrollArea*>(
            cardsOfPage(s, 0).first()->window() == &host
                ? child(s, "rolePager")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).at(0)
                : nullptr);
        ASSERT_NE(workerPage, nullptr);
        // Scrolls to the end, where the support part of the page is.
        workerPage->verticalScrollBar()->setValue(workerPage->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        saveShot(&host, QString::fromLatin1(shot.name).arg(QStringLiteral("worker_support")));
        // Expand a guide on the administrator page so its steps show.
        s->tabController()->setCurrentIndex(1, false);
        ExpandableHelpCard* warning = cardsOfPage(s, 1).at(2);
        warning->toggle();
        // The expanded card has to be laid out first: until then the scroll range does not include
        // its steps.
        QCoreApplication::processEvents();
        auto* adminPage = qobject_cast<QScrollArea*>(
            child(s, "rolePager")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).at(1));
        ASSERT_NE(adminPage, nullptr);
        // The 200 pixel vertical margin brings some of the card's surroundings into the picture as
        // well.
        adminPage->ensureWidgetVisible(warning, 0, 200);
        QCoreApplication::processEvents();
        saveShot(&host, QString::fromLatin1(shot.name).arg(QStringLiteral("admin")));
        navigator->pop();
    }
}

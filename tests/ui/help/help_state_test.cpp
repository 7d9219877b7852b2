/*
 * Checks that the help screen survives changes of appearance while it is open, and that its layout
 * mirrors for Arabic. Both tests build the same chain by hand: providers, an AppearanceScope that
 * applies them, a host widget with a stacked layout, and a navigator that shows the screen. The
 * first test opens and scrolls both role pages, then applies several changes in a row and compares
 * cards and positions after each. The second goes through language, brightness and window width
 * and examines positions and pixels.
 */
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/ayuda_soporte_screen.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "support/test_providers.h"
#include "texts/app_texts.h"
#include "widgets/page_strip.h"
#include "widgets/segmented_control.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTest>

#include <functional>

namespace {

// A change of language, brightness or skin updates the screen in place: the
// same cards, still open, each role page still scrolled where it was, the
// texts in the new language.
TEST(HelpScreenState, AppearanceChangesKeepOpenCardsAndScroll)
{
    testsupport::TestProviders providers;
    auto& [store, language, theme, skin] = providers;
    // Starts in light so that the later switch to dark is a real change.
    theme.setSystemPrefersDark(false);
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    host.resize(900, 700);
    auto* pages = new QStackedLayout(&host);
    Navigator navigator(pages, &host);
    auto* screen = new AyudaSoporteScreen;
    navigator.replaceAll(screen);
    host.show();
    QCoreApplication::processEvents();

    PageStrip* pager = screen->tabController();
    // Page and cards are looked up again at each call, never kept, so the comparisons below see
    // what the screen holds at that moment.
    auto page = [&](int i) { return qobject_cast<QScrollArea*>(pager->page(i)); };
    auto cards = [&](int i) { return page(i)->findChildren<ExpandableHelpCard*>(); };
    ASSERT_GT(cards(0).size(), 2);
    const QList<ExpandableHelpCard*> before = cards(0) + cards(1);
    cards(0).at(1)->toggle();
    page(0)->verticalScrollBar()->setValue(400);
    // The scroll bar limits 400 to its own maximum, so the value it really took is read back. It
    // must be above zero, or a scroll position lost to the top would go unnoticed.
    const int workerScroll = page(0)->verticalScrollBar()->value();
    ASSERT_GT(workerScroll, 0);
    // The administrator page, opened and scrolled too, then left.
    pager->setCurrentIndex(1, false);
    cards(1).at(2)->toggle();
    // Layout changes arrive as posted events. They are handled before scrolling so that the range
    // already includes the opened card.
    QCoreApplication::processEvents();
    page(1)->verticalScrollBar()->setValue(300);
    const int adminScroll = page(1)->verticalScrollBar()->value();
    ASSERT_GT(adminScroll, 0);
    pager->setCurrentIndex(0, false);
    QCoreApplication::processEvents();
    const QString spanishTitle = cards(0).at(1)->title();

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes add up: the skin is switched while English and dark are in force, and the last
    // entry restores only the language.
    const Change changes[] = {
        {"language", [&] { testsupport::run(language.cambiarIdioma(QStringLiteral("en"))); }},
        {"theme", [&] { testsupport::run(theme.setThemeMode(ThemeMode::dark)); }},
        {"skin", [&] { testsupport::run(skin.setSkin(AppSkin::titanium)); }},
        {"language back", [&] { testsupport::run(language.cambiarIdioma(QStringLiteral("es"))); }},
    };
    for (const auto& change : changes) {
        change.apply();
        QCoreApplication::processEvents();
        // Handling the change can itself post new events, such as layout requests, and this second
        // pass gives them their turn.
        QCoreApplication::processEvents();
        // The lists hold pointers, so a card that was rebuilt fails here even if it looks the
        // same.
        EXPECT_EQ(cards(0) + cards(1), before) << change.name;
        EXPECT_FALSE(cards(0).at(0)->isExpanded()) << change.name;
        EXPECT_TRUE(cards(0).at(1)->isExpanded()) << change.name;
        EXPECT_TRUE(cards(1).at(2)->isExpanded()) << change.name;
        // Page 1 is checked as well although it is not the current page; its position must survive
        // while it is hidden.
        EXPECT_EQ(page(0)->verticalScrollBar()->value(), workerScroll) << change.name;
        EXPECT_EQ(page(1)->verticalScrollBar()->value(), adminScroll) << change.name;
        EXPECT_EQ(pager->currentIndex(), 0) << change.name;
        // Guards against a change that does nothing: keeping every card would be easy if the texts
        // had stayed Spanish.
        if (std::string(change.name) == "language") {
            EXPECT_NE(cards(0).at(1)->title(), spanishTitle);
        }
    }
    EXPECT_EQ(cards(0).at(1)->title(), spanishTitle);
    EXPECT_EQ(screen->roleSwitch()->segments().first(), AppTexts::trabajador(QStringLiteral("es")));
}

}  // namespace

namespace {

// In Arabic the whole screen mirrors: the back arrow and the worker segment
// at the right; in Spanish both at the left. Grabs at desktop and narrow
// widths, light and dark.
TEST(HelpScreenState, ArabicMirrorsWhole)
{
    testsupport::TestProviders providers;
    auto& [store, language, theme, skin] = providers;
    theme.setSystemPrefersDark(false);
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    auto* pages = new QStackedLayout(&host);
    Navigator navigator(pages, &host);
    auto* screen = new AyudaSoporteScreen;
    navigator.replaceAll(screen);
    host.show();
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    for (const char* code : {"es", "ar"}) {
        const bool rtl = QLatin1String(code) == QLatin1String("ar");
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(code)));
        for (bool dark : {false, true}) {
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                host.resize(size);
                // A change of brightness fades in, so the pixels are read only once the picture
                // has stopped changing.
                QTest::qWait(30);
                testsupport::waitForStillLook(&host);
                auto* back = screen->findChild<QWidget*>(QStringLiteral("appBarBack"));
                auto* segments = screen->findChild<QWidget*>(QStringLiteral("roleSegmentControl"));
                ASSERT_TRUE(back && segments);
                // The arrow's left edge must be past the middle exactly when the language is
                // Arabic. In a screen 420 wide that means x above 210 for Arabic and at most 210
                // for Spanish.
                EXPECT_EQ(back->mapTo(screen, QPoint(0, 0)).x() > screen->width() / 2, rtl) << code;
                // The selected (worker) thumb fills the start half of the control.
                const QImage seg = segments->grab().toImage();
                // For a control 400 wide, Spanish reads the start at x 70 and the end at x 300,
                // and Arabic swaps the two. The control has to be at least 120 wide, or the
                // smaller x would be negative.
                const QColor end = seg.pixelColor(rtl ? seg.width() / 4 - 30 : seg.width() * 3 / 4, seg.height() / 2);
                const QColor start = seg.pixelColor(rtl ? seg.width() * 3 / 4 : seg.width() / 4 - 30, seg.height() / 2);
                EXPECT_NE(start.rgb(), end.rgb());
                // Only the saving depends on the folder; the checks above run without it.
                if (!dir.isEmpty())
                    host.grab().save(QStringLiteral("%1/help_%2_%3_%4.png")
                                         .arg(dir, QString::fromLatin1(code),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              QString::number(size.width())));
            }
        }
    }
    // The layout direction belongs to the whole application and the loop ends in Arabic, so it is
    // set back for the tests that follow.
    qApp->setLayoutDirection(Qt::LeftToRight);
}

}  // namespace

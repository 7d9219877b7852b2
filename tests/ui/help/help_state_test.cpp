#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/ayuda_soporte_screen.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTest>

namespace {

// A change of language, brightness or skin keeps what the person had open
// and where each role page was scrolled to.
TEST(HelpScreenState, AppearanceChangesKeepOpenCardsAndScroll)
{
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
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

    auto workerPage = [&] {
        auto* pager = screen->findChild<QWidget*>(QStringLiteral("rolePager"));
        return qobject_cast<QScrollArea*>(pager->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).at(0));
    };
    auto cards = [&] { return workerPage()->findChildren<ExpandableHelpCard*>(); };
    ASSERT_GT(cards().size(), 2);
    cards().at(1)->toggle();
    QCoreApplication::processEvents();
    workerPage()->verticalScrollBar()->setValue(400);
    const int scrolled = workerPage()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    testsupport::run(language.cambiarIdioma(QStringLiteral("en")));
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    testsupport::run(skin.setSkin(AppSkin::titanium));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_FALSE(cards().at(0)->isExpanded());
    EXPECT_TRUE(cards().at(1)->isExpanded());
    EXPECT_EQ(workerPage()->verticalScrollBar()->value(), scrolled);
}

}  // namespace

namespace {

// In Arabic the whole screen mirrors: the back arrow and the worker segment
// at the right; grabs at desktop and narrow widths, light and dark.
TEST(HelpScreenState, ArabicMirrorsWhole)
{
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    theme.setSystemPrefersDark(false);
    AppearanceScope scope{language, theme, skin};
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    QWidget host;
    auto* pages = new QStackedLayout(&host);
    Navigator navigator(pages, &host);
    auto* screen = new AyudaSoporteScreen;
    navigator.replaceAll(screen);
    host.show();
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    for (bool dark : {false, true}) {
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        // The pages drawn before the change go at the next turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QSize size : {QSize(1080, 820), QSize(420, 820)}) {
            host.resize(size);
            QTest::qWait(30);
            auto* back = screen->findChild<QWidget*>(QStringLiteral("backButton"));
            auto* segments = screen->findChild<QWidget*>(QStringLiteral("roleSegmentControl"));
            ASSERT_TRUE(back && segments);
            EXPECT_GT(back->mapTo(screen, QPoint(0, 0)).x(), screen->width() / 2);
            // The selected (worker) thumb fills the right half of the control.
            const QImage seg = segments->grab().toImage();
            const QColor right = seg.pixelColor(seg.width() * 3 / 4, seg.height() / 2);
            const QColor left = seg.pixelColor(seg.width() / 4 - 30, seg.height() / 2);
            EXPECT_NE(right.rgb(), left.rgb());
            if (!dir.isEmpty())
                host.grab().save(QStringLiteral("%1/help_ar_%2_%3.png")
                                     .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                          QString::number(size.width())));
        }
    }
    qApp->setLayoutDirection(Qt::LeftToRight);
}

}  // namespace

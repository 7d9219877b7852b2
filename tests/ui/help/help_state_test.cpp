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

#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include "platform/preferences/preferences_store.h"
#include "support/async_test.h"
#include "support/test_providers.h"
#include "theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace {

// A page opened while a change of brightness fades ends in the new colours:
// its scroll body (filled with the palette's window colour) neither stays
// at the in-between colour it was made with nor at the old brightness.
TEST(ThemeFade, APageOpenedDuringTheFadeEndsInTheNewColours)
{
    testsupport::TestProviders providers;
    auto& [store, language, theme, skin] = providers;
    AppearanceScope scope(language, theme, skin);
    theme.setSystemPrefersDark(true);
    theme.setSystemPrefersDark(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !scope.isFading(); }));
    for (bool dark : {true, false, true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        theme.setSystemPrefersDark(dark);
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        window->resize(420, 820);
        window->show();
        QCoreApplication::processEvents();
        auto* scroll = new QScrollArea;
        auto* body = new QWidget;
        new QVBoxLayout(body);
        scroll->setWidget(body);
        layout->addWidget(scroll);
        ASSERT_TRUE(scope.isFading()) << "the page is there while the colours fade";
        ASSERT_TRUE(testsupport::waitUntil([&] { return !scope.isFading(); }));
        const QColor page = AppTheme::forBrightness(dark).pageBackground;
        EXPECT_EQ(qApp->palette().color(QPalette::Window), page);
        EXPECT_EQ(body->palette().color(QPalette::Window), page)
            << body->palette().color(QPalette::Window).name().toStdString();
    }
}

}  // namespace

namespace {

// A scope that goes while the colours fade leaves the application in the
// final ones, not stopped half-way for whatever comes next.
TEST(ThemeFade, AScopeGoneDuringTheFadeLeavesTheFinalColours)
{
    testsupport::TestProviders providers;
    auto& [store, language, theme, skin] = providers;
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        {
            AppearanceScope scope(language, theme, skin);
            for (bool step : {dark, !dark, dark})
                theme.setSystemPrefersDark(step);
            ASSERT_TRUE(scope.isFading());
            const QColor page = AppTheme::forBrightness(dark).pageBackground;
            ASSERT_TRUE(testsupport::waitUntil([&] { return qApp->palette().color(QPalette::Window) != page; }))
                << "half-way";
        }
        EXPECT_EQ(qApp->palette().color(QPalette::Window), AppTheme::forBrightness(dark).pageBackground);
    }
}

}  // namespace

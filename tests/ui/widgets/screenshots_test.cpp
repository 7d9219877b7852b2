#include "widgets_fixture.h"

#include "support/async_test.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/language_selector_widget.h"

#include <QMenu>
#include "widgets/language_selector_tile.h"
#include "widgets/skin_selector_tile.h"

#include <QDir>

namespace {

using WidgetScreenshots = WidgetFixture;

// Pictures of the shared controls for a person to look at; only when
// KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(WidgetScreenshots, Controls)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        const auto p = scope.palette();
        page->setAutoFillBackground(true);
        auto* language = place(new LanguageSelectorTile(p.textPrimary, Qt::gray));
        auto* skinTile = place(new SkinSelectorTile(p.textPrimary, Qt::gray, p));
        auto* google = place(new GoogleAccountLinkTile());
        pageLayout->addStretch(1);
        ToastService::show(page, "Guardado correctamente", "El registro se ha guardado", BrandColors::success);
        QTest::qWait(600);
        host.grab().save(dir + QStringLiteral("/controls_%1.png").arg(dark ? "dark" : "light"));
        skinTile->_showSelector();
        QCoreApplication::processEvents();
        host.grab().save(dir + QStringLiteral("/skin_sheet_%1.png").arg(dark ? "dark" : "light"));
        navigator->pop();
        language->mostrarSelectorIdioma();
        QCoreApplication::processEvents();
        host.grab().save(dir + QStringLiteral("/language_sheet_%1.png").arg(dark ? "dark" : "light"));
        navigator->pop();
        delete language;
        delete skinTile;
        delete google;
    }
}

TEST_F(WidgetScreenshots, ArabicToast)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    testsupport::run(language.cambiarIdioma("ar"));
    testsupport::run(skin.setSkin(AppSkin::titanium));
    auto* tile = place(new LanguageSelectorTile(Qt::black, Qt::gray));
    pageLayout->addStretch(1);
    ToastService::show(page, QString::fromUtf8("تم تطبيق الواجهة: Titanium"),
                       QString::fromUtf8("لمسة صناعية فاخرة من التيتانيوم"), BrandColors::error, ToastService::defaultDuration,
                       AppIcon::warning);
    QTest::qWait(600);
    host.grab().save(dir + QStringLiteral("/toast_ar_titanium.png"));
    Q_UNUSED(tile);
}

TEST_F(WidgetScreenshots, LanguageMenu)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    auto* selector = place(new LanguageSelectorWidget);
    QMenu* menu = selector->buildMenu();
    menu->popup(QPoint(100, 100));
    QCoreApplication::processEvents();
    menu->grab().save(dir + QStringLiteral("/language_menu.png"));
    menu->close();
}

}  // namespace

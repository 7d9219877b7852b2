#include "widgets_fixture.h"

#include "support/async_test.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/language_selector_widget.h"

#include "widgets/language_selector_tile.h"
#include "widgets/skin_selector_tile.h"
#include <QMenu>

#include <QDir>
#include <QLabel>

namespace {

using WidgetScreenshots = WidgetFixture;

// Kept only when KALVENTO_SCREENSHOT_DIR names a folder; the checks run always.
void keep(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name));
}

// What a person would see: a picture the size of the widget and no visible
// text label left empty.
QImage checkedGrab(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    EXPECT_EQ(image.size(), widget.size() * image.devicePixelRatio());
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget) && label->pixmap().isNull()) {
            EXPECT_FALSE(label->text().trimmed().isEmpty()) << label->objectName().toStdString();
        }
    }
    return image;
}

// Pictures of the shared controls for a person to look at, checked for what
// they show.
TEST_F(WidgetScreenshots, Controls)
{
    QList<QRgb> pageColours;
    for (bool dark : {false, true}) {
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        const auto p = scope.palette();
        page->setAutoFillBackground(true);
        auto* language = place(new LanguageSelectorTile(p.textPrimary, Qt::gray));
        auto* skinTile = place(new SkinSelectorTile(p.textPrimary, Qt::gray, p));
        auto* google = place(new GoogleAccountLinkTile());
        pageLayout->addStretch(1);
        // Shown for longer than any stall of a loaded machine, so it is still
        // there when checked; the pause lets its entrance end for the picture.
        ToastService::show(page, "Guardado correctamente", "El registro se ha guardado", BrandColors::success,
                           std::chrono::minutes(1));
        QTest::qWait(600);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QImage controls = checkedGrab(host);
        pageColours << controls.pixel(controls.width() - 3, controls.height() - 3);
        ASSERT_NE(ToastService::current(), nullptr);
        EXPECT_TRUE(ToastService::current()->isVisible());
        keep(controls, QStringLiteral("controls_%1.png").arg(mode));
        skinTile->_showSelector();
        QCoreApplication::processEvents();
        const QImage skinSheet = checkedGrab(host);
        EXPECT_NE(skinSheet, controls);  // the sheet shows over the page
        keep(skinSheet, QStringLiteral("skin_sheet_%1.png").arg(mode));
        navigator->pop();
        language->mostrarSelectorIdioma();
        QCoreApplication::processEvents();
        const QImage languageSheet = checkedGrab(host);
        EXPECT_NE(languageSheet, controls);
        keep(languageSheet, QStringLiteral("language_sheet_%1.png").arg(mode));
        navigator->pop();
        delete language;
        delete skinTile;
        delete google;
    }
    EXPECT_NE(pageColours[0], pageColours[1]);  // light and dark pages differ
}

TEST_F(WidgetScreenshots, ArabicToast)
{
    testsupport::run(language.cambiarIdioma("ar"));
    testsupport::run(skin.setSkin(AppSkin::titanium));
    auto* tile = place(new LanguageSelectorTile(Qt::black, Qt::gray));
    pageLayout->addStretch(1);
    ToastService::show(page, QString::fromUtf8("تم تطبيق الواجهة: Titanium"),
                       QString::fromUtf8("لمسة صناعية فاخرة من التيتانيوم"), BrandColors::error, std::chrono::minutes(1),
                       AppIcon::warning);
    QTest::qWait(600);
    EXPECT_EQ(qApp->layoutDirection(), Qt::RightToLeft);
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_TRUE(ToastService::current()->isVisible());
    EXPECT_EQ(ToastService::current()->title(), QString::fromUtf8("تم تطبيق الواجهة: Titanium"));
    keep(checkedGrab(host), QStringLiteral("toast_ar_titanium.png"));
    Q_UNUSED(tile);
}

TEST_F(WidgetScreenshots, LanguageMenu)
{
    auto* selector = place(new LanguageSelectorWidget);
    QMenu* menu = selector->buildMenu();
    menu->popup(QPoint(100, 100));
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());
    int named = 0;
    for (const QAction* action : menu->actions())
        named += action->isVisible() && !action->text().trimmed().isEmpty();
    EXPECT_EQ(named, 12);  // one entry per language
    keep(checkedGrab(*menu), QStringLiteral("language_menu.png"));
    menu->close();
}

}  // namespace

#include "async/report_failures.h"
#include "main/app_update_gate.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

namespace {

AppUpdateStatus statusOf(AppUpdateType type)
{
    AppUpdateStatus s;
    s.type = type;
    s.platform = AppUpdatePlatform::macos;
    s.currentBuild = 41;
    s.latestBuild = 42;
    s.message = AppUpdateService::kDefaultMessage;
    return s;
}

// What a person sees: the dialog on its own card over the dimmed page, the
// glyph of its kind, and "Más tarde" as a text action beside the filled
// main button.
TEST(UpdateDialogLook, DrawnOnItsCardWithItsGlyphAndAFlatLaterButton)
{
    QWidget host;
    host.resize(900, 700);
    auto* pages = new QStackedLayout(&host);
    Navigator navigator(pages, &host);
    auto* page = new QLabel(QStringLiteral("página"));
    navigator.replaceAll(page);
    host.show();

    struct Case {
        AppUpdateType type;
        AppIcon icon;
        QRgb color;
        bool later;
    };
    for (const Case& c : {Case{AppUpdateType::optional, AppIcon::arrowDownCircle, 0xFF3B82F6, true},
                          Case{AppUpdateType::required, AppIcon::shieldExclamation, 0xFFF59E0B, false}}) {
        auto* dialog = new AppUpdateDialog(statusOf(c.type), QStringLiteral("es"));
        async::reportingFailures(navigator.showDialog(dialog, {}));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->titleIcon(), c.icon);
        EXPECT_EQ(dialog->titleIconColor().rgba(), c.color);
        const QImage shot = dialog->grab().toImage();
        // Inside the card, left of the texts: the card's surface colour.
        const QColor surface = AppearanceScope::current().palette().surface;
        EXPECT_EQ(shot.pixelColor(10, shot.height() / 2).rgb(), surface.rgb());
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, 6).rgb(), surface.rgb());
        // The glyph is there, in its colour.
        auto* icon = dialog->findChild<QWidget*>(QStringLiteral("updateIcon"));
        ASSERT_NE(icon, nullptr);
        const QImage glyph = icon->grab().toImage();
        int tinted = 0;
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < glyph.width(); ++x)
                tinted += glyph.pixelColor(x, y).rgb() == QColor::fromRgba(c.color).rgb();
        EXPECT_GT(tinted, glyph.width() * glyph.height() / 4);
        // Title and message are laid out on the card, the message under the
        // title.
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("updateTitle"));
        auto* body = dialog->findChild<QLabel*>(QStringLiteral("updateBody"));
        ASSERT_TRUE(title && body);
        EXPECT_FALSE(title->text().isEmpty());
        EXPECT_EQ(body->text(), QStringLiteral("Hay una nueva versión disponible."));
        EXPECT_GT(body->geometry().top(), title->geometry().bottom() - 1);
        ASSERT_EQ(dialog->laterButton() != nullptr, c.later);
        if (c.later) {
            EXPECT_TRUE(dialog->laterButton()->isFlat());
            const QImage later = dialog->laterButton()->grab().toImage();
            const QColor brand = QColor::fromRgba(0xFF6D39D9);
            EXPECT_NE(later.pixelColor(2, later.height() / 2).rgb(), brand.rgb());
            const QImage update = dialog->updateButton()->grab().toImage();
            EXPECT_EQ(update.pixelColor(update.width() / 2, 3).rgb(), brand.rgb());
        }
        navigator.pop();
        QCoreApplication::processEvents();
    }
}

}  // namespace

// The bottom sheet of actions: where it stands, what it lists, how a
// destructive action looks and what each tap answers.

#include "widgets_fixture.h"

#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/action_sheet.h"

#include <QDir>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using ActionSheetTest = WidgetFixture;

// Pixels of a clearly red ink in a render.
int redPixels(QWidget* w)
{
    // grab() paints the widget with its children, so the count takes in a row's icon as well as
    // its label.
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The comparison adds 0 or 1. An ink of (225, 29, 72) counts; the sheet's accent
            // 0x6D39D9 does not, its red being 109, and white fails on green and blue.
            n += c.red() > 170 && c.green() < 110 && c.blue() < 110;
        }
    return n;
}

TEST_F(ActionSheetTest, RowsAnswerTheirValueAndCancelAnswersNothing)
{
    const struct Case {
        const char* tap;
        QVariant answer;
    } cases[] = {
        {"Elegir de galería", QStringLiteral("gallery")},
        {"Eliminar foto", QStringLiteral("delete")},
        {"Cancelar", QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tap);
        ActionSheet::Options o;
        o.title = QStringLiteral("Cambiar foto");
        // The fourth field marks the destructive row; the gallery row leaves it out and must show
        // no red at all.
        o.actions = {{QStringLiteral("Elegir de galería"), QStringLiteral("gallery"), AppIcon::image},
                     {QStringLiteral("Eliminar foto"), QStringLiteral("delete"), AppIcon::trash, true}};
        o.cancel = QStringLiteral("Cancelar");
        o.accent = QColor(0x6D39D9);
        QStringList texts;
        int bottom = -1;
        QString title;
        std::map<QString, int> red;
        // The sheet is read and tapped from this timer, because the run() below returns only with
        // the sheet's answer. Declared after the variables its handler fills, the timer is
        // destroyed before them.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            for (ActionSheet* sheet : host.findChildren<ActionSheet*>()) {
                // A sheet from an earlier case may still be a child of the host, closed but not
                // yet deleted.
                if (!sheet->isVisible())
                    continue;
                // Stopped before anything is recorded: a second tick would append the texts again.
                poll.stop();
                title = sheet->titleLabel()->text();
                // The point just below the sheet's last pixel row, in host coordinates, so a sheet
                // flush with the window gives exactly host.height().
                bottom = sheet->mapTo(&host, QPoint(0, sheet->height())).y();
                for (QPushButton* b : sheet->actionButtons()) {
                    texts << b->text();
                    red[b->text()] = redPixels(b);
                }
                // A second pass, so every row is on record before the click, which may close the
                // sheet. For the same reason the handler returns right after it.
                for (QPushButton* b : sheet->actionButtons())
                    if (b->text() == QString::fromUtf8(c.tap)) {
                        b->click();
                        return;
                    }
                ADD_FAILURE() << "no row " << c.tap;
            }
        });
        poll.start();
        const QVariant answer = testsupport::run(ActionSheet::show(page, o));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(title, QStringLiteral("Cambiar foto"));
        EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Elegir de galería"), QStringLiteral("Eliminar foto"),
                                      QStringLiteral("Cancelar")}))
            << "the actions in order, cancel last";
        EXPECT_NEAR(bottom, host.height(), 2) << "the sheet stands on the window's bottom edge";
        EXPECT_GT(red[QStringLiteral("Eliminar foto")], 20) << "the destructive row is red";
        EXPECT_EQ(red[QString::fromUtf8("Elegir de galería")], 0);
        // Lets pending closing work run. Deletion may come later still, so the check below takes a
        // hidden sheet as closed too.
        QCoreApplication::processEvents();
        EXPECT_TRUE(host.findChildren<ActionSheet*>().isEmpty() || !host.findChild<ActionSheet*>()->isVisible())
            << "the sheet closes with its answer";
    }
}

// Pictures of the photo sheet in both languages' directions, both
// brightnesses and two widths, when KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(ActionSheetTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    QDir().mkpath(dir);
    // Two languages, two brightnesses and two widths make eight pictures.
    for (const char* code : {"es", "ar"})
        for (const bool dark : {false, true})
            for (const int width : {900, 420}) {
                const QString lang = QString::fromLatin1(code);
                qApp->setLayoutDirection(lang == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
                theme.setSystemPrefersDark(dark);
                host.resize(width, 700);
                ActionSheet::Options o;
                o.title = AppTexts::tomarFoto(lang);
                o.actions = {{AppTexts::tomarFoto(lang), QStringLiteral("camera"), AppIcon::camera},
                             {AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), AppIcon::image},
                             {AppTexts::eliminarFoto(lang), QStringLiteral("delete"), AppIcon::trash, true}};
                o.cancel = AppTexts::cancelar(lang);
                o.accent = QColor(0x6D39D9);
                QTimer poll;
                poll.setInterval(20);
                QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
                    for (ActionSheet* sheet : host.findChildren<ActionSheet*>())
                        if (sheet->isVisible()) {
                            poll.stop();
                            // Waiting keeps the event loop turning, so the sheet can settle before
                            // the picture. The poll has to be stopped by now, or it would fire
                            // again during the wait.
                            QTest::qWait(300);
                            // Arabic, dark and narrow gives hoja_foto_ar_dark_420.png.
                            host.grab().save(QStringLiteral("%1/hoja_foto_%2_%3_%4.png")
                                                 .arg(dir, lang, dark ? "dark" : "light")
                                                 .arg(width));
                            // The last button is cancel, as the test above checks; tapping it ends
                            // the run() below.
                            sheet->actionButtons().last()->click();
                            return;
                        }
                });
                poll.start();
                testsupport::run(ActionSheet::show(page, o));
            }
    // The last round leaves the dark preference on.
    theme.setSystemPrefersDark(false);
}

}  // namespace

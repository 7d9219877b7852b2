// The small marks of the kit as drawn: glyphs in state chips and notices,
// the struck-through pin, the rise of an action button under the pointer and
// pictographs in colour.

#include "widgets_fixture.h"

#include "support/async_test.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>

#include <optional>

namespace {

using KitMarks = WidgetFixture;

// The columns (inclusive range) where two renders of one widget differ.
std::optional<std::pair<int, int>> differingColumns(const QImage& a, const QImage& b)
{
    std::optional<std::pair<int, int>> span;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!span)
                    span = std::pair{x, x};
                span->first = std::min(span->first, x);
                span->second = std::max(span->second, x);
            }
    return span;
}

QImage grabbed(QWidget* w)
{
    QCoreApplication::processEvents();
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A chip's glyph stands at the start of the reading direction, before its
// whole text, in both directions.
TEST_F(KitMarks, StateChipGlyphLeadsItsText)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        auto* chip = place(new StateChip(QStringLiteral("Rechazado"), StateChip::Tone::error));
        chip->setLayoutDirection(direction);
        const QSize plain = chip->sizeHint();
        chip->setIcon(AppIcon::closeCircle);
        EXPECT_GT(chip->sizeHint().width(), plain.width() + 12) << "room for the glyph";
        chip->setFixedSize(chip->sizeHint());
        const QImage full = grabbed(chip);
        chip->setText(QString(9, QLatin1Char(' ')));
        const QImage glyphOnly = grabbed(chip);
        chip->setIcon(std::nullopt);
        const QImage bare = grabbed(chip);

        const auto glyph = differingColumns(glyphOnly, bare);
        const auto text = differingColumns(full, glyphOnly);
        ASSERT_TRUE(glyph.has_value()) << "no glyph drawn";
        ASSERT_TRUE(text.has_value()) << "no text drawn";
        const int w = chip->width();
        if (direction == Qt::LeftToRight) {
            EXPECT_LE(glyph->first, 10);
            EXPECT_LT(glyph->second, text->first) << "the glyph overlaps the text";
            EXPECT_LT(text->second, w - 4) << "the text runs to the edge";
        } else {
            EXPECT_GE(glyph->second, w - 11);
            EXPECT_GT(glyph->first, text->second) << "the glyph overlaps the text";
            EXPECT_GT(text->first, 3) << "the text runs to the edge";
        }
        delete chip;
    }
}

// The struck-through pin is the pin with a stroke across it from corner to
// corner; the plain pin leaves those corners empty.
TEST(KitGlyphs, PinOffIsThePinStruckThrough)
{
    const QImage pin = AppIcons::pixmap(AppIcon::pin, 48, Qt::black, 1.0).toImage();
    const QImage off = AppIcons::pixmap(AppIcon::pinOff, 48, Qt::black, 1.0).toImage();
    const struct {
        QPoint at;
        bool onPin, onPinOff;
    } probes[] = {
        {{8, 7}, false, true},  // the stroke's start, above the pin's head
        {{41, 42}, false, true},  // its end, beside the pin's tip
        {{24, 4}, true, true},  // the head's top, away from the stroke
        {{24, 36}, true, true},  // the body above the tip
    };
    for (const auto& p : probes) {
        EXPECT_EQ(qAlpha(pin.pixel(p.at)) > 128, p.onPin) << p.at.x() << "," << p.at.y();
        EXPECT_EQ(qAlpha(off.pixel(p.at)) > 128, p.onPinOff) << p.at.x() << "," << p.at.y();
    }
    // The head's hole shows what the glyph lies on.
    EXPECT_LT(qAlpha(off.pixel(24, 18)), 128);
}

// The lifting button: its fill rises 2 px under the pointer and goes back
// when the pointer leaves; a disabled button never rises.
TEST_F(KitMarks, ActionButtonRisesUnderThePointer)
{
    auto* button = place(new BrandButton(BrandButton::Style::gradient));
    button->setGradient({QColor(0xDC2626), QColor(0xDC2626)});
    button->setText(QStringLiteral("Descargar PDF"));
    button->setFixedButtonHeight(50);
    button->setHoverLift(true);
    button->setFixedWidth(240);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->height(), 52);

    // The first row from the top that is the button's own red.
    const auto fillTop = [&] {
        const QImage img = grabbed(button);
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(img.width() / 2, y);
            if (c.alpha() > 200 && c.red() > 180 && c.green() < 90)
                return y;
        }
        return -1;
    };
    const auto settled = [&](qreal progress) {
        return testsupport::waitUntil([&] { return button->liftProgress() == progress; });
    };
    const int atRest = fillTop();
    ASSERT_GE(atRest, 2) << "no room above the button to rise into";

    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(settled(1.0));
    EXPECT_EQ(fillTop(), atRest - 2);

    QCoreApplication::sendEvent(button, &leave);
    ASSERT_TRUE(settled(0.0));
    EXPECT_EQ(fillTop(), atRest);

    button->setEnabled(false);
    QCoreApplication::sendEvent(button, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->liftProgress(), 0.0);
}

// The warning notice: its glyph at the start of the reading direction,
// beside the text, and its text readable on its fill whatever the fill.
TEST_F(KitMarks, NoticeGlyphStandsAtTheStartAndTheTextReads)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        qApp->setLayoutDirection(direction);
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        SnackBar* bar = SnackBarService::show(page, QStringLiteral("Tienes 2 registros pendientes"), QColor(0xF59E0B),
                                              std::chrono::seconds(30), true);
        ASSERT_NE(bar, nullptr);
        bar->setIcon(AppIcon::info);
        bar->setCornerRadius(12);
        const QImage full = grabbed(bar);
        bar->setText(QString(29, QLatin1Char(' ')));
        const QImage glyphOnly = grabbed(bar);
        bar->setIcon(std::nullopt);
        const QImage bare = grabbed(bar);
        const auto glyph = differingColumns(glyphOnly, bare);
        const auto text = differingColumns(full, glyphOnly);
        ASSERT_TRUE(glyph.has_value()) << "no glyph drawn";
        ASSERT_TRUE(text.has_value()) << "no text drawn";
        if (direction == Qt::LeftToRight) {
            EXPECT_LT(glyph->second, text->first) << "the glyph is not before the text";
            EXPECT_LT(glyph->first, 24);
        } else {
            EXPECT_GT(glyph->first, text->second) << "the glyph is not before the text";
            EXPECT_GT(glyph->second, bar->width() - 24);
        }
        // Rounded by 12: a corner square of 12 leaves about a fifth of its
        // pixels outside the fill (the default 8 leaves less than half that).
        int outside = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                outside += qAlpha(full.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GE(outside, 25);
        bar->dismiss();
    }
    for (const QColor fill : {QColor(0xF59E0B), QColor(0x22C55E), QColor(0xEF4444), QColor(0x6D39D9)}) {
        SnackBar* bar = SnackBarService::show(page, QStringLiteral("Aviso"), fill);
        ASSERT_NE(bar, nullptr);
        EXPECT_GE(AppTheme::contrastRatio(bar->textColor(), bar->fill()), AppTheme::kMinTextContrast)
            << fill.name().toStdString();
        bar->dismiss();
    }
}

// Pictographs in a text are drawn in colour when a colour emoji face is
// installed, not in the first monochrome face that has them.
TEST_F(KitMarks, PictographsAreDrawnInColour)
{
    if (AppTheme::colorEmojiFamily().isEmpty())
        GTEST_SKIP() << "no colour emoji face installed";
    EXPECT_TRUE(qApp->font().families().contains(AppTheme::colorEmojiFamily()));
    for (const char* emoji : {"🟢", "🔴", "📍", "✅"}) {
        auto* label = place(new QLabel(QString::fromUtf8(emoji)));
        QFont f = label->font();
        f.setPixelSize(32);
        label->setFont(f);
        label->adjustSize();
        const QImage img = grabbed(label);
        int coloured = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.hsvSaturationF() > 0.5f && c.valueF() > 0.4f)
                    ++coloured;
            }
        EXPECT_GT(coloured, 40) << emoji << " is not in colour";
        delete label;
    }
}

}  // namespace

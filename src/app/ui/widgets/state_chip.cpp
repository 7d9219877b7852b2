/*
 * Draws a pill-shaped state label with an optional leading glyph. The colour is worked out at
 * paint time from a custom colour or the tone, so setters and theme changes merely request a
 * repaint. The same colour yields the faint tint behind the text and, adjusted for contrast
 * against that tint, the ink for text and glyph. Changes to text or icon also renew the geometry,
 * because the size hint depends on them.
 */
#include "widgets/state_chip.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QPainter>

StateChip::StateChip(const QString& text, Tone tone, QWidget* parent) : QWidget(parent), tone_(tone)
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(AppTheme::drawnWeight(QFont::DemiBold, f));
    setFont(f);
    // A fixed policy makes layouts keep the chip at its size hint instead of stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(text);
    AppTheme::follow(this, [this] { update(); });
}

void StateChip::setText(const QString& text)
{
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StateChip::setTone(Tone tone)
{
    tone_ = tone;
    // Without this reset the custom colour would go on overriding the new tone, as color() checks
    // it first.
    custom_ = QColor();
    update();
}

// An invalid colour hands control back to the tone.
void StateChip::setColor(const QColor& color)
{
    custom_ = color;
    update();
}

QColor StateChip::color() const
{
    if (custom_.isValid())
        return custom_;
    switch (tone_) {
    case Tone::success:
        return BrandColors::success;
    case Tone::warning:
        return BrandColors::warning;
    case Tone::error:
        return BrandColors::error;
    case Tone::info:
        return BrandColors::info;
    case Tone::accent:
        return AppTheme::current().primary;
    case Tone::neutral:
        break;
    }
    return AppTheme::current().navUnselected;
}

namespace {
constexpr int kChipGlyph = 14;
constexpr int kChipGlyphGap = 4;
constexpr int kChipGlyphInset = 8;
}  // namespace

void StateChip::setIcon(std::optional<AppIcon> icon)
{
    icon_ = icon;
    updateGeometry();
    update();
}

QSize StateChip::sizeHint() const
{
    // The glyph and its spacing (8 + 14 + 4 = 26) take the place of the usual 10 of leading
    // padding, adding 16. Text 50 wide gives a chip of 70 without an icon and 86 with one.
    const int glyph = icon_ ? kChipGlyphInset + kChipGlyph + kChipGlyphGap - 10 : 0;
    return {QFontMetrics(font()).horizontalAdvance(text_) + 20 + glyph, 24};
}

void StateChip::setBackdrop(const QColor& backdrop)
{
    backdrop_ = backdrop;
    update();
}

QColor StateChip::textColor() const
{
    const QColor base = backdrop_.isValid() ? backdrop_ : AppearanceScope::current().palette().surface;
    // The tint drawn over what the chip sits on.
    const QColor tone = color();
    // The 0.15 matches the tint in paintEvent(), and the two must change together. For an opaque
    // tone with red 0.2 on a base of 1.0, the blended red is 1.0 - 0.8 * 0.15 = 0.88.
    const double a = 0.15 * tone.alphaF();
    const QColor under = QColor::fromRgbF(float(base.redF() + (tone.redF() - base.redF()) * a),
                                          float(base.greenF() + (tone.greenF() - base.greenF()) * a),
                                          float(base.blueF() + (tone.blueF() - base.blueF()) * a));
    // The tint is a blend the painter rounds, and a backdrop may be a
    // gradient's middle: a little room over the bar.
    return AppTheme::readableText(tone, under, AppTheme::kMinTextContrast + 0.15);
}

void StateChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = color();
    tint.setAlphaF(0.15f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // A radius of half the height makes the ends full semicircles.
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QColor ink = textColor();
    QRect textArea = rect();
    if (icon_) {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int y = (height() - kChipGlyph) / 2;
        const int x = rtl ? width() - kChipGlyphInset - kChipGlyph : kChipGlyphInset;
        AppIcons::paint(p, *icon_, QRectF(x, y, kChipGlyph, kChipGlyph), ink, layoutDirection());
        // Trimming 16 from the leading side, the right one in right to left, keeps the centred
        // text clear of the glyph. In a chip 86 wide the area runs from 16 to 86, so text 50 wide
        // starts at 26 and leaves 10 at the end.
        const int lead = kChipGlyphInset + kChipGlyph + kChipGlyphGap - 10;
        textArea.adjust(rtl ? 0 : lead, 0, rtl ? -lead : 0, 0);
    }
    p.setPen(ink);
    p.drawText(textArea, Qt::AlignCenter, text_);
}

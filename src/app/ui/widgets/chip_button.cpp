#include "widgets/chip_button.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int kChipGlyph = 14;
constexpr int kChipPadX = 10;
constexpr int kChipGap = 6;
constexpr int kChipHeight = 26;

// `over` at its own alpha laid on the opaque `base`.
QColor chipOver(const QColor& base, const QColor& over)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(base.redF() + (over.redF() - base.redF()) * a),
                            float(base.greenF() + (over.greenF() - base.greenF()) * a),
                            float(base.blueF() + (over.blueF() - base.blueF()) * a));
}

QColor chipAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

}  // namespace

ChipButton::ChipButton(AppIcon icon, const QColor& color, const QString& text, QWidget* parent)
    : QPushButton(text, parent), icon_(icon), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    restyle();
    AppTheme::follow(this, [this] { restyle(); });
}

void ChipButton::setGlyph(AppIcon icon)
{
    icon_ = icon;
    update();
}

void ChipButton::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    restyle();
}

void ChipButton::setBackdrop(const QColor& backdrop)
{
    backdrop_ = backdrop;
    restyle();
}

QSize ChipButton::sizeHint() const
{
    // The family comes with the program's font, applied when polished: a
    // chip measured before it is shown measures as it will be drawn.
    ensurePolished();
    const int text = QFontMetrics(chipFont()).horizontalAdvance(this->text());
    return {kChipPadX * 2 + kChipGlyph + kChipGap + text, kChipHeight};
}

QSize ChipButton::minimumSizeHint() const
{
    return sizeHint();
}

QFont ChipButton::chipFont() const
{
    // Its own size and weight whatever a screen's or the program's sheet
    // for buttons says, without a style sheet of its own: a list building
    // many chips would pay for one style per chip.
    QFont type = font();
    type.setPixelSize(12);
    type.setWeight(AppTheme::drawnWeight(QFont::DemiBold, type));
    return type;
}

void ChipButton::restyle()
{
    const QColor base = backdrop_.isValid() ? backdrop_ : AppearanceScope::current().palette().surface;
    // Readable on the deepest tint it takes, the pressed one.
    ink_ = AppTheme::readableText(color_, chipOver(base, chipAlpha(color_, 0.22)));
    updateGeometry();
    update();
}

void ChipButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
        || event->type() == QEvent::LayoutDirectionChange)
        updateGeometry();
}

void ChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double tint = isDown() ? 0.22 : underMouse() ? 0.16 : 0.1;
    p.setPen(QPen(chipAlpha(color_, 0.3), 1));
    p.setBrush(chipAlpha(color_, tint));
    p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    if (hasFocus()) {
        p.setPen(QPen(ink_, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(1.5, 1.5, -1.5, -1.5), pill.height() / 2 - 1.5, pill.height() / 2 - 1.5);
    }
    // The glyph leads the words in the reading direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QFont type = chipFont();
    const QFontMetricsF fm(type);
    const qreal textWidth = std::min(fm.horizontalAdvance(text()), width() - 2.0 * kChipPadX - kChipGlyph - kChipGap);
    const qreal total = kChipGlyph + kChipGap + textWidth;
    const qreal start = (width() - total) / 2;
    const qreal glyphX = rtl ? start + textWidth + kChipGap : start;
    const qreal textX = rtl ? start : start + kChipGlyph + kChipGap;
    AppIcons::paint(p, icon_, QRectF(glyphX, (height() - kChipGlyph) / 2.0, kChipGlyph, kChipGlyph), ink_,
                    layoutDirection());
    p.setPen(ink_);
    p.setFont(type);
    p.drawText(QRectF(textX, 0, textWidth + 1, height()), Qt::AlignCenter,
               fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
}

#include "widgets/state_chip.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QPainter>

StateChip::StateChip(const QString& text, Tone tone, QWidget* parent) : QWidget(parent), tone_(tone)
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    setFont(f);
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
    custom_ = QColor();
    update();
}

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

QSize StateChip::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(text_) + 20, 24};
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
    const double a = 0.15 * tone.alphaF();
    const QColor under = QColor::fromRgbF(float(base.redF() + (tone.redF() - base.redF()) * a),
                                          float(base.greenF() + (tone.greenF() - base.greenF()) * a),
                                          float(base.blueF() + (tone.blueF() - base.blueF()) * a));
    return AppTheme::readableText(tone, under);
}

void StateChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = color();
    tint.setAlphaF(0.15f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setPen(textColor());
    p.drawText(rect(), Qt::AlignCenter, text_);
}

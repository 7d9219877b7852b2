/*
 * Paints a check box as a track with a sliding thumb, reading state, focus and layout direction
 * afresh on each paint, so a change of colour or theme needs only update().
 */
#include "widgets/toggle_switch.h"

#include "theme/app_theme.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Redrawn when the brightness changes: the off track follows it.
    AppTheme::follow(this, [this] { update(); });
}

void ToggleSwitch::setAccent(const QColor& accent)
{
    accent_ = accent;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return {46, 28};
}

QSize ToggleSwitch::minimumSizeHint() const
{
    return sizeHint();
}

// The whole widget takes the click; QCheckBox itself would accept only its own indicator and label
// area.
bool ToggleSwitch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::current().dark;
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? accent_ : (dark ? QColor(0xFF3A3A3C) : QColor(0xFFD1D5DB));
    if (!isEnabled())
        fill.setAlphaF(0.45f);
    p.setPen(hasFocus() ? QPen(accent_.lighter(130), 2) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    // At the 46 by 28 hint the track is 44 by 24, so the thumb is 20 wide and its x goes from 3 to
    // 23.
    const qreal d = track.height() - 4;
    // Right to left flips the side: checked there gives false, so the thumb sits left.
    const bool atRight = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const qreal x = atRight ? track.right() - 2 - d : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

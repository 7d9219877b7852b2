/*
 * Paints a round button in layers from a few stored fields: background disc, hover or press wash,
 * glyph, then keyboard focus ring. The setters and the enter and leave events only change a field
 * and ask for a repaint; paintEvent reads them all and holds no state of its own.
 */
#include "widgets/app_icon_button.h"

#include "theme/app_theme.h"
#include "widgets/focus_ring.h"

#include <QPainter>

AppIconButton::AppIconButton(AppIcon icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), icon_(icon)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setLabel(label);
    setFixedSize(sizeHint());
    AppTheme::follow(this, [this] { update(); });
}

void AppIconButton::setIcon(AppIcon icon)
{
    icon_ = icon;
    update();
}

void AppIconButton::setLabel(const QString& label)
{
    setToolTip(label);
    setAccessibleName(label);
}

void AppIconButton::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QColor AppIconButton::color() const
{
    // Looked up at each call rather than stored, so a button without its own colour picks up the
    // current theme at the next paint.
    return color_.isValid() ? color_ : AppTheme::current().appBarIcon;
}

void AppIconButton::setBackground(const QColor& color)
{
    background_ = color;
    update();
}

void AppIconButton::setSizes(int box, int glyph)
{
    box_ = box;
    glyphSize_ = glyph;
    // sizeHint reads box_, so the new side must be stored before the fixed size is taken from it.
    setFixedSize(sizeHint());
    update();
}

QSize AppIconButton::sizeHint() const
{
    return {box_, box_};
}

void AppIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The disabled colour wins even over one given to setColor.
    const QColor glyphColor = isEnabled() ? color() : AppTheme::current().navUnselected;
    if (background_.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(background_);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    // hovered_ can still be true when the button is disabled under the pointer, hence the
    // isEnabled test. A press shows the stronger wash, 18% against 10%.
    if ((hovered_ || isDown()) && isEnabled()) {
        QColor wash = glyphColor;
        wash.setAlphaF(isDown() ? 0.18f : 0.10f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
    // Centres the glyph: in a 40 box with a 24 glyph it starts at 20 - 12 = 8 and ends at 32.
    const QRectF glyph(r.center().x() - glyphSize_ / 2.0, r.center().y() - glyphSize_ / 2.0, glyphSize_, glyphSize_);
    AppIcons::paint(p, icon_, glyph, glyphColor, layoutDirection());
    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(p, r, box_ / 2.0, AppTheme::current().primary);
}

void AppIconButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AppIconButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

/*
 * Draws a rounded panel, a badge and an edit button by hand with QPainter. The setters only store
 * colours or a glyph and ask for a repaint; the paint handlers later draw the whole part again
 * from those fields. The button has no setters: its colour is fixed when it is built.
 */
#include "screens/records/registro_card_piezas.h"

#include "widgets/app_icons.h"
#include "widgets/focus_ring.h"

#include <QPainter>
#include <QPen>

namespace RegistroCardPiezas {

PanelRelleno::PanelRelleno(qreal radius, QWidget* parent) : QFrame(parent), radius_(radius) {}

void PanelRelleno::setRelleno(const QColor& color)
{
    // Setting the same colour again costs no repaint.
    if (color == color_)
        return;
    color_ = color;
    update();
}

void PanelRelleno::setGlifo(AppIcon icono, int lado, const QColor& color)
{
    if (glifo_ == icono && ladoGlifo_ == lado && colorGlifo_ == color)
        return;
    glifo_ = icono;
    ladoGlifo_ = lado;
    colorGlifo_ = color;
    update();
}

void PanelRelleno::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (!glifo_)
        return;
    // Centred as a layout centres an item, drawn as on a painter of its own:
    // a glyph that keeps within its square (the arrow does) looks as it did
    // on a widget of its own.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Undoes the panel's missing pen and its fill, so neither carries over into the glyph's
    // drawing.
    p.setPen(QPen());
    p.setBrush(Qt::NoBrush);
    // Integer division keeps the glyph on whole pixels: a side of 20 in a width of 45 starts at
    // 12, not 12.5.
    p.translate((width() - ladoGlifo_) / 2, (height() - ladoGlifo_) / 2);
    AppIcons::paint(p, *glifo_, QRectF(0, 0, ladoGlifo_, ladoGlifo_), colorGlifo_, layoutDirection());
}

InsigniaAdmin::InsigniaAdmin(QWidget* parent) : QLabel(parent) {}

void InsigniaAdmin::setBorde(const QColor& color)
{
    borde_ = color;
    update();
}

void InsigniaAdmin::paintEvent(QPaintEvent* event)
{
    {
        // This painter must end with its block, before QLabel opens its own on the same widget to
        // draw the text over the badge.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(borde_, 1));
        p.setBrush(kInsignia);
        // Half a pixel inwards, the 1-pixel border covers whole pixels inside the widget instead
        // of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }
    QLabel::paintEvent(event);
}

BotonEditar::BotonEditar(const QColor& color, QWidget* parent) : QPushButton(parent), color_(color)
{
    setIcon(AppIcons::icon(AppIcon::edit, 20, color));
    setIconSize(QSize(20, 20));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
}

void BotonEditar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fondo = color_, borde = color_;
    fondo.setAlphaF(isDown() ? 0.22f : 0.1f);
    borde.setAlphaF(0.3f);
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borde, 1));
    p.setBrush(fondo);
    p.drawRoundedRect(caja, 11.5, 11.5);
    const QRect glifo(QPoint(0, 0), iconSize());
    // Both centres are rounded down alike: 21 in the 44 square less 9 in the 20 icon puts the
    // pencil at 12, with 12 left on each side.
    icon().paint(&p, QRect(rect().center() - glifo.center(), iconSize()));
    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(p, QRectF(rect()), 12, color_);
}

}  // namespace RegistroCardPiezas

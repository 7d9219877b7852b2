/*
 * Draws the toolbar extension arrows itself, in the widget's button text colour, and leaves other
 * standard icons to the proxied style.
 */
#include "host/host_style.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace {

QIcon chevrons(bool vertical, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The turn sends (x, y) to (32 - y, x): the first tip, at (15, 16), lands on (16, 15), so the
    // right-pointing pair points down.
    if (vertical) {
        p.translate(32, 0);
        p.rotate(90);
    }
    for (int x : {8, 17}) {
        QPainterPath arrow;
        arrow.moveTo(x, 9);
        arrow.lineTo(x + 7, 16);
        arrow.lineTo(x, 23);
        p.drawPath(arrow);
    }
    p.end();
    // Set after the drawing, which counts in all 32 pixels; the icon then measures 16 by 16.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

}  // namespace

QIcon HostStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton) {
        const QColor color = widget ? widget->palette().color(QPalette::ButtonText) : QColor(Qt::darkGray);
        return chevrons(icon == SP_ToolBarVerticalExtensionButton, color);
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

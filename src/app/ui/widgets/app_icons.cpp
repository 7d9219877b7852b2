#include "widgets/app_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPainterPath sparkle(QPointF c, qreal r)
{
    QPainterPath p;
    const qreal k = r * 0.28;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    p.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    p.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    p.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    return p;
}

// Draws in a 24 × 24 box.
void draw(QPainter& p, AppIcon icon, const QColor& color)
{
    const QPen pen = strokePen(color, 2.0);
    switch (icon) {
    case AppIcon::check: {
        p.setPen(strokePen(color, 2.6));
        QPainterPath path;
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19.5, 7);
        p.drawPath(path);
        break;
    }
    case AppIcon::checkCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(strokePen(Qt::black, 2.4));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(7.5, 12.3);
        path.lineTo(10.6, 15.4);
        path.lineTo(16.6, 9.2);
        p.drawPath(path);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case AppIcon::warning: {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        p.setPen(strokePen(color, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14.2));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17.4), 1.2, 1.2);
        break;
    }
    case AppIcon::info: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.6), 1.25, 1.25);
        break;
    }
    case AppIcon::close:
        p.setPen(strokePen(color, 2.4));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIcon::lockOff: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    }
    case AppIcon::person: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 8), 4, 4);
        QPainterPath body;
        body.moveTo(4, 20);
        body.cubicTo(4, 14.5, 8, 13, 12, 13);
        body.cubicTo(16, 13, 20, 14.5, 20, 20);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case AppIcon::personCircle: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QPointF(12, 9.5), 3.2, 3.2);
        QPainterPath body;
        body.moveTo(6.2, 18.6);
        body.cubicTo(7.5, 15.6, 9.6, 14.6, 12, 14.6);
        body.cubicTo(14.4, 14.6, 16.5, 15.6, 17.8, 18.6);
        p.drawPath(body);
        break;
    }
    case AppIcon::clock:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 6.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15.8, 14.2));
        break;
    case AppIcon::language:
    case AppIcon::globe:
        p.setPen(strokePen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QRectF(8, 2.5, 8, 19));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        p.drawLine(QPointF(4, 7.3), QPointF(20, 7.3));
        p.drawLine(QPointF(4, 16.7), QPointF(20, 16.7));
        break;
    case AppIcon::key:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 12), 4.5, 4.5);
        p.drawLine(QPointF(12.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case AppIcon::chevronRight: {
        p.setPen(strokePen(color, 2.2));
        QPainterPath path;
        path.moveTo(9.5, 6);
        path.lineTo(15.5, 12);
        path.lineTo(9.5, 18);
        p.drawPath(path);
        break;
    }
    case AppIcon::gridDots:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                p.drawEllipse(QPointF(5.5 + c * 6.5, 5.5 + r * 6.5), 2.2, 2.2);
        }
        break;
    case AppIcon::sparkles:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(sparkle({10, 13}, 8));
        p.drawPath(sparkle({18.5, 5.5}, 3.5));
        p.drawPath(sparkle({19, 18.5}, 2.6));
        break;
    case AppIcon::halfCircle: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath half;
        half.moveTo(12, 3);
        half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
        half.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(half);
        break;
    }
    case AppIcon::layers:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(8, 3, 13, 13), 2.5, 2.5);
        p.drawRoundedRect(QRectF(3, 8, 13, 13), 2.5, 2.5);
        break;
    }
}

}  // namespace

namespace AppIcons {

void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    draw(painter, icon, color);
    painter.restore();
}

QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, icon, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon icon(AppIcon icon, int size, const QColor& color)
{
    return QIcon(pixmap(icon, size, color));
}

}  // namespace AppIcons

AppIconView::AppIconView(AppIcon icon, int size, QColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppIconView::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (icon_ == AppIcon::chevronRight && layoutDirection() == Qt::RightToLeft) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    AppIcons::paint(painter, icon_, QRectF(rect()), color_);
}

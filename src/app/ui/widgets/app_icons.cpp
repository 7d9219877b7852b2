#include "widgets/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <utility>

namespace {

QPen strokePen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A star of `points` points round `c`: its points at `outer`, the corners
// between them at `inner`, the first point straight up.
QPainterPath starPath(QPointF c, int points, qreal outer, qreal inner)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal angle = -M_PI / 2 + i * M_PI / points;
        const qreal r = i % 2 == 0 ? outer : inner;
        const QPointF pt(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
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

// Glyphs drawn in unit coordinates of the square `b`.
void drawUnit(QPainter& p, AppIcon glyph, const QRectF& b, const QColor& color)
{
    const qreal s = std::min(b.width(), b.height());
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    // Details punched into a filled glyph contrast with its colour.
    const QColor cut = color.lightness() > 170 ? QColor::fromRgba(0xFF111827) : QColor(Qt::white);
    const QPen pen(color, std::max<qreal>(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (glyph) {
    case AppIcon::question: {
        p.drawEllipse(b.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
        p.setPen(QPen(cut, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath q;
        q.moveTo(at(0.37, 0.38));
        q.cubicTo(at(0.37, 0.22), at(0.63, 0.22), at(0.63, 0.38));
        q.cubicTo(at(0.63, 0.5), at(0.5, 0.5), at(0.5, 0.6));
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(cut);
        p.drawEllipse(at(0.5, 0.74), s * 0.06, s * 0.06);
        break;
    }
    case AppIcon::people: {
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.55);
        p.setBrush(faded);
        p.drawEllipse(QRectF(at(0.55, 0.18), QSizeF(s * 0.26, s * 0.26)));
        p.drawChord(QRectF(at(0.42, 0.5), QSizeF(s * 0.52, s * 0.5)), 0, 180 * 16);
        p.setBrush(color);
        p.drawEllipse(QRectF(at(0.2, 0.22), QSizeF(s * 0.3, s * 0.3)));
        p.drawChord(QRectF(at(0.05, 0.56), QSizeF(s * 0.6, s * 0.56)), 0, 180 * 16);
        break;
    }
    case AppIcon::shield:
    case AppIcon::shieldExclamation: {
        QPainterPath path;
        path.moveTo(at(0.5, 0.06));
        path.lineTo(at(0.88, 0.2));
        path.cubicTo(at(0.88, 0.6), at(0.7, 0.82), at(0.5, 0.95));
        path.cubicTo(at(0.3, 0.82), at(0.12, 0.6), at(0.12, 0.2));
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(cut);
        if (glyph == AppIcon::shieldExclamation) {
            p.drawRoundedRect(QRectF(at(0.45, 0.24), QSizeF(s * 0.1, s * 0.34)), s * 0.05, s * 0.05);
            p.drawEllipse(at(0.5, 0.7), s * 0.06, s * 0.06);
            break;
        }
        p.drawRoundedRect(QRectF(at(0.36, 0.44), QSizeF(s * 0.28, s * 0.22)), s * 0.03, s * 0.03);
        p.setPen(QPen(cut, s * 0.06));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(at(0.4, 0.3), QSizeF(s * 0.2, s * 0.24)), 0, 180 * 16);
        break;
    }
    case AppIcon::grid:
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(at(0.12 + (i % 2) * 0.42, 0.12 + (i / 2) * 0.42), QSizeF(s * 0.34, s * 0.34)),
                              s * 0.07, s * 0.07);
        break;
    case AppIcon::chat: {
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.55);
        p.setBrush(faded);
        p.drawRoundedRect(QRectF(at(0.38, 0.36), QSizeF(s * 0.54, s * 0.4)), s * 0.12, s * 0.12);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(at(0.08, 0.16), QSizeF(s * 0.58, s * 0.42)), s * 0.12, s * 0.12);
        p.drawPolygon(QPolygonF{at(0.18, 0.52), at(0.16, 0.72), at(0.36, 0.56)});
        break;
    }
    case AppIcon::paintbrush: {
        p.save();
        p.translate(b.center());
        p.rotate(45);
        p.translate(-b.center());
        p.drawRoundedRect(QRectF(at(0.44, 0.06), QSizeF(s * 0.12, s * 0.5)), s * 0.05, s * 0.05);
        p.drawRoundedRect(QRectF(at(0.36, 0.56), QSizeF(s * 0.28, s * 0.32)), s * 0.08, s * 0.08);
        p.restore();
        break;
    }
    case AppIcon::documentArrow: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath doc;
        doc.moveTo(at(0.2, 0.08));
        doc.lineTo(at(0.6, 0.08));
        doc.lineTo(at(0.8, 0.28));
        doc.lineTo(at(0.8, 0.92));
        doc.lineTo(at(0.2, 0.92));
        doc.closeSubpath();
        p.drawPath(doc);
        p.drawLine(at(0.5, 0.34), at(0.5, 0.74));
        p.drawPolyline(QPolygonF{at(0.36, 0.6), at(0.5, 0.74), at(0.64, 0.6)});
        break;
    }
    case AppIcon::document: {
        QPainterPath page;
        page.moveTo(at(0.2, 0.06));
        page.lineTo(at(0.58, 0.06));
        page.lineTo(at(0.82, 0.3));
        page.lineTo(at(0.82, 0.94));
        page.lineTo(at(0.2, 0.94));
        page.closeSubpath();
        QPainterPath fold;
        fold.moveTo(at(0.58, 0.06));
        fold.lineTo(at(0.58, 0.3));
        fold.lineTo(at(0.82, 0.3));
        fold.closeSubpath();
        p.drawPath(page.subtracted(fold));
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.55);
        p.setBrush(faded);
        p.drawPath(fold);
        // The lines of text are cut out so they read on any fill.
        p.setBrush(cut);
        for (const qreal y : {0.46, 0.6, 0.74})
            p.drawRoundedRect(QRectF(at(0.32, y), QSizeF(s * (y > 0.7 ? 0.22 : 0.38), s * 0.07)), s * 0.035, s * 0.035);
        break;
    }
    case AppIcon::map: {
        // Three panels, the middle one a shade lighter, like a folded sheet.
        const QPolygonF left{at(0.06, 0.2), at(0.36, 0.1), at(0.36, 0.8), at(0.06, 0.9)};
        const QPolygonF middle{at(0.36, 0.1), at(0.64, 0.2), at(0.64, 0.9), at(0.36, 0.8)};
        const QPolygonF right{at(0.64, 0.2), at(0.94, 0.1), at(0.94, 0.8), at(0.64, 0.9)};
        p.drawPolygon(left);
        p.drawPolygon(right);
        QColor faded = color;
        faded.setAlphaF(color.alphaF() * 0.55);
        p.setBrush(faded);
        p.drawPolygon(middle);
        break;
    }
    case AppIcon::envelope:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(at(0.08, 0.2), QSizeF(s * 0.84, s * 0.6)), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF{at(0.12, 0.26), at(0.5, 0.56), at(0.88, 0.26)});
        break;
    case AppIcon::chevronUp:
    case AppIcon::chevronDown: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const bool up = glyph == AppIcon::chevronUp;
        p.drawPolyline(QPolygonF{at(0.24, up ? 0.64 : 0.38), at(0.5, up ? 0.38 : 0.64), at(0.76, up ? 0.64 : 0.38)});
        break;
    }
    case AppIcon::chevronLeft:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{at(0.62, 0.24), at(0.36, 0.5), at(0.62, 0.76)});
        break;
    case AppIcon::arrowBack:
    case AppIcon::arrowForward: {
        p.save();
        if (glyph == AppIcon::arrowForward) {
            p.translate(b.center());
            p.scale(-1, 1);
            p.translate(-b.center());
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.18, 0.5), at(0.84, 0.5));
        p.drawPolyline(QPolygonF{at(0.46, 0.2), at(0.16, 0.5), at(0.46, 0.8)});
        p.restore();
        break;
    }
    case AppIcon::download:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.5, 0.12), at(0.5, 0.64));
        p.drawPolyline(QPolygonF{at(0.28, 0.44), at(0.5, 0.66), at(0.72, 0.44)});
        p.drawLine(at(0.18, 0.86), at(0.82, 0.86));
        break;
    case AppIcon::arrowDownCircle:
        p.drawEllipse(b.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        p.setPen(QPen(cut, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.5, 0.26), at(0.5, 0.72));
        p.drawPolyline(QPolygonF{at(0.32, 0.54), at(0.5, 0.72), at(0.68, 0.54)});
        break;
    case AppIcon::play:
        p.drawEllipse(b.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
        p.setBrush(cut);
        p.drawPolygon(QPolygonF{at(0.4, 0.3), at(0.72, 0.5), at(0.4, 0.7)});
        break;
    case AppIcon::pin: {
        QPainterPath path;
        path.moveTo(at(0.5, 0.94));
        path.cubicTo(at(0.3, 0.7), at(0.16, 0.52), at(0.16, 0.38));
        path.arcTo(QRectF(at(0.16, 0.04), QSizeF(s * 0.68, s * 0.68)), 180, -180);
        path.cubicTo(at(0.84, 0.52), at(0.7, 0.7), at(0.5, 0.94));
        p.drawPath(path);
        p.setBrush(cut);
        p.drawEllipse(QRectF(at(0.38, 0.26), QSizeF(s * 0.24, s * 0.24)));
        break;
    }
    case AppIcon::locationArrow:
        p.drawPolygon(QPolygonF{at(0.88, 0.12), at(0.56, 0.9), at(0.46, 0.54), at(0.1, 0.44)});
        break;
    case AppIcon::chart:
    case AppIcon::reportChart: {
        const bool report = glyph == AppIcon::reportChart;
        if (report) {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(at(0.14, 0.08), QSizeF(s * 0.72, s * 0.84)), s * 0.08, s * 0.08);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
        }
        const qreal base = report ? 0.78 : 0.88;
        const qreal scale = report ? 0.5 : 0.72;
        const qreal hs[] = {0.45, 0.75, 1.0};
        for (int i = 0; i < 3; ++i) {
            const qreal h = hs[i] * scale;
            p.drawRoundedRect(QRectF(at(0.28 + i * 0.17, base - h), QSizeF(s * 0.12, s * h)), s * 0.03, s * 0.03);
        }
        break;
    }
    case AppIcon::badge:
        p.drawRoundedRect(QRectF(at(0.1, 0.2), QSizeF(s * 0.8, s * 0.6)), s * 0.1, s * 0.1);
        p.setBrush(cut);
        p.drawEllipse(QRectF(at(0.2, 0.34), QSizeF(s * 0.2, s * 0.2)));
        p.drawRoundedRect(QRectF(at(0.48, 0.36), QSizeF(s * 0.3, s * 0.07)), s * 0.03, s * 0.03);
        p.drawRoundedRect(QRectF(at(0.48, 0.52), QSizeF(s * 0.22, s * 0.07)), s * 0.03, s * 0.03);
        break;
    case AppIcon::building:
        p.drawRect(QRectF(at(0.18, 0.12), QSizeF(s * 0.64, s * 0.8)));
        p.setBrush(cut);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawRect(QRectF(at(0.3 + col * 0.26, 0.22 + row * 0.2), QSizeF(s * 0.14, s * 0.1)));
        break;
    case AppIcon::add:
        p.setPen(pen);
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        break;
    case AppIcon::edit: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath pencil;
        pencil.moveTo(at(0.16, 0.84));
        pencil.lineTo(at(0.2, 0.66));
        pencil.lineTo(at(0.66, 0.2));
        pencil.lineTo(at(0.8, 0.34));
        pencil.lineTo(at(0.34, 0.8));
        pencil.closeSubpath();
        p.drawPath(pencil);
        break;
    }
    case AppIcon::trash:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(at(0.16, 0.26), at(0.84, 0.26));
        p.drawLine(at(0.4, 0.14), at(0.6, 0.14));
        p.drawPolyline(QPolygonF{at(0.24, 0.26), at(0.3, 0.88), at(0.7, 0.88), at(0.76, 0.26)});
        break;
    case AppIcon::search:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(0.14, 0.14), QSizeF(s * 0.5, s * 0.5)));
        p.drawLine(at(0.57, 0.57), at(0.84, 0.84));
        break;
    case AppIcon::calendar:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(at(0.12, 0.18), QSizeF(s * 0.76, s * 0.7)), s * 0.08, s * 0.08);
        p.drawLine(at(0.12, 0.38), at(0.88, 0.38));
        p.drawLine(at(0.34, 0.1), at(0.34, 0.24));
        p.drawLine(at(0.66, 0.1), at(0.66, 0.24));
        break;
    case AppIcon::moreVertical:
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(at(0.5, 0.22 + i * 0.28), s * 0.08, s * 0.08);
        break;
    case AppIcon::home: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{at(0.12, 0.48), at(0.5, 0.14), at(0.88, 0.48)});
        p.drawPolyline(QPolygonF{at(0.22, 0.4), at(0.22, 0.86), at(0.78, 0.86), at(0.78, 0.4)});
        break;
    }
    case AppIcon::settings: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(b.center());
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -s * 0.3), QPointF(0, -s * 0.42));
            p.restore();
        }
        p.drawEllipse(b.center(), s * 0.26, s * 0.26);
        p.drawEllipse(b.center(), s * 0.1, s * 0.1);
        break;
    }
    case AppIcon::refresh: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF ring(at(0.18, 0.18), QSizeF(s * 0.64, s * 0.64));
        p.drawArc(ring, 60 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{at(0.6, 0.06), at(0.82, 0.2), at(0.58, 0.34)});
        break;
    }
    case AppIcon::tag: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath label;
        label.moveTo(at(0.14, 0.14));
        label.lineTo(at(0.5, 0.14));
        label.lineTo(at(0.86, 0.5));
        label.lineTo(at(0.5, 0.86));
        label.lineTo(at(0.14, 0.5));
        label.closeSubpath();
        p.drawPath(label);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(at(0.26, 0.26), QSizeF(s * 0.12, s * 0.12)));
        break;
    }
    case AppIcon::power:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(at(0.18, 0.2), QSizeF(s * 0.64, s * 0.64)), 125 * 16, 290 * 16);
        p.drawLine(at(0.5, 0.1), at(0.5, 0.48));
        break;
    case AppIcon::dragHandle:
        p.setPen(pen);
        for (const double y : {0.3, 0.5, 0.7})
            p.drawLine(at(0.2, y), at(0.8, y));
        break;
    case AppIcon::playArrow: {
        QPainterPath tri;
        tri.moveTo(at(0.3, 0.18));
        tri.lineTo(at(0.84, 0.5));
        tri.lineTo(at(0.3, 0.82));
        tri.closeSubpath();
        p.setPen(QPen(color, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tri);
        break;
    }
    case AppIcon::stopSquare:
        p.drawRoundedRect(QRectF(at(0.22, 0.22), QSizeF(s * 0.56, s * 0.56)), s * 0.1, s * 0.1);
        break;
    case AppIcon::sliders:
        p.setPen(pen);
        for (const auto& [y, knob] : {std::pair{0.25, 0.66}, std::pair{0.5, 0.34}, std::pair{0.75, 0.58}}) {
            p.drawLine(at(0.12, y), at(0.88, y));
            p.setBrush(color);
            p.drawEllipse(at(knob, y), s * 0.085, s * 0.085);
        }
        break;
    case AppIcon::logout: {
        // The door frame open at its end side, the arrow leaving through it.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath door;
        door.moveTo(at(0.5, 0.14));
        door.lineTo(at(0.2, 0.14));
        door.lineTo(at(0.2, 0.86));
        door.lineTo(at(0.5, 0.86));
        p.drawPath(door);
        p.drawLine(at(0.4, 0.5), at(0.88, 0.5));
        QPainterPath head;
        head.moveTo(at(0.72, 0.33));
        head.lineTo(at(0.89, 0.5));
        head.lineTo(at(0.72, 0.67));
        p.drawPath(head);
        break;
    }
    case AppIcon::camera: {
        QPainterPath body;
        body.addRoundedRect(QRectF(at(0.08, 0.28), QSizeF(s * 0.84, s * 0.58)), s * 0.1, s * 0.1);
        body.addRect(QRectF(at(0.34, 0.16), QSizeF(s * 0.32, s * 0.16)));
        p.drawPath(body.simplified());
        p.setBrush(cut);
        p.drawEllipse(at(0.5, 0.57), s * 0.17, s * 0.17);
        p.setBrush(color);
        p.drawEllipse(at(0.5, 0.57), s * 0.09, s * 0.09);
        break;
    }
    case AppIcon::flag:
        p.setPen(pen);
        p.drawLine(at(0.24, 0.1), at(0.24, 0.9));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF{at(0.24, 0.12), at(0.8, 0.12), at(0.66, 0.3), at(0.8, 0.48), at(0.24, 0.48)});
        break;
    case AppIcon::bell: {
        QPainterPath bell;
        bell.moveTo(at(0.16, 0.74));
        bell.lineTo(at(0.84, 0.74));
        bell.cubicTo(at(0.74, 0.62), at(0.76, 0.5), at(0.76, 0.42));
        bell.cubicTo(at(0.76, 0.22), at(0.64, 0.12), at(0.5, 0.12));
        bell.cubicTo(at(0.36, 0.12), at(0.24, 0.22), at(0.24, 0.42));
        bell.cubicTo(at(0.24, 0.5), at(0.26, 0.62), at(0.16, 0.74));
        p.drawPath(bell);
        p.drawEllipse(at(0.5, 0.84), s * 0.08, s * 0.08);
        break;
    }
    default:
        break;
    }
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
    case AppIcon::closeCircle:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(8.8, 8.8), QPointF(15.2, 15.2));
        p.drawLine(QPointF(15.2, 8.8), QPointF(8.8, 15.2));
        break;
    case AppIcon::pinOff: {
        // The pin of the set with its hole, cut along the stroke with a gap
        // on both sides so the stroke reads on any fill.
        QPainterPath pinShape;
        pinShape.moveTo(12, 22.5);
        pinShape.cubicTo(7.2, 16.8, 3.84, 12.48, 3.84, 9.12);
        pinShape.arcTo(QRectF(3.84, 0.96, 16.32, 16.32), 180, -180);
        pinShape.cubicTo(20.16, 12.48, 16.8, 16.8, 12, 22.5);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 9.12), 2.9, 2.9);
        QPainterPath stroke;
        stroke.moveTo(3, 2.5);
        stroke.lineTo(21, 21.5);
        QPainterPathStroker gap;
        gap.setWidth(5.2);
        gap.setCapStyle(Qt::RoundCap);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(pinShape.subtracted(hole).subtracted(gap.createStroke(stroke)));
        p.setPen(strokePen(color, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawPath(stroke);
        break;
    }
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
    case AppIcon::personCheck: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 8), 3.8, 3.8);
        QPainterPath body;
        body.moveTo(2, 20);
        body.cubicTo(2, 15, 5.4, 13.2, 9, 13.2);
        body.cubicTo(12.6, 13.2, 16, 15, 16, 20);
        body.closeSubpath();
        p.drawPath(body);
        p.setPen(strokePen(color, 2.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(15.2, 11.6);
        tick.lineTo(17.6, 14);
        tick.lineTo(22.2, 8.8);
        p.drawPath(tick);
        break;
    }
    case AppIcon::paperPlane:
        // Two halves with the fold left open between them.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF{QPointF(2.5, 11), QPointF(20.2, 3.4), QPointF(10.2, 12.3)});
        p.drawPolygon(QPolygonF{QPointF(11.7, 13.7), QPointF(20.9, 4.4), QPointF(14.5, 21)});
        break;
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
    case AppIcon::lock: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2.2, 2.2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        break;
    }
    case AppIcon::eye:
    case AppIcon::eyeOff: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath lid;
        lid.moveTo(2.5, 12);
        lid.cubicTo(6, 5.5, 18, 5.5, 21.5, 12);
        lid.cubicTo(18, 18.5, 6, 18.5, 2.5, 12);
        p.drawPath(lid);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AppIcon::eyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AppIcon::starCircle: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        const QPainterPath star = starPath(QPointF(12, 12.4), 5, 6.2, 2.6);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setBrush(Qt::black);
        p.drawPath(star);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case AppIcon::infoFilled:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(strokePen(Qt::black, 2.4));
        p.drawLine(QPointF(12, 11), QPointF(12, 16.8));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(12, 7.5), 1.4, 1.4);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::briefcase:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 7.5, 18, 12.5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(8.5, 4, 7, 3.5), 1.2, 1.2);
        p.drawLine(QPointF(3, 12.5), QPointF(21, 12.5));
        break;
    case AppIcon::sun:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 4.2, 4.2);
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 7.2 * std::cos(a), 12 + 7.2 * std::sin(a)),
                       QPointF(12 + 9.6 * std::cos(a), 12 + 9.6 * std::sin(a)));
        }
        break;
    case AppIcon::moon: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath bite;
        bite.addEllipse(QPointF(16.5, 8.5), 7, 7);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case AppIcon::textCursor:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(8.5, 4), QPointF(15.5, 4));
        p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
        break;
    case AppIcon::searchCircle:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QPointF(11, 11), 3.6, 3.6);
        p.drawLine(QPointF(13.7, 13.7), QPointF(16.5, 16.5));
        break;
    case AppIcon::image: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(8.5, 9.5), 1.8, 1.8);
        p.drawPolygon(
            QPolygonF{QPointF(4.5, 18), QPointF(10, 12), QPointF(13.5, 15.5), QPointF(16, 13), QPointF(19.5, 18)});
        break;
    }
    case AppIcon::calendarPlus:
        // The calendar's outline stops short of the plus, so the plus reads
        // at small sizes.
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(12, 21), QPointF(4.8, 21), QPointF(3, 19.2), QPointF(3, 6.3),
                                 QPointF(4.8, 4.5), QPointF(19.2, 4.5), QPointF(21, 6.3), QPointF(21, 12)});
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 6));
        p.drawLine(QPointF(16, 2.5), QPointF(16, 6));
        p.drawLine(QPointF(18, 14.5), QPointF(18, 21.5));
        p.drawLine(QPointF(14.5, 18), QPointF(21.5, 18));
        break;
    case AppIcon::sealCheck: {
        // Twelve rounded points round the seal, the check cut through it.
        QPainterPath seal = starPath(QPointF(12, 12), 12, 10.2, 8.4);
        QPainterPathStroker round;
        round.setWidth(1.6);
        round.setJoinStyle(Qt::RoundJoin);
        seal = seal.united(round.createStroke(seal)).simplified();
        QPainterPath tick;
        tick.moveTo(7.6, 12.3);
        tick.lineTo(10.6, 15.2);
        tick.lineTo(16.4, 9.2);
        QPainterPathStroker stroke;
        stroke.setWidth(2.2);
        stroke.setCapStyle(Qt::RoundCap);
        stroke.setJoinStyle(Qt::RoundJoin);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(seal.subtracted(stroke.createStroke(tick)));
        break;
    }
    case AppIcon::addCircle:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case AppIcon::phone:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.2), QPointF(13.5, 18.2));
        break;
    case AppIcon::arrowsCircle: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF ring(4, 4, 16, 16);
        p.drawArc(ring, 20 * 16, 140 * 16);
        p.drawArc(ring, 200 * 16, 140 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Heads at the arcs' ends, pointing on round the circle.
        p.drawPolygon(QPolygonF{QPointF(19.6, 5.2), QPointF(20.8, 10.6), QPointF(15.6, 9.0)});
        p.drawPolygon(QPolygonF{QPointF(4.4, 18.8), QPointF(3.2, 13.4), QPointF(8.4, 15.0)});
        break;
    }
    case AppIcon::cropFrame:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{QPointF(6.5, 2.5), QPointF(6.5, 17.5), QPointF(21.5, 17.5)});
        p.drawPolyline(QPolygonF{QPointF(2.5, 6.5), QPointF(17.5, 6.5), QPointF(17.5, 21.5)});
        break;
    case AppIcon::moveArrows:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        for (const auto& head : {QPolygonF{QPointF(9, 6), QPointF(12, 3), QPointF(15, 6)},
                                 QPolygonF{QPointF(9, 18), QPointF(12, 21), QPointF(15, 18)},
                                 QPolygonF{QPointF(6, 9), QPointF(3, 12), QPointF(6, 15)},
                                 QPolygonF{QPointF(18, 9), QPointF(21, 12), QPointF(18, 15)}})
            p.drawPolyline(head);
        break;
    case AppIcon::city:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3.5, 9.5, 7, 11));
        p.drawRect(QRectF(10.5, 3.5, 10, 17));
        p.drawLine(QPointF(14, 8), QPointF(17, 8));
        p.drawLine(QPointF(14, 12), QPointF(17, 12));
        p.drawLine(QPointF(14, 16), QPointF(17, 16));
        p.drawLine(QPointF(6, 14), QPointF(8, 14));
        break;
    case AppIcon::radar:
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        p.drawLine(QPointF(12, 12), QPointF(18.7, 5.3));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
        break;
    default:
        drawUnit(p, icon, QRectF(0, 0, 24, 24), color);
        break;
    }
}

}  // namespace

namespace AppIcons {

bool isDirectional(AppIcon icon)
{
    switch (icon) {
    case AppIcon::chevronRight:
    case AppIcon::chevronLeft:
    case AppIcon::arrowBack:
    case AppIcon::arrowForward:
    case AppIcon::logout:
    case AppIcon::paperPlane:
        return true;
    default:
        return false;
    }
}

void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color, Qt::LayoutDirection direction)
{
    if (direction == Qt::RightToLeft && isDirectional(icon)) {
        painter.save();
        painter.translate(rect.center());
        painter.scale(-1, 1);
        painter.translate(-rect.center());
        paint(painter, icon, rect, color);
        painter.restore();
        return;
    }
    paint(painter, icon, rect, color);
}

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

QIcon icon(AppIcon icon, int size, const QColor& color, Qt::LayoutDirection direction)
{
    const qreal ratio = 2.0;
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, icon, QRectF(0, 0, size, size), color, direction);
    painter.end();
    return QIcon(pm);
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

void AppIconView::setIcon(AppIcon icon)
{
    icon_ = icon;
    update();
}

void AppIconView::setBackdrop(const QColor& fill)
{
    backdrop_ = fill;
    backdropEnd_ = QColor();
    update();
}

void AppIconView::setBackdrop(const QColor& start, const QColor& end)
{
    backdrop_ = start;
    backdropEnd_ = end;
    update();
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRectF glyph(rect());
    if (backdrop_.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (backdropEnd_.isValid()) {
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            QLinearGradient g(rtl ? glyph.topRight() : glyph.topLeft(), rtl ? glyph.bottomLeft() : glyph.bottomRight());
            g.setColorAt(0, backdrop_);
            g.setColorAt(1, backdropEnd_);
            painter.setBrush(g);
        } else {
            painter.setBrush(backdrop_);
        }
        painter.drawRoundedRect(glyph, width() * 0.28, width() * 0.28);
        const qreal inset = width() * 0.24;
        glyph.adjust(inset, inset, -inset, -inset);
    }
    AppIcons::paint(painter, icon_, glyph, color_, layoutDirection());
}

/*
 * Supplies pens, painter set-up and ready-made paths for glyphs laid out in a 24 × 24 box. The
 * path builders only return geometry, while outline, fill, mirrorAbout and the UnitBox constructor
 * change the painter they are given and leave it changed, so saving and restoring is up to the
 * caller. ring, cross and plus draw with whatever pen and brush are set at that moment.
 */
#include "widgets/app_icon_pieces.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace AppIconPieces {

QPen roundPen(const QColor& color, qreal width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void outline(QPainter& p, const QPen& pen)
{
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void fill(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

QColor faded(const QColor& color)
{
    QColor result = color;
    // Scales the ink's own alpha, so already translucent ink gets fainter still: 1.0 becomes 0.55
    // and 0.5 becomes 0.275.
    result.setAlphaF(color.alphaF() * 0.55);
    return result;
}

void mirrorAbout(QPainter& p, QPointF centre)
{
    // Painter transforms apply to points in reverse order of the calls: shift to the origin, flip
    // x, shift back. With the centre at x = 12, a point at 4 lands on 20.
    p.translate(centre);
    p.scale(-1, 1);
    p.translate(-centre);
}

QPainterPath polyPath(std::initializer_list<QPointF> points, bool closed)
{
    QPainterPath path;
    for (auto it = points.begin(); it != points.end(); ++it) {
        if (it == points.begin())
            path.moveTo(*it);
        else
            path.lineTo(*it);
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath cubicPath(QPointF start, std::initializer_list<QPointF> controlsAndEnds, bool closed)
{
    QPainterPath path;
    path.moveTo(start);
    // Takes three points per curve and stops when fewer than three remain, so a list of seven
    // gives two curves and the last point is ignored.
    for (auto it = controlsAndEnds.begin(); it + 2 < controlsAndEnds.end(); it += 3)
        path.cubicTo(it[0], it[1], it[2]);
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath strokeShape(const QPainterPath& path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path);
}

QPainterPath starPath(QPointF c, int points, qreal outer, qreal inner)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        // Starts at -90°, which is up because y grows downward, and alternates outer and inner
        // corners. Five points make ten corners, 36° apart.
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
    // The control points lie nearer the centre than the middle of the straight side (2.8 against 5
    // on each axis for r = 10), which bends the sides inward.
    const qreal k = r * 0.28;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c.x() + k, c.y() - k, c.x() + r, c.y());
    p.quadTo(c.x() + k, c.y() + k, c.x(), c.y() + r);
    p.quadTo(c.x() - k, c.y() + k, c.x() - r, c.y());
    p.quadTo(c.x() - k, c.y() - k, c.x(), c.y() - r);
    return p;
}

void ring(QPainter& p)
{
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
}

void cross(QPainter& p, qreal lo, qreal hi)
{
    p.drawLine(QPointF(lo, lo), QPointF(hi, hi));
    p.drawLine(QPointF(hi, lo), QPointF(lo, hi));
}

void plus(QPainter& p, QPointF c, qreal half)
{
    p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
    p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
}

QPainterPath shacklePath()
{
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    // Runs from (8, 7.5) over the top at (12, 3.5) to (16, 7.5); the negative sweep is clockwise.
    // The arc begins where the line before it ends, so the legs join without a gap.
    shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
    shackle.lineTo(16, 10.5);
    return shackle;
}

UnitBox::UnitBox(QPainter& p, const QColor& color)
    : s(std::min(b.width(), b.height())),
      cut(color.lightness() > 170 ? QColor::fromRgba(0xFF111827) : QColor(Qt::white)),
      pen(color, std::max<qreal>(1.2, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
}

QPainterPath UnitBox::pagePath(qreal left, qreal top, qreal foldX, qreal foldY, qreal right, qreal bottom) const
{
    return polyPath({at(left, top), at(foldX, top), at(right, foldY), at(right, bottom), at(left, bottom)}, true);
}

}  // namespace AppIconPieces

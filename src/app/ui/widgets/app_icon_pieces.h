#pragma once

// The pieces the kit's glyphs are put together from, and the families of
// glyphs that use them. Only the app_icons sources include this.

#include "widgets/app_icons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <initializer_list>

namespace AppIconPieces {

// A pen with round ends and corners: the stroke of every outlined glyph.
QPen roundPen(const QColor& color, qreal width);
// Strokes with `pen` and fills nothing.
void outline(QPainter& p, const QPen& pen);
// Fills with `color` and strokes nothing.
void fill(QPainter& p, const QColor& color);
// The same ink at a little over half its strength: the shape behind another.
QColor faded(const QColor& color);
// Turns what is painted next round the vertical line through `centre`.
void mirrorAbout(QPainter& p, QPointF centre);

// Straight segments through `points`, closed back to the first when `closed`.
QPainterPath polyPath(std::initializer_list<QPointF> points, bool closed = false);
// From `start` through cubic curves given as control, control, end, ...
QPainterPath cubicPath(QPointF start, std::initializer_list<QPointF> controlsAndEnds, bool closed = false);
// The area a pen of `width` covers along `path`, to cut out of a filled shape.
QPainterPath strokeShape(const QPainterPath& path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join);
// A star of `points` points round `c`: its points at `outer`, the corners
// between them at `inner`, the first point straight up.
QPainterPath starPath(QPointF c, int points, qreal outer, qreal inner);
// A four-pointed twinkle with curved sides.
QPainterPath sparkle(QPointF c, qreal r);

// In the 24 × 24 box:
// The ring most round glyphs sit in.
void ring(QPainter& p);
// A disc filling the box with what `cut` paints punched out of it, so that
// whatever lies under the glyph shows through.
template <class Cut> void punchedDisc(QPainter& p, const QColor& color, Cut cut)
{
    fill(p, color);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    cut();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
// A cross from (lo, lo) to (hi, hi) and from (hi, lo) to (lo, hi).
void cross(QPainter& p, qreal lo, qreal hi);
// A plus of arms `half` long round `c`.
void plus(QPainter& p, QPointF c, qreal half);
// A padlock's shackle standing on a body whose top is at 10.5.
QPainterPath shacklePath();

// Glyphs drawn in fractions of their square: the kit's 24 × 24 box measured
// from 0 to 1. Making one fills with the ink and strokes nothing.
struct UnitBox {
    UnitBox(QPainter& p, const QColor& color);

    QPointF at(qreal x, qreal y) const
    {
        return QPointF(b.left() + x * s, b.top() + y * s);
    }
    QRectF rect(qreal x, qreal y, qreal w, qreal h) const
    {
        return QRectF(at(x, y), QSizeF(s * w, s * h));
    }
    // The box shrunk by `k` of its side on every edge.
    QRectF inset(qreal k) const
    {
        return b.adjusted(s * k, s * k, -s * k, -s * k);
    }
    void roundedRect(QPainter& p, qreal x, qreal y, qreal w, qreal h, qreal radius) const
    {
        p.drawRoundedRect(rect(x, y, w, h), s * radius, s * radius);
    }
    void dot(QPainter& p, qreal x, qreal y, qreal radius) const
    {
        p.drawEllipse(at(x, y), s * radius, s * radius);
    }
    // An arrow pointing down the middle, from `top` to its point at `tip`,
    // its head's ends at (left, shoulder) and (right, shoulder).
    void arrowDown(QPainter& p, qreal top, qreal tip, qreal left, qreal right, qreal shoulder) const
    {
        p.drawLine(at(0.5, top), at(0.5, tip));
        p.drawPolyline(QPolygonF{at(left, shoulder), at(0.5, tip), at(right, shoulder)});
    }
    // A page whose corner at the top end is cut off between (foldX, top) and
    // (right, foldY).
    QPainterPath pagePath(qreal left, qreal top, qreal foldX, qreal foldY, qreal right, qreal bottom) const;

    const QRectF b{0, 0, 24, 24};
    const qreal s;
    // Details punched into a filled glyph contrast with its colour.
    const QColor cut;
    const QPen pen;
};

// The families, each painting its glyphs in the 24 × 24 box and answering
// whether `icon` was one of them.
// Marks of state and answers: checks, crosses, warnings, locks, the eye.
bool paintMarkGlyph(QPainter& p, AppIcon icon, const QColor& color);
// Directions and motions: chevrons, arrows, play and stop, sending.
bool paintArrowGlyph(QPainter& p, AppIcon icon, const QColor& color);
// People, places and time: persons, buildings, pins, maps, clocks, calendars.
bool paintPlaceGlyph(QPainter& p, AppIcon icon, const QColor& color);
// Things on a desk: pages, letters, charts, tools and the other objects.
bool paintThingGlyph(QPainter& p, AppIcon icon, const QColor& color);

}  // namespace AppIconPieces

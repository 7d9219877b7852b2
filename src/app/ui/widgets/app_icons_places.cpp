// People, places and time: persons, buildings, pins, maps, clocks, calendars.

#include "widgets/app_icon_pieces.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <cmath>

namespace AppIconPieces {

// Draws one icon for people, places or time on p and returns true, or returns false without
// drawing when icon has no case here. Solid icons are layered: the body first, then details in
// u.cut or a lighter part under a full one, so the order of draws decides what stays visible.
// Shapes that need a real hole or gap are built as paths and subtracted before a single draw. Line
// icons set their pen once and stroke the parts.
bool paintPlaceGlyph(QPainter& p, AppIcon icon, const QColor& color)
{
    const QPen pen = roundPen(color, 2.0);
    switch (icon) {
    case AppIcon::person:
        fill(p, color);
        p.drawEllipse(QPointF(12, 8), 4, 4);
        // The final true closes the shoulders along the flat base at y 20. They start at 13, one
        // below the head, whose lower edge is 8 + 4 = 12.
        p.drawPath(cubicPath({4, 20}, {{4, 14.5}, {8, 13}, {12, 13}, {16, 13}, {20, 14.5}, {20, 20}}, true));
        break;
    case AppIcon::personCheck:
        fill(p, color);
        p.drawEllipse(QPointF(9, 8), 3.8, 3.8);
        // The figure is centred on x 9 instead of 12, which leaves the right side to the tick.
        p.drawPath(cubicPath({2, 20}, {{2, 15}, {5.4, 13.2}, {9, 13.2}, {12.6, 13.2}, {16, 15}, {16, 20}}, true));
        outline(p, roundPen(color, 2.2));
        p.drawPath(polyPath({{15.2, 11.6}, {17.6, 14}, {22.2, 8.8}}));
        break;
    case AppIcon::personCircle:
        outline(p, pen);
        ring(p);
        p.drawEllipse(QPointF(12, 9.5), 3.2, 3.2);
        // Not closed, unlike the filled persons: the shoulders are a stroked line whose ends run
        // down towards the ring.
        p.drawPath(
            cubicPath({6.2, 18.6}, {{7.5, 15.6}, {9.6, 14.6}, {12, 14.6}, {14.4, 14.6}, {16.5, 15.6}, {17.8, 18.6}}));
        break;
    case AppIcon::people: {
        // The second person a shade lighter behind the first.
        const UnitBox u(p, color);
        p.setBrush(faded(color));
        p.drawEllipse(u.rect(0.55, 0.18, 0.26, 0.26));
        // A chord from 0 to 180 degrees keeps the upper half of its ellipse. The one below has a
        // box down to 0.56 + 0.56 = 1.12, outside the unit box, yet the part drawn ends at 0.84.
        p.drawChord(u.rect(0.42, 0.5, 0.52, 0.5), 0, 180 * 16);
        p.setBrush(color);
        p.drawEllipse(u.rect(0.2, 0.22, 0.3, 0.3));
        p.drawChord(u.rect(0.05, 0.56, 0.6, 0.56), 0, 180 * 16);
        break;
    }
    case AppIcon::badge: {
        const UnitBox u(p, color);
        u.roundedRect(p, 0.1, 0.2, 0.8, 0.6, 0.1);
        p.setBrush(u.cut);
        p.drawEllipse(u.rect(0.2, 0.34, 0.2, 0.2));
        u.roundedRect(p, 0.48, 0.36, 0.3, 0.07, 0.03);
        u.roundedRect(p, 0.48, 0.52, 0.22, 0.07, 0.03);
        break;
    }
    case AppIcon::building: {
        const UnitBox u(p, color);
        p.drawRect(u.rect(0.18, 0.12, 0.64, 0.8));
        p.setBrush(u.cut);
        // Two columns at x 0.3 and 0.56, each 0.14 wide, leave 0.12 to both walls. The rows start
        // at 0.22, 0.42 and 0.62, so the windows end at 0.72 and the wall below stays plain down
        // to 0.92.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawRect(u.rect(0.3 + col * 0.26, 0.22 + row * 0.2, 0.14, 0.1));
        break;
    }
    case AppIcon::city:
        outline(p, pen);
        p.drawRect(QRectF(3.5, 9.5, 7, 11));
        // Shares the wall at x 3.5 + 7 = 10.5 with the lower building, and both stand on y 20.5.
        // Changing one rectangle means changing the other.
        p.drawRect(QRectF(10.5, 3.5, 10, 17));
        for (const qreal y : {8, 12, 16})
            p.drawLine(QPointF(14, y), QPointF(17, y));
        p.drawLine(QPointF(6, 14), QPointF(8, 14));
        break;
    case AppIcon::home: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawPolyline(QPolygonF{u.at(0.12, 0.48), u.at(0.5, 0.14), u.at(0.88, 0.48)});
        // The walls start at 0.4 because the roof line passes x 0.22 at about y 0.39; they meet
        // the roof without crossing it.
        p.drawPolyline(QPolygonF{u.at(0.22, 0.4), u.at(0.22, 0.86), u.at(0.78, 0.86), u.at(0.78, 0.4)});
        break;
    }
    case AppIcon::pin: {
        const UnitBox u(p, color);
        QPainterPath pin;
        pin.moveTo(u.at(0.5, 0.94));
        pin.cubicTo(u.at(0.3, 0.7), u.at(0.16, 0.52), u.at(0.16, 0.38));
        // arcTo takes whole degrees, not the sixteenths of drawArc, and a negative sweep runs
        // clockwise. It starts at (0.16, 0.38), just where the curve before it ended, and goes
        // over the top to (0.84, 0.38). A start elsewhere would add a straight line to the
        // outline.
        pin.arcTo(u.rect(0.16, 0.04, 0.68, 0.68), 180, -180);
        pin.cubicTo(u.at(0.84, 0.52), u.at(0.7, 0.7), u.at(0.5, 0.94));
        p.drawPath(pin);
        p.setBrush(u.cut);
        p.drawEllipse(u.rect(0.38, 0.26, 0.24, 0.24));
        break;
    }
    case AppIcon::pinOff: {
        // The pin of the set with its hole, cut along the stroke with a gap
        // on both sides so the stroke reads on any fill.
        QPainterPath pin;
        // These are the numbers of the pin case times 24, with the tip slightly rounded: 0.16
        // gives 3.84 and 0.38 gives 9.12. A change to one pin has to be carried over to the other.
        pin.moveTo(12, 22.5);
        pin.cubicTo(7.2, 16.8, 3.84, 12.48, 3.84, 9.12);
        pin.arcTo(QRectF(3.84, 0.96, 16.32, 16.32), 180, -180);
        pin.cubicTo(20.16, 12.48, 16.8, 16.8, 12, 22.5);
        QPainterPath hole;
        hole.addEllipse(QPointF(12, 9.12), 2.9, 2.9);
        const QPainterPath stroke = polyPath({{3, 2.5}, {21, 21.5}});
        fill(p, color);
        // The cut is 5.2 wide and the stroke drawn into it 2, so (5.2 - 2) / 2 = 1.6 stays open on
        // each side.
        p.drawPath(pin.subtracted(hole).subtracted(strokeShape(stroke, 5.2, Qt::RoundCap, Qt::BevelJoin)));
        outline(p, pen);
        p.drawPath(stroke);
        break;
    }
    case AppIcon::map: {
        // Three panels, the middle one a shade lighter, like a folded sheet.
        const UnitBox u(p, color);
        p.drawPolygon(QPolygonF{u.at(0.06, 0.2), u.at(0.36, 0.1), u.at(0.36, 0.8), u.at(0.06, 0.9)});
        p.drawPolygon(QPolygonF{u.at(0.64, 0.2), u.at(0.94, 0.1), u.at(0.94, 0.8), u.at(0.64, 0.9)});
        p.setBrush(faded(color));
        // Uses the very corner points of its neighbours at x 0.36 and 0.64, so the panels meet
        // without a gap or a step.
        p.drawPolygon(QPolygonF{u.at(0.36, 0.1), u.at(0.64, 0.2), u.at(0.64, 0.9), u.at(0.36, 0.8)});
        break;
    }
    case AppIcon::radar:
        outline(p, pen);
        ring(p);
        p.drawEllipse(QPointF(12, 12), 5, 5);
        // The end is 6.7 right and 6.7 up, about 9.5 from the centre, the same reach as the
        // globe's middle line from 2.5 to 21.5.
        p.drawLine(QPointF(12, 12), QPointF(18.7, 5.3));
        fill(p, color);
        p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
        break;
    case AppIcon::language:
    case AppIcon::globe:
        outline(p, roundPen(color, 1.8));
        ring(p);
        p.drawEllipse(QRectF(8, 2.5, 8, 19));
        p.drawLine(QPointF(2.5, 12), QPointF(21.5, 12));
        // On a circle of radius 9.5 the chord at this height, 4.7 off the centre, runs from about
        // 3.7 to 20.3, so 4 to 20 ends just inside it.
        p.drawLine(QPointF(4, 7.3), QPointF(20, 7.3));
        p.drawLine(QPointF(4, 16.7), QPointF(20, 16.7));
        break;
    case AppIcon::clock:
        outline(p, pen);
        ring(p);
        p.drawLine(QPointF(12, 6.5), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15.8, 14.2));
        break;
    case AppIcon::calendar: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        u.roundedRect(p, 0.12, 0.18, 0.76, 0.7, 0.08);
        p.drawLine(u.at(0.12, 0.38), u.at(0.88, 0.38));
        p.drawLine(u.at(0.34, 0.1), u.at(0.34, 0.24));
        p.drawLine(u.at(0.66, 0.1), u.at(0.66, 0.24));
        break;
    }
    case AppIcon::calendarPlus:
        // The calendar's outline stops short of the plus, so the plus reads
        // at small sizes.
        outline(p, pen);
        // The line starts at (12, 21), goes clockwise round the sheet and stops at (21, 12),
        // leaving out the lower right corner. The short slanted steps of 1.8 stand in for rounded
        // corners.
        p.drawPolyline(QPolygonF{QPointF(12, 21), QPointF(4.8, 21), QPointF(3, 19.2), QPointF(3, 6.3),
                                 QPointF(4.8, 4.5), QPointF(19.2, 4.5), QPointF(21, 6.3), QPointF(21, 12)});
        p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
        p.drawLine(QPointF(8, 2.5), QPointF(8, 6));
        p.drawLine(QPointF(16, 2.5), QPointF(16, 6));
        plus(p, QPointF(18, 18), 3.5);
        break;
    case AppIcon::sun:
        outline(p, pen);
        p.drawEllipse(QPointF(12, 12), 4.2, 4.2);
        // Eight rays, 45 degrees apart, each from radius 7.2 to 9.6; for i = 0 that is x 19.2 to
        // 21.6 at y 12. The disc with its stroke ends at 5.2 and a ray's round cap begins at 6.2,
        // so the rays stand clear of it.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 7.2 * std::cos(a), 12 + 7.2 * std::sin(a)),
                       QPointF(12 + 9.6 * std::cos(a), 12 + 9.6 * std::sin(a)));
        }
        break;
    case AppIcon::moon: {
        fill(p, color);
        QPainterPath moon;
        moon.addEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath bite;
        // The bite's centre is about 5.7 from the moon's, to the upper right. Its edge reaches
        // only 7 - 5.7 = 1.3 past the centre on the other side, so the crescent is about 7.2 thick
        // at the lower left.
        bite.addEllipse(QPointF(16.5, 8.5), 7, 7);
        p.drawPath(moon.subtracted(bite));
        break;
    }
    case AppIcon::phone:
        outline(p, pen);
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2.5, 2.5);
        p.drawLine(QPointF(10.5, 18.2), QPointF(13.5, 18.2));
        break;
    default:
        return false;
    }
    return true;
}

}  // namespace AppIconPieces

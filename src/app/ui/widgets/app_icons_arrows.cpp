// Directions and motions: chevrons, arrows, play and stop, sending.

#include "widgets/app_icon_pieces.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

namespace AppIconPieces {

// Draws one direction or motion icon on p through a switch over icon and returns true; for an icon
// without a case here it returns false and leaves the painter as it was. Some cases give points in
// fixed coordinates centred on 12, others in fractions of a UnitBox made from the painter. Pen and
// brush live on the painter, so each shape takes what the calls before it set, and the last values
// stay set on return.
bool paintArrowGlyph(QPainter& p, AppIcon icon, const QColor& color)
{
    const QPen pen = roundPen(color, 2.0);
    switch (icon) {
    case AppIcon::chevronRight:
        // Only the pen is set, so the brush is the one the painter arrives with; drawPath would
        // fill the open chevron with it, as if its ends were joined.
        p.setPen(roundPen(color, 2.2));
        p.drawPath(polyPath({{9.5, 6}, {15.5, 12}, {9.5, 18}}));
        break;
    case AppIcon::chevronLeft: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawPolyline(QPolygonF{u.at(0.62, 0.24), u.at(0.36, 0.5), u.at(0.62, 0.76)});
        break;
    }
    case AppIcon::chevronUp:
    case AppIcon::chevronDown: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        const bool up = icon == AppIcon::chevronUp;
        // y grows downwards, so the tip takes the smaller y for up: ends at 0.64 and tip at 0.38,
        // swapped for down.
        p.drawPolyline(
            QPolygonF{u.at(0.24, up ? 0.64 : 0.38), u.at(0.5, up ? 0.38 : 0.64), u.at(0.76, up ? 0.64 : 0.38)});
        break;
    }
    case AppIcon::arrowBack:
    case AppIcon::arrowForward: {
        const UnitBox u(p, color);
        // Both icons share the back arrow's points. The mirror turns the tip at x 0.16 into 0.84
        // for the forward arrow, and the save and restore keep it from reaching later drawing.
        p.save();
        if (icon == AppIcon::arrowForward)
            mirrorAbout(p, u.b.center());
        outline(p, u.pen);
        p.drawLine(u.at(0.18, 0.5), u.at(0.84, 0.5));
        p.drawPolyline(QPolygonF{u.at(0.46, 0.2), u.at(0.16, 0.5), u.at(0.46, 0.8)});
        p.restore();
        break;
    }
    case AppIcon::logout: {
        // The door frame open at its end side, the arrow leaving through it.
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawPath(polyPath({u.at(0.5, 0.14), u.at(0.2, 0.14), u.at(0.2, 0.86), u.at(0.5, 0.86)}));
        p.drawLine(u.at(0.4, 0.5), u.at(0.88, 0.5));
        p.drawPath(polyPath({u.at(0.72, 0.33), u.at(0.89, 0.5), u.at(0.72, 0.67)}));
        break;
    }
    case AppIcon::download: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawLine(u.at(0.5, 0.12), u.at(0.5, 0.64));
        // The tip at 0.66 lies just below the shaft's end at 0.64, so the two strokes join into
        // one point.
        p.drawPolyline(QPolygonF{u.at(0.28, 0.44), u.at(0.5, 0.66), u.at(0.72, 0.44)});
        p.drawLine(u.at(0.18, 0.86), u.at(0.82, 0.86));
        break;
    }
    case AppIcon::arrowDownCircle: {
        const UnitBox u(p, color);
        p.drawEllipse(u.inset(0.04));
        // The disc has to come first; the arrow is then stroked on it in u.cut.
        outline(p, roundPen(u.cut, u.s * 0.09));
        u.arrowDown(p, 0.26, 0.72, 0.32, 0.68, 0.54);
        break;
    }
    case AppIcon::refresh: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 60 to 350 degrees, which leaves 70 degrees open at the upper right; the
        // head drawn next sits on the 60 degree end.
        p.drawArc(u.rect(0.18, 0.18, 0.64, 0.64), 60 * 16, 290 * 16);
        fill(p, color);
        p.drawPolygon(QPolygonF{u.at(0.6, 0.06), u.at(0.82, 0.2), u.at(0.58, 0.34)});
        break;
    }
    case AppIcon::arrowsCircle: {
        outline(p, pen);
        const QRectF ring(4, 4, 16, 16);
        // The arcs run from 20 to 160 and from 200 to 340 degrees, leaving 40 degrees open on each
        // side for the heads.
        p.drawArc(ring, 20 * 16, 140 * 16);
        p.drawArc(ring, 200 * 16, 140 * 16);
        fill(p, color);
        // Heads at the arcs' ends, pointing on round the circle.
        p.drawPolygon(QPolygonF{QPointF(19.6, 5.2), QPointF(20.8, 10.6), QPointF(15.6, 9.0)});
        // The first head turned half round the centre: each coordinate is 24 minus its partner, as
        // 24 - 19.6 = 4.4. Move both together.
        p.drawPolygon(QPolygonF{QPointF(4.4, 18.8), QPointF(3.2, 13.4), QPointF(8.4, 15.0)});
        break;
    }
    case AppIcon::moveArrows:
        outline(p, pen);
        // The 9 goes with the heads below, whose tips lie at 12 - 9 = 3 and 12 + 9 = 21.
        plus(p, QPointF(12, 12), 9);
        for (const auto& head : {QPolygonF{QPointF(9, 6), QPointF(12, 3), QPointF(15, 6)},
                                 QPolygonF{QPointF(9, 18), QPointF(12, 21), QPointF(15, 18)},
                                 QPolygonF{QPointF(6, 9), QPointF(3, 12), QPointF(6, 15)},
                                 QPolygonF{QPointF(18, 9), QPointF(21, 12), QPointF(18, 15)}})
            p.drawPolyline(head);
        break;
    case AppIcon::cropFrame:
        outline(p, pen);
        // The two corners cross at (6.5, 6.5) and (17.5, 17.5), so they enclose a square of 11
        // with ends standing out by 4.
        p.drawPolyline(QPolygonF{QPointF(6.5, 2.5), QPointF(6.5, 17.5), QPointF(21.5, 17.5)});
        p.drawPolyline(QPolygonF{QPointF(2.5, 6.5), QPointF(17.5, 6.5), QPointF(17.5, 21.5)});
        break;
    case AppIcon::power: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        // From 125 degrees on by 290 ends at 415, that is 55, so the gap of 70 degrees is centred
        // on the top, where the line goes in.
        p.drawArc(u.rect(0.18, 0.2, 0.64, 0.64), 125 * 16, 290 * 16);
        p.drawLine(u.at(0.5, 0.1), u.at(0.5, 0.48));
        break;
    }
    case AppIcon::play: {
        const UnitBox u(p, color);
        p.drawEllipse(u.inset(0.06));
        p.setBrush(u.cut);
        // The triangle reaches further right than left so that its centre of mass, at x (0.4 +
        // 0.72 + 0.4) / 3, about 0.51, falls near the disc's centre.
        p.drawPolygon(QPolygonF{u.at(0.4, 0.3), u.at(0.72, 0.5), u.at(0.4, 0.7)});
        break;
    }
    case AppIcon::playArrow: {
        const UnitBox u(p, color);
        // The stroke rounds the corners and pushes the edge out by half its width, 0.04 of u.s.
        p.setPen(roundPen(color, u.s * 0.08));
        p.drawPath(polyPath({u.at(0.3, 0.18), u.at(0.84, 0.5), u.at(0.3, 0.82)}, true));
        break;
    }
    case AppIcon::stopSquare: {
        const UnitBox u(p, color);
        u.roundedRect(p, 0.22, 0.22, 0.56, 0.56, 0.1);
        break;
    }
    case AppIcon::paperPlane:
        // Two halves with the fold left open between them.
        fill(p, color);
        p.drawPolygon(QPolygonF{QPointF(2.5, 11), QPointF(20.2, 3.4), QPointF(10.2, 12.3)});
        p.drawPolygon(QPolygonF{QPointF(11.7, 13.7), QPointF(20.9, 4.4), QPointF(14.5, 21)});
        break;
    case AppIcon::locationArrow: {
        const UnitBox u(p, color);
        // The points are symmetric about the rising diagonal: (x, y) pairs with (1 - y, 1 - x), so
        // (0.56, 0.9) gives (0.1, 0.44). The third point is the notch on that axis.
        p.drawPolygon(QPolygonF{u.at(0.88, 0.12), u.at(0.56, 0.9), u.at(0.46, 0.54), u.at(0.1, 0.44)});
        break;
    }
    // With a default branch the compiler need not report a new icon that has no case; it shows up
    // only as this false.
    default:
        return false;
    }
    return true;
}

}  // namespace AppIconPieces

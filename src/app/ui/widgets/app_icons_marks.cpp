// Marks of state and answers: checks, crosses, warnings, locks, the eye.

#include "widgets/app_icon_pieces.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace AppIconPieces {

// Draws one mark of state or answer on p and reports with its result whether icon had a case here.
// Marks on a solid body come about in three ways: a lambda given to punchedDisc, a path subtracted
// from another, or a second shape painted over the first in u.cut. In the last way the body must
// be drawn before the mark. Outlined icons set a pen first and switch to a fill for their dots.
bool paintMarkGlyph(QPainter& p, AppIcon icon, const QColor& color)
{
    const QPen pen = roundPen(color, 2.0);
    switch (icon) {
    case AppIcon::check:
        p.setPen(roundPen(color, 2.6));
        p.drawPath(polyPath({{5, 12.5}, {10, 17.5}, {19.5, 7}}));
        break;
    case AppIcon::checkCircle:
        // The lambda has no painter of its own and draws on the same p, so state that punchedDisc
        // sets before calling it applies to the mark. The mark is black whatever color is; the
        // disc gets color separately.
        punchedDisc(p, color, [&] {
            outline(p, roundPen(Qt::black, 2.4));
            p.drawPath(polyPath({{7.5, 12.3}, {10.6, 15.4}, {16.6, 9.2}}));
        });
        break;
    case AppIcon::sealCheck: {
        // Twelve rounded points round the seal, the check cut through it.
        QPainterPath seal = starPath(QPointF(12, 12), 12, 10.2, 8.4);
        // Adding the seal's own stroke with round joins rounds the points and widens the shape by
        // half of 1.6, so a radius of 10.2 grows to about 11. simplified() then merges the
        // overlaps into one outline.
        seal = seal.united(strokeShape(seal, 1.6, Qt::SquareCap, Qt::RoundJoin)).simplified();
        const QPainterPath tick = polyPath({{7.6, 12.3}, {10.6, 15.2}, {16.4, 9.2}});
        fill(p, color);
        // Path subtraction works on areas and treats an open path as closed. Without strokeShape
        // the triangle between the tick's three points would go, not the tick's line.
        p.drawPath(seal.subtracted(strokeShape(tick, 2.2, Qt::RoundCap, Qt::RoundJoin)));
        break;
    }
    case AppIcon::starCircle:
        punchedDisc(p, color, [&] {
            p.setBrush(Qt::black);
            p.drawPath(starPath(QPointF(12, 12.4), 5, 6.2, 2.6));
        });
        break;
    case AppIcon::warning:
        outline(p, pen);
        p.drawPath(polyPath({{12, 3}, {22, 20.5}, {2, 20.5}}, true));
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14.2));
        // The dot needs a fill, as the outline settings would give a small ring. The line ends at
        // 14.2 plus 1 for its cap and the dot starts at 17.4 - 1.2 = 16.2, so a gap of 1 stays.
        fill(p, color);
        p.drawEllipse(QPointF(12, 17.4), 1.2, 1.2);
        break;
    case AppIcon::info:
        outline(p, pen);
        ring(p);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        fill(p, color);
        p.drawEllipse(QPointF(12, 7.6), 1.25, 1.25);
        break;
    case AppIcon::infoFilled:
        punchedDisc(p, color, [&] {
            p.setPen(roundPen(Qt::black, 2.4));
            p.drawLine(QPointF(12, 11), QPointF(12, 16.8));
            fill(p, Qt::black);
            p.drawEllipse(QPointF(12, 7.5), 1.4, 1.4);
        });
        break;
    case AppIcon::question: {
        const UnitBox u(p, color);
        p.drawEllipse(u.inset(0.06));
        outline(p, roundPen(u.cut, u.s * 0.1));
        // The points after the start come in threes, two controls and an end, so six make two
        // curves: the hook and the stem. A curve stays inside its controls; the hook peaks at y
        // 0.26, not at 0.22.
        p.drawPath(cubicPath(u.at(0.37, 0.38), {u.at(0.37, 0.22), u.at(0.63, 0.22), u.at(0.63, 0.38), u.at(0.63, 0.5),
                                                u.at(0.5, 0.5), u.at(0.5, 0.6)}));
        fill(p, u.cut);
        u.dot(p, 0.5, 0.74, 0.06);
        break;
    }
    case AppIcon::close:
        p.setPen(roundPen(color, 2.4));
        cross(p, 6, 18);
        break;
    case AppIcon::closeCircle:
        outline(p, pen);
        ring(p);
        // Each arm of the cross reaches 3.2 both ways, about 4.5 along the diagonal, which matches
        // the 4.5 given to the plus of addCircle.
        cross(p, 8.8, 15.2);
        break;
    case AppIcon::add: {
        const UnitBox u(p, color);
        p.setPen(u.pen);
        p.drawLine(u.at(0.5, 0.2), u.at(0.5, 0.8));
        p.drawLine(u.at(0.2, 0.5), u.at(0.8, 0.5));
        break;
    }
    case AppIcon::addCircle:
        outline(p, pen);
        ring(p);
        plus(p, QPointF(12, 12), 4.5);
        break;
    case AppIcon::shield:
    case AppIcon::shieldExclamation: {
        const UnitBox u(p, color);
        // The left side mirrors the right with x turned into 1 - x; closeSubpath adds the last
        // edge from (0.12, 0.2) up to the top point.
        QPainterPath shield;
        shield.moveTo(u.at(0.5, 0.06));
        shield.lineTo(u.at(0.88, 0.2));
        shield.cubicTo(u.at(0.88, 0.6), u.at(0.7, 0.82), u.at(0.5, 0.95));
        shield.cubicTo(u.at(0.3, 0.82), u.at(0.12, 0.6), u.at(0.12, 0.2));
        shield.closeSubpath();
        p.drawPath(shield);
        p.setBrush(u.cut);
        if (icon == AppIcon::shieldExclamation) {
            u.roundedRect(p, 0.45, 0.24, 0.1, 0.34, 0.05);
            u.dot(p, 0.5, 0.7, 0.06);
            // Leaves the switch, not just the if, so the padlock below is not drawn over the
            // exclamation mark.
            break;
        }
        // A padlock on the shield.
        u.roundedRect(p, 0.36, 0.44, 0.28, 0.22, 0.03);
        // A plain QPen has square caps, which lengthen the shackle by half its width: the arc ends
        // at y 0.42, and 0.03 more takes it past the padlock's top at 0.44.
        p.setPen(QPen(u.cut, u.s * 0.06));
        p.setBrush(Qt::NoBrush);
        p.drawArc(u.rect(0.4, 0.3, 0.2, 0.24), 0, 180 * 16);
        break;
    }
    case AppIcon::lock:
        fill(p, color);
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2.2, 2.2);
        outline(p, pen);
        p.drawPath(shacklePath());
        break;
    case AppIcon::lockOff:
        outline(p, pen);
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        p.drawPath(shacklePath());
        p.drawLine(QPointF(3, 3), QPointF(21, 21));
        break;
    case AppIcon::eye:
    case AppIcon::eyeOff:
        outline(p, pen);
        // Two curves, out along the top and back along the bottom. With controls at 5.5 and 18.5
        // the lids reach only about 7.1 and 16.9, which leaves room round the pupil's 9 to 15.
        p.drawPath(cubicPath({2.5, 12}, {{6, 5.5}, {18, 5.5}, {21.5, 12}, {18, 18.5}, {6, 18.5}, {2.5, 12}}));
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AppIcon::eyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case AppIcon::key:
        outline(p, pen);
        p.drawEllipse(QPointF(8, 12), 4.5, 4.5);
        // The shaft starts on the bow's right edge, 8 + 4.5 = 12.5.
        p.drawLine(QPointF(12.5, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    default:
        return false;
    }
    return true;
}

}  // namespace AppIconPieces

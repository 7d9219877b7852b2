// Things on a desk: pages, letters, charts, tools and the other objects.

#include "widgets/app_icon_pieces.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <utility>

namespace AppIconPieces {

// Draws one object or tool icon on p by a switch over icon and returns true, or returns false with
// nothing drawn when no case here fits. As the painter keeps its pen and brush from one shape to
// the next, many cases are short sequences: outline a frame, switch to a fill, add the solid
// parts, or draw a body and then its details in u.cut. Repeated parts come from loops over
// positions, and turned parts are wrapped in save and restore.
bool paintThingGlyph(QPainter& p, AppIcon icon, const QColor& color)
{
    const QPen pen = roundPen(color, 2.0);
    switch (icon) {
    case AppIcon::document: {
        const UnitBox u(p, color);
        const QPainterPath page = u.pagePath(0.2, 0.06, 0.58, 0.3, 0.82, 0.94);
        const QPainterPath fold = polyPath({u.at(0.58, 0.06), u.at(0.58, 0.3), u.at(0.82, 0.3)}, true);
        // The fold is taken out of the page before it is drawn, so the lighter triangle lies in
        // the gap and not on top of the full colour.
        p.drawPath(page.subtracted(fold));
        p.setBrush(faded(color));
        p.drawPath(fold);
        // The lines of text are cut out so they read on any fill.
        p.setBrush(u.cut);
        // The third line, at 0.74, is the only one past 0.7 and gets the short width 0.22, like
        // the end of a paragraph.
        for (const qreal y : {0.46, 0.6, 0.74})
            u.roundedRect(p, 0.32, y, y > 0.7 ? 0.22 : 0.38, 0.07, 0.035);
        break;
    }
    case AppIcon::documentArrow: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawPath(u.pagePath(0.2, 0.08, 0.6, 0.28, 0.8, 0.92));
        u.arrowDown(p, 0.34, 0.74, 0.36, 0.64, 0.6);
        break;
    }
    case AppIcon::envelope: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        u.roundedRect(p, 0.08, 0.2, 0.84, 0.6, 0.08);
        // The flap starts at (0.12, 0.26), a little inside the frame's corner at (0.08, 0.2),
        // clear of the rounding.
        p.drawPolyline(QPolygonF{u.at(0.12, 0.26), u.at(0.5, 0.56), u.at(0.88, 0.26)});
        break;
    }
    case AppIcon::chat: {
        // The answer a shade lighter behind the question.
        const UnitBox u(p, color);
        p.setBrush(faded(color));
        u.roundedRect(p, 0.38, 0.36, 0.54, 0.4, 0.12);
        p.setBrush(color);
        u.roundedRect(p, 0.08, 0.16, 0.58, 0.42, 0.12);
        // The tail's upper points, at y 0.52 and 0.56, lie inside the bubble, which ends at 0.16 +
        // 0.42 = 0.58, so no seam shows; only the tip at 0.72 stands out.
        p.drawPolygon(QPolygonF{u.at(0.18, 0.52), u.at(0.16, 0.72), u.at(0.36, 0.56)});
        break;
    }
    case AppIcon::chart:
    case AppIcon::reportChart: {
        const UnitBox u(p, color);
        const bool report = icon == AppIcon::reportChart;
        if (report) {
            outline(p, u.pen);
            u.roundedRect(p, 0.14, 0.08, 0.72, 0.84, 0.08);
            // The frame left the painter set for outlines; without this the bars of the report
            // would be hollow.
            fill(p, color);
        }
        const qreal base = report ? 0.78 : 0.88;
        const qreal scale = report ? 0.5 : 0.72;
        const qreal hs[] = {0.45, 0.75, 1.0};
        for (int i = 0; i < 3; ++i) {
            // Bars grow up from base, so a bar's top is base - h. The tallest ends at 0.78 - 0.5 =
            // 0.28 inside the report's frame, and at 0.88 - 0.72 = 0.16 in the plain chart.
            const qreal h = hs[i] * scale;
            u.roundedRect(p, 0.28 + i * 0.17, base - h, 0.12, h, 0.03);
        }
        break;
    }
    case AppIcon::image:
        outline(p, pen);
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        fill(p, color);
        p.drawEllipse(QPointF(8.5, 9.5), 1.8, 1.8);
        p.drawPolygon(
            QPolygonF{QPointF(4.5, 18), QPointF(10, 12), QPointF(13.5, 15.5), QPointF(16, 13), QPointF(19.5, 18)});
        break;
    case AppIcon::camera: {
        const UnitBox u(p, color);
        QPainterPath body;
        body.addRoundedRect(u.rect(0.08, 0.28, 0.84, 0.58), u.s * 0.1, u.s * 0.1);
        body.addRect(u.rect(0.34, 0.16, 0.32, 0.16));
        // The body starts at y 0.28 and the hump ends at 0.32. A QPainterPath fills by the
        // odd-even rule, so that overlap would be left as a hole if simplified() did not merge the
        // two.
        p.drawPath(body.simplified());
        // The larger dot in u.cut must come before the smaller one in color; what stays of it is a
        // ring between 0.09 and 0.17.
        p.setBrush(u.cut);
        u.dot(p, 0.5, 0.57, 0.17);
        p.setBrush(color);
        u.dot(p, 0.5, 0.57, 0.09);
        break;
    }
    case AppIcon::briefcase:
        outline(p, pen);
        p.drawRoundedRect(QRectF(3, 7.5, 18, 12.5), 2.5, 2.5);
        // The handle ends at 4 + 3.5 = 7.5, the top of the case, so the two outlines share that
        // edge.
        p.drawRoundedRect(QRectF(8.5, 4, 7, 3.5), 1.2, 1.2);
        p.drawLine(QPointF(3, 12.5), QPointF(21, 12.5));
        break;
    case AppIcon::tag: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawPath(
            polyPath({u.at(0.14, 0.14), u.at(0.5, 0.14), u.at(0.86, 0.5), u.at(0.5, 0.86), u.at(0.14, 0.5)}, true));
        fill(p, color);
        p.drawEllipse(u.rect(0.26, 0.26, 0.12, 0.12));
        break;
    }
    case AppIcon::trash: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawLine(u.at(0.16, 0.26), u.at(0.84, 0.26));
        p.drawLine(u.at(0.4, 0.14), u.at(0.6, 0.14));
        // Left open at the top, where the lid's line at y 0.26 closes it.
        p.drawPolyline(QPolygonF{u.at(0.24, 0.26), u.at(0.3, 0.88), u.at(0.7, 0.88), u.at(0.76, 0.26)});
        break;
    }
    case AppIcon::edit: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        // Symmetric about the rising diagonal, with the tip at (0.16, 0.84): (0.2, 0.66) pairs
        // with (0.34, 0.8). Moving one point alone would skew the pencil.
        p.drawPath(
            polyPath({u.at(0.16, 0.84), u.at(0.2, 0.66), u.at(0.66, 0.2), u.at(0.8, 0.34), u.at(0.34, 0.8)}, true));
        break;
    }
    case AppIcon::search: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        p.drawEllipse(u.rect(0.14, 0.14, 0.5, 0.5));
        // The lens has its centre at 0.39 and radius 0.25, so its edge on the diagonal is at 0.39
        // + 0.25 * 0.707, about 0.57, where the handle starts.
        p.drawLine(u.at(0.57, 0.57), u.at(0.84, 0.84));
        break;
    }
    case AppIcon::searchCircle:
        outline(p, pen);
        ring(p);
        p.drawEllipse(QPointF(11, 11), 3.6, 3.6);
        p.drawLine(QPointF(13.7, 13.7), QPointF(16.5, 16.5));
        break;
    case AppIcon::settings: {
        const UnitBox u(p, color);
        outline(p, u.pen);
        for (int i = 0; i < 8; ++i) {
            // Saved and restored for each tooth, so the shift and the turn of i * 45 degrees start
            // afresh; otherwise they would add up from tooth to tooth. Negative y points up from
            // the centre, from 0.3 out to 0.42.
            p.save();
            p.translate(u.b.center());
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -u.s * 0.3), QPointF(0, -u.s * 0.42));
            p.restore();
        }
        p.drawEllipse(u.b.center(), u.s * 0.26, u.s * 0.26);
        p.drawEllipse(u.b.center(), u.s * 0.1, u.s * 0.1);
        break;
    }
    case AppIcon::sliders: {
        const UnitBox u(p, color);
        p.setPen(u.pen);
        // Each pair holds the height first and the knob's x second, while dot takes x first. The
        // knob comes after its line so that it covers it.
        for (const auto& [y, knob] : {std::pair{0.25, 0.66}, std::pair{0.5, 0.34}, std::pair{0.75, 0.58}}) {
            p.drawLine(u.at(0.12, y), u.at(0.88, y));
            p.setBrush(color);
            u.dot(p, knob, y, 0.085);
        }
        break;
    }
    case AppIcon::grid: {
        const UnitBox u(p, color);
        // i % 2 is the column and i / 2, a whole-number division, the row: i = 3 gives a square at
        // (0.54, 0.54) that ends at 0.88, leaving the same 0.12 margin as at the start.
        for (int i = 0; i < 4; ++i)
            u.roundedRect(p, 0.12 + (i % 2) * 0.42, 0.12 + (i / 2) * 0.42, 0.34, 0.34, 0.07);
        break;
    }
    case AppIcon::gridDots:
        fill(p, color);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                p.drawEllipse(QPointF(5.5 + c * 6.5, 5.5 + r * 6.5), 2.2, 2.2);
        }
        break;
    case AppIcon::moreVertical: {
        const UnitBox u(p, color);
        for (int i = 0; i < 3; ++i)
            u.dot(p, 0.5, 0.22 + i * 0.28, 0.08);
        break;
    }
    case AppIcon::dragHandle: {
        const UnitBox u(p, color);
        p.setPen(u.pen);
        for (const double y : {0.3, 0.5, 0.7})
            p.drawLine(u.at(0.2, y), u.at(0.8, y));
        break;
    }
    case AppIcon::bell: {
        const UnitBox u(p, color);
        QPainterPath bell;
        // The outline ends on its starting point, so it needs no closeSubpath. The left curves
        // mirror the right ones, x turned into 1 - x.
        bell.moveTo(u.at(0.16, 0.74));
        bell.lineTo(u.at(0.84, 0.74));
        bell.cubicTo(u.at(0.74, 0.62), u.at(0.76, 0.5), u.at(0.76, 0.42));
        bell.cubicTo(u.at(0.76, 0.22), u.at(0.64, 0.12), u.at(0.5, 0.12));
        bell.cubicTo(u.at(0.36, 0.12), u.at(0.24, 0.22), u.at(0.24, 0.42));
        bell.cubicTo(u.at(0.24, 0.5), u.at(0.26, 0.62), u.at(0.16, 0.74));
        p.drawPath(bell);
        u.dot(p, 0.5, 0.84, 0.08);
        break;
    }
    case AppIcon::flag: {
        const UnitBox u(p, color);
        p.setPen(u.pen);
        p.drawLine(u.at(0.24, 0.1), u.at(0.24, 0.9));
        // The pole needs the pen, the cloth only the brush; a stroke would blunt the notch. The
        // cloth starts at x 0.24, the pole's middle, so no gap opens between them.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF{u.at(0.24, 0.12), u.at(0.8, 0.12), u.at(0.66, 0.3), u.at(0.8, 0.48), u.at(0.24, 0.48)});
        break;
    }
    case AppIcon::paintbrush: {
        const UnitBox u(p, color);
        p.save();
        // Turns the brush about the box's centre: the last transform set applies first, so points
        // move to the origin, turn 45 degrees clockwise and move back. The parts below are given
        // upright, and the handle ends up at the upper right.
        p.translate(u.b.center());
        p.rotate(45);
        p.translate(-u.b.center());
        u.roundedRect(p, 0.44, 0.06, 0.12, 0.5, 0.05);
        u.roundedRect(p, 0.36, 0.56, 0.28, 0.32, 0.08);
        p.restore();
        break;
    }
    case AppIcon::layers:
        outline(p, pen);
        p.drawRoundedRect(QRectF(8, 3, 13, 13), 2.5, 2.5);
        p.drawRoundedRect(QRectF(3, 8, 13, 13), 2.5, 2.5);
        break;
    case AppIcon::halfCircle: {
        outline(p, pen);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath half;
        half.moveTo(12, 3);
        // From 90 degrees by a positive 180 the arc runs anticlockwise, top to left to bottom, and
        // closeSubpath returns straight up the middle, so the left half is filled.
        half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
        half.closeSubpath();
        fill(p, color);
        p.drawPath(half);
        break;
    }
    case AppIcon::sparkles:
        fill(p, color);
        p.drawPath(sparkle({10, 13}, 8));
        p.drawPath(sparkle({18.5, 5.5}, 3.5));
        p.drawPath(sparkle({19, 18.5}, 2.6));
        break;
    case AppIcon::textCursor:
        outline(p, pen);
        // The stem's ends at 5 and 19 reach the bars at 4 and 20 through their round caps.
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(8.5, 4), QPointF(15.5, 4));
        p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
        break;
    default:
        return false;
    }
    return true;
}

}  // namespace AppIconPieces

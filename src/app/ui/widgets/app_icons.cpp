/*
 * Turns an AppIcon into paint, a pixmap, a QIcon or a small widget, with every route ending in the
 * same paint function. The overload that takes a direction flips the painter first if needed, then
 * the plain one maps the 24 × 24 drawing box onto the target rectangle and hands over to the glyph
 * families. AppIconView adds an optional tile behind the glyph and shrinks the glyph to fit inside
 * it.
 */
#include "widgets/app_icons.h"

#include "widgets/app_icon_pieces.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

// Draws in a 24 × 24 box; each family paints its own glyphs.
void draw(QPainter& p, AppIcon icon, const QColor& color)
{
    using namespace AppIconPieces;
    // The families are asked in this order and the first to answer true ends the search; a glyph
    // none of them knows paints nothing.
    for (const auto family : {paintMarkGlyph, paintArrowGlyph, paintPlaceGlyph, paintThingGlyph})
        if (family(p, icon, color))
            return;
}

QPixmap glyphPixmap(AppIcon icon, int size, const QColor& color, qreal ratio, Qt::LayoutDirection direction)
{
    // Size 24 at ratio 2 allocates 48 × 48 pixels. The ratio is set before the painter opens, so
    // painting still uses 0 to 24 coordinates.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    AppIcons::paint(painter, icon, QRectF(0, 0, size, size), color, direction);
    painter.end();
    return pm;
}

}  // namespace

namespace AppIcons {

// A new glyph falls to the default and stays unmirrored, so one that follows the reading direction
// has to be listed here.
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
        // Flipping about the rectangle's own centre keeps the glyph in the same place.
        AppIconPieces::mirrorAbout(painter, rect.center());
        paint(painter, icon, rect, color);
        painter.restore();
        return;
    }
    paint(painter, icon, rect, color);
}

void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& color)
{
    painter.save();
    // A glyph draws from a clean painter, as on its own pixmap: the caller's
    // brush would otherwise fill an open stroke such as a check mark.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving before scaling keeps the offset in the caller's units: for a 48 wide rectangle at x =
    // 8, glyph x 12 lands on 8 + 24 = 32. Width and height scale separately, so a rectangle that
    // is not square stretches the glyph.
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 24.0, rect.height() / 24.0);
    draw(painter, icon, color);
    painter.restore();
}

QPixmap pixmap(AppIcon icon, int size, const QColor& color, qreal devicePixelRatio)
{
    // Takes no direction, so direction glyphs come out as drawn for left to right, also through
    // the icon overload built on this.
    return glyphPixmap(icon, size, color, devicePixelRatio, Qt::LeftToRight);
}

QIcon icon(AppIcon icon, int size, const QColor& color)
{
    return QIcon(pixmap(icon, size, color));
}

QIcon icon(AppIcon icon, int size, const QColor& color, Qt::LayoutDirection direction)
{
    return QIcon(glyphPixmap(icon, size, color, 2.0, direction));
}

}  // namespace AppIcons

AppIconView::AppIconView(AppIcon icon, int size, QColor color, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color)
{
    setFixedSize(size, size);
    // Lets clicks reach the widget underneath, such as a button that holds this view.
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
    // Drops the end colour of an earlier gradient, which paintEvent would otherwise still use.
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
    // The start colour decides whether there is a tile at all; an end colour alone draws none, and
    // the glyph then fills the whole widget.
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
        // At a width of 50 the corners have radius 14 and the inset is 12 on each side, leaving a
        // glyph of 26.
        const qreal inset = width() * 0.24;
        glyph.adjust(inset, inset, -inset, -inset);
    }
    AppIcons::paint(painter, icon_, glyph, color_, layoutDirection());
}

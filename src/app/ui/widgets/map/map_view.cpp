#include "widgets/map/map_view.h"

#include "widgets/focus_ring.h"
#include "widgets/network_image.h"

#include "platform/map/map_settings.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using platform::GeoPoint;
namespace WM = platform::WebMercator;

namespace {

constexpr double kTapSlop = 5.0;             // pixels a press may wander and still be a tap
constexpr double kWheelStep = 0.5;           // zoom levels per wheel notch
constexpr qint64 kTileRetryMs = 30000;       // a failed tile is not asked again before this
constexpr int kTile = WM::kTileSize;

GeoPoint normalised(GeoPoint p)
{
    p.latitud = WM::clampLatitude(p.latitud);
    p.longitud = WM::wrapLongitude(p.longitud);
    return p;
}

}  // namespace

MapView::MapView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(tr("Mapa"));
    setCursor(Qt::OpenHandCursor);
}

MapView::~MapView() = default;

void MapView::move(const GeoPoint& center, double zoom)
{
    if (!center.isValid() || !std::isfinite(zoom))
        return;
    setCamera(center, zoom, false);
}

void MapView::setCamera(const GeoPoint& center, double zoom, bool byGesture)
{
    center_ = normalised(center);
    zoom_ = std::clamp(zoom, double(WM::kMinZoom), double(WM::kMaxZoom));
    update();
    emit cameraChanged(center_, zoom_, byGesture);
}

void MapView::setMarkers(QList<MapMarker> markers)
{
    markers_ = std::move(markers);
    update();
}

void MapView::setCircles(QList<MapCircle> circles)
{
    circles_ = std::move(circles);
    update();
}

void MapView::setPolylines(QList<MapPolyline> lines)
{
    lines_ = std::move(lines);
    linesLayer_ = QPixmap();
    update();
}

void MapView::setInputLocked(bool locked)
{
    locked_ = locked;
    pressed_ = dragging_ = false;
    setCursor(locked ? Qt::SizeVerCursor : Qt::OpenHandCursor);
}

void MapView::setDark(bool dark)
{
    dark_ = dark;
    update();
}

QPointF MapView::toScreen(const GeoPoint& point) const
{
    const QPointF c = WM::toWorld(center_, zoom_);
    const QPointF w = WM::toWorld(point, zoom_);
    double dx = w.x() - c.x();
    // The nearer copy of the world, so a point across the date line is drawn
    // beside the centre rather than a world away.
    const double size = WM::worldSize(zoom_);
    if (dx > size / 2)
        dx -= size;
    else if (dx < -size / 2)
        dx += size;
    return QPointF(width() / 2.0 + dx, height() / 2.0 + (w.y() - c.y()));
}

GeoPoint MapView::toGeo(QPointF screen) const
{
    const QPointF c = WM::toWorld(center_, zoom_);
    const QPointF w = c + (screen - QPointF(width() / 2.0, height() / 2.0));
    return normalised(WM::fromWorld(w, zoom_));
}

void MapView::paintTiles(QPainter& painter)
{
    const platform::MapSettings& settings = platform::MapSettings::current();
    painter.fillRect(rect(), dark_ ? QColor(0x24, 0x26, 0x2b) : QColor(0xe9, 0xe6, 0xe1));
    if (!settings.hasTiles())
        return;
    const int z = std::clamp(int(std::lround(zoom_)), WM::kMinZoom, WM::kMaxZoom);
    const double scale = std::exp2(zoom_ - z);
    const QPointF c = WM::toWorld(center_, z);
    const double tileOnScreen = kTile * scale;
    const double left = c.x() - width() / 2.0 / scale;
    const double top = c.y() - height() / 2.0 / scale;
    const int x0 = int(std::floor(left / kTile));
    const int y0 = std::max(0, int(std::floor(top / kTile)));
    const int x1 = int(std::floor((left + width() / scale) / kTile));
    const int n = 1 << z;
    const int y1 = std::min(n - 1, int(std::floor((top + height() / scale) / kTile)));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(scale - 1.0) > 1e-6);
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            const int wx = ((tx % n) + n) % n;
            const QRectF target((tx * kTile - left) * scale, (ty * kTile - top) * scale, tileOnScreen, tileOnScreen);
            const QString url = settings.tileUrl(z, wx, ty);
            const QPixmap tile = cachedNetworkImage(url, {kTile, kTile}, this);
            if (!tile.isNull()) {
                painter.drawPixmap(target, tile, QRectF(QPointF(0, 0), QSizeF(tile.size())));
                continue;
            }
            // While a tile loads, its parent stretched over it beats an empty square.
            if (z > 0) {
                const QPixmap parent = cachedNetworkImage(settings.tileUrl(z - 1, wx / 2, ty / 2), {kTile, kTile}, this);
                if (!parent.isNull()) {
                    const double half = parent.width() / 2.0;
                    painter.drawPixmap(target, parent, QRectF((wx % 2) * half, (ty % 2) * half, half, half));
                }
            }
            if (pending_.contains(url) || now - failedAt_.value(url, -kTileRetryMs - 1) < kTileRetryMs)
                continue;
            pending_.insert(url);
            QPointer<MapView> self(this);
            requestMapTile(url, {kTile, kTile}, this, [self, url](const QPixmap& pixmap, const QString&) {
                if (!self)
                    return;
                self->pending_.remove(url);
                if (pixmap.isNull())
                    self->failedAt_.insert(url, QDateTime::currentMSecsSinceEpoch());
                self->update();
            });
        }
    }
}

QPixmap MapView::markerPixmap(const MapMarker& marker)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(marker.fill.rgba()).arg(int(marker.glyph)).arg(marker.size).arg(dpr);
    if (auto it = markerPixmaps_.constFind(key); it != markerPixmaps_.constEnd())
        return *it;
    const int pad = 6;  // room for the shadow
    const int side = marker.size + 2 * pad;
    QPixmap pm(QSize(side, side) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(pad, pad, marker.size, marker.size);
    if (marker.glyph == MapMarker::Glyph::Pin) {
        // A location pin whose round head sits on the point.
        const double r = marker.size * 0.32;
        const QPointF head(box.center().x(), box.top() + r + 2);
        QPainterPath path;
        path.moveTo(box.center().x(), box.bottom() - 1);
        path.cubicTo(head.x() - r * 0.6, head.y() + r * 1.6, head.x() - r * 1.2, head.y() + r * 0.5, head.x() - r, head.y());
        path.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 180, -180);
        path.cubicTo(head.x() + r * 1.2, head.y() + r * 0.5, head.x() + r * 0.6, head.y() + r * 1.6, box.center().x(), box.bottom() - 1);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(marker.fill);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(head, r * 0.42, r * 0.42);
    } else {
        QRadialGradient shadow(box.center() + QPointF(0, 1.5), marker.size / 2.0 + 5);
        shadow.setColorAt(0.75, QColor(0, 0, 0, 77));
        shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(box.center() + QPointF(0, 1.5), marker.size / 2.0 + 5, marker.size / 2.0 + 5);
        p.setBrush(marker.fill);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(box.adjusted(1, 1, -1, -1));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const double g = marker.size / 2.0;  // the 20-pixel glyph of a 40-pixel marker
        const QRectF glyph(box.center().x() - g / 2, box.center().y() - g / 2, g, g);
        if (marker.glyph == MapMarker::Glyph::Play) {
            QPainterPath tri;
            tri.moveTo(glyph.left() + g * 0.2, glyph.top() + g * 0.1);
            tri.lineTo(glyph.right() - g * 0.05, glyph.center().y());
            tri.lineTo(glyph.left() + g * 0.2, glyph.bottom() - g * 0.1);
            tri.closeSubpath();
            p.drawPath(tri);
        } else {
            p.drawRoundedRect(glyph.adjusted(g * 0.15, g * 0.15, -g * 0.15, -g * 0.15), 2, 2);
        }
    }
    p.end();
    markerPixmaps_.insert(key, pm);
    return pm;
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintTiles(painter);
    painter.setRenderHint(QPainter::Antialiasing);

    for (const MapCircle& circle : circles_) {
        if (!circle.center.isValid() || !(circle.radiusMetres > 0))
            continue;
        const double r = circle.radiusMetres / WM::metresPerPixel(circle.center.latitud, zoom_);
        const QPointF at = toScreen(circle.center);
        painter.setBrush(circle.fill);
        painter.setPen(circle.borderWidth > 0 ? QPen(circle.border, circle.borderWidth) : QPen(Qt::NoPen));
        painter.drawEllipse(at, r, r);
    }

    const QRectF view = QRectF(rect()).adjusted(-50, -50, 50, 50);
    paintLines(painter);

    for (const MapMarker& marker : markers_) {
        if (!marker.point.isValid())
            continue;
        const QPointF at = toScreen(marker.point);
        if (!view.contains(at))
            continue;
        const QPixmap pm = markerPixmap(marker);
        const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
        painter.drawPixmap(QPointF(at.x() - s.width() / 2, at.y() - s.height() / 2), pm);
    }

    const platform::MapSettings& settings = platform::MapSettings::current();
    if (settings.hasTiles() && !settings.attribution.isEmpty()) {
        QFont f = font();
        f.setPixelSize(11);
        painter.setFont(f);
        const QFontMetricsF fm(f);
        const QSizeF box(fm.horizontalAdvance(settings.attribution) + 10, fm.height() + 4);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF r(rtl ? 0 : width() - box.width(), height() - box.height(), box.width(), box.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark_ ? QColor(0, 0, 0, 160) : QColor(255, 255, 255, 190));
        painter.drawRect(r);
        painter.setPen(dark_ ? QColor(230, 230, 230) : QColor(40, 40, 40));
        painter.drawText(r, Qt::AlignCenter, settings.attribution);
    }

    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 0, palette().color(QPalette::Highlight));
}

void MapView::paintLines(QPainter& painter)
{
    if (lines_.isEmpty())
        return;
    // Wide translucent antialiased strokes are the dearest thing the map
    // draws, so the lines go into a layer larger than the view, kept while
    // the zoom and the lines stay; a pan only shifts it.
    const qreal dpr = devicePixelRatioF();
    const QPointF viewTopLeft = WM::toWorld(center_, zoom_) - QPointF(width() / 2.0, height() / 2.0);
    const QRectF viewWorld(viewTopLeft, QSizeF(size()));
    const bool valid = !linesLayer_.isNull() && linesLayerZoom_ == zoom_ && linesLayerDpr_ == dpr
        && QRectF(linesLayerOrigin_, QSizeF(linesLayer_.size()) / dpr).contains(viewWorld);
    if (!valid) {
        const QSize layerSize = size() + QSize(2 * kLinesMargin, 2 * kLinesMargin);
        linesLayer_ = QPixmap(layerSize * dpr);
        linesLayer_.setDevicePixelRatio(dpr);
        linesLayer_.fill(Qt::transparent);
        linesLayerOrigin_ = viewTopLeft - QPointF(kLinesMargin, kLinesMargin);
        linesLayerZoom_ = zoom_;
        linesLayerDpr_ = dpr;
        const QPointF shift = QPointF(kLinesMargin, kLinesMargin);
        QPainter lp(&linesLayer_);
        lp.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(QPointF(0, 0), QSizeF(layerSize));
        for (int pass = 0; pass < 2; ++pass) {
            for (const MapPolyline& line : lines_) {
                if (line.points.size() < 2)
                    continue;
                QPolygonF poly;
                poly.reserve(line.points.size());
                for (const GeoPoint& p : line.points)
                    poly << toScreen(p) + shift;
                if (!area.intersects(poly.boundingRect().adjusted(-1, -1, 1, 1)))
                    continue;
                // Every border goes down before any line, so crossings stay clean.
                const double w = pass == 0 ? line.width + 2 * line.borderWidth : line.width;
                const QColor col = pass == 0 ? line.borderColor : line.color;
                if (pass == 0 && (line.borderWidth <= 0 || !col.isValid()))
                    continue;
                lp.setPen(QPen(col, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                if (poly.size() == 2)
                    lp.drawLine(poly[0], poly[1]);
                else
                    lp.drawPolyline(poly);
            }
        }
    }
    painter.drawPixmap(linesLayerOrigin_ - viewTopLeft, linesLayer_);
}

std::optional<QString> MapView::markerAt(QPointF screen) const
{
    for (auto it = markers_.crbegin(); it != markers_.crend(); ++it) {
        if (!it->point.isValid())
            continue;
        const QPointF d = toScreen(it->point) - screen;
        if (std::hypot(d.x(), d.y()) <= it->size / 2.0)
            return it->key;
    }
    return std::nullopt;
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    pressPos_ = lastPos_ = event->position();
    if (locked_)
        emit overlayDragged(event->position());
    event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    const QPointF pos = event->position();
    if (locked_) {
        emit overlayDragged(pos);
        return;
    }
    if (!dragging_ && QLineF(pressPos_, pos).length() < kTapSlop)
        return;
    if (!dragging_)
        setCursor(Qt::ClosedHandCursor);
    dragging_ = true;
    const QPointF delta = pos - lastPos_;
    lastPos_ = pos;
    const QPointF c = WM::toWorld(center_, zoom_) - delta;
    setCamera(WM::fromWorld(c, zoom_), zoom_, true);
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    if (locked_) {
        emit overlayReleased();
        return;
    }
    setCursor(Qt::OpenHandCursor);
    if (dragging_) {
        dragging_ = false;
        return;
    }
    if (const auto key = markerAt(event->position()))
        emit markerTapped(*key);
    else
        emit tapped(toGeo(event->position()), event->position());
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (locked_ || event->button() != Qt::LeftButton)
        return;
    zoomAround(event->position(), std::round(zoom_) + 1, true);
}

void MapView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (locked_)
        return;
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomAround(event->position(), zoom_ + notches * kWheelStep, true);
}

void MapView::zoomAround(QPointF screen, double newZoom, bool byGesture)
{
    newZoom = std::clamp(newZoom, double(WM::kMinZoom), double(WM::kMaxZoom));
    // Keep the place under the pointer where it is.
    const GeoPoint anchor = toGeo(screen);
    const QPointF anchorWorld = WM::toWorld(anchor, newZoom);
    const QPointF centreWorld = anchorWorld - (screen - QPointF(width() / 2.0, height() / 2.0));
    setCamera(WM::fromWorld(centreWorld, newZoom), newZoom, byGesture);
}

void MapView::keyPressEvent(QKeyEvent* event)
{
    if (locked_)
        return QWidget::keyPressEvent(event);
    const double step = 64;
    QPointF pan;
    switch (event->key()) {
    case Qt::Key_Left: pan = {-step, 0}; break;
    case Qt::Key_Right: pan = {step, 0}; break;
    case Qt::Key_Up: pan = {0, -step}; break;
    case Qt::Key_Down: pan = {0, step}; break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomAround(rect().center(), zoom_ + 1, true); return;
    case Qt::Key_Minus: zoomAround(rect().center(), zoom_ - 1, true); return;
    default: return QWidget::keyPressEvent(event);
    }
    setCamera(WM::fromWorld(WM::toWorld(center_, zoom_) + pan, zoom_), zoom_, true);
}

bool MapView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture && !locked_) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            zoomAround(g->position(), zoom_ + std::log2(std::max(0.1, 1.0 + g->value())), true);
            return true;
        }
    }
    return QWidget::event(event);
}

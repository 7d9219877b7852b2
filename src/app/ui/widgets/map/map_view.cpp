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
    dropOverlay();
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
    dropOverlay();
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
            const QPixmap tile = tilePixmap(z, wx, ty, url);
            if (!tile.isNull()) {
                painter.drawPixmap(target, tile, QRectF(QPointF(0, 0), QSizeF(tile.size())));
                continue;
            }
            // While a tile loads, its parent stretched over it beats an empty square.
            if (z > 0) {
                const QPixmap parent = tilePixmap(z - 1, wx / 2, ty / 2, settings.tileUrl(z - 1, wx / 2, ty / 2));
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

QPixmap MapView::tilePixmap(int z, int x, int y, const QString& url)
{
    const QString server = platform::MapSettings::current().tileServer.toString();
    if (server != tilesServer_) {
        tiles_.clear();
        tilesServer_ = server;
    }
    const quint64 key = (quint64(z) << 58) | (quint64(x) << 29) | quint64(y);
    if (const QPixmap* known = tiles_.object(key))
        return *known;
    // The image cache hands out images; turning one into a pixmap every
    // frame would cost more than drawing it.
    const QPixmap tile = cachedNetworkImage(url, {kTile, kTile}, this);
    if (!tile.isNull())
        tiles_.insert(key, new QPixmap(tile));
    return tile;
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

    paintOverlay(painter);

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
        // The notice is Latin text: it keeps its own order in a right-to-left layout.
        painter.setLayoutDirection(Qt::LeftToRight);
        painter.drawText(r, Qt::AlignCenter, settings.attribution);
        painter.setLayoutDirection(layoutDirection());
    }

    if (FocusRing::hasKeyboardFocus(this))
        FocusRing::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 0, palette().color(QPalette::Highlight));
}

void MapView::paintOverlay(QPainter& painter)
{
    if (lines_.isEmpty() && markers_.isEmpty())
        return;
    // Wide translucent strokes and hundreds of markers cost far more than a
    // blit, so they go into a layer larger than the view, kept while the
    // zoom and the content stay; a pan only shifts it, and only leaving the
    // layer draws it anew (every few hundred pixels of panning).
    const qreal dpr = devicePixelRatioF();
    const QPointF viewTopLeft = WM::toWorld(center_, zoom_) - QPointF(width() / 2.0, height() / 2.0);
    const QRectF viewWorld(viewTopLeft, QSizeF(size()));
    const bool valid = !overlay_.isNull() && overlayZoom_ == zoom_ && overlayDpr_ == dpr
        && QRectF(overlayOrigin_, QSizeF(overlay_.size()) / dpr).contains(viewWorld);
    if (!valid) {
        const QSize layerSize = size() + QSize(2 * kOverlayMargin, 2 * kOverlayMargin);
        if (overlay_.isNull() || overlay_.size() != layerSize * dpr) {
            overlay_ = QPixmap(layerSize * dpr);
            overlay_.setDevicePixelRatio(dpr);
        }
        overlay_.fill(Qt::transparent);
        // A whole-pixel origin keeps the blit a plain copy.
        overlayOrigin_ = QPointF(std::floor(viewTopLeft.x()) - kOverlayMargin, std::floor(viewTopLeft.y()) - kOverlayMargin);
        overlayZoom_ = zoom_;
        overlayDpr_ = dpr;
        const QPointF shift = QPointF(width() / 2.0, height() / 2.0) + (viewTopLeft - overlayOrigin_);
        const QPointF centreWorld = WM::toWorld(center_, zoom_);
        const double worldSize = WM::worldSize(zoom_);
        // Screen point relative to the centre, on the nearer copy of the world.
        auto project = [&](const GeoPoint& p) {
            const QPointF w = WM::toWorld(p, zoom_);
            double dx = w.x() - centreWorld.x();
            if (dx > worldSize / 2)
                dx -= worldSize;
            else if (dx < -worldSize / 2)
                dx += worldSize;
            return QPointF(dx, w.y() - centreWorld.y()) + shift;
        };
        QPainter lp(&overlay_);
        lp.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(QPointF(0, 0), QSizeF(layerSize));
        // Lines go down by style (colour and width), every border before any
        // line so crossings stay clean. Each style is drawn opaque into a
        // scratch layer with flat-capped strokes (the rasterizer's fast path
        // for thick lines) and a pre-drawn dot at each end for the round cap,
        // then laid on with the style's opacity: overlaps do not darken and no
        // stroke goes through the general path stroker.
        struct Style {
            QColor color;
            double width;
            QList<QPolygonF> polys;
        };
        QList<Style> styles;
        auto add = [&](const QColor& c, double w, const QPolygonF& poly) {
            for (Style& st : styles)
                if (st.color == c && st.width == w)
                    return st.polys.append(poly);
            styles.append({c, w, {poly}});
        };
        for (int pass = 0; pass < 2; ++pass) {
            for (const MapPolyline& line : lines_) {
                if (line.points.size() < 2)
                    continue;
                const bool border = pass == 0;
                if (border && (line.borderWidth <= 0 || !line.borderColor.isValid()))
                    continue;
                QPolygonF poly;
                poly.reserve(line.points.size());
                for (const GeoPoint& p : line.points)
                    poly << project(p);
                if (!area.intersects(poly.boundingRect().adjusted(-1, -1, 1, 1)))
                    continue;
                add(border ? line.borderColor : line.color,
                    border ? line.width + 2 * line.borderWidth : line.width, poly);
            }
        }
        if (!styles.isEmpty()) {
            if (scratch_.size() != overlay_.size()) {
                scratch_ = QImage(overlay_.size(), QImage::Format_ARGB32_Premultiplied);
                scratch_.setDevicePixelRatio(dpr);
            }
            for (const Style& st : styles) {
                const QColor opaque(st.color.red(), st.color.green(), st.color.blue());
                scratch_.fill(Qt::transparent);
                QPainter sp(&scratch_);
                sp.setRenderHint(QPainter::Antialiasing);
                sp.setPen(QPen(opaque, st.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                QPixmap dot(QSize(int(std::ceil(st.width)) + 2, int(std::ceil(st.width)) + 2) * dpr);
                dot.setDevicePixelRatio(dpr);
                dot.fill(Qt::transparent);
                {
                    QPainter dp(&dot);
                    dp.setRenderHint(QPainter::Antialiasing);
                    dp.setPen(Qt::NoPen);
                    dp.setBrush(opaque);
                    dp.drawEllipse(QPointF(dot.width() / dpr / 2.0, dot.height() / dpr / 2.0), st.width / 2, st.width / 2);
                }
                const QPointF half(dot.width() / dpr / 2.0, dot.height() / dpr / 2.0);
                for (const QPolygonF& poly : st.polys) {
                    for (int i = 1; i < poly.size(); ++i)
                        sp.drawLine(poly[i - 1], poly[i]);
                    // Round caps and joins.
                    for (const QPointF& at : poly)
                        sp.drawPixmap(at - half, dot);
                }
                sp.end();
                lp.setOpacity(st.color.alphaF());
                lp.drawImage(QPointF(0, 0), scratch_);
                lp.setOpacity(1.0);
            }
        }
        const QRectF reach = area.adjusted(-50, -50, 50, 50);
        for (const MapMarker& marker : markers_) {
            if (!marker.point.isValid())
                continue;
            const QPointF at = project(marker.point);
            if (!reach.contains(at))
                continue;
            const QPixmap pm = markerPixmap(marker);
            const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
            lp.drawPixmap(QPointF(at.x() - s.width() / 2, at.y() - s.height() / 2), pm);
        }
    }
    painter.drawPixmap(overlayOrigin_ - viewTopLeft, overlay_);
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

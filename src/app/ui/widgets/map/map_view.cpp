#include "widgets/map/map_view.h"

#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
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
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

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

// a * v / 255 on the four channels of a premultiplied pixel at once.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Where a * t + b lies within [lo, hi] on the first row, and how far both
// ends move per row as b grows by db. With a at 0 the answer is every t or
// none, row by row.
struct RowRange {
    static constexpr double kAll = 1e9;
    double lo, hi, step;
    int first = std::numeric_limits<int>::min(), last = std::numeric_limits<int>::max();  // rows with any t
    double from(int row) const { return row < first || row > last ? kAll : lo + row * step; }
    double to(int row) const { return row < first || row > last ? -kAll : hi + row * step; }
};
inline RowRange solveLinear(double a, double b, double db, double lo, double hi)
{
    if (std::abs(a) < 1e-9) {
        if (std::abs(db) < 1e-12)
            return b >= lo && b <= hi ? RowRange{-RowRange::kAll, RowRange::kAll, 0} : RowRange{RowRange::kAll, -RowRange::kAll, 0};
        const double r1 = std::clamp((lo - b) / db, -1e8, 1e8);
        const double r2 = std::clamp((hi - b) / db, -1e8, 1e8);
        return {-RowRange::kAll, RowRange::kAll, 0, int(std::ceil(std::min(r1, r2))), int(std::floor(std::max(r1, r2)))};
    }
    const double t1 = (lo - b) / a;
    const double t2 = (hi - b) / a;
    return {std::min(t1, t2), std::max(t1, t2), -db / a};
}

// Pixels x of a row whose centres x + 0.5 lie in [lo, hi], inside [first, last].
inline std::pair<int, int> pixelsWithin(double lo, double hi, int first, int last)
{
    lo = std::clamp(lo - 0.5, first - 1.0, last + 1.0);
    hi = std::clamp(hi - 0.5, first - 1.0, last + 1.0);
    const int l = int(lo + 2) - 2;  // floor, the value being above -2
    const int h = int(hi + 2) - 2;
    return {std::max(first, l + (l < lo)), std::min(last, h)};
}

// A round-capped segment of half width `half` (device pixels) in an opaque
// premultiplied colour, with coverage sampled at pixel centres from the
// distance to the segment; a pixel already more covered keeps its value, so
// one style's overlaps do not add up. Inside the body, away from its edges, a
// row is a plain run of the colour; only the fringe and the caps take the
// distance.
class SegmentCover {
public:
    SegmentCover(QPointF a, QPointF b, double half, const QRect& clip)
        : reach_(half + 0.5)  // coverage fades over the last pixel
    {
        bounds_ = QRectF(QPointF(std::min(a.x(), b.x()) - reach_, std::min(a.y(), b.y()) - reach_),
                         QPointF(std::max(a.x(), b.x()) + reach_, std::max(a.y(), b.y()) + reach_))
                      .toAlignedRect()
                      .intersected(clip);
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        len_ = std::hypot(dx, dy);
        ux_ = len_ > 1e-9 ? dx / len_ : 1.0;
        uy_ = len_ > 1e-9 ? dy / len_ : 0.0;
        ax_ = a.x();
        py0_ = bounds_.top() + 0.5 - a.y();
        const double inner = reach_ - 1;  // full coverage within this distance of the line
        // Along a row, with px = x + 0.5 - a.x: perp = py * ux - px * uy and
        // along = px * ux + py * uy; each limit moves linearly from row to row.
        band_ = solveLinear(-uy_, py0_ * ux_, ux_, -reach_, reach_);
        ends_ = solveLinear(ux_, py0_ * uy_, uy_, -reach_, len_ + reach_);
        core_ = solveLinear(-uy_, py0_ * ux_, ux_, -inner, inner);
        body_ = solveLinear(ux_, py0_ * uy_, uy_, 0, len_);
    }

    // The pixels it may touch.
    const QRect& bounds() const { return bounds_; }

    // Draws its rows from `top` to `bottom` into pixels whose first row is
    // the layer's row `firstRow`.
    void draw(uchar* bits, qsizetype stride, int firstRow, quint32 opaque, int top, int bottom) const
    {
        top = std::max(top, bounds_.top());
        bottom = std::min(bottom, bounds_.bottom());
        for (int y = top; y <= bottom; ++y) {
            const int r = y - bounds_.top();
            const double py = py0_ + r;
            const auto [o0, o1] = pixelsWithin(std::max(band_.from(r), ends_.from(r)) + ax_,
                                               std::min(band_.to(r), ends_.to(r)) + ax_, bounds_.left(), bounds_.right());
            if (o0 > o1)
                continue;
            auto [f0, f1] = pixelsWithin(std::max(core_.from(r), body_.from(r)) + ax_,
                                         std::min(core_.to(r), body_.to(r)) + ax_, o0, o1);
            if (f0 > f1)
                f0 = o1 + 1, f1 = o1;  // all fringe
            quint32* row = reinterpret_cast<quint32*>(bits + (y - firstRow) * stride);
            // Distance across the line at the row's first pixel (it falls by uy
            // per pixel); a row clear of both ends needs no other distance.
            const double perp0 = py * ux_ - (o0 + 0.5 - ax_) * uy_;
            const bool capped = o0 + 0.5 - ax_ < body_.from(r) - 1e-9
                || o1 + 0.5 - ax_ > body_.to(r) + 1e-9;
            // Inlined: its runs are a pixel or two, so a call would cost more than the work.
            auto fringe = [&](int from, int to) __attribute__((always_inline)) {
                if (!capped) {
                    for (int x = from; x < to; ++x) {
                        const double c = std::clamp(reach_ - std::abs(perp0 - (x - o0) * uy_), 0.0, 1.0);
                        const quint32 v = quint32(c * 255.0 + 0.5);
                        const quint32 old = row[x];
                        row[x] = v > (old >> 24) ? byteMul(opaque, v) : old;
                    }
                    return;
                }
                for (int x = from; x < to; ++x) {
                    const double px = x + 0.5 - ax_;
                    const double along = px * ux_ + py * uy_;
                    const double perp = py * ux_ - px * uy_;
                    const double beyond = std::max(0.0, std::max(-along, along - len_));
                    const double c = std::clamp(reach_ - std::sqrt(perp * perp + beyond * beyond), 0.0, 1.0);
                    const quint32 v = quint32(c * 255.0 + 0.5);
                    const quint32 old = row[x];
                    row[x] = v > (old >> 24) ? byteMul(opaque, v) : old;
                }
            };
            fringe(o0, f0);
            if (f1 >= f0)
                std::fill(row + f0, row + f1 + 1, opaque);
            fringe(f1 + 1, o1 + 1);
        }
    }

private:
    double reach_;
    QRect bounds_;
    double len_ = 0, ux_ = 1, uy_ = 0, ax_ = 0, py0_ = 0;
    RowRange band_{}, ends_{}, core_{}, body_{};
};

}  // namespace

MapView::MapView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(AppTexts::mapa(AppearanceScope::current().languageCode()));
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

namespace {

constexpr int kMapOverlayMargin = 384;  // pixels of layer on each side of the view

QString markerSpriteKey(const MapMarker& marker, qreal dpr)
{
    return QStringLiteral("%1|%2|%3|%4").arg(marker.fill.rgba()).arg(int(marker.glyph)).arg(marker.size).arg(dpr);
}

// A marker's image at the device pixel ratio, with room for its shadow.
QImage drawMarkerSprite(const MapMarker& marker, qreal dpr)
{
    const int pad = 6;  // room for the shadow
    const int side = marker.size + 2 * pad;
    QImage pm(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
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
    return pm;
}

// What a layer shows and from where: a layer is drawn from this alone, so
// that it can be drawn on any thread.
struct MapOverlayScene {
    QList<MapPolyline> lines;
    QList<MapMarker> markers;
    QHash<QString, QImage> sprites;  // by markerSpriteKey()
    GeoPoint center;                 // the view's centre the layer is laid around
    double zoom = 0;
    QSize viewSize;
    qreal dpr = 1;
    quint64 content = 0;  // which lines and markers: changes with each new set
};

struct MapOverlayLayer {
    QImage image;  // device pixels; kept across rebuilds: a new one per change would cost its pages every time
    QRect dirty;   // device pixels drawn on since the image was last cleared
    QPointF origin;  // world pixels of the top-left corner
    double zoom = -1;
    qreal dpr = 0;
    quint64 content = 0;
    bool valid = false;

    // Whether it holds the whole of a view (world pixels) of these lines
    // and markers at this zoom.
    bool covers(const QRectF& viewWorld, double atZoom, qreal atDpr, quint64 ofContent) const
    {
        return valid && zoom == atZoom && dpr == atDpr && content == ofContent
            && QRectF(origin, QSizeF(image.size()) / dpr).contains(viewWorld);
    }
};

QPointF mapViewTopLeft(const GeoPoint& center, double zoom, QSize viewSize)
{
    return WM::toWorld(center, zoom) - QPointF(viewSize.width() / 2.0, viewSize.height() / 2.0);
}

// Draws the scene's lines and markers into the layer, laid around the
// scene's view with a margin on each side. `band` is scratch room for one
// line style's coverage, a few rows at a time.
void drawMapOverlay(MapOverlayLayer& layer, QImage& band, const MapOverlayScene& scene)
{
    const qreal dpr = scene.dpr;
    const QSize layerSize = scene.viewSize + QSize(2 * kMapOverlayMargin, 2 * kMapOverlayMargin);
    // Band by band, so the rows being drawn stay in the cache: a steep line
    // touches a new row of the layer at every pixel.
    constexpr int kBand = 32;
    if (layer.image.isNull() || layer.image.size() != layerSize * dpr) {
        layer.image = QImage(layerSize * dpr, QImage::Format_ARGB32_Premultiplied);
        layer.image.fill(Qt::transparent);
        layer.dirty = QRect();
    } else if (!layer.dirty.isEmpty()) {
        // Only what the last build drew needs clearing.
        for (int y = layer.dirty.top(); y <= layer.dirty.bottom(); ++y)
            std::fill_n(reinterpret_cast<quint32*>(layer.image.scanLine(y)) + layer.dirty.left(), layer.dirty.width(), 0u);
        layer.dirty = QRect();
    }
    if (band.isNull() || band.width() != layer.image.width()) {
        band = QImage(layer.image.width(), kBand, QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
    }
    layer.image.setDevicePixelRatio(dpr);
    band.setDevicePixelRatio(dpr);
    const QPointF viewTopLeft = mapViewTopLeft(scene.center, scene.zoom, scene.viewSize);
    // A whole-pixel origin keeps the blit a plain copy.
    layer.origin = QPointF(std::floor(viewTopLeft.x()) - kMapOverlayMargin, std::floor(viewTopLeft.y()) - kMapOverlayMargin);
    layer.zoom = scene.zoom;
    layer.dpr = dpr;
    layer.content = scene.content;
    layer.valid = true;
    const QPointF shift = QPointF(scene.viewSize.width() / 2.0, scene.viewSize.height() / 2.0) + (viewTopLeft - layer.origin);
    const QPointF centreWorld = WM::toWorld(scene.center, scene.zoom);
    const double worldSize = WM::worldSize(scene.zoom);
    // Screen point relative to the centre, on the nearer copy of the world.
    auto project = [&](const GeoPoint& p) {
        const QPointF w = WM::toWorld(p, scene.zoom);
        double dx = w.x() - centreWorld.x();
        if (dx > worldSize / 2)
            dx -= worldSize;
        else if (dx < -worldSize / 2)
            dx += worldSize;
        return QPointF(dx, w.y() - centreWorld.y()) + shift;
    };
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(layerSize));
    const QRect deviceRect = layer.image.rect();
    const QRectF deviceArea = QRectF(deviceRect);
    // Lines go down by style (colour and width), every border before any
    // line so crossings stay clean. Each style's coverage is gathered in
    // one mask (the largest coverage wins, so overlaps do not darken) and
    // then laid on with the style's colour and opacity.
    struct Style {
        QColor color;
        double width;
        QList<QPolygonF> polys;
    };
    QList<Style> styles;
    auto add = [&](const QColor& c, double w, QPolygonF poly) {
        for (Style& st : styles)
            if (st.color == c && st.width == w)
                return st.polys.append(std::move(poly));
        styles.append({c, w, {std::move(poly)}});
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const MapPolyline& line : scene.lines) {
            if (line.points.size() < 2)
                continue;
            const bool border = pass == 0;
            if (border && (line.borderWidth <= 0 || !line.borderColor.isValid()))
                continue;
            QPolygonF poly;
            poly.reserve(line.points.size());
            for (const GeoPoint& p : line.points)
                poly << project(p) * dpr;
            const double w = border ? line.width + 2 * line.borderWidth : line.width;
            const double m = w * dpr / 2 + 1;
            if (!deviceArea.intersects(poly.boundingRect().adjusted(-m, -m, m, m)))
                continue;
            add(border ? line.borderColor : line.color, w, std::move(poly));
        }
    }
    QPainter lp(&layer.image);
    uchar* bandBits = band.bits();
    const qsizetype bandStride = band.bytesPerLine();
    for (const Style& st : styles) {
        const quint32 opaque = qRgb(st.color.red(), st.color.green(), st.color.blue());
        QRect drawn;
        std::vector<SegmentCover> segments;
        for (const QPolygonF& poly : st.polys)
            for (int i = 1; i < poly.size(); ++i)
                if (SegmentCover seg(poly[i - 1], poly[i], st.width * dpr / 2, deviceRect); !seg.bounds().isEmpty()) {
                    drawn |= seg.bounds();
                    segments.push_back(seg);
                }
        if (drawn.isEmpty())
            continue;
        lp.setOpacity(st.color.alphaF());
        for (int top = drawn.top(); top <= drawn.bottom(); top += kBand) {
            const int bottom = std::min(top + kBand - 1, drawn.bottom());
            for (const SegmentCover& seg : segments)
                if (seg.bounds().top() <= bottom && seg.bounds().bottom() >= top)
                    seg.draw(bandBits, bandStride, top, opaque, top, bottom);
            // Pixel for pixel: the band shares the layer's ratio.
            const QRect rows(drawn.left(), top, drawn.width(), bottom - top + 1);
            lp.drawImage(QPointF(rows.topLeft()) / dpr, band, QRectF(rows.translated(0, -top)));
            for (int y = 0; y < rows.height(); ++y)
                std::fill_n(reinterpret_cast<quint32*>(band.scanLine(y)) + rows.left(), rows.width(), 0u);
        }
        layer.dirty |= drawn;
    }
    lp.setOpacity(1.0);
    lp.setRenderHint(QPainter::Antialiasing);
    const QRectF reach = area.adjusted(-50, -50, 50, 50);
    for (const MapMarker& marker : scene.markers) {
        if (!marker.point.isValid())
            continue;
        const QPointF at = project(marker.point);
        if (!reach.contains(at))
            continue;
        const QImage pm = scene.sprites.value(markerSpriteKey(marker, dpr));
        const QSizeF s = QSizeF(pm.size()) / pm.devicePixelRatio();
        const QPointF topLeft(at.x() - s.width() / 2, at.y() - s.height() / 2);
        lp.drawImage(topLeft, pm);
        layer.dirty |= QRectF(topLeft * dpr, QSizeF(pm.size())).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    layer.dirty &= deviceRect;
}

// A layer drawn on another thread ahead of a pan; `layer` and `band` are
// the drawing thread's until `done`.
struct MapOverlayJob {
    MapOverlayScene scene;
    MapOverlayLayer layer;
    QImage band;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    void run()
    {
        drawMapOverlay(layer, band, scene);
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return done; });
    }
};

}  // namespace

struct MapView::Overlay {
    MapOverlayLayer shown;
    MapOverlayLayer spare;  // a layer's buffer between uses, so a new layer does not cost new pages
    QImage band;
    QHash<QString, QImage> sprites;
    quint64 content = 1;
    std::shared_ptr<MapOverlayJob> next;  // drawing on another thread, or drawn and not yet shown

    // The scene at this view, with an image for every marker style in it.
    MapOverlayScene scene(const QList<MapPolyline>& lines, const QList<MapMarker>& markers, const GeoPoint& center,
                       double zoom, QSize viewSize, qreal dpr)
    {
        for (const MapMarker& marker : markers) {
            const QString key = markerSpriteKey(marker, dpr);
            if (!sprites.contains(key))
                sprites.insert(key, drawMarkerSprite(marker, dpr));
        }
        return {lines, markers, sprites, center, zoom, viewSize, dpr, content};
    }
    // The layer the drawing thread used comes back as the spare, its buffers
    // reused by the next layer.
    void takeBackFrom(MapOverlayJob& job)
    {
        spare = std::move(job.layer);
        spare.valid = false;
        if (band.isNull())
            band = std::move(job.band);
    }
};

void MapView::dropOverlay()
{
    if (overlay_) {
        overlay_->shown.valid = false;
        ++overlay_->content;
    }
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
    // zoom and the content stay; a pan only shifts it. Before a pan leaves
    // the layer, the next one is drawn on another thread around where the
    // view has got to, and takes over once it is ready: the frames of a
    // drag only blit. Only a view that leaves the layer before that (a
    // new zoom or new lines, or a pan faster than the drawing) waits for a
    // layer drawn here.
    if (!overlay_)
        overlay_ = std::make_unique<Overlay>();
    Overlay& o = *overlay_;
    const qreal dpr = devicePixelRatioF();
    const QPointF viewTopLeft = mapViewTopLeft(center_, zoom_, size());
    const QRectF viewWorld(viewTopLeft, QSizeF(size()));
    const auto sceneRect = [](const MapOverlayScene& scene) {
        const QPointF topLeft = mapViewTopLeft(scene.center, scene.zoom, scene.viewSize);
        return QRectF(QPointF(std::floor(topLeft.x()) - kMapOverlayMargin, std::floor(topLeft.y()) - kMapOverlayMargin),
                      QSizeF(scene.viewSize + QSize(2 * kMapOverlayMargin, 2 * kMapOverlayMargin)));
    };
    const auto nextHolds = [&](const MapOverlayJob& job) {
        return job.scene.zoom == zoom_ && job.scene.dpr == dpr && job.scene.content == o.content
            && sceneRect(job.scene).contains(viewWorld);
    };
    if (o.next && (o.next->isDone() || (!o.shown.covers(viewWorld, zoom_, dpr, o.content) && nextHolds(*o.next)))) {
        o.next->wait();
        if (o.next->layer.covers(viewWorld, zoom_, dpr, o.content))
            std::swap(o.shown, o.next->layer);
        o.takeBackFrom(*o.next);
        o.next.reset();
    }
    if (!o.shown.covers(viewWorld, zoom_, dpr, o.content)) {
        if (o.shown.image.isNull())
            std::swap(o.shown, o.spare);
        drawMapOverlay(o.shown, o.band, o.scene(lines_, markers_, center_, zoom_, size(), dpr));
    }
    painter.drawImage(o.shown.origin - viewTopLeft, o.shown.image);

    // Half the margin used on a side: the next layer is drawn around the view.
    const QRectF shownRect(o.shown.origin, QSizeF(o.shown.image.size()) / dpr);
    const qreal ahead = kMapOverlayMargin / 2.0;
    if (!o.next && !shownRect.adjusted(ahead, ahead, -ahead, -ahead).contains(viewWorld)) {
        auto job = std::make_shared<MapOverlayJob>();
        job->scene = o.scene(lines_, markers_, center_, zoom_, size(), dpr);
        job->layer = std::move(o.spare);
        o.spare = MapOverlayLayer();
        o.next = job;
        QThreadPool::globalInstance()->start([job] { job->run(); });
    }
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

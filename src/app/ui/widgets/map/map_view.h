#pragma once

#include "platform/map/web_mercator.h"

#include <QCache>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// What the map draws above its tiles.
struct MapMarker {
    enum class Glyph { Play, Stop, Pin };
    QString key;
    platform::GeoPoint point;
    QColor fill;
    Glyph glyph = Glyph::Pin;
    int size = 40;  // logical pixels, centred on the point
};

struct MapCircle {
    platform::GeoPoint center;
    double radiusMetres = 0;  // on the ground: it scales with the zoom
    QColor fill;
    QColor border;
    double borderWidth = 2;
};

// A line with a border under it; widths in screen pixels.
struct MapPolyline {
    QList<platform::GeoPoint> points;
    QColor color;
    double width = 4;
    QColor borderColor;
    double borderWidth = 2;
};

// A slippy map of raster tiles ("/{z}/{x}/{y}.png" from the tile server of
// the deployment settings, through the image cache), with circles, bordered
// lines and markers above it. Drag pans, the wheel and pinch zoom around the
// pointer (fractional zoom while the gesture lasts), a double click zooms in.
// A tap says where on the ground it fell. With the input locked the map keeps
// still and hands vertical drags to whoever draws over it (the zone radius).
class MapView : public QWidget {
    Q_OBJECT

public:
    explicit MapView(QWidget* parent = nullptr);
    ~MapView() override;

    platform::GeoPoint center() const { return center_; }
    double zoom() const { return zoom_; }
    // Moves the camera; invalid points are ignored (no camera pulled to a
    // sample without a fix). Emits cameraChanged with byGesture false.
    void move(const platform::GeoPoint& center, double zoom);

    void setMarkers(QList<MapMarker> markers);
    void setCircles(QList<MapCircle> circles);
    void setPolylines(QList<MapPolyline> lines);
    const QList<MapMarker>& markers() const { return markers_; }

    // While locked the map takes no gesture; presses and drags are reported
    // through overlayDragged / overlayReleased instead.
    void setInputLocked(bool locked);
    bool inputLocked() const { return locked_; }

    void setDark(bool dark);

    // Screen point of a place, and the place under a screen point.
    QPointF toScreen(const platform::GeoPoint& point) const;
    platform::GeoPoint toGeo(QPointF screen) const;

    // Tiles requested from the cache and not answered yet (tests wait on it).
    int pendingTiles() const { return int(pending_.size()); }

    QSize sizeHint() const override { return {600, 380}; }

signals:
    void tapped(const platform::GeoPoint& point, QPointF screen);
    void markerTapped(const QString& key);
    void cameraChanged(const platform::GeoPoint& center, double zoom, bool byGesture);
    void overlayDragged(QPointF position);
    void overlayReleased();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintTiles(QPainter& painter);
    QPixmap tilePixmap(int z, int x, int y, const QString& url);
    // Lines and markers, drawn into a layer larger than the view.
    void paintOverlay(QPainter& painter);
    void dropOverlay();
    void zoomAround(QPointF screen, double newZoom, bool byGesture);
    void setCamera(const platform::GeoPoint& center, double zoom, bool byGesture);
    std::optional<QString> markerAt(QPointF screen) const;

    platform::GeoPoint center_{36.1408, -5.3536};
    double zoom_ = 13;
    QList<MapMarker> markers_;
    QList<MapCircle> circles_;
    QList<MapPolyline> lines_;
    bool locked_ = false;
    bool dark_ = false;

    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPos_;
    QPointF lastPos_;

    QSet<QString> pending_;
    QHash<QString, qint64> failedAt_;

    // Decoded tiles as pixmaps, so a frame only blits them.
    QCache<quint64, QPixmap> tiles_{160};
    QString tilesServer_;

    // The layer shown, the next one drawn ahead of a pan, their marker
    // images and buffers (map_view.cpp).
    struct Overlay;
    std::unique_ptr<Overlay> overlay_;
};

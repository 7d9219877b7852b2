#pragma once

#include <QMetaType>
#include <QPointF>

namespace platform {

// A point on the ground, in degrees.
struct GeoPoint {
    double latitud = 0;
    double longitud = 0;

    bool isValid() const;  // finite, latitude in -90..90, longitude in -180..180
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// The Web Mercator (EPSG:3857) arithmetic of slippy-map tiles: 256-pixel
// tiles, 2^z tiles a side at zoom z. "World pixels" are pixels of the whole
// map at a (possibly fractional) zoom, from the top-left corner of tile 0/0.
namespace WebMercator {
inline constexpr int kTileSize = 256;
inline constexpr double kMaxLatitude = 85.05112877980659;
inline constexpr int kMinZoom = 0;
inline constexpr int kMaxZoom = 19;

double clampLatitude(double latitud);
double worldSize(double zoom);
QPointF toWorld(const GeoPoint& point, double zoom);
GeoPoint fromWorld(QPointF world, double zoom);
// The tile holding a point at a whole zoom.
QPoint tileOf(const GeoPoint& point, int zoom);
// A longitude outside -180..180 brought back into it.
double wrapLongitude(double longitud);
// Metres on the ground per world pixel at a latitude and zoom.
double metresPerPixel(double latitud, double zoom);
}  // namespace WebMercator

}  // namespace platform

Q_DECLARE_METATYPE(platform::GeoPoint)

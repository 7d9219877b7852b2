/*
 * Converts between degrees and world pixels, where x grows eastwards and y southwards. The scale
 * comes from worldSize(), which doubles with each zoom level, and tileOf() divides the projected
 * point by the tile size.
 */
#include "platform/map/web_mercator.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

bool GeoPoint::isValid() const
{
    return std::isfinite(latitud) && std::isfinite(longitud) && latitud >= -90 && latitud <= 90 && longitud >= -180
        && longitud <= 180;
}

namespace WebMercator {

namespace {
constexpr double kEarthCircumference = 40075016.686;
}

// The projection runs to infinity at the poles; at this limit y reaches the map's edge, which
// makes the world square.
double clampLatitude(double latitud)
{
    return std::clamp(latitud, -kMaxLatitude, kMaxLatitude);
}

double worldSize(double zoom)
{
    return kTileSize * std::exp2(zoom);
}

QPointF toWorld(const GeoPoint& point, double zoom)
{
    const double size = worldSize(zoom);
    const double lat = clampLatitude(point.latitud) * std::numbers::pi / 180.0;
    const double x = (point.longitud + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

GeoPoint fromWorld(QPointF world, double zoom)
{
    const double size = worldSize(zoom);
    const double lon = world.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * world.y() / size);
    const double lat = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {lat, lon};
}

// Longitude 180 at zoom 1 gives x = 512, hence column 2; the clamp keeps it in the last column, 1.
QPoint tileOf(const GeoPoint& point, int zoom)
{
    const QPointF w = toWorld(point, zoom);
    const int n = 1 << zoom;
    return {std::clamp(int(std::floor(w.x() / kTileSize)), 0, n - 1),
            std::clamp(int(std::floor(w.y() / kTileSize)), 0, n - 1)};
}

double wrapLongitude(double longitud)
{
    // In range stays bit for bit: a centre given by code reads back as given.
    if (!std::isfinite(longitud) || (longitud >= -180.0 && longitud <= 180.0))
        return longitud;
    // fmod keeps the sign, hence the correction: -190 gives -10, then 350, then 170.
    double l = std::fmod(longitud + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    return l - 180.0;
}

// Scale shrinks with the cosine: about 156543 m at the equator at zoom 0, half that at 60 degrees.
double metresPerPixel(double latitud, double zoom)
{
    return kEarthCircumference * std::cos(clampLatitude(latitud) * std::numbers::pi / 180.0) / worldSize(zoom);
}

}  // namespace WebMercator
}  // namespace platform

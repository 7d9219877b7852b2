/*
 * Holds the position service's shared parts: its error type, the distance formula and the lookup
 * of the registered service.
 */
#include "platform/geolocation/geolocation.h"

#include "platform/registry/service_locator.h"

#include <cmath>
#include <numbers>

namespace platform {

// The base class is initialised first, so the message reads the code before it is moved into
// code_.
GeolocationError::GeolocationError(QString code, const QString& message)
    : std::runtime_error(QStringLiteral("[geolocation/%1] %2").arg(code, message).toStdString())
    , code_(std::move(code))
{
}

double greatCircleDistanceMeters(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadius = 6378137.0;
    constexpr double kRad = std::numbers::pi / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double sinLat = std::sin(dLat / 2);
    const double sinLon = std::sin(dLon / 2);
    // The haversine term, from 0 for equal points to 1 for opposite ones. One degree of longitude
    // along the equator comes out at about 111,319 m.
    double a = sinLat * sinLat + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * sinLon * sinLon;
    if (a > 1.0)
        a = 1.0;  // rounding near the antipode; a NaN stays NaN
    return kEarthRadius * 2 * std::asin(std::sqrt(a));
}

Geolocation& Geolocation::instance()
{
    return ServiceLocator::require<Geolocation>();
}

}  // namespace platform

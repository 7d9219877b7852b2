/*
 * Reads a company's zone from its document and measures positions against it. An incomplete zone
 * or a distance that is not finite ends as "not inside".
 */
#include "services/location/work_zone.h"

#include "models/stored_value.h"

#include "platform/geolocation/geolocation.h"

#include <cmath>

namespace work_zone {

std::optional<Zone> of(const QVariantMap& company)
{
    const QVariant latitude = company.value(QStringLiteral("latitud_centro"));
    const QVariant longitude = company.value(QStringLiteral("longitud_centro"));
    const QVariant radius = company.value(QStringLiteral("radio_km"));
    // The negated comparison also refuses a NaN radius, which `<= 0` would let through.
    if (!stored::isNumber(latitude) || !stored::isNumber(longitude) || !stored::isNumber(radius)
        || !(radius.toDouble() > 0))
        return std::nullopt;
    return Zone{latitude.toDouble(), longitude.toDouble(), radius.toDouble()};
}

std::optional<double> distanceKm(const Zone& zone, double latitude, double longitude)
{
    const double km = platform::greatCircleDistanceMeters(zone.latitude, zone.longitude, latitude, longitude) / 1000;
    if (!std::isfinite(km))
        return std::nullopt;
    return km;
}

bool contains(const QVariantMap& company, double latitude, double longitude)
{
    const std::optional<Zone> zone = of(company);
    if (!zone)
        return false;
    const std::optional<double> km = distanceKm(*zone, latitude, longitude);
    // The edge counts as inside: with a radius of 1.5, 1.5 km passes and 1.51 does not.
    return km && *km <= zone->radiusKm;
}

}  // namespace work_zone

#pragma once

#include <QVariantMap>

#include <optional>

// The company's work zone, as the clock measures it and as the server checks
// a record the zone approved: one source for both.
namespace work_zone {

struct Zone {
    double latitude = 0;
    double longitude = 0;
    double radiusKm = 0;
};

// The zone the company's owner set: a numeric centre and a positive radius.
// A centre without a radius is no zone: nothing is measured against a
// made-up one.
std::optional<Zone> of(const QVariantMap& company);

// Kilometres from the zone's centre; none when they cannot be measured.
std::optional<double> distanceKm(const Zone& zone, double latitude, double longitude);

// Whether the position lies in the company's zone; false without a zone or
// a measurable distance.
bool contains(const QVariantMap& company, double latitude, double longitude);

}  // namespace work_zone

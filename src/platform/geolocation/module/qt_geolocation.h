#pragma once

#include "platform/geolocation/geolocation.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QGeoPositionInfoSource;

namespace platform {

// Positions from Qt Positioning: the system's default source (GeoClue on
// Linux, Core Location on macOS) or any source a factory makes, such as an
// NMEA replay in tests. Built into the kalvento_geolocation module, which the
// program loads on the first position request; tests compile it in.
class QtGeolocation final : public QObject, public Geolocation {
    Q_OBJECT
public:
    using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;

    // Without a factory the system's default source is used.
    explicit QtGeolocation(SourceFactory factory = {}, QObject* parent = nullptr);
    ~QtGeolocation() override;

    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<PositionSample> currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                std::chrono::milliseconds timeLimit) override;
    QCoro::Task<std::optional<PositionSample>> lastKnownPosition() override;

private:
    QGeoPositionInfoSource* source();
    LocationPermission permissionNow();

    SourceFactory factory_;
    QPointer<QGeoPositionInfoSource> source_;
    bool sourceTried_ = false;
    std::optional<PositionSample> lastFix_;
};

}  // namespace platform

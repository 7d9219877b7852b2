#pragma once

#include "platform/geolocation/geolocation.h"
#include "platform/geolocation/geolocation_settings.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

namespace platform {

// Positions from Qt Positioning: an NMEA receiver or log through Qt's NMEA
// plug-in when the settings name one, else the system's location service
// (GeoClue 2 on Linux, Core Location on macOS), or any source a factory
// makes, such as an NMEA replay in tests. Built into the
// kalvento_geolocation module, which the program loads on the first
// position request; tests compile it in.
class QtGeolocation final : public QObject, public Geolocation {
    Q_OBJECT
public:
    using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;

    // The deployment's source: the NMEA one the settings name, else the
    // system's location service.
    explicit QtGeolocation(GeolocationSettings settings = {}, QObject* parent = nullptr);
    // The source a factory makes, reported as `kind`.
    explicit QtGeolocation(SourceFactory factory, PositionSource kind = PositionSource::nmea,
                           QObject* parent = nullptr);
    ~QtGeolocation() override;

    // The GeoClue desktop id the system service is asked under: GeoClue
    // grants positions per application, by this id.
    static constexpr const char* kDesktopId = "kalvento";

    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<PositionSample> currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                std::chrono::milliseconds timeLimit) override;
    QCoro::Task<std::optional<PositionSample>> lastKnownPosition() override;
    QCoro::Task<PositionSource> positionSource() override;

private:
    QGeoPositionInfoSource* source();
    LocationPermission permissionNow();
    // Makes the deployment's source; sets kind_.
    QGeoPositionInfoSource* makeSource();
    PositionSample toSample(const QGeoPositionInfo& info) const;

    SourceFactory factory_;
    GeolocationSettings settings_;
    PositionSource kind_ = PositionSource::none;
    QPointer<QGeoPositionInfoSource> source_;
    bool sourceTried_ = false;
    std::optional<PositionSample> lastFix_;
};

}  // namespace platform

#pragma once

#include "platform/export.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

namespace platform {

// Where positions come from. `system`: the operating system's location
// service (GeoClue 2 on Linux, Core Location on macOS); `nmea`: a GPS
// receiver or a recorded log speaking NMEA; `fixedDevice`: the place an owner
// of the company set for this device (a kiosk that never moves), which is
// never a live fix. `none`: this device has no source at all.
enum class PositionSource { none, system, nmea, fixedDevice };

// One position fix as the device reports it.
struct PositionSample {
    double latitude = 0;
    double longitude = 0;
    // Horizontal accuracy in metres; NaN when the source does not say.
    double accuracy = std::numeric_limits<double>::quiet_NaN();
    QDateTime timestamp;  // time of the fix
    PositionSource source = PositionSource::system;
};

enum class LocationPermission { denied, deniedForever, whileInUse, always, unableToDetermine };

enum class LocationAccuracy { lowest, low, medium, high, best };

// A failed position request. Codes: "timeout", "location-service-disabled",
// "permission-denied", "position-unavailable".
class KALVENTO_EXPORT GeolocationError : public std::runtime_error {
public:
    GeolocationError(QString code, const QString& message);
    const QString& code() const
    {
        return code_;
    }

private:
    QString code_;
};

// Great-circle distance in metres on a sphere of radius 6,378,137 m
// (haversine). NaN in, NaN out.
double greatCircleDistanceMeters(double lat1, double lon1, double lat2, double lon2);

// The device's position service.
class Geolocation {
public:
    virtual ~Geolocation() = default;

    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    // A new fix within `timeLimit`; throws GeolocationError otherwise.
    virtual QCoro::Task<PositionSample> currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                        std::chrono::milliseconds timeLimit) = 0;
    // The last fix the device kept, or none.
    virtual QCoro::Task<std::optional<PositionSample>> lastKnownPosition() = 0;
    // The live source requests go to (`system` or `nmea`), or `none` when
    // the device has none, so a request would only fail: callers then do not
    // wait for one. Asked anew each time: a location service may start later.
    virtual QCoro::Task<PositionSource> positionSource()
    {
        co_return PositionSource::system;
    }

    // The registered service; throws ServiceUnavailable when there is none.
    static Geolocation& instance();
};

}  // namespace platform

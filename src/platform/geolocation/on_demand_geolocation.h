#pragma once

#include "platform/export.h"
#include "platform/geolocation/geolocation.h"
#include "platform/geolocation/geolocation_settings.h"

#include <memory>
#include <mutex>

namespace platform {

class PluginRegistrar;

// The module's one entry point (module kalvento_geolocation, symbol
// "kalvento_geolocation_create"): a new position service on the source the
// settings name (an NMEA device or log, else the system's location service),
// owned by the caller.
extern "C" {
using GeolocationModuleEntry = Geolocation* (*)(const GeolocationSettings* settings);
}

// The position service the program registers: Qt Positioning stays out of
// the program until the first position request, when the
// kalvento_geolocation module is loaded and every call goes to its service.
// When the module cannot be loaded, the position service counts as off and a
// position request fails with the sentence saying why.
class OnDemandGeolocation final : public Geolocation {
public:
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<PositionSample> currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                std::chrono::milliseconds timeLimit) override;
    QCoro::Task<std::optional<PositionSample>> lastKnownPosition() override;
    QCoro::Task<PositionSource> positionSource() override;

private:
    // The module's service, or none with the reason in unavailable_.
    Geolocation* service();

    std::unique_ptr<Geolocation> service_;
    QString unavailable_;
    bool tried_ = false;
};

// Registers the on-demand position service.
KALVENTO_EXPORT void registerQtGeolocation(PluginRegistrar& registrar);

}  // namespace platform

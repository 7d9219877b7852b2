/*
 * Stands in for the position service until someone uses it, then loads the real one from a module
 * and passes calls on to it. The methods go through service(), which returns null when the module
 * could not be loaded. They then answer with a fixed value, except currentPosition(), which
 * throws.
 */
#include "platform/geolocation/on_demand_geolocation.h"

#include "platform/registry/on_demand_module.h"
#include "platform/registry/plugin_registry.h"

namespace platform {

Geolocation* OnDemandGeolocation::service()
{
    if (!tried_) {
        // Set before the attempt, so a failed load is not tried again by this object: later calls
        // get null at once and unavailable_ keeps the reason.
        tried_ = true;
        // Being static, one module object serves all instances and lives until the program ends.
        static OnDemandModule module(QStringLiteral("kalvento_geolocation"), QStringLiteral("obtener la ubicación"));
        try {
            const GeolocationSettings settings = GeolocationSettings::fromDeployment();
            service_.reset(module.entry<GeolocationModuleEntry>("kalvento_geolocation_create")(&settings));
        } catch (const ModuleUnavailable& e) {
            // The technical detail goes to the log; what() is kept for the error a caller sees.
            qWarning("kalvento_geolocation: %s", qPrintable(e.detail()));
            unavailable_ = QString::fromStdString(e.what());
        }
    }
    return service_.get();
}

QCoro::Task<LocationPermission> OnDemandGeolocation::checkPermission()
{
    Geolocation* s = service();
    if (!s)
        co_return LocationPermission::unableToDetermine;
    co_return co_await s->checkPermission();
}

QCoro::Task<LocationPermission> OnDemandGeolocation::requestPermission()
{
    Geolocation* s = service();
    if (!s)
        co_return LocationPermission::unableToDetermine;
    co_return co_await s->requestPermission();
}

QCoro::Task<bool> OnDemandGeolocation::isLocationServiceEnabled()
{
    Geolocation* s = service();
    if (!s)
        co_return false;
    co_return co_await s->isLocationServiceEnabled();
}

QCoro::Task<PositionSample> OnDemandGeolocation::currentPosition(LocationAccuracy accuracy, int distanceFilterMeters,
                                                                 std::chrono::milliseconds timeLimit)
{
    Geolocation* s = service();
    // Inside a coroutine the exception reaches the caller when it awaits the task.
    if (!s)
        throw GeolocationError(QStringLiteral("location-service-disabled"), unavailable_);
    co_return co_await s->currentPosition(accuracy, distanceFilterMeters, timeLimit);
}

QCoro::Task<std::optional<PositionSample>> OnDemandGeolocation::lastKnownPosition()
{
    Geolocation* s = service();
    if (!s)
        co_return std::nullopt;
    co_return co_await s->lastKnownPosition();
}

QCoro::Task<PositionSource> OnDemandGeolocation::positionSource()
{
    Geolocation* s = service();
    if (!s)
        co_return PositionSource::none;
    co_return co_await s->positionSource();
}

void registerQtGeolocation(PluginRegistrar& registrar)
{
    registrar.provide<Geolocation>(std::make_shared<OnDemandGeolocation>());
}

}  // namespace platform

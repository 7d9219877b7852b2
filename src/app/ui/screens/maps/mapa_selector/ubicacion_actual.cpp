/*
 * Runs a one-shot request for the device's position as a coroutine: the permission first, then the
 * state of the position service, then the reading itself. The screen can go during any of these
 * waits, so a QPointer taken at the start is tested after each one before `screen` is used again.
 * Whatever fails, the answer is nullopt, with a red toast as long as the screen still stands.
 */
#include "screens/maps/mapa_selector/ubicacion_actual.h"

#include "navigation/app_screen.h"
#include "screens/maps/mapa_selector/selector_style.h"
#include "services/location_service.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QDebug>
#include <QPointer>

#include <chrono>

namespace {

void mostrarFalloUbicacion(AppScreen* screen, const QString& text)
{
    ToastService::show(screen, text, QString(), zonasel::kRojo, ToastService::defaultDuration,
                       AppIcon::shieldExclamation);
}

}  // namespace

QCoro::Task<std::optional<platform::GeoPoint>> ubicacionActualParaZona(AppScreen* screen)
{
    QPointer<AppScreen> self(screen);
    HapticService::lightImpact();
    try {
        const bool permitted = co_await LocationService::tienePermisos();
        if (!permitted) {
            if (self)
                mostrarFalloUbicacion(screen, AppTexts::permisosUbicacionNecesarios(screen->languageCode()));
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
        const bool gpsOn = co_await LocationService::gpsActivo();
        if (!gpsOn) {
            if (self)
                mostrarFalloUbicacion(screen, AppTexts::gpsNecesario(screen->languageCode()));
            co_return std::nullopt;
        }
    } catch (const std::exception& e) {
        // No position service at all reads as a service that is off.
        qInfo().noquote() << "Servicio de ubicación no disponible:" << e.what();
        if (self)
            mostrarFalloUbicacion(screen, AppTexts::gpsNecesario(screen->languageCode()));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    // Held through a QPointer because the wait below can last longer than the 10 seconds the toast
    // is given.
    QPointer<ToastView> aviso =
        ToastService::show(screen, AppTexts::obteniendoUbicacion(screen->languageCode()), QString(), zonasel::kBrand,
                           std::chrono::seconds(10), AppIcon::locationArrow);
    std::optional<LocationService::Position> posicion;
    try {
        posicion = co_await LocationService::obtenerUbicacion();
    } catch (const std::exception& e) {
        // Only logged here: `posicion` stays empty, and the check further down reports it together
        // with an unusable reading.
        qInfo().noquote() << "Error obteniendo ubicación:" << e.what();
    }
    if (!self)
        co_return std::nullopt;
    // Taken down only while it is still the toast on show, so one that replaced it during the wait
    // is left alone.
    if (aviso && aviso == ToastService::current())
        aviso->remove();
    if (!posicion || !platform::GeoPoint{posicion->latitude, posicion->longitude}.isValid()) {
        HapticService::heavyImpact();
        mostrarFalloUbicacion(screen, AppTexts::errorObtenerUbicacion(screen->languageCode()));
        co_return std::nullopt;
    }
    co_return platform::GeoPoint{posicion->latitude, posicion->longitude};
}

#pragma once

#include "errors/app_exception.h"
#include "platform/geolocation/geolocation.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <optional>

// The place an owner of a company set for this device: a kiosk that never
// moves clocks its events there instead of asking a live source. Kept with
// the device preferences, one per company, and never taken for a live fix:
// events clocked with it carry the source "fija", so whoever reviews them
// sees where the position came from.
class DevicePositionService {
public:
    DevicePositionService() = delete;

    static const UserText kCoordenadasNoValidas;
    static const UserText kNoGuardada;

    struct PosicionFija {
        double latitud = 0;
        double longitud = 0;
        QString fijadaPor;  // the owner's account uid
        QDateTime fijadaEn;  // UTC
    };

    // The device's position for the company, or none (also for a damaged
    // preference, which is never guessed at).
    static std::optional<PosicionFija> leer(const QString& empresaId);
    // The sample a clock event of the company takes from it: the coordinates,
    // the time of the event, no accuracy, source `fixedDevice`.
    static std::optional<platform::PositionSample> muestra(const QString& empresaId);

    // Sets or clears the device's position for the company. Only an owner of
    // that company may (AppException "permission-denied", nothing kept);
    // coordinates outside latitude -90..90 and longitude -180..180 raise
    // "invalid-argument"; a preference that cannot be written raises
    // "internal" and leaves the earlier value.
    static QCoro::Task<> fijar(QString empresaId, double latitud, double longitud);
    static QCoro::Task<> quitar(QString empresaId);

    // The preference key that holds a company's device position.
    static QString clave(const QString& empresaId);
};

#pragma once

#include "platform/geolocation/geolocation.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

// Where the device is, and whether a position lies inside a company's work
// zone. Static operations only; the only state is a short-lived cache
// of company documents.
class LocationService {
public:
    LocationService() = delete;

    using Position = platform::PositionSample;

    static constexpr double kLatitudCentroDefecto = 36.1408;
    static constexpr double kLongitudCentroDefecto = -5.3536;
    static constexpr double kRadioKmDefecto = 7.0;
    static constexpr std::chrono::milliseconds kTiempoLimiteDefecto{8000};
    static constexpr qint64 kEdadMaximaMicros = 120'000'000;
    static constexpr double kPrecisionMaximaMetros = 120.0;
    static constexpr double kMargenPrecisionMetros = 20.0;
    // How long a company read for the zone test is trusted: a zone changed on
    // another device reaches this one within this time.
    static constexpr std::chrono::minutes kCacheEmpresaVigencia{5};

    // The live source of this device (`none` when it has none, or no
    // position service is registered): without one a clock event does not
    // wait for a fix that cannot come.
    static QCoro::Task<platform::PositionSource> fuenteDisponible();
    // The stored name of a source: "sistema", "nmea", "fija"; empty for none.
    static QString nombreFuente(platform::PositionSource fuente);

    static QCoro::Task<bool> tienePermisos();
    static QCoro::Task<bool> gpsActivo();
    static QCoro::Task<std::optional<Position>> obtenerUbicacionFresca(
        std::chrono::milliseconds timeLimit = kTiempoLimiteDefecto);
    static QCoro::Task<std::optional<Position>> obtenerUltimaUbicacionValida();
    static QCoro::Task<std::optional<Position>> obtenerUbicacion();

    static bool esPosicionUsable(const std::optional<Position>& posicion);
    static std::optional<Position> mejorPosicion(const std::optional<Position>& previa,
                                                 const std::optional<Position>& fresca);

    // Inside the zone of an existing company. A company that is missing or
    // cannot be read, and an empty id, are outside: the event stays pending
    // for review rather than approved against a point that is not the
    // company's.
    static QCoro::Task<bool> enZonaConEmpresa(QString empresaId, double latitud, double longitud);
    static QCoro::Task<double> distanciaConEmpresa(QString empresaId, double latitud, double longitud);
    static double distanciaACasemates(double latitud, double longitud);

    // Forgets a company's cached document (all of them for an empty id); the
    // zone picker calls it after saving a zone so the next test reads it anew.
    static void invalidarCacheEmpresa(const QString& empresaId = {});

    // The zone of a company document, with the defaults for absent keys;
    // raises TypeError for a key that holds something other than a number.
    struct Zona {
        double latitudCentro = kLatitudCentroDefecto;
        double longitudCentro = kLongitudCentroDefecto;
        double radioKm = kRadioKmDefecto;
    };
    static Zona zonaDe(const QVariantMap& empresa);

    // A double as the log lines print it: shortest form, integral values with
    // one decimal ("7.0").
    static QString formatearNumero(double value);

private:
    static QCoro::Task<std::optional<QVariantMap>> _getEmpresa(QString empresaId);
};

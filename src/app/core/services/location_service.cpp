/*
 * Gets positions from the registered geolocation, judges whether they are fit to use and measures
 * them against a company's zone. Failed position requests are logged and end as an empty optional,
 * while the permission and service checks let errors through. Zone checks read the company
 * document through a process-wide cache, fill absent fields with default values and compare
 * great-circle distances. A zone number that cannot be read becomes NaN, which ends as out of
 * zone.
 */
#include "services/location_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "services/firestore_paths.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace {

struct CachedEmpresa {
    QVariantMap data;
    // The moment the lookup began, before the database answered, so a slow read shortens the
    // entry's life instead of stretching it.
    QDateTime readAt;  // UTC
};

QHash<QString, CachedEmpresa>& empresaCache()
{
    static QHash<QString, CachedEmpresa> cache;
    return cache;
}

QString locationErrorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A zone number as stored: a number, or a number written as text (older
// settings screens and hand edits stored "1.5"). Anything else makes the zone
// unknown (NaN), which no position is inside of; it never fails the clock event.
double numberOrDefault(const QVariantMap& data, const QString& key, double fallback)
{
    const QVariant v = data.value(key);
    // Only an absent or null field takes the fallback. A present but unreadable one must not, or a
    // typing error would silently move the zone to the default place.
    if (!v.isValid() || cloud::isNullValue(v))
        return fallback;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double parsed = v.toString().trimmed().toDouble(&ok);
        // The text parser accepts "inf" and "nan", hence the finite test. " 1.5 " gives 1.5, while
        // "1,5" fails and ends as NaN.
        if (ok && std::isfinite(parsed))
            return parsed;
        break;
    }
    default:
        break;
    }
    qCWarning(lcLocationService).noquote() << QStringLiteral("📍 Zona desconocida: %1 no es un número").arg(key);
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// A missing geolocation and one that throws give the same answer, `none`, so callers need no error
// handling here.
QCoro::Task<platform::PositionSource> LocationService::fuenteDisponible()
{
    auto* geo = platform::ServiceLocator::find<platform::Geolocation>();
    if (!geo)
        co_return platform::PositionSource::none;
    try {
        co_return co_await geo->positionSource();
    } catch (const std::exception& e) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("Error consultando la fuente de ubicación: ") + locationErrorText(e);
    }
    co_return platform::PositionSource::none;
}

QString LocationService::nombreFuente(platform::PositionSource fuente)
{
    // Without a default label the compiler can point out a source added later; `none` ends in an
    // empty name.
    switch (fuente) {
    case platform::PositionSource::system:
        return QStringLiteral("sistema");
    case platform::PositionSource::nmea:
        return QStringLiteral("nmea");
    case platform::PositionSource::fixedDevice:
        return QStringLiteral("fija");
    case platform::PositionSource::none:
        break;
    }
    return {};
}

QCoro::Task<bool> LocationService::tienePermisos()
{
    auto& geo = platform::Geolocation::instance();
    auto permiso = co_await geo.checkPermission();
    // Only a plain `denied` leads to a request. `deniedForever` goes straight to the final test,
    // which also judges the answer to the request.
    if (permiso == platform::LocationPermission::denied)
        permiso = co_await geo.requestPermission();
    co_return permiso != platform::LocationPermission::denied&& permiso != platform::LocationPermission::deniedForever;
}

QCoro::Task<bool> LocationService::gpsActivo()
{
    co_return co_await platform::Geolocation::instance().isLocationServiceEnabled();
}

QCoro::Task<std::optional<LocationService::Position>> LocationService::obtenerUbicacionFresca(
    std::chrono::milliseconds timeLimit)
{
    try {
        co_return co_await platform::Geolocation::instance().currentPosition(platform::LocationAccuracy::high, 0,
                                                                             timeLimit);
    } catch (const std::exception& e) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("Error obteniendo ubicación fresca: ") + locationErrorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LocationService::Position>> LocationService::obtenerUltimaUbicacionValida()
{
    try {
        const auto ultima = co_await platform::Geolocation::instance().lastKnownPosition();
        // A last known position can be old or coarse, so it must pass the age and accuracy limits;
        // a rejected one ends as none, like a failure.
        if (esPosicionUsable(ultima))
            co_return ultima;
    } catch (const std::exception& e) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("Error obteniendo última ubicación conocida: ") + locationErrorText(e);
    }
    co_return std::nullopt;
}

// The fresh fix is returned as it comes, without the usability test. The last known position is
// asked for only after the fresh attempt has come back empty.
QCoro::Task<std::optional<LocationService::Position>> LocationService::obtenerUbicacion()
{
    try {
        auto fresca = co_await obtenerUbicacionFresca();
        if (fresca)
            co_return fresca;
        co_return co_await obtenerUltimaUbicacionValida();
    } catch (const std::exception& e) {
        qCWarning(lcLocationService).noquote() << QStringLiteral("Error obteniendo ubicación: ") + locationErrorText(e);
    }
    co_return std::nullopt;
}

bool LocationService::esPosicionUsable(const std::optional<Position>& posicion)
{
    if (!posicion || !posicion->timestamp.isValid())
        return false;
    // The timestamp has milliseconds and the clock microseconds, hence the factor: a fix taken 2
    // seconds ago has an age of 2,000,000.
    const qint64 edad = platform::Clock::current().nowMicros() - posicion->timestamp.toMSecsSinceEpoch() * 1000;
    if (edad > kEdadMaximaMicros)
        return false;
    const double precision = posicion->accuracy;
    // An accuracy that is not finite means unknown and does not rule the position out; `muestra`
    // in the device position service, for one, sets none.
    return !std::isfinite(precision) || precision <= kPrecisionMaximaMetros;
}

// With one side missing the other wins, and with both missing the result is none. Otherwise the
// fresh position must earn its place, and a tie in time and accuracy keeps the earlier one.
std::optional<LocationService::Position> LocationService::mejorPosicion(const std::optional<Position>& previa,
                                                                        const std::optional<Position>& fresca)
{
    if (!fresca)
        return previa;
    if (!previa)
        return fresca;
    const bool masNueva = fresca->timestamp > previa->timestamp;
    // NaN makes both comparisons false, so an unknown accuracy never wins here.
    const bool precisionAceptable = fresca->accuracy <= previa->accuracy + kMargenPrecisionMetros;
    const bool masPrecisa = fresca->accuracy < previa->accuracy;
    // A newer fix may be less accurate by up to the margin, while an older one must be strictly
    // more accurate. Against an earlier fix of 20 m, one of 15 m wins whatever its time.
    if ((masNueva && precisionAceptable) || masPrecisa)
        return fresca;
    return previa;
}

// Each field falls back on its own: a document with only `radio_km` is measured with that radius
// around the default centre, where `work_zone::of` would find no zone.
LocationService::Zona LocationService::zonaDe(const QVariantMap& empresa)
{
    Zona zona;
    zona.latitudCentro = numberOrDefault(empresa, QStringLiteral("latitud_centro"), kLatitudCentroDefecto);
    zona.longitudCentro = numberOrDefault(empresa, QStringLiteral("longitud_centro"), kLongitudCentroDefecto);
    zona.radioKm = numberOrDefault(empresa, QStringLiteral("radio_km"), kRadioKmDefecto);
    return zona;
}

QCoro::Task<bool> LocationService::enZonaConEmpresa(QString empresaId, double latitud, double longitud)
{
    if (empresaId.isEmpty()) {
        qCWarning(lcLocationService).noquote() << QStringLiteral("📍 Zona: sin empresa, fuera de zona");
        co_return false;
    }
    const auto empresa = co_await _getEmpresa(empresaId);
    if (!empresa) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("📍 Zona: empresa %1 no disponible, fuera de zona").arg(empresaId);
        co_return false;
    }
    const Zona zona = zonaDe(*empresa);
    const double distancia =
        platform::greatCircleDistanceMeters(zona.latitudCentro, zona.longitudCentro, latitud, longitud);
    // The radius is in kilometres and the distance in metres: 1.5 becomes 1500, and a position at
    // exactly 1500 m is inside.
    const bool enZona = distancia <= zona.radioKm * 1000;  // false for NaN
    qCInfo(lcLocationService).noquote()
        << QStringLiteral("📍 Zona: latCentro=%1, lonCentro=%2, radioKm=%3, distancia=%4m, enZona=%5")
               .arg(formatearNumero(zona.latitudCentro), formatearNumero(zona.longitudCentro),
                    formatearNumero(zona.radioKm), formatearNumero(distancia),
                    enZona ? QStringLiteral("true") : QStringLiteral("false"));
    co_return enZona;
}

// Kilometres, unlike the metres compared in `enZonaConEmpresa`. Without an id or a readable
// company the distance is taken from the default centre, so the number alone does not tell which
// centre was used.
QCoro::Task<double> LocationService::distanciaConEmpresa(QString empresaId, double latitud, double longitud)
{
    if (!empresaId.isEmpty()) {
        const auto empresa = co_await _getEmpresa(empresaId);
        if (empresa) {
            const Zona zona = zonaDe(*empresa);
            co_return platform::greatCircleDistanceMeters(zona.latitudCentro, zona.longitudCentro, latitud, longitud)
                / 1000;
        }
    }
    co_return distanciaACasemates(latitud, longitud);
}

double LocationService::distanciaACasemates(double latitud, double longitud)
{
    return platform::greatCircleDistanceMeters(kLatitudCentroDefecto, kLongitudCentroDefecto, latitud, longitud) / 1000;
}

// An empty id drops every company. Otherwise the id must be the exact text given to the zone
// checks, since the cache key is not trimmed.
void LocationService::invalidarCacheEmpresa(const QString& empresaId)
{
    if (empresaId.isEmpty())
        empresaCache().clear();
    else
        empresaCache().remove(empresaId);
}

QString LocationService::formatearNumero(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double magnitude = std::fabs(value);
    // Whole numbers keep a decimal, so 1500 reads "1500.0". Zero is caught here too, before the
    // lower limit below would send it to exponent form.
    if (value == std::trunc(value) && magnitude < 1e21)
        return QString::number(value, 'f', 0) + QStringLiteral(".0");
    // Plain notation with the fewest digits that give the same number back, so 0.25 stays "0.25";
    // smaller or larger magnitudes use an exponent.
    if (magnitude >= 1e-6 && magnitude < 1e21)
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    return QString::number(value, 'e', QLocale::FloatingPointShortest);
}

// Answers from a young cache entry, then from the database, and from an expired entry only when
// that read throws.
QCoro::Task<std::optional<QVariantMap>> LocationService::_getEmpresa(QString empresaId)
{
    const QDateTime now = platform::Clock::current().nowUtc();
    auto& cache = empresaCache();
    const auto cached = cache.constFind(empresaId);
    if (cached != cache.constEnd()) {
        const qint64 age = cached->readAt.msecsTo(now);
        // A negative age means the clock was set back; the entry then counts as expired, or it
        // could outlive its term by the size of the jump.
        if (age >= 0 && age < std::chrono::duration_cast<std::chrono::milliseconds>(kCacheEmpresaVigencia).count())
            co_return cached->data;
    }
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("Error obteniendo empresa: identificador no válido: %1").arg(empresaId);
        co_return std::nullopt;
    }
    try {
        const auto snapshot = co_await cloud::Database::instance().doc(FirestorePaths::empresa(*empresa)).get();
        if (!snapshot.exists()) {
            // The company is known to be gone, so its copy goes too; otherwise a later failed read
            // would bring it back through the fallback below.
            cache.remove(empresaId);
            co_return std::nullopt;
        }
        cache.insert(empresaId, CachedEmpresa{snapshot.data(), now});
        co_return snapshot.data();
    } catch (const std::exception& e) {
        qCWarning(lcLocationService).noquote() << QStringLiteral("Error obteniendo empresa: ") + locationErrorText(e);
    }
    // An older copy of a company known to exist beats judging without it.
    const auto stale = cache.constFind(empresaId);
    // Looked up anew instead of reusing `cached`: the cache may have changed while the read was
    // suspended, which can leave the earlier iterator invalid.
    if (stale != cache.constEnd())
        co_return stale->data;
    co_return std::nullopt;
}

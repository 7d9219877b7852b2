/*
 * Keeps one fixed position per company in the device preferences, as compact JSON text, and turns
 * it into a position sample for clock events. Setting one passes an owner check, then a coordinate
 * check, then a write that puts the earlier value back when the preferences cannot be synced.
 * Reading repeats the coordinate check, so a damaged value counts as no position.
 */
#include "services/location/device_position_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"

#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "texts/app_texts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

const UserText DevicePositionService::kCoordenadasNoValidas = &AppTexts::coordenadasNoValidas;
const UserText DevicePositionService::kNoGuardada = &AppTexts::posicionDispositivoNoGuardada;

namespace {

// Both limits are inclusive: 90 and -180 pass, 90.01 does not. The finite test turns away NaN and
// infinity, which JSON numbers cannot hold.
bool coordenadasValidas(double latitud, double longitud)
{
    return std::isfinite(latitud) && std::isfinite(longitud) && std::abs(latitud) <= 90 && std::abs(longitud) <= 180;
}

platform::PreferencesStore& preferencias()
{
    return platform::PreferencesStore::instance();
}

void guardar(const QString& key, const std::optional<QString>& valor)
{
    auto& prefs = preferencias();
    // Taken before the change, because after it nothing else holds the earlier value; an invalid
    // variant means the key was absent, so undoing then means removing it.
    const QVariant anterior = prefs.value(key);
    if (valor)
        prefs.setString(key, *valor);
    else
        prefs.remove(key);
    if (prefs.sync())
        return;
    // Not on disk: the device keeps what it had rather than a value that
    // would vanish at the next start.
    if (anterior.isValid())
        prefs.setValue(key, anterior);
    else
        prefs.remove(key);
    throw AppException(DevicePositionService::kNoGuardada, QStringLiteral("internal"));
}

}  // namespace

// Trimming here keeps writer and reader on one key: " a1 " and "a1" reach the same preference.
QString DevicePositionService::clave(const QString& empresaId)
{
    return QStringLiteral("posicionFijaDispositivo/") + empresaId.trimmed();
}

std::optional<DevicePositionService::PosicionFija> DevicePositionService::leer(const QString& empresaId)
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    if (!prefs || empresaId.trimmed().isEmpty())
        return std::nullopt;
    const auto texto = prefs->getString(clave(empresaId));
    if (!texto || texto->isEmpty())
        return std::nullopt;
    // Text that is not a JSON object gives an empty object, so it fails the number checks below
    // just as a missing field does.
    const QJsonObject o = QJsonDocument::fromJson(texto->toUtf8()).object();
    const QJsonValue lat = o.value(QStringLiteral("latitud"));
    const QJsonValue lon = o.value(QStringLiteral("longitud"));
    if (!lat.isDouble() || !lon.isDouble() || !coordenadasValidas(lat.toDouble(), lon.toDouble())) {
        qCWarning(lcLocationService).noquote()
            << QStringLiteral("📍 Posición fija del dispositivo ilegible para %1: no se usa").arg(empresaId);
        return std::nullopt;
    }
    PosicionFija p;
    p.latitud = lat.toDouble();
    p.longitud = lon.toDouble();
    // Neither the owner nor the time is checked: without them the position still counts, with an
    // empty name or an invalid date.
    p.fijadaPor = o.value(QStringLiteral("fijadaPor")).toString();
    p.fijadaEn = QDateTime::fromString(o.value(QStringLiteral("fijadaEn")).toString(), Qt::ISODateWithMs);
    return p;
}

std::optional<platform::PositionSample> DevicePositionService::muestra(const QString& empresaId)
{
    const auto fija = leer(empresaId);
    if (!fija)
        return std::nullopt;
    platform::PositionSample s;
    s.latitude = fija->latitud;
    s.longitude = fija->longitud;
    // The time of this call, not `fijadaEn`: a position set months ago must not look like a stale
    // fix.
    s.timestamp = platform::Clock::current().nowUtc();
    s.source = platform::PositionSource::fixedDevice;
    return s;
}

QCoro::Task<> DevicePositionService::fijar(QString empresaId, double latitud, double longitud)
{
    // Access is settled before the coordinates are looked at, and the owner it returns is stored
    // as `fijadaPor`.
    const QString owner = co_await AccessPolicy::requireOwner(AccessPolicy::companyAsked(empresaId));
    if (!coordenadasValidas(latitud, longitud))
        throw AppException(kCoordenadasNoValidas, QStringLiteral("invalid-argument"));
    const QJsonObject o{{QStringLiteral("latitud"), latitud},
                        {QStringLiteral("longitud"), longitud},
                        {QStringLiteral("fijadaPor"), owner},
                        {QStringLiteral("fijadaEn"), platform::Clock::current().nowUtc().toString(Qt::ISODateWithMs)}};
    guardar(clave(empresaId), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    qCInfo(lcLocationService).noquote()
        << QStringLiteral("📍 Posición fija del dispositivo guardada para %1").arg(empresaId);
}

QCoro::Task<> DevicePositionService::quitar(QString empresaId)
{
    co_await AccessPolicy::requireOwner(AccessPolicy::companyAsked(empresaId));
    // No value means removing the key; a failed sync raises the same error as in `fijar`.
    guardar(clave(empresaId), std::nullopt);
}

/*
 * Loads, checks and stores the work zone kept in a company's document, and counts that company's
 * active workers. Loading and saving turn the raw id into a CompanyId and ask the access policy
 * before they touch the store, and they throw when either refuses. The count takes the same two
 * steps but answers 0 instead of throwing. Saving applies the same limits that validar offers to
 * callers, writes only the zone fields, and then drops the cached copy held by the location
 * service.
 */
#include "services/zona_trabajo_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/company_permissions.h"
#include "services/location_service.h"

#include "platform/store/database.h"
#include "platform/store/field_value.h"
#include "texts/app_texts.h"

#include <QDebug>

#include <cmath>

namespace {


// Tells a missing value from a wrong one: absent or null gives nothing, so cargar keeps the
// default of Configuracion, while text such as "7" throws even though QVariant could convert it. A
// silent conversion would turn unreadable text into 0.
std::optional<double> numberOf(const QVariantMap& data, const QString& key)
{
    const QVariant v = data.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        throw AppException(&AppTexts::zonaGuardadaNoValida, QStringLiteral("invalid-data"),
                           QStringLiteral("\"%1\" no es un número").arg(key));
    }
}

QString zonaText(const QVariantMap& data, const QString& key)
{
    const QVariant v = data.value(key);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

}  // namespace

QCoro::Task<ZonaTrabajoService::Configuracion> ZonaTrabajoService::cargar(QString empresaId)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    co_await AccessPolicy::require(*empresa, &CompanyPermissions::canEditCompanySettings);
    const auto snapshot = co_await cloud::Database::instance().doc(FirestorePaths::empresa(*empresa)).get();
    Configuracion c;
    // A missing document is an answer, not an error: existe stays false and the rest keeps its
    // defaults.
    if (!snapshot.exists())
        co_return c;
    const QVariantMap& data = snapshot.data();
    c.existe = true;
    const QVariant nombre = data.value(QStringLiteral("zona_trabajo"));
    c.zonaTrabajo = nombre.isValid() && !nombre.isNull() ? nombre.toString() : QStringLiteral("Zona principal");
    c.latitud = numberOf(data, QStringLiteral("latitud_centro")).value_or(c.latitud);
    c.longitud = numberOf(data, QStringLiteral("longitud_centro")).value_or(c.longitud);
    c.radioKm = numberOf(data, QStringLiteral("radio_km")).value_or(c.radioKm);
    c.logoLightUrl = zonaText(data, QStringLiteral("logoLightUrl"));
    c.logoDarkUrl = zonaText(data, QStringLiteral("logoDarkUrl"));
    co_return c;
}

QCoro::Task<int> ZonaTrabajoService::contarTrabajadoresActivos(QString empresaId)
{
    try {
        const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
        if (!empresa)
            co_return 0;
        co_await AccessPolicy::require(*empresa, &CompanyPermissions::canEditCompanySettings);
        const auto docs = co_await cloud::Database::instance()
                              .collection(FirestorePaths::trabajadores(*empresa))
                              .whereEqualTo(QStringLiteral("activo"), true)
                              .get();
        co_return int(docs.size());
    } catch (const std::exception& e) {
        qInfo().noquote() << "Error contando trabajadores:" << e.what();
    }
    co_return 0;
}

std::optional<double> ZonaTrabajoService::parseNumero(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

UserText ZonaTrabajoService::validar(double latitud, double longitud, double radioKm)
{
    // Both ends count as valid, so 90 and -90 pass. NaN needs the isfinite test because its
    // comparisons with the limits are all false and would let it through.
    if (!std::isfinite(latitud) || latitud < -90 || latitud > 90)
        return &AppTexts::latitudFueraRango;
    if (!std::isfinite(longitud) || longitud < -180 || longitud > 180)
        return &AppTexts::longitudFueraRango;
    if (!std::isfinite(radioKm) || radioKm <= 0)
        return &AppTexts::radioMayorCero;
    if (radioKm > kRadioMaximoKm)
        return catalogueText(&AppTexts::radioMaximoKm, qint64(kRadioMaximoKm));
    return {};
}

QCoro::Task<> ZonaTrabajoService::guardar(QString empresaId, QString zonaTrabajo, double latitud, double longitud,
                                          double radioKm)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    // Checked before the policy is asked, so bad values are refused without waiting.
    if (const UserText why = validar(latitud, longitud, radioKm))
        throw AppException(why, QStringLiteral("invalid-argument"));
    co_await AccessPolicy::require(*empresa, &CompanyPermissions::canEditCompanySettings);
    QVariantMap campos;
    campos.insert(QStringLiteral("zona_trabajo"), zonaTrabajo);
    campos.insert(QStringLiteral("latitud_centro"), latitud);
    campos.insert(QStringLiteral("longitud_centro"), longitud);
    campos.insert(QStringLiteral("radio_km"), radioKm);
    campos.insert(QStringLiteral("zona_actualizada"), cloud::FieldValue::serverTimestamp());
    // If the update throws, the next line is not reached and the cache stays, still matching the
    // stored zone.
    co_await cloud::Database::instance().doc(FirestorePaths::empresa(*empresa)).update(campos);
    LocationService::invalidarCacheEmpresa(empresaId);
}

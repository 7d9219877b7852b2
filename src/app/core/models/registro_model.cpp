/*
 * Reads a time record from its stored map, decides whether it counts, and derives hours from its
 * entry and exit times. fromMap goes through the stored:: readers, where a wrong kind throws,
 * except for the estado and the isTrue flags, which fall back quietly. calcularHoras gets its
 * minutes from minutosEntre and returns its result through copyWith, so the record it is called on
 * stays unchanged. The internal-record test compares trimmed, lower-cased copies of the role and
 * source.
 */
#include "models/registro_model.h"

#include <algorithm>

#include "models/stored_value.h"
#include "platform/clock/clock.h"

#include <QStringList>

namespace {

std::optional<double> coordinate(const QVariantMap& data, const QString& longKey, const QString& shortKey)
{
    // The long key wins when both are stored. The optional is tested, not the number, so a
    // coordinate of 0.0 counts as present. A long key of the wrong kind throws instead of falling
    // through to the short one.
    if (auto value = stored::optNumber(data, longKey))
        return value;
    return stored::optNumber(data, shortKey);
}

// Minutes since midnight of a stored time of day; seconds are ignored.
std::optional<int> minuteOfDay(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return std::nullopt;
    bool okHour = false;
    bool okMinute = false;
    const int hour = parts.at(0).trimmed().toInt(&okHour);
    const int minute = parts.at(1).trimmed().toInt(&okMinute);
    // The range check applies to hour and minute alone: "8:05:30" gives 8 × 60 + 5 = 485, while
    // "24:00" and "8:60" are unreadable.
    if (!okHour || !okMinute || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

std::optional<QString> normalised(const std::optional<QString>& text)
{
    // Absent stays distinct from blank. A blank source comes out as an empty present text, so the
    // administrator rule below treats it as a source other than the clock.
    if (!text)
        return std::nullopt;
    return text->trimmed().toLower();
}

}  // namespace

RegistroModel RegistroModel::fromMap(const QString& id, const QVariantMap& data)
{
    RegistroModel r;
    r.id = id;
    r.workerUid = stored::text(data, QStringLiteral("workerUid"));
    r.empresaId = stored::text(data, QStringLiteral("empresaId"));
    r.fecha = stored::text(data, QStringLiteral("fecha"));
    r.horaEntrada = stored::text(data, QStringLiteral("horaEntrada"));
    r.horaSalida = stored::optText(data, QStringLiteral("horaSalida"));
    r.entradaLatitud = coordinate(data, QStringLiteral("entradaLatitud"), QStringLiteral("entradaLat"));
    r.entradaLongitud = coordinate(data, QStringLiteral("entradaLongitud"), QStringLiteral("entradaLon"));
    r.salidaLatitud = coordinate(data, QStringLiteral("salidaLatitud"), QStringLiteral("salidaLat"));
    r.salidaLongitud = coordinate(data, QStringLiteral("salidaLongitud"), QStringLiteral("salidaLon"));
    // Hours are never negative: a damaged or hand-edited record must not
    // subtract from a worker's totals. Unreadable (NaN) counts as none.
    r.horasTrabajadas = std::max(0.0, stored::number(data, QStringLiteral("horasTrabajadas")));
    // Keep 0.0 as the first argument. std::max returns its first argument when the comparison is
    // false, and 0.0 < NaN is false, so NaN becomes 0.0; with the arguments swapped NaN would pass
    // through.
    r.horasReales = std::max(0.0, stored::number(data, QStringLiteral("horasReales")));
    r.horasExtras = stored::number(data, QStringLiteral("horasExtras"));
    r.fueraDeZona = stored::boolean(data, QStringLiteral("fueraDeZona"), false);
    r.sinUbicacion = stored::boolean(data, QStringLiteral("sinUbicacion"), false);
    r.entradaFuenteUbicacion = stored::optText(data, QStringLiteral("entradaFuenteUbicacion"));
    r.salidaFuenteUbicacion = stored::optText(data, QStringLiteral("salidaFuenteUbicacion"));
    r.syncStatus = stored::text(data, QStringLiteral("syncStatus"), QStringLiteral("synced"));
    // isTrue takes a value of another kind as false, whereas the boolean() reads above throw on
    // it.
    r.syncPendiente = stored::isTrue(data, QStringLiteral("syncPendiente"));
    r.fechaSyncPendiente = stored::optDateTime(data, QStringLiteral("fechaSyncPendiente"));
    r.fechaUltimaSync = stored::optDateTime(data, QStringLiteral("fechaUltimaSync"));
    r.estado = registroEstadoFromStored(data.value(QStringLiteral("estado")));
    r.notas = stored::optText(data, QStringLiteral("notas"));
    r.aprobadoPor = stored::optText(data, QStringLiteral("aprobadoPor"));
    r.fechaAprobacion = stored::optDateTime(data, QStringLiteral("fechaAprobacion"));
    r.rechazadoPor = stored::optText(data, QStringLiteral("rechazadoPor"));
    r.fechaRechazo = stored::optDateTime(data, QStringLiteral("fechaRechazo"));
    r.editadoPor = stored::optText(data, QStringLiteral("editadoPor"));
    r.fechaEdicion = stored::optDateTime(data, QStringLiteral("fechaEdicion"));
    r.motivoEdicion = stored::optText(data, QStringLiteral("motivoEdicion"));
    r.aprobacionMasiva = stored::isTrue(data, QStringLiteral("aprobacionMasiva"));
    r.aprobadoDesde = stored::optText(data, QStringLiteral("aprobadoDesde"));
    r.createdByRole = stored::optText(data, QStringLiteral("createdByRole"));
    r.isTestRecord = stored::isTrue(data, QStringLiteral("isTestRecord"));
    r.sourceType = stored::optText(data, QStringLiteral("sourceType"));
    // A record without a timestamp gets the moment of reading, so two reads of the same document
    // can give different values.
    r.timestamp =
        stored::optDateTime(data, QStringLiteral("timestamp")).value_or(platform::Clock::current().nowLocal());
    // Only integer kinds are accepted: a version stored as the double 2.0 throws.
    r.version = stored::optInteger(data, QStringLiteral("version")).value_or(1);
    return r;
}

RegistroModel RegistroModel::copyWith(std::optional<QString> newEmpresaId, std::optional<double> newHorasTrabajadas,
                                      std::optional<double> newHorasReales, std::optional<double> newHorasExtras) const
{
    // An empty argument means "keep the current value". The hours given are taken as they are,
    // without the clamp to zero that fromMap applies.
    RegistroModel copy = *this;
    if (newEmpresaId)
        copy.empresaId = *newEmpresaId;
    if (newHorasTrabajadas)
        copy.horasTrabajadas = *newHorasTrabajadas;
    if (newHorasReales)
        copy.horasReales = *newHorasReales;
    if (newHorasExtras)
        copy.horasExtras = *newHorasExtras;
    return copy;
}

bool RegistroModel::cuentaEnResumenEstado(RegistroEstado estado)
{
    return estado == RegistroEstado::aprobado || estado == RegistroEstado::editado;
}

bool RegistroModel::esRegistroInternoNoComputable() const
{
    const auto role = normalised(createdByRole);
    const auto source = normalised(sourceType);

    if (isTestRecord || workerUid.trimmed().isEmpty() || fecha.trimmed().isEmpty() || horaEntrada.trimmed().isEmpty())
        return true;

    static const QStringList internalSources = {
        QStringLiteral("test"),           QStringLiteral("internal_test"), QStringLiteral("manual_internal"),
        QStringLiteral("admin_internal"), QStringLiteral("debug"),         QStringLiteral("seed"),
    };
    if (source && internalSources.contains(*source))
        return true;

    // An administrator's record is internal unless it came from the clock;
    // one without any source predates the field and still counts.
    if (role == QStringLiteral("admin") && source && *source != QLatin1String("worker_clock"))
        return true;
    return false;
}

std::optional<int> RegistroModel::minutosEntre(const QString& horaEntrada, const QString& horaSalida)
{
    const auto entrada = minuteOfDay(horaEntrada);
    const auto salida = minuteOfDay(horaSalida);
    if (!entrada || !salida)
        return std::nullopt;
    // From "22:00" to "06:30" this is 390 - 1320 = -930, which the step below turns into 510
    // minutes. Equal times stay at 0 and are not read as a full day.
    int minutes = *salida - *entrada;
    // Times of day carry no date; an exit before the entry can only be a
    // shift that went past midnight, never negative work.
    if (minutes < 0)
        minutes += 24 * 60;
    return minutes;
}

RegistroModel RegistroModel::calcularHoras() const
{
    // A shift without an exit is still open, so its stored hours are returned as they are.
    if (!horaSalida || horaSalida->isEmpty())
        return *this;
    const auto minutes = minutosEntre(horaEntrada, *horaSalida);
    if (!minutes)
        return *this;

    // Dividing by 60.0 keeps the fraction: 510 minutes give 8.5 hours, of which 0.5 is overtime.
    // Exactly 8 hours give none.
    const double trabajadas = *minutes / 60.0;
    const double extras = trabajadas > 8.0 ? trabajadas - 8.0 : 0.0;
    // Zero stands for "not set" here: real hours already present are kept, and only a zero is
    // filled with the worked hours.
    const double reales = horasReales != 0.0 ? horasReales : trabajadas;
    return copyWith(std::nullopt, trabajadas, reales, extras);
}

/*
 * Turns the loosely typed "payrollCycle" map of a company document into a config with usable
 * values, and back into a map. Missing or null entries keep their defaults, numbers out of range
 * are pulled to the nearest limit, and entries of the wrong kind raise TypeError.
 */
#include "services/payroll/payroll_cycle_config.h"

#include "errors/app_exception.h"
#include "models/stored_value.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

int clampedInteger(const QVariantMap& cycle, const QString& key, int fallback, int low, int high)
{
    const QVariant value = cycle.value(key);
    if (stored::isNull(value))
        return fallback;
    if (!stored::isNumber(value))
        throw TypeError(QStringLiteral("payrollCycle.%1 debe ser numérico").arg(key));
    const double number = value.toDouble();
    // NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (!std::isfinite(number))
        throw TypeError(QStringLiteral("payrollCycle.%1 debe ser numérico").arg(key));
    const double truncated = std::trunc(number);
    // Clamped while still a double, so a value too large for int is brought into range before the
    // conversion.
    return int(std::clamp(truncated, double(low), double(high)));
}

}  // namespace

QString PayrollCycleConfig::_normalizeTimezone(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("UTC");
    if (QTimeZone::isTimeZoneIdAvailable(trimmed.toUtf8()))
        return trimmed;
    return QStringLiteral("UTC");
}

PayrollCycleConfig PayrollCycleConfig::fromCompanyData(const std::optional<QVariantMap>& companyData)
{
    QVariantMap cycle;
    if (companyData) {
        const QVariant raw = companyData->value(QStringLiteral("payrollCycle"));
        if (!stored::isNull(raw)) {
            // toMap() on another kind would give an empty map, and the company would silently run
            // on defaults.
            if (raw.metaType().id() != QMetaType::QVariantMap)
                throw TypeError(QStringLiteral("payrollCycle debe ser un mapa"));
            cycle = raw.toMap();
        }
    }
    PayrollCycleConfig config;
    config.startDay = clampedInteger(cycle, QStringLiteral("startDay"), 1, 1, 31);
    config.reportHour = clampedInteger(cycle, QStringLiteral("reportHour"), 23, 0, 23);
    config.reportMinute = clampedInteger(cycle, QStringLiteral("reportMinute"), 59, 0, 59);
    const QVariant enabled = cycle.value(QStringLiteral("enabled"));
    if (!stored::isNull(enabled)) {
        // Checked by type because toBool() also converts texts and numbers, which could switch the
        // automatic close on by accident.
        if (enabled.metaType().id() != QMetaType::Bool)
            throw TypeError(QStringLiteral("payrollCycle.enabled debe ser booleano"));
        config.enabled = enabled.toBool();
    }
    const QVariant zone = cycle.value(QStringLiteral("timezone"));
    if (!stored::isNull(zone)) {
        if (zone.metaType().id() != QMetaType::QString)
            throw TypeError(QStringLiteral("payrollCycle.timezone debe ser texto"));
        config.timezone = _normalizeTimezone(zone.toString());
    }
    return config;
}

// Uses the same keys fromCompanyData reads, so a config with values in range and a known zone
// reads back equal.
QVariantMap PayrollCycleConfig::toMap() const
{
    return {
        {QStringLiteral("startDay"), startDay},
        {QStringLiteral("reportHour"), reportHour},
        {QStringLiteral("reportMinute"), reportMinute},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("timezone"), timezone},
    };
}

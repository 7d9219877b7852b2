/*
 * Gives a period its key, such as "2025-02-15_2025-03-14", and the map of its dates and cycle
 * settings that each new state of a monthly run is built on.
 */
#include "services/payroll/payroll_period.h"

#include "services/payroll/payroll_cycle_service.h"

QString PayrollPeriod::periodKey() const
{
    return PayrollCycleService::dateKey(startDate) + QLatin1Char('_') + PayrollCycleService::dateKey(endDate);
}

QVariantMap PayrollPeriod::toMap() const
{
    return {
        {QStringLiteral("periodKey"), periodKey()},
        {QStringLiteral("startDate"), PayrollCycleService::dateKey(startDate)},
        {QStringLiteral("endDate"), PayrollCycleService::dateKey(endDate)},
        {QStringLiteral("timezone"), config.timezone},
        {QStringLiteral("startDay"), config.startDay},
        {QStringLiteral("endDay"), config.startDay - 1},
    };
}

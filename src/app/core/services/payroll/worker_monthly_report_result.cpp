/*
 * Counts the days worked in a worker's report and flattens the report into the map for the screen.
 */
#include "services/payroll/worker_monthly_report_result.h"

#include <QSet>

int WorkerMonthlyReportResult::diasTrabajados() const
{
    // The set merges shifts by their "fecha" text: rows of 4 and 3 hours on one date plus a row of
    // 0 hours on another give 1.
    QSet<QString> days;
    for (const ReportRecordRow& row : registros)
        if (row.value(QStringLiteral("horasTrabajadas")).toDouble() > 0)
            days.insert(row.value(QStringLiteral("fecha")).toString());
    return int(days.size());
}

QVariantMap WorkerMonthlyReportResult::toScreenReportMap() const
{
    QVariantList rows;
    rows.reserve(registros.size());
    for (const ReportRecordRow& row : registros)
        rows.append(row);
    // An absent photo keeps its key with a null value. registrosIlegibles is not passed on, so the
    // screen cannot show it.
    return {
        {QStringLiteral("workerName"), workerName},
        {QStringLiteral("categoria"), categoria},
        {QStringLiteral("totalHorasTrabajadas"), totalHorasTrabajadas},
        {QStringLiteral("totalHorasReales"), totalHorasReales},
        {QStringLiteral("fueraZona"), fueraZona},
        {QStringLiteral("registros"), rows},
        {QStringLiteral("empresaId"), empresaId},
        {QStringLiteral("fotoUrl"), fotoUrl ? QVariant(*fotoUrl) : QVariant::fromValue(nullptr)},
        {QStringLiteral("pendientes"), pendientes},
        {QStringLiteral("rechazados"), rechazados},
        {QStringLiteral("periodKey"), period.periodKey()},
        {QStringLiteral("diasTrabajados"), diasTrabajados()},
    };
}

#pragma once

#include "services/payroll/payroll_period.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One record of a worker's report: "id", "fecha", "horaEntrada", "horaSalida",
// "entradaLat", "entradaLon", "salidaLat", "salidaLon", "syncPendiente",
// "horasTrabajadas", "horasReales", "horaMinima", "minimoAplicado",
// "fueraDeZona", "sinUbicacion" (1 when an event had no position), "estado",
// "notas", "workerUid". Absent coordinates and notes are null values.
using ReportRecordRow = QVariantMap;

// One worker's report for one payroll period.
class WorkerMonthlyReportResult {
public:
    QString empresaId;
    QString workerName = QStringLiteral("Trabajador");
    QString categoria;
    std::optional<QString> fotoUrl;
    PayrollPeriod period;
    double totalHorasTrabajadas = 0.0;
    double totalHorasReales = 0.0;
    int fueraZona = 0;
    int pendientes = 0;
    int rechazados = 0;
    QList<ReportRecordRow> registros; // newest day first
    // Records of the period that could not be read; left out and logged.
    int registrosIlegibles = 0;

    // Distinct days with billed time: two shifts on one day are one day worked.
    int diasTrabajados() const;
    // The map the report screen reads (12 entries).
    QVariantMap toScreenReportMap() const;
};

#pragma once

#include "services/payroll/monthly_report_calculation_service.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}

// What the monthly report screen reads: the company it reports on and one
// worker's report for a payroll period. A worker reads his own report; anyone
// else needs the right to see the company's records. A refusal raises
// "permission-denied" before anything is read.
class ReporteMensualService {
public:
    explicit ReporteMensualService(std::shared_ptr<cloud::Database> db = {});

    // The company document ("empresas/{empresaId}"); none when it does not
    // exist.
    QCoro::Task<std::optional<QVariantMap>> cargarEmpresa(QString empresaId, QString trabajadorId);

    // The company of a worker who has none assigned: the first of his
    // assigned companies, then of those the signed-in identity can see,
    // that holds his worker document (by id, by uid, or a document whose
    // "uid" is his). Companies the caller may not read are passed over.
    QCoro::Task<std::optional<QString>> resolverEmpresaId(QString trabajadorId, std::optional<QString> workerUid,
                                                          QStringList asignadas);

    // The worker's report of `period`, computed by the calculation service.
    QCoro::Task<WorkerMonthlyReportResult> calcularReporte(std::optional<QVariantMap> empresaData, QString empresaId,
                                                           PayrollPeriod period, QString trabajadorId,
                                                           std::optional<QString> workerUid);

private:
    // The worker himself, or an identity that may see the company's records;
    // "permission-denied" otherwise, "Empresa no encontrada" for a text that
    // names no company.
    QCoro::Task<CompanyId> permitir(QString empresaId, QString trabajadorId);
    QCoro::Task<> permitirEn(CompanyId empresa, QString trabajadorId);

    std::shared_ptr<cloud::Database> db_;
    MonthlyReportCalculationService calc_;
};

#pragma once

#include "services/payroll/worker_monthly_report_result.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
}

// The monthly report of one worker for one payroll period: billed hours after
// rounding and minimums, actual hours, out-of-zone, pending and rejected
// counts, one row per record. Keeps no state between calls.
class MonthlyReportCalculationService {
public:
    explicit MonthlyReportCalculationService(std::shared_ptr<cloud::Database> db = {});

    // Raises AppException "Empresa no encontrada" (only when no company data
    // is given) and "Trabajador no encontrado"; store errors reach the caller.
    // An unreadable record is left out, counted and logged.
    QCoro::Task<WorkerMonthlyReportResult> calculateWorkerReport(std::optional<QVariantMap> companyData,
                                                                 QString companyId, PayrollPeriod period,
                                                                 QString workerDocId,
                                                                 std::optional<QString> workerUid,
                                                                 std::optional<QVariantMap> workerData = {});

    // The records of the period stored under any of the keys, each once.
    QCoro::Task<QList<cloud::DocumentSnapshot>> recordsOf(QString companyId, PayrollPeriod period, QStringList keys);

    // The report from records already read; documents of other workers and
    // outside the period are ignored. workerData holds the worker document
    // with its id under "id".
    static WorkerMonthlyReportResult calculateFromRecords(const QString& companyId, const PayrollPeriod& period,
                                                          const QVariantMap& workerData,
                                                          const QStringList& lookupKeys,
                                                          const QList<cloud::DocumentSnapshot>& records);

private:
    std::shared_ptr<cloud::Database> db_;
};

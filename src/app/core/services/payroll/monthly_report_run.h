#pragma once

#include "services/payroll/payroll_period.h"
#include "services/reports/report_send_outcome.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace cloud {
class Database;
}

// The run document of one company's monthly close of one period,
// "empresas/{id}/monthly_report_runs/{periodKey}": the lock that lets only one
// device send a period's report, and the record of how the close ended.
// Every read and write of a run needs the right to send the company's
// reports ("permission-denied" otherwise).
class MonthlyReportRun {
public:
    // A device that reserved a run and stopped before closing it leaves it
    // "processing"; after this long another device may take it.
    static constexpr int kProcessingExpiryMinutes = 30;
    // While a send runs, its device renews the hold this often, so a send
    // that takes longer than the expiry is never taken over and sent twice.
    static constexpr int kRenewEveryMinutes = 5;
    // Wait before a failed run is taken again: 1, 2, 4 ... minutes by attempt,
    // at most this many.
    static constexpr int kMaxRetryDelayMinutes = 60;

    explicit MonthlyReportRun(std::shared_ptr<cloud::Database> db = {});

    static QString _getMonthlyReportRunsPath(const QString& companyId);
    static int retryDelayMinutes(int attempts);

    // True when this caller now holds the run (one transaction): a missing,
    // expired "processing" or due "failed" run is taken; a "completed", live
    // "processing" or not yet due "failed" run is refused.
    QCoro::Task<bool> _reservarEnvioMensual(QString companyId, PayrollPeriod period);
    // End the run in progress, completed or failed; a run that is not in
    // progress (never taken, or ended already) is left as it is.
    QCoro::Task<> _confirmarEnvioMensual(QString companyId, PayrollPeriod period, ReportSendOutcome outcome);
    QCoro::Task<> _marcarEnvioMensualFallido(QString companyId, QString error, PayrollPeriod period);

    // Whether the run is "completed" already (read outside any transaction).
    QCoro::Task<bool> isCompleted(QString companyId, PayrollPeriod period);

    // Moves a run this device holds ("processing") to now; anything else is
    // left alone. True when renewed.
    QCoro::Task<bool> _renovarEnvioMensual(QString companyId, PayrollPeriod period);

    // How often a running send renews its hold (kRenewEveryMinutes unless a
    // test shortens it).
    void setRenewInterval(std::chrono::milliseconds interval)
    {
        renewInterval_ = interval;
    }

    using CompanySender =
        std::function<QCoro::Task<ReportSendOutcome>(QVariantMap companyData, QString companyId, PayrollPeriod period)>;
    // Reserves, sends with `send`, and confirms or marks the run failed. A
    // refused reservation returns nothing and sends nothing; a failure is
    // marked and raised again.
    QCoro::Task<std::optional<ReportSendOutcome>> enviarReporteAutomaticoEmpresa(QVariantMap companyData,
                                                                                 QString companyId,
                                                                                 PayrollPeriod period,
                                                                                 CompanySender send);

private:
    QCoro::Task<> endHeldRun(QString companyId, PayrollPeriod period, QVariantMap run);
    QCoro::Task<std::optional<ReportSendOutcome>> sendReserved(QVariantMap companyData, QString companyId,
                                                               PayrollPeriod period,
                                                               std::shared_ptr<CompanySender> send);

    std::shared_ptr<cloud::Database> db_;
    std::chrono::milliseconds renewInterval_{std::chrono::minutes(kRenewEveryMinutes)};
};

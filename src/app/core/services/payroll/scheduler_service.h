#pragma once

#include "services/payroll/monthly_report_run.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class EmailService;
class EmpresaModel;

// The automatic monthly close: once a minute, for every company the signed-in
// account administers, sends the report of the period that ended when the
// close is due and its run is not completed. The run document's transaction
// keeps two devices from sending one period twice.
class SchedulerService : public QObject {
    Q_OBJECT

public:
    // What a pass needs from the rest of the system; tests replace parts.
    struct Dependencies {
        std::shared_ptr<cloud::Database> database;
        // The companies to look at (default: the visible companies).
        std::function<QCoro::Task<QList<EmpresaModel>>()> companies;
        // Whether the signed-in account administers the company.
        std::function<QCoro::Task<bool>(QString companyId)> mayClose;
        // Whether an account is signed in.
        std::function<bool()> signedIn;
        // The company report of one period (default: the mailer's company send).
        MonthlyReportRun::CompanySender send;
    };

    explicit SchedulerService(Dependencies deps, QObject* parent = nullptr);
    ~SchedulerService() override;

    // The process's scheduler, made on first use with the default parts.
    static SchedulerService& instance();

    // Starts (or restarts) the minute ticks; returns at once.
    void startScheduler();
    bool isRunning() const { return timer_.isActive(); }

    // One pass over the companies; never raises (errors are logged).
    QCoro::Task<> _checkAndSendReport();

    // The instant of the next tick: just after the next minute boundary.
    static int msUntilNextTick(const QDateTime& now);

private:
    void scheduleNextTick();
    void tick();
    QCoro::Task<> checkCompany(EmpresaModel company, QDateTime now);

    Dependencies deps_;
    // The mailer of the close when none is given.
    std::shared_ptr<EmailService> email_;
    MonthlyReportRun runs_;
    QTimer timer_;
    bool passRunning_ = false;
    // Runs known to be completed, and companies already told about a
    // missing address for a period, so a pass does not read or log them again.
    QSet<QString> completed_;
    QSet<QString> warnedNoEmail_;
};

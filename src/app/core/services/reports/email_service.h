#pragma once

#include "platform/mail/smtp_client.h"
#include "services/payroll/monthly_report_calculation_service.h"
#include "services/payroll/monthly_report_run.h"
#include "services/reports/company_summary_pdf.h"
#include "services/reports/report_send_outcome.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The worker PDF of one report with the figures its e-mail and the report
// screen show.
struct IndividualReportAttachment {
    QString adminNombre;
    QByteArray bytes;
    int diasTrabajados = 0;
    QString empresaColorHex;
    QString empresaNombre;
    QString fileName;
    int fueraZona = 0;
    QString idioma;
    double totalFacturadas = 0.0;
    double totalReales = 0.0;
    QString workerNombre;
};

// A company report ready to send: the message and the files it carries, in a
// folder of its own that goes away with it.
struct PreparedCompanyReport;

// The report mailer: the company report of a period (automatic close and
// manual send), the individual report of one worker, and the worker PDF for
// export and preview. Documents are drawn and mail is sent off the UI thread.
//
// Rights, asked of AccessPolicy before anything is read, written or sent: a
// company report (every worker's hours) needs canViewRecords in the company;
// one worker's report needs canViewRecords or being that worker. A refusal
// raises "permission-denied".
class EmailService {
public:
    struct Dependencies {
        std::shared_ptr<cloud::Database> database;
        // Host, port, account and sender from the deployment file, the
        // password from the keychain.
        std::function<QCoro::Task<platform::SmtpSettings>()> mailSettings;
        // Sends one message (blocking; called off the UI thread).
        std::function<QString(const platform::SmtpSettings&, const platform::MailMessage&)> transport;
        // How long a send waits for the transport; by default the client's
        // own time limit and a margin.
        std::chrono::milliseconds sendTimeLimit{0};
        std::function<QCoro::Task<QImage>(QString url)> loadImage;
        // How long a close waits for all of its workers' photos together;
        // 20 seconds unless told.
        std::chrono::milliseconds photoTimeLimit{0};
        std::function<std::optional<QString>()> currentUid;
    };
    using Progress = std::function<void(int done, int total)>;

    EmailService();
    explicit EmailService(Dependencies deps);
    ~EmailService();

    // The program's mailer, which the screens that send on demand share
    // (made with the default dependencies on first use). `setShared` puts
    // another in its place; an empty pointer goes back to the default.
    static std::shared_ptr<EmailService> shared();
    static void setShared(std::shared_ptr<EmailService> mailer);

    // The company report for a calendar month: for one company, or for every
    // company the account administers. Says what it did.
    QCoro::Task<ReportSendOutcome> enviarReporteManual(int month, int year, std::optional<QString> companyId,
                                                       Progress progress = {});
    QCoro::Task<ReportSendOutcome> _enviarReporteEmpresaMesNatural(int month, int year, QString companyId,
                                                                   Progress progress = {});
    static PayrollPeriod _resolveLegacyPeriod(std::optional<int> year, std::optional<int> month,
                                              const std::optional<QVariantMap>& companyData);
    // The company report of a period; raises when the message could not be
    // sent, or when every worker's report failed. Like every company send,
    // it reads the company (its administrator address, name and logo) from
    // the store after the rights check: a caller cannot name a recipient.
    QCoro::Task<ReportSendOutcome> _enviarReporteEmpresaPorPeriodo(QString companyId, PayrollPeriod period,
                                                                   Progress progress = {});
    // The automatic close of one period under the run lock.
    QCoro::Task<std::optional<ReportSendOutcome>> enviarReporteAutomaticoEmpresa(QString companyId,
                                                                                 PayrollPeriod period);

    QCoro::Task<IndividualReportAttachment> generarAdjuntoReporteIndividual(QString companyId, QString languageCode,
                                                                            QString workerId,
                                                                            std::optional<int> anio = {},
                                                                            std::optional<int> mes = {},
                                                                            std::optional<PayrollPeriod> period = {});
    // With `period`, the report and its subject cover that payroll period
    // (what the report screen shows); without it the calendar month. The
    // report goes to the company's administrator address, read here from
    // the company: a caller cannot send a worker's hours anywhere else.
    // Returns that address.
    QCoro::Task<QString> enviarReporteIndividual(int year, QString companyId, QString languageCode, int month,
                                                 QString workerId, std::optional<PayrollPeriod> period = {});

    // Everything of a company send except the transfer (documents and
    // message); none when there is nothing to send (outcome says why).
    QCoro::Task<std::shared_ptr<PreparedCompanyReport>> prepareCompanyReport(QString companyId, PayrollPeriod period,
                                                                             Progress progress,
                                                                             ReportSendOutcome* nothing);

    static QString _getTrabajadoresPath(const QString& companyId);
    // An address for logs: first letter and domain only.
    static QString maskedAddress(const QString& address);

    // The deployment's mail settings with the keychain password.
    static QCoro::Task<platform::SmtpSettings> loadMailSettings();

private:
    QCoro::Task<void> requireCompanyReportRights(QString companyId);
    QCoro::Task<void> requireWorkerReportRights(QString companyId, QString workerId);
    // The operations above once their rights were asked.
    QCoro::Task<ReportSendOutcome> sendCompanyReport(QString companyId, PayrollPeriod period, Progress progress);
    // The company document, read after the rights check; none when missing.
    QCoro::Task<std::optional<QVariantMap>> companyDocument(QString companyId);
    QCoro::Task<ReportSendOutcome> sendCalendarMonth(int month, int year, QString companyId, Progress progress);
    QCoro::Task<std::shared_ptr<PreparedCompanyReport>> prepare(QString companyId, PayrollPeriod period,
                                                                QVariantMap companyData, Progress progress,
                                                                ReportSendOutcome* nothing);
    QCoro::Task<QString> sendMessage(platform::MailMessage message, platform::SmtpSettings settings);

    Dependencies deps_;
    MonthlyReportCalculationService calculation_;
    MonthlyReportRun runs_;
};

/*
 * Once a minute a single-shot timer starts a pass that reads the clock once, lists the companies
 * and takes them one after another. For each company the checks run from a missing or disabled
 * configuration through the due time, remembered runs, address and rights to the stored run, and
 * the report goes out only when none of them ends the check. The two sets hold what earlier passes
 * learned in this process, while the run document decides across restarts and devices. The
 * passRunning_ flag keeps passes from overlapping, and startScheduler must be called before any
 * tick happens.
 */
#include "services/payroll/scheduler_service.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "models/empresa_model.h"
#include "models/stored_value.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"
#include "services/access_policy.h"
#include "services/firestore_sync_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/email_service.h"

#include <QPointer>

#include <exception>

namespace {

// Needs a non-null pointer, as std::rethrow_exception does; both callers pass
// std::current_exception() from inside a catch block.
QString schedulerErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// Fills only the parts the caller left empty, so a test can replace one and keep the rest. The
// sender is not filled here because its default needs a mailer that the constructor builds.
SchedulerService::Dependencies schedulerDefaults(SchedulerService::Dependencies deps)
{
    if (!deps.database)
        deps.database = cloud::Database::sharedInstance();
    if (!deps.companies)
        deps.companies = [] { return FirestoreSyncService::obtenerMisEmpresas(); };
    if (!deps.mayClose)
        deps.mayClose = [](QString companyId) -> QCoro::Task<bool> {
            const std::optional<CompanyId> company = CompanyId::from(companyId.trimmed());
            if (!company)
                co_return false;
            const CompanyPermissions rights = co_await AccessPolicy::rightsIn(*company);
            co_return rights.isCompanyAdmin;
        };
    if (!deps.signedIn)
        deps.signedIn = [] { return FirestoreSyncService::isAuthenticated(); };
    return deps;
}

}  // namespace

// deps_ is declared before runs_, so runs_ is built with the database already filled in; swapping
// the two members would hand it an uninitialized one.
SchedulerService::SchedulerService(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(schedulerDefaults(std::move(deps))), runs_(deps_.database)
{
    if (!deps_.send) {
        EmailService::Dependencies mail;
        // The mailer works on the same database as the runs, also when a test supplied its own.
        mail.database = deps_.database;
        email_ = std::make_shared<EmailService>(std::move(mail));
        // The callback holds its own reference to the mailer, so a send under way does not depend
        // on email_. The company data it is offered goes unused.
        deps_.send = [email = email_](QVariantMap, QString companyId, PayrollPeriod period) {
            return email->_enviarReporteEmpresaPorPeriodo(companyId, period);
        };
    }
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SchedulerService::tick);
}

SchedulerService::~SchedulerService() = default;

int SchedulerService::msUntilNextTick(const QDateTime& now)
{
    // A little after the boundary, so the pass reads the new minute.
    const qint64 intoMinute = now.toMSecsSinceEpoch() % 60000;
    // At 59.900 s into a minute this gives 100 + 250 = 350 ms; exactly on a boundary it gives
    // 60250 ms, so the result is not zero even there.
    return int(60000 - intoMinute) + 250;
}

void SchedulerService::startScheduler()
{
    timer_.stop();
    scheduleNextTick();
    qCInfo(lcSchedulerService).noquote() << "Programador iniciado - Se verificará cada minuto";
}

void SchedulerService::scheduleNextTick()
{
    timer_.start(msUntilNextTick(QDateTime::currentDateTimeUtc()));
}

void SchedulerService::tick()
{
    // The timer fires once per start, so it is armed again before anything can return; otherwise a
    // skipped pass would end the ticking.
    scheduleNextTick();
    // A pass still running (slow network, a large company) is not doubled;
    // its companies are looked at again on the next free minute.
    if (passRunning_)
        return;
    async::reportingFailures(_checkAndSendReport());
}

QCoro::Task<> SchedulerService::_checkAndSendReport()
{
    // Checked here as well as in tick(), because this method is public and can be called without
    // the timer.
    if (passRunning_)
        co_return;
    passRunning_ = true;
    // The scheduler can be destroyed while the pass is suspended. The pointer then reads null, and
    // neither the loop nor the final flag reset touches its members.
    QPointer<SchedulerService> self(this);
    try {
        // One instant serves the whole pass, so a slow send for one company does not shift the due
        // time of the next.
        const QDateTime now = platform::Clock::current().nowUtc();
        if (!deps_.signedIn()) {
            qCInfo(lcSchedulerService).noquote() << "No hay usuario autenticado para enviar reportes";
        } else {
            const QList<EmpresaModel> companies = co_await deps_.companies();
            for (const EmpresaModel& company : companies) {
                if (!self)
                    co_return;
                try {
                    co_await checkCompany(company, now);
                } catch (...) {
                    // One company's bad data or failed send never stops the others.
                    qCWarning(lcSchedulerService).noquote()
                        << "Error enviando reporte a " + company.nombre + ": " + schedulerErrorText(std::current_exception());
                }
            }
        }
    } catch (...) {
        qCWarning(lcSchedulerService).noquote() << "Error en _checkAndSendReport: " + schedulerErrorText(std::current_exception());
    }
    if (self)
        passRunning_ = false;
}

QCoro::Task<> SchedulerService::checkCompany(EmpresaModel company, QDateTime now)
{
    const cloud::DocumentSnapshot snap = co_await deps_.database->doc(QStringLiteral("empresas/") + company.id).get();
    if (!snap.exists())
        co_return;
    const QVariantMap data = snap.data();
    const PayrollCycleConfig config = PayrollCycleConfig::fromCompanyData(data);
    if (!config.enabled)
        co_return;

    // Due from the close minute of the current period until the next one: a
    // minute with no device running is made up by the next pass that runs.
    const PayrollPeriod current = PayrollCycleService::currentPeriodFromConfig(config, now);
    // The close instant is taken from the current period, but the report covers the one before it,
    // which has already ended.
    if (now < PayrollCycleService::closeTriggerInstant(current))
        co_return;
    const PayrollPeriod period = PayrollCycleService::previousPeriod(current);
    // The period is part of the key, so remembering one close does not hold back the next
    // period's.
    const QString runKey = company.id + QLatin1Char('/') + period.periodKey();
    if (completed_.contains(runKey))
        co_return;

    const QString email = stored::text(data, QStringLiteral("emailAdmin")).trimmed();
    if (email.isEmpty()) {
        if (!warnedNoEmail_.contains(runKey)) {
            warnedNoEmail_.insert(runKey);
            qCInfo(lcSchedulerService).noquote() << "Empresa " + company.nombre + " no tiene email configurado";
        }
        // Nothing is marked completed here, so an address added later is picked up by a following
        // pass.
        co_return;
    }
    // Only an administrator's device closes the month, never a worker's.
    const bool mayClose = co_await deps_.mayClose(company.id);
    if (!mayClose)
        co_return;
    const bool completed = co_await runs_.isCompleted(company.id, period);
    if (completed) {
        completed_.insert(runKey);
        co_return;
    }
    if (!deps_.send) {
        qCWarning(lcSchedulerService).noquote() << "Sin servicio de correo para el cierre de " + company.nombre;
        co_return;
    }

    qCInfo(lcSchedulerService).noquote() << "Enviando cierre mensual automático para " + company.nombre;
    const std::optional<ReportSendOutcome> outcome =
        co_await runs_.enviarReporteAutomaticoEmpresa(data, company.id, period, deps_.send);
    // An empty outcome leaves the key unmarked, and the next pass tries again. With an outcome the
    // period is finished for this process, even when nothing was sent.
    if (outcome) {
        completed_.insert(runKey);
        if (outcome->kind == ReportSendOutcome::Kind::Sent)
            qCInfo(lcSchedulerService).noquote() << "Reporte enviado a " + company.nombre;
        else
            qCInfo(lcSchedulerService).noquote() << "Cierre de " + company.nombre + " sin envío: " + outcome->reason;
    }
}

SchedulerService& SchedulerService::instance()
{
    static SchedulerService* instance = nullptr;
    if (!instance)
        instance = new SchedulerService(Dependencies{});
    return *instance;
}

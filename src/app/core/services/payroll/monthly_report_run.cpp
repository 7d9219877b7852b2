/*
 * Takes, renews and closes the run document of one company and period, and wraps a send between
 * those steps. The automatic send first reserves the run in a transaction, then calls the sender
 * while a timer keeps moving the run's updatedAt forward, and at the end writes the outcome or the
 * error. The document's status and updatedAt are the only state devices share, so each change of
 * status reads the stored one in the same transaction before writing. Ending or renewing needs a
 * run that is still "processing", which is why the reservation has to come first.
 */
#include "services/payroll/monthly_report_run.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"
#include "services/access_policy.h"
#include "texts/app_texts.h"

#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

// Rethrows the stored exception to get its type back: a std::exception gives its what() read as
// UTF-8, anything else a fixed text. The pointer must hold an exception, since rethrowing a null
// one is undefined.
QString runErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// The run decides whether a period's report goes out at all: only an
// identity that may send the company's reports reads or moves it.
QCoro::Task<> requireSendRights(QString companyId)
{
    const UserText message = &AppTexts::sinPermisoEnviarReportes;
    co_await AccessPolicy::require(AccessPolicy::companyAsked(companyId, message), &CompanyPermissions::canViewRecords,
                                   message);
}

}  // namespace

// A null database, which is also the default argument, falls back to the shared instance.
MonthlyReportRun::MonthlyReportRun(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

QString MonthlyReportRun::_getMonthlyReportRunsPath(const QString& companyId)
{
    return QStringLiteral("empresas/") + companyId + QStringLiteral("/monthly_report_runs");
}

// Doubles from one minute: attempt 1 waits 1, attempt 4 waits 8, and attempt 7 would wait 64 but
// is cut to 60. The exponent is held between 0 and 10, so a count of 0 still waits one minute and
// a huge count cannot overflow the shift.
int MonthlyReportRun::retryDelayMinutes(int attempts)
{
    const int exponent = std::clamp(attempts - 1, 0, 10);
    return std::min(1 << exponent, kMaxRetryDelayMinutes);
}

// The read, the decision and the write share one transaction, so two devices asking at the same
// moment cannot both act on the same old state. The rights check runs before the transaction
// starts, and a refusal leaves the document untouched.
QCoro::Task<bool> MonthlyReportRun::_reservarEnvioMensual(QString companyId, PayrollPeriod period)
{
    co_await requireSendRights(companyId);
    const cloud::DocumentReference ref =
        db_->doc(_getMonthlyReportRunsPath(companyId) + QLatin1Char('/') + period.periodKey());
    std::function<QCoro::Task<bool>(cloud::Transaction&)> reserve =
        [ref, period](cloud::Transaction& tx) -> QCoro::Task<bool> {
        const cloud::DocumentSnapshot snap = co_await tx.get(ref);
        const QDateTime now = platform::Clock::current().nowUtc();
        // Both start empty inside the transaction body, so a body that is run again begins from
        // what it reads then, not from leftovers of an earlier pass. A missing document keeps
        // these values and becomes attempt 1.
        qint64 attempts = 0;
        QVariant createdAt;
        if (snap.exists()) {
            const QVariantMap& old = snap.data();
            const QString status = old.value(QStringLiteral("status")).toString();
            attempts = std::max<qint64>(0, old.value(QStringLiteral("attemptCount")).toLongLong());
            const std::optional<QDateTime> updated = stored::toLocalDateTime(old.value(QStringLiteral("updatedAt")));
            if (status == QStringLiteral("completed"))
                co_return false;
            // The hold counts from the last renewal, not from the reservation: 29 minutes (1740 s)
            // after updatedAt the run is still refused, at 30 minutes (1800 s) it can be taken.
            // Without a readable updatedAt the age is unknown and the run is taken at once.
            if (status == QStringLiteral("processing") && updated
                && updated->secsTo(now) < qint64(kProcessingExpiryMinutes) * 60)
                co_return false;
            // The stored count already includes the attempt that failed, because reserving adds
            // it. After a third failed attempt the wait is retryDelayMinutes(3), 4 minutes or 240
            // s from the moment of failure.
            if (status == QStringLiteral("failed") && updated
                && updated->secsTo(now) < qint64(retryDelayMinutes(int(attempts))) * 60)
                co_return false;
            // The first reservation's creation time is carried into the new map, so retries do not
            // make the run look newly created.
            if (!stored::isNull(old.value(QStringLiteral("createdAt"))))
                createdAt = old.value(QStringLiteral("createdAt"));
        }
        QVariantMap run = period.toMap();
        run.insert(QStringLiteral("status"), QStringLiteral("processing"));
        run.insert(QStringLiteral("triggerSource"), QStringLiteral("app_scheduler_local"));
        run.insert(QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp());
        run.insert(QStringLiteral("createdAt"), createdAt.isValid() ? createdAt : cloud::FieldValue::serverTimestamp());
        // Counted from the value read in this transaction, so retries count on.
        run.insert(QStringLiteral("attemptCount"), attempts + 1);
        tx.set(ref, run);
        co_return true;
    };
    const bool held = co_await db_->runTransaction<bool>(std::move(reserve));
    co_return held;
}

// The outcome's counts go in with the status, in one write. The rights are asked again here
// because the send in between may have taken long.
QCoro::Task<> MonthlyReportRun::_confirmarEnvioMensual(QString companyId, PayrollPeriod period,
                                                       ReportSendOutcome outcome)
{
    co_await requireSendRights(companyId);
    QVariantMap run = period.toMap();
    run.insert(QStringLiteral("status"), QStringLiteral("completed"));
    run.insert(QStringLiteral("completedAt"), cloud::FieldValue::serverTimestamp());
    run.insert(QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp());
    run.insert(QStringLiteral("reportsSent"), outcome.reportsSent);
    run.insert(QStringLiteral("workersFailed"), outcome.workersFailed);
    // Completed without a message only with the reason there was nothing to send.
    run.insert(QStringLiteral("reason"), outcome.kind == ReportSendOutcome::Kind::NothingToSend
                                             ? QVariant(outcome.reason)
                                             : cloud::FieldValue::deleteField());
    co_await endHeldRun(companyId, period, run);
}

QCoro::Task<> MonthlyReportRun::_marcarEnvioMensualFallido(QString companyId, QString error, PayrollPeriod period)
{
    co_await requireSendRights(companyId);
    QVariantMap run = period.toMap();
    run.insert(QStringLiteral("status"), QStringLiteral("failed"));
    run.insert(QStringLiteral("error"), error);
    run.insert(QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp());
    co_await endHeldRun(companyId, period, run);
}

// Shared last step of confirming and marking failed. The status is checked inside the transaction
// that writes, so a run closed in the meantime is not overwritten. A run not in progress ends in a
// warning and a normal return, so callers cannot tell it from a written one; other errors reach
// them.
QCoro::Task<> MonthlyReportRun::endHeldRun(QString companyId, PayrollPeriod period, QVariantMap run)
{
    const cloud::DocumentReference ref =
        db_->doc(_getMonthlyReportRunsPath(companyId) + QLatin1Char('/') + period.periodKey());
    // Only a run in progress is ended: one never taken, or ended already,
    // is not made up or reopened here (the store refuses too a run another
    // device holds). Leaving the transaction by an exception sends nothing
    // more: a commit without writes would still be a request to write.
    struct NotInProgress {};
    std::function<QCoro::Task<>(cloud::Transaction&)> end = [ref, run](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot snap = co_await tx.get(ref);
        if (!snap.exists() || snap.data().value(QStringLiteral("status")).toString() != QStringLiteral("processing"))
            throw NotInProgress{};
        // Merged, because the map built by the callers lacks createdAt, attemptCount and
        // triggerSource; those must survive for the retry delay and the next reservation.
        tx.set(ref, run, cloud::SetOptions::merge());
    };
    try {
        co_await db_->runTransaction(std::move(end));
    } catch (const NotInProgress&) {
        qCWarning(lcEmailService).noquote() << "El envío mensual de " + companyId + " " + period.periodKey()
                                                   + " no estaba en curso; se deja como estaba";
    }
}

QCoro::Task<bool> MonthlyReportRun::_renovarEnvioMensual(QString companyId, PayrollPeriod period)
{
    co_await requireSendRights(companyId);
    const cloud::DocumentReference ref =
        db_->doc(_getMonthlyReportRunsPath(companyId) + QLatin1Char('/') + period.periodKey());
    std::function<QCoro::Task<bool>(cloud::Transaction&)> renew = [ref](cloud::Transaction& tx) -> QCoro::Task<bool> {
        const cloud::DocumentSnapshot snap = co_await tx.get(ref);
        // A run confirmed or marked failed meanwhile keeps its state.
        if (!snap.exists() || snap.data().value(QStringLiteral("status")).toString() != QStringLiteral("processing"))
            co_return false;
        // Only updatedAt moves, as that is the field the expiry test of a reservation measures
        // from.
        tx.update(ref, {{QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}});
        co_return true;
    };
    const bool renewed = co_await db_->runTransaction<bool>(std::move(renew));
    co_return renewed;
}

// Answers from a single read, so the state may change right after; only the reservation decides
// who sends. A missing run counts as not completed.
QCoro::Task<bool> MonthlyReportRun::isCompleted(QString companyId, PayrollPeriod period)
{
    co_await requireSendRights(companyId);
    const cloud::DocumentSnapshot snap =
        co_await db_->doc(_getMonthlyReportRunsPath(companyId) + QLatin1Char('/') + period.periodKey()).get();
    co_return snap.exists() && snap.data().value(QStringLiteral("status")).toString() == QStringLiteral("completed");
}

// Not a coroutine itself: GCC 12 mishandles a by-value std::function argument
// of a coroutine, so the sender travels in a shared pointer.
QCoro::Task<std::optional<ReportSendOutcome>> MonthlyReportRun::enviarReporteAutomaticoEmpresa(QVariantMap companyData,
                                                                                               QString companyId,
                                                                                               PayrollPeriod period,
                                                                                               CompanySender send)
{
    return sendReserved(std::move(companyData), std::move(companyId), std::move(period),
                        std::make_shared<CompanySender>(std::move(send)));
}

// An empty result means the reservation was refused and the sender was not called. Once reserved,
// the run is left through one of two ways: confirmed with the outcome returned, or marked failed
// with the original exception raised again.
QCoro::Task<std::optional<ReportSendOutcome>> MonthlyReportRun::sendReserved(QVariantMap companyData, QString companyId,
                                                                             PayrollPeriod period,
                                                                             std::shared_ptr<CompanySender> send)
{
    const bool reserved = co_await _reservarEnvioMensual(companyId, period);
    if (!reserved) {
        qCInfo(lcEmailService).noquote() << "Reporte automático ya reservado/enviado para " + companyId + " "
                                                + period.periodKey();
        co_return std::nullopt;
    }
    // The hold is renewed for as long as the send runs (slow photo hosts,
    // a slow mail server); the timer dies with this frame.
    QTimer renewal;
    // Read once here, so a later setRenewInterval does not affect a send already running. At the
    // default 5 minutes, several renewals in a row must fail before the 30 minute expiry is
    // reached.
    renewal.setInterval(renewInterval_);
    // A renewal still waiting on the store may outlive this frame and the object that started it.
    // It therefore works on its own shared object, which uses the same database.
    auto renewer = std::make_shared<MonthlyReportRun>(db_);
    QObject::connect(&renewal, &QTimer::timeout, &renewal, [renewer, companyId, period] {
        // The coroutine gets what it needs as parameters, which are copied into its frame.
        // Captures would live in the temporary lambda and be gone after the first suspension.
        async::reportingFailures(
            [](std::shared_ptr<MonthlyReportRun> run, QString id, PayrollPeriod p) -> QCoro::Task<> {
                try {
                    const bool renewed = co_await run->_renovarEnvioMensual(id, p);
                    if (!renewed)
                        qCWarning(lcEmailService).noquote() << "El envío mensual de " + id + " ya no está en curso";
                } catch (...) {
                    // The next tick tries again; the send goes on either way.
                    qCWarning(lcEmailService).noquote()
                        << "No se pudo renovar el envío mensual de " + id + ": " + async::currentExceptionText();
                }
            }(renewer, companyId, period));
    });
    renewal.start();
    // A handler may not contain co_await, so the exception is kept here and the failure is written
    // after the catch block has ended.
    std::exception_ptr failure;
    try {
        const ReportSendOutcome outcome = co_await (*send)(companyData, companyId, period);
        // Stopped before confirming, so no new tick starts a renewal of a run that is being
        // closed.
        renewal.stop();
        co_await _confirmarEnvioMensual(companyId, period, outcome);
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only on failure. When the sender threw, the timer is still running; when the
    // confirmation threw, it is stopped already and this does nothing.
    renewal.stop();
    try {
        co_await _marcarEnvioMensualFallido(companyId, runErrorText(failure), period);
    } catch (...) {
        // The send's own error is the one to report; an expired run is taken again later.
    }
    std::rethrow_exception(failure);
}

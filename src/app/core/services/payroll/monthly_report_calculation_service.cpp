/*
 * Works out one worker's report for a payroll period from his clock records.
 * calculateWorkerReport() finds the company and the worker, collects the identifiers his records
 * may carry, and has recordsOf() fetch them. calculateFromRecords() then filters, rounds and adds
 * up without touching the store, so it can also be used on records already in hand. Each record
 * goes through rowOf(), which gives the report row and that record's share of the totals. A
 * missing company or worker raises an exception, while a single unreadable record is only counted
 * and logged.
 */
#include "services/payroll/monthly_report_calculation_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/registro_model.h"
#include "models/stored_value.h"
#include "platform/store/database.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/workers/worker_keys_service.h"
#include "texts/app_texts.h"
#include "utils/billing_rounding.h"
#include "utils/worker_identity.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace {

const QLoggingCategory& lcCalc()
{
    return logChannel("MonthlyReportCalculationService");
}

// An absent value becomes a null variant, so the row still has the key and a reader can tell "no
// value" from zero or empty text.
QVariant optionalValue(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant::fromValue(nullptr);
}

QVariant optionalValue(const std::optional<QString>& v)
{
    return v ? QVariant(*v) : QVariant::fromValue(nullptr);
}

// Used twice: once for a single record's share, and once for the sum over the report.
struct Totals {
    double billed = 0.0;
    double actual = 0.0;
    int outOfZone = 0;
    int pending = 0;
    int rejected = 0;
};

// The row of one record, or nothing when the record does not belong in the
// report. Raises when a value cannot be read.
std::optional<ReportRecordRow> rowOf(const QString& companyId, const PayrollPeriod& period,
                                     const cloud::DocumentSnapshot& doc, Totals& totals)
{
    const QVariantMap& data = doc.data();
    const RegistroModel model = RegistroModel::fromMap(doc.id(), data).copyWith(companyId);
    const QDateTime entry = PayrollCycleService::resolveRecordEntryDate(model.fecha, model.horaEntrada);
    // The query selects by the stored fecha text alone. Here the entry date resolved from both
    // date and entry time decides, so a fetched record can still fall outside the period.
    if (model.esRegistroInternoNoComputable() || !PayrollCycleService::periodContainsEntryDate(entry, period))
        return std::nullopt;

    // Stored hours are used when they are above zero; otherwise the hours are calculated again
    // from the record.
    double actual = model.horasReales > 0 ? model.horasReales : model.calcularHoras().horasReales;
    // A negative time (an exit typed before the entry with no stored hours)
    // never takes hours away from a total.
    actual = std::max(0.0, actual);
    const double minimum = stored::number(data, QStringLiteral("horaMinima"), 0.0);
    // Rounding comes first, then the minimum. With a minimum of 4, a rounded 2.5 is billed as 4
    // and 6 stays 6. A rounded 0 stays 0, because the minimum does not create hours where nothing
    // is billed.
    double billed = roundedBilledHoursFromWorkedHours(actual);
    if (minimum > 0 && billed > 0 && billed < minimum)
        billed = minimum;
    const int minimumApplied = (minimum > 0 && billed == minimum) ? 1 : 0;

    // The state decides what a record adds. One that counts adds its hours and, if it applies, its
    // out-of-zone mark; a rejected or pending one that does not count only raises its own counter.
    const bool counts = RegistroModel::cuentaEnResumenEstado(model.estado);
    if (counts) {
        totals.billed += billed;
        totals.actual += actual;
        if (model.fueraDeZona)
            ++totals.outOfZone;
    } else if (model.estado == RegistroEstado::rechazado) {
        ++totals.rejected;
    } else if (model.estado == RegistroEstado::pendiente) {
        ++totals.pending;
    }

    // A record that does not count still gets a row, so the reader sees it with its state, but
    // both hour figures are 0. The row hours therefore add up to the report totals. The
    // out-of-zone mark is kept in the row even where the total ignores it.
    return ReportRecordRow{
        {QStringLiteral("id"), model.id},
        {QStringLiteral("fecha"), model.fecha},
        {QStringLiteral("horaEntrada"), model.horaEntrada},
        {QStringLiteral("horaSalida"), model.horaSalida.value_or(QString())},
        {QStringLiteral("entradaLat"), optionalValue(model.entradaLatitud)},
        {QStringLiteral("entradaLon"), optionalValue(model.entradaLongitud)},
        {QStringLiteral("salidaLat"), optionalValue(model.salidaLatitud)},
        {QStringLiteral("salidaLon"), optionalValue(model.salidaLongitud)},
        {QStringLiteral("syncPendiente"), model.syncPendiente},
        {QStringLiteral("horasTrabajadas"), counts ? billed : 0.0},
        {QStringLiteral("horasReales"), counts ? actual : 0.0},
        {QStringLiteral("horaMinima"), minimum},
        {QStringLiteral("minimoAplicado"), minimumApplied},
        {QStringLiteral("fueraDeZona"), model.fueraDeZona ? 1 : 0},
        {QStringLiteral("sinUbicacion"), model.sinUbicacion ? 1 : 0},
        {QStringLiteral("estado"), registroEstadoName(model.estado)},
        {QStringLiteral("notas"), optionalValue(model.notas)},
        {QStringLiteral("workerUid"), model.workerUid},
    };
}

QString errorText(const std::exception_ptr& error)
{
    // A catch-all handler has no exception object to ask, so the error is thrown again here to
    // reach its text. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

}  // namespace

MonthlyReportCalculationService::MonthlyReportCalculationService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

// The records may include those of other workers, since ownership is checked here against
// lookupKeys. Their order matters only between records of the same day.
WorkerMonthlyReportResult MonthlyReportCalculationService::calculateFromRecords(
    const QString& companyId, const PayrollPeriod& period, const QVariantMap& workerData, const QStringList& lookupKeys,
    const QList<cloud::DocumentSnapshot>& records)
{
    WorkerMonthlyReportResult result;
    result.empresaId = companyId;
    result.period = period;
    result.workerName = stored::text(workerData, QStringLiteral("nombre"), QStringLiteral("Trabajador"));
    result.categoria = stored::text(workerData, QStringLiteral("categoria"));
    result.fotoUrl = stored::optText(workerData, QStringLiteral("fotoUrl"));

    Totals totals;
    for (const cloud::DocumentSnapshot& doc : records) {
        // The owner is read from the raw data before the record is parsed. A record with no text
        // owner, or with someone else's, is passed over silently and does not raise the count of
        // unreadable records.
        const QVariant owner = doc.data().value(QStringLiteral("workerUid"));
        if (owner.typeId() != QMetaType::QString || !workerIdentifierMatches(owner.toString(), lookupKeys))
            continue;
        try {
            // A fresh set of totals for each record: if rowOf() raises after it has added hours,
            // that partial share is dropped with the record and the report totals stay in step
            // with the rows.
            Totals recordTotals;
            if (auto row = rowOf(companyId, period, doc, recordTotals)) {
                result.registros.append(*row);
                totals.billed += recordTotals.billed;
                totals.actual += recordTotals.actual;
                totals.outOfZone += recordTotals.outOfZone;
                totals.pending += recordTotals.pending;
                totals.rejected += recordTotals.rejected;
            }
        } catch (...) {
            // One damaged record must not hide a month of a worker's hours.
            ++result.registrosIlegibles;
            qCWarning(lcCalc()).noquote() << "Registro ilegible omitido " + companyId + "/" + doc.id() + ": "
                                                 + errorText(std::current_exception());
        }
    }
    // Newest day first. The dates are compared as text, which gives date order only if the stored
    // form sorts that way; the range query relies on the same property. Records of the same day
    // keep the order they came in.
    std::stable_sort(
        result.registros.begin(), result.registros.end(), [](const ReportRecordRow& a, const ReportRecordRow& b) {
            return a.value(QStringLiteral("fecha")).toString() > b.value(QStringLiteral("fecha")).toString();
        });
    result.totalHorasTrabajadas = totals.billed;
    result.totalHorasReales = totals.actual;
    result.fueraZona = totals.outOfZone;
    result.pendientes = totals.pending;
    result.rechazados = totals.rejected;
    return result;
}

QCoro::Task<QList<cloud::DocumentSnapshot>> MonthlyReportCalculationService::recordsOf(QString companyId,
                                                                                       PayrollPeriod period,
                                                                                       QStringList keys)
{
    // One indexed query per identifier (worker and day) instead of every
    // record of the company in the period.
    QList<cloud::DocumentSnapshot> records;
    // A key that occurs twice in the list would bring the same documents again, and their hours
    // would be counted twice. The ids already seen prevent that.
    QSet<QString> seen;
    const cloud::CollectionReference registros =
        db_->collection(QStringLiteral("empresas/") + companyId + QStringLiteral("/registros"));
    for (const QString& key : keys) {
        // Both ends of the period are included, so records of the first and the last day are
        // fetched. The queries run one after another, and a failing one ends the whole report with
        // its exception instead of giving a total that lacks hours.
        const cloud::QuerySnapshot snap =
            co_await registros.whereEqualTo(QStringLiteral("workerUid"), key)
                .where(QStringLiteral("fecha"), QStringLiteral(">="), PayrollCycleService::dateKey(period.startDate))
                .where(QStringLiteral("fecha"), QStringLiteral("<="), PayrollCycleService::dateKey(period.endDate))
                .get();
        for (const cloud::DocumentSnapshot& doc : snap.docs())
            if (!seen.contains(doc.id())) {
                seen.insert(doc.id());
                records.append(doc);
            }
    }
    co_return records;
}

QCoro::Task<WorkerMonthlyReportResult> MonthlyReportCalculationService::calculateWorkerReport(
    std::optional<QVariantMap> companyData, QString companyId, PayrollPeriod period, QString workerDocId,
    std::optional<QString> workerUid, std::optional<QVariantMap> workerData)
{
    const QString companyPath = QStringLiteral("empresas/") + companyId;
    // Company data handed in by the caller stands as proof that the company exists and saves a
    // read; its content is not used in the calculation.
    if (!companyData) {
        const cloud::DocumentSnapshot company = co_await db_->doc(companyPath).get();
        if (!company.exists())
            throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    }
    // Worker data from the caller is used as it is. Otherwise the document id is tried first, and
    // the uid field is searched only when no such document exists.
    if (!workerData) {
        const cloud::DocumentSnapshot worker =
            co_await db_->doc(companyPath + QStringLiteral("/trabajadores/") + workerDocId).get();
        if (worker.exists()) {
            workerData = worker.data();
            // The document's own id is put into the data because the keys are built from it below.
            // After a search by uid it can differ from the workerDocId that was passed in.
            workerData->insert(QStringLiteral("id"), worker.id());
        } else if (workerUid && !workerUid->trimmed().isEmpty()) {
            const cloud::QuerySnapshot byUid = co_await db_->collection(companyPath + QStringLiteral("/trabajadores"))
                                                   .whereEqualTo(QStringLiteral("uid"), *workerUid)
                                                   .limit(1)
                                                   .get();
            if (!byUid.empty()) {
                workerData = byUid.docs().first().data();
                workerData->insert(QStringLiteral("id"), byUid.docs().first().id());
            }
        }
    }
    if (!workerData)
        throw AppException(&AppTexts::trabajadorNoEncontrado, QStringLiteral("not-found"));

    // Data handed in by the caller may lack an id; workerDocId then takes its place when the keys
    // are built.
    const std::optional<QString> id = stored::optText(*workerData, QStringLiteral("id"));
    // Every key the clock may have written his records under; the uid given
    // stands for the account only when his document links none.
    const std::optional<QString> cuenta = WorkerKeysService::cuentaVinculada(*workerData);
    std::optional<QString> email;
    // The address is looked up only for a linked account. Without one, or when the lookup finds
    // none, the keys are built without it.
    if (cuenta) {
        WorkerKeysService resolver(db_);
        const QStringList cuentas{*cuenta};
        const QHash<QString, QString> emails = co_await resolver.emailsDeCuentas(cuentas);
        if (emails.contains(*cuenta))
            email = emails.value(*cuenta);
    }
    QStringList keys = WorkerKeysService::deDocumento(id.value_or(workerDocId), *workerData, email);
    if (!cuenta && workerUid && !workerUid->trimmed().isEmpty() && !keys.contains(workerUid->trimmed()))
        keys.append(workerUid->trimmed());
    const QList<cloud::DocumentSnapshot> records = co_await recordsOf(companyId, period, keys);
    // The same keys that selected the records are passed on, because the calculation checks the
    // owner of each record again.
    co_return calculateFromRecords(companyId, period, *workerData, keys, records);
}

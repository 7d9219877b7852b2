/*
 * Counts and deletes the time records of one worker in one company, together with the position
 * samples that point to them through "registroId". Listing, counting and deleting first pass
 * requireRight and then work with the company it proved, not with the caller's text. Counting and
 * deleting select records through the same query builder, so equal arguments give equal filters.
 * Deletion runs in passes that add to a shared progress object, which lets a failure report what
 * was already committed. The audited variant wraps that deletion and writes the history entry
 * before it returns or raises the error again.
 */
#include "services/worker_record_cleanup_service.h"

#include <algorithm>

#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/firestore_paths.h"
#include "utils/worker_identity.h"

#include "errors/app_exception.h"
#include "platform/store/database.h"
#include "texts/app_texts.h"

// Passed to both the company check and the right check in requireRight, so the two refusals show
// the same text.
const UserText WorkerRecordCleanupService::kSinPermiso = &AppTexts::sinPermisoEliminarRegistros;

namespace {

const QLoggingCategory& workerCleanupLog()
{
    return logChannel("WorkerRecordCleanupService");
}

QVariantList toVariantList(const QStringList& ids)
{
    QVariantList out;
    out.reserve(ids.size());
    for (const QString& id : ids)
        out.append(id);
    return out;
}

}  // namespace

WorkerRecordCleanupService::WorkerRecordCleanupService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{}

// Keeps the calendar day as the value's own time spec shows it and sets the clock to midnight. UTC
// stays UTC and other specs are relabelled as local time without conversion, so 5 March 23:30 at
// offset +05:00 becomes 5 March 00:00 local.
QDateTime WorkerRecordCleanupService::_normalizeDate(const QDateTime& date)
{
    return QDateTime(date.date(), QTime(0, 0), date.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
}

// Year first and zero-padded, so comparing two results as text gives the order of the days. The
// range filters on "fecha" depend on that.
QString WorkerRecordCleanupService::_formatDay(const QDateTime& date)
{
    return date.date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps the order and leaves a shorter last chunk: 23 ids give chunks of 10, 10 and 3. An empty
// list gives no chunks, so the callers' loops then send no query.
QList<QStringList> WorkerRecordCleanupService::_chunkStrings(const QStringList& ids)
{
    QList<QStringList> chunks;
    for (qsizetype i = 0; i < ids.size(); i += kChunkSize)
        chunks.append(ids.mid(i, kChunkSize));
    return chunks;
}

// The text must name a company before access facts are loaded for it, and the right is checked on
// those same facts. Callers take the company from the result, so the one they touch is the one
// that was checked. The text comes by value because a coroutine may outlive a reference to the
// caller's string.
QCoro::Task<AccessPolicy::Facts> WorkerRecordCleanupService::requireRight(QString empresaId)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, kSinPermiso);
    AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    access.require(access_rules::kRecordCleanupRight, kSinPermiso);
    co_return access;
}

// Builds the selection without checking a right, so callers must have passed requireRight first. A
// missing bound leaves that side open; with neither bound, the worker's records of all days match.
cloud::Query WorkerRecordCleanupService::_queryRegistros(const CompanyId& empresa, const QString& workerId,
                                                         const std::optional<QString>& workerUid,
                                                         const std::optional<QDateTime>& startDate,
                                                         const std::optional<QDateTime>& endDate) const
{
    // The keys derived from the id and the optional uid are all compared with the one field
    // "workerUid", so a single query finds records stored under whichever of them.
    const QStringList keys = buildWorkerLookupKeys(workerId, workerUid);
    // An empty in-list would match nothing here but everything in a looser
    // engine; without a worker there is nothing to clean.
    if (keys.isEmpty())
        throw AppException(&AppTexts::trabajadorNoValido, QStringLiteral("invalid-argument"));
    cloud::Query query = db_->collection(FirestorePaths::registros(empresa))
                             .where(QStringLiteral("workerUid"), cloud::FilterOp::In, toVariantList(keys));
    // Both bounds are inclusive and ignore the clock: a start of 5 March 14:00 and an end of 7
    // March 09:00 select "fecha" from the text of the 5th to that of the 7th.
    if (startDate)
        query = query.where(QStringLiteral("fecha"), cloud::FilterOp::GreaterOrEqual,
                            _formatDay(_normalizeDate(*startDate)));
    if (endDate)
        query = query.where(QStringLiteral("fecha"), cloud::FilterOp::LessOrEqual, _formatDay(*endDate));
    return query;
}

// Adds up one count query per chunk of ids, without loading the samples. The ids must be distinct,
// or samples of an id repeated in two chunks would be counted twice.
QCoro::Task<int> WorkerRecordCleanupService::_countUbicaciones(CompanyId empresa, QStringList registroIds)
{
    int total = 0;
    const cloud::CollectionReference ubicaciones =
        db_->collection(FirestorePaths::empresa(empresa) + QStringLiteral("/ubicaciones"));
    for (const QStringList& chunk : _chunkStrings(registroIds)) {
        const cloud::Query inChunk =
            ubicaciones.where(QStringLiteral("registroId"), cloud::FilterOp::In, toVariantList(chunk));
        const qint64 found = co_await inChunk.count();
        total += int(found);
    }
    co_return total;
}

// Deletes nothing: the summary's "deleted" fields hold what a deletion with the same arguments
// would find now. The records are loaded, not just counted, because their ids are needed to find
// the samples.
QCoro::Task<WorkerRecordCleanupSummary> WorkerRecordCleanupService::countWorkerRecords(
    QString empresaId, QString workerId, std::optional<QString> workerUid, std::optional<QDateTime> startDate,
    std::optional<QDateTime> endDate)
{
    // How many records a worker has is the company's private data.
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const CompanyId& empresa = access.company();
    const cloud::QuerySnapshot hits = co_await _queryRegistros(empresa, workerId, workerUid, startDate, endDate).get();
    QStringList ids;
    for (const cloud::DocumentSnapshot& doc : hits.docs())
        ids.append(doc.id());
    WorkerRecordCleanupSummary summary;
    summary.registrosDeleted = int(ids.size());
    summary.ubicacionesDeleted = co_await _countUbicaciones(empresa, ids);
    co_return summary;
}

QCoro::Task<QList<WorkerCleanupTarget>> WorkerRecordCleanupService::loadCleanupTargets(QString empresaId)
{
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const cloud::CollectionReference trabajadores = db_->collection(FirestorePaths::trabajadores(access.company()));
    const cloud::QuerySnapshot docs = co_await trabajadores.get();
    QList<WorkerCleanupTarget> out;
    for (const cloud::DocumentSnapshot& doc : docs.docs()) {
        const QVariantMap data = doc.data();
        WorkerCleanupTarget t;
        t.workerId = doc.id();
        const QVariant uid = data.value(QStringLiteral("uid"));
        // A "uid" stored as another type is treated like a missing one and gives an empty text.
        t.workerUid = uid.typeId() == QMetaType::QString ? uid.toString().trimmed() : QString();
        const QVariant nombre = data.value(QStringLiteral("nombre"));
        t.workerName = nombre.typeId() == QMetaType::QString && !nombre.toString().trimmed().isEmpty()
                           ? nombre.toString().trimmed()
                           : QStringLiteral("Trabajador sin nombre");
        const QVariant activo = data.value(QStringLiteral("activo"));
        // A missing "activo" or one that is not a boolean counts as active, so old or incomplete
        // documents stay among the active workers.
        t.active = !(activo.typeId() == QMetaType::Bool && !activo.toBool());
        out.append(t);
    }
    // An active "Zoe" comes before an inactive "ana", because the name decides only between
    // workers of equal state. Equal names keep the order the store returned.
    std::stable_sort(out.begin(), out.end(), [](const WorkerCleanupTarget& a, const WorkerCleanupTarget& b) {
        if (a.active != b.active)
            return a.active;
        return a.workerName.toLower() < b.workerName.toLower();
    });
    co_return out;
}

// Repeats one limited query until it finds nothing. Deleted records no longer match, so no cursor
// is needed: 800 records go in passes of 350, 350 and 100, and a fourth, empty read ends the loop.
QCoro::Task<> WorkerRecordCleanupService::_deleteInPasses(CompanyId empresa, QString workerId,
                                                          std::optional<QString> workerUid,
                                                          std::optional<QDateTime> startDate,
                                                          std::optional<QDateTime> endDate,
                                                          std::shared_ptr<WorkerRecordCleanupSummary> progress)
{
    const cloud::Query registros = _queryRegistros(empresa, workerId, workerUid, startDate, endDate).limit(kPassSize);
    const cloud::CollectionReference ubicaciones =
        db_->collection(FirestorePaths::empresa(empresa) + QStringLiteral("/ubicaciones"));
    for (;;) {
        const cloud::QuerySnapshot pass = co_await registros.get();
        if (pass.empty())
            co_return;
        QStringList ids;
        for (const cloud::DocumentSnapshot& doc : pass.docs())
            ids.append(doc.id());
        // Samples go first: a record is never gone while its samples stay.
        for (const QStringList& chunk : _chunkStrings(ids)) {
            const cloud::QuerySnapshot samples =
                co_await ubicaciones.where(QStringLiteral("registroId"), cloud::FilterOp::In, toVariantList(chunk))
                    .get();
            // Records without samples are normal; skipping here avoids committing an empty batch.
            if (samples.empty())
                continue;
            cloud::WriteBatch batch = db_->batch();
            for (const cloud::DocumentSnapshot& doc : samples.docs())
                batch.remove(doc.reference());
            co_await batch.commit();
            // Counted after the commit, so a batch that fails is not reported as deleted.
            progress->ubicacionesDeleted += samples.size();
        }
        // Reached once the sample batches of the whole pass are committed. If one of them fails,
        // the records of this pass still exist, and a later run finds them and their remaining
        // samples again.
        cloud::WriteBatch batch = db_->batch();
        for (const cloud::DocumentSnapshot& doc : pass.docs())
            batch.remove(doc.reference());
        co_await batch.commit();
        progress->registrosDeleted += pass.size();
    }
}

QCoro::Task<WorkerRecordCleanupSummary> WorkerRecordCleanupService::deleteWorkerRecords(
    QString empresaId, QString workerId, std::optional<QString> workerUid, std::optional<QDateTime> startDate,
    std::optional<QDateTime> endDate)
{
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    co_return co_await _deleteWorkerRecords(access.company(), workerId, workerUid, startDate, endDate);
}

// Does not check the right itself; both callers hand over a company that requireRight proved. The
// progress object is shared with the passes so that its counts survive the exception that ends
// them.
QCoro::Task<WorkerRecordCleanupSummary> WorkerRecordCleanupService::_deleteWorkerRecords(
    CompanyId empresa, QString workerId, std::optional<QString> workerUid, std::optional<QDateTime> startDate,
    std::optional<QDateTime> endDate)
{
    auto progress = std::make_shared<WorkerRecordCleanupSummary>();
    try {
        co_await _deleteInPasses(empresa, workerId, workerUid, startDate, endDate, progress);
    } catch (const cloud::StoreError& e) {
        // A store failure gets a general text but keeps its code. An AppException, such as the one
        // for a missing worker, keeps its own text and code. Both carry the counts reached so far.
        throw WorkerRecordCleanupError(&AppTexts::registrosTrabajadorNoEliminados, e.code(), *progress);
    } catch (const AppException& e) {
        throw WorkerRecordCleanupError(e.userText(), e.code(), *progress);
    }
    co_return *progress;
}

QCoro::Task<WorkerRecordCleanupSummary> WorkerRecordCleanupService::deleteWorkerRecordsWithAudit(
    AdminAuditService& audit, QString empresaId, QString workerId, std::optional<QString> workerUid, QString workerName,
    QString scope, std::optional<QDateTime> startDate, std::optional<QDateTime> endDate)
{
    // The scope shapes the history entry only; which records go is decided by the two dates.
    const QString suffix = scope == QLatin1String("month")         ? QStringLiteral("month")
                           : scope == QLatin1String("customRange") ? QStringLiteral("range")
                                                                   : QStringLiteral("all");
    const bool conFechas = scope != QLatin1String("all");
    // Absent values are stored as explicit nulls, so the entry has the same keys whatever the
    // scope.
    QVariantMap details{
        {QStringLiteral("workerId"), workerId},
        {QStringLiteral("workerUid"), workerUid ? QVariant(*workerUid) : cloud::nullValue()},
        {QStringLiteral("workerName"), workerName},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("startDate"), conFechas && startDate ? QVariant(_formatDay(*startDate)) : cloud::nullValue()},
        {QStringLiteral("endDate"), conFechas && endDate ? QVariant(_formatDay(*endDate)) : cloud::nullValue()},
    };

    // A refused deletion did nothing and leaves no entry.
    const AccessPolicy::Facts access = co_await requireRight(empresaId);

    WorkerRecordCleanupSummary summary;
    std::optional<WorkerRecordCleanupError> failure;
    try {
        summary = co_await _deleteWorkerRecords(access.company(), workerId, workerUid, startDate, endDate);
    } catch (const WorkerRecordCleanupError& e) {
        // co_await is not allowed inside a catch handler, so the error is kept here and the entry
        // is written after the block.
        failure.emplace(e);
        summary = e.deleted();
        details.insert(QStringLiteral("error"),
                       e.code().isEmpty() ? e.message() : e.code() + QStringLiteral(": ") + e.message());
    }
    details.insert(QStringLiteral("registrosDeleted"), summary.registrosDeleted);
    details.insert(QStringLiteral("ubicacionesDeleted"), summary.ubicacionesDeleted);

    try {
        co_await audit.logEmpresaActionAs(access.requireIdentity(), QStringLiteral("cleanup_worker_records_") + suffix,
                                          details, access.company());
    } catch (const std::exception& e) {
        // After a successful deletion, a failure to write the entry does reach the caller,
        // although the records are already gone.
        if (!failure)
            throw;
        // The deletion's own failure is what the screen must show.
        qCWarning(workerCleanupLog()).noquote() << "No se pudo registrar la limpieza fallida" << e.what();
    }
    if (failure)
        throw *failure;
    co_return summary;
}

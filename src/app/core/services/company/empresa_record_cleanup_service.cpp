/*
 * Counts and deletes a company's time records and position samples, over one of three scopes. The
 * count methods and the deletions build the same queries, so a screen can show numbers before
 * anything goes. Each deletion enters through runWithAudit, which proves the right, picks the
 * scope's queries and lets the pass helpers add to one shared summary. That summary feeds the
 * history entry, the returned result and the raised error alike, so the three agree even when a
 * pass fails half-way.
 */
#include "services/company/empresa_record_cleanup_service.h"

#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/firestore_paths.h"

#include "errors/app_exception.h"
#include "platform/store/database.h"
#include "texts/app_texts.h"

namespace {

const QLoggingCategory& recordCleanupLog()
{
    return logChannel("EmpresaRecordCleanupService");
}

// Compared with text that trimmedLower has already lowered, so a new entry must be written in
// lower case or it will match nothing.
const QStringList& internalSourceTypes()
{
    static const QStringList list{"test", "internal_test", "manual_internal", "admin_internal", "debug", "seed"};
    return list;
}

// Keeps a missing or null field apart from one that holds text: nullopt fails each comparison made
// with it, while a stored " Test " becomes "test" and can match.
std::optional<QString> trimmedLower(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString().trimmed().toLower();
}

QVariantList toVariantList(const QStringList& ids)
{
    QVariantList out;
    for (const QString& id : ids)
        out.append(id);
    return out;
}

}  // namespace

EmpresaRecordCleanupService::EmpresaRecordCleanupService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{}

// The tests run in order and the first that decides wins. The flag counts if it is a real boolean
// true, so a stored text "true" or a number 1 does not mark a record. A listed source type then
// decides even when the record names a worker.
bool EmpresaRecordCleanupService::_esRegistroInternoEliminable(const QVariantMap& data)
{
    const QVariant test = data.value(QStringLiteral("isTestRecord"));
    if (test.typeId() == QMetaType::Bool && test.toBool())
        return true;
    const std::optional<QString> source = trimmedLower(data.value(QStringLiteral("sourceType")));
    const std::optional<QString> role = trimmedLower(data.value(QStringLiteral("createdByRole")));
    if (source && internalSourceTypes().contains(*source))
        return true;
    // An administrator's record with another stated source goes even if it names a worker: "admin"
    // with "import" and a worker is removable, while "admin" with "worker_clock" and a worker
    // falls through and is kept by the next test.
    if (role == QStringLiteral("admin") && source && *source != QLatin1String("worker_clock"))
        return true;
    if (!data.value(QStringLiteral("workerUid")).toString().trimmed().isEmpty())
        return false;
    // From here on no worker is named. A stated source is enough to remove the record,
    // "worker_clock" included. Without a source, the administrator's role decides, so a record
    // with neither source nor role is kept.
    if (source)
        return true;
    return role == QStringLiteral("admin");
}

// The days are compared as text, which matches calendar order because year, month and day have
// fixed widths: "2024-01-31" sorts before "2024-02-01". A day written without its leading zeros
// would sort in the wrong place, and a start after the end matches nothing.
cloud::Query EmpresaRecordCleanupService::inRange(const QString& collection, const QString& startDay,
                                                  const QString& endDay) const
{
    return db_->collection(collection)
        .where(QStringLiteral("fecha"), cloud::FilterOp::GreaterOrEqual, startDay)
        .where(QStringLiteral("fecha"), cloud::FilterOp::LessOrEqual, endDay);
}

// Every public count and cleanup passes through here before it builds a path. Callers take the
// company from the returned facts instead of the text they were given, and runWithAudit also takes
// the acting identity from them.
QCoro::Task<AccessPolicy::Facts> EmpresaRecordCleanupService::requireRight(QString empresaId)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, WorkerRecordCleanupService::kSinPermiso);
    AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    access.require(access_rules::kRecordCleanupRight, WorkerRecordCleanupService::kSinPermiso);
    co_return access;
}

// With 900 references the passes hold 400, 400 and 100. The counter moves after its commit
// returns, so a failure in the second pass leaves it 400 higher. The pointer must stay valid until
// the task ends, since it is written between awaits.
QCoro::Task<> EmpresaRecordCleanupService::removeInBatches(cloud::Database& db, QList<cloud::DocumentReference> refs,
                                                           int* deleted)
{
    for (qsizetype from = 0; from < refs.size(); from += kPassSize) {
        const QList<cloud::DocumentReference> pass = refs.mid(from, kPassSize);
        cloud::WriteBatch batch = db.batch();
        for (const cloud::DocumentReference& ref : pass)
            batch.remove(ref);
        co_await batch.commit();
        *deleted += int(pass.size());
    }
}

// The same limited query is asked again after each pass, without a cursor, because deleted
// documents no longer match it. For 900 matches it reads 400, 400, 100 and then nothing, which
// ends the loop. Documents that start to match while it runs are deleted too.
QCoro::Task<> EmpresaRecordCleanupService::deleteAllOf(cloud::Query query, int* deleted)
{
    const cloud::Query pass = query.limit(kPassSize);
    for (;;) {
        const cloud::QuerySnapshot snap = co_await pass.get();
        if (snap.empty())
            co_return;
        QList<cloud::DocumentReference> refs;
        for (const cloud::DocumentSnapshot& doc : snap.docs())
            refs.append(doc.reference());
        co_await removeInBatches(*db_, refs, deleted);
    }
}

// Whether a record is internal depends on several fields together, so the records are read and
// judged here one by one, not counted by the store. The "Deleted" fields of the summary hold what
// would go; nothing is removed.
QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::contarInternos(QString empresaId)
{
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const QString base = FirestorePaths::empresa(access.company());
    cloud::QuerySnapshot all = co_await db_->collection(base + QStringLiteral("/registros")).get();
    QStringList ids;
    for (const cloud::DocumentSnapshot& doc : all.docs()) {
        if (_esRegistroInternoEliminable(doc.data()))
            ids.append(doc.id());
    }
    all = {};  // every record of the company: not kept through the counting below
    WorkerRecordCleanupSummary counts;
    counts.registrosDeleted = int(ids.size());
    const cloud::CollectionReference ubicaciones = db_->collection(base + QStringLiteral("/ubicaciones"));
    // Samples carry no mark of their own and are found through the record they name, one chunk of
    // ids at a time, with the chunk counts added up. With no internal records there is no id to
    // ask for and the count stays 0.
    for (const QStringList& chunk : WorkerRecordCleanupService::_chunkStrings(ids)) {
        const cloud::Query inChunk =
            ubicaciones.where(QStringLiteral("registroId"), cloud::FilterOp::In, toVariantList(chunk));
        const qint64 found = co_await inChunk.count();
        counts.ubicacionesDeleted += int(found);
    }
    co_return counts;
}

// Both numbers come from count queries, so no document is loaded. Records and samples are filtered
// separately: a record of "2024-03-31" with a sample of "2024-04-01" adds its record to March and
// its sample to April.
QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::contarPeriodo(QString empresaId, QString startDay,
                                                                                   QString endDay)
{
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const QString base = FirestorePaths::empresa(access.company());
    WorkerRecordCleanupSummary counts;
    const cloud::Query registros = inRange(base + QStringLiteral("/registros"), startDay, endDay);
    const qint64 registrosFound = co_await registros.count();
    counts.registrosDeleted = int(registrosFound);
    const cloud::Query ubicaciones = inRange(base + QStringLiteral("/ubicaciones"), startDay, endDay);
    const qint64 ubicacionesFound = co_await ubicaciones.count();
    counts.ubicacionesDeleted = int(ubicacionesFound);
    co_return counts;
}

QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::contarTodo(QString empresaId)
{
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const QString base = FirestorePaths::empresa(access.company());
    WorkerRecordCleanupSummary counts;
    const cloud::CollectionReference registros = db_->collection(base + QStringLiteral("/registros"));
    const qint64 registrosFound = co_await registros.count();
    counts.registrosDeleted = int(registrosFound);
    const cloud::CollectionReference ubicaciones = db_->collection(base + QStringLiteral("/ubicaciones"));
    const qint64 ubicacionesFound = co_await ubicaciones.count();
    counts.ubicacionesDeleted = int(ubicacionesFound);
    co_return counts;
}

// The summary is shared with runWithAudit, which still reads it after an exception leaves this
// method. Ids and references are collected in one reading, so the samples searched for belong to
// exactly the records deleted at the end.
QCoro::Task<> EmpresaRecordCleanupService::deleteInternos(CompanyId empresa,
                                                          std::shared_ptr<WorkerRecordCleanupSummary> progress)
{
    const QString base = FirestorePaths::empresa(empresa);
    // Judged afresh: records may have changed since they were counted.
    cloud::QuerySnapshot all = co_await db_->collection(base + QStringLiteral("/registros")).get();
    QStringList ids;
    QList<cloud::DocumentReference> records;
    for (const cloud::DocumentSnapshot& doc : all.docs()) {
        if (_esRegistroInternoEliminable(doc.data())) {
            ids.append(doc.id());
            records.append(doc.reference());
        }
    }
    all = {};  // every record of the company: not kept through the deletions below
    // Samples first: a record is never gone while its samples stay.
    const cloud::CollectionReference ubicaciones = db_->collection(base + QStringLiteral("/ubicaciones"));
    for (const QStringList& chunk : WorkerRecordCleanupService::_chunkStrings(ids)) {
        const cloud::QuerySnapshot samples =
            co_await ubicaciones.where(QStringLiteral("registroId"), cloud::FilterOp::In, toVariantList(chunk)).get();
        QList<cloud::DocumentReference> refs;
        for (const cloud::DocumentSnapshot& doc : samples.docs())
            refs.append(doc.reference());
        co_await removeInBatches(*db_, refs, &progress->ubicacionesDeleted);
    }
    co_await removeInBatches(*db_, records, &progress->registrosDeleted);
}

// The scope chooses both the action name and the deletions. The right is checked outside the try
// block, so a refusal goes straight to the caller. The start and end days matter for Periodo alone
// and reach the entry's details there.
QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::runWithAudit(AdminAuditService& audit,
                                                                                  QString empresaId, Scope scope,
                                                                                  QString startDay, QString endDay)
{
    // A refused cleanup did nothing and leaves no entry.
    const AccessPolicy::Facts access = co_await requireRight(empresaId);
    const QString base = FirestorePaths::empresa(access.company());
    auto progress = std::make_shared<WorkerRecordCleanupSummary>();
    QVariantMap details;
    QString action;
    // The failure is kept here instead of being thrown from the handler, because the entry must be
    // written first and C++ does not allow co_await inside a catch block. It copies the counts
    // reached at that moment.
    std::optional<WorkerRecordCleanupError> failure;
    try {
        switch (scope) {
        case Scope::Internos:
            action = QStringLiteral("cleanup_internal_records");
            co_await deleteInternos(access.company(), progress);
            break;
        case Scope::Periodo: {
            action = QStringLiteral("cleanup_records_by_period");
            details.insert(QStringLiteral("startDate"), startDay);
            details.insert(QStringLiteral("endDate"), endDay);
            co_await deleteAllOf(inRange(base + QStringLiteral("/registros"), startDay, endDay),
                                 &progress->registrosDeleted);
            co_await deleteAllOf(inRange(base + QStringLiteral("/ubicaciones"), startDay, endDay),
                                 &progress->ubicacionesDeleted);
            break;
        }
        case Scope::Todo:
            action = QStringLiteral("reset_company_records");
            co_await deleteAllOf(db_->collection(base + QStringLiteral("/registros")), &progress->registrosDeleted);
            co_await deleteAllOf(db_->collection(base + QStringLiteral("/ubicaciones")), &progress->ubicacionesDeleted);
            break;
        }
    } catch (const cloud::StoreError& e) {
        failure.emplace(&AppTexts::registrosNoEliminados, e.code(), *progress);
    } catch (const AppException& e) {
        failure.emplace(e.userText(), e.code(), *progress);
    }
    details.insert(QStringLiteral("registrosDeleted"), progress->registrosDeleted);
    details.insert(QStringLiteral("ubicacionesDeleted"), progress->ubicacionesDeleted);
    if (failure)
        details.insert(QStringLiteral("error"), failure->code().isEmpty()
                                                    ? failure->message()
                                                    : failure->code() + QStringLiteral(": ") + failure->message());
    // If the deletion worked but its entry could not be written, that second error reaches the
    // caller although the records are already gone. If both failed, the entry's error goes to the
    // log and the deletion's is thrown below.
    try {
        co_await audit.logEmpresaActionAs(access.requireIdentity(), action, details, access.company());
    } catch (const std::exception& e) {
        if (!failure)
            throw;
        // The deletion's own failure is what the screen must show.
        qCWarning(recordCleanupLog()).noquote() << "No se pudo registrar la limpieza fallida" << e.what();
    }
    if (failure)
        throw *failure;
    co_return *progress;
}

// Not a coroutine itself: it hands back runWithAudit's task. The audit service is passed by
// reference, so it must outlive that task.
QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::limpiarInternos(AdminAuditService& audit,
                                                                                     QString empresaId)
{
    return runWithAudit(audit, std::move(empresaId), Scope::Internos, {}, {});
}

QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::limpiarPeriodo(AdminAuditService& audit,
                                                                                    QString empresaId, QString startDay,
                                                                                    QString endDay)
{
    return runWithAudit(audit, std::move(empresaId), Scope::Periodo, std::move(startDay), std::move(endDay));
}

QCoro::Task<WorkerRecordCleanupSummary> EmpresaRecordCleanupService::reiniciar(AdminAuditService& audit,
                                                                               QString empresaId)
{
    return runWithAudit(audit, std::move(empresaId), Scope::Todo, {}, {});
}

#pragma once

#include "services/access_policy.h"
#include "services/worker_record_cleanup_service.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <memory>

namespace cloud {
class Database;
class DocumentReference;
}
class AdminAuditService;

// The company-wide cleanups of time records and their position samples:
// internal records, a period of days, or everything. Workers, categories,
// settings, administrators, members and the history stay. Each needs the
// right to edit the company's settings ("permission-denied" before anything
// is read or deleted), deletes in passes under the store's batch limit and
// writes one history entry with the acting identity and the counts really
// deleted, also when a failure stops it part-way (then with "error", and
// WorkerRecordCleanupError is raised with those counts).
class EmpresaRecordCleanupService {
public:
    static constexpr int kPassSize = 400;

    explicit EmpresaRecordCleanupService(std::shared_ptr<cloud::Database> db = {});

    // Test records, internal source types, and records an administrator made
    // without a worker.
    static bool _esRegistroInternoEliminable(const QVariantMap& data);

    QCoro::Task<WorkerRecordCleanupSummary> contarInternos(QString empresaId);
    QCoro::Task<WorkerRecordCleanupSummary> limpiarInternos(AdminAuditService& audit, QString empresaId);

    // Days "yyyy-MM-dd", both ends included; samples match by their own day.
    QCoro::Task<WorkerRecordCleanupSummary> contarPeriodo(QString empresaId, QString startDay, QString endDay);
    QCoro::Task<WorkerRecordCleanupSummary> limpiarPeriodo(AdminAuditService& audit, QString empresaId,
                                                           QString startDay, QString endDay);

    QCoro::Task<WorkerRecordCleanupSummary> contarTodo(QString empresaId);
    QCoro::Task<WorkerRecordCleanupSummary> reiniciar(AdminAuditService& audit, QString empresaId);

    // Deletes the documents in batches of at most kPassSize; `deleted` grows
    // after each committed batch, so a failure leaves it exact.
    static QCoro::Task<> removeInBatches(cloud::Database& db, QList<cloud::DocumentReference> refs, int* deleted);

private:
    enum class Scope { Internos, Periodo, Todo };
    QCoro::Task<WorkerRecordCleanupSummary> runWithAudit(AdminAuditService& audit, QString empresaId, Scope scope,
                                                         QString startDay, QString endDay);
    QCoro::Task<> deleteInternos(CompanyId empresa, std::shared_ptr<WorkerRecordCleanupSummary> progress);
    // Passes of kPassSize over a query until it returns nothing.
    QCoro::Task<> deleteAllOf(cloud::Query query, int* deleted);
    // The company the caller named, once its acting identity proved the
    // right to clean its records; "permission-denied" otherwise.
    QCoro::Task<AccessPolicy::Facts> requireRight(QString empresaId);
    // Documents whose own day text lies in [startDay, endDay].
    cloud::Query inRange(const QString& collection, const QString& startDay, const QString& endDay) const;

    std::shared_ptr<cloud::Database> db_;
};

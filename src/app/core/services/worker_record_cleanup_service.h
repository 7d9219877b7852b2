#pragma once

#include "errors/app_exception.h"

#include "services/access_policy.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class Query;
}  // namespace cloud
class AdminAuditService;

struct WorkerRecordCleanupSummary {
    int registrosDeleted = 0;
    int ubicacionesDeleted = 0;
};

// A deletion that stopped part-way: what was deleted before the failure
// stays deleted and is reported here, next to the store's error code.
class WorkerRecordCleanupError : public AppException {
public:
    WorkerRecordCleanupError(UserText message, QString code, WorkerRecordCleanupSummary deleted)
        : AppException(std::move(message), std::move(code)), deleted_(deleted)
    {}
    const WorkerRecordCleanupSummary& deleted() const
    {
        return deleted_;
    }

private:
    WorkerRecordCleanupSummary deleted_;
};

// One worker of the company as the cleanup lists it.
struct WorkerCleanupTarget {
    QString workerId;
    QString workerUid;   // trimmed "uid", or empty
    QString workerName;  // trimmed "nombre", or "Trabajador sin nombre"
    bool active = true;  // false only when "activo" is false
};

// Counts and deletes one worker's time records in one company, optionally
// within a range of days, with the position samples of those records.
class WorkerRecordCleanupService {
public:
    static constexpr int kPassSize = 350;
    static constexpr int kChunkSize = 10;

    static const UserText kSinPermiso;

    explicit WorkerRecordCleanupService(std::shared_ptr<cloud::Database> db = {});

    // Every worker document of the company (active ones first, then by the
    // lower-cased name); needs the right to edit the company's settings.
    QCoro::Task<QList<WorkerCleanupTarget>> loadCleanupTargets(QString empresaId);

    // Needs the right to edit the company's settings, as the deletion.
    QCoro::Task<WorkerRecordCleanupSummary> countWorkerRecords(QString empresaId, QString workerId,
                                                               std::optional<QString> workerUid,
                                                               std::optional<QDateTime> startDate,
                                                               std::optional<QDateTime> endDate);

    // Needs the right to edit the company's settings (AppException
    // "permission-denied" before anything is deleted). Deletes in passes of
    // kPassSize records, each record's position samples first. A failure
    // raises WorkerRecordCleanupError with what was deleted until then.
    QCoro::Task<WorkerRecordCleanupSummary> deleteWorkerRecords(QString empresaId, QString workerId,
                                                                std::optional<QString> workerUid,
                                                                std::optional<QDateTime> startDate,
                                                                std::optional<QDateTime> endDate);

    // The deletion the settings screen runs, with its history entry
    // ("cleanup_worker_records_month" / "_range" / "_all" by scope "month",
    // "customRange" or "all"). The entry is written also when the deletion
    // fails part-way, with the counts actually deleted and the failure in
    // "error"; the deletion's error is then raised again.
    QCoro::Task<WorkerRecordCleanupSummary> deleteWorkerRecordsWithAudit(
        AdminAuditService& audit, QString empresaId, QString workerId, std::optional<QString> workerUid,
        QString workerName, QString scope, std::optional<QDateTime> startDate, std::optional<QDateTime> endDate);

    cloud::Query _queryRegistros(const CompanyId& empresa, const QString& workerId,
                                 const std::optional<QString>& workerUid, const std::optional<QDateTime>& startDate,
                                 const std::optional<QDateTime>& endDate) const;
    QCoro::Task<int> _countUbicaciones(CompanyId empresa, QStringList registroIds);
    static QList<QStringList> _chunkStrings(const QStringList& ids);
    static QDateTime _normalizeDate(const QDateTime& date);
    // "yyyy-MM-dd" of the date's calendar day.
    static QString _formatDay(const QDateTime& date);

private:
    // The company the caller named, once its acting identity proved the
    // right to clean its records; "permission-denied" otherwise.
    static QCoro::Task<AccessPolicy::Facts> requireRight(QString empresaId);
    QCoro::Task<WorkerRecordCleanupSummary> _deleteWorkerRecords(CompanyId empresa, QString workerId,
                                                                 std::optional<QString> workerUid,
                                                                 std::optional<QDateTime> startDate,
                                                                 std::optional<QDateTime> endDate);
    QCoro::Task<> _deleteInPasses(CompanyId empresa, QString workerId, std::optional<QString> workerUid,
                                  std::optional<QDateTime> startDate, std::optional<QDateTime> endDate,
                                  std::shared_ptr<WorkerRecordCleanupSummary> progress);

    std::shared_ptr<cloud::Database> db_;
};

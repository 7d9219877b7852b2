#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <memory>

namespace cloud {
class Database;
}

// Appends entries to a company's administration history
// `empresas/{empresaId}/historial_admin`; nothing reads them back here. Only
// the service that performs an audited action writes its entry, so nobody
// can add an entry for something that did not happen.
class AdminAuditService {
public:
    explicit AdminAuditService(std::shared_ptr<cloud::Database> db = {});

private:
    friend class WorkerRecordCleanupService;
    friend class PinAttemptService;
    friend class EmpresaRecordCleanupService;

    // {action, actorUid (the acting identity: account uid or
    // "worker:{id}"), details, timestamp}. With nobody acting in the company
    // "permission-denied" and nothing written; a failed write reaches the
    // caller.
    QCoro::Task<> logEmpresaAction(QString action, QVariantMap details, QString empresaId);
    // The same with an actor the performing service established itself (a
    // device locked out before anyone could prove who they are).
    QCoro::Task<> logEmpresaActionAs(QString actor, QString action, QVariantMap details, QString empresaId);

    std::shared_ptr<cloud::Database> db_;
};

#pragma once

#include "utils/identity_types.h"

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

    // {action, actorUid, details, timestamp}, with the actor the performing
    // service established: the acting identity its operation's access facts
    // name (account uid or "worker:{id}"), or a device locked out before
    // anyone could prove who they are. A failed write reaches the caller.
    QCoro::Task<> logEmpresaActionAs(QString actor, QString action, QVariantMap details, CompanyId empresa);

    std::shared_ptr<cloud::Database> db_;
};

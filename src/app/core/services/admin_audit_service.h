#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <memory>

namespace cloud {
class Database;
}

// Appends entries to a company's administration history
// `empresas/{empresaId}/historial_admin`; nothing reads them back here.
class AdminAuditService {
public:
    explicit AdminAuditService(std::shared_ptr<cloud::Database> db = {});

    // {action, actorUid ("unknown" when signed out), details, timestamp}.
    // A failed write reaches the caller.
    QCoro::Task<> logEmpresaAction(QString action, QVariantMap details, QString empresaId);

private:
    std::shared_ptr<cloud::Database> db_;
};

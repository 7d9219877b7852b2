#include "services/admin_audit_service.h"

#include "services/firestore_paths.h"
#include "services/permission_service.h"

#include "platform/store/database.h"

AdminAuditService::AdminAuditService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{
}

QCoro::Task<> AdminAuditService::logEmpresaAction(QString action, QVariantMap details, QString empresaId)
{
    const QString actor = PermissionService::currentUid().value_or(QStringLiteral("unknown"));
    const QVariantMap entry{
        {QStringLiteral("action"), action},
        {QStringLiteral("actorUid"), actor},
        {QStringLiteral("details"), details},
        {QStringLiteral("timestamp"), cloud::FieldValue::serverTimestamp()},
    };
    co_await db_->collection(FirestorePaths::empresa(empresaId) + QStringLiteral("/historial_admin")).add(entry);
}

#include "services/admin_audit_service.h"

#include "services/firestore_paths.h"
#include "services/access_policy.h"

#include "platform/store/database.h"

AdminAuditService::AdminAuditService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{
}

QCoro::Task<> AdminAuditService::logEmpresaAction(QString action, QVariantMap details, QString empresaId)
{
    const QString actor = co_await AccessPolicy::requireIdentity(empresaId);
    co_await logEmpresaActionAs(actor, action, details, empresaId);
}

QCoro::Task<> AdminAuditService::logEmpresaActionAs(QString actor, QString action, QVariantMap details,
                                                    QString empresaId)
{
    const QVariantMap entry{
        {QStringLiteral("action"), action},
        {QStringLiteral("actorUid"), actor},
        {QStringLiteral("details"), details},
        {QStringLiteral("timestamp"), cloud::FieldValue::serverTimestamp()},
    };
    co_await db_->collection(FirestorePaths::empresa(empresaId) + QStringLiteral("/historial_admin")).add(entry);
}

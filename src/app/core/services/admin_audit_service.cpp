/*
 * Writes one entry per call into the `historial_admin` subcollection of the given company, through
 * the database passed in or else the shared instance.
 */
#include "services/admin_audit_service.h"

#include "services/firestore_paths.h"

#include "platform/store/database.h"

AdminAuditService::AdminAuditService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{
}

QCoro::Task<> AdminAuditService::logEmpresaActionAs(QString actor, QString action, QVariantMap details,
                                                    CompanyId empresa)
{
    // The timestamp is a marker the store resolves, so a wrong device clock does not misdate the
    // entry.
    const QVariantMap entry{
        {QStringLiteral("action"), action},
        {QStringLiteral("actorUid"), actor},
        {QStringLiteral("details"), details},
        {QStringLiteral("timestamp"), cloud::FieldValue::serverTimestamp()},
    };
    co_await db_->collection(FirestorePaths::empresa(empresa) + QStringLiteral("/historial_admin")).add(entry);
}

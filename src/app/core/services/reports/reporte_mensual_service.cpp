#include "services/reports/reporte_mensual_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "utils/worker_identity.h"

#include "platform/store/database.h"
#include "platform/store/snapshots.h"
#include "texts/app_texts.h"

ReporteMensualService::ReporteMensualService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()), calc_(db_)
{}

QCoro::Task<> ReporteMensualService::permitir(QString empresaId, QString trabajadorId)
{
    // A malformed id must not become a path of some other document.
    if (!FirestorePaths::isSegment(empresaId))
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    bool himself = FirestorePaths::isSegment(trabajadorId);
    if (himself)
        himself = co_await AccessPolicy::isWorkerHimself(empresaId, trabajadorId);
    if (himself)
        co_return;
    co_await AccessPolicy::require(empresaId, &CompanyPermissions::canViewRecords);
}

QCoro::Task<std::optional<QVariantMap>> ReporteMensualService::cargarEmpresa(QString empresaId, QString trabajadorId)
{
    co_await permitir(empresaId, trabajadorId);
    const cloud::DocumentSnapshot doc = co_await db_->doc(FirestorePaths::empresa(empresaId)).get();
    if (!doc.exists())
        co_return std::nullopt;
    co_return doc.data();
}

QCoro::Task<WorkerMonthlyReportResult> ReporteMensualService::calcularReporte(std::optional<QVariantMap> empresaData,
                                                                              QString empresaId, PayrollPeriod period,
                                                                              QString trabajadorId,
                                                                              std::optional<QString> workerUid)
{
    co_await permitir(empresaId, trabajadorId);
    co_return co_await calc_.calculateWorkerReport(std::move(empresaData), empresaId, period, trabajadorId,
                                                   std::move(workerUid));
}

QCoro::Task<std::optional<QString>> ReporteMensualService::resolverEmpresaId(QString trabajadorId,
                                                                             std::optional<QString> workerUid,
                                                                             QStringList asignadas)
{
    QStringList candidatas = asignadas;
    const QStringList visibles = co_await FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(trabajadorId);
    for (const QString& id : visibles)
        if (!candidatas.contains(id))
            candidatas.append(id);
    const QStringList claves = buildWorkerLookupKeys(trabajadorId, workerUid);
    const QString uid = workerUid.value_or(QString()).trimmed();
    for (const QString& empresaId : std::as_const(candidatas)) {
        if (!FirestorePaths::isSegment(empresaId))
            continue;
        bool permitida = true;
        try {
            co_await permitir(empresaId, trabajadorId);
        } catch (const AppException&) {
            permitida = false;
        }
        if (!permitida)
            continue;
        const QString base = FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores");
        for (const QString& clave : claves) {
            if (!FirestorePaths::isSegment(clave))
                continue;
            const cloud::DocumentSnapshot doc = co_await db_->doc(base + QLatin1Char('/') + clave).get();
            if (doc.exists())
                co_return empresaId;
        }
        if (!uid.isEmpty()) {
            const cloud::QuerySnapshot porUid =
                co_await db_->collection(base).whereEqualTo(QStringLiteral("uid"), uid).limit(1).get();
            if (!porUid.docs().isEmpty())
                co_return empresaId;
        }
    }
    co_return std::nullopt;
}

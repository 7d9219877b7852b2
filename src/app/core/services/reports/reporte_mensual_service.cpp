#include "services/reports/reporte_mensual_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"

#include "platform/store/database.h"
#include "platform/store/snapshots.h"

ReporteMensualService::ReporteMensualService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()), calc_(db_)
{
}

QCoro::Task<> ReporteMensualService::permitir(QString empresaId, QString trabajadorId)
{
    // A malformed id must not become a path of some other document.
    if (!FirestorePaths::isSegment(empresaId))
        throw AppException(QStringLiteral("Empresa no encontrada"), QStringLiteral("not-found"));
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

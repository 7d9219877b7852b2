/*
 * Answers three questions about a worker's monthly report: the company's document, the company he
 * belongs to, and his figures for a period. Loading and calculating both go through permitir(),
 * which turns the company text into a CompanyId and then runs the access check in permitirEn().
 * The company search calls permitirEn() directly, because there a refusal only rules out one
 * candidate. The calculation service works on the same database object as the reads here.
 */
#include "services/reports/reporte_mensual_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "utils/worker_identity.h"

#include "platform/store/database.h"
#include "platform/store/snapshots.h"
#include "texts/app_texts.h"

// calc_ is built from db_, not from the parameter, which has been moved from by then. This relies
// on db_ being declared before calc_ in the class.
ReporteMensualService::ReporteMensualService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()), calc_(db_)
{}

QCoro::Task<CompanyId> ReporteMensualService::permitir(QString empresaId, QString trabajadorId)
{
    // A malformed id must not become a path of some other document.
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    co_await permitirEn(*empresa, trabajadorId);
    co_return *empresa;
}

// Returning normally means access is granted; a refusal leaves as an exception. The worker himself
// passes without the company permission, and a text that gives no WorkerId goes straight to the
// permission check.
QCoro::Task<> ReporteMensualService::permitirEn(CompanyId empresa, QString trabajadorId)
{
    AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    if (const std::optional<WorkerId> trabajador = WorkerId::from(trabajadorId.trimmed())) {
        const bool himself = co_await access.isWorkerHimself(*trabajador);
        if (himself)
            co_return;
    }
    access.require(&CompanyPermissions::canViewRecords);
}

QCoro::Task<std::optional<QVariantMap>> ReporteMensualService::cargarEmpresa(QString empresaId, QString trabajadorId)
{
    const CompanyId empresa = co_await permitir(empresaId, trabajadorId);
    const cloud::DocumentSnapshot doc = co_await db_->doc(FirestorePaths::empresa(empresa)).get();
    if (!doc.exists())
        co_return std::nullopt;
    co_return doc.data();
}

QCoro::Task<WorkerMonthlyReportResult> ReporteMensualService::calcularReporte(std::optional<QVariantMap> empresaData,
                                                                              QString empresaId, PayrollPeriod period,
                                                                              QString trabajadorId,
                                                                              std::optional<QString> workerUid)
{
    // The returned id is not needed here: the call is awaited so that a refusal raises before the
    // calculation starts.
    co_await permitir(empresaId, trabajadorId);
    co_return co_await calc_.calculateWorkerReport(std::move(empresaData), empresaId, period, trabajadorId,
                                                   std::move(workerUid));
}

QCoro::Task<std::optional<QString>> ReporteMensualService::resolverEmpresaId(QString trabajadorId,
                                                                             std::optional<QString> workerUid,
                                                                             QStringList asignadas)
{
    // Assigned companies keep their place at the front and visible ones are added once: assigned
    // A, B and visible B, C give A, B, C.
    QStringList candidatas = asignadas;
    const QStringList visibles = co_await FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(trabajadorId);
    for (const QString& id : visibles)
        if (!candidatas.contains(id))
            candidatas.append(id);
    const QStringList claves = buildWorkerLookupKeys(trabajadorId, workerUid);
    const QString uid = workerUid.value_or(QString()).trimmed();
    // Each key that can name a worker document, checked once.
    QList<WorkerId> documentos;
    for (const QString& clave : claves)
        if (const std::optional<WorkerId> id = WorkerId::from(clave))
            documentos.append(*id);
    for (const QString& empresaId : std::as_const(candidatas)) {
        const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
        if (!empresa)
            continue;
        bool permitida = true;
        try {
            // Only an AppException passes the company over; an exception of another type ends the
            // whole search.
            co_await permitirEn(*empresa, trabajadorId);
        } catch (const AppException&) {
            permitida = false;
        }
        if (!permitida)
            continue;
        const QString base = FirestorePaths::trabajadores(*empresa);
        // The first hit ends the search, so candidate order decides when several companies hold
        // the worker.
        for (const WorkerId& documento : documentos) {
            const cloud::DocumentSnapshot doc = co_await db_->doc(FirestorePaths::trabajador(*empresa, documento)).get();
            if (doc.exists())
                co_return empresaId;
        }
        // A blank uid must not reach the query, where it would match documents whose "uid" is
        // blank. One result is enough, as only existence matters.
        if (!uid.isEmpty()) {
            const cloud::QuerySnapshot porUid =
                co_await db_->collection(base).whereEqualTo(QStringLiteral("uid"), uid).limit(1).get();
            if (!porUid.docs().isEmpty())
                co_return empresaId;
        }
    }
    co_return std::nullopt;
}

/*
 * Deletes a company and then the traces of it kept elsewhere. The first stage, subcollections
 * followed by the company document, must succeed, and an exception there reaches the caller. The
 * second stage clears profile lists, access codes and stored files, and turns each failure into a
 * warning in the result. The order matters because the right to delete comes from the company
 * document, which is therefore removed after everything beneath it.
 */
#include "services/company/empresa_deletion_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/company/empresa_record_cleanup_service.h"
#include "services/company/empresa_settings_service.h"
#include "services/firestore_paths.h"

#include "platform/storage/file_storage.h"
#include "platform/store/database.h"
#include "texts/app_texts.h"

const UserText EmpresaDeletionService::kSinPermiso = &AppTexts::sinPermisoEliminarEmpresa;

namespace {

const QLoggingCategory& deletionLog()
{
    return logChannel("EmpresaDeletionService");
}

}  // namespace

// Deleting a document in Firestore does not delete its subcollections, so each one has to be named
// here. A new subcollection under a company must be added, or its documents stay behind after the
// deletion.
const QStringList& EmpresaDeletionService::subcollections()
{
    static const QStringList list{"trabajadores", "categorias",          "registros",    "ubicaciones",
                                  "members",      "monthly_report_runs", "pin_attempts", "historial_admin"};
    return list;
}

// Without a store of its own the service takes the registered one at construction, so that one
// must exist by then.
EmpresaDeletionService::EmpresaDeletionService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{}

QCoro::Task<EmpresaDeletionResult> EmpresaDeletionService::eliminarEmpresa(QString empresaId)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("invalid-argument"));
    // Asked once, while the company document that grants the right exists.
    co_await AccessPolicy::require(*empresa, access_rules::kCompanyDeletionRight, kSinPermiso);

    const QString base = FirestorePaths::empresa(*empresa);
    for (const QString& name : subcollections()) {
        const cloud::Query pass =
            db_->collection(base + QLatin1Char('/') + name).limit(EmpresaRecordCleanupService::kPassSize);
        // The same limited query runs again until it finds nothing, which ends only because every
        // document it returned has been removed in between. With a pass size of 300, for example,
        // 700 documents would take passes of 300, 300 and 100, then an empty read.
        for (;;) {
            const cloud::QuerySnapshot snap = co_await pass.get();
            if (snap.empty())
                break;
            QList<cloud::DocumentReference> refs;
            for (const cloud::DocumentSnapshot& doc : snap.docs())
                refs.append(doc.reference());
            int deleted = 0;
            co_await EmpresaRecordCleanupService::removeInBatches(*db_, refs, &deleted);
        }
    }
    // Last of the required steps: if a pass above throws, the company document is still there, so
    // the access check can succeed again and a repeated call continues with what is left.
    co_await db_->doc(base).remove();

    // The company is gone: what follows is tidying, and its failures are
    // warnings rather than errors.
    EmpresaDeletionResult result;
    // Each tidying step has its own try block, so a failure in one does not keep the others from
    // running, and the result can carry up to three warnings.
    try {
        co_await removeFromProfiles(empresaId);
    } catch (const std::exception& e) {
        qCWarning(deletionLog()).noquote() << "No se pudo quitar la empresa de los perfiles" << e.what();
        result.warnings.append(&AppTexts::avisoEmpresaNoQuitadaDePerfiles);
    }
    try {
        co_await releaseAccessCodes(empresaId);
    } catch (const std::exception& e) {
        qCWarning(deletionLog()).noquote() << "No se pudo liberar el código de la empresa" << e.what();
        result.warnings.append(&AppTexts::avisoCodigoEmpresaNoLiberado);
    }
    try {
        co_await removeStoredFiles(empresaId);
    } catch (const std::exception& e) {
        qCWarning(deletionLog()).noquote() << "No se pudieron borrar los archivos de la empresa" << e.what();
        result.warnings.append(&AppTexts::avisoArchivosEmpresaNoBorrados);
    }
    co_return result;
}

// A profile that names the company in two lists is found and updated once for each, in separate
// rounds. Only this company's id is taken out of the array; other companies in it stay.
QCoro::Task<> EmpresaDeletionService::removeFromProfiles(QString empresaId)
{
    // Each list by its own index, never a scan of every profile.
    static const QStringList kLists{"empresasAdmin", "empresasTrabajo", "membershipCompanyIds"};
    for (const QString& field : kLists) {
        const cloud::QuerySnapshot hits = co_await db_->collectionGroup(QStringLiteral("perfil"))
                                              .where(field, cloud::FilterOp::ArrayContains, empresaId)
                                              .get();
        QList<cloud::DocumentReference> refs;
        for (const cloud::DocumentSnapshot& doc : hits.docs())
            refs.append(doc.reference());
        // Splits the hits into batches of at most the pass size; mid() returns a shorter piece at
        // the end. Each batch commits by itself, so an exception leaves earlier ones applied.
        for (qsizetype from = 0; from < refs.size(); from += EmpresaRecordCleanupService::kPassSize) {
            cloud::WriteBatch batch = db_->batch();
            for (const cloud::DocumentReference& ref : refs.mid(from, EmpresaRecordCleanupService::kPassSize)) {
                const QVariantMap change{{field, cloud::FieldValue::arrayRemove(QVariantList{empresaId})}};
                batch.update(ref, change);
            }
            co_await batch.commit();
        }
    }
}

// Collects the references from one query and leaves the splitting into batches to the cleanup
// service. No reservations simply means an empty list.
QCoro::Task<> EmpresaDeletionService::releaseAccessCodes(QString empresaId)
{
    // Every reservation that names the company, not only its current code:
    // a code left reserved could never be taken by another company.
    const cloud::QuerySnapshot held = co_await db_->collection(EmpresaSettingsService::kCodigosCollection)
                                          .where(QStringLiteral("empresaId"), cloud::FilterOp::Equal, empresaId)
                                          .get();
    QList<cloud::DocumentReference> refs;
    for (const cloud::DocumentSnapshot& doc : held.docs())
        refs.append(doc.reference());
    int released = 0;
    co_await EmpresaRecordCleanupService::removeInBatches(*db_, refs, &released);
}

// Walks the folders with a queue instead of recursion: files at the current level are removed and
// subfolders join the end. For company "e1", listing "trabajadores/e1" may add
// "trabajadores/e1/w1", which is handled in a later round. The first exception stops the walk,
// leaving the remaining files in place and producing the caller's warning.
QCoro::Task<> EmpresaDeletionService::removeStoredFiles(QString empresaId)
{
    auto& storage = platform::FileStorage::instance();
    // Logos under empresas/{id}/, worker photos under trabajadores/{id}/{worker}/.
    QStringList folders{QStringLiteral("empresas/") + empresaId, QStringLiteral("trabajadores/") + empresaId};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeFirst();
        const platform::StorageListResult listing = co_await storage.listAll(folder);
        for (const QString& item : listing.items)
            co_await storage.remove(item);
        folders.append(listing.prefixes);
    }
}

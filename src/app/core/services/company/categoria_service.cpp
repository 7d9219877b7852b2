/*
 * Reads and edits the category documents of one company, or of the top-level collection when no
 * company is given. Each public write passes requireManage() first, except ensureMetadata(), which
 * quietly does nothing for people without the right. Order and active state are each stored under
 * two keys, and the writes here set both keys together. New categories go after the largest
 * existing order value.
 */
#include "services/company/categoria_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"

#include "platform/store/database.h"
#include "texts/app_texts.h"

#include <algorithm>

const UserText CategoriaService::kSinPermiso = &AppTexts::sinPermisoCategorias;

namespace {

// Separates "no company" from "a company text that is not a valid id". Null or empty means the
// top-level collection; any other text that yields no CompanyId is refused and does not fall back
// to the super administrator's rule.
bool enEmpresa(const std::optional<QString>& empresaId)
{
    return empresaId && !empresaId->isEmpty();
}

}  // namespace

// The company id and the path are computed from the stored member, since the parameter has been
// moved from. This relies on empresaId_ being declared before them in the class.
CategoriaService::CategoriaService(std::optional<QString> empresaId, std::shared_ptr<cloud::Database> db)
    : empresaId_(std::move(empresaId)),
      empresa_(enEmpresa(empresaId_) ? CompanyId::from(empresaId_->trimmed()) : std::nullopt),
      path_(CategoriaEmpresa::categoriasPath(empresaId_)),
      db_(std::move(db))
{}

// The member is mutable so that const methods can keep the store they fetched; holding a shared
// pointer keeps it alive between calls.
cloud::Database& CategoriaService::database() const
{
    // Taken when first used, so a screen can be built before a store is.
    if (!db_)
        db_ = cloud::Database::instance().shared_from_this();
    return *db_;
}

cloud::Query CategoriaService::query() const
{
    return database().collection(path_);
}

// Follows the same three cases as requireManage() but answers false where that one raises, so a
// change to one rule has to be made in both.
QCoro::Task<bool> CategoriaService::puedeGestionar() const
{
    if (!enEmpresa(empresaId_)) {
        const bool superAdministrator = co_await AccessPolicy::isSuperAdministrator();
        co_return superAdministrator;
    }
    if (!empresa_)
        co_return false;
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(*empresa_);
    co_return rights.canManageCategories;
}

QCoro::Task<> CategoriaService::requireManage() const
{
    if (!enEmpresa(empresaId_)) {
        co_await AccessPolicy::requireSuperAdministrator(kSinPermiso);
        co_return;
    }
    // deny() has to raise here: the line after it dereferences empresa_, which is empty in this
    // case.
    if (!empresa_)
        AccessPolicy::deny(kSinPermiso);
    co_await AccessPolicy::require(*empresa_, &CompanyPermissions::canManageCategories, kSinPermiso);
}

QString CategoriaService::validName(const QString& nombre)
{
    const QString trimmed = nombre.trimmed();
    if (trimmed.isEmpty())
        throw AppException(&AppTexts::nombreCategoriaObligatorio, QStringLiteral("invalid-argument"));
    return trimmed;
}

// The repairs are computed before the right is looked up, so consistent data costs no access
// check. Batches commit one by one, and a failure in a later one leaves the earlier repairs
// stored.
QCoro::Task<bool> CategoriaService::ensureMetadata(QList<CategoriaEmpresa> delivered) const
{
    const auto repairs = CategoriaEmpresa::metadataRepairs(delivered);
    if (repairs.isEmpty())
        co_return false;
    // Viewers see the computed values; only a manager stores them.
    const bool manages = co_await puedeGestionar();
    if (!manages)
        co_return false;
    for (qsizetype from = 0; from < repairs.size(); from += cloud::WriteBatch::kMaxOperations) {
        cloud::WriteBatch batch = database().batch();
        for (const auto& [id, fix] : repairs.mid(from, cloud::WriteBatch::kMaxOperations))
            batch.update(database().doc(path_ + QLatin1Char('/') + id), fix);
        co_await batch.commit();
    }
    co_return true;
}

QCoro::Task<> CategoriaService::saveOrder(QStringList idsInOrder) const
{
    co_await requireManage();
    for (qsizetype from = 0; from < idsInOrder.size(); from += cloud::WriteBatch::kMaxOperations) {
        cloud::WriteBatch batch = database().batch();
        const qsizetype end = std::min<qsizetype>(idsInOrder.size(), from + cloud::WriteBatch::kMaxOperations);
        for (qsizetype i = from; i < end; ++i) {
            // The index runs over the whole list, not the batch, so numbering continues across
            // batches: with a step of 1000 the third id gets 3000 whichever batch holds it.
            const qint64 order = qint64(i + 1) * CategoriaEmpresa::kOrderStep;
            const QVariantMap fields{{QStringLiteral("sortOrder"), order}, {QStringLiteral("orden"), order}};
            batch.update(database().doc(path_ + QLatin1Char('/') + idsInOrder[i]), fields);
        }
        co_await batch.commit();
    }
}

// Both keys change in a single update, so readers of either one see the same state.
QCoro::Task<> CategoriaService::setActiva(QString id, bool activa) const
{
    co_await requireManage();
    const QVariantMap fields{{QStringLiteral("isActive"), activa}, {QStringLiteral("activo"), activa}};
    co_await database().doc(path_ + QLatin1Char('/') + id).update(fields);
}

QCoro::Task<> CategoriaService::eliminar(QString id) const
{
    co_await requireManage();
    co_await database().doc(path_ + QLatin1Char('/') + id).remove();
}

// The document's position is passed along with its data to sortOrderFor(). With values 1000 and
// 3000 the result is 4000; starting from 0 means the result is never below one step.
QCoro::Task<qint64> CategoriaService::nextSortOrder() const
{
    const cloud::QuerySnapshot snap = co_await database().collection(path_).get();
    if (snap.empty())
        co_return CategoriaEmpresa::kOrderStep;
    qint64 largest = 0;
    int i = 0;
    for (const cloud::DocumentSnapshot& doc : snap.docs())
        largest = std::max(largest, CategoriaEmpresa::sortOrderFor(doc.data(), i++));
    co_return largest + CategoriaEmpresa::kOrderStep;
}

// The name is checked first, so an empty one fails before any store access. The reference gets its
// id before the write, which lets the id be returned without reading the document back.
QCoro::Task<QString> CategoriaService::crear(QString nombre, quint32 argb) const
{
    const QString name = validName(nombre);
    co_await requireManage();
    const qint64 order = co_await nextSortOrder();
    const cloud::DocumentReference ref = database().collection(path_).doc();
    const QVariantMap data{
        {QStringLiteral("nombre"), name},     {QStringLiteral("color_hex"), CategoriaEmpresa::toHex(argb)},
        {QStringLiteral("isActive"), true},   {QStringLiteral("activo"), true},
        {QStringLiteral("sortOrder"), order}, {QStringLiteral("orden"), order}};
    co_await ref.set(data);
    co_return ref.id();
}

QCoro::Task<> CategoriaService::actualizar(QString id, QString nombre, quint32 argb) const
{
    const QString name = validName(nombre);
    co_await requireManage();
    const QVariantMap fields{{QStringLiteral("nombre"), name},
                             {QStringLiteral("color_hex"), CategoriaEmpresa::toHex(argb)}};
    co_await database().doc(path_ + QLatin1Char('/') + id).update(fields);
}

#include "services/access_policy.h"

#include "errors/app_exception.h"
#include "models/company_member_model.h"
#include "models/user_model.h"
#include "services/firestore_paths.h"
#include "services/firestore_trace.h"
#include "session/auth_provider.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

namespace {

const QString kWorkerPrefix = QStringLiteral("worker:");

bool listHolds(const cloud::DocumentSnapshot& doc, const QString& key, const QString& value)
{
    if (value.isEmpty())
        return false;
    const QVariant list = doc.value(key);
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant& v : list.toList())
        if (v.typeId() == QMetaType::QString && v.toString().trimmed() == value)
            return true;
    return false;
}

bool ownerKeyIs(const cloud::DocumentSnapshot& doc, const QString& uid)
{
    if (uid.isEmpty())
        return false;
    for (const QString& key :
         {QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"), QStringLiteral("legacySuperAdminUid")}) {
        const QVariant v = doc.value(key);
        if (v.typeId() == QMetaType::QString && v.toString().trimmed() == uid)
            return true;
    }
    return false;
}

// A worker document that stands for a person who may still act there.
bool activeWorker(const cloud::DocumentSnapshot& doc)
{
    if (!doc.exists())
        return false;
    const QVariant activo = doc.value(QStringLiteral("activo"));
    return activo.typeId() != QMetaType::Bool || activo.toBool();
}

// One read that may fail without failing the question: a source that cannot
// be read grants nothing.
QCoro::Task<std::optional<cloud::DocumentSnapshot>> tryGet(QString path)
{
    try {
        firestore_trace::get(path, QStringLiteral("PermissionService.getCompanyPermissions"));
        cloud::DocumentSnapshot snap = co_await cloud::Database::instance().doc(path).get();
        firestore_trace::okDocument(path, snap.exists());
        co_return snap;
    } catch (const std::exception& e) {
        firestore_trace::error(path, e);
    }
    co_return std::nullopt;
}

CompanyPermissions supervisorRights()
{
    CompanyPermissions p;
    p.isCompanyAdmin = p.canViewWorkers = p.canViewRecords = p.canApproveRecords = p.canEditWorkers = true;
    return p;
}

// The worker session of this device in that company, when its worker
// document confirms it; empty otherwise.
QCoro::Task<QString> confirmedSessionWorker(QString empresaId)
{
    const QString sesionEmpresa = AuthProvider::empresaId.value_or(QString()).trimmed();
    const QString worker = AuthProvider::workerId.value_or(QString()).trimmed();
    if (sesionEmpresa != empresaId || !FirestorePaths::isSegment(worker))
        co_return QString();
    const auto doc = co_await tryGet(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + worker);
    co_return doc&& activeWorker(*doc) ? worker : QString();
}

}  // namespace

QString AccessPolicy::Identity::actor() const
{
    return uid.isEmpty() ? workerActor(workerId) : uid;
}

QString AccessPolicy::workerActor(const QString& workerId)
{
    return kWorkerPrefix + workerId;
}

std::optional<QString> AccessPolicy::accountUid()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (!accounts)
        return std::nullopt;
    const auto user = accounts->currentUser();
    if (!user || user->uid.trimmed().isEmpty())
        return std::nullopt;
    return user->uid.trimmed();
}

QCoro::Task<std::optional<AccessPolicy::Identity>> AccessPolicy::identityIn(QString empresaId)
{
    empresaId = empresaId.trimmed();
    Identity who;
    who.empresaId = empresaId;
    who.uid = accountUid().value_or(QString());
    if (FirestorePaths::isSegment(empresaId))
        who.workerId = co_await confirmedSessionWorker(empresaId);
    if (who.uid.isEmpty() && who.workerId.isEmpty())
        co_return std::nullopt;
    co_return who;
}

QCoro::Task<CompanyPermissions> AccessPolicy::rightsIn(QString empresaId)
{
    const auto who = co_await identityIn(empresaId);
    if (!who)
        co_return CompanyPermissions{};
    co_return co_await rightsOf(*who);
}

QCoro::Task<CompanyPermissions> AccessPolicy::rightsOf(Identity who)
{
    const QString empresaId = who.empresaId;
    CompanyPermissions rights;
    rights.canCreateCompanies = !who.uid.isEmpty();
    if (!FirestorePaths::isSegment(empresaId))
        co_return rights;

    const auto company = co_await tryGet(FirestorePaths::empresa(empresaId));
    if (!company || !company->exists())
        co_return rights;

    if (FirestorePaths::isSegment(who.uid)) {
        if (ownerKeyIs(*company, who.uid))
            co_return CompanyPermissions::all();
        bool supervises = listHolds(*company, QStringLiteral("admins"), who.uid);
        if (!supervises) {
            const auto perfil = co_await tryGet(FirestorePaths::perfil(who.uid));
            supervises = perfil && listHolds(*perfil, QStringLiteral("empresasAdmin"), empresaId);
        }
        if (supervises)
            rights |= supervisorRights();
        const auto member = co_await tryGet(FirestorePaths::empresa(empresaId) + QStringLiteral("/members/") + who.uid);
        if (member && member->exists()) {
            const CompanyMemberModel membership = CompanyMemberModel::fromMap(who.uid, member->data());
            if (membership.isActiveSuperUser())
                rights |= CompanyPermissions::forMembership(membership);
        }
    }
    if (!who.workerId.isEmpty() && listHolds(*company, QStringLiteral("adminWorkerIds"), who.workerId))
        rights |= supervisorRights();
    co_return rights;
}

QCoro::Task<QString> AccessPolicy::require(QString empresaId, Right right, QString message)
{
    const auto who = co_await identityIn(empresaId);
    if (!who)
        deny(message);
    const CompanyPermissions rights = co_await rightsOf(*who);
    if (!(rights.*right))
        deny(message);
    co_return who->actor();
}

QCoro::Task<QString> AccessPolicy::requireIdentity(QString empresaId, QString message)
{
    const auto who = co_await identityIn(empresaId);
    if (!who)
        deny(message);
    co_return who->actor();
}

QCoro::Task<bool> AccessPolicy::isSuperAdministrator()
{
    const auto uid = accountUid();
    if (!uid || !FirestorePaths::isSegment(*uid))
        co_return false;
    const auto perfil = co_await tryGet(FirestorePaths::perfil(*uid));
    co_return perfil && perfil->exists() && UserModel::fromMap(*uid, perfil->data()).isSuperAdmin();
}

QCoro::Task<QString> AccessPolicy::requireSuperAdministrator(QString message)
{
    const bool holds = co_await isSuperAdministrator();
    if (!holds)
        deny(message);
    co_return *accountUid();
}

QCoro::Task<bool> AccessPolicy::isWorkerHimself(QString empresaId, QString workerId)
{
    empresaId = empresaId.trimmed();
    workerId = workerId.trimmed();
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(workerId))
        co_return false;
    const auto who = co_await identityIn(empresaId);
    if (!who)
        co_return false;
    if (who->workerId == workerId)
        co_return true;
    if (who->uid.isEmpty())
        co_return false;
    const auto doc = co_await tryGet(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + workerId);
    if (!doc || !activeWorker(*doc))
        co_return false;
    const QVariant linked = doc->value(QStringLiteral("uid"));
    co_return linked.typeId() == QMetaType::QString&& linked.toString().trimmed() == who->uid;
}

void AccessPolicy::deny(const QString& message)
{
    throw AppException(message, kPermissionDenied);
}

#include "services/permission_service.h"

#include "models/stored_value.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/firestore_trace.h"
#include "services/membership_service.h"
#include "session/auth_provider.h"

#include "platform/store/database.h"

namespace {

bool listHolds(const cloud::DocumentSnapshot& doc, const QString& key, const QString& value)
{
    if (value.isEmpty())
        return false;
    const QVariant list = doc.value(key);
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant& v : list.toList())
        if (v.typeId() == QMetaType::QString && v.toString() == value)
            return true;
    return false;
}

bool ownerKeyIs(const cloud::DocumentSnapshot& doc, const QString& uid)
{
    if (uid.isEmpty())
        return false;
    for (const QString& key : {QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"),
                              QStringLiteral("legacySuperAdminUid")}) {
        const QVariant v = doc.value(key);
        if (v.typeId() == QMetaType::QString && v.toString().trimmed() == uid)
            return true;
    }
    return false;
}

UserModel supervisorOf(const QString& empresaId)
{
    return UserModel::empty().copyWith(UserRole::admin, QStringList{empresaId}, QStringList{empresaId});
}

}  // namespace

std::optional<QString> PermissionService::currentUid()
{
    return FirestoreSyncService::currentUid();
}

QCoro::Task<std::optional<UserModel>> PermissionService::getCurrentUser()
{
    const auto uid = currentUid();
    if (!uid)
        co_return std::nullopt;
    co_return co_await FirestoreSyncService::obtenerUsuario(*uid);
}

QCoro::Task<CompanyPermissions> PermissionService::getCompanyPermissions(QString empresaId)
{
    const QString empresa = empresaId.trimmed();
    const std::optional<UserModel> perfil = co_await getCurrentUser();
    const QString uid = currentUid().value_or(QString()).trimmed();

    const CompanyPermissions propios = CompanyPermissions::forUser(perfil, empresa);
    if (propios.isCompanyAdmin || empresa.isEmpty())
        co_return propios;

    // The company's own lists confirm an account promoted or owning the
    // company whose profile lags behind, and a supervisor session remembered
    // on this device; nothing is granted from the device alone.
    std::optional<cloud::DocumentSnapshot> companyDoc;
    const QString path = FirestorePaths::empresa(empresa);
    try {
        firestore_trace::get(path, QStringLiteral("PermissionService.getCompanyPermissions"));
        companyDoc = co_await cloud::Database::instance().doc(path).get();
        firestore_trace::okDocument(path, companyDoc->exists());
    } catch (const std::exception& e) {
        firestore_trace::error(path, e);
    }

    if (companyDoc && companyDoc->exists()) {
        const bool cuentaEnLista = listHolds(*companyDoc, QStringLiteral("admins"), uid) || ownerKeyIs(*companyDoc, uid);
        if (perfil && cuentaEnLista) {
            QStringList admin = perfil->empresasAdmin;
            admin.append(empresa);
            co_return CompanyPermissions::forUser(perfil->copyWith(perfil->rol, admin), empresa);
        }
        const QString sesionEmpresa = AuthProvider::empresaId.value_or(QString()).trimmed();
        const QString sesionWorker = AuthProvider::workerId.value_or(QString()).trimmed();
        if ((AuthProvider::esAdmin || AuthProvider::workspaceAdminDisponible) && sesionEmpresa == empresa
            && (listHolds(*companyDoc, QStringLiteral("adminWorkerIds"), sesionWorker) || cuentaEnLista)) {
            co_return CompanyPermissions::forUser(supervisorOf(empresa), empresa);
        }
    }

    if (!perfil)
        co_return CompanyPermissions::forUser(UserModel::empty(), empresa);

    const QString memberPath = path + QStringLiteral("/members/") + uid;
    try {
        firestore_trace::get(memberPath, QStringLiteral("PermissionService.getCompanyPermissions"));
        const auto membership = co_await MembershipService::getMembership(empresa, uid);
        firestore_trace::okDocument(memberPath, membership.has_value());
        if (membership && membership->isActiveSuperUser())
            co_return CompanyPermissions::forMembership(*membership);
    } catch (const std::exception& e) {
        firestore_trace::error(memberPath, e);
    }
    co_return propios;
}

QCoro::Task<bool> PermissionService::isSuperAdmin()
{
    const auto perfil = co_await getCurrentUser();
    co_return perfil && perfil->isSuperAdmin();
}

QCoro::Task<bool> PermissionService::canManageAdmins(QString empresaId)
{
    const CompanyPermissions p = co_await getCompanyPermissions(empresaId);
    co_return p.canManageAdmins;
}

/*
 * Answers who is signed in and what that account may do, passing profile reads to
 * FirestoreSyncService and company rights to AccessPolicy. It keeps no state, so each call asks
 * again.
 */
#include "services/permission_service.h"

#include "services/access_policy.h"

#include "services/firestore_sync_service.h"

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
    // A text that names no company holds no rights.
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId.trimmed());
    // Default permissions are returned without consulting AccessPolicy.
    if (!empresa)
        co_return CompanyPermissions{};
    co_return co_await AccessPolicy::rightsIn(*empresa);
}

QCoro::Task<bool> PermissionService::isSuperAdmin()
{
    const auto perfil = co_await getCurrentUser();
    // Signed out or without a profile, the answer is false.
    co_return perfil && perfil->isSuperAdmin();
}

QCoro::Task<bool> PermissionService::canManageAdmins(QString empresaId)
{
    const CompanyPermissions p = co_await getCompanyPermissions(empresaId);
    co_return p.canManageAdmins;
}

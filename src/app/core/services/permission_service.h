#pragma once

#include "services/company_permissions.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// The rights of the signed-in user in a company, from its profile, the
// company's own administrator lists, a supervisor session on this device
// (only once the store confirms it) and an active super-user membership.
class PermissionService {
public:
    PermissionService() = delete;

    static std::optional<QString> currentUid();
    // None when signed out or when the account has no profile.
    static QCoro::Task<std::optional<UserModel>> getCurrentUser();
    // A failing profile read reaches the caller; any other failed read only
    // withholds the rights it would have confirmed.
    static QCoro::Task<CompanyPermissions> getCompanyPermissions(QString empresaId);
    static QCoro::Task<bool> isSuperAdmin();
    static QCoro::Task<bool> canManageAdmins(QString empresaId);
};

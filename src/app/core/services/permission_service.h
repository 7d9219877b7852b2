#pragma once

#include "services/company_permissions.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// The signed-in account and its profile, and its rights in a company as
// AccessPolicy gives them (the one place that decides rights).
class PermissionService {
public:
    PermissionService() = delete;

    static std::optional<QString> currentUid();
    // None when signed out or when the account has no profile.
    static QCoro::Task<std::optional<UserModel>> getCurrentUser();
    // AccessPolicy::rightsIn: a failed read withholds the rights it would
    // have confirmed.
    static QCoro::Task<CompanyPermissions> getCompanyPermissions(QString empresaId);
    static QCoro::Task<bool> isSuperAdmin();
    static QCoro::Task<bool> canManageAdmins(QString empresaId);
};

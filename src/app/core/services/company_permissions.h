#pragma once

#include "models/company_member_model.h"
#include "models/user_model.h"

#include <QString>

#include <optional>

// What the signed-in user may do in one company. Screens start from a value
// that allows nothing and offer an action only when its flag is set.
class CompanyPermissions {
public:
    bool isSuperAdmin = false;
    bool isCompanyAdmin = false;
    bool canViewWorkers = false;
    bool canViewRecords = false;
    bool canApproveRecords = false;
    bool canCreateWorkers = false;
    bool canEditWorkers = false;
    bool canActivateWorkers = false;
    bool canDeleteWorkers = false;
    bool canReorderWorkers = false;
    bool canBulkApproveRecords = false;
    bool canEditRecords = false;
    bool canViewCategories = false;
    bool canManageCategories = false;
    bool canManageAdmins = false;
    bool canEditCompanySettings = false;
    bool canCreateCompanies = false;

    // From the profile alone. A user supervises only the companies in its own
    // "empresasAdmin", whatever its role; a super administrator holds the
    // company-wide rights only there too. `isSuperAdmin` (the role label) and
    // `canCreateCompanies` follow the role and need no company.
    static CompanyPermissions forUser(const std::optional<UserModel>& user,
                                      const std::optional<QString>& empresaId = std::nullopt);
    static CompanyPermissions forMembership(const CompanyMemberModel& membership);

    // Every flag set: the owner of a company.
    static CompanyPermissions all();

    // The seventeen flags in their fixed order (tests, logs).
    QList<bool> flags() const;

    // Each flag set when it is set in either.
    CompanyPermissions& operator|=(const CompanyPermissions& other);

    bool operator==(const CompanyPermissions&) const = default;
};

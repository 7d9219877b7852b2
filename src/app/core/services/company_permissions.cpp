/*
 * Works out what a person may do in one company, either from the user's role and company list or
 * from a membership's own permissions. The two factories fill the same set of flags, and
 * operator|= can merge their results so that a right from either source counts. Merging, granting
 * everything and listing all walk one shared table of member pointers.
 */
#include "services/company_permissions.h"

CompanyPermissions CompanyPermissions::forUser(const std::optional<UserModel>& user,
                                               const std::optional<QString>& empresaId)
{
    CompanyPermissions p;
    if (!user)
        return p;
    const QString empresa = empresaId.value_or(QString()).trimmed();
    p.isSuperAdmin = user->isSuperAdmin();
    // A blank company id never matches, even if the user's list holds an empty entry.
    p.isCompanyAdmin = !empresa.isEmpty() && user->empresasAdmin.contains(empresa);
    // Anyone may create a company and so become a super administrator; the
    // role alone must not open other people's companies.
    const bool ownCompanySuperAdmin = p.isSuperAdmin && p.isCompanyAdmin;

    // Two tiers follow. A plain administrator of "A" gets these four rights there; the next three
    // lines also need the super administrator role. A super administrator who lists only "A" and
    // asks about "B" gets none of them, just canCreateCompanies.
    p.canViewWorkers = p.canViewRecords = p.canApproveRecords = p.canEditWorkers = p.isCompanyAdmin;
    p.canCreateWorkers = p.canActivateWorkers = p.canDeleteWorkers = p.canReorderWorkers = ownCompanySuperAdmin;
    p.canBulkApproveRecords = p.canEditRecords = p.canViewCategories = p.canManageCategories = ownCompanySuperAdmin;
    p.canManageAdmins = p.canEditCompanySettings = ownCompanySuperAdmin;
    p.canCreateCompanies = p.isSuperAdmin;
    return p;
}

// One membership permission can open several flags. canDeleteWorkers and the two role flags are
// not set here, so a membership alone does not grant them.
CompanyPermissions CompanyPermissions::forMembership(const CompanyMemberModel& membership)
{
    const CompanyMemberPermissions& m = membership.permissions;
    CompanyPermissions p;
    p.canViewWorkers = m.canManageWorkers;
    // Approving implies seeing the records, and viewing reports is enough to see them without
    // being able to approve or edit.
    p.canViewRecords = m.canApproveRecords || m.canViewReports;
    p.canApproveRecords = m.canApproveRecords;
    p.canCreateWorkers = m.canManageWorkers;
    p.canEditWorkers = m.canManageWorkers;
    p.canActivateWorkers = m.canManageWorkers;
    p.canReorderWorkers = m.canManageWorkers;
    p.canBulkApproveRecords = m.canApproveRecords;
    p.canEditRecords = m.canApproveRecords;
    // Someone who manages workers can see the categories, but changing them takes
    // canManageCategories.
    p.canViewCategories = m.canManageCategories || m.canManageWorkers;
    p.canManageCategories = m.canManageCategories;
    p.canManageAdmins = m.canManageAdmins;
    p.canEditCompanySettings = m.canEditCompanySettings;
    p.canCreateCompanies = m.canCreateCompanies;
    return p;
}

namespace {

using Flag = bool CompanyPermissions::*;

// A new permission must be added here too, or all(), operator|= and flags() will silently pass
// over it. The order is also the order of the list flags() returns, so moving an entry changes
// what each position means to its readers.
constexpr Flag kFlags[] = {
    &CompanyPermissions::isSuperAdmin,          &CompanyPermissions::isCompanyAdmin,
    &CompanyPermissions::canViewWorkers,        &CompanyPermissions::canViewRecords,
    &CompanyPermissions::canApproveRecords,     &CompanyPermissions::canCreateWorkers,
    &CompanyPermissions::canEditWorkers,        &CompanyPermissions::canActivateWorkers,
    &CompanyPermissions::canDeleteWorkers,      &CompanyPermissions::canReorderWorkers,
    &CompanyPermissions::canBulkApproveRecords, &CompanyPermissions::canEditRecords,
    &CompanyPermissions::canViewCategories,     &CompanyPermissions::canManageCategories,
    &CompanyPermissions::canManageAdmins,       &CompanyPermissions::canEditCompanySettings,
    &CompanyPermissions::canCreateCompanies,
};

}  // namespace

CompanyPermissions CompanyPermissions::all()
{
    CompanyPermissions p;
    for (Flag f : kFlags)
        p.*f = true;
    return p;
}

// Merging can only add rights: a flag already true stays true whatever the other side holds, so
// the order of merging does not matter.
CompanyPermissions& CompanyPermissions::operator|=(const CompanyPermissions& other)
{
    for (Flag f : kFlags)
        this->*f = this->*f || other.*f;
    return *this;
}

QList<bool> CompanyPermissions::flags() const
{
    QList<bool> out;
    for (Flag f : kFlags)
        out.append(this->*f);
    return out;
}

/*
 * Builds a CompanyMemberModel from a stored membership map and turns its permissions back into
 * ordered fields. Reading and writing permissions walk one table that pairs a stored key with a
 * member pointer, so both directions use the same names. Values come through the stored:: readers,
 * which throw on a wrong kind before a model is returned.
 */
#include "models/company_member_model.h"

#include "models/stored_value.h"

namespace {

struct PermissionKey {
    const char* key;
    bool CompanyMemberPermissions::*field;
};

// The row order is the order toMap writes. A new permission needs a row here besides its field, or
// it is neither read nor written.
constexpr PermissionKey kPermissionKeys[] = {
    {"canManageWorkers", &CompanyMemberPermissions::canManageWorkers},
    {"canApproveRecords", &CompanyMemberPermissions::canApproveRecords},
    {"canViewReports", &CompanyMemberPermissions::canViewReports},
    {"canViewTeamLocations", &CompanyMemberPermissions::canViewTeamLocations},
    {"canManageCategories", &CompanyMemberPermissions::canManageCategories},
    {"canManageAdmins", &CompanyMemberPermissions::canManageAdmins},
    {"canManageBilling", &CompanyMemberPermissions::canManageBilling},
    {"canEditCompanySettings", &CompanyMemberPermissions::canEditCompanySettings},
    {"canCreateCompanies", &CompanyMemberPermissions::canCreateCompanies},
};

std::optional<QString> trimmedText(const QVariantMap& data, const QString& key)
{
    auto value = stored::optText(data, key);
    // Blank text becomes an empty but present string, so a later value_or default covers only an
    // absent or null key.
    if (value)
        *value = value->trimmed();
    return value;
}

}  // namespace

CompanyMemberPermissions CompanyMemberPermissions::fromMap(const std::optional<QVariantMap>& map)
{
    CompanyMemberPermissions p;
    if (!map)
        return p;
    for (const PermissionKey& k : kPermissionKeys) {
        // The condition tests the optional, not the flag: a stored false still replaces a default
        // of true.
        if (auto value = stored::optBoolean(*map, QString::fromLatin1(k.key)))
            p.*(k.field) = *value;
    }
    return p;
}

FieldList CompanyMemberPermissions::toMap() const
{
    FieldList out;
    for (const PermissionKey& k : kPermissionKeys)
        out.set(QString::fromLatin1(k.key), this->*(k.field));
    return out;
}

CompanyMemberModel CompanyMemberModel::fromMap(const QString& id, const QVariantMap& data)
{
    CompanyMemberModel m;
    m.uid = trimmedText(data, QStringLiteral("uid")).value_or(id);
    m.email = trimmedText(data, QStringLiteral("email"));
    m.displayName = trimmedText(data, QStringLiteral("displayName"));
    m.role = trimmedText(data, QStringLiteral("role")).value_or(kRoleSuperUser);
    // With both keys missing the role is superUser but the status inactive, so isActiveSuperUser()
    // gives false.
    m.status = trimmedText(data, QStringLiteral("status")).value_or(kStatusInactive);
    m.permissions = CompanyMemberPermissions::fromMap(stored::optMap(data, QStringLiteral("permissions")));

    // The model keeps none of these values; they are read only so that a wrong kind throws.
    stored::expectText(data, QStringLiteral("source"));
    stored::expectText(data, QStringLiteral("createdBy"));
    stored::expectText(data, QStringLiteral("updatedBy"));
    stored::expectDateTime(data, QStringLiteral("createdAt"));
    stored::expectDateTime(data, QStringLiteral("updatedAt"));
    return m;
}

#pragma once

#include "models/field_list.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// What a super user may do in one company. Defaults cover the day-to-day
// work; the administrative rights are off unless granted.
class CompanyMemberPermissions {
public:
    bool canManageWorkers = true;
    bool canApproveRecords = true;
    bool canViewReports = true;
    bool canViewTeamLocations = true;
    bool canManageCategories = false;
    bool canManageAdmins = false;
    bool canManageBilling = false;
    bool canEditCompanySettings = false;
    bool canCreateCompanies = false;

    // Absent or null keys take their default; a non-boolean throws TypeError.
    static CompanyMemberPermissions fromMap(const std::optional<QVariantMap>& map);
    // The nine keys in their fixed order.
    FieldList toMap() const;

    bool operator==(const CompanyMemberPermissions&) const = default;
};

// A super-user membership `empresas/{empresaId}/members/{uid}`.
class CompanyMemberModel {
public:
    static inline const QString kRoleSuperUser = QStringLiteral("superUser");
    static inline const QString kStatusActive = QStringLiteral("active");
    static inline const QString kStatusInactive = QStringLiteral("inactive");

    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    QString role;
    QString status;
    CompanyMemberPermissions permissions;

    // Throws TypeError when a present value has the wrong kind.
    static CompanyMemberModel fromMap(const QString& id, const QVariantMap& data);

    bool isActiveSuperUser() const { return status == kStatusActive && role == kRoleSuperUser; }
};

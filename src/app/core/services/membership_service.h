#pragma once

#include "errors/app_exception.h"
#include "models/company_member_model.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cloud {
class CollectionReference;
class Database;
}  // namespace cloud

// The account found for a super-user grant.
struct ResolvedMembershipUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> nombre;
};

// Super-user memberships `empresas/{empresaId}/members/{uid}`: reading them,
// finding the companies where an account is an active super user, and
// granting and withdrawing them (only by someone who may manage super users
// of that company).
class MembershipService {
public:
    MembershipService() = delete;

    static cloud::CollectionReference _membersRef(const CompanyId& empresa);

    static const UserText kSinPermisoSuperUsuarios;

    // The signed-in account's own membership, or anyone's for whoever may
    // manage administrators of the company ("permission-denied" otherwise).
    static QCoro::Task<std::optional<CompanyMemberModel>> getMembership(QString empresaId, QString uid);
    static QCoro::Task<bool> userHasActiveMembership(QString empresaId, QString uid);
    // The signed-in account's own companies only. Each company once, profile
    // list first, then the collection-group query.
    static QCoro::Task<QStringList> getActiveMembershipCompanyIdsForUser(QString uid);
    // For whoever may manage administrators of the company. Sorted
    // case-insensitively by display name, else e-mail, else uid.
    static QCoro::Task<QList<CompanyMemberModel>> listActiveSuperUsers(QString empresaId);
    // AccessPolicy's canManageAdmins there.
    static QCoro::Task<bool> currentUserCanManageSuperUsers(QString empresaId);

    // Grants (or renews, resetting the permissions to their defaults) and
    // keeps the profile's "membershipCompanyIds" in step, in one batch.
    static QCoro::Task<> createOrUpdateSuperUserMembership(std::optional<QString> displayName,
                                                           std::optional<QString> email, QString empresaId,
                                                           QString uid);
    // Marks the membership inactive; the document stays.
    static QCoro::Task<> removeMembership(QString empresaId, QString uid);

    // Both read other people's profiles: for whoever may manage
    // administrators of the company ("permission-denied" otherwise).
    static QCoro::Task<std::optional<ResolvedMembershipUser>> resolveUserByUid(QString empresaId, QString uid);
    // By verified e-mail, ignoring letter case; none when no profile or more
    // than one has that e-mail.
    static QCoro::Task<std::optional<ResolvedMembershipUser>> resolveUserByEmail(QString empresaId, QString email);

private:
    static cloud::Database& db();
    // A grant or withdrawal once its three checks pass: the actor's uid, and
    // the company and account it names.
    struct Gestion {
        QString actor;
        CompanyId empresa;
        AccountUid uid;
    };
    static QCoro::Task<Gestion> _checkManage(QString empresaId, QString uid);
    static QCoro::Task<std::optional<CompanyMemberModel>> _getMembership(CompanyId empresa, AccountUid uid);
};

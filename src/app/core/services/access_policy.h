#pragma once

#include "services/company_permissions.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// The one answer to "may the acting identity do this in this company?".
//
// Who acts:
//   - the signed-in account (actor text: its uid), or else
//   - a worker session on this device (AuthProvider::workerId in
//     AuthProvider::empresaId), once that company's worker document exists
//     and is active (actor text: "worker:{workerId}").
//   Preferences alone never make an identity; nobody acting means no rights.
//
// Rights in company X, all read from the store at the time of asking:
//   - owner (all seventeen flags): X's own "ownerUid", "superAdminUid" or
//     "legacySuperAdminUid" is the account's uid. No global role and no
//     profile list gives them.
//   - supervisor (isCompanyAdmin, canViewWorkers, canViewRecords,
//     canApproveRecords, canEditWorkers): X's "admins" holds the account, or
//     the account's "empresasAdmin" holds X, or X's "adminWorkerIds" holds the
//     confirmed session worker of X.
//   - super user (CompanyPermissions::forMembership): an active "superUser"
//     membership empresas/X/members/{uid}.
//   The sources add up. canCreateCompanies is any signed-in account's:
//   whoever creates a company owns that one and gains nothing elsewhere.
//
// How a service asks (before any write and before any private read):
//     const QString actor = co_await AccessPolicy::require(empresaId, &CompanyPermissions::canEditWorkers);
// raises AppException "permission-denied" (nothing written yet) or gives the
// actor text to record as author, approver or editor. Callers never pass an
// actor text of their own. `rightsIn` gives the flags for screens, which use
// them only to decide what to show.
class AccessPolicy {
public:
    AccessPolicy() = delete;

    using Right = bool CompanyPermissions::*;

    struct Identity {
        QString uid;  // the signed-in account, or empty
        QString workerId;  // the confirmed worker session of `empresaId`, or empty
        QString empresaId;
        // The account uid when there is one, else "worker:{workerId}".
        QString actor() const;
    };

    static inline const QString kPermissionDenied = QStringLiteral("permission-denied");
    static inline const QString kSinPermiso = QStringLiteral("No tienes permisos para realizar esta acción.");

    // "worker:{id}", the actor text of a worker session.
    static QString workerActor(const QString& workerId);

    // The signed-in account's uid, or none.
    static std::optional<QString> accountUid();

    // Who acts in `empresaId`: the account, else the worker session of that
    // company once its worker document confirms it. None when nobody does.
    static QCoro::Task<std::optional<Identity>> identityIn(QString empresaId);

    // The effective rights of the acting identity in the company; all false
    // for a blank or malformed id, a missing company or nobody acting. A
    // failed read withholds the rights it would have confirmed.
    static QCoro::Task<CompanyPermissions> rightsIn(QString empresaId);

    // The actor text when the acting identity holds `right` in the company;
    // else AppException(`message`, "permission-denied").
    static QCoro::Task<QString> require(QString empresaId, Right right, QString message = kSinPermiso);

    // The actor text of whoever acts in the company, with no particular right
    // (own clock events, own photo); "permission-denied" when nobody does.
    static QCoro::Task<QString> requireIdentity(QString empresaId, QString message = kSinPermiso);

    // Whether the signed-in account holds the super-administrator role on
    // its own profile ("superAdmin", or the earlier "owner"). The role opens
    // no company; it manages what belongs to none (the top-level
    // categories). A worker session never holds it; a failed read withholds it.
    static QCoro::Task<bool> isSuperAdministrator();
    // The account's uid when it holds that role; else "permission-denied".
    static QCoro::Task<QString> requireSuperAdministrator(QString message = kSinPermiso);

    // Whether the acting identity is the worker `workerId` of the company:
    // its confirmed session, or the account the worker document names.
    static QCoro::Task<bool> isWorkerHimself(QString empresaId, QString workerId);

    [[noreturn]] static void deny(const QString& message = kSinPermiso);

private:
    static QCoro::Task<CompanyPermissions> rightsOf(Identity who);
};

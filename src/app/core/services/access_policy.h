#pragma once

#include "services/access_rules.h"
#include "services/company_permissions.h"

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <source_location>

namespace cloud {
class StoreError;
}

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
//   The sources add up, except that a worker session's rights count beside
//   a signed-in account only when that worker's document names the account:
//   an account and a session that disagree act with the account's rights
//   alone. canCreateCompanies is any signed-in account's: whoever creates a
//   company owns that one and gains nothing elsewhere.
//
// How a service asks (before any write and before any private read):
//     const QString actor = co_await AccessPolicy::require(empresaId, &CompanyPermissions::canEditWorkers);
// raises AppException "permission-denied" (nothing written yet) or gives the
// actor text to record as author, approver or editor: the identity whose
// right was used (the account when it holds the right itself, else the
// worker session). Callers never pass an actor text of their own. `rightsIn` gives the flags for screens, which use
// them only to decide what to show.
class AccessPolicy {
public:
    AccessPolicy() = delete;

    using Right = bool CompanyPermissions::*;

    struct Identity {
        QString uid;  // the signed-in account, or empty
        QString workerId;  // the confirmed worker session of `empresaId`, or empty
        QString empresaId;
        // Whether the session worker's document names the signed-in account
        // (its uid, or the address its provider verified); true when either
        // is missing.
        bool sessionIsAccount = true;
        // The account uid when there is one, else "worker:{workerId}".
        QString actor() const;
    };

    static inline const QString kPermissionDenied = QStringLiteral("permission-denied");
    // The refusal a person reads when an operation names none of its own.
    static const UserText kSinPermiso;

    // "worker:{id}", the actor text of a worker session.
    static QString workerActor(const QString& workerId);

    // The signed-in account's uid, or none.
    static std::optional<QString> accountUid();

    // Who acts in `empresaId`: the account, else the worker session of that
    // company once its worker document confirms it. None when nobody does.
    static QCoro::Task<std::optional<Identity>> identityIn(QString empresaId,
                                                            std::source_location caller = std::source_location::current());

    // The effective rights of the acting identity in the company; all false
    // for a blank or malformed id, a missing company or nobody acting. A
    // failed read withholds the rights it would have confirmed.
    static QCoro::Task<CompanyPermissions> rightsIn(QString empresaId, std::source_location caller = std::source_location::current());

    // The actor text when the acting identity holds `right` in the company;
    // else AppException(`message`, "permission-denied").
    static QCoro::Task<QString> require(QString empresaId, Right right, UserText message = kSinPermiso,
                                        std::source_location caller = std::source_location::current());

    // The actor text when the acting identity is the worker `workerId` of the
    // company (see isWorkerHimself) or holds `right` there; else
    // AppException(`message`, "permission-denied"). For reads of one
    // worker's own data.
    static QCoro::Task<QString> requireSelfOr(QString empresaId, QString workerId, Right right,
                                              UserText message = kSinPermiso,
                                              std::source_location caller = std::source_location::current());

    // The actor text of whoever acts in the company, with no particular right
    // (own clock events, own photo); "permission-denied" when nobody does.
    static QCoro::Task<QString> requireIdentity(QString empresaId, UserText message = kSinPermiso,
                                                std::source_location caller = std::source_location::current());

    // Whether the signed-in account holds the super-administrator role on
    // its own profile ("superAdmin", or the earlier "owner"). The role opens
    // no company; it manages what belongs to none (the top-level
    // categories). A worker session never holds it; a failed read withholds it.
    static QCoro::Task<bool> isSuperAdministrator(std::source_location caller = std::source_location::current());
    // The account's uid when it holds that role; else "permission-denied".
    static QCoro::Task<QString> requireSuperAdministrator(
        UserText message = kSinPermiso, std::source_location caller = std::source_location::current());

    // Whether the acting identity is the worker `workerId` of the company:
    // its confirmed session, or the account the worker document names.
    static QCoro::Task<bool> isWorkerHimself(QString empresaId, QString workerId,
                                             std::source_location caller = std::source_location::current());

    // The ids a worker's records carry ("workerUid"): his document id, the
    // account his document ("uid") names and, when `himself` and the
    // signed-in account is that account, the account's uid and verified
    // address. Another identity's own names never make a record his.
    static QStringList workerRecordKeys(const QString& workerDocId, const QVariantMap& workerDoc, bool himself);

    // Whether the signed-in account owns the company by the company's own
    // ownership keys (never by a role or a list elsewhere).
    static QCoro::Task<bool> isOwner(QString empresaId, std::source_location caller = std::source_location::current());
    // Its uid when it does; else "permission-denied". For what only an owner
    // decides, such as the fixed position of a kiosk device.
    static QCoro::Task<QString> requireOwner(QString empresaId, UserText message = kSinPermiso,
                                             std::source_location caller = std::source_location::current());

    [[noreturn]] static void deny(const UserText& message = kSinPermiso);
    // A server operation's refusal (its rules said no, or the connection
    // speaks for nobody) as this policy's own denial; any other error is
    // left to the caller, who rethrows it.
    static void denyIfRefused(const cloud::StoreError& error);

    // The operation a caller's reads are traced under ("WorkerService.guardar"):
    // its class and function, from where the call was written.
    static QString operationOf(const std::source_location& caller);

private:
    using Sources = access_rules::Sources;
    static QCoro::Task<std::optional<Identity>> identityFor(QString empresaId, QString operation);
    static QCoro::Task<Sources> sourcesOf(Identity who, QString operation);
    static CompanyPermissions combined(const Identity& who, const Sources& sources);
};

#pragma once

#include "services/access_rules.h"
#include "services/company_permissions.h"
#include "utils/identity_types.h"

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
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
// Rights in company X, all read from the store when an operation starts:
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
// How a service asks (before any write and before any private read): it
// gathers the facts of its operation once and asks them every question the
// operation has,
//     const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
//     const QString actor = access.require(&CompanyPermissions::canEditWorkers);
// or, for an operation of one question, in one line:
//     const QString actor = co_await AccessPolicy::require(empresa, &CompanyPermissions::canEditWorkers);
// A refusal raises AppException "permission-denied" (nothing written yet);
// else the answer is the actor text to record as author, approver or editor:
// the identity whose right was used (the account when it holds the right
// itself, else the worker session). Callers never pass an actor text of
// their own. `rightsIn` gives the flags for screens, which use them only to
// decide what to show.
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

    class Facts;

    // The facts of one operation in `company`: who acts (the account and the
    // worker session this device confirms there), the company's document,
    // the account's membership and, when the company's own lists do not
    // settle it, the account's profile. Read once, here; the operation's
    // questions read nothing more, except a worker's document that one of
    // them needs and the operation did not read itself (read once, kept).
    // A read that fails withholds what it would have confirmed.
    static QCoro::Task<Facts> in(CompanyId company, std::source_location caller = std::source_location::current());
    // The same, for an operation that has read the worker document `workerDoc`
    // of `worker` itself (none: it does not exist): that document is not
    // read again for any question of the operation.
    static QCoro::Task<Facts> in(CompanyId company, WorkerId worker, access_rules::Doc workerDoc,
                                 std::source_location caller = std::source_location::current());

    // The company a service's operation asks about, from the text its caller
    // gave (trimmed). A text that names no company is refused as every
    // question about it would be: AppException(`message`, "permission-denied").
    static CompanyId companyAsked(const QString& text, const UserText& message = kSinPermiso);

    // "worker:{id}", the actor text of a worker session.
    static QString workerActor(const QString& workerId);

    // The signed-in account's uid, or none.
    static std::optional<QString> accountUid();
    // The signed-in account as the rules know it (uid, address, whether the
    // address was verified); empty when nobody is signed in.
    static access_rules::Actor signedInAccount();

    // Operations of one question: `in(company)` and that question.
    static QCoro::Task<std::optional<Identity>> identityIn(
        CompanyId company, std::source_location caller = std::source_location::current());
    static QCoro::Task<CompanyPermissions> rightsIn(CompanyId company,
                                                    std::source_location caller = std::source_location::current());
    static QCoro::Task<QString> require(CompanyId company, Right right, UserText message = kSinPermiso,
                                        std::source_location caller = std::source_location::current());
    static QCoro::Task<QString> requireSelfOr(CompanyId company, WorkerId worker, Right right,
                                              UserText message = kSinPermiso,
                                              std::source_location caller = std::source_location::current());
    static QCoro::Task<QString> requireIdentity(CompanyId company, UserText message = kSinPermiso,
                                                std::source_location caller = std::source_location::current());
    static QCoro::Task<bool> isWorkerHimself(CompanyId company, WorkerId worker,
                                             std::source_location caller = std::source_location::current());
    static QCoro::Task<bool> isOwner(CompanyId company, std::source_location caller = std::source_location::current());
    static QCoro::Task<QString> requireOwner(CompanyId company, UserText message = kSinPermiso,
                                             std::source_location caller = std::source_location::current());

    // Whether the signed-in account holds the super-administrator role on
    // its own profile ("superAdmin", or the earlier "owner"). The role opens
    // no company; it manages what belongs to none (the top-level
    // categories). A worker session never holds it; a failed read withholds it.
    static QCoro::Task<bool> isSuperAdministrator(std::source_location caller = std::source_location::current());
    // The account's uid when it holds that role; else "permission-denied".
    static QCoro::Task<QString> requireSuperAdministrator(
        UserText message = kSinPermiso, std::source_location caller = std::source_location::current());

    // The ids a worker's records carry ("workerUid"): his document id, the
    // account his document ("uid") names and, when `himself` and the
    // signed-in account is that account, the account's uid and verified
    // address. Another identity's own names never make a record his.
    static QStringList workerRecordKeys(const QString& workerDocId, const QVariantMap& workerDoc, bool himself);

    [[noreturn]] static void deny(const UserText& message = kSinPermiso);
    // A server operation's refusal (its rules said no, or the connection
    // speaks for nobody) as this policy's own denial; any other error is
    // left to the caller, who rethrows it.
    static void denyIfRefused(const cloud::StoreError& error);

    // The operation a caller's reads are traced under ("WorkerService.guardar"):
    // its class and function, from where the call was written.
    static QString operationOf(const std::source_location& caller);

private:
    static QCoro::Task<Facts> gather(CompanyId company, QString operation, QHash<QString, access_rules::Doc> known);
};

// What one operation knows of the acting identity in one company (see
// AccessPolicy::in). Copies share what they know, so a worker document read
// for one question answers the same question asked through a copy.
class AccessPolicy::Facts {
public:
    const CompanyId& company() const;
    // Who acts in the company; none when nobody does.
    const std::optional<Identity>& identity() const;
    // The signed-in account as the rules know it (its uid, address and
    // whether the address was verified); empty when nobody is signed in.
    const access_rules::Actor& account() const;

    // The effective rights; all false when nobody acts or the company is
    // missing.
    CompanyPermissions rights() const;
    // The actor text when the acting identity holds `right`; else
    // AppException(`message`, "permission-denied").
    QString require(Right right, const UserText& message = kSinPermiso) const;
    // The actor text of whoever acts, with no particular right (own clock
    // events, own photo); "permission-denied" when nobody does.
    QString requireIdentity(const UserText& message = kSinPermiso) const;
    // Whether the signed-in account owns the company by the company's own
    // ownership keys (never by a role or a list elsewhere); its uid when it
    // does, else "permission-denied". For what only an owner decides, such
    // as the fixed position of a kiosk device.
    bool isOwner() const;
    QString requireOwner(const UserText& message = kSinPermiso) const;
    // The company's document as the facts were read from it (none when it is
    // missing or could not be read), for an operation that needs more of it
    // than its rights once the rights have been asked.
    const access_rules::Doc& companyDocument() const;

    // Whether the acting identity is the company's worker `worker`: its
    // confirmed session, or the account the worker's active document names.
    // `workerDoc` is that document as the operation read it (none: it does
    // not exist).
    bool isWorkerHimself(const WorkerId& worker, const access_rules::Doc& workerDoc) const;
    // The same, reading the worker's document when the answer needs it, once
    // per operation.
    QCoro::Task<bool> isWorkerHimself(WorkerId worker);
    // The actor text when the acting identity is the worker `worker` or holds
    // `right`; else AppException(`message`, "permission-denied"). For reads
    // of one worker's own data.
    QCoro::Task<QString> requireSelfOr(WorkerId worker, Right right, UserText message = kSinPermiso);

private:
    friend class AccessPolicy;
    struct State;
    explicit Facts(std::shared_ptr<State> state);

    std::shared_ptr<State> d;
};

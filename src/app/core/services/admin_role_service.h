#pragma once

#include "utils/identity_types.h"
#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}

// Which account belongs to a worker or an e-mail.
struct WorkerAdminIdentityResolution {
    std::optional<QString> uid;
    std::optional<QString> email;
    bool identifierIsUid = false;

    bool hasLinkedIdentity() const
    {
        return uid && !uid->trimmed().isEmpty();
    }
    static const WorkerAdminIdentityResolution& empty();
};

// One company's supervisors and pending invitations, as the administrators
// screen lists them. Every uid in "admins" is listed, with or without a
// profile, so that each can be removed.
struct AdminListEntry {
    QString uid;
    QString nombre;  // empty when the profile has none or is missing
    QString email;
    bool hasProfile = false;
    // The profile's photo, else that of an active worker of the company who
    // is this account (by uid or e-mail); empty when neither has one.
    QString fotoUrl;
};
// A supervisor who acts as one of the company's workers ("adminWorkerIds"),
// named from that worker's document; `exists` is false when the document
// is gone (the entry can still be removed).
struct WorkerSupervisorEntry {
    QString workerId;
    QString nombre;
    QString email;  // normal form, or empty
    QString uid;  // the account the worker is linked to, or empty
    QString fotoUrl;  // the worker's photo, trimmed, or empty
    bool exists = false;
};
struct CompanyAdminsOverview {
    QList<AdminListEntry> admins;
    QStringList adminWorkerIds;
    // Every entry of "adminWorkerIds" (trimmed, blanks dropped) that does not
    // stand for an account already listed in "admins", in stored order.
    QList<WorkerSupervisorEntry> workerSupervisors;
    QStringList pendingEmails;
    QStringList pendingWorkerIds;
    QString superAdminUid;
};

// An active worker of the company and whether he may be made a supervisor:
// not when he already supervises, his account already does (or owns the
// company), or a promotion of his e-mail or id is pending.
struct PromotionWorker {
    QString id;
    QString nombre;
    QString uid;  // the worker document's "uid" (an account uid or an e-mail), or empty
    QString fotoUrl;  // trimmed, or empty
    bool candidate = false;
    // The account a promotion would go to, when one is known; without it
    // the promotion waits as pending by worker id (and e-mail).
    std::optional<QString> accountUid;
};

// Exactly one of the two is true.
struct AdminPromotionResult {
    bool promoted = false;
    bool pending = false;
};

// Grants and withdraws the supervisor role of a company. The company lists
// its supervisors ("admins", "adminWorkerIds") and pending invitations
// ("pendingAdminEmails", "pendingAdminWorkerIds"); the supervisor's profile
// carries the role and "empresasAdmin". Promotion, demotion and cancellation
// need the caller's right to manage administrators of that company; a
// refused call writes nothing. A stored "superAdmin" or "owner" role is kept
// as it is; demotion changes only the profile of a uid that supervises that
// company.
class AdminRoleService {
public:
    static const UserText kSinPermiso;
    static const UserText kCuentaNoEncontrada;

    explicit AdminRoleService(std::shared_ptr<cloud::Database> db = {});

    // Trimmed and lower-cased; none when empty or without "@".
    static std::optional<QString> normalizeEmail(const std::optional<QString>& email);

    // For someone who may manage administrators of the company (else
    // "permission-denied"); a failed read gives what could be learnt without
    // it. E-mails are matched only against profiles whose address the
    // account's sign-in provider verified.
    QCoro::Task<WorkerAdminIdentityResolution> resolveWorkerIdentity(QString empresaId, QString workerId,
                                                                     std::optional<QString> identifier);
    QCoro::Task<WorkerAdminIdentityResolution> resolveUserIdentityByEmail(QString empresaId, QString email);

    // For whoever may manage administrators of the company.
    QCoro::Task<CompanyAdminsOverview> listarAdministradores(QString empresaId);
    // The company's active workers by name, each marked as candidate or not.
    QCoro::Task<QList<PromotionWorker>> listarCandidatosPromocion(QString empresaId);

    // With an account uid the promotion takes effect now (AppException
    // "not-found" when that account has no profile; nothing is created);
    // otherwise it is recorded as pending by e-mail and/or worker id.
    QCoro::Task<AdminPromotionResult> promoteWorkerToAdmin(QString empresaId, std::optional<QString> email,
                                                           std::optional<QString> fallbackName,
                                                           std::optional<QString> uid, std::optional<QString> workerId);
    QCoro::Task<> promoteToAdmin(QString empresaId, std::optional<QString> email, std::optional<QString> fallbackName,
                                 QString uid, std::optional<QString> workerId);
    QCoro::Task<> demoteFromAdmin(std::optional<QString> email, QString empresaId, QString uid,
                                  std::optional<QString> workerId);
    QCoro::Task<> cancelPendingAdminPromotion(std::optional<QString> email, QString empresaId,
                                              std::optional<QString> workerId);

    // Turns the invitations waiting for the signed-in account into supervisor
    // rights. An e-mail counts only when it is the account's own and verified
    // by its sign-in provider; a worker id only in companies whose worker
    // document of that id names this account. Never raises: any failure
    // gives an empty list and writes nothing.
    QCoro::Task<QStringList> claimPendingAdminInvitations(std::optional<QString> email,
                                                          std::optional<QString> displayName, QString uid,
                                                          std::optional<QString> empresaId = std::nullopt,
                                                          std::optional<QString> workerId = std::nullopt);

    // At worker login: a pending invitation of that worker becomes supervisor
    // access by worker id. Only inside that worker's own PIN session on this
    // device, for a signed-in account whose verified e-mail is the identifier
    // and was invited (by e-mail or by that worker id), and only when the
    // worker document names that account and the worker exists and is active
    // in the company; otherwise false and nothing written. Writes neither
    // "admins" nor any profile. With the data on kalvento-server the server
    // judges and writes it, for the account signed in on the connection.
    QCoro::Task<bool> activatePendingWorkerSupervisorAccess(std::optional<QString> identifier, QString empresaId,
                                                            QString workerId);

private:
    // Raises AppException "permission-denied" unless the signed-in account
    // may manage administrators of the company.
    // The company named, once the signed-in account proved it may manage its
    // administrators.
    QCoro::Task<CompanyId> _requireCanManageAdmins(QString empresaId);
    QCoro::Task<WorkerAdminIdentityResolution> _resolveWorkerIdentity(CompanyId company, QString workerId,
                                                                      std::optional<QString> identifier);
    QCoro::Task<> _promoteToAdmin(CompanyId company, std::optional<QString> email, std::optional<QString> fallbackName,
                                  QString uid, std::optional<QString> workerId);
    // By the indexed e-mail keys of the profiles, whatever the stored case.
    QCoro::Task<WorkerAdminIdentityResolution> _resolveUserIdentityByEmailLookup(CompanyId company, QString email);

    std::shared_ptr<cloud::Database> db_;
};

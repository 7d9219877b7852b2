#pragma once

#include "models/empresa_model.h"
#include "models/user_model.h"

#include "platform/accounts/account_types.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
}  // namespace cloud

// Access to the account profile and the company document, and the companies
// the signed-in account may see. Everything reads the store again; nothing is
// cached.
class FirestoreSyncService {
public:
    FirestoreSyncService() = delete;

    // The profile key holding the e-mail trimmed and lower-cased, next to the
    // e-mail as the account gave it, so a lookup ignores letter case with one
    // indexed equality query.
    static inline const QString kEmailLowercaseKey = QStringLiteral("emailLowercase");
    // The value of kEmailLowercaseKey for an e-mail ("" for none).
    static QString emailLowercase(const QString& email);

    static std::optional<platform::AccountUser> currentUser();
    static std::optional<QString> currentUid();
    static bool isAuthenticated();

    // The signed-in account's own profile ("permission-denied" for any other
    // uid); none when the document does not exist; a stored value of the
    // wrong kind raises TypeError.
    static QCoro::Task<std::optional<UserModel>> obtenerUsuario(QString uid);

    // Saves the signed-in account's own profile. Refused (AppException with
    // code "permission-denied", nothing written) for another account's
    // profile, for a role above the stored one, for company entries the
    // stored lists do not hold, and for an e-mail that is neither the
    // account's nor the stored one. A new profile starts as "worker" with no
    // companies, or as "superAdmin" when the operators' first-owner setting
    // names the account's verified e-mail (also over a profile that holds no
    // company yet). The e-mail becomes a lookup key only when it is the
    // account's verified address. "Usuario no autenticado" when
    // nobody is signed in.
    static QCoro::Task<> guardarUsuario(UserModel usuario);

    static QCoro::Task<std::optional<EmpresaModel>> obtenerEmpresa(QString empresaId);
    static QCoro::Task<std::optional<EmpresaModel>> obtenerEmpresa(CompanyId empresa);
    // Whether the operators' first-owner setting (`app_config/bootstrap`)
    // names this account. Only a verified e-mail counts: anyone can type an
    // address into an account.
    static bool bootstrapAuthorizes(const cloud::DocumentSnapshot& bootstrap, const platform::AccountUser& account);

    // The companies the signed-in account may see, each once, in the order
    // the sources found them: profile lists, super-user memberships, owner
    // keys, the "admins" array, worker documents. Empty when signed out.
    static QCoro::Task<QStringList> getVisibleCompanyIdsForCurrentUser(std::optional<QString> workerId = {});
    // The same ids as they entered, each checked once.
    static QCoro::Task<QList<CompanyId>> visibleCompanies(std::optional<QString> workerId = {});
    // Existing, active companies among those ids, by lower-cased name. A
    // company that cannot be read is logged and left out.
    static QCoro::Task<QList<EmpresaModel>> getVisibleCompaniesForCurrentUser();
    static QCoro::Task<QList<EmpresaModel>> obtenerMisEmpresas();

    // Every company whose "superAdminUid" equals that of one of the given
    // companies; a company without one contributes nothing.
    static QCoro::Task<QStringList> getCompanyIdsForSameSuperAdminAs(QStringList empresaIds);

    // Profiles whose verified e-mail matches, ignoring case and surrounding
    // blanks (the kEmailLowercaseKey, written only for an address the
    // account's sign-in provider verified). At most `limit` distinct profiles.
    // Whose account an address is reads other people's profiles: only for an
    // identity that chooses administrators of `empresaId` (canManageAdmins;
    // "permission-denied" otherwise, "unauthenticated" when signed out).
    static QCoro::Task<QList<cloud::DocumentSnapshot>> findProfilesByEmail(QString empresaId, QString email,
                                                                           int limit = 2);
    // The same search answering only the accounts' uids. With the data on
    // kalvento-server the server searches, since under its rules no device
    // reads other people's profiles; the same rights apply.
    static QCoro::Task<QStringList> findAccountsByEmail(QString empresaId, QString email, int limit = 2);

    // The uid a profile snapshot belongs to (the "users/{uid}" level).
    static QString uidOfProfile(const cloud::DocumentSnapshot& profile);

private:
    static cloud::Database& db();
};

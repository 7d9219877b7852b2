#pragma once

#include "platform/accounts/account_types.h"

#include <QString>

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

class EmailCodeSender;

// What a provider's verified ID token says about the person.
struct VerifiedIdentity {
    QString providerId;
    QString subject;
    QString email;
    bool emailVerified = false;
    QString displayName;
    QString photoUrl;
};

// Checks a provider's ID token (signature, issuer, audience, expiry) and
// says whom it names. Each sign-in layer hands one to the account layer.
class CredentialVerifier {
public:
    virtual ~CredentialVerifier() = default;
    // Throws AuthException "invalid-credential" when the token is not good.
    virtual QCoro::Task<VerifiedIdentity> verifyCredential(AuthCredential credential) = 0;
    // Where the nonce of the next sign-in comes from, when the account layer
    // checks tokens elsewhere (a server that gives the nonce its tokens must
    // carry); none: the sign-in makes its own.
    using NonceSource = std::function<QCoro::Task<QString>()>;
    virtual void setNonceSource(NonceSource source)
    {
        Q_UNUSED(source);
    }
};

// The cloud accounts: who is signed in on this device and the ways into
// each account.
class AccountService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountService() override = default;

    // The signed-in account once its session is proven (see restoreSession).
    virtual std::optional<AccountUser> currentUser() const = 0;

    // At start-up: the account the device remembers counts as signed in only
    // when its session secret in the keychain is there and matches; a
    // missing or different secret signs it out. A keychain that cannot be
    // asked now leaves it signed out for this run without ending the session.
    virtual QCoro::Task<> restoreSession()
    {
        co_return;
    }

    // Signs in with a provider's credential, making the account on first use.
    virtual QCoro::Task<UserCredential> signInWithCredential(AuthCredential credential) = 0;
    // Adds the credential's provider to the signed-in account. Codes:
    // "no-current-user", "provider-already-linked", "credential-already-in-use",
    // "email-already-in-use", "requires-recent-login", "invalid-credential".
    virtual QCoro::Task<UserCredential> linkWithCredential(AuthCredential credential) = 0;
    // Reads the signed-in account again; signs out when it is gone.
    virtual QCoro::Task<> reload() = 0;
    // The signed-in account's ID token, renewed when near expiry or asked to.
    virtual QCoro::Task<QString> getIdToken(bool forceRefresh = false) = 0;
    virtual QCoro::Task<> signOut() = 0;

    virtual void setCredentialVerifier(const QString& providerId, std::shared_ptr<CredentialVerifier> verifier) = 0;

    // Local e-mail and password accounts, where the deployment allows them
    // (layers without them refuse with "operation-not-allowed"). Codes:
    // "invalid-email", "weak-password", "email-already-in-use",
    // "invalid-credential" (wrong password or unknown address alike),
    // "too-many-requests" (the address is locked for a while).
    virtual bool passwordSignInEnabled() const
    {
        return false;
    }
    virtual QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password);
    virtual QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password);
    // Sends a one-time code to the signed-in account's e-mail through the
    // sender handed in; the address counts as verified once the code comes
    // back. "mail-not-configured" without a sender (or when the sender finds
    // no mail set up), the sender's refusal when sending fails; either way
    // no code is kept.
    virtual void setEmailCodeSender(std::shared_ptr<EmailCodeSender> sender)
    {
        Q_UNUSED(sender);
    }
    virtual QCoro::Task<> sendEmailVerificationCode();
    // "invalid-verification-code" for a wrong, used or expired code.
    virtual QCoro::Task<> confirmEmailVerificationCode(QString code);

    // A forgotten password: mails a one-time code to the address when a
    // local account uses it, and answers the same when none does, so the
    // answer never tells which addresses have accounts. "mail-not-configured"
    // without mail; the sender's refusal when sending fails (no code kept).
    virtual QCoro::Task<> sendPasswordResetCode(QString email);
    // Sets the new password with that code, ends the account's remembered
    // session and counts the address as verified (the code came back).
    // "invalid-verification-code" for a wrong, used or expired code or an
    // unknown address; "weak-password". Signs nobody in.
    virtual QCoro::Task<> resetPasswordWithCode(QString email, QString code, QString newPassword);
    // The signed-in local account's new password, given its current one:
    // "no-current-user", "operation-not-allowed" (no password on the
    // account), "invalid-credential", "too-many-requests", "weak-password".
    virtual QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

signals:
    // Emitted when a person signs in or out (also when the session is lost).
    void currentUserChanged();
    // Emitted when the signed-in account's details change.
    void userChanged();
};

}  // namespace platform

#pragma once

#include "platform/accounts/account_service.h"

#include <memory>

namespace cloud {
class RemoteDocumentStore;
class RemoteSession;
}  // namespace cloud

namespace platform {

// The accounts of a deployment whose data is on kalvento-server: the server
// keeps the accounts and their password hashes, checks every sign-in and
// throttles it; the device keeps only the session token the server gave, in
// the system keychain. Refusals come with the same codes as the accounts
// kept on the device, so the screens show the same texts.
class ServerAccountService final : public AccountService {
    Q_OBJECT
public:
    ServerAccountService(std::shared_ptr<cloud::RemoteDocumentStore> store,
                         std::shared_ptr<cloud::RemoteSession> session, QObject* parent = nullptr);

    std::optional<AccountUser> currentUser() const override;
    // The account the server says the kept session token opens; a server
    // that cannot be reached now leaves the device signed out for this run.
    QCoro::Task<> restoreSession() override;
    // The server checks the provider's ID token (its signature, audience,
    // issuer, expiry and the nonce it gave this connection) and opens or
    // makes the account; "operation-not-allowed" when it takes no tokens of
    // that provider.
    QCoro::Task<UserCredential> signInWithCredential(AuthCredential credential) override;
    // The server checks the token as for a sign-in, and how recent the
    // session's own sign-in is by its record, before a later sign-in with
    // that provider account opens this account.
    QCoro::Task<UserCredential> linkWithCredential(AuthCredential credential) override;
    QCoro::Task<> reload() override;
    // The device never holds an ID token of a server account: the
    // connection itself is signed in.
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) override;
    QCoro::Task<> signOut() override;
    // The verifier is not asked (the server checks); its sign-in flow takes
    // its nonce from the server.
    void setCredentialVerifier(const QString& providerId, std::shared_ptr<CredentialVerifier> verifier) override;

    bool passwordSignInEnabled() const override
    {
        return true;
    }
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) override;
    // Other sessions of the account end on the server; this one goes on.
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) override;
    // The server makes, mails and checks one-time codes with its own mail
    // settings; the sender handed in only says the person's language.
    void setEmailCodeSender(std::shared_ptr<EmailCodeSender> sender) override;
    QCoro::Task<> sendEmailVerificationCode() override;
    QCoro::Task<> confirmEmailVerificationCode(QString code) override;
    QCoro::Task<> sendPasswordResetCode(QString email) override;
    // Every session of the account ends on the server, this device's too.
    QCoro::Task<> resetPasswordWithCode(QString email, QString code, QString newPassword) override;

    // Provides this service instead of the device's own accounts when the
    // database registered is on a server; false when it is not.
    static bool registerIfServer(class PluginRegistrar& registrar);

private:
    QCoro::Task<UserCredential> openAccount(QString op, QString email, QString password, bool isNew);
    // Takes who the connection is now, signalling a change.
    void adopt(const QCborMap& identity);
    // Puts a provider's way into the signed-in account in its list, in place
    // of what was known of that provider.
    void keepWayIn(const UserInfo& info);

    std::shared_ptr<cloud::RemoteDocumentStore> store_;
    std::shared_ptr<cloud::RemoteSession> session_;
    std::optional<AccountUser> user_;
    QString language_;
};

}  // namespace platform

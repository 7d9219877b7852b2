#pragma once

#include "platform/accounts/account_service.h"
#include "platform/accounts/password_credentials.h"
#include "platform/accounts/secret_store.h"
#include "platform/export.h"

#include <QHash>

#include <chrono>
#include <map>

namespace platform {

class PluginRegistrar;

// The cloud accounts kept on this machine: account records (no secrets) in a
// JSON file, the session's refresh token and the token-signing key in the
// secret store. Provider credentials are checked by the verifier each sign-in
// layer hands in, so a forged token never opens an account.
class EmbeddedAccountService final : public AccountService {
    Q_OBJECT
public:
    struct Options {
        QString filePath;
        std::shared_ptr<SecretStore> secrets;
        // Linking a new way into an account needs a sign-in at most this old.
        std::chrono::seconds recentLoginWindow{std::chrono::hours(1)};
        std::chrono::seconds idTokenLifetime{std::chrono::hours(1)};
        // Local e-mail and password accounts (a deployment setting).
        bool passwordAccounts = false;
        std::chrono::seconds verificationCodeLifetime{std::chrono::minutes(15)};
    };

    explicit EmbeddedAccountService(Options options, QObject* parent = nullptr);
    ~EmbeddedAccountService() override;

    std::optional<AccountUser> currentUser() const override;
    QCoro::Task<> restoreSession() override;
    QCoro::Task<UserCredential> signInWithCredential(AuthCredential credential) override;
    QCoro::Task<UserCredential> linkWithCredential(AuthCredential credential) override;
    QCoro::Task<> reload() override;
    QCoro::Task<QString> getIdToken(bool forceRefresh = false) override;
    QCoro::Task<> signOut() override;
    void setCredentialVerifier(const QString& providerId, std::shared_ptr<CredentialVerifier> verifier) override;

    bool passwordSignInEnabled() const override
    {
        return options_.passwordAccounts;
    }
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<> sendEmailVerificationCode() override;
    QCoro::Task<> confirmEmailVerificationCode(QString code) override;
    QCoro::Task<> sendPasswordResetCode(QString email) override;
    QCoro::Task<> resetPasswordWithCode(QString email, QString code, QString newPassword) override;
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) override;
    // The mail layer's sender of one-time codes; none: codes cannot be sent.
    void setEmailCodeSender(std::shared_ptr<EmailCodeSender> sender) override
    {
        codeSender_ = std::move(sender);
    }

    static inline const QString kPasswordProviderId = QStringLiteral("password");

    // The uid an ID token of ours names, or none when the token is forged,
    // expired or from another installation.
    QCoro::Task<std::optional<QString>> verifyIdToken(QString idToken);

    // Every account on this machine (operator tools, tests).
    QList<AccountUser> users() const;

    KALVENTO_EXPORT static void registerWith(PluginRegistrar& registrar);

private:
    struct Record {
        AccountUser user;
        QByteArray sessionHash;  // SHA-256 of the current refresh token, hex
        QString passwordHash;  // Argon2id, local accounts only
        QByteArray codeHash;  // SHA-256 of the pending e-mail code, hex
        QDateTime codeExpiry;
        int codeAttempts = 0;
        QByteArray resetHash;  // SHA-256 of the pending password reset code, hex
        QDateTime resetExpiry;
        int resetAttempts = 0;
    };
    using Records = std::map<QString, Record>;

    void load();
    // Writes the file first and only then takes the new state, so a failed
    // write changes nothing.
    void commit(Records records, QString currentUid);
    QString findByProvider(const QString& providerId, const QString& subject) const;
    QString findByEmail(const QString& email) const;
    std::shared_ptr<CredentialVerifier> verifierFor(const AuthCredential& credential) const;
    QCoro::Task<QByteArray> signingKey();
    QCoro::Task<QString> mintIdToken(AccountUser user, QString providerId);
    void dropSessionLocally();
    // Makes `uid` the signed-in account with a fresh session and commits.
    QCoro::Task<UserCredential> startSession(Records records, QString uid, QString providerId, bool isNew,
                                             QVariantMap profile, AuthCredential credential);
    void recordThrottle(const QString& key, const AttemptThrottle& throttle);
    // Reads the accounts and locks again, keeping this run's session.
    void reloadAccounts();

    Options options_;
    Records records_;
    // The signed-in account, only once its session secret was checked (or
    // it signed in during this run); the file's remembered account waits in
    // rememberedUid_ until restoreSession proves it.
    QString currentUid_;
    QString rememberedUid_;
    QByteArray sessionRefresh_;  // held in memory once read or made
    QString cachedIdToken_;
    QDateTime cachedIdTokenExpiry_;
    QString lastProviderId_;
    QByteArray signingKey_;
    QHash<QString, std::shared_ptr<CredentialVerifier>> verifiers_;
    std::map<QString, AttemptThrottle> throttles_;  // by lower-cased e-mail
    std::shared_ptr<EmailCodeSender> codeSender_;
};

}  // namespace platform

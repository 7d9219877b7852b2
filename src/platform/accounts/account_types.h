#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace platform {

// One way into an account: the provider and the account's id there.
struct UserInfo {
    QString providerId;  // "google.com", "apple.com"
    QString uid;         // the provider's subject
    QString email;
    QString displayName;
    QString photoUrl;
};

// A cloud account as the rest of the program sees it.
struct AccountUser {
    QString uid;
    QString email;
    bool emailVerified = false;
    QString displayName;
    QString photoUrl;
    QList<UserInfo> providerData;
    QDateTime creationTime;
    QDateTime lastSignInTime;

    bool hasProvider(const QString& providerId) const
    {
        for (const UserInfo& info : providerData)
            if (info.providerId == providerId)
                return true;
        return false;
    }
};

// What a provider handed back to prove who the person is. The ID token is
// checked again by the account layer before it is trusted.
struct AuthCredential {
    QString providerId;
    QString signInMethod;
    QString idToken;
    QString accessToken;

    // Never holds the tokens, so it can go into a log line.
    QString describe() const { return providerId; }
};

struct GoogleAuthProvider {
    static inline const QString PROVIDER_ID = QStringLiteral("google.com");
    static AuthCredential credential(const QString& idToken, const QString& accessToken = {})
    {
        return {PROVIDER_ID, PROVIDER_ID, idToken, accessToken};
    }
};

struct OAuthProvider {
    QString providerId;
    explicit OAuthProvider(QString id) : providerId(std::move(id)) {}
    AuthCredential credential(const QString& idToken, const QString& accessToken = {}) const
    {
        return {providerId, providerId, idToken, accessToken};
    }
};

struct AdditionalUserInfo {
    bool isNewUser = false;
    QString providerId;
    QVariantMap profile;  // the provider's claims about the person, no tokens
};

// The outcome of a sign-in or a link.
struct UserCredential {
    std::optional<AccountUser> user;
    std::optional<AdditionalUserInfo> additionalUserInfo;
    std::optional<AuthCredential> credential;
};

// A refusal of the account layer, with a stable code such as
// "credential-already-in-use" or "requires-recent-login".
class AuthException : public std::runtime_error {
public:
    AuthException(QString code, QString message, QString email = {},
                  std::optional<AuthCredential> credential = std::nullopt);

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    const QString& email() const { return email_; }
    const std::optional<AuthCredential>& credential() const { return credential_; }

private:
    QString code_;
    QString message_;
    QString email_;
    std::optional<AuthCredential> credential_;
};

}  // namespace platform

#pragma once

#include "platform/accounts/account_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {

// Where and as whom this program signs in with one provider. All of it is a
// deployment setting; nothing here is built in.
struct OidcProviderSettings {
    QString providerId;  // "google.com", "apple.com"
    QString issuer;  // as the provider's tokens name it
    QUrl discoveryUrl;  // defaults to issuer + "/.well-known/openid-configuration"
    QString clientId;
    QString clientSecret;  // some providers want one even with PKCE; never logged
    QStringList scopes{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    QVariantMap extraAuthorizationParameters;  // e.g. prompt=select_account
    std::chrono::seconds browserTimeout{std::chrono::minutes(5)};

    bool isConfigured() const
    {
        return !issuer.isEmpty() && !clientId.isEmpty();
    }
    QUrl effectiveDiscoveryUrl() const;

    // Reads the section (e.g. "google") of the sign-in settings file
    // (KALVENTO_SIGNIN_CONFIG, else signin.ini in the data directory), then
    // lets KALVENTO_<SECTION>_ISSUER, _DISCOVERY_URL, _CLIENT_ID and
    // _CLIENT_SECRET in the environment override it.
    static OidcProviderSettings fromDeployment(const QString& section, const QString& providerId);
};

struct OidcTokens {
    QString idToken;
    QString accessToken;
    QString authorizationCode;
    QJsonObject claims;  // of the verified ID token
};

// OpenID Connect sign-in with one provider: authorization code with PKCE
// (S256), state and nonce in the system browser with a loopback redirect,
// and a full check of the ID token against the provider's published keys.
class OidcClient : public QObject, public CredentialVerifier {
    Q_OBJECT
public:
    // Shows the authorization page; false when no browser took it.
    using BrowserOpener = std::function<bool(const QUrl&)>;

    explicit OidcClient(OidcProviderSettings settings, QObject* parent = nullptr);
    ~OidcClient() override;

    const OidcProviderSettings& settings() const
    {
        return settings_;
    }
    void setBrowserOpener(BrowserOpener opener)
    {
        opener_ = std::move(opener);
    }

    // Runs the interactive flow. Throws PlatformException when the provider
    // is not configured or cannot be reached, SignInException otherwise.
    // Asks for the scopes given, else for the configured ones ("openid" is
    // always asked for).
    QCoro::Task<OidcTokens> authenticate(QStringList scopes = {});
    // Ends a running authenticate() as cancelled.
    void cancel();
    bool isAuthenticating() const
    {
        return bool(running_);
    }

    // Checks an ID token of this provider; with a nonce, also that it
    // belongs to the sign-in that sent that nonce.
    QCoro::Task<QJsonObject> verifyIdToken(QString idToken, std::optional<QString> nonce);
    QCoro::Task<VerifiedIdentity> verifyCredential(AuthCredential credential) override;
    void setNonceSource(NonceSource source) override
    {
        nonceSource_ = std::move(source);
    }

private:
    struct Discovery {
        QString issuer;
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        QUrl jwksUri;
    };
    QCoro::Task<Discovery> discovery();
    QCoro::Task<QJsonArray> keys(bool refresh);
    QCoro::Task<QJsonObject> getJson(QUrl url);
    void requireConfigured() const;

    OidcProviderSettings settings_;
    BrowserOpener opener_;
    std::optional<Discovery> discovery_;
    QJsonArray keys_;
    QDateTime keysFetchedAt_;
    QPointer<QObject> running_;  // the OidcBrowserRun of the sign-in under way
    NonceSource nonceSource_;
};

}  // namespace platform

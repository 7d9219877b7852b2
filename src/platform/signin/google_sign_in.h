#pragma once

#include "platform/export.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace platform {

class OidcClient;
class PluginRegistrar;
struct OidcProviderSettings;

// The Google account the person chose, with the ID token for the cloud
// accounts. The token is a secret: it is never logged or shown.
struct GoogleSignInAccount {
    QString id;
    QString email;
    QString displayName;
    QString photoUrl;
    QString idToken;
};

// The process-wide Google sign-in component.
class GoogleSignIn {
public:
    virtual ~GoogleSignIn() = default;
    // Reads the deployment's client settings; callers run it before the
    // first interactive sign-in.
    virtual QCoro::Task<> initialize() = 0;
    // Forgets the account chosen last, so the next sign-in asks again.
    virtual QCoro::Task<> signOut() = 0;
    // Lets the person choose a Google account in the browser. Throws
    // SignInException (code "canceled" when the person gave up) or
    // PlatformException (not configured, no network).
    virtual QCoro::Task<GoogleSignInAccount> authenticate() = 0;
};

// Google through its OpenID Connect endpoints (settings section "google").
class GoogleOidcSignIn final : public GoogleSignIn {
public:
    explicit GoogleOidcSignIn(std::shared_ptr<OidcClient> client);
    ~GoogleOidcSignIn() override;

    QCoro::Task<> initialize() override;
    QCoro::Task<> signOut() override;
    QCoro::Task<GoogleSignInAccount> authenticate() override;

    OidcClient& client() const { return *client_; }

    // Provides GoogleSignIn and hands the token checker to the accounts.
    KALVENTO_EXPORT static void registerWith(PluginRegistrar& registrar);

private:
    std::shared_ptr<OidcClient> client_;
    bool initialized_ = false;
    std::optional<GoogleSignInAccount> current_;
};

}  // namespace platform

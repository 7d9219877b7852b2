#pragma once

#include "platform/export.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace platform {

class OidcClient;
class PluginRegistrar;

enum class AppleIdAuthorizationScope { email, fullName };

// What Apple hands back. identityToken and authorizationCode are secrets.
struct AppleIdCredential {
    QString userIdentifier;
    QString email;
    QString givenName;
    QString familyName;
    QString identityToken;
    QString authorizationCode;
};

class AppleSignIn {
public:
    virtual ~AppleSignIn() = default;
    // Throws SignInException ("canceled" when the person gave up) or
    // PlatformException.
    virtual QCoro::Task<AppleIdCredential> getAppleIDCredential(QList<AppleIdAuthorizationScope> scopes) = 0;
};

// Sign in with Apple through its OpenID Connect endpoints (settings section
// "apple").
class AppleOidcSignIn final : public AppleSignIn {
public:
    explicit AppleOidcSignIn(std::shared_ptr<OidcClient> client);
    ~AppleOidcSignIn() override;

    QCoro::Task<AppleIdCredential> getAppleIDCredential(QList<AppleIdAuthorizationScope> scopes) override;

    OidcClient& client() const { return *client_; }

    KALVENTO_EXPORT static void registerWith(PluginRegistrar& registrar);

private:
    std::shared_ptr<OidcClient> client_;
};

}  // namespace platform

/*
 * Signs a person in with Apple by running an OpenID Connect exchange and copying the resulting
 * claims and tokens into an AppleIdCredential. Registration builds one OidcClient and shares it
 * between the sign-in service and the account service's credential verifier.
 */
#include "platform/signin/apple_sign_in.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/plugin_registry.h"
#include "platform/signin/oidc_client.h"

namespace platform {

namespace {
const QString kAppleProviderId = QStringLiteral("apple.com");
}

AppleOidcSignIn::AppleOidcSignIn(std::shared_ptr<OidcClient> client) : client_(std::move(client)) {}

AppleOidcSignIn::~AppleOidcSignIn() = default;

void AppleOidcSignIn::registerWith(PluginRegistrar& registrar)
{
    auto client = std::make_shared<OidcClient>(OidcProviderSettings::fromDeployment(QStringLiteral("apple"),
                                                                                    kAppleProviderId));
    // The verifier is set only if AccountService is already registered, so that service has to be
    // provided first.
    if (auto* accounts = ServiceLocator::find<AccountService>())
        accounts->setCredentialVerifier(kAppleProviderId, client);
    registrar.provide<AppleSignIn>(std::make_shared<AppleOidcSignIn>(client));
}

QCoro::Task<AppleIdCredential> AppleOidcSignIn::getAppleIDCredential(QList<AppleIdAuthorizationScope> scopes)
{
    // "openid" is requested even when scopes is empty; {email, fullName} becomes "openid",
    // "email", "name".
    QStringList asked{QStringLiteral("openid")};
    for (AppleIdAuthorizationScope scope : scopes)
        asked.append(scope == AppleIdAuthorizationScope::email ? QStringLiteral("email") : QStringLiteral("name"));
    // An exception from the client passes to the caller here, before any credential is filled in.
    const OidcTokens tokens = co_await client_->authenticate(asked);
    AppleIdCredential credential;
    credential.userIdentifier = tokens.claims.value("sub").toString();
    credential.email = tokens.claims.value("email").toString();
    credential.givenName = tokens.claims.value("given_name").toString();
    credential.familyName = tokens.claims.value("family_name").toString();
    credential.identityToken = tokens.idToken;
    credential.authorizationCode = tokens.authorizationCode;
    co_return credential;
}

}  // namespace platform

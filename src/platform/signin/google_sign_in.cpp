/*
 * Signs a person in with Google through a shared OidcClient and turns the returned claims and ID
 * token into a GoogleSignInAccount. Registration reads the deployment settings, creates the client
 * and gives it to both the account service, as credential verifier, and the sign-in service.
 */
#include "platform/signin/google_sign_in.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/account_types.h"
#include "platform/registry/plugin_registry.h"
#include "platform/signin/oidc_client.h"

namespace platform {

GoogleOidcSignIn::GoogleOidcSignIn(std::shared_ptr<OidcClient> client) : client_(std::move(client)) {}

GoogleOidcSignIn::~GoogleOidcSignIn() = default;

void GoogleOidcSignIn::registerWith(PluginRegistrar& registrar)
{
    // A "prompt" value from the deployment wins; "select_account" is only the default. Changes to
    // settings must come before they are moved into the client below.
    OidcProviderSettings settings = OidcProviderSettings::fromDeployment(QStringLiteral("google"),
                                                                         GoogleAuthProvider::PROVIDER_ID);
    // The account chooser, so a person with several Google accounts picks one.
    if (!settings.extraAuthorizationParameters.contains(QStringLiteral("prompt")))
        settings.extraAuthorizationParameters.insert(QStringLiteral("prompt"), QStringLiteral("select_account"));
    auto client = std::make_shared<OidcClient>(std::move(settings));
    // Without an AccountService registered by now, sign-in is still provided but no verifier is
    // set.
    if (auto* accounts = ServiceLocator::find<AccountService>())
        accounts->setCredentialVerifier(GoogleAuthProvider::PROVIDER_ID, client);
    registrar.provide<GoogleSignIn>(std::make_shared<GoogleOidcSignIn>(client));
}

QCoro::Task<> GoogleOidcSignIn::initialize()
{
    initialized_ = true;
    co_return;
}

QCoro::Task<> GoogleOidcSignIn::signOut()
{
    current_.reset();
    client_->cancel();
    co_return;
}

QCoro::Task<GoogleSignInAccount> GoogleOidcSignIn::authenticate()
{
    const OidcTokens tokens = co_await client_->authenticate();
    GoogleSignInAccount account;
    account.id = tokens.claims.value("sub").toString();
    account.email = tokens.claims.value("email").toString();
    account.displayName = tokens.claims.value("name").toString();
    account.photoUrl = tokens.claims.value("picture").toString();
    account.idToken = tokens.idToken;
    // Reached only after authentication succeeds, so an exception leaves the previously remembered
    // account in place.
    current_ = account;
    co_return account;
}

}  // namespace platform

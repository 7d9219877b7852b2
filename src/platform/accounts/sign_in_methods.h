#pragma once

#include <QString>

namespace platform {

// Which ways into an administrator account this deployment offers. Google
// and Apple need a client registered with the provider; local e-mail and
// password accounts need nothing, so a fresh machine can still be set up.
struct SignInMethods {
    bool google = false;
    bool apple = false;
    bool password = false;

    // From `signin.ini` in the data folder (or the file named by
    // KALVENTO_SIGNIN_CONFIG): a provider counts when its section names a
    // client id (KALVENTO_GOOGLE_CLIENT_ID and the like override the file).
    // `[password] enabled` is "true", "false" or "auto" (the default: on
    // exactly when neither Google nor Apple is configured);
    // KALVENTO_PASSWORD_SIGNIN overrides it with the same values.
    static SignInMethods fromDeployment();
    // The same rule on given values, for tests.
    static SignInMethods decide(bool googleConfigured, bool appleConfigured, const QString& passwordSetting);
};

}  // namespace platform

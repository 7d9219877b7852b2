/*
 * Turns a deployment's settings into flags for the sign-in ways it offers. One function gathers
 * the inputs from the environment and an INI file; the other applies the rule to plain values and
 * reads nothing itself.
 */
#include "platform/accounts/sign_in_methods.h"

#include "platform/app_info/data_location.h"

#include <QSettings>

namespace platform {

SignInMethods SignInMethods::decide(bool googleConfigured, bool appleConfigured, const QString& passwordSetting)
{
    SignInMethods m;
    m.google = googleConfigured;
    m.apple = appleConfigured;
    // Any other text, a typo or an empty value included, falls to the last branch: "yes" gives
    // false with Google configured and true with no provider.
    const QString v = passwordSetting.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("on"))
        m.password = true;
    else if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("off"))
        m.password = false;
    else
        m.password = !googleConfigured && !appleConfigured;
    return m;
}

SignInMethods SignInMethods::fromDeployment()
{
    QString path = qEnvironmentVariable("KALVENTO_SIGNIN_CONFIG");
    if (path.isEmpty())
        path = dataFilePath(QStringLiteral("signin.ini"));
    QSettings ini(path, QSettings::IniFormat);
    auto configured = [&ini](const QString& section) {
        // A blank variable does not hide the client id in the file.
        const QString env = qEnvironmentVariable(("KALVENTO_" + section.toUpper() + "_CLIENT_ID").toLatin1().constData());
        return !env.trimmed().isEmpty() || !ini.value(section + QStringLiteral("/client_id")).toString().trimmed().isEmpty();
    };
    QString password = ini.value(QStringLiteral("password/enabled"), QStringLiteral("auto")).toString();
    // A variable set to nothing still replaces the file's value, and decide then treats it as
    // "auto".
    if (qEnvironmentVariableIsSet("KALVENTO_PASSWORD_SIGNIN"))
        password = qEnvironmentVariable("KALVENTO_PASSWORD_SIGNIN");
    return decide(configured(QStringLiteral("google")), configured(QStringLiteral("apple")), password);
}

}  // namespace platform

/*
 * Wraps the platform's account, Google, Apple and biometric services behind coroutines that
 * screens await. The Google paths share one sequence: initialize once, drop the previous Google
 * session, authenticate, then hand the ID token to the account service as a credential. Failures
 * are handled differently by entry point: Google sign-in and the e-mail code calls let exceptions
 * through, while Apple sign-in, linking and the biometric check turn standard exceptions into a
 * plain result. The coroutines read deps_ through this, also after a suspension, so the instance
 * must outlive the tasks it starts.
 */
#include "services/auth_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/password_credentials.h"
#include "platform/biometrics/biometric_authenticator.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/apple_sign_in.h"
#include "platform/signin/google_sign_in.h"
#include "platform/signin/signin_errors.h"
#include "platform/store/database.h"
#include "services/onboarding/verification_code_mailer.h"
#include "texts/app_texts.h"

#include <QStringList>

using platform::AuthException;
using platform::PlatformException;
using platform::ServiceLocator;

namespace {

const QString kGoogleProvider = QStringLiteral("google.com");
const QString kIdTokenMissing = QStringLiteral("Google sign-in incompleto: no llegó idToken");

// Chosen at compile time and used for log text only; a build that is neither macOS nor Windows
// reports "linux".
QString operatingSystemName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

void trace(const QString& step)
{
    consoleLine(QStringLiteral("[AuthService.Google] ") + step);
}

// Joins the provider ids for the trace, for instance "password, google.com"; an account without
// provider data gives an empty string.
QString providerIds(const platform::AccountUser& user)
{
    QStringList ids;
    for (const platform::UserInfo& info : user.providerData)
        ids.append(info.providerId);
    return ids.join(QStringLiteral(", "));
}

// The multi-argument arg() fills all places in one pass, so a "%1" inside the service's own
// message is not taken for a placeholder. The credential is optional and is checked before it is
// described.
QString describe(const AuthException& e)
{
    return QStringLiteral("code=%1 message=%2 email=%3 credential=%4")
        .arg(e.code(), e.message(), e.email(), e.credential() ? e.credential()->describe() : QString());
}

QString describe(const PlatformException& e)
{
    return QStringLiteral("code=%1 message=%2 details=%3").arg(e.code(), e.message(), e.details().toString());
}

// The profile keys the link writes: the provider added by array union and
// the server's time of the link.
QVariantMap googleLinkProfileFields()
{
    // The union leaves a list that already holds "google.com" as it is, so writing these fields
    // twice adds no duplicate.
    return QVariantMap{{QStringLiteral("authProviders"), cloud::FieldValue::arrayUnion(QVariantList{kGoogleProvider})},
                       {QStringLiteral("googleLinkedAt"), cloud::FieldValue::serverTimestamp()}};
}

}  // namespace

// The two null entries are the database and the code sender, which are resolved at the point of
// use. The service entries are checked there too, so building an instance does not itself test
// that a service is present.
AuthService::AuthService()
    : AuthService(Dependencies{
        ServiceLocator::shared<platform::AccountService>(), ServiceLocator::shared<platform::GoogleSignIn>(),
        ServiceLocator::shared<platform::AppleSignIn>(), ServiceLocator::shared<platform::BiometricAuthenticator>(),
        ServiceLocator::shared<platform::PreferencesStore>(), nullptr, nullptr})
{}

AuthService::AuthService(Dependencies deps) : deps_(std::move(deps)) {}

// Parameters are taken by value here and in the other coroutines: the frame then owns its copy,
// and a temporary passed by the caller may vanish while the task is suspended.
QCoro::Task<> AuthService::enviarCodigoVerificacion(QString languageCode)
{
    std::shared_ptr<platform::EmailCodeSender> sender = deps_.codeSender;
    if (!sender)
        sender = std::make_shared<VerificationCodeMailer>(languageCode);
    platform::AccountService& accounts = auth();
    // The sender has to be in place before the code is requested. It is set again for each request
    // because the fallback mailer is built for one language, so the latest caller's language
    // applies.
    accounts.setEmailCodeSender(sender);
    co_await accounts.sendEmailVerificationCode();
}

QCoro::Task<> AuthService::confirmarCodigoVerificacion(QString code)
{
    co_await auth().confirmEmailVerificationCode(code);
}

// Differs from the verification code in that nobody needs to be signed in: the address comes from
// the caller instead of the current account.
QCoro::Task<> AuthService::enviarCodigoRestablecer(QString email, QString languageCode)
{
    std::shared_ptr<platform::EmailCodeSender> sender = deps_.codeSender;
    if (!sender)
        sender = std::make_shared<VerificationCodeMailer>(languageCode);
    platform::AccountService& accounts = auth();
    accounts.setEmailCodeSender(sender);
    co_await accounts.sendPasswordResetCode(email);
}

// The two steps depend on each other: the sign-in uses the password that the reset has just
// stored. If the reset throws, no sign-in is attempted; if only the sign-in throws, the new
// password is already in force and the caller still sees an exception.
QCoro::Task<platform::UserCredential> AuthService::restablecerContrasena(QString email, QString code, QString nueva)
{
    platform::AccountService& accounts = auth();
    co_await accounts.resetPasswordWithCode(email, code, nueva);
    co_return co_await accounts.signInWithEmailAndPassword(email, nueva);
}

// Turns a missing service into an exception rather than a null dereference. The reference stays
// valid while this instance holds its shared pointer.
platform::AccountService& AuthService::auth() const
{
    if (!deps_.auth)
        throw platform::ServiceUnavailable("AccountService");
    return *deps_.auth;
}

platform::GoogleSignIn& AuthService::google() const
{
    if (!deps_.googleSignIn)
        throw platform::ServiceUnavailable("GoogleSignIn");
    return *deps_.googleSignIn;
}

// The flag is set after the await, so an initialize() that throws leaves it false and the next
// attempt initializes again. It belongs to this instance, so another AuthService runs its own
// initialization.
QCoro::Task<> AuthService::_ensureGoogleSignInInitialized()
{
    if (googleInitialized_)
        co_return;
    co_await google().initialize();
    googleInitialized_ = true;
}

// Each handler logs and then uses a bare throw, which passes on the same exception object, so
// callers can still tell a platform error from an account error. Handlers are tried in order,
// which is why the general one stands last.
QCoro::Task<platform::UserCredential> AuthService::signInWithGoogle()
{
    trace(QStringLiteral("inicio"));
    try {
        co_await _ensureGoogleSignInInitialized();
        qCInfo(lcAuthServiceGoogle).noquote() << QStringLiteral("Google sign-in start (%1)").arg(operatingSystemName());
        trace(QStringLiteral("sistema operativo: ") + operatingSystemName());
        // The uid is only traced, but auth() also makes a missing account service fail here,
        // before the Google sign-out and authentication begin.
        const auto before = auth().currentUser();
        trace(QStringLiteral("uid antes: ") + (before ? before->uid : QStringLiteral("ninguno")));

        trace(QStringLiteral("signOut() previo"));
        // Its own try block keeps a failed sign-out from ending the sign-in: it is logged and
        // authenticate() runs regardless.
        try {
            co_await google().signOut();
        } catch (const std::exception& e) {
            qCWarning(lcAuthServiceGoogle).noquote()
                << "Google signOut previo falló; se continúa con sign-in" << e.what();
        }

        trace(QStringLiteral("authenticate()"));
        const platform::GoogleSignInAccount account = co_await google().authenticate();
        trace(QStringLiteral("cuenta Google: email=%1 id=%2").arg(account.email, account.id));

        const bool hasIdToken = !account.idToken.isEmpty();
        qCInfo(lcAuthServiceGoogle).noquote()
            << QStringLiteral("Google tokens recibidos: idToken=") + (hasIdToken ? "true" : "false");
        trace(QStringLiteral("idToken presente=%1 longitud=%2")
                  .arg(hasIdToken ? "true" : "false")
                  .arg(account.idToken.size()));
        // The credential below is built from the ID token alone, so without one there is nothing
        // to exchange with the account service.
        if (!hasIdToken) {
            qCWarning(lcAuthServiceGoogle).noquote() << kIdTokenMissing;
            throw AppException(&AppTexts::errorGoogle, {}, kIdTokenMissing);
        }

        trace(QStringLiteral("signInWithCredential()"));
        platform::UserCredential result =
            co_await auth().signInWithCredential(platform::GoogleAuthProvider::credential(account.idToken));
        // The credential may come without a user, so each field read for the log falls back to an
        // empty string.
        const QString uid = result.user ? result.user->uid : QString();
        trace(QStringLiteral("resultado: uid=%1 email=%2 proveedores=[%3]")
                  .arg(uid, result.user ? result.user->email : QString(),
                       result.user ? providerIds(*result.user) : QString()));
        qCInfo(lcAuthServiceGoogle).noquote() << QStringLiteral("Google sign-in completado para ") + uid;
        co_return result;
    } catch (const PlatformException& e) {
        qCWarning(lcAuthServiceGoogle).noquote() << "PlatformException en signInWithGoogle:" << describe(e);
        throw;
    } catch (const AuthException& e) {
        qCWarning(lcAuthServiceGoogle).noquote() << "FirebaseAuthException en signInWithGoogle:" << describe(e);
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcAuthServiceGoogle).noquote() << "Error inesperado en signInWithGoogle" << e.what();
        throw;
    }
}

// Declared outside the try so that both paths end in the same co_return. A missing Apple service
// is thrown inside the block and therefore also ends as an empty result; callers cannot tell the
// causes apart, only the log can.
QCoro::Task<std::optional<platform::UserCredential>> AuthService::signInWithApple()
{
    std::optional<platform::UserCredential> result;
    try {
        if (!deps_.appleSignIn)
            throw platform::ServiceUnavailable("AppleSignIn");
        QList<platform::AppleIdAuthorizationScope> scopes;
        scopes.append(platform::AppleIdAuthorizationScope::email);
        scopes.append(platform::AppleIdAuthorizationScope::fullName);
        const platform::AppleIdCredential apple = co_await deps_.appleSignIn->getAppleIDCredential(scopes);
        const platform::AuthCredential credential = platform::OAuthProvider(QStringLiteral("apple.com"))
                                                        .credential(apple.identityToken, apple.authorizationCode);
        result = co_await auth().signInWithCredential(credential);
    } catch (const std::exception& e) {
        qCWarning(lcAuthService).noquote() << "Error en signInWithApple" << e.what();
        result.reset();
    }
    co_return result;
}

// Works on a copy of the account taken at the start. The checks that need no interaction come
// first: no account gives error, and an account that already has the provider returns before
// Google is contacted.
QCoro::Task<GoogleAccountLinkResult> AuthService::linkCurrentUserWithGoogle()
{
    std::optional<platform::AccountUser> user;
    // A missing account service throws from auth(); swallowing it leaves user empty, which the
    // next check reports as error.
    try {
        user = auth().currentUser();
    } catch (const std::exception&) {}
    if (!user)
        co_return GoogleAccountLinkResult::error;
    if (user->hasProvider(kGoogleProvider))
        co_return GoogleAccountLinkResult::alreadyLinked;

    GoogleAccountLinkResult result = GoogleAccountLinkResult::error;
    try {
        co_await _ensureGoogleSignInInitialized();
        try {
            co_await google().signOut();
        } catch (const std::exception& e) {
            qCWarning(lcAuthServiceGoogle).noquote()
                << "Google signOut previo falló antes de vincular; se continúa" << e.what();
        }
        const platform::GoogleSignInAccount account = co_await google().authenticate();
        if (account.idToken.isEmpty())
            co_return GoogleAccountLinkResult::error;

        // The link comes before the profile write, so a refused link never leaves the profile
        // claiming a Google provider. The reload refreshes the account after its providers have
        // changed.
        co_await auth().linkWithCredential(platform::GoogleAuthProvider::credential(account.idToken));
        co_await auth().reload();

        const QString uid = user->uid;
        cloud::Database& db = deps_.database ? *deps_.database : cloud::Database::instance();
        const QVariantMap linkFields = googleLinkProfileFields();
        // Merged, because the same document holds other profile keys that a plain set would
        // replace.
        co_await db.doc(QStringLiteral("users/%1/perfil/data").arg(uid)).set(linkFields, cloud::SetOptions::merge());
        qCInfo(lcAuthServiceGoogle).noquote() << QStringLiteral("Cuenta Google vinculada a ") + uid;
        // Reached only when link, reload and profile write have all completed; an exception from
        // any of them goes to the handlers below instead.
        result = GoogleAccountLinkResult::linked;
    } catch (const AuthException& e) {
        qCWarning(lcAuthServiceGoogle).noquote()
            << "FirebaseAuthException vinculando Google: code=" + e.code() << describe(e);
        // Only the codes a screen can act on get their own result. For example
        // "email-already-in-use" and "credential-already-in-use" both become
        // credentialAlreadyInUse, while an unlisted code becomes error.
        if (e.code() == QLatin1String("provider-already-linked"))
            result = GoogleAccountLinkResult::alreadyLinked;
        else if (e.code() == QLatin1String("credential-already-in-use")
                 || e.code() == QLatin1String("email-already-in-use"))
            result = GoogleAccountLinkResult::credentialAlreadyInUse;
        else if (e.code() == QLatin1String("requires-recent-login"))
            result = GoogleAccountLinkResult::requiresRecentLogin;
        else
            result = GoogleAccountLinkResult::error;
    } catch (const PlatformException& e) {
        qCWarning(lcAuthServiceGoogle).noquote()
            << "PlatformException vinculando Google: code=" + e.code() << describe(e);
        result = GoogleAccountLinkResult::error;
    } catch (const std::exception& e) {
        qCWarning(lcAuthServiceGoogle).noquote() << "Error inesperado vinculando Google" << e.what();
        result = GoogleAccountLinkResult::error;
    }
    co_return result;
}

// Either answer is enough: canCheck false with supported true still gives true. A missing service
// or a standard exception counts as not available.
QCoro::Task<bool> AuthService::isBiometricsAvailable()
{
    bool available = false;
    try {
        if (deps_.biometrics) {
            const bool canCheck = co_await deps_.biometrics->canCheckBiometrics();
            const bool supported = co_await deps_.biometrics->isDeviceSupported();
            available = canCheck || supported;
        }
    } catch (const std::exception&) {
        available = false;
    }
    co_return available;
}

// False covers unavailable, refused and failed alike. The pointer is used without a check of its
// own because isBiometricsAvailable() returns true only when the service is set.
QCoro::Task<bool> AuthService::authenticateWithBiometrics(QString reason)
{
    bool passed = false;
    try {
        const bool available = co_await isBiometricsAvailable();
        if (available) {
            platform::BiometricAuthOptions options;
            options.biometricOnly = true;
            options.useErrorDialogs = true;
            options.stickyAuth = true;
            options.sensitiveTransaction = true;
            passed = co_await deps_.biometrics->authenticate(reason, options);
        }
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("Error en authenticateWithBiometrics: ") + QString::fromUtf8(e.what()));
        passed = false;
    }
    co_return passed;
}

// Nothing is awaited here; the co_return is what makes the function a coroutine. The key is per
// worker, so worker "w1" is stored under "biometria_w1" and others are unaffected.
QCoro::Task<> AuthService::setBiometriaActiva(QString workerId, bool enabled)
{
    platform::PreferencesStore& prefs = deps_.preferences ? *deps_.preferences : platform::PreferencesStore::instance();
    prefs.setBool(biometriaKey(workerId), enabled);
    prefs.sync();
    co_return;
}

// Stricter than isBiometricsAvailable(): without a biometric service it throws instead of
// reporting false, and an exception from the second support query reaches the caller.
QCoro::Task<QMap<QString, bool>> AuthService::checkAvailableMethods()
{
    QMap<QString, bool> methods;
    const bool hasBiometrics = co_await isBiometricsAvailable();
    methods.insert(QStringLiteral("hasBiometrics"), hasBiometrics);
    if (!deps_.biometrics)
        throw platform::ServiceUnavailable("BiometricAuthenticator");
    const bool hasDeviceSupport = co_await deps_.biometrics->isDeviceSupported();
    methods.insert(QStringLiteral("hasDeviceSupport"), hasDeviceSupport);
    co_return methods;
}

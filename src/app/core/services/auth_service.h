#pragma once

#include "services/google_account_link_result.h"

#include "platform/accounts/account_types.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}
namespace platform {
class AccountService;
class AppleSignIn;
class BiometricAuthenticator;
class EmailCodeSender;
class GoogleSignIn;
class PreferencesStore;
}  // namespace platform

// The ways a person proves who they are on this device: Google or Apple for
// administrators, the device's biometric check for workers who switched it
// on; also links the signed-in account with Google and keeps each worker's
// biometric switch. Screens make their own instance.
class AuthService {
public:
    struct Dependencies {
        std::shared_ptr<platform::AccountService> auth;
        std::shared_ptr<platform::GoogleSignIn> googleSignIn;
        std::shared_ptr<platform::AppleSignIn> appleSignIn;
        std::shared_ptr<platform::BiometricAuthenticator> biometrics;
        std::shared_ptr<platform::PreferencesStore> preferences;
        std::shared_ptr<cloud::Database> database;  // none: the registered one
        // Sender of one-time codes; none: the mail layer in the caller's language.
        std::shared_ptr<platform::EmailCodeSender> codeSender;
    };

    // The registered platform services.
    AuthService();
    explicit AuthService(Dependencies deps);

    // The signed-in account's credential; every failure reaches the caller.
    QCoro::Task<platform::UserCredential> signInWithGoogle();
    // The signed-in account's credential, or none on any failure.
    QCoro::Task<std::optional<platform::UserCredential>> signInWithApple();
    // Never raises.
    QCoro::Task<GoogleAccountLinkResult> linkCurrentUserWithGoogle();

    // Mails the signed-in local account a one-time code for its e-mail.
    // Raises AuthException: "mail-not-configured" (nothing was sent),
    // "code-not-sent" (the server refused or could not be reached).
    QCoro::Task<> enviarCodigoVerificacion(QString languageCode);
    // "invalid-verification-code" for a wrong, used or expired code.
    QCoro::Task<> confirmarCodigoVerificacion(QString code);

    // A forgotten local password: mails a reset code in the caller's
    // language when a local account uses the address (the same answer when
    // none does). "mail-not-configured", "code-not-sent", "invalid-email".
    QCoro::Task<> enviarCodigoRestablecer(QString email, QString languageCode);
    // The new password with that code; then signs in with it.
    QCoro::Task<platform::UserCredential> restablecerContrasena(QString email, QString code, QString nueva);

    QCoro::Task<bool> isBiometricsAvailable();
    QCoro::Task<bool> authenticateWithBiometrics(QString reason);
    QCoro::Task<> setBiometriaActiva(QString workerId, bool enabled);
    // {"hasBiometrics", "hasDeviceSupport"}.
    QCoro::Task<QMap<QString, bool>> checkAvailableMethods();

    // The preference key of a worker's biometric switch.
    static QString biometriaKey(const QString& workerId)
    {
        return QStringLiteral("biometria_") + workerId;
    }

private:
    QCoro::Task<> _ensureGoogleSignInInitialized();
    platform::AccountService& auth() const;
    platform::GoogleSignIn& google() const;

    Dependencies deps_;
    bool googleInitialized_ = false;
};

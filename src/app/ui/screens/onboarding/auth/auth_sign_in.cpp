/*
 * Carries a user from a sign-in button to the next screen. An attempt marks the screen busy,
 * awaits the provider or account service, and then either goes on to _afterLogin, which replaces
 * the screen, or frees the form again. A local account with an unverified address is first kept in
 * pendingUser_ and taken through _enviarCodigo and _confirmarCodigo. The screen may be closed
 * during an await, so each coroutine holds a QPointer to it and tests that before touching members
 * afterwards.
 */
#include "screens/onboarding/auth_screen.h"

#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "services/auth_service.h"
#include "services/onboarding/admin_sign_in.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/haptic_service.h"
#include "widgets/snack_bar.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>

// The ways in: Google, Apple, a local account with its e-mail check, and
// what follows a sign-in.

namespace {
Q_LOGGING_CATEGORY(lcAuthSignIn, "auth")

platform::AccountService* cuentasDeAuth()
{
    // Looked up anew at each call. The callers test for null before they use the service, since
    // password sign-in and the refresh after a verified code both depend on it.
    return platform::ServiceLocator::find<platform::AccountService>();
}
}  // namespace

// cuentaNueva matters only when no mail is configured: a new account is shown that on the panel, a
// returning one goes straight on to _afterLogin. There is no test of busy_ here because
// _signInWithPassword calls this with the flag already set.
QCoro::Task<> AuthScreen::_enviarCodigo(bool cuentaNueva)
{
    QPointer<AuthScreen> self(this);
    const QString lang = languageCode();
    setBusy(true);
    setError({});
    // The failure is carried out of the try block as text because C++ does not allow co_await
    // inside a catch handler, and the last branch below has to await _afterLogin.
    QString failure;
    try {
        AuthService auth;
        co_await auth.enviarCodigoVerificacion(lang);
    } catch (const platform::AuthException& e) {
        failure = e.code();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    setBusy(false);
    if (failure.isEmpty()) {
        // After a resend the field may still hold what was typed for the earlier code.
        verify_->code()->clear();
        showVerification(VerifyState::sent);
        verify_->code()->setFocus();
        co_return;
    }
    qCInfo(lcAuthSignIn) << "AuthScreen verification code not sent:" << failure;
    if (failure != QLatin1String("mail-not-configured")) {
        showVerification(VerifyState::failed);
        co_return;
    }
    // A returning account is not told again at every sign-in.
    if (cuentaNueva) {
        showVerification(VerifyState::notConfigured);
        co_return;
    }
    // Busy was cleared above for the branches that wait for the user. This one goes on by itself,
    // so the buttons are locked again until _afterLogin replaces the screen or fails.
    setBusy(true);
    co_await _afterLogin(pendingUser_);
}

QCoro::Task<> AuthScreen::_confirmarCodigo()
{
    // The Return key in the code field leads here as well, and setBusy does not disable that
    // field, so the flag has to stop a second confirmation while the first one runs. Outside the
    // sent state there is no code to check.
    if (busy_ || verifyState_ != VerifyState::sent)
        co_return;
    QPointer<AuthScreen> self(this);
    const QString lang = languageCode();
    const QString code = verify_->code()->text().trimmed();
    if (code.isEmpty()) {
        setError(&AppTexts::campoObligatorio);
        co_return;
    }
    setBusy(true);
    setError({});
    try {
        AuthService auth;
        co_await auth.confirmarCodigoVerificacion(code);
        if (!self)
            co_return;
        // The flag is set by hand for the case that the service reports no current user. When it
        // does report one, that copy replaces pendingUser_ as a whole.
        pendingUser_.emailVerified = true;
        if (platform::AccountService* accounts = cuentasDeAuth(); accounts && accounts->currentUser())
            pendingUser_ = *accounts->currentUser();
        SnackBarService::show(this, AppTexts::emailVerificado(lang), QColor(0x22C55E));
        co_await _afterLogin(pendingUser_);
    } catch (const platform::AuthException& e) {
        if (!self)
            co_return;
        HapticService::heavyImpact();
        // verifyState_ stays at sent, so the panel remains open and another code can be entered.
        setBusy(false);
        setError(e.code() == QLatin1String("invalid-verification-code") ? &AppTexts::codigoIncorrecto
                                                                        : &AppTexts::error);
    }
}

QCoro::Task<> AuthScreen::_signInWithGoogle()
{
    if (busy_)
        co_return;
    QPointer<AuthScreen> self(this);
    setBusy(true);
    setError({});
    HapticService::lightImpact();
    qCInfo(lcAuthSignIn) << "AuthScreen Google login start";
    try {
        AuthService auth;
        const platform::UserCredential cred = co_await auth.signInWithGoogle();
        if (!self)
            co_return;
        // A credential without a user is not treated as an error: the form is simply freed again,
        // with no message.
        if (cred.user) {
            qCInfo(lcAuthSignIn).noquote() << "AuthScreen Google login user resolved: " + cred.user->uid;
            co_await _afterLogin(*cred.user);
            co_return;
        }
        setBusy(false);
    } catch (const platform::AuthException& e) {
        // Logging needs no screen, so it happens even when the screen has been closed. Only the
        // error line and the busy state depend on it.
        qCWarning(lcAuthSignIn) << "AuthScreen Google login failed:" << e.code();
        if (self) {
            setError(&AppTexts::errorGoogle);
            setBusy(false);
        }
    } catch (const std::exception& e) {
        qCWarning(lcAuthSignIn) << "Error inesperado en login con Google" << e.what();
        if (self) {
            setError(&AppTexts::errorGoogle);
            setBusy(false);
        }
    }
}

QCoro::Task<> AuthScreen::_signInWithApple()
{
    if (busy_)
        co_return;
    QPointer<AuthScreen> self(this);
    setBusy(true);
    setError({});
    HapticService::lightImpact();
    try {
        AuthService auth;
        const std::optional<platform::UserCredential> cred = co_await auth.signInWithApple();
        if (!self)
            co_return;
        // Here the credential itself can be missing too. That ends as quietly as a credential
        // without a user, and only an exception shows the error.
        if (cred && cred->user) {
            co_await _afterLogin(*cred->user);
            co_return;
        }
        setBusy(false);
    } catch (const std::exception&) {
        if (self) {
            HapticService::heavyImpact();
            setError(&AppTexts::errorApple);
            setBusy(false);
        }
    }
}

QCoro::Task<> AuthScreen::_signInWithPassword(bool crear)
{
    // The constructor creates email_ and password_ together, so testing one covers both. The
    // service test here also covers the unchecked use of accounts further down.
    if (busy_ || !email_ || !cuentasDeAuth())
        co_return;
    QPointer<AuthScreen> self(this);
    const QString email = email_->text().trimmed();
    // Only the address is trimmed. Blanks at either end of a password are part of it.
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(&AppTexts::campoObligatorio);
        co_return;
    }
    setBusy(true);
    setError({});
    HapticService::lightImpact();
    try {
        platform::AccountService* accounts = cuentasDeAuth();
        // Two statements: GCC mishandles co_await inside a conditional operator.
        platform::UserCredential cred;
        if (crear)
            cred = co_await accounts->createUserWithEmailAndPassword(email, password);
        else
            cred = co_await accounts->signInWithEmailAndPassword(email, password);
        if (!self)
            co_return;
        // Cleared once the service has accepted it, so it does not remain in the form behind the
        // verification panel. A refused attempt throws before this and keeps the text for
        // correction.
        password_->clear();
        // pendingUser_ must be set before the code is sent: the panel shows its address, and both
        // the confirmation and the "later" button continue with it. crear becomes cuentaNueva, so
        // only a fresh account is told about missing mail.
        if (cred.user && !cred.user->emailVerified) {
            pendingUser_ = *cred.user;
            co_await _enviarCodigo(crear);
            co_return;
        }
        if (cred.user) {
            co_await _afterLogin(*cred.user);
            co_return;
        }
        setBusy(false);
    } catch (const platform::AuthException& e) {
        qCInfo(lcAuthSignIn) << "AuthScreen local sign-in refused:" << e.code();
        if (self) {
            HapticService::heavyImpact();
            // Keeps the code and not a finished text, so the message can be produced for whichever
            // language is asked for.
            setError([code = e.code()](const QString& l) { return textoErrorCuenta(code, l); });
            setBusy(false);
        }
    }
}

// Takes the user by value so that the coroutine owns its copy across the await, even when the
// caller passed pendingUser_ and the screen is then destroyed. The caller must already have set
// busy. It is cleared here only on failure, because success replaces the screen.
QCoro::Task<> AuthScreen::_afterLogin(platform::AccountUser user)
{
    QPointer<AuthScreen> self(this);
    try {
        const AdminSignIn::Resultado r = co_await AdminSignIn::_afterLogin(user);
        if (!self)
            co_return;
        HapticService::mediumImpact();
        // Any result other than workspace leads to creating a company.
        if (r.ruta == AdminSignInRoute::workspace)
            AppRoutes::pushReplacement(this, WelcomeScreenArgs{});
        else
            AppRoutes::pushReplacement(this, CrearEmpresaScreenArgs{});
    } catch (const std::exception& e) {
        qCWarning(lcAuthSignIn) << "AuthScreen error en _afterLogin" << e.what();
        if (self) {
            SnackBarService::show(
                this, AppTexts::error(languageCode()) + QStringLiteral(": ") + userErrorText(e, languageCode()),
                QColor(0xEF4444));
            // The form can be used again, so the user may repeat the sign-in after a failure.
            setBusy(false);
        }
    }
}

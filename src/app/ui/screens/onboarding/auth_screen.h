#pragma once

#include "navigation/app_screen.h"
#include "screens/onboarding/auth/auth_verification_panel.h"
#include "screens/onboarding/auth_screen_args.h"
#include "widgets/error_line.h"

#include <qcoro/qcorotask.h>

#include <optional>

#include "platform/accounts/account_types.h"

class BrandButton;
class LanguageSelectorWidget;
class PasswordResetPanel;
class QLabel;
class QLineEdit;
class QPushButton;
class RoleSelectionLogo;

// Sign-in of administrators and company owners: Google and Apple where the
// deployment registered them, local e-mail and password accounts where it
// allows them (the way in on a fresh machine). Replaces itself by the
// workspace, or by the company creation for an account without companies.
class AuthScreen : public AppScreen {
    Q_OBJECT
public:
    explicit AuthScreen(const AuthScreenArgs& args = {}, QWidget* parent = nullptr);

    QPushButton* googleButton() const
    {
        return google_;
    }
    QPushButton* appleButton() const
    {
        return apple_;
    }
    QLineEdit* emailField() const
    {
        return email_;
    }
    QLineEdit* passwordField() const
    {
        return password_;
    }
    BrandButton* passwordSignInButton() const
    {
        return entrar_;
    }
    BrandButton* createAccountButton() const
    {
        return crear_;
    }
    QLabel* errorLabel() const
    {
        return error_;
    }
    // The e-mail check after a local sign-in: the panel, its message, the
    // code field and its buttons (verify, send again, later / continue).
    QWidget* verificationPanel() const
    {
        return verify_;
    }
    QLabel* verificationMessage() const
    {
        return verify_->message();
    }
    QLineEdit* codeField() const
    {
        return verify_->code();
    }
    BrandButton* verifyButton() const
    {
        return verify_->verifyButton();
    }
    QPushButton* resendButton() const
    {
        return verify_->resendButton();
    }
    QPushButton* laterButton() const
    {
        return verify_->laterButton();
    }
    bool busy() const
    {
        return busy_;
    }
    // A forgotten password: the link under the form and the panel it opens.
    QPushButton* forgotPasswordButton() const
    {
        return forgot_;
    }
    PasswordResetPanel* resetPanel() const
    {
        return reset_;
    }

    // The user-facing sentence for a refusal of the local account layer.
    static QString textoErrorCuenta(const QString& code, const QString& lang);

    QCoro::Task<> _signInWithGoogle();
    QCoro::Task<> _signInWithApple();
    // Signs in (or, with `crear`, makes the account) with the typed e-mail
    // and password.
    QCoro::Task<> _signInWithPassword(bool crear);
    // Mails a one-time code to the signed-in local account and shows the
    // panel that takes it; says so, and sends nothing, when no mail is set up.
    QCoro::Task<> _enviarCodigo(bool cuentaNueva);
    QCoro::Task<> _confirmarCodigo();

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    QCoro::Task<> _afterLogin(platform::AccountUser user);
    void setBusy(bool busy);
    // The error line keeps the error, not its words: a language change
    // rewords it. None clears it.
    void setError(LocalizedText error);
    // What the e-mail panel shows: the code was sent, no mail is set up, or
    // the send failed.
    using VerifyState = AuthVerificationPanel::State;
    void showVerification(VerifyState state);
    // The password reset in place of the form, or the form again.
    void showReset(bool shown);

    RoleSelectionLogo* logo_ = nullptr;
    QPushButton* back_ = nullptr;
    LanguageSelectorWidget* languageSelector_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ErrorLine* error_ = nullptr;
    QPushButton* google_ = nullptr;
    QPushButton* apple_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* password_ = nullptr;
    BrandButton* entrar_ = nullptr;
    BrandButton* crear_ = nullptr;
    QLabel* terms_ = nullptr;
    QPushButton* forgot_ = nullptr;
    PasswordResetPanel* reset_ = nullptr;
    bool resetShown_ = false;
    bool busy_ = false;
    AuthVerificationPanel* verify_ = nullptr;
    VerifyState verifyState_ = VerifyState::hidden;
    platform::AccountUser pendingUser_;
};

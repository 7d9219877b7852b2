/*
 * Lets the signed-in local account replace its password by typing the current one and a new one.
 * The constructor builds a scrolling form, then retranslate and applyTheme give it words and
 * colours. The button, or submitting the second field, starts _cambiar, a coroutine that hands
 * both values to the platform's AccountService and then either words the refusal on the error line
 * or closes the screen with true. busy_ keeps a second attempt out while the first is awaited.
 * cuentaConContrasena answers beforehand whether the account has such a password at all.
 */
#include "screens/onboarding/cambiar_contrasena_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/onboarding/cambiar_contrasena_screen_args.h"
#include "screens/onboarding/password_reset_panel.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/error_line.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/app_content_shell.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/embedded_account_service.h"
#include "platform/registry/service_locator.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Looked up at each use rather than kept. The result can be null, so both callers test it first.
platform::AccountService* cuentasLocales()
{
    return platform::ServiceLocator::find<platform::AccountService>();
}

}  // namespace

// Three things must hold: a registered service with password sign-in enabled, a signed-in user,
// and a password entry in that user's providerData. An account with several providers passes as
// soon as one entry matches.
bool CambiarContrasenaScreen::cuentaConContrasena()
{
    platform::AccountService* accounts = cuentasLocales();
    if (!accounts || !accounts->passwordSignInEnabled())
        return false;
    const auto user = accounts->currentUser();
    if (!user)
        return false;
    for (const platform::UserInfo& info : user->providerData)
        if (info.providerId == platform::EmbeddedAccountService::kPasswordProviderId)
            return true;
    return false;
}

CambiarContrasenaScreen::CambiarContrasenaScreen(QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("CambiarContrasenaScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(true);
    root->addWidget(bar_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(24, 16, 24, 24);
    col->setSpacing(14);
    info_ = new QLabel(body);
    info_->setWordWrap(true);
    col->addWidget(info_);
    error_ = new ErrorLine(body);
    error_->setObjectName(QStringLiteral("errorBox"));
    col->addWidget(error_);
    // Both fields are made without a parent; adding them to the column below hands them to body.
    actual_ = new AppTextField();
    actual_->setObjectName(QStringLiteral("contrasenaActual"));
    actual_->setEchoMode(QLineEdit::Password);
    nueva_ = new AppTextField();
    nueva_->setObjectName(QStringLiteral("contrasenaNueva"));
    nueva_->setEchoMode(QLineEdit::Password);
    col->addWidget(actual_);
    col->addWidget(nueva_);
    cambiar_ = new BrandButton(BrandButton::Style::gradient, body);
    cambiar_->setObjectName(QStringLiteral("cambiarContrasena"));
    cambiar_->setFixedButtonHeight(52);
    col->addWidget(cambiar_);
    col->addStretch(1);
    scroll->setWidget(new AppContentShell(body, 520));
    root->addWidget(scroll, 1);

    connect(cambiar_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_cambiar()); });
    connect(nueva_, &AppTextField::submitted, this, [this] { async::reportingFailures(_cambiar()); });
    // Submitting the first field moves on to the second, which is the one that starts the change.
    connect(actual_, &AppTextField::submitted, nueva_->lineEdit(), [this] { nueva_->lineEdit()->setFocus(); });
    // Both calls dereference the widgets made above, so they have to come last.
    retranslate();
    applyTheme();
}

QCoro::Task<> CambiarContrasenaScreen::_cambiar()
{
    if (busy_)
        co_return;
    const QString actual = actual_->text();
    const QString nueva = nueva_->text();
    if (actual.isEmpty() || nueva.isEmpty()) {
        error_->setError(&AppTexts::campoObligatorio);
        co_return;
    }
    platform::AccountService* accounts = cuentasLocales();
    if (!accounts)
        co_return;
    // The screen can go away while the service works. self is null then, and no member may be
    // touched after the wait without testing it.
    QPointer<CambiarContrasenaScreen> self(this);
    // No wait lies between the test of busy_ at the top and this line, so a click and a submit in
    // quick succession start one change, not two.
    busy_ = true;
    cambiar_->setBusy(true);
    error_->clearError();
    // Stays empty on success. A refusal leaves its code here, so both outcomes pass the same self
    // test and busy_ reset below.
    QString failure;
    try {
        co_await accounts->changePassword(actual, nueva);
    } catch (const platform::AuthException& e) {
        failure = e.code();
    }
    if (!self)
        co_return;
    busy_ = false;
    cambiar_->setBusy(false);
    if (!failure.isEmpty()) {
        HapticService::heavyImpact();
        // A wrong current password words as at sign-in; the typed new one stays.
        error_->setError([failure](const QString& l) {
            return QStringLiteral("⚠  ")
                   + (failure == QLatin1String("invalid-credential") ? AppTexts::contrasenaActualIncorrecta(l)
                                                                     : PasswordResetPanel::textoError(failure, l));
        });
        // With the text selected, the user can type straight over the refused entry.
        actual_->lineEdit()->selectAll();
        actual_->lineEdit()->setFocus();
        co_return;
    }
    HapticService::mediumImpact();
    const auto user = accounts->currentUser();
    ToastService::show(this, AppTexts::contrasenaCambiada(languageCode()), user ? user->email : QString(),
                       QColor(0x22C55E));
    closeScreen(true);
}

void CambiarContrasenaScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::cambiarContrasena(lang));
    info_->setText(AppTexts::cambiarContrasenaInfo(lang));
    actual_->setLabel(AppTexts::contrasenaActual(lang));
    nueva_->setLabel(AppTexts::nuevaContrasena(lang));
    cambiar_->setText(AppTexts::cambiarContrasena(lang));
}

void CambiarContrasenaScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    setAutoFillBackground(true);
    // Qualified because the plain palette() used above gives the app's skin colours, not the
    // QPalette needed here.
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, p.background);
    setPalette(pal);
    info_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; background: transparent;").arg(p.textPrimary.name()));
    // Alpha runs to 255 here: 26 is about a tenth and 77 about three tenths, so the box is a light
    // red tint with a stronger edge.
    error_->setStyleSheet(QStringLiteral("color: #EF4444; background: rgba(239,68,68,26); border: 1px solid "
                                         "rgba(239,68,68,77); border-radius: 12px; padding: 12px;"));
    cambiar_->setGradient({p.gradientStart, p.gradientEnd});
}

// The args struct holds nothing but its route, so the factory ignores it.
KALVENTO_ROUTE(CambiarContrasenaScreenArgs,
               [](const CambiarContrasenaScreenArgs&) { return new CambiarContrasenaScreen(); });

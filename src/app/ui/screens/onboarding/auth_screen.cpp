#include "screens/onboarding/auth_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
#include "screens/onboarding/password_reset_panel.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"

#include "errors/app_exception.h"
#include "services/auth_service.h"
#include "services/onboarding/admin_sign_in.h"
#include "texts/app_texts.h"

#include "navigation/navigator.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/snack_bar.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
Q_LOGGING_CATEGORY(lcAuthScreen, "auth")

platform::AccountService* cuentas()
{
    return platform::ServiceLocator::find<platform::AccountService>();
}
}  // namespace

AuthScreen::AuthScreen(const AuthScreenArgs&, QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("AuthScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 16, 0);
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setFlat(true);
    back_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(back_);
    bar->addStretch(1);
    languageSelector_ = new LanguageSelectorWidget(this);
    bar->addWidget(languageSelector_);
    root->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 8, 24, 24);
    auto* column = new QWidget(body);
    column->setMaximumWidth(440);
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(column, 100);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(12);

    logo_ = new RoleSelectionLogo(column);
    logo_->setGeometrySpec(200, 200, 120);
    col->addWidget(logo_, 0, Qt::AlignHCenter);
    title_ = new QLabel(column);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont tf = title_->font();
    tf.setPixelSize(24);
    tf.setWeight(QFont::Bold);
    title_->setFont(tf);
    col->addWidget(title_);
    subtitle_ = new QLabel(column);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    col->addWidget(subtitle_);
    error_ = new ErrorLine(column);
    error_->setObjectName(QStringLiteral("errorBox"));
    col->addWidget(error_);

    // Only the ways the deployment set up: a provider without a registered
    // client would be a button that can only fail.
    const platform::SignInMethods methods = platform::SignInMethods::fromDeployment();
    auto makeProviderButton = [&](const char* name) {
        auto* b = new QPushButton(column);
        b->setObjectName(QLatin1String(name));
        b->setMinimumHeight(54);
        b->setCursor(Qt::PointingHandCursor);
        col->addWidget(b);
        return b;
    };
    if (methods.google) {
        google_ = makeProviderButton("googleButton");
        google_->setIcon(QIcon(QStringLiteral(":/images/google_mark.svg")));
        connect(google_, &QPushButton::clicked, this, [this] { async::reportingFailures(_signInWithGoogle()); });
    }
    if (methods.apple) {
        apple_ = makeProviderButton("appleButton");
        connect(apple_, &QPushButton::clicked, this, [this] { async::reportingFailures(_signInWithApple()); });
    }
    if (cuentas() && cuentas()->passwordSignInEnabled()) {
        email_ = new QLineEdit(column);
        email_->setObjectName(QStringLiteral("emailField"));
        email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        email_->setMinimumHeight(44);
        col->addWidget(email_);
        password_ = new QLineEdit(column);
        password_->setObjectName(QStringLiteral("passwordField"));
        password_->setEchoMode(QLineEdit::Password);
        password_->setMinimumHeight(44);
        col->addWidget(password_);
        entrar_ = new BrandButton(BrandButton::Style::gradient, column);
        entrar_->setObjectName(QStringLiteral("passwordSignInButton"));
        entrar_->setFixedButtonHeight(54);
        col->addWidget(entrar_);
        crear_ = new BrandButton(BrandButton::Style::outlined, column);
        crear_->setObjectName(QStringLiteral("createAccountButton"));
        crear_->setFixedButtonHeight(48);
        col->addWidget(crear_);
        connect(entrar_, &QAbstractButton::clicked, this,
                [this] { async::reportingFailures(_signInWithPassword(false)); });
        connect(crear_, &QAbstractButton::clicked, this,
                [this] { async::reportingFailures(_signInWithPassword(true)); });
        connect(password_, &QLineEdit::returnPressed, this,
                [this] { async::reportingFailures(_signInWithPassword(false)); });
        forgot_ = new QPushButton(column);
        forgot_->setObjectName(QStringLiteral("forgotPasswordButton"));
        forgot_->setFlat(true);
        forgot_->setCursor(Qt::PointingHandCursor);
        col->addWidget(forgot_, 0, Qt::AlignHCenter);
        reset_ = new PasswordResetPanel(column);
        reset_->hide();
        col->addWidget(reset_);
        connect(forgot_, &QPushButton::clicked, this, [this] {
            if (!busy_)
                showReset(true);
        });
        connect(reset_, &PasswordResetPanel::cancelled, this, [this] { showReset(false); });
        connect(reset_, &PasswordResetPanel::signedIn, this, [this](platform::AccountUser user) {
            if (busy_)
                return;
            setBusy(true);
            async::reportingFailures(_afterLogin(std::move(user)));
        });
    }
    buildVerificationPanel(column);
    col->addWidget(verify_);
    terms_ = new QLabel(column);
    terms_->setAlignment(Qt::AlignCenter);
    terms_->setWordWrap(true);
    col->addWidget(terms_);
    col->addStretch(1);

    connect(back_, &QPushButton::clicked, this, [this] {
        HapticService::lightImpact();
        if (navigator() && navigator()->canPop())
            closeScreen();
        else
            AppRoutes::replaceAll(this, RoleSelectionScreenArgs{});
    });
    retranslate();
    applyTheme();
}

QString AuthScreen::textoErrorCuenta(const QString& code, const QString& lang)
{
    if (code == QLatin1String("invalid-credential") || code == QLatin1String("user-not-found"))
        return AppTexts::credencialesIncorrectas(lang);
    if (code == QLatin1String("too-many-requests"))
        return AppTexts::demasiadosIntentos(lang);
    if (code == QLatin1String("weak-password"))
        return AppTexts::contrasenaCorta(lang);
    if (code == QLatin1String("email-already-in-use")
        || code == QLatin1String("account-exists-with-different-credential"))
        return AppTexts::cuentaYaExiste(lang);
    if (code == QLatin1String("invalid-email"))
        return AppTexts::emailNoValido(lang);
    return AppTexts::error(lang);
}

void AuthScreen::retranslate()
{
    const QString lang = languageCode();
    back_->setText((isRightToLeft() ? QStringLiteral("→  ") : QStringLiteral("←  ")) + AppTexts::volver(lang));
    title_->setText(AppTexts::bienvenidoAKalvento(lang));
    subtitle_->setText(AppTexts::accedeConTuCuentaParaContinuar(lang));
    if (google_)
        google_->setText(AppTexts::continuarConGoogle(lang));
    if (apple_)
        apple_->setText(AppTexts::continuarConApple(lang));
    if (email_) {
        email_->setPlaceholderText(AppTexts::email(lang));
        password_->setPlaceholderText(AppTexts::contrasena(lang));
        entrar_->setText(AppTexts::entrarConEmail(lang));
        crear_->setText(AppTexts::crearCuentaConEmail(lang));
        email_->setAccessibleName(AppTexts::email(lang));
        password_->setAccessibleName(AppTexts::contrasena(lang));
        forgot_->setText(AppTexts::olvidasteContrasena(lang));
        reset_->retranslate(lang);
    }
    terms_->setText(AppTexts::aceptasNuestrosTerminos(lang));
    verifyTitle_->setText(AppTexts::verificaTuEmail(lang));
    code_->setPlaceholderText(AppTexts::codigoVerificacion(lang));
    code_->setAccessibleName(AppTexts::codigoVerificacion(lang));
    verifyButton_->setText(AppTexts::verificarEmail(lang));
    resend_->setText(AppTexts::reenviarCodigo(lang));
    showVerification(verifyState_);
}

void AuthScreen::applyTheme()
{
    const bool dark = isDark();
    const AppSkinPalette p = palette();
    logo_->setSource(RoleSelectionScreen::logoResource(dark));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.textPrimary.name()));
    const QString muted = dark ? QStringLiteral("rgba(255,255,255,170)") : QStringLiteral("rgba(0,0,0,140)");
    subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(muted));
    terms_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(muted));
    error_->setStyleSheet(QStringLiteral("color: #EF4444; background: rgba(239,68,68,26); border: 1px solid "
                                         "rgba(239,68,68,77); border-radius: 12px; padding: 12px;"));
    const QString field =
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 12px; "
                       "padding: 0 12px; color: %3; }")
            .arg(p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb), p.textPrimary.name());
    if (email_) {
        email_->setStyleSheet(field);
        password_->setStyleSheet(field);
        forgot_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                              "padding: 6px; font-weight: 600; }")
                                   .arg(p.accent.name()));
        reset_->applyTheme(p, field);
        entrar_->setGradient({p.gradientStart, p.gradientEnd});
        crear_->setOutline(p.accent, 1.5);
        crear_->setForeground(p.accent);
    }
    if (apple_)
        apple_->setStyleSheet(
            dark ? QStringLiteral(
                "QPushButton { background: white; color: black; border-radius: 14px; font-weight: 600; }")
                 : QStringLiteral(
                     "QPushButton { background: black; color: white; border-radius: 14px; font-weight: 600; }"));
    if (google_)
        google_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                              "border-radius: 14px; font-weight: 600; }")
                                   .arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    back_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px; }")
            .arg(p.accent.name()));
    verify_->setStyleSheet(
        QStringLiteral("QWidget#verificationPanel { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(p.surface.name(), p.border.name()));
    verifyTitle_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; font-weight: 700; background: transparent; border: none;")
            .arg(p.textPrimary.name()));
    verifyMessage_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; background: transparent; border: none;").arg(p.textPrimary.name()));
    code_->setStyleSheet(field + QStringLiteral("QLineEdit { font-size: 20px; letter-spacing: 4px; }"));
    verifyButton_->setGradient({p.gradientStart, p.gradientEnd});
    const QString flat = QStringLiteral(
        "QPushButton { color: %1; background: transparent; border: none; padding: 8px; font-weight: 600; }");
    resend_->setStyleSheet(flat.arg(p.accent.name()));
    later_->setStyleSheet(flat.arg(p.accent.name()));
}

void AuthScreen::buildVerificationPanel(QWidget* column)
{
    verify_ = new QWidget(column);
    verify_->setObjectName(QStringLiteral("verificationPanel"));
    verify_->setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(verify_);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(12);
    verifyTitle_ = new QLabel(verify_);
    verifyTitle_->setTextFormat(Qt::PlainText);
    verifyTitle_->setWordWrap(true);
    v->addWidget(verifyTitle_);
    verifyMessage_ = new QLabel(verify_);
    verifyMessage_->setObjectName(QStringLiteral("verificationMessage"));
    verifyMessage_->setWordWrap(true);
    verifyMessage_->setTextFormat(Qt::PlainText);
    v->addWidget(verifyMessage_);
    code_ = new QLineEdit(verify_);
    code_->setObjectName(QStringLiteral("codeField"));
    code_->setMaxLength(6);
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setMinimumHeight(48);
    code_->setAlignment(Qt::AlignCenter);
    v->addWidget(code_);
    verifyButton_ = new BrandButton(BrandButton::Style::gradient, verify_);
    verifyButton_->setObjectName(QStringLiteral("verifyButton"));
    verifyButton_->setFixedButtonHeight(50);
    v->addWidget(verifyButton_);
    auto* row = new QHBoxLayout;
    resend_ = new QPushButton(verify_);
    resend_->setObjectName(QStringLiteral("resendButton"));
    resend_->setFlat(true);
    resend_->setCursor(Qt::PointingHandCursor);
    later_ = new QPushButton(verify_);
    later_->setObjectName(QStringLiteral("laterButton"));
    later_->setFlat(true);
    later_->setCursor(Qt::PointingHandCursor);
    row->addWidget(resend_);
    row->addStretch(1);
    row->addWidget(later_);
    v->addLayout(row);
    verify_->hide();
    connect(verifyButton_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(_confirmarCodigo()); });
    connect(code_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_confirmarCodigo()); });
    connect(resend_, &QPushButton::clicked, this, [this] { async::reportingFailures(_enviarCodigo(true)); });
    connect(later_, &QPushButton::clicked, this, [this] {
        // Goes on with the address unverified.
        if (busy_)
            return;
        setBusy(true);
        async::reportingFailures(_afterLogin(pendingUser_));
    });
}

void AuthScreen::showVerification(VerifyState state)
{
    verifyState_ = state;
    const bool shown = state != VerifyState::hidden;
    verify_->setVisible(shown);
    // The sign-in form gives way to the panel while it shows.
    if (shown)
        resetShown_ = false;
    if (reset_)
        reset_->setVisible(resetShown_);
    for (QWidget* w : std::initializer_list<QWidget*>{google_, apple_, email_, password_, entrar_, crear_, forgot_})
        if (w)
            w->setVisible(!shown && !resetShown_);
    if (!shown)
        return;
    const QString lang = languageCode();
    const bool sent = state == VerifyState::sent;
    code_->setVisible(sent);
    verifyButton_->setVisible(sent);
    resend_->setVisible(state != VerifyState::notConfigured);
    switch (state) {
    case VerifyState::sent:
        verifyMessage_->setText(AppTexts::codigoEnviadoA(lang, pendingUser_.email));
        break;
    case VerifyState::notConfigured:
        verifyMessage_->setText(AppTexts::correoNoConfigurado(lang));
        break;
    case VerifyState::failed:
        verifyMessage_->setText(AppTexts::codigoNoEnviado(lang));
        break;
    case VerifyState::hidden:
        break;
    }
    later_->setText(state == VerifyState::notConfigured ? AppTexts::continuar(lang) : AppTexts::masTarde(lang));
}

QCoro::Task<> AuthScreen::_enviarCodigo(bool cuentaNueva)
{
    QPointer<AuthScreen> self(this);
    const QString lang = languageCode();
    setBusy(true);
    setError({});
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
        code_->clear();
        showVerification(VerifyState::sent);
        code_->setFocus();
        co_return;
    }
    qCInfo(lcAuthScreen) << "AuthScreen verification code not sent:" << failure;
    if (failure != QLatin1String("mail-not-configured")) {
        showVerification(VerifyState::failed);
        co_return;
    }
    // A returning account is not told again at every sign-in.
    if (cuentaNueva) {
        showVerification(VerifyState::notConfigured);
        co_return;
    }
    setBusy(true);
    co_await _afterLogin(pendingUser_);
}

QCoro::Task<> AuthScreen::_confirmarCodigo()
{
    if (busy_ || verifyState_ != VerifyState::sent)
        co_return;
    QPointer<AuthScreen> self(this);
    const QString lang = languageCode();
    const QString code = code_->text().trimmed();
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
        pendingUser_.emailVerified = true;
        if (platform::AccountService* accounts = cuentas(); accounts && accounts->currentUser())
            pendingUser_ = *accounts->currentUser();
        SnackBarService::show(this, AppTexts::emailVerificado(lang), QColor(0x22C55E));
        co_await _afterLogin(pendingUser_);
    } catch (const platform::AuthException& e) {
        if (!self)
            co_return;
        HapticService::heavyImpact();
        setBusy(false);
        setError(e.code() == QLatin1String("invalid-verification-code") ? &AppTexts::codigoIncorrecto
                                                                        : &AppTexts::error);
    }
}

void AuthScreen::showReset(bool shown)
{
    if (!reset_)
        return;
    setError({});
    if (shown)
        reset_->start(email_->text());
    resetShown_ = shown;
    showVerification(VerifyState::hidden);
}

void AuthScreen::setBusy(bool busy)
{
    busy_ = busy;
    for (QWidget* w :
         std::initializer_list<QWidget*>{google_, apple_, entrar_, crear_, verifyButton_, resend_, later_, forgot_})
        if (w)
            w->setEnabled(!busy);
}

void AuthScreen::setError(LocalizedText error)
{
    if (!error) {
        error_->clearError();
        return;
    }
    error_->setError([error = std::move(error)](const QString& lang) { return QStringLiteral("⚠  ") + error(lang); });
}

QCoro::Task<> AuthScreen::_signInWithGoogle()
{
    if (busy_)
        co_return;
    QPointer<AuthScreen> self(this);
    setBusy(true);
    setError({});
    HapticService::lightImpact();
    qCInfo(lcAuthScreen) << "AuthScreen Google login start";
    try {
        AuthService auth;
        const platform::UserCredential cred = co_await auth.signInWithGoogle();
        if (!self)
            co_return;
        if (cred.user) {
            qCInfo(lcAuthScreen).noquote() << "AuthScreen Google login user resolved: " + cred.user->uid;
            co_await _afterLogin(*cred.user);
            co_return;
        }
        setBusy(false);
    } catch (const platform::AuthException& e) {
        qCWarning(lcAuthScreen) << "AuthScreen Google login failed:" << e.code();
        if (self) {
            setError(&AppTexts::errorGoogle);
            setBusy(false);
        }
    } catch (const std::exception& e) {
        qCWarning(lcAuthScreen) << "Error inesperado en login con Google" << e.what();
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
    if (busy_ || !email_ || !cuentas())
        co_return;
    QPointer<AuthScreen> self(this);
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    if (email.isEmpty() || password.isEmpty()) {
        setError(&AppTexts::campoObligatorio);
        co_return;
    }
    setBusy(true);
    setError({});
    HapticService::lightImpact();
    try {
        platform::AccountService* accounts = cuentas();
        // Two statements: GCC mishandles co_await inside a conditional operator.
        platform::UserCredential cred;
        if (crear)
            cred = co_await accounts->createUserWithEmailAndPassword(email, password);
        else
            cred = co_await accounts->signInWithEmailAndPassword(email, password);
        if (!self)
            co_return;
        password_->clear();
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
        qCInfo(lcAuthScreen) << "AuthScreen local sign-in refused:" << e.code();
        if (self) {
            HapticService::heavyImpact();
            setError([code = e.code()](const QString& l) { return textoErrorCuenta(code, l); });
            setBusy(false);
        }
    }
}

QCoro::Task<> AuthScreen::_afterLogin(platform::AccountUser user)
{
    QPointer<AuthScreen> self(this);
    try {
        const AdminSignIn::Resultado r = co_await AdminSignIn::_afterLogin(user);
        if (!self)
            co_return;
        HapticService::mediumImpact();
        if (r.ruta == AdminSignInRoute::workspace)
            AppRoutes::pushReplacement(this, WelcomeScreenArgs{});
        else
            AppRoutes::pushReplacement(this, CrearEmpresaScreenArgs{});
    } catch (const std::exception& e) {
        qCWarning(lcAuthScreen) << "AuthScreen error en _afterLogin" << e.what();
        if (self) {
            SnackBarService::show(
                this, AppTexts::error(languageCode()) + QStringLiteral(": ") + userErrorText(e, languageCode()),
                QColor(0xEF4444));
            setBusy(false);
        }
    }
}

KALVENTO_ROUTE(AuthScreenArgs, [](const AuthScreenArgs& args) { return new AuthScreen(args); });

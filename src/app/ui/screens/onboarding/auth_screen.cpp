/*
 * Builds the sign-in screen and switches it between three faces: the form, the e-mail verification
 * and the password reset. verifyState_ and resetShown_ hold the choice, and showVerification is
 * the one place that applies it, also for showReset. Sign-in methods that are not set up get no
 * widgets, so their pointers stay null and later code has to test them. busy_ keeps a second
 * attempt from starting: setBusy sets it and disables the buttons, and handlers that can be
 * reached in other ways test it.
 */
#include "screens/onboarding/auth_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/onboarding/password_reset_panel.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"

#include "texts/app_texts.h"

#include "navigation/navigator.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/registry/service_locator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The constructor tests the result for null and leaves out the e-mail form when no account service
// is registered.
platform::AccountService* cuentas()
{
    return platform::ServiceLocator::find<platform::AccountService>();
}
}  // namespace

// The form and both panels share one column, so whichever is hidden gives its room to the one
// shown. The order of the addWidget calls is the order from top to bottom.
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
    // Neither the viewport nor the body fills its background, so that the screen's own background
    // shows through the scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll, 1);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 8, 24, 24);
    auto* column = new QWidget(body);
    column->setMaximumWidth(440);
    bodyLayout->addStretch(1);
    // The stretch of 100 against 1 on each side gives the column nearly the whole width until its
    // maximum stops it, and the remainder centres it. Of 1000 pixels the column takes 440 and each
    // side about 280; of 300 it takes about 294.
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
    // font() gives the label's current font and tf is a copy, so the changes count only once
    // setFont hands it back.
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
    // Adds the button to the column at the moment of the call, so the order of the calls below
    // puts Google above Apple and both above the e-mail form.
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
        // A click handler cannot await, so the task goes to reportingFailures, as in the other
        // handlers here that start a coroutine.
        connect(google_, &QPushButton::clicked, this, [this] { async::reportingFailures(_signInWithGoogle()); });
    }
    if (methods.apple) {
        apple_ = makeProviderButton("appleButton");
        connect(apple_, &QPushButton::clicked, this, [this] { async::reportingFailures(_signInWithApple()); });
    }
    // The fields, their buttons, forgot_ and reset_ are created together or not at all. Other
    // methods rely on that and test email_ alone before using the whole group, so a widget moved
    // out of this block needs its own test there.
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
        // Return in the password field means signing in. Creating an account takes a click on its
        // own button.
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
        // The panel reports a user who is already signed in, so this goes straight to _afterLogin
        // without the e-mail check. Busy is set first because _afterLogin expects it and clears it
        // when it fails.
        connect(reset_, &PasswordResetPanel::signedIn, this, [this](platform::AccountUser user) {
            if (busy_)
                return;
            setBusy(true);
            async::reportingFailures(_afterLogin(std::move(user)));
        });
    }
    // Created even without the e-mail form, because setBusy, retranslate, applyTheme and
    // showVerification use verify_ without a null test.
    verify_ = new AuthVerificationPanel(column);
    connect(verify_->verifyButton(), &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(_confirmarCodigo()); });
    connect(verify_->code(), &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_confirmarCodigo()); });
    // Passes true so that missing mail is shown on the panel. With false, a press on "send again"
    // would carry the user on through _afterLogin.
    connect(verify_->resendButton(), &QPushButton::clicked, this,
            [this] { async::reportingFailures(_enviarCodigo(true)); });
    connect(verify_->laterButton(), &QPushButton::clicked, this, [this] {
        // Goes on with the address unverified.
        if (busy_)
            return;
        setBusy(true);
        async::reportingFailures(_afterLogin(pendingUser_));
    });
    col->addWidget(verify_);
    terms_ = new QLabel(column);
    terms_->setAlignment(Qt::AlignCenter);
    terms_->setWordWrap(true);
    col->addWidget(terms_);
    col->addStretch(1);

    connect(back_, &QPushButton::clicked, this, [this] {
        HapticService::lightImpact();
        // With no screen beneath to return to, closing this one would leave nothing to show, so
        // the role selection replaces the whole stack.
        if (navigator() && navigator()->canPop())
            closeScreen();
        else
            AppRoutes::replaceAll(this, RoleSelectionScreenArgs{});
    });
    // Both calls use widgets such as verify_ and terms_ without null tests, so they must come
    // after the last one is created. retranslate also sets the first visibility through
    // showVerification.
    retranslate();
    applyTheme();
}

// Turns an account service code into a text for the user. An unknown account and a wrong
// credential share one text, so a refused sign-in does not say which it was. A code without a case
// here gets the general error.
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
    // The arrow points back against the reading direction: to the right in a right-to-left layout,
    // otherwise to the left.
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
    verify_->retranslate(lang);
    // Applies the current state again because the panel's message and its last button get their
    // texts only in mostrar. The face on show does not change: with the verification hidden,
    // resetShown_ is kept and an open reset panel stays open.
    showVerification(verifyState_);
}

void AuthScreen::applyTheme()
{
    const bool dark = isDark();
    const AppSkinPalette p = palette();
    logo_->setSource(RoleSelectionScreen::logoResource(dark));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.textPrimary.name()));
    // The alpha value runs to 255, so the muted text is white at about 67 % in dark mode and black
    // at about 55 % in light mode.
    const QString muted = dark ? QStringLiteral("rgba(255,255,255,170)") : QStringLiteral("rgba(0,0,0,140)");
    subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(muted));
    terms_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(muted));
    error_->setStyleSheet(QStringLiteral("color: #EF4444; background: rgba(239,68,68,26); border: 1px solid "
                                         "rgba(239,68,68,77); border-radius: 12px; padding: 12px;"));
    // One rule for the text fields of the form and of both panels, so that they look alike.
    // HexArgb keeps the alpha of the fill and border colours, which a plain name() would drop.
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
    // The Apple button takes the opposite of the theme to stand out from it: white in dark mode,
    // black in light mode.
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
    verify_->applyTheme(p, field);
}

// Applies verifyState_ and resetShown_ together so that one face shows at a time. Going to sent
// with the reset open clears resetShown_, hides the reset and the form and leaves the panel. Going
// to hidden shows the reset when resetShown_ is set, and the form otherwise.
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
    // The list needs its explicit type because the pointers have different classes. Null entries
    // are the methods that were not set up.
    for (QWidget* w : std::initializer_list<QWidget*>{google_, apple_, email_, password_, entrar_, crear_, forgot_})
        if (w)
            w->setVisible(!shown && !resetShown_);
    if (!shown)
        return;
    // pendingUser_ must hold the account before a visible state is asked for, since its address
    // goes into the message.
    verify_->mostrar(state, pendingUser_.email, languageCode());
}

void AuthScreen::showReset(bool shown)
{
    // Without password sign-in there is no reset panel to open or close.
    if (!reset_)
        return;
    // An error on show belongs to the face that is being left.
    setError({});
    // The panel starts from the address already typed in the form.
    if (shown)
        reset_->start(email_->text());
    // Set before the call below, which reads it. The state passed there has to be hidden, because
    // any visible one would set resetShown_ back to false.
    resetShown_ = shown;
    showVerification(VerifyState::hidden);
}

// The text fields stay enabled, and Return in them still starts a sign-in or a confirmation, so
// those coroutines test busy_ themselves. back_ stays enabled too: the screen can be left in the
// middle of a request, which is why the coroutines guard their pointer to it.
void AuthScreen::setBusy(bool busy)
{
    busy_ = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{google_, apple_, entrar_, crear_, verify_->verifyButton(),
                                                      verify_->resendButton(), verify_->laterButton(), forgot_})
        if (w)
            w->setEnabled(!busy);
}

// An empty function, as in setError({}), removes the error. Otherwise the line receives a function
// of the language and not a fixed text.
void AuthScreen::setError(LocalizedText error)
{
    if (!error) {
        error_->clearError();
        return;
    }
    // The error is moved into the new function, which owns it from then on and puts the warning
    // sign in front each time it is asked for the text.
    error_->setError([error = std::move(error)](const QString& lang) { return QStringLiteral("⚠  ") + error(lang); });
}

KALVENTO_ROUTE(AuthScreenArgs, [](const AuthScreenArgs& args) { return new AuthScreen(args); });

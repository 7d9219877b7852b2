/*
 * Runs the two steps of a password reset in one widget: asking for a mailed code, then sending
 * that code with a new password. Both steps' fields exist from the start, and refresh() shows one
 * set or the other according to sent_. enviarCodigo() moves the panel to the second step,
 * restablecer() finishes it, and busy_ keeps the two requests from overlapping. Refusals arrive as
 * code strings and reach the error line as functions of the language. The constructor sets no
 * captions or colours, so the owner has to call retranslate() and applyTheme() as well.
 */
#include "screens/onboarding/password_reset_panel.h"

#include "appearance/app_skin_palette.h"
#include "screens/onboarding/auth_panel_style.h"
#include "async/report_failures.h"
#include "services/auth_service.h"
#include "texts/app_texts.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

PasswordResetPanel::PasswordResetPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("passwordResetPanel"));
    // A QWidget subclass does not paint a style sheet background or border without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(12);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    v->addWidget(title_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("resetMessage"));
    message_->setWordWrap(true);
    // The message of the second step contains the typed address, so it must not be read as rich
    // text.
    message_->setTextFormat(Qt::PlainText);
    v->addWidget(message_);
    error_ = new ErrorLine(this);
    error_->setObjectName(QStringLiteral("resetError"));
    v->addWidget(error_);
    email_ = new QLineEdit(this);
    email_->setObjectName(QStringLiteral("resetEmail"));
    // Input hints steer on-screen keyboards; they do not reject other characters, here or in the
    // code field.
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email_->setMinimumHeight(44);
    v->addWidget(email_);
    send_ = new BrandButton(BrandButton::Style::gradient, this);
    send_->setObjectName(QStringLiteral("resetSend"));
    send_->setFixedButtonHeight(50);
    v->addWidget(send_);
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("resetCode"));
    code_->setMaxLength(6);
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setAlignment(Qt::AlignCenter);
    code_->setMinimumHeight(48);
    v->addWidget(code_);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("resetPassword"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMinimumHeight(44);
    v->addWidget(password_);
    reset_ = new BrandButton(BrandButton::Style::gradient, this);
    reset_->setObjectName(QStringLiteral("resetConfirm"));
    reset_->setFixedButtonHeight(50);
    v->addWidget(reset_);
    auto* row = new QHBoxLayout;
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("resetBack"));
    resend_ = new QPushButton(this);
    resend_->setObjectName(QStringLiteral("resetResend"));
    for (QPushButton* b : {back_, resend_}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    row->addWidget(back_);
    row->addStretch(1);
    row->addWidget(resend_);
    v->addLayout(row);

    // Button, Return key and resend share one coroutine, so its busy check covers a press on one
    // while another's request is still running.
    connect(send_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(enviarCodigo()); });
    connect(email_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(enviarCodigo()); });
    connect(resend_, &QPushButton::clicked, this, [this] { async::reportingFailures(enviarCodigo()); });
    connect(reset_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(restablecer()); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(restablecer()); });
    connect(back_, &QPushButton::clicked, this, [this] {
        if (!busy_)
            emit cancelled();
    });
    refresh();
}

// Matches the code exactly. A code not listed here, such as the "internal" that enviarCodigo()
// makes up, ends in the general error text.
QString PasswordResetPanel::textoError(const QString& code, const QString& lang)
{
    if (code == QLatin1String("invalid-verification-code"))
        return AppTexts::codigoIncorrecto(lang);
    if (code == QLatin1String("weak-password"))
        return AppTexts::contrasenaCorta(lang);
    if (code == QLatin1String("invalid-email"))
        return AppTexts::emailNoValido(lang);
    if (code == QLatin1String("mail-not-configured"))
        return AppTexts::correoNoConfigurado(lang);
    if (code == QLatin1String("code-not-sent"))
        return AppTexts::codigoNoEnviado(lang);
    if (code == QLatin1String("too-many-requests"))
        return AppTexts::demasiadosIntentos(lang);
    return AppTexts::error(lang);
}

// Clears what an earlier use left behind, since the same panel can be started again. refresh()
// runs before setFocus() so that the address field is back on screen when it takes the focus.
void PasswordResetPanel::start(const QString& email)
{
    sent_ = false;
    sentTo_.clear();
    email_->setText(email.trimmed());
    code_->clear();
    password_->clear();
    error_->clearError();
    refresh();
    email_->setFocus();
}

// Sends the first code and also the later ones. On a resend the address field is hidden but still
// holds its text, so the same address is read again.
QCoro::Task<> PasswordResetPanel::enviarCodigo()
{
    // setBusy() does not disable the address field, so Return can still arrive during a request;
    // this check drops it.
    if (busy_)
        co_return;
    const QString email = email_->text().trimmed();
    if (email.isEmpty()) {
        error_->setError(&AppTexts::campoObligatorio);
        co_return;
    }
    // The panel may be deleted while the request is awaited. Locals live on in the coroutine
    // frame, but members may be touched after the await only once this pointer is checked.
    QPointer<PasswordResetPanel> self(this);
    const QString lang = lang_;
    setBusy(true);
    error_->clearError();
    // Stays empty when the call returns normally. Both handlers just record a code, so the check
    // of self and the end of the busy state are written once, after the try.
    QString failure;
    try {
        AuthService auth;
        co_await auth.enviarCodigoRestablecer(email, lang);
    } catch (const platform::AuthException& e) {
        failure = e.code();
    } catch (const std::exception&) {
        failure = QStringLiteral("internal");
    }
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty()) {
        setError(failure);
        co_return;
    }
    // Reached on success alone: a failed first send stays at the address step, and a failed resend
    // keeps the second step and its address.
    sent_ = true;
    // restablecer() uses this copy, so the code goes back with the address it was mailed to and
    // not with the field's current text.
    sentTo_ = email;
    code_->clear();
    refresh();
    code_->setFocus();
}

// Sends address, code and new password together. The sent_ check refuses a call made before a code
// has gone out, when sentTo_ is still empty.
QCoro::Task<> PasswordResetPanel::restablecer()
{
    if (busy_ || !sent_)
        co_return;
    const QString code = code_->text().trimmed();
    // Taken as typed, unlike the code: spaces at either end may be part of a password.
    const QString nueva = password_->text();
    if (code.isEmpty() || nueva.isEmpty()) {
        error_->setError(&AppTexts::campoObligatorio);
        co_return;
    }
    QPointer<PasswordResetPanel> self(this);
    setBusy(true);
    error_->clearError();
    HapticService::lightImpact();
    try {
        AuthService auth;
        const platform::UserCredential cred = co_await auth.restablecerContrasena(sentTo_, code, nueva);
        if (!self)
            co_return;
        // The password is wiped and the busy state ended before the signal, because a receiver may
        // hide or delete the panel. Nothing after the emit touches a member.
        password_->clear();
        setBusy(false);
        if (cred.user)
            emit signedIn(*cred.user);
    } catch (const platform::AuthException& e) {
        if (!self)
            co_return;
        HapticService::heavyImpact();
        setBusy(false);
        setError(e.code());
    }
}

// Gives the busy mark to the main button of the visible step. During a resend sent_ is already
// true, so reset_ carries it. Passing false clears both buttons whatever sent_ is.
void PasswordResetPanel::setBusy(bool busy)
{
    busy_ = busy;
    send_->setBusy(busy && !sent_);
    reset_->setBusy(busy && sent_);
    for (QWidget* w : std::initializer_list<QWidget*>{resend_, back_})
        w->setEnabled(!busy);
}

void PasswordResetPanel::setError(const QString& code)
{
    // The function holds the code instead of a finished sentence, so it can be asked again in
    // another language. textoError() is static, so no pointer to the panel is kept.
    error_->setError([code](const QString& l) { return QStringLiteral("⚠  ") + textoError(code, l); });
}

void PasswordResetPanel::retranslate(const QString& lang)
{
    // Stored first because refresh() at the end reads it to rebuild the message, whose text
    // depends on the step.
    lang_ = lang;
    title_->setText(AppTexts::restablecerContrasena(lang));
    email_->setPlaceholderText(AppTexts::email(lang));
    email_->setAccessibleName(AppTexts::email(lang));
    send_->setText(AppTexts::enviarCodigo(lang));
    code_->setPlaceholderText(AppTexts::codigoVerificacion(lang));
    code_->setAccessibleName(AppTexts::codigoVerificacion(lang));
    password_->setPlaceholderText(AppTexts::nuevaContrasena(lang));
    password_->setAccessibleName(AppTexts::nuevaContrasena(lang));
    reset_->setText(AppTexts::cambiarContrasena(lang));
    resend_->setText(AppTexts::reenviarCodigo(lang));
    back_->setText(AppTexts::volver(lang));
    refresh();
}

// The one place that turns sent_ into what is visible; code that changes sent_ or sentTo_ has to
// call it afterwards.
void PasswordResetPanel::refresh()
{
    message_->setText(sent_ ? AppTexts::codigoRestablecerEnviado(lang_, sentTo_)
                            : AppTexts::restablecerContrasenaInstrucciones(lang_));
    email_->setVisible(!sent_);
    send_->setVisible(!sent_);
    code_->setVisible(sent_);
    password_->setVisible(sent_);
    reset_->setVisible(sent_);
    resend_->setVisible(sent_);
}

void PasswordResetPanel::applyTheme(const AppSkinPalette& p, const QString& fieldStyle)
{
    styleAuthPanelFrame(this, QStringLiteral("passwordResetPanel"), title_, message_, p);
    error_->setStyleSheet(QStringLiteral("color: #EF4444; background: rgba(239,68,68,26); border: 1px solid "
                                         "rgba(239,68,68,77); border-radius: 12px; padding: 12px;"));
    for (QLineEdit* f : {email_, password_})
        f->setStyleSheet(fieldStyle);
    // The extra rule follows the shared field style, so its size and spacing win over an equal
    // selector before it.
    code_->setStyleSheet(fieldStyle + QStringLiteral("QLineEdit { font-size: 20px; letter-spacing: 4px; }"));
    send_->setGradient({p.gradientStart, p.gradientEnd});
    reset_->setGradient({p.gradientStart, p.gradientEnd});
    const QString flat = QStringLiteral(
        "QPushButton { color: %1; background: transparent; border: none; padding: 8px; font-weight: 600; }");
    back_->setStyleSheet(flat.arg(p.accent.name()));
    resend_->setStyleSheet(flat.arg(p.accent.name()));
}

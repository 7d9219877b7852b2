/*
 * Builds the verification panel once and then changes only its texts, colours and visible parts.
 * retranslate and applyTheme cover what is the same in each state, while mostrar sets what depends
 * on the state. The panel connects no signals itself: its owner reaches the buttons and the code
 * field through the accessors.
 */
#include "screens/onboarding/auth/auth_verification_panel.h"

#include "appearance/app_skin_palette.h"
#include "screens/onboarding/auth_panel_style.h"
#include "texts/app_texts.h"
#include "widgets/brand_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AuthVerificationPanel::AuthVerificationPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("verificationPanel"));
    // A QWidget subclass does not paint a style sheet background without this attribute, and the
    // frame from styleAuthPanelFrame would lose its fill. That rule selects the panel by the
    // object name set above.
    setAttribute(Qt::WA_StyledBackground);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(12);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    v->addWidget(title_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("verificationMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    v->addWidget(message_);
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("codeField"));
    code_->setMaxLength(6);
    // The hint chooses the on-screen keyboard and does not filter what is typed. The maximum
    // length, in contrast, also cuts pasted text to six characters.
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setMinimumHeight(48);
    code_->setAlignment(Qt::AlignCenter);
    v->addWidget(code_);
    verify_ = new BrandButton(BrandButton::Style::gradient, this);
    verify_->setObjectName(QStringLiteral("verifyButton"));
    verify_->setFixedButtonHeight(50);
    v->addWidget(verify_);
    auto* row = new QHBoxLayout;
    resend_ = new QPushButton(this);
    resend_->setObjectName(QStringLiteral("resendButton"));
    resend_->setFlat(true);
    resend_->setCursor(Qt::PointingHandCursor);
    later_ = new QPushButton(this);
    later_->setObjectName(QStringLiteral("laterButton"));
    later_->setFlat(true);
    later_->setCursor(Qt::PointingHandCursor);
    row->addWidget(resend_);
    row->addStretch(1);
    row->addWidget(later_);
    v->addLayout(row);
    // The owner has to show the panel itself, since mostrar changes the visibility of the children
    // only.
    hide();
}

// The message and the label of later_ are missing here because they depend on the state. After a
// language change mostrar has to run as well, while the panel is shown, or those two keep the old
// language.
void AuthVerificationPanel::retranslate(const QString& lang)
{
    title_->setText(AppTexts::verificaTuEmail(lang));
    code_->setPlaceholderText(AppTexts::codigoVerificacion(lang));
    code_->setAccessibleName(AppTexts::codigoVerificacion(lang));
    verify_->setText(AppTexts::verificarEmail(lang));
    resend_->setText(AppTexts::reenviarCodigo(lang));
}

void AuthVerificationPanel::applyTheme(const AppSkinPalette& p, const QString& field)
{
    styleAuthPanelFrame(this, QStringLiteral("verificationPanel"), title_, message_, p);
    // The added rule has the same selector as the form's rule and sets other properties, so both
    // apply: the form's frame with larger, spaced characters.
    code_->setStyleSheet(field + QStringLiteral("QLineEdit { font-size: 20px; letter-spacing: 4px; }"));
    verify_->setGradient({p.gradientStart, p.gradientEnd});
    const QString flat = QStringLiteral(
        "QPushButton { color: %1; background: transparent; border: none; padding: 8px; font-weight: 600; }");
    resend_->setStyleSheet(flat.arg(p.accent.name()));
    later_->setStyleSheet(flat.arg(p.accent.name()));
}

// A code can be entered only after one was sent. Sending again is offered after a success or a
// failure, but not without configured mail, where nothing could be sent. The address is used for
// the sent message alone.
void AuthVerificationPanel::mostrar(State state, const QString& email, const QString& lang)
{
    const bool sent = state == State::sent;
    code_->setVisible(sent);
    verify_->setVisible(sent);
    resend_->setVisible(state != State::notConfigured);
    switch (state) {
    case State::sent:
        message_->setText(AppTexts::codigoEnviadoA(lang, email));
        break;
    case State::notConfigured:
        message_->setText(AppTexts::correoNoConfigurado(lang));
        break;
    case State::failed:
        message_->setText(AppTexts::codigoNoEnviado(lang));
        break;
    // Leaves the last message in place. AuthScreen::showVerification hides the whole panel for
    // this state and does not call mostrar.
    case State::hidden:
        break;
    }
    // Without mail there is no check to postpone, so the button reads "continue" instead of
    // "later".
    later_->setText(state == State::notConfigured ? AppTexts::continuar(lang) : AppTexts::masTarde(lang));
}

/*
 * A password line edit with a lock in front and an eye behind. The eye switches the echo mode and
 * emits visibilityToggled, but its icon and words change only in applyState, so the owner has to
 * call that after the signal. The same goes for edits, as the border depends on the text.
 */
#include "screens/onboarding/worker_login/worker_pin_field.h"

#include "appearance/app_skin_palette.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QAction>
#include <QColor>
#include <QVariant>

WorkerPinField::WorkerPinField(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("pin"));
    setEchoMode(QLineEdit::Password);
    setMaxLength(6);
    setInputMethodHints(Qt::ImhDigitsOnly);
    setPlaceholderText(QStringLiteral("• • • •"));
    setMinimumHeight(46);
    // The lock starts without an icon because its tint depends on the accent and the skin, which
    // arrive with applyState.
    lock_ = addAction(QIcon(), QLineEdit::LeadingPosition);
    lock_->setObjectName(QStringLiteral("pinLock"));
    eye_ = addAction(AppIcons::icon(AppIcon::eye, 18, Qt::gray), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("pinEye"));
    connect(eye_, &QAction::triggered, this, [this] {
        setEchoMode(echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        emit visibilityToggled();
    });
}

void WorkerPinField::applyState(bool error, const QColor& accent, const AppSkinPalette& pal, const QString& lang)
{
    const bool typed = !text().isEmpty();
    // An error wins over typed text: with both, the border is red and 2 px wide. Typed text alone
    // gives 2 px in the accent, and an empty field 1 px in the skin's border colour.
    const QColor borde = error ? QColor::fromRgba(0xFFEF4444) : typed ? accent : pal.inputBorder;
    setStyleSheet(QStringLiteral("QLineEdit#pin { border: %1px solid %2; }")
                      .arg(error || typed ? 2 : 1)
                      .arg(borde.name(QColor::HexArgb)));
    // The same order of cases as the border, kept as a property so the state can be read without
    // parsing the style sheet.
    setProperty("pinState", error   ? QStringLiteral("error")
                            : typed ? QStringLiteral("filled")
                                    : QStringLiteral("empty"));
    lock_->setIcon(AppIcons::icon(AppIcon::lock, 18, AppTheme::readableText(accent, pal.inputFill)));
    const bool pinVisible = echoMode() == QLineEdit::Normal;
    eye_->setIcon(AppIcons::icon(pinVisible ? AppIcon::eyeOff : AppIcon::eye, 18, pal.textPrimary));
    eye_->setToolTip(pinVisible ? AppTexts::ocultarPin(lang) : AppTexts::mostrarPin(lang));
    eye_->setText(eye_->toolTip());
}

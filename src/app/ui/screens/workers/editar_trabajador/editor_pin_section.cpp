/*
 * Adds the two PIN fields to the form's column, each with an eye action, and keeps every eye's
 * icon and words in step with its field. Whether a PIN is shown is held in the field's echo mode
 * alone. A click flips that mode and repaints through pintarOjos with the language and colour of
 * its last call, so the owner must call it again when either changes.
 */
#include "screens/workers/editar_trabajador/editor_pin_section.h"

#include "screens/workers/editar_trabajador/editor_form_parts.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

EditorPinSection::EditorPinSection(QWidget* column, QVBoxLayout* col) : QObject(column)
{
    title_ = editor_form::seccion(column);
    col->addWidget(title_);
    pin_ = editor_form::campo(column, "pinField");
    pin_->setEchoMode(QLineEdit::Password);
    pin_->setMaxLength(6);
    // The hint only asks an on-screen keyboard for digits and filters nothing, while the length
    // limit also cuts pasted text.
    pin_->setInputMethodHints(Qt::ImhDigitsOnly);
    confirm_ = editor_form::campo(column, "pinConfirmField");
    confirm_->setEchoMode(QLineEdit::Password);
    confirm_->setMaxLength(6);
    confirm_->setInputMethodHints(Qt::ImhDigitsOnly);
    col->addWidget(pin_);
    col->addWidget(confirm_);
    // Each PIN field has its own eye, which shows the typed PIN and hides it
    // again.
    pinEye_ = pin_->addAction(QIcon(), QLineEdit::TrailingPosition);
    pinEye_->setObjectName(QStringLiteral("pinEye"));
    confirmEye_ = confirm_->addAction(QIcon(), QLineEdit::TrailingPosition);
    confirmEye_->setObjectName(QStringLiteral("pinConfirmEye"));
    // Each handler captures its own field, so one eye never uncovers the other PIN.
    for (auto [eye, field] : {std::pair{pinEye_, pin_}, std::pair{confirmEye_, confirm_}})
        connect(eye, &QAction::triggered, this, [this, field] {
            field->setEchoMode(field->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            pintarOjos(lang_, glyph_);
        });
}

void EditorPinSection::setVisible(bool visible)
{
    title_->setVisible(visible);
    pin_->setVisible(visible);
    confirm_->setVisible(visible);
}

void EditorPinSection::retranslate(const QString& lang)
{
    title_->setText(AppTexts::seguridad(lang));
    pin_->setPlaceholderText(AppTexts::pinDeAcceso(lang) + QStringLiteral(" *"));
    confirm_->setPlaceholderText(AppTexts::confirmarPin(lang) + QStringLiteral(" *"));
    // Copied from the placeholders, so these must follow the two lines that set them.
    pin_->setAccessibleName(pin_->placeholderText());
    confirm_->setAccessibleName(confirm_->placeholderText());
}

void EditorPinSection::pintarOjos(const QString& lang, const QColor& glyph)
{
    // Kept for the click handlers, which have no language or colour of their own.
    lang_ = lang;
    glyph_ = glyph;
    for (auto [eye, field] : {std::pair{pinEye_, pin_}, std::pair{confirmEye_, confirm_}}) {
        const bool visible = field->echoMode() == QLineEdit::Normal;
        // Icon and words tell what a click will do: a visible PIN gets eyeOff and the text for
        // hiding.
        eye->setIcon(AppIcons::icon(visible ? AppIcon::eyeOff : AppIcon::eye, 18, glyph));
        eye->setToolTip(visible ? AppTexts::ocultarPin(lang) : AppTexts::mostrarPin(lang));
        eye->setText(eye->toolTip());
    }
}

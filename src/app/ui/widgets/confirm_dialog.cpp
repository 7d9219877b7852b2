/*
 * Builds a two-button question dialog and lets a coroutine wait for its yes or no. create()
 * assembles the card, with an optional notice and an optional field whose text controls the
 * confirm button; ask() shows that card through the navigator and reduces its result to a bool.
 */
#include "widgets/confirm_dialog.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ConfirmDialog {

AppDialog* create(const Options& options)
{
    const QString lang = AppearanceScope::current().languageCode();
    const AppThemeData theme = AppTheme::current();
    const QString cancel = options.cancelText.isEmpty() ? AppTexts::cancelar(lang) : options.cancelText;
    const QString confirm = options.confirmText.isEmpty() ? AppTexts::confirmar(lang) : options.confirmText;
    // An explicit colour wins over `destructive`, and `destructive` over the primary colour.
    const QColor fill = options.confirmColor.isValid() ? options.confirmColor
                        : options.destructive          ? theme.error
                                                       : theme.primary;
    auto* dialog = new AppDialog(options.title, options.message, {{cancel, false, QColor()}, {confirm, true, fill}});
    // Confirm is the second entry in the list above, hence index 1; reordering the buttons must
    // change this too.
    QPushButton* confirmButton = dialog->actionButtons().value(1);
    // Under the message: the notice, then the field to type in.
    auto* body = new QWidget(dialog);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(12);
    if (!options.notice.isEmpty()) {
        const QColor tone = options.noticeColor.isValid() ? options.noticeColor : theme.primary;
        auto* notice = new QLabel(options.notice, body);
        notice->setObjectName(QStringLiteral("confirmNotice"));
        notice->setTextFormat(Qt::PlainText);
        notice->setWordWrap(true);
        // One tone gives the whole panel: 8% opacity for the fill, 24% for the border, and a text
        // shade fitted to the surface.
        QColor tint = tone;
        tint.setAlphaF(0.08f);
        QColor border = tone;
        border.setAlphaF(0.24f);
        const QColor surface = AppearanceScope::current().palette().surface;
        notice->setStyleSheet(
            QStringLiteral("QLabel#confirmNotice { background: %1; border: 1px solid %2;"
                           " border-radius: 12px; padding: 10px 12px; color: %3; font-size: 13px; }")
                .arg(AppTheme::css(tint), AppTheme::css(border), AppTheme::css(AppTheme::readableText(tone, surface))));
        bodyLayout->addWidget(notice);
    }
    if (!options.confirmAllowed)
        confirmButton->setEnabled(false);
    if (!options.requiredText.isEmpty()) {
        auto* field = new AppTextField(options.requiredLabel, body);
        field->setObjectName(QStringLiteral("typedConfirmation"));
        field->setPlaceholder(options.requiredText);
        bodyLayout->addWidget(field);
        // The field starts empty, so the button starts disabled until the text matches.
        confirmButton->setEnabled(false);
        const QString required = options.requiredText;
        const bool allowed = options.confirmAllowed;
        // The lambda holds copies because `options` is a reference that may be gone by the time
        // someone types. With "ELIMINAR" required, " ELIMINAR " enables the button and "eliminar"
        // does not.
        QObject::connect(field, &AppTextField::textChanged, confirmButton,
                         // Blanks around the typed text do not count; letter case does.
                         [confirmButton, required, allowed](const QString& text) {
                             confirmButton->setEnabled(allowed && text.trimmed() == required);
                         });
        // Return clicks the button itself, so both ways of confirming take the same path.
        QObject::connect(field, &AppTextField::submitted, confirmButton, [confirmButton] {
            if (confirmButton->isEnabled())
                confirmButton->click();
        });
        field->lineEdit()->setFocus();
    }
    // With neither notice nor field, the empty body is deleted instead of being left as a stray
    // child of the dialog.
    if (bodyLayout->count() > 0)
        dialog->setBody(body);
    else
        delete body;
    return dialog;
}

// Finds the field by the object name given in create(), so the two strings must stay equal.
QLineEdit* typedField(AppDialog* dialog)
{
    auto* field = dialog->findChild<AppTextField*>(QStringLiteral("typedConfirmation"));
    return field ? field->lineEdit() : nullptr;
}

QCoro::Task<bool> ask(QWidget* context, Options options)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return false;
    DialogOptions dialogOptions;
    dialogOptions.maxWidth = 460;
    const QVariant result = co_await navigator->showDialog(create(options), dialogOptions);
    // A dialog closed without a value gives an invalid result, which counts as no.
    co_return result.isValid() && result.toBool();
}

}  // namespace ConfirmDialog

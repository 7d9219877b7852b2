#include "widgets/confirm_dialog.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_text_field.h"

#include <QLineEdit>
#include <QPushButton>

namespace ConfirmDialog {

AppDialog* create(const Options& options)
{
    const QString lang = AppearanceScope::current().languageCode();
    const AppThemeData theme = AppTheme::current();
    const QString cancel = options.cancelText.isEmpty() ? AppTexts::cancelar(lang) : options.cancelText;
    const QString confirm = options.confirmText.isEmpty() ? AppTexts::confirmar(lang) : options.confirmText;
    auto* dialog = new AppDialog(options.title, options.message,
                                 {{cancel, false, QColor()},
                                  {confirm, true, options.destructive ? theme.error : theme.primary}});
    if (!options.requiredText.isEmpty()) {
        auto* field = new AppTextField(options.requiredLabel, dialog);
        field->setObjectName(QStringLiteral("typedConfirmation"));
        field->setPlaceholder(options.requiredText);
        dialog->setBody(field);
        QPushButton* confirmButton = dialog->actionButtons().value(1);
        confirmButton->setEnabled(false);
        const QString required = options.requiredText;
        QObject::connect(field, &AppTextField::textChanged, confirmButton,
                         // Blanks around the typed text do not count; letter case does.
                         [confirmButton, required](const QString& text) { confirmButton->setEnabled(text.trimmed() == required); });
        QObject::connect(field, &AppTextField::submitted, confirmButton, [confirmButton] {
            if (confirmButton->isEnabled())
                confirmButton->click();
        });
        field->lineEdit()->setFocus();
    }
    return dialog;
}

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
    co_return result.isValid() && result.toBool();
}

}  // namespace ConfirmDialog

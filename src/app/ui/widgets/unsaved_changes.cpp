#include "widgets/unsaved_changes.h"

#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/confirm_dialog.h"

namespace UnsavedChanges {

QCoro::Task<bool> mayLeave(QWidget* context)
{
    const QString lang = AppearanceScope::current().languageCode();
    ConfirmDialog::Options o;
    o.title = AppTexts::cambiosSinGuardar(lang);
    o.message = AppTexts::cambiosSinGuardarMensaje(lang);
    o.cancelText = AppTexts::seguirEditando(lang);
    o.confirmText = AppTexts::salirSinGuardar(lang);
    o.destructive = true;
    co_return co_await ConfirmDialog::ask(context, std::move(o));
}

}  // namespace UnsavedChanges

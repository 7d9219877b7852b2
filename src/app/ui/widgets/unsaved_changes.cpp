/*
 * Asks through a confirm dialog whether edits may be dropped, with a caller-owned flag keeping
 * mayGo to one open question.
 */
#include "widgets/unsaved_changes.h"

#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/confirm_dialog.h"

#include <QPointer>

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

QCoro::Task<bool> mayGo(QWidget* screen, bool unsaved, bool& asking)
{
    // Tested before unsaved, so a second way out is refused even if nothing is unsaved by then.
    if (asking)
        co_return false;
    if (!unsaved)
        co_return true;
    // The screen may be destroyed during the wait below; QPointer then reads null instead of
    // dangling.
    QPointer<QWidget> alive(screen);
    asking = true;
    const bool leave = co_await mayLeave(screen);
    // The flag is the screen's: untouched once the screen is gone.
    if (!alive)
        co_return false;
    asking = false;
    co_return leave;
}

}  // namespace UnsavedChanges

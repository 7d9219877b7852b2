/*
 * Runs the category actions as coroutines that wait for a sheet, a confirmation or the service and
 * then tell the outcome with a toast. The screen can be destroyed during such a wait, so saving
 * the order, toggling and deleting keep a QPointer to it and their own shared_ptr to the service,
 * and afterwards reach the screen through that pointer. Toggling and deleting call
 * onCategoriasCambiadas_ after success, while the editor sheet is handed the same callback. None
 * of these methods changes shown_ itself.
 */
#include "screens/company/gestion_categorias_screen.h"

// What a manager does to the categories from the list: opening the editor
// for a new or an existing one, reordering them, activating or deactivating
// one and deleting one; a change that fails is told with a red toast.

#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "screens/company/categoria_editor_sheet.h"
#include "screens/company/gestion_categorias/categorias_look.h"
#include "services/company/categoria_service.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QColor>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <memory>

// A plain void method cannot co_await, so the task goes to reportingFailures instead of being
// dropped with its exceptions unseen.
void GestionCategoriasScreen::abrirNuevaCategoria()
{
    async::reportingFailures(abrirDialog());
}

QCoro::Task<> GestionCategoriasScreen::abrirDialog(std::optional<QVariantMap> cat)
{
    Navigator* nav = navigator();
    // Without a navigator there is nowhere to show the sheet; both conditions end the task
    // quietly, with no toast.
    if (!nav || !canManage_)
        co_return;
    QPointer<GestionCategoriasScreen> self(this);
    auto* sheet =
        new CategoriaEditorSheet(service_, cat, empresaNombre_, languageCode(), isDark(), onCategoriasCambiadas_);
    BottomSheetOptions options;
    // Escape or a tap beside the sheet asks first when something was typed.
    options.mayDismiss = [guard = QPointer<CategoriaEditorSheet>(sheet)]() -> QCoro::Task<bool> {
        // The sheet may already be gone when this is asked; no typed input is left to lose then,
        // so closing is allowed.
        if (!guard)
            co_return true;
        co_return co_await guard->mayClose();
    };
    co_await nav->showBottomSheet(sheet, std::move(options));
}

// Takes two indexes into shown_ and sends the service the complete list of ids in its new order,
// not just the pair that moved. Equal or out-of-range indexes do nothing.
QCoro::Task<> GestionCategoriasScreen::_moveCategory(int from, int to)
{
    if (savingOrder_ || from < 0 || from >= shown_.size() || to < 0 || to >= shown_.size() || from == to)
        co_return;
    HapticService::lightImpact();
    QStringList order = shownIds();
    // With a, b, c shown, from 0 and to 2 give b, c, a: the moved id lands at index `to` and the
    // others close up.
    order.move(from, to);
    // Set before the wait, so that a second move arriving meanwhile is turned away by the check
    // above and two orders never compete.
    savingOrder_ = true;
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    try {
        co_await service->saveOrder(order);
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error guardando orden de categorias" << e.what();
        if (self)
            ToastService::show(self, AppTexts::error(self->languageCode()),
                               AppTexts::errorGuardarOrdenCategorias(self->languageCode()), QColor(CategoriasLook::red),
                               ToastService::defaultDuration, AppIcon::warning);
    }
    // Reached after a success and after a caught failure alike; left set, the flag would block
    // later moves.
    if (self)
        self->savingOrder_ = false;
}

// `activa` is the state wanted, not the present one. The strings come by value because the
// coroutine still needs them after its caller has moved on.
QCoro::Task<> GestionCategoriasScreen::_toggleCategoriaActiva(QString id, QString nombre, bool activa)
{
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    const QString lang = languageCode();
    try {
        co_await service->setActiva(id, activa);
        HapticService::mediumImpact();
        if (self) {
            ToastService::show(self, activa ? AppTexts::categoriaActivada(lang) : AppTexts::categoriaDesactivada(lang),
                               nombre, activa ? QColor(CategoriasLook::green) : QColor(CategoriasLook::amber));
            if (self->onCategoriasCambiadas_)
                self->onCategoriasCambiadas_();
        }
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error cambiando estado de categoria" << e.what();
        if (self)
            ToastService::show(self, AppTexts::error(lang),
                               activa ? AppTexts::errorActivarCategoria(lang)
                                      : AppTexts::errorDesactivarCategoria(lang),
                               QColor(CategoriasLook::red), ToastService::defaultDuration, AppIcon::warning);
    }
}

QCoro::Task<> GestionCategoriasScreen::_eliminar(QString id, QString nombre)
{
    HapticService::heavyImpact();
    QPointer<GestionCategoriasScreen> self(this);
    std::shared_ptr<CategoriaService> service = service_;
    const QString lang = languageCode();
    ConfirmDialog::Options ask;
    ask.title = AppTexts::eliminarCategoria(lang);
    ask.message = AppTexts::eliminarBoton(lang) + QStringLiteral(" \"") + nombre + QStringLiteral("\"?");
    ask.confirmText = AppTexts::eliminarBoton(lang);
    ask.cancelText = AppTexts::cancelar(lang);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed)
        co_return;
    // From here on `this` is not used, as the screen may have closed behind the dialog; a
    // confirmed deletion still goes through on the copied service pointer.
    try {
        co_await service->eliminar(id);
        HapticService::mediumImpact();
        if (self) {
            ToastService::show(self, AppTexts::categoriaEliminada(lang), nombre, QColor(CategoriasLook::amber));
            if (self->onCategoriasCambiadas_)
                self->onCategoriasCambiadas_();
        }
    } catch (const std::exception& e) {
        qCWarning(categoriasLog()).noquote() << "Error eliminando categoria" << e.what();
        if (!self)
            co_return;
        HapticService::heavyImpact();
        ToastService::show(self, AppTexts::error(lang), AppTexts::errorEliminarCategoria(lang),
                           QColor(CategoriasLook::red), ToastService::defaultDuration, AppIcon::warning);
    }
}

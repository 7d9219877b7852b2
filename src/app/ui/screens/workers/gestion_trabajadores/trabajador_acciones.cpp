/*
 * Two coroutines of the worker list screen carry out changes to a worker, and a helper picks the
 * look of the message that reports them. Both take the same path: permission check, confirmation
 * dialog, service call, then a toast, with a failure logged as well. The screen may be destroyed
 * while either one is suspended, so each takes a guarded pointer and its own copy of the service
 * pointer before the first wait. Only a completed deletion goes on to call onCambiados_.
 */
#include "screens/workers/gestion_trabajadores_screen.h"

// What a worker's card offers on him: activating or deactivating him and
// deleting him for good, each asked first and told with a toast.

#include "screens/workers/gestion_trabajadores/gestion_log.h"
#include "services/workers/trabajador_admin_service.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <chrono>
#include <exception>

void GestionTrabajadoresScreen::toast(const QString& title, const QString& message, bool isError, bool isNegative)
{
    // Red covers both errors and negative outcomes, and the icon tells them apart. An error wins
    // over a negative flag: a deactivation that worked shows red with the close icon, a failed one
    // red with the warning icon.
    ToastService::show(this, title, message, isError || isNegative ? QColor(0xEF4444) : QColor(0x22C55E),
                       std::chrono::milliseconds(2000),
                       isError ? AppIcon::warning : (isNegative ? AppIcon::close : AppIcon::check));
}

QCoro::Task<> GestionTrabajadoresScreen::_toggleActivo(TrabajadorModel t)
{
    if (!permisos_.canActivateWorkers)
        co_return;
    // The guard turns null when the screen is destroyed, so it must be tested after each wait
    // before any member is used.
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::lightImpact();
    // The target state is fixed before the dialog opens, so the title, the colour, the question
    // and the later write all agree.
    const bool nuevo = !t.activo;
    const QString lang = languageCode();
    const QString titulo = nuevo ? AppTexts::activarTrabajador(lang) : AppTexts::desactivarTrabajador(lang);
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {titulo, true, nuevo ? QColor(0x22C55E) : QColor(0xEF4444)}};
    const QString texto =
        nuevo ? AppTexts::activarATrabajador(lang, t.nombre) : AppTexts::desactivarATrabajador(lang, t.nombre);
    const auto service = service_;
    const QVariant ok = co_await AppDialog::show(this, titulo, texto, acciones);
    // A result that does not convert to true, such as an invalid QVariant, counts as a refusal.
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->setActivo(t.id, nuevo);
        HapticService::mediumImpact();
        // By now the write has succeeded whether or not the screen still exists; only the toast
        // needs it.
        if (self)
            toast(nuevo ? AppTexts::trabajadorActivado(lang) : AppTexts::trabajadorDesactivado(lang), t.nombre, false,
                  !nuevo);
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error al cambiar estado del trabajador" << e.what();
        HapticService::heavyImpact();
        if (self)
            toast(AppTexts::error(lang),
                  nuevo ? AppTexts::errorActivarTrabajador(lang) : AppTexts::errorDesactivarTrabajador(lang), true,
                  false);
    }
}

QCoro::Task<> GestionTrabajadoresScreen::_eliminarDefinitivo(TrabajadorModel t)
{
    if (!permisos_.canDeleteWorkers)
        co_return;
    QPointer<GestionTrabajadoresScreen> self(this);
    HapticService::heavyImpact();
    const QString lang = languageCode();
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::eliminarBoton(lang), true, QColor(0xEF4444)}};
    const QString titulo = QString::fromUtf8("⚠️ ") + AppTexts::eliminarDefinitivamente(lang);
    // Copied now, because after the dialog the member may have gone with the screen.
    const auto service = service_;
    const QVariant ok =
        co_await AppDialog::show(this, titulo, AppTexts::eliminarTrabajadorPermanentemente(lang, t.nombre), acciones);
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->eliminarDefinitivo(t.id, t.uid);
        HapticService::mediumImpact();
        // Both the toast and the callback below belong to the screen, so neither may be reached
        // once it is gone.
        if (!self)
            co_return;
        toast(AppTexts::trabajadorEliminadoPermanentemente(lang), t.nombre, false, true);
        if (onCambiados_)
            onCambiados_();
    } catch (const std::exception& e) {
        qCWarning(lcGestion) << "Error eliminando trabajador" << e.what();
        HapticService::heavyImpact();
        if (self)
            toast(AppTexts::error(lang), AppTexts::errorEliminarTrabajador(lang), true, false);
    }
}

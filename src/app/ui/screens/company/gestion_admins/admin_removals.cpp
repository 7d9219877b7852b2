/*
 * Each coroutine here takes copies of who is meant, waits for a confirmation, calls the service
 * and then shows a toast. A refusal ends it at once with nothing changed; after the service call
 * the list is reloaded whether the call worked or threw, so the rows follow what is stored. The
 * screen may close during either wait, so self is checked before members are touched again.
 * avisarCambio runs on success alone.
 */
#include "screens/company/gestion_admins_screen.h"

// The ways a company loses an administrator: a supervisor demoted, a
// promotion still pending cancelled, a super user's access taken away; each
// asked first and told with a toast.

#include "screens/company/gestion_admins/admins_feedback.h"
#include "services/membership_service.h"
#include "texts/app_texts.h"
#include "widgets/confirm_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QColor>
#include <QPointer>

#include <exception>
#include <optional>

// The argument is taken by value: it lives in the coroutine's frame, whereas the row whose button
// passed it can be deleted by a redraw while the dialog is open.
QCoro::Task<> GestionAdminsScreen::removeSupervisor(SupervisorRef who)
{
    const QString lang = languageCode();
    QPointer<GestionAdminsScreen> self(this);
    const QString nombre = who.nombre.isEmpty() ? AppTexts::supervisorActivo(lang) : who.nombre;
    ConfirmDialog::Options ask;
    ask.title = AppTexts::eliminarAdministrador(lang);
    ask.message = AppTexts::eliminarComoAdministrador(lang, nombre);
    ask.confirmText = AppTexts::eliminarBoton(lang);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        // An empty field becomes no value. An entry from the account list carries no worker id,
        // while one from the worker list carries the id it was shown with.
        std::optional<QString> email;
        if (!who.email.isEmpty())
            email = who.email;
        std::optional<QString> workerId;
        if (!who.workerId.isEmpty())
            workerId = who.workerId;
        const QString empresaId = empresaId_;
        const QString uid = who.uid;
        AdminRoleService adminRoleService;
        co_await adminRoleService.demoteFromAdmin(email, empresaId, uid, workerId);
        // Past the wait, only self tells whether the screen still exists; the demotion itself has
        // been done either way.
        if (self) {
            self->toastInfo(AppTexts::rolAdministradorRetirado(lang, nombre));
            HapticService::mediumImpact();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(adminsErrorText(e));
    }
    if (self)
        co_await self->reload();
}

// Either of email and workerId may be empty, depending on how the promotion was stored; those that
// are filled go out together, so an entry merged from both forms needs one call.
QCoro::Task<> GestionAdminsScreen::cancelPending(QString email, QString workerId, QString nombre)
{
    const QString lang = languageCode();
    if (nombre.isEmpty())
        nombre = AppTexts::trabajador(lang);
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::cancelarPromocionPendiente(lang);
    ask.message = AppTexts::cancelarPromocionPendientePregunta(lang, nombre);
    ask.confirmText = AppTexts::cancelarPromocionPendiente(lang);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        std::optional<QString> pendingEmail;
        if (!email.isEmpty())
            pendingEmail = email;
        std::optional<QString> pendingWorker;
        if (!workerId.isEmpty())
            pendingWorker = workerId;
        const QString empresaId = empresaId_;
        AdminRoleService roles;
        co_await roles.cancelPendingAdminPromotion(pendingEmail, empresaId, pendingWorker);
        if (self) {
            self->toastInfo(AppTexts::promocionPendienteCancelada(lang, nombre));
            HapticService::mediumImpact();
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoCancelarPromocion(lang, adminsErrorText(e)));
    }
    if (self)
        co_await self->reload();
}

// The removal goes by uid alone; nombre serves only the question. The confirm text is left as the
// dialog's options have it.
QCoro::Task<> GestionAdminsScreen::removeSuperUser(QString uid, QString nombre)
{
    const QString lang = languageCode();
    QPointer<GestionAdminsScreen> self(this);
    ConfirmDialog::Options ask;
    ask.title = AppTexts::quitarSuperusuario(lang);
    ask.message = AppTexts::quitarAccesoSuperusuarioPregunta(lang, nombre);
    ask.destructive = true;
    const bool confirmed = co_await ConfirmDialog::ask(this, ask);
    if (!confirmed || !self)
        co_return;
    try {
        co_await MembershipService::removeMembership(empresaId_, uid);
        if (self) {
            ToastService::show(self, AppTexts::quitarSuperusuario(lang), AppTexts::accesoSuperusuarioRetirado(lang),
                               QColor(kAdminsGreen));
            self->avisarCambio();
        }
    } catch (const std::exception& e) {
        if (self)
            self->toastError(AppTexts::noSePudoQuitarSuperusuario(lang, adminsErrorText(e)));
    }
    if (self)
        co_await self->reload();
}

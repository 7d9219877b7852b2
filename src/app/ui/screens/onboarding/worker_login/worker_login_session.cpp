/*
 * Takes the chosen worker from the PIN to a saved session and the next page. _verificarPin accepts
 * either a confirmed supervisor or a right PIN, and both go on to _guardarSesionYRedirigir, which
 * settles supervisor access, may ask for the mode, saves and navigates. _accederComoAdmin is a
 * shorter way that needs the same confirmation but saves through AuthProvider directly. The
 * awaited calls can outlast the page, so a QPointer is tested before members are used again.
 */
#include "screens/onboarding/worker_login_screen.h"

#include "errors/app_exception.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/clock/home_screen_args.h"
#include "screens/onboarding/auth_screen_args.h"
#include "screens/onboarding/worker_login/worker_login_card.h"
#include "screens/onboarding/worker_login/worker_login_look.h"
#include "screens/onboarding/worker_login/worker_pin_field.h"
#include "services/access_policy.h"
#include "session/auth_provider.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QComboBox>
#include <QPointer>

// The PIN check and what follows it: the choice of mode for a supervisor,
// the saved session and the way on to the worker's home or the workspace.

QCoro::Task<> WorkerLoginScreen::_verificarPin()
{
    // Drops a second call while busy_ is set, so a PIN already being checked is not sent twice.
    if (busy_)
        co_return;
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    const auto w = selected();
    if (!w) {
        setError(AppTexts::seleccionaTrabajadorError(lang));
        co_return;
    }
    // A device in supervisor context skips the PIN only while the company
    // itself confirms the signed-in account as its owner or administrator.
    if (fromWorkspace_ || AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin) {
        // The flags above only decide whether to ask. A call that throws leaves confirmado false,
        // and the worker then needs the PIN like anyone else.
        bool confirmado = false;
        try {
            confirmado = co_await service->supervisorConfirmado(empresaId_);
        } catch (const std::exception&) {}
        if (!self)
            co_return;
        if (confirmado) {
            HapticService::mediumImpact();
            setBusy(true);
            co_await _guardarSesionYRedirigir();
            co_return;
        }
    }
    const QString pin = pin_->text();
    // Three characters, as in "123", stop here without a call to the service, while "1234" goes
    // on. The upper limit of six is kept by the field itself.
    if (pin.size() < 4) {
        setError(AppTexts::pinMinimoError(lang));
        co_return;
    }
    busy_ = true;
    setError(std::nullopt);
    HapticService::lightImpact();
    bool correcto = false;
    // Keeps a check that could not be made apart from a wrong PIN, since correcto is false in both
    // cases. A failed check leaves the typed PIN for another try, while a wrong one is cleared
    // below.
    std::optional<QString> fallo;
    try {
        const QString workerId = w->id;
        correcto = co_await service->verificarPin(empresaId_, workerId, pin);
    } catch (const AppException& e) {
        // Only this code shows the exception's own text; other failures get the general message.
        fallo = e.code() == QStringLiteral("resource-exhausted") ? e.text(lang) : AppTexts::errorVerificarPin(lang);
    } catch (const std::exception&) {
        fallo = AppTexts::errorVerificarPin(lang);
    }
    if (!self)
        co_return;
    if (fallo) {
        busy_ = false;
        setError(fallo);
        co_return;
    }
    if (!correcto) {
        HapticService::heavyImpact();
        ToastService::show(this, AppTexts::pinIncorrecto(lang), AppTexts::intentaloDeNuevo(lang), WorkerLoginLook::red,
                           ToastService::defaultDuration, AppIcon::warning);
        busy_ = false;
        pin_->clear();
        setError(AppTexts::pinIncorrecto(lang));
        co_return;
    }
    HapticService::mediumImpact();
    // busy_ is still set, so no second check can start while the session is being saved.
    co_await _guardarSesionYRedirigir();
}

// Gives true for supervisor, false for worker and nullopt for cancel, whose action carries an
// invalid QVariant. No member is read after the wait, so the guard against a closed page is left
// to the caller.
QCoro::Task<std::optional<bool>> WorkerLoginScreen::_preguntarModoAcceso(QString nombre)
{
    const QString lang = languageCode();
    QList<AppDialog::Action> actions{{AppTexts::entrarComoSupervisor(lang), QStringLiteral("supervisor"), color_},
                                     {AppTexts::entrarComoTrabajadorYFichar(lang), QStringLiteral("worker"), QColor()},
                                     {AppTexts::cancelar(lang), QVariant(), QColor()}};
    const QString title = AppTexts::comoQuieresAcceder(lang);
    const QVariant r = co_await AppDialog::show(this, title, nombre, actions, false);
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toString() == QStringLiteral("supervisor");
}

QCoro::Task<> WorkerLoginScreen::_guardarSesionYRedirigir()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    // Stays false unless the workspace is open to this worker and the supervisor mode is picked,
    // so the plain worker session is the default.
    bool supervisor = false;
    try {
        // The state is asked for again at sign-in and not taken from supervisor_, which may date
        // from when the worker was chosen.
        EstadoSupervisor estado = co_await service->resolverEstadoSupervisor(empresaId_, *w);
        if (!self)
            co_return;
        // "Activar supervisor": the worker's own account claims the pending
        // promotion, and the state is read again before the choice of mode.
        bool activada = false;
        if (estado.hasPendingPromotion)
            activada = co_await service->activarPromocionPendiente(empresaId_, *w);
        if (!self)
            co_return;
        if (activada) {
            estado = co_await service->resolverEstadoSupervisor(empresaId_, *w);
            if (!self)
                co_return;
            // The screen's own copy follows only after an activation, so the note under the worker
            // can match the new standing.
            supervisor_ = estado;
        }
        // This comes before the choice of mode and inside the try, so a failure here ends the
        // sign-in with the general error.
        co_await service->tocarPerfil(empresaId_, *w);
        if (!self)
            co_return;
        if (estado.canOpenWorkspace) {
            const auto modo = co_await _preguntarModoAcceso(w->nombre);
            if (!self)
                co_return;
            // Cancelling frees the screen with no session saved, though a promotion activated
            // above stays activated.
            if (!modo) {
                setBusy(false);
                co_return;
            }
            supervisor = *modo;
        }
        // Supervisor mode needs a signed-in account besides the PIN. Without one nothing is saved,
        // and the worker is sent to the account sign-in, with the company filled in, when that
        // route exists.
        if (supervisor && !AccessPolicy::accountUid()) {
            ToastService::show(this, AppTexts::noUsuarioAutenticado(lang),
                               AppTexts::iniciaSesionSupervisorGestion(lang), WorkerLoginLook::red,
                               ToastService::defaultDuration, AppIcon::warning);
            setBusy(false);
            if (AppRoutes::has<AuthScreenArgs>())
                AppRoutes::pushReplacement(this,
                                           AuthScreenArgs{.empresaId = empresa_, .empresaNombre = empresaNombre_});
            co_return;
        }
        // Saving comes last in the try, after each check that can still turn the worker away. If
        // it throws, the catch shows the error and no page is opened.
        co_await service->guardarSesion(empresaId_, *w, supervisor, recordar_);
    } catch (const std::exception&) {
        if (self) {
            busy_ = false;
            setError(AppTexts::errorVerificarPin(lang));
        }
        co_return;
    }
    if (!self)
        co_return;
    ToastService::show(this, AppTexts::bienvenido(lang), w->nombre, WorkerLoginLook::green);
    Navigator* nav = navigator();
    if (!nav)
        co_return;
    // The saved mode picks the page: a supervisor goes through the welcome choice, a worker to the
    // home screen. The latter needs a WorkerId, so an id that from() rejects opens nothing.
    if (supervisor) {
        ToastService::show(this, AppTexts::modoSupervisorActivado(languageCode()), w->nombre, WorkerLoginLook::green);
        InitialScreenChoice choice;
        choice.kind = InitialScreenChoice::Kind::welcome;
        nav->replaceAll(InitialScreens::build(choice));
    } else if (const std::optional<WorkerId> worker = WorkerId::from(w->id)) {
        AppRoutes::replaceAll(this,
                              HomeScreenArgs{.workerId = *worker, .workerName = w->nombre, .empresaId = empresa_});
    }
}

QCoro::Task<> WorkerLoginScreen::_accederComoAdmin()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    bool confirmado = false;
    try {
        confirmado = co_await service->supervisorConfirmado(empresaId_);
    } catch (const std::exception&) {}
    // No confirmation, a failed call and a closed page all end here, before a session is saved and
    // without a message.
    if (!self || !confirmado)
        co_return;
    // Only these three fields are set. This way asks for no mode and claims no pending promotion,
    // unlike _guardarSesionYRedirigir.
    AuthProvider::GuardarSesionArgs args;
    args.workerId = w->id;
    args.workerName = w->nombre;
    args.empresaId = empresaId_;
    co_await AuthProvider::guardarSesion(args);
    const std::optional<WorkerId> worker = WorkerId::from(w->id);
    if (!self || !worker)
        co_return;
    AppRoutes::pushReplacement(this,
                               HomeScreenArgs{.workerId = *worker, .workerName = w->nombre, .empresaId = empresa_});
}

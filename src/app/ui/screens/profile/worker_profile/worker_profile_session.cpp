/*
 * Each action here is a coroutine that asks or checks first, waits for a service, and changes the
 * screen only after confirming through a QPointer that it still exists. Switching biometrics on
 * passes through two gates, the PIN and then the device's biometric prompt, before anything is
 * stored. A PIN change and a sign-out both finish by replacing the whole route stack.
 * guardandoPin_ marks a PIN change in progress.
 */
#include "screens/profile/worker_profile_screen.h"

// What secures or ends the worker's session from his profile: his PIN asked
// again before biometrics are switched on, the biometric sign-in itself, the
// PIN change that makes him sign in again, and signing out.

#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "screens/profile/worker_profile/worker_profile_security.h"
#include "screens/role_selection_screen_args.h"
#include "services/auth_service.h"
#include "services/worker_login_service.h"
#include "services/worker_profile_service.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/error_line.h"
#include "widgets/haptic_service.h"
#include "widgets/screen_style.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"

#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

QCoro::Task<std::optional<QString>> WorkerProfileScreen::mostrarDialogPin()
{
    QPointer<WorkerProfileScreen> self(this);
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    const QString lang = languageCode();
    // Cancel carries an invalid QVariant and verify carries true; the test after the dialog tells
    // them apart by that.
    const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                           {AppTexts::verificar(lang), true, palette().accent}};
    auto* dialog = new AppDialog(AppTexts::verificarIdentidad(lang), AppTexts::verificaIdentidadConPin(lang), actions);
    auto* edit = new QLineEdit();
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(6);
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setPlaceholderText(AppTexts::pinDeAcceso(lang));
    // The text lives in a shared string because the dialog and its field may already be gone when
    // showDialog resumes this coroutine.
    auto typed = std::make_shared<QString>();
    connect(edit, &QLineEdit::textChanged, edit, [typed](const QString& t) { *typed = t; });
    dialog->setBody(edit);
    DialogOptions options;
    options.dismissible = false;
    const QVariant r = co_await nav->showDialog(dialog, options);
    // Nothing is returned unless the verify button was used. An empty entry that was confirmed
    // comes back as an empty string, not as nullopt.
    if (!self || !r.isValid() || !r.toBool())
        co_return std::nullopt;
    co_return typed->trimmed();
}

QCoro::Task<> WorkerProfileScreen::cambiarBiometria(bool activar)
{
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    // Switching off needs neither the PIN nor the biometric prompt; only switching on is guarded.
    if (!activar) {
        AuthService authService;
        co_await authService.setBiometriaActiva(p_.workerId, false);
        if (!self)
            co_return;
        biometriaActiva_ = false;
        HapticService::mediumImpact();
        refresh();
        co_return;
    }
    // A cancelled dialog and an empty PIN both stop here quietly, before an attempt is spent on
    // the counter.
    const std::optional<QString> pin = co_await pedirPin();
    if (!self || !pin || pin->isEmpty())
        co_return;
    // Every PIN check goes through the attempt counter, which also reads the
    // stored "pin" itself: the screen never compares PINs.
    PinAttemptService::Result check;
    if (empresaId_ && !empresaId_->isEmpty())
        check = co_await service->permitirBiometria(*empresaId_, p_.workerId, *pin);
    if (!self)
        co_return;
    // Anything but Accepted ends the attempt. Rejected is worded as a wrong PIN, while the
    // remaining outcomes are worded as too many attempts.
    if (check.outcome != PinAttemptService::Outcome::Accepted) {
        const QString msg = check.outcome == PinAttemptService::Outcome::Rejected
                                ? AppTexts::pinIncorrecto(lang)
                                : WorkerLoginService::kDemasiadosIntentos(lang);
        ToastService::show(this, AppTexts::error(lang), msg, ScreenStyle::kRed);
        co_return;
    }
    try {
        AuthService auth;
        QString reason = AppTexts::activarBiometriaRazon(lang);
        // Copied before the prompt, since the setting is written after it without first testing
        // whether the screen is alive.
        const QString workerId = p_.workerId;
        const bool confirmed = co_await auth.authenticateWithBiometrics(std::move(reason));
        if (!confirmed)
            co_return;
        // Once the worker has confirmed, the choice is stored even if the page has closed
        // meanwhile; only the updates below need the screen.
        co_await auth.setBiometriaActiva(workerId, true);
        if (!self)
            co_return;
        biometriaActiva_ = true;
        refresh();
        HapticService::mediumImpact();
        ToastService::show(this, AppTexts::biometriaActivada(lang), AppTexts::activado(lang), ScreenStyle::kGreen);
    } catch (const std::exception& e) {
        if (self)
            ToastService::show(self, AppTexts::error(lang), userErrorText(e, lang), ScreenStyle::kRed);
    }
}

QCoro::Task<> WorkerProfileScreen::cambiarPin()
{
    // A second press while a change is being stored is ignored, so two changes cannot overlap.
    if (guardandoPin_)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    const QString actual = seguridad_->pinActual();
    const QString nuevo = seguridad_->pinNuevo();
    const QString confirm = seguridad_->pinConfirmacion();
    // The line keeps the kind of failure, so a language change rewords it.
    const auto fail = [this](LocalizedText msg) {
        // Failures after the change has started must come through here, otherwise guardandoPin_
        // would stay true and block later attempts.
        guardandoPin_ = false;
        seguridad_->setError(std::move(msg));
        refresh();
    };
    // Length is tested before equality, so "123" typed twice reports the minimum length and "1234"
    // against "1235" reports the mismatch. Neither reaches the service.
    if (nuevo.size() < 4) {
        fail(&AppTexts::pinMinimoError);
        co_return;
    }
    if (nuevo != confirm) {
        fail(&AppTexts::pinsNoCoinciden);
        co_return;
    }
    if (!trabajador_ || !empresaId_ || empresaId_->isEmpty()) {
        fail(&AppTexts::pinActualIncorrecto);
        co_return;
    }
    // Set before the first wait, and followed by refresh so the form shows as busy while the
    // service works.
    guardandoPin_ = true;
    refresh();
    WorkerProfileService::ResultadoCambioPin r;
    try {
        r = co_await service->cambiarPin(*empresaId_, empresas(), p_.workerId, actual, nuevo);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error cambiando PIN" << e.what();
        if (self)
            fail(&AppTexts::sesionNoDisponibleTitulo);
        co_return;
    }
    if (!self)
        co_return;
    switch (r.estado) {
    case WorkerProfileService::CambioPin::pinActualIncorrecto:
        fail(&AppTexts::pinActualIncorrecto);
        co_return;
    // Having to wait and being locked out share one message.
    case WorkerProfileService::CambioPin::esperar:
    case WorkerProfileService::CambioPin::bloqueado:
        fail(WorkerLoginService::kDemasiadosIntentos);
        co_return;
    case WorkerProfileService::CambioPin::noEncontrado:
        fail(&AppTexts::sesionNoDisponibleTitulo);
        co_return;
    case WorkerProfileService::CambioPin::cambiado:
        break;
    }
    // The typed PINs are wiped as soon as the change is stored, before the dialog opens.
    seguridad_->limpiar();
    guardandoPin_ = false;
    refresh();
    const QList<AppDialog::Action> ok{{AppTexts::ok(lang), true, palette().accent}};
    // The session is cleared only after this dialog closes, so the worker learns why he has to
    // sign in again.
    co_await AppDialog::show(this, AppTexts::pinActualizado(lang), AppTexts::pinCambiadoReautenticar(lang), ok);
    if (!self)
        co_return;
    // The worker signs in again with the new PIN.
    const QString empresa = empresaId_.value_or(p_.empresaId.value_or(QString()));
    // The company's name is taken before the session is cleared, for the login screen opened
    // afterwards.
    const QString nombre = empresa_ ? empresa_->nombre : QString();
    co_await AuthProvider::limpiarSesionTrabajador(true);
    if (!self)
        co_return;
    // With a usable company id the worker lands on that company's PIN login; without one he has to
    // start from the role selection.
    if (const std::optional<CompanyId> id = CompanyId::from(empresa.trimmed()))
        AppRoutes::replaceAll(
            self,
            WorkerLoginScreenArgs{.empresaId = *id,
                                  .empresaNombre = nombre.trimmed().isEmpty() ? AppTexts::sinEmpresa(lang) : nombre,
                                  .fromWorkspace = false});
    else
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

QCoro::Task<> WorkerProfileScreen::cerrarSesion()
{
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    // A session this device could not forget stays open, and says so.
    QString fallo;
    // This step comes first because it can fail. If it throws, the account stays signed in, the
    // preferences are kept and the page remains open.
    try {
        co_await AuthProvider::cerrarSesion();
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "No se pudo cerrar la sesión:" << e.what();
        fallo = userErrorText(e, lang);
    }
    if (!fallo.isEmpty()) {
        if (self)
            ToastService::show(self, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), ScreenStyle::kRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    // From here the session is already closed, so the clean-up goes on even if the page has gone;
    // only the navigation at the end needs it.
    if (auto* accounts = platform::ServiceLocator::find<platform::AccountService>())
        co_await accounts->signOut();
    if (auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>()) {
        for (const char* key : {"ultimoWorkerId", "ultimoWorkerName", "sesionIniciada"})
            prefs->remove(QString::fromLatin1(key));
    }
    if (self)
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

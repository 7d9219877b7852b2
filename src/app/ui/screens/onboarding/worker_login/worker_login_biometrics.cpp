/*
 * Coroutines of the login screen that probe for biometrics, switch them on for a worker and sign
 * in with them. Each one holds a QPointer to the screen and tests it after an awaited call before
 * using members again, as the page may have closed meanwhile. An accepted sign-in goes on to
 * _guardarSesionYRedirigir, the same ending a right PIN has.
 */
#include "screens/onboarding/worker_login_screen.h"

#include "appearance/app_skin_palette.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "screens/onboarding/worker_login/worker_login_look.h"
#include "services/auth_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"

#include <QLineEdit>
#include <QPointer>

// The fingerprint: whether the device has it, its setup for the chosen
// worker behind the PIN, and the sign-in with it.

QCoro::Task<> WorkerLoginScreen::_checkBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    bool disponible = false;
    try {
        AuthService auth;
        // A probe that throws leaves disponible false, so a failure counts as a device without
        // biometrics and the PIN is still there to use.
        disponible = co_await auth.isBiometricsAvailable();
    } catch (const std::exception&) {}
    if (!self)
        co_return;
    bioDisponible_ = disponible;
    // The worker's own switch is read only when someone is chosen and the device can use it;
    // otherwise bioActivada_ keeps its value.
    if (const auto w = selected(); w && disponible)
        bioActivada_ = WorkerLoginService::biometriaActiva(w->id);
    // This check takes itself off the count even when the probe failed, so pendingLoads_ has to
    // include it before it starts.
    --pendingLoads_;
    refresh();
}

QCoro::Task<> WorkerLoginScreen::_activarBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    auto* field = new QLineEdit();
    field->setEchoMode(QLineEdit::Password);
    // The same limit of six characters as in WorkerPinField, so a PIN that fits there fits here.
    field->setMaxLength(6);
    field->setPlaceholderText(AppTexts::pinDeAcceso(lang));
    auto* dialog = new AppDialog(
        AppTexts::verificarIdentidad(lang), AppTexts::verificaIdentidadConPin(lang),
        {{AppTexts::cancelar(lang), QVariant(), QColor()}, {AppTexts::verificar(lang), QStringLiteral("ok"), color_}});
    dialog->setTitleIcon(AppIcon::shield, AppSkinTheme::premiumBrandAccent(color_, palette(), appearance().appSkin()));
    dialog->setBody(field);
    Navigator* nav = navigator();
    if (!nav)
        co_return;
    DialogOptions options;
    options.dismissible = false;
    const QVariant r = co_await nav->showDialog(dialog, options);
    // Cancelling carries an invalid QVariant and verifying carries "ok", so an invalid answer ends
    // here before the PIN is read.
    if (!self || !r.isValid())
        co_return;
    const QString pin = field->text().trimmed();
    if (pin.isEmpty())
        co_return;
    // Busy starts only after the early exits, so none of them has to undo it. From here on, each
    // path clears it while the screen lives.
    setBusy(true);
    try {
        AuthService auth;
        const QString razon = AppTexts::activarBiometriaRazon(lang);
        const QString workerId = w->id;
        const auto result = co_await service->activarBiometria(auth, empresaId_, workerId, pin, razon);
        if (!self)
            co_return;
        setBusy(false);
        // A wrong PIN warns and a success updates the screen. Another result ends quietly, with
        // bioActivada_ unchanged.
        if (result == WorkerLoginService::Biometria::pinIncorrecto)
            ToastService::show(this, AppTexts::pinIncorrecto(lang), AppTexts::noSePuedeActivarBiometria(lang),
                               WorkerLoginLook::red, ToastService::defaultDuration, AppIcon::warning);
        if (result == WorkerLoginService::Biometria::activada) {
            bioActivada_ = true;
            refresh();
            ToastService::show(this, AppTexts::biometriaActivada(lang), AppTexts::biometriaActivada(lang),
                               WorkerLoginLook::green);
        }
    } catch (const std::exception& e) {
        if (self) {
            setBusy(false);
            ToastService::show(this, AppTexts::error(lang), userErrorText(e, lang), WorkerLoginLook::red,
                               ToastService::defaultDuration, AppIcon::warning);
        }
    }
}

QCoro::Task<> WorkerLoginScreen::_loginBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    // The switch is kept per worker, so it is checked for the chosen one before the service asks
    // for a fingerprint.
    if (!WorkerLoginService::biometriaActiva(w->id)) {
        ToastService::show(this, AppTexts::biometriaNoActivada(lang), AppTexts::activaPrimeroEnTuPerfil(lang),
                           WorkerLoginLook::amber, ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    busy_ = true;
    setError(std::nullopt);
    bool ok = false;
    try {
        AuthService auth;
        const QString razon = AppTexts::accederA(lang) + QLatin1Char(' ') + w->nombre;
        const QString workerId = w->id;
        const QString empresaId = empresaId_;
        ok = co_await service->loginBiometria(auth, empresaId, workerId, razon);
    } catch (const std::exception& e) {
        if (self) {
            setBusy(false);
            ToastService::show(this, AppTexts::error(lang), userErrorText(e, lang), WorkerLoginLook::red,
                               ToastService::defaultDuration, AppIcon::warning);
        }
        co_return;
    }
    if (!self)
        co_return;
    // A refusal without an exception shows no message; the screen is simply freed for another try.
    if (!ok) {
        setBusy(false);
        co_return;
    }
    HapticService::mediumImpact();
    // The screen is still busy here. The next step lifts that itself when the choice of mode is
    // cancelled or the saving fails.
    co_await _guardarSesionYRedirigir();
}

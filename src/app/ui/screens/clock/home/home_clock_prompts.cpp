/*
 * Connects the clock logic in HomeScreenState to what the worker sees. install() fills three
 * callbacks of the state with coroutines that ask a question in a dialog and return true only if
 * the worker accepts. showToast() goes the other way, turning the kind and text of an outcome into
 * a message in the screen's language.
 */
#include "screens/clock/home/home_clock_prompts.h"

#include "logging/log_channels.h"
#include "navigation/app_screen.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"
#include "widgets/screen_style.h"

#include <QPointer>
#include <QStringList>

namespace HomeClockPrompts {

// The callbacks are stored in the state and may be called after the screen is gone, so they hold a
// QPointer; a missing screen answers false, the same as cancelling. Calling install() again
// replaces the earlier callbacks.
void install(HomeScreenState& state, AppScreen* screen)
{
    QPointer<AppScreen> self(screen);
    // The zone name is taken by value, so it stays valid while the coroutine is suspended. self
    // belongs to the lambda and not to the coroutine's frame, so it is read only before the
    // co_await; code added after that point should not rely on it.
    state.advertenciaFueraDeZona = [self](QString zona, double km, bool salida) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        HapticService::heavyImpact();
        const QString accion = salida ? AppTexts::finalizarFueraZona(lang) : AppTexts::iniciarFueraZona(lang);
        // Fragments joined the way each script writes them: no blank beside
        // the full-width punctuation of Chinese and Japanese.
        const QString distancia = QString::number(km, 'f', 1) + QLatin1Char(' ') + AppTexts::kilometrosAbreviado(lang);
        // Joined from the inside out: the distance label, the figure with its unit, the linking
        // word and then the zone. A km of 1.26 is written as 1.3.
        const QString frase = joinTextFragments(
            joinTextFragments(joinTextFragments(AppTexts::distancia(lang), distancia), AppTexts::de(lang)), zona);
        const QString msg = endSentence(frase, lang) + QStringLiteral("\n\n") + accion;
        // Cancel carries an empty QVariant and the other action carries true, which is how the
        // answer is told apart below.
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {accion, true, ScreenStyle::kViolet}};
        const QString title = AppTexts::fueraDeZona(lang);
        const QVariant r = co_await AppDialog::show(self, title, msg, actions);
        // An invalid result counts as a refusal, so the event goes on only after an explicit yes.
        co_return r.isValid() && r.toBool();
    };
    // Clocking in and clocking out share this question; salida changes only the warning text.
    state.confirmarFueraDeZona = [self](bool salida) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::continuar(lang), true, ScreenStyle::kOrange}};
        const QString title = QStringLiteral("⚠ ") + AppTexts::fueraDeZona(lang);
        const QString msg =
            salida ? AppTexts::fueraZonaAdvertenciaSalida(lang) : AppTexts::fueraZonaAdvertenciaEntrada(lang);
        const QVariant r = co_await AppDialog::show(self, title, msg, actions);
        co_return r.isValid() && r.toBool();
    };
    // A company without a zone: the worker is told so, and that the event
    // waits for review, not that he is outside a zone.
    state.confirmarSinZona = [self](bool) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::continuar(lang), true, ScreenStyle::kOrange}};
        const QVariant r = co_await AppDialog::show(self, QStringLiteral("⚠ ") + AppTexts::sinZonaTrabajo(lang),
                                                    AppTexts::fichajeSinZonaPendiente(lang), actions);
        co_return r.isValid() && r.toBool();
    };
}

// The meaning of titleOrCode and msg depends on kind. For "inicio" and "fin" the first is text to
// show and the second may hold marks; for "cierre" msg is the error detail; any other kind is
// handled as a failed clock event, with an error code first. The screen is used at once, so it
// must not be null.
void showToast(AppScreen* screen, const QString& kind, const QString& titleOrCode, const QString& msg)
{
    const QString lang = screen->languageCode();
    // A record without a position says at once that it waits for approval,
    // and one taken offline that it is still to be sent.
    const QStringList marcas = msg.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString pendiente;
    if (marcas.contains(HomeScreenState::kSinUbicacion))
        pendiente += QStringLiteral(" · ") + AppTexts::fichajeSinUbicacionPendiente(lang);
    if (marcas.contains(HomeScreenState::kSinConexion))
        pendiente += QStringLiteral(" · ") + AppTexts::fichajeSinConexionSeEnviara(lang);
    if (kind == QStringLiteral("inicio")) {
        ToastService::show(screen, AppTexts::jornadaIniciada(lang), titleOrCode + pendiente, ScreenStyle::kGreen);
    } else if (kind == QStringLiteral("fin")) {
        ToastService::show(screen, AppTexts::jornadaFinalizada(lang),
                           AppTexts::salidaRegistradaCorrectamenteHora(lang, titleOrCode) + pendiente, ScreenStyle::kRed);
    } else if (kind == QStringLiteral("cierre")) {
        ToastService::show(screen, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, msg), ScreenStyle::kRed,
                           ToastService::defaultDuration, AppIcon::warning);
    } else {
        // The service's sentence is Spanish: say it in the worker's
        // language by its kind.
        qCWarning(lcHomeScreen).noquote() << "Fichaje fallido:" << titleOrCode << msg;
        // The general text is the default, so a code that none of the tests below knows still
        // gives the worker a message.
        QString texto = AppTexts::errorRegistrarFichaje(lang);
        if (titleOrCode == QLatin1String("already-exists"))
            texto = AppTexts::yaTienesJornadaActiva(lang);
        else if (titleOrCode == QLatin1String("not-found") || titleOrCode == QLatin1String("failed-precondition"))
            texto = AppTexts::noHayUnaJornadaActivaParaFinalizar(lang);
        else if (isStoreErrorCode(titleOrCode))
            // A full disk or an unreachable store says what to do about it.
            texto = storeErrorText(titleOrCode, lang);
        ToastService::show(screen, AppTexts::error(lang), texto, ScreenStyle::kRed, ToastService::defaultDuration,
                           AppIcon::warning);
    }
}

}  // namespace HomeClockPrompts

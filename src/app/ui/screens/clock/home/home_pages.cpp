/*
 * Fills the home's side pages on demand and keeps the report in step with the state.
 * cargarPagina() runs once per page index: it builds the profile screen itself and leaves the
 * report to actualizarReporte(). The profile reaches the home again only through callbacks, which
 * write to state_ or start the editor. After an edit the state is reloaded before the profile. The
 * report is identified by a key, so actualizarReporte() can be called on any change and rebuilds
 * only when that key differs.
 */
#include "screens/clock/home_screen.h"

// The pages beside the dashboard, each built when first shown: the worker's
// profile, with his own editor reached from it, and his monthly report,
// built again when the company, the worker or the account changes.

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "services/access_policy.h"
#include "session/home_screen_state.h"
#include "texts/app_texts.h"
#include "widgets/haptic_service.h"

#include <QLayout>
#include <QPointer>

#include <exception>
#include <optional>

// 60 is the first value shown in hours: 45 gives "45" and 120 gives "2", each followed by its
// abbreviation. The division is whole, so the text carries no minutes beside the hours.
QString HomeScreen::formatearIntervalo(int minutos, const QString& lang)
{
    if (minutos < 60)
        return QString::number(minutos) + AppTexts::minutosAbreviado(lang);
    return QString::number(minutos / 60) + AppTexts::horaAbreviada(lang);
}

void HomeScreen::cargarPagina(int index)
{
    if (cargadas_.contains(index))
        return;
    // Marked before anything is built, because actualizarReporte() returns at once while page 1 is
    // not in this set.
    cargadas_.insert(index);
    const HomeScreenState& s = *state_;
    if (index == paginaPerfil()) {
        WorkerProfileScreen::Params p;
        p.workerId = s.workerId();
        p.workerName = s.workerName();
        p.empresaId = s.empresaId();
        p.objetivoMensual = s.objetivoMensual();
        p.notificacionIntervalo = s.notificacionIntervalo();
        p.opcionesIntervalo = HomeScreenState::kOpcionesIntervalo;
        // The callbacks are kept by the profile screen, so they hold a guarded pointer and do
        // nothing once the home is gone.
        QPointer<HomeScreen> self(this);
        p.onObjetivoMensualChanged = [self](int v) {
            if (self)
                self->state_->setObjetivoMensual(v);
        };
        p.onNotificacionIntervaloChanged = [self](int v) {
            if (self)
                self->state_->setNotificacionIntervalo(v);
        };
        // The language is read at each call, so intervals follow a later change of language;
        // Spanish stands in when the home no longer exists.
        p.formatearIntervalo = [self](int m) {
            return HomeScreen::formatearIntervalo(m, self ? self->languageCode() : QStringLiteral("es"));
        };
        // "Editar perfil": the worker's own editor, then the home reloads.
        p.onEditarPerfil = [self] {
            if (self)
                async::reportingFailures(self->navegarAEditarTrabajador());
        };
        // The worker's own name or e-mail may have changed: everything the
        // home shows is read again, whatever the editor answered.
        p.onPerfilEditado = [self] {
            if (self)
                async::reportingFailures(self->state_->cargarDatosIniciales());
        };
        profile_ = new WorkerProfileScreen(std::move(p), profilePage_);
        profilePage_->layout()->addWidget(profile_);
        profile_->show();
    } else if (reportPage_ && index == 1) {
        actualizarReporte();
    }
}

QCoro::Task<> HomeScreen::navegarAEditarTrabajador()
{
    // The home may be destroyed during any co_await below. This guard lives in the coroutine's
    // frame, and it is checked after each wait before a member is touched.
    QPointer<HomeScreen> self(this);
    // Copied before the first wait, so the editor opens for the company that was current when the
    // worker asked.
    const std::optional<CompanyId> id = state_->empresa();
    if (!id || !AppRoutes::has<EditarTrabajadorScreenArgs>())
        co_return;
    std::optional<TrabajadorModel> trabajador;
    try {
        trabajador = co_await state_->trabajadorParaEditar();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << "No se pudo leer el trabajador:" << e.what();
        co_return;
    }
    if (!self || !trabajador)
        co_return;
    // Felt only once the worker has been read and the editor is about to open; the earlier exits
    // stay silent.
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{
        .empresaId = *id, .trabajador = trabajador, .esCreacion = false, .desdePerfilTrabajador = true};
    co_await AppRoutes::push(self, std::move(args));
    if (!self)
        co_return;
    // Whatever the editor answered, the home reads everything again.
    co_await state_->cargarDatosIniciales();
    if (self && profile_)
        co_await profile_->cargarDatos();
}

// Does nothing until page 1 has been asked for, so changes of state do not build a report nobody
// has opened.
void HomeScreen::actualizarReporte()
{
    if (!reportPage_ || !cargadas_.contains(1))
        return;
    const HomeScreenState& s = *state_;
    const std::optional<CompanyId>& empresa = s.empresa();
    const std::optional<QString> cuenta = AccessPolicy::accountUid();
    // Company "e1", worker "t7" and no account give "reporte:e1:t7:". The monthly target is left
    // out on purpose: a new target is handed to the existing screen below instead of rebuilding
    // it.
    const QString key =
        QStringLiteral("reporte:%1:%2:%3")
            .arg(empresa ? empresa->value() : QStringLiteral("sin_empresa"), s.workerId(), cuenta.value_or(QString()));
    if (report_ && key == reportKey_) {
        if (auto* screen = qobject_cast<ReporteMensualScreen*>(report_.data()))
            screen->setObjetivoMensual(s.objetivoMensual());
        return;
    }
    // The old report goes before its successor is built, so the page's layout never holds two. If
    // build() returns nothing, the next call tries again even with the same key, since the check
    // above also asks for a report.
    delete report_.data();
    reportKey_ = key;
    ReporteMensualScreenArgs args{.empresaId = empresa,
                                  .trabajadorId = s.worker(),
                                  .trabajadorUid = cuenta ? AccountUid::from(*cuenta) : std::nullopt,
                                  .trabajadorNombre = s.workerName(),
                                  .embedded = true,
                                  .objetivoMensual = s.objetivoMensual()};
    report_ = AppRoutes::build(args);
    if (report_) {
        report_->setParent(reportPage_);
        reportPage_->layout()->addWidget(report_);
        report_->show();
    }
}

/*
 * Carries out the change of company as a chain of coroutines. mostrarSelectorEmpresas lists the
 * destinations and passes the chosen one to cambiarEmpresa, which settles the category, has the
 * worker ensured in the target, saves the session and only then replaces the routes. The two sheet
 * methods turn a bottom sheet into an optional value, empty when the worker backs out. The page
 * can be destroyed while a coroutine is suspended, so a QPointer taken beforehand tells whether it
 * still exists on resuming.
 */
#include "screens/profile/worker_profile_screen.h"

// The worker's move to another of his companies, from the profile page: the
// reachable companies, the category in the target, and the home reopened
// there.

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/clock/home_screen_args.h"
#include "screens/profile/empresa_selector_sheet.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"
#include "widgets/haptic_service.h"
#include "widgets/screen_style.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"

#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <utility>

// Gives the id of the chosen company, or nothing when there is no navigator, the page has gone or
// the sheet closed without a value. The current company's id goes along, as an empty string when
// there is none.
QCoro::Task<std::optional<QString>> WorkerProfileScreen::mostrarSheetEmpresas(
    QList<CambioEmpresaService::Destino> lista)
{
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    QPointer<WorkerProfileScreen> self(this);
    const QVariant r = co_await nav->showBottomSheet(new EmpresaSelectorSheet(lista, empresaId_.value_or(QString())));
    if (!self || !r.isValid())
        co_return std::nullopt;
    co_return r.toString();
}

// Shows the target's categories and gives back the chosen one in full, looked up by the id the
// sheet returns. Whether new ones may be created there is asked first, because the sheet takes
// that answer in its constructor.
QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>> WorkerProfileScreen::mostrarSheetCategoria(
    QString destino, QList<CambioEmpresaService::CategoriaDestino> lista)
{
    Navigator* nav = navigator();
    if (!nav)
        co_return std::nullopt;
    QPointer<WorkerProfileScreen> self(this);
    // A copy of the pointer held by this coroutine, so the service outlives the page if the page
    // closes during a wait.
    auto cambio = cambio_;
    const bool puedeCrear = co_await cambio->puedeCrearCategorias(destino);
    if (!self)
        co_return std::nullopt;
    const QString origen = trabajador_ ? trabajador_->categoria : QString();
    auto* sheet = new CategoriaDestinoSheet(lista, origen, puedeCrear);
    QPointer<CategoriaDestinoSheet> guard(sheet);
    // Shared between the creation handler and the lookup at the end. If the sheet opens with A and
    // B and C is created meanwhile, choosing C is found only because the handler added it to this
    // list.
    auto listaActual = std::make_shared<QList<CambioEmpresaService::CategoriaDestino>>(lista);
    connect(sheet, &CategoriaDestinoSheet::crearPedido, sheet, [self, guard, cambio, destino, origen, listaActual] {
        // The inner coroutine takes its values as parameters, not captures: parameters are copied
        // into its frame, while captures would vanish with the temporary lambda at the first
        // suspension.
        async::reportingFailures(
            [](QPointer<WorkerProfileScreen> self, QPointer<CategoriaDestinoSheet> guard,
               std::shared_ptr<CambioEmpresaService> cambio, QString destino, QString origen,
               std::shared_ptr<QList<CambioEmpresaService::CategoriaDestino>> listaActual) -> QCoro::Task<> {
                if (!self)
                    co_return;
                const QString lang = self->languageCode();
                const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                                       {AppTexts::crear(lang), true, ScreenStyle::kViolet}};
                auto* dialog = new AppDialog(AppTexts::crearCategoriaEmpresaDestino(lang), QString(), actions);
                auto* edit = new QLineEdit();
                edit->setObjectName(QStringLiteral("nombreCategoria"));
                edit->setPlaceholderText(AppTexts::nombreCategoria(lang));
                edit->setText(origen.trimmed());
                // Follows the line edit from outside, since the text is read after the dialog has
                // closed and the edit may be gone. It starts with the same text as the edit, so an
                // untouched proposal counts too.
                auto typed = std::make_shared<QString>(origen.trimmed());
                connect(edit, &QLineEdit::textChanged, edit, [typed](const QString& t) { *typed = t; });
                dialog->setBody(edit);
                Navigator* nav = self->navigator();
                if (!nav)
                    co_return;
                const QVariant r = co_await nav->showDialog(dialog);
                // Cancel carries an invalid value and create carries true, so closing and
                // cancelling both end here. So does a name of blanks only, which trims to nothing.
                if (!self || !r.isValid() || !r.toBool() || typed->trimmed().isEmpty())
                    co_return;
                try {
                    const auto nueva = co_await cambio->crearCategoriaDestino(destino, *typed);
                    if (!nueva)
                        co_return;
                    QList<CambioEmpresaService::CategoriaDestino> lista = *listaActual;
                    // A category already in the list is not added twice, but it is still the one
                    // preselected below.
                    if (!lista.contains(*nueva))
                        lista.append(*nueva);
                    *listaActual = lista;
                    // The sheet may have closed during the creation; the shared list is updated
                    // either way.
                    if (guard)
                        guard->setCategorias(lista, nueva->id);
                } catch (const std::exception& e) {
                    if (self)
                        self->snackError(userErrorText(e, self->languageCode()));
                }
            }(self, guard, cambio, destino, origen, listaActual));
    });
    BottomSheetOptions options;
    options.maxHeightFactor = 1.0;
    options.barrierColor = QColor(0, 0, 0, 138);
    const QVariant r = co_await nav->showBottomSheet(sheet, options);
    if (!self || !r.isValid())
        co_return std::nullopt;
    // An id that matches no entry counts as no choice.
    for (const auto& c : *listaActual)
        if (c.id == r.toString())
            co_return c;
    co_return std::nullopt;
}

QCoro::Task<> WorkerProfileScreen::mostrarSelectorEmpresas()
{
    if (cargando_)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    HapticService::lightImpact();
    // Listed afresh: whatever changed since the load (a new company, a lost
    // right) counts.
    QList<CambioEmpresaService::Destino> lista;
    if (trabajador_ && empresaId_ && !empresaId_->isEmpty()) {
        auto cambio = cambio_;
        try {
            lista = co_await cambio->empresasAlcanzables(*empresaId_, trabajador_->id);
        } catch (const std::exception& e) {
            // A failed listing is logged and leaves the list empty, so the flow goes on to the
            // message for no other companies.
            qCWarning(lcWorkerProfile).noquote() << "Error en _getEmpresasTrabajador" << e.what();
        }
        if (!self)
            co_return;
    }
    destinos_ = lista;
    refresh();
    if (lista.isEmpty()) {
        snackError(AppTexts::noMasEmpresasAsignadas(lang));
        co_return;
    }
    const std::optional<QString> elegida = co_await elegirEmpresa(lista);
    // Choosing the company already in use ends here, with nothing written.
    if (!self || !elegida || *elegida == empresaId_.value_or(QString()))
        co_return;
    // After this wait the page may be gone; the loop goes on touching only locals of the
    // coroutine, and cambiarEmpresa has its own copy of the entry.
    for (const auto& d : lista)
        if (d.empresa.id == *elegida)
            co_await cambiarEmpresa(d);
}

QCoro::Task<> WorkerProfileScreen::cambiarEmpresa(CambioEmpresaService::Destino destino)
{
    if (cargando_ || !empresaId_ || empresaId_->isEmpty())
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    const QString lang = languageCode();
    if (!trabajador_) {
        snackError(AppTexts::errorAlCambiarEmpresa(lang, AppTexts::sesionNoDisponibleTitulo(lang)));
        co_return;
    }
    // Copied before the first wait, so later steps do not depend on what trabajador_ and
    // empresaId_ hold by then.
    const QString origen = *empresaId_;
    const QString target = destino.empresa.id;
    const QString trabajadorId = trabajador_->id;
    const QString categoriaOrigen = trabajador_->categoria;
    auto cambio = cambio_;
    // The target enters from the list of reachable companies.
    const std::optional<CompanyId> destinoId = CompanyId::from(target);
    setOcupado(true);
    try {
        // Thrown inside the try so that an id CompanyId refuses ends like other failures: logged,
        // busy state lifted, message shown.
        if (!destinoId)
            throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
        std::optional<CambioEmpresaService::CategoriaDestino> categoria;
        // Only a destination of kind crear needs a category; for the others it is passed on empty.
        // A category found by the name of the present one is taken without asking, and the sheet
        // appears only when none is found.
        if (destino.alcance == CambioEmpresaService::Alcance::crear) {
            const auto lista = co_await cambio->categoriasDestino(origen, target, trabajadorId);
            if (!self)
                co_return;
            categoria = CambioEmpresaService::buscarCategoriaPorNombre(lista, categoriaOrigen);
            if (!categoria) {
                categoria = co_await elegirCategoria(target, lista);
                if (!self)
                    co_return;
                if (!categoria) {
                    // Backing out of the sheet releases the page before
                    // asegurarTrabajadorEnDestino is reached, so the session stays with the old
                    // company.
                    setOcupado(false);
                    co_return;
                }
            }
        }
        // Must come before the preferences and the session: if it throws, neither has been pointed
        // at the target yet.
        co_await cambio->asegurarTrabajadorEnDestino(origen, target, trabajadorId, categoria);
        // The session follows the worker to the target company.
        auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
        // A missing store or a value never set both count as not remembered; then the preferences
        // stay as they are and the session is saved with persistir false.
        const bool recordar = prefs && prefs->getBool(QStringLiteral("worker_recordar")).value_or(false);
        if (recordar) {
            prefs->setString(QStringLiteral("ultimaEmpresaId"), target);
            prefs->setString(QStringLiteral("ultimoWorkerId"), p_.workerId);
            prefs->setString(QStringLiteral("ultimoWorkerName"), p_.workerName);
            prefs->setBool(QStringLiteral("sesionIniciada"), true);
        }
        AuthProvider::GuardarSesionArgs args;
        args.workerId = p_.workerId;
        args.workerName = p_.workerName;
        args.empresaId = target;
        args.persistir = recordar;
        co_await AuthProvider::guardarSesion(args);
    } catch (const std::exception& e) {
        qCWarning(lcWorkerProfile).noquote() << "Error cambiando de empresa" << e.what();
        // The busy state is lifted only on failure; after success the page is about to be
        // replaced.
        if (self) {
            setOcupado(false);
            snackError(AppTexts::errorAlCambiarEmpresa(lang, userErrorText(e, lang)));
        }
        co_return;
    }
    const std::optional<WorkerId> worker = WorkerId::from(p_.workerId);
    if (!self || !worker)
        co_return;
    AppRoutes::replaceAll(self, HomeScreenArgs{.workerId = *worker, .workerName = p_.workerName, .empresaId = destinoId});
}

/*
 * Runs the editor's company actions as coroutines that share one pattern: check the preconditions,
 * ask the user, await the store, then change datos_ and redraw the rows through rebuildEmpresas.
 * The screen can be destroyed during any await, so a QPointer to it is tested before members are
 * used again, and the service is copied into a local first. Failures are logged and shown as an
 * error, with datos_ left as it was when the store refused the change.
 */
#include "screens/workers/editar_trabajador_screen.h"

// The worker's other companies, from the editor: their rows with the
// category he has in each, the sheet that changes one of those categories,
// the company's categories opened from here, and a company taken away.
// Each change is stored at once; the form's memory follows only once the
// store took it.

#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/workers/categoria_empresa_sheet.h"
#include "screens/workers/editar_trabajador/editor_activo_card.h"
#include "screens/workers/editar_trabajador/editor_categoria_section.h"
#include "screens/workers/editar_trabajador/editor_empresas_list.h"
#include "screens/workers/editar_trabajador/editor_horas_section.h"
#include "screens/workers/editar_trabajador/editor_log.h"
#include "screens/workers/editar_trabajador/editor_pin_section.h"
#include "services/access_policy.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"
#include "widgets/toast_service.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <optional>
#include <utility>

// Applies the mode and the identity's rights to the form's parts, then refills the list from
// datos_. Nothing calls it by itself when these change, so whoever alters esSuperAdmin_ or the
// company data has to call it afterwards.
void EditarTrabajadorScreen::rebuildEmpresas()
{
    const bool visible = modo() == TrabajadorAdminService::Modo::edicion;
    empresasTitle_->setVisible(visible);
    empresas_->setVisible(visible);
    horas_->setVisible(esSuperAdmin_);
    const bool creando = esCreacion_;
    seguridad_->setVisible(creando);
    activo_->setVisible(!esCreacion_ && !desdePerfil_ && esSuperAdmin_);
    categoria_->combo()->setEnabled(!desdePerfil_);
    // The rows are deleted as well as hidden, so none from an earlier mode linger.
    if (!visible) {
        empresas_->vaciar();
        return;
    }
    empresas_->mostrar(
        datos_.empresasAsignadas, datos_.categoriaPorEmpresa, empresaId_, esSuperAdmin_,
        [this](const QString& id) { return nombreEmpresa(id); }, languageCode(), colorEmpresa_);
}

// An id without an entry yields an empty string, and a loaded name can be blank after trimming;
// the one test covers both, and a general text stands in.
QString EditarTrabajadorScreen::nombreEmpresa(const QString& id) const
{
    const QString lang = languageCode();
    const QString nombre = nombresEmpresas_.value(id);
    if (!nombre.isEmpty())
        return nombre;
    return id == empresaId_ ? AppTexts::empresaActualTexto(lang) : AppTexts::empresaGenerica(lang);
}

// The id is taken by value, as in the other coroutines here: a reference could dangle once the
// caller has returned and this one is still suspended.
QCoro::Task<> EditarTrabajadorScreen::abrirCategorias(QString empresaId)
{
    // A company of the worker's list, as stored.
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        co_return;
    // Named before the await: this compiler mishandles braced temporaries
    // inside a co_await expression.
    GestionCategoriasScreenArgs args{.empresaId = empresa};
    (void)co_await AppRoutes::push(this, std::move(args));
}

// Loads the categories of the editor's own company again and matches the selection anew, since the
// selected one may have been renamed or removed meanwhile. If the load throws, the old categories
// and selection stay in place.
QCoro::Task<> EditarTrabajadorScreen::_recargarCategoriasActuales()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    try {
        const auto categorias = co_await service->_cargarCategoriasEmpresa(empresaId_);
        if (!self)
            co_return;
        categoria_->setCategorias(categorias);
        categoria_->normalizar(languageCode(), palette(colorEmpresa_));
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error cargando categorias" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

// Changes the worker's category in another company. The editor's own company is refused because
// its category is chosen in the form's section, and the rest needs a stored worker and an identity
// with esSuperAdmin_.
QCoro::Task<> EditarTrabajadorScreen::_editarCategoriaEmpresaAsignada(QString id)
{
    if (!trabajador_ || !esSuperAdmin_ || id == empresaId_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    // The choice is stored at once with the form's other values, which
    // must be valid for that.
    if (nombre_->text().trimmed().isEmpty()) {
        error(AppTexts::nombreObligatorio(lang));
        co_return;
    }
    try {
        const auto categorias = co_await service->_cargarCategoriasEmpresa(id);
        if (!self)
            co_return;
        // For an id that CompanyId rejects, no rights are asked for and these stay
        // default-constructed.
        CompanyPermissions derechos;
        if (const std::optional<CompanyId> otra = CompanyId::from(id))
            derechos = co_await AccessPolicy::rightsIn(*otra);
        const bool puedeCrear = AppRoutes::has<GestionCategoriasScreenArgs>() && derechos.canManageCategories;
        if (!self)
            co_return;
        // Tested before the sheet is created, so no sheet is left without a navigator to show it.
        Navigator* nav = navigator();
        if (!nav)
            co_return;
        const std::optional<QString> guardada = datos_.categoriaIdPorEmpresa.contains(id)
                                                    ? std::optional(datos_.categoriaIdPorEmpresa.value(id))
                                                    : std::nullopt;
        auto* sheet = new CategoriaEmpresaSheet(nombreEmpresa(id), categorias, guardada, puedeCrear, lang,
                                                palette(colorEmpresa_));
        BottomSheetOptions options;
        options.maxWidth = 520;
        const QVariant r = co_await nav->showBottomSheet(sheet, options);
        // An invalid answer means nothing was chosen and ends here; a valid but empty string goes
        // on, as the choice of no category.
        if (!self || !r.isValid())
            co_return;
        if (r.toString() == CategoriaEmpresaSheet::kCrear) {
            // The company's categories, then the sheet again with them.
            co_await abrirCategorias(id);
            // Calling itself again loads categories and rights afresh, so the new sheet includes
            // what was just created.
            if (self)
                co_await self->_editarCategoriaEmpresaAsignada(id);
            co_return;
        }
        const QString elegida = r.toString();
        // Starts from what the form holds at this moment, so edits not yet saved are written along
        // with the category.
        DatosTrabajador d = leerFormulario();
        if (elegida.isEmpty()) {
            d.categoriaIdPorEmpresa.remove(id);
            d.categoriaPorEmpresa.remove(id);
        } else {
            // Id and name are stored as a pair: the sheet preselects by the id, while the rows
            // show the name.
            for (const auto& c : categorias)
                if (c.id == elegida) {
                    d.categoriaIdPorEmpresa.insert(id, c.id);
                    d.categoriaPorEmpresa.insert(id, c.nombre);
                }
        }
        // Stored in every company of the worker now; memory follows only
        // once the writes went through.
        co_await service->_persistirTrabajadorEnEmpresas(trabajador_->id, d);
        if (!self)
            co_return;
        datos_.categoriaIdPorEmpresa = d.categoriaIdPorEmpresa;
        datos_.categoriaPorEmpresa = d.categoriaPorEmpresa;
        rebuildEmpresas();
    } catch (const std::exception& e) {
        // Logging touches no member, so it may come before the test that the screen still exists.
        qCWarning(lcEditar) << "Error guardando categoria de empresa" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

// Takes the worker out of one company after a confirmation, writing the form's present values in
// the same service call.
QCoro::Task<> EditarTrabajadorScreen::_quitarEmpresaAsignada(QString id)
{
    if (!trabajador_)
        co_return;
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    // With two companies the removal leaves one and may go on; with one it is refused before any
    // dialog appears.
    if (datos_.empresasAsignadas.size() <= 1) {
        error(AppTexts::trabajadorDebePermanecerEnUnaEmpresa(lang));
        co_return;
    }
    const QString nombre = nombresEmpresas_.value(id, AppTexts::empresaGenerica(lang));
    // Only the second action answers true, so anything else fails the toBool test below and
    // changes nothing.
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::quitar(lang), true, QColor(0xEF4444)}};
    const QVariant ok = co_await AppDialog::show(this, AppTexts::quitarEmpresa(lang),
                                                 AppTexts::quitarTrabajadorDeEmpresa(lang, nombre), acciones);
    if (!self || !ok.toBool())
        co_return;
    try {
        co_await service->quitarEmpresaAsignada(trabajador_->id, id, leerFormulario());
        if (!self)
            co_return;
        // Memory follows the store only once the batch committed.
        datos_.empresasAsignadas.removeAll(id);
        datos_.categoriaIdPorEmpresa.remove(id);
        datos_.categoriaPorEmpresa.remove(id);
        // Redrawn after all three members of datos_ have dropped the company, so its row
        // disappears.
        rebuildEmpresas();
        ToastService::show(this, AppTexts::empresaQuitada(lang), nombre, QColor(0xF59E0B));
        // The editor was opened for this very company, so it closes once the worker has left it.
        if (id == empresaId_)
            closeScreen(true);
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error quitando empresa" << e.what();
        if (self)
            error(userErrorText(e, languageCode()));
    }
}

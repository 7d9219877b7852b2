#include "screens/workers/editar_trabajador_screen.h"

// The editor's load: the acting identity's rights, the company's colour and
// categories, the names of the companies the worker is in or the identity
// manages, and the worker's data as every copy of him holds it. A load that
// fails leaves the form with what the caller handed in.

#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/workers/editar_trabajador/editor_activo_card.h"
#include "screens/workers/editar_trabajador/editor_categoria_section.h"
#include "screens/workers/editar_trabajador/editor_foto_card.h"
#include "screens/workers/editar_trabajador/editor_horas_section.h"
#include "screens/workers/editar_trabajador/editor_log.h"
#include "services/access_policy.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"

#include "navigation/app_routes.h"

#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>

#include <exception>
#include <optional>

QCoro::Task<> EditarTrabajadorScreen::_cargarDatos()
{
    QPointer<EditarTrabajadorScreen> self(this);
    const auto service = service_;
    try {
        const std::optional<UserModel> usuario = co_await PermissionService::getCurrentUser();
        if (!self)
            co_return;
        // What the identity may do in this company is the service's answer,
        // from the company's own ownership keys.
        const TrabajadorAdminService::DerechosEditor derechosEditor = co_await service->derechosEditor();
        if (!self)
            co_return;
        esSuperAdmin_ = derechosEditor.otrasEmpresas;
        const auto empresa = co_await FirestoreSyncService::obtenerEmpresa(empresaId_);
        if (!self)
            co_return;
        if (empresa && empresa->colorHex && !empresa->colorHex->isEmpty())
            colorEmpresa_ = WelcomeScreen::hexToColor(*empresa->colorHex);
        const auto categorias = co_await service->_cargarCategoriasEmpresa(empresaId_);
        if (!self)
            co_return;
        const CompanyPermissions derechos = co_await AccessPolicy::rightsIn(empresa_);
        if (!self)
            co_return;
        categoria_->setPuedeCrear(AppRoutes::has<GestionCategoriasScreenArgs>() && derechos.canManageCategories);
        if (desdePerfil_ && trabajador_) {
            // The e-mail names the worker's account; where the acting identity
            // may not change that link the field is shown, not offered.
            const bool vinculoEditable = co_await service->vinculoCuentaEditable(trabajador_->id);
            if (!self)
                co_return;
            email_->setEnabled(vinculoEditable);
        }
        // The companies this identity manages: every company it sees where it
        // owns this one, else those its profile administers.
        QStringList gestionables;
        if (usuario && esSuperAdmin_) {
            gestionables = co_await FirestoreSyncService::getVisibleCompanyIdsForCurrentUser();
            if (!self)
                co_return;
        } else if (usuario) {
            gestionables = usuario->empresasAdmin;
        }
        QStringList candidatas = datos_.empresasAsignadas + gestionables;
        for (const QString& id : candidatas) {
            if (nombresEmpresas_.contains(id))
                continue;
            const std::optional<CompanyId> otraId = CompanyId::from(id);
            if (!otraId)
                continue;
            const auto otra = co_await FirestoreSyncService::obtenerEmpresa(*otraId);
            if (!self)
                co_return;
            if (otra)
                nombresEmpresas_.insert(id, otra->nombre.trimmed());
        }
        std::optional<DatosTrabajador> copia;
        if (!esCreacion_ && trabajador_)
            copia = co_await service->_hidratarMetadataCompartida(trabajador_->id, candidatas);
        if (!self)
            co_return;
        categoria_->setCategorias(categorias);
        if (copia) {
            datos_.empresasAsignadas = copia->empresasAsignadas;
            datos_.categoriaIdPorEmpresa = copia->categoriaIdPorEmpresa;
            datos_.categoriaPorEmpresa = copia->categoriaPorEmpresa;
            if (!copia->nombre.trimmed().isEmpty())
                nombre_->setText(copia->nombre);
            if (!copia->email.trimmed().isEmpty())
                email_->setText(copia->email);
            activo_->setActivo(copia->activo.value_or(true));
            horas_->mostrar(copia->minimoHoras.value_or(0.0));
            if (!foto_->url() || foto_->url()->isEmpty())
                foto_->setUrl(copia->fotoUrl);
            if (datos_.categoriaPorEmpresa.contains(empresaId_))
                categoria_->setNombre(datos_.categoriaPorEmpresa.value(empresaId_));
            categoria_->setSeleccion(datos_.categoriaIdPorEmpresa.contains(empresaId_)
                                         ? std::optional(datos_.categoriaIdPorEmpresa.value(empresaId_))
                                         : std::nullopt,
                                     categoria_->nombre());
        }
    } catch (const std::exception& e) {
        qCWarning(lcEditar) << "Error cargando datos" << e.what();
        if (!self)
            co_return;
    }
    categoria_->normalizar(languageCode(), palette(colorEmpresa_));
    cargando_ = false;
    stack_->setCurrentIndex(1);
    applyTheme();
    rebuildEmpresas();
    baseline_ = formSnapshot();
}

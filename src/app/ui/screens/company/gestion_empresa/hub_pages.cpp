/*
 * Maps the tab ids of the company hub to permission, icon, label and page. visibleTabs() and
 * tabIcon() read the kHubTabs table, while tabBuilt(), tabLabel() and buildPage() compare ids one
 * by one and treat whatever is left as the settings tab. A new tab therefore needs a table row and
 * a branch in each of those three functions, or it would appear as settings.
 */
#include "screens/company/gestion_empresa/hub_pages.h"

#include "navigation/app_routes.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "screens/company/gestion_admins_screen_args.h"
#include "screens/company/gestion_categorias_screen_args.h"
#include "screens/records/gestion_registros_screen_args.h"
#include "screens/workers/gestion_trabajadores_screen_args.h"
#include "texts/app_texts.h"
#include "widgets/empty_state.h"

namespace {

// `flag` is a pointer to member, so a row can name its permission without an object; visibleTabs()
// applies it to the permissions it is given.
struct HubTabSpec {
    const char* id;
    bool CompanyPermissions::*flag;
    AppIcon icon;
};

// The order of the rows is the order of the ids visibleTabs() returns.
const HubTabSpec kHubTabs[] = {
    {"workers", &CompanyPermissions::canViewWorkers, AppIcon::people},
    {"categories", &CompanyPermissions::canViewCategories, AppIcon::badge},
    {"records", &CompanyPermissions::canViewRecords, AppIcon::calendar},
    {"admins", &CompanyPermissions::canManageAdmins, AppIcon::shield},
    {"settings", &CompanyPermissions::canEditCompanySettings, AppIcon::settings},
};

}  // namespace

namespace hubpages {

// A tab needs its permission and a yes from `available`, which is asked only once the permission
// is there. With just canViewRecords and canEditCompanySettings set and both available, the result
// is records, settings.
QStringList visibleTabs(const CompanyPermissions& permissions, const std::function<bool(const QString&)>& available)
{
    QStringList ids;
    for (const HubTabSpec& t : kHubTabs) {
        const QString id = QString::fromLatin1(t.id);
        if (permissions.*(t.flag) && available(id))
            ids.append(id);
    }
    // The result is never empty, so a caller can always select a first tab.
    if (ids.isEmpty())
        ids.append(QStringLiteral("workers"));
    return ids;
}

bool tabBuilt(const QString& tabId)
{
    if (tabId == QLatin1String("workers"))
        return AppRoutes::has<GestionTrabajadoresScreenArgs>();
    if (tabId == QLatin1String("categories"))
        return AppRoutes::has<GestionCategoriasScreenArgs>();
    if (tabId == QLatin1String("records"))
        return AppRoutes::has<GestionRegistrosScreenArgs>();
    if (tabId == QLatin1String("admins"))
        return AppRoutes::has<GestionAdminsScreenArgs>();
    return AppRoutes::has<EditarEmpresaScreenArgs>();
}

// An id without a row gets the people icon.
AppIcon tabIcon(const QString& tabId)
{
    for (const HubTabSpec& t : kHubTabs)
        if (tabId == QLatin1String(t.id))
            return t.icon;
    return AppIcon::people;
}

// The supervisor flag changes the wording of the workers and records tabs only.
QString tabLabel(const QString& id, bool supervisor, const QString& lang)
{
    if (id == QLatin1String("workers"))
        return supervisor ? AppTexts::equipo(lang) : AppTexts::trabajadores(lang);
    if (id == QLatin1String("categories"))
        return AppTexts::categorias(lang);
    if (id == QLatin1String("records"))
        return supervisor ? AppTexts::supervision(lang) : AppTexts::gestionRegistros(lang);
    if (id == QLatin1String("admins"))
        return AppTexts::admins(lang);
    return AppTexts::configurar(lang);
}

// Each page is built in its embedded form and reports changes through the callback it is given;
// categories and admins share countsChanged, and records gets none. The caller has to put the
// returned widget into its own layout or parent.
QWidget* buildPage(const QString& tabId, const CompanyId& empresa, const QString& empresaNombre,
                   const PageCallbacks& callbacks, const QString& lang)
{
    QWidget* page = nullptr;
    if (tabId == QLatin1String("workers"))
        page = AppRoutes::build(GestionTrabajadoresScreenArgs{.empresaId = empresa,
                                                              .empresaNombre = empresaNombre,
                                                              .embedded = true,
                                                              .onTrabajadoresCambiados = callbacks.workersChanged});
    else if (tabId == QLatin1String("categories"))
        page = AppRoutes::build(GestionCategoriasScreenArgs{.empresaId = empresa,
                                                            .empresaNombre = empresaNombre,
                                                            .embedded = true,
                                                            .onCategoriasCambiadas = callbacks.countsChanged});
    else if (tabId == QLatin1String("records"))
        page = AppRoutes::build(
            GestionRegistrosScreenArgs{.empresaId = empresa, .empresaNombre = empresaNombre, .embedded = true});
    else if (tabId == QLatin1String("admins"))
        page = AppRoutes::build(GestionAdminsScreenArgs{
            .empresaId = empresa, .embedded = true, .onAdminsCambiados = callbacks.countsChanged});
    else
        page = AppRoutes::build(EditarEmpresaScreenArgs{.empresaId = empresa,
                                                        .empresaNombre = empresaNombre,
                                                        .embedded = true,
                                                        .onGuardado = callbacks.companySaved});
    // build() can return null; the placeholder makes sure the caller gets a widget in that case
    // too.
    if (!page) {
        // The workers tab shown for lack of any other, with no screen built.
        page = new EmptyState(AppIcon::people, AppTexts::trabajadores(lang));
    }
    return page;
}

}  // namespace hubpages

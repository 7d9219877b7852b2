/*
 * Loads what the administrator workspace shows and announces changes through changed().
 * _cargarRol() fills the account's role and general rights; _cargarEmpresas() fills the company
 * list with the rights in each, then starts the live listeners and the first worker count. A
 * listener does not use the snapshot it receives but starts a full recount. The coroutines may
 * outlive the object, so they hold a weak pointer to alive_ and test it after waiting, before they
 * touch a member.
 */
#include "services/onboarding/workspace_data.h"

#include "async/report_failures.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/firestore_trace.h"
#include "services/permission_service.h"
#include "session/auth_provider.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcWelcome, "WelcomeScreen")

cloud::Query trabajadoresActivos(const CompanyId& empresa)
{
    // The count and the live listeners share this query, so a listener watches the same set of
    // workers that the total counts.
    auto& db = platform::ServiceLocator::require<cloud::Database>();
    return db.collection(FirestorePaths::trabajadores(empresa)).whereEqualTo(QStringLiteral("activo"), true);
}

// The companies of a list as ids, each checked once; one whose id is none
// is left out.
QList<CompanyId> idsDe(const QList<EmpresaModel>& empresas)
{
    QList<CompanyId> ids;
    for (const EmpresaModel& e : empresas)
        if (const std::optional<CompanyId> id = CompanyId::from(e.id))
            ids.append(*id);
    return ids;
}
}  // namespace

WorkspaceData::WorkspaceData(QObject* parent) : QObject(parent) {}

WorkspaceData::~WorkspaceData()
{
    *alive_ = false;
}

bool WorkspaceData::canQuickOpenWorkerMode() const
{
    // The company-independent rights name no company, so the session's own
    // company is asked about.
    return AuthProvider::empresaId && !AuthProvider::empresaId->trimmed().isEmpty()
           && CompanyPermissions::forUser(usuario_, AuthProvider::empresaId).isCompanyAdmin;
}

QString WorkspaceData::nombreEmpresa(const QString& id) const
{
    for (const EmpresaModel& e : empresas_)
        if (e.id == id)
            return e.nombre;
    return QStringLiteral("Empresa");
}

CompanyPermissions WorkspaceData::permisosEn(const QString& empresaId) const
{
    // A company whose rights could not be read in the last load has no entry either, and gets a
    // default-constructed value in the same way.
    return permisosPorEmpresa_.value(empresaId);
}

QString WorkspaceData::acceso() const
{
    // The order matters: an account that is both super-administrator and supervisor is shown as
    // the former.
    if (permisos_.isSuperAdmin)
        return QStringLiteral("SuperAdmin");
    if (esSupervisor_)
        return QStringLiteral("Supervisor");
    return QStringLiteral("Trabajador");
}

bool WorkspaceData::debeEntregarSesionTrabajador() const
{
    // Both role flags start as false, so until _cargarRol() has finished the answer rests on the
    // session values alone.
    return !esSuperAdmin_ && !esSupervisor_ && !AuthProvider::superAdminSesionRecordada
           && AuthProvider::sesionIniciada && AuthProvider::workerId && !AuthProvider::workerId->isEmpty();
}

QCoro::Task<> WorkspaceData::_cargarRol()
{
    // The weak pointer expires when the object's own shared pointer is destroyed. Without the test
    // after the wait, the lines below would write to a destroyed object.
    const std::weak_ptr<bool> alive = alive_;
    try {
        const std::optional<UserModel> usuario = co_await PermissionService::getCurrentUser();
        if (alive.expired())
            co_return;
        esSuperAdmin_ = usuario && usuario->rol == UserRole::superAdmin;
        esSupervisor_ = false;
        if (usuario) {
            // The administrator role is enough by itself; otherwise one entry in the list that is
            // not blank makes the account a supervisor. A list holding only blank text does not.
            esSupervisor_ = usuario->rol == UserRole::admin;
            for (const QString& empresa : usuario->empresasAdmin)
                esSupervisor_ = esSupervisor_ || !empresa.trimmed().isEmpty();
        }
        permisos_ = CompanyPermissions::forUser(usuario);
        usuario_ = usuario;
        emit changed();
    } catch (const std::exception& e) {
        qCWarning(lcWelcome) << "Error cargando rol" << e.what();
    }
}

QCoro::Task<> WorkspaceData::_cargarEmpresas()
{
    const std::weak_ptr<bool> alive = alive_;
    cargando_ = true;
    emit changed();
    QList<EmpresaModel> lista;
    try {
        lista = co_await FirestoreSyncService::getVisibleCompaniesForCurrentUser();
    } catch (const std::exception& e) {
        qCWarning(lcWelcome) << "Error cargando empresas" << e.what();
        if (alive.expired())
            co_return;
        // A failed load ends the loading state but keeps the earlier list, rights and listeners.
        cargando_ = false;
        emit changed();
        co_return;
    }
    if (alive.expired())
        co_return;
    // What each card offers follows the account's rights in that company.
    QHash<QString, CompanyPermissions> permisos;
    // The rights are gathered in a local table while the reads are waiting. List and rights are
    // then replaced together without a wait between them, so the screen does not see a new list
    // with old rights.
    for (const CompanyId& id : idsDe(lista)) {
        try {
            permisos.insert(id.value(), co_await AccessPolicy::rightsIn(id));
        } catch (const std::exception& err) {
            qCWarning(lcWelcome).noquote() << "Error leyendo permisos de " + id.value() << err.what();
        }
        if (alive.expired())
            co_return;
    }
    QStringList ids;
    for (const EmpresaModel& e : lista)
        ids.append(e.id);
    firestore_trace::line(QStringLiteral("WelcomeScreen empresas visibles count=") + QString::number(ids.size())
                          + QStringLiteral(" ids=") + firestore_trace::list(ids));
    // Destroying the registrations here keeps listeners of the previous list from piling up with
    // those added below.
    listeners_.clear();
    empresas_ = lista;
    permisosPorEmpresa_ = permisos;
    cargando_ = false;
    if (empresas_.isEmpty()) {
        // Nothing to count: a stale total of an earlier list would be wrong.
        totalTrabajadores_ = 0;
        emit changed();
        co_return;
    }
    // Announced before the count, so the companies appear without waiting for a query per company.
    emit changed();
    _escucharCambiosTrabajadores();
    co_await _calcularTotalTrabajadores();
}

QCoro::Task<> WorkspaceData::_calcularTotalTrabajadores()
{
    if (contandoTrabajadores_)
        co_return;
    const std::weak_ptr<bool> alive = alive_;
    contandoTrabajadores_ = true;
    // The ids are copied because another load may replace empresas_ while a query is waiting,
    // which would upset a loop running over the member.
    const QList<CompanyId> copia = idsDe(empresas_);
    int suma = 0;
    for (const CompanyId& id : copia) {
        try {
            firestore_trace::get(FirestorePaths::trabajadores(id) + QStringLiteral(" where activo==true"),
                                 QStringLiteral("WelcomeScreen._calcularTotalTrabajadores"));
            const cloud::QuerySnapshot snap = co_await trabajadoresActivos(id).get();
            firestore_trace::ok(FirestorePaths::trabajadores(id) + QStringLiteral(" count=")
                                + QString::number(snap.size()));
            // A company whose query fails adds nothing, and the count goes on: 12, a failure and 5
            // give 17.
            suma += int(snap.size());
        } catch (const std::exception& err) {
            qCWarning(lcWelcome).noquote() << "Error contando trabajadores de " + id.value() << err.what();
        }
        if (alive.expired())
            co_return;
    }
    // The sum reaches the member only at the end, so the screen does not show a half-finished
    // total.
    totalTrabajadores_ = suma;
    contandoTrabajadores_ = false;
    emit changed();
}

void WorkspaceData::_escucharCambiosTrabajadores()
{
    for (const CompanyId& id : idsDe(empresas_)) {
        firestore_trace::line(QStringLiteral("TRACE Firestore SNAPSHOT ") + FirestorePaths::trabajadores(id)
                              + QStringLiteral(" where activo==true WelcomeScreen._escucharCambiosTrabajadores"));
        const std::weak_ptr<bool> alive = alive_;
        // The callback captures the weak pointer beside this, so a snapshot delivered after the
        // object is gone returns before using it.
        listeners_.push_back(std::make_unique<cloud::ListenerRegistration>(trabajadoresActivos(id).snapshots(
            [this, alive](const cloud::QuerySnapshot&) {
                if (alive.expired())
                    return;
                async::reportingFailures(_calcularTotalTrabajadores());
            })));
    }
}

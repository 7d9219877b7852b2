#include "session/auth_provider.h"

#include "logging/log_channels.h"
#include "models/user_model.h"
#include "platform/accounts/account_service.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

namespace {

const QString kUltimoWorkerId = QStringLiteral("ultimoWorkerId");
const QString kUltimoWorkerName = QStringLiteral("ultimoWorkerName");
const QString kEsAdmin = QStringLiteral("esAdmin");
const QString kSesionIniciada = QStringLiteral("sesionIniciada");
const QString kUltimaEmpresaId = QStringLiteral("ultimaEmpresaId");
const QString kWorkspaceAdminDisponible = QStringLiteral("workspaceAdminDisponible");
const QString kWorkspaceAdminEmpresaId = QStringLiteral("workspace_admin_empresa_id");
const QString kWorkerRecordar = QStringLiteral("worker_recordar");
const QString kWorkerRecordadoId = QStringLiteral("worker_recordado_id");
const QString kSuperAdminSesionRecordada = QStringLiteral("superAdminSesionRecordada");
const QString kSuperAdminUid = QStringLiteral("superAdminUid");

platform::PreferencesStore& prefs()
{
    return platform::PreferencesStore::instance();
}

bool presentAndNotBlank(const std::optional<QString>& v)
{
    return v.has_value() && !v->trimmed().isEmpty();
}

QString orNull(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

bool AuthProvider::esAdmin = false;
std::optional<QString> AuthProvider::workerId;
std::optional<QString> AuthProvider::workerName;
std::optional<QString> AuthProvider::empresaId;
bool AuthProvider::sesionIniciada = false;
bool AuthProvider::superAdminSesionRecordada = false;
bool AuthProvider::workspaceAdminDisponible = false;

const QStringList& AuthProvider::preferenceKeys()
{
    static const QStringList keys = {kUltimoWorkerId,         kUltimoWorkerName,   kUltimaEmpresaId,
                                     kEsAdmin,                kSesionIniciada,     kWorkerRecordar,
                                     kWorkerRecordadoId,      kSuperAdminSesionRecordada,
                                     kSuperAdminUid,          kWorkspaceAdminDisponible,
                                     kWorkspaceAdminEmpresaId};
    return keys;
}

QString AuthProvider::signedInUid()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (!accounts)
        return {};
    const auto user = accounts->currentUser();
    return user ? user->uid : QString();
}

void AuthProvider::resetForTesting()
{
    esAdmin = false;
    workerId.reset();
    workerName.reset();
    empresaId.reset();
    sesionIniciada = false;
    superAdminSesionRecordada = false;
    workspaceAdminDisponible = false;
}

QCoro::Task<> AuthProvider::cargarSesion()
{
    // The remembered account counts only once its keychain secret proves it.
    if (auto* accounts = platform::ServiceLocator::find<platform::AccountService>())
        co_await accounts->restoreSession();
    auto& p = prefs();
    if (p.getBool(kWorkerRecordar).value_or(false)) {
        workerId = p.getString(kUltimoWorkerId);
        workerName = p.getString(kUltimoWorkerName);
        empresaId = p.getString(kUltimaEmpresaId);
        esAdmin = p.getBool(kEsAdmin).value_or(false);
        sesionIniciada = p.getBool(kSesionIniciada).value_or(false);
    } else if (sesionIniciada && presentAndNotBlank(workerId)) {
        // A session opened earlier in this run without being remembered.
    } else {
        workerId.reset();
        workerName.reset();
        esAdmin = false;
        sesionIniciada = false;
    }

    if (p.contains(kWorkspaceAdminDisponible))
        workspaceAdminDisponible = p.getBool(kWorkspaceAdminDisponible).value_or(false);

    const std::optional<QString> workspaceEmpresa = p.getString(kWorkspaceAdminEmpresaId);
    if (workspaceAdminDisponible && presentAndNotBlank(workspaceEmpresa)) {
        empresaId = workspaceEmpresa;
    } else if (!sesionIniciada) {
        if (!(workspaceAdminDisponible && presentAndNotBlank(empresaId)))
            empresaId.reset();
    }

    superAdminSesionRecordada = p.getBool(kSuperAdminSesionRecordada).value_or(false);

    qCInfo(lcAuthProvider).noquote() << "Sesión cargada - ID: " + orNull(workerId) + " | Empresa: "
                                            + orNull(empresaId) + " | Admin: " + boolText(esAdmin);
    co_return;
}

QCoro::Task<> AuthProvider::guardarSesion(GuardarSesionArgs args)
{
    auto& p = prefs();
    if (args.esAdmin)
        workspaceAdminDisponible = true;

    if (args.persistir) {
        p.setString(kUltimoWorkerId, args.workerId);
        p.setString(kUltimoWorkerName, args.workerName);
        p.setBool(kEsAdmin, args.esAdmin);
        p.setBool(kSesionIniciada, true);
        if (args.esAdmin)
            p.setBool(kWorkspaceAdminDisponible, true);
        if (args.empresaId) {
            p.setString(kUltimaEmpresaId, *args.empresaId);
            empresaId = args.empresaId;
            if (args.esAdmin || workspaceAdminDisponible)
                p.setString(kWorkspaceAdminEmpresaId, *args.empresaId);
        }
    } else {
        p.remove(kUltimoWorkerId);
        p.remove(kUltimoWorkerName);
        p.remove(kEsAdmin);
        p.remove(kSesionIniciada);
        empresaId = args.empresaId;
        if (args.empresaId && (args.esAdmin || workspaceAdminDisponible))
            p.setString(kWorkspaceAdminEmpresaId, *args.empresaId);
    }

    workerId = args.workerId;
    workerName = args.workerName;
    esAdmin = args.esAdmin;
    sesionIniciada = true;

    qCInfo(lcAuthProvider).noquote() << "Sesión guardada - ID: " + args.workerId + ", Empresa: "
                                            + orNull(args.empresaId) + ", Admin: " + boolText(args.esAdmin)
                                            + ", Persistida: " + boolText(args.persistir);
    co_return;
}

QCoro::Task<> AuthProvider::cerrarSesion()
{
    auto& p = prefs();
    for (const QString& key : preferenceKeys())
        p.remove(key);
    workerId.reset();
    workerName.reset();
    empresaId.reset();
    esAdmin = false;
    sesionIniciada = false;
    superAdminSesionRecordada = false;
    workspaceAdminDisponible = false;
    co_return;
}

QCoro::Task<> AuthProvider::limpiarSesionTrabajador(bool preserveWorkspaceContext)
{
    auto& p = prefs();
    for (const QString& key :
         {kUltimoWorkerId, kUltimoWorkerName, kEsAdmin, kSesionIniciada, kWorkerRecordar, kWorkerRecordadoId})
        p.remove(key);
    workerId.reset();
    workerName.reset();
    if (!preserveWorkspaceContext) {
        p.remove(kUltimaEmpresaId);
        p.remove(kWorkspaceAdminEmpresaId);
        empresaId.reset();
    }
    esAdmin = false;
    sesionIniciada = false;
    co_return;
}

QCoro::Task<> AuthProvider::guardarSesionSuperAdmin(QString uid)
{
    auto& p = prefs();
    p.setBool(kSuperAdminSesionRecordada, true);
    p.setString(kSuperAdminUid, uid);
    superAdminSesionRecordada = true;
    qCInfo(lcAuthProvider) << "Sesión superAdmin recordada";
    co_return;
}

QCoro::Task<> AuthProvider::_limpiarSesionSuperAdmin()
{
    auto& p = prefs();
    p.remove(kSuperAdminSesionRecordada);
    p.remove(kSuperAdminUid);
    superAdminSesionRecordada = false;
    co_return;
}

QCoro::Task<> AuthProvider::validarSesionSuperAdmin()
{
    const QString uid = signedInUid();
    if (uid.isEmpty()) {
        co_await _limpiarSesionSuperAdmin();
        co_return;
    }

    const QString path = QStringLiteral("users/%1/perfil/data").arg(uid);
    const QString op = QStringLiteral("AuthProvider.validarSesionSuperAdmin");
    bool esSuperAdmin = false;
    bool fallo = false;
    try {
        qCInfo(lcFirestoreTrace).noquote() << "TRACE Firestore GET " + path + " [" + op + "]";
        const cloud::DocumentSnapshot snap = co_await cloud::Database::instance().doc(path).get();
        qCInfo(lcFirestoreTrace).noquote() << "TRACE Firestore OK " + path + " [" + op + "] exists="
                                                  + boolText(snap.exists());
        // A stored "owner" is the older name of the super-administrator role.
        esSuperAdmin = snap.exists() && snap.contains(QStringLiteral("rol"))
                       && userRoleFromStored(snap.value(QStringLiteral("rol"))) == UserRole::superAdmin;
    } catch (const std::exception& e) {
        fallo = true;
        qCInfo(lcFirestoreTrace).noquote() << "TRACE Firestore ERROR " + path + " [" + op + "] "
                                                  + QString::fromUtf8(e.what());
        qCWarning(lcAuthProvider).noquote() << "No se pudo validar sesión superAdmin" << e.what();
    }

    if (fallo) {
        // A remembered session survives a check that could not be made.
        if (!superAdminSesionRecordada)
            co_await _limpiarSesionSuperAdmin();
        co_return;
    }
    if (esSuperAdmin)
        co_await guardarSesionSuperAdmin(uid);
    else
        co_await _limpiarSesionSuperAdmin();
}

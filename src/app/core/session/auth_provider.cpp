/*
 * Keeps who is using the device in static fields and mirrors it in the preferences store.
 * cargarSesion fills the fields from the preferences, guardarSesion opens a worker session, and
 * cerrarSesion and limpiarSesionTrabajador end one, the second leaving the super-administrator
 * data alone. A preference that cannot be flushed throws and stops the method at that point, so
 * the order of writes and field changes matters. The super-administrator session is separate:
 * validarSesionSuperAdmin compares it with the role stored for the signed-in account.
 */
#include "session/auth_provider.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/user_model.h"
#include "platform/accounts/account_service.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "services/firestore_trace.h"
#include "services/server_link.h"
#include "texts/app_texts.h"

namespace {

// These strings are the names on disk: changing one loses what devices already remember.
// HomeScreenState spells some of them out itself, among them ultimaEmpresaId and worker_recordar,
// so they must change together.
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

// Every write is flushed at once: a failed flush raises, so the caller never
// believes a session is remembered (or forgotten) when the disk says otherwise.
// Writes flushed before the failure stay.
void flushed(platform::PreferencesStore& p, const QString& key)
{
    if (!p.sync())
        throw AppException(&AppTexts::preferenciaNoGuardada, {}, QStringLiteral("preferencia ") + key);
}

void put(platform::PreferencesStore& p, const QString& key, const QVariant& value)
{
    p.setValue(key, value);
    flushed(p, key);
}

void drop(platform::PreferencesStore& p, const QString& key)
{
    p.remove(key);
    flushed(p, key);
}

bool presentAndNotBlank(const std::optional<QString>& v)
{
    return v.has_value() && !v->trimmed().isEmpty();
}

QString orNull(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

QString sesionBoolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// On a server a worker's PIN login makes the connection his session. His
// sign-out ends it there, so the device is again the shared clock-in device
// that takes the next worker's PIN; an account signed in on the device is
// left alone. A server out of reach still loses the session on the device.
QCoro::Task<> endWorkerSessionOnServer()
{
    const std::optional<ServerLink> server = ServerLink::of(cloud::Database::sharedInstance());
    if (!server || server->identity().value(QLatin1StringView("workerId")).toString().isEmpty())
        co_return;
    try {
        co_await server->signOut();
    } catch (const std::exception& e) {
        qCWarning(lcAuthProvider).noquote() << "No se pudo cerrar la sesión del trabajador en el servidor:" << e.what();
    }
}

// What a session wrote goes into the data file when it ends: a device
// switched off after a logout leaves no log to look at. A failure only
// leaves the copy to a later checkpoint.
QCoro::Task<> settleWrites()
{
    const std::shared_ptr<cloud::Database> db = cloud::Database::sharedInstance();
    if (!db)
        co_return;
    try {
        co_await db->checkpoint();
    } catch (const std::exception& e) {
        qCWarning(lcAuthProvider).noquote() << "No se pudo copiar el registro de cambios al archivo:" << e.what();
    }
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
    static const QStringList keys = {
        kUltimoWorkerId, kUltimoWorkerName,         kUltimaEmpresaId,        kEsAdmin,
        kSesionIniciada, kWorkerRecordar,           kWorkerRecordadoId,      kSuperAdminSesionRecordada,
        kSuperAdminUid,  kWorkspaceAdminDisponible, kWorkspaceAdminEmpresaId};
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
    // The worker_recordar flag alone decides whether stored worker values are taken over.
    // guardarSesion does not write it, even with persistir set; HomeScreenState derives persistir
    // from the same flag, which keeps the two in step.
    if (p.getBool(kWorkerRecordar).value_or(false)) {
        workerId = p.getString(kUltimoWorkerId);
        workerName = p.getString(kUltimoWorkerName);
        empresaId = p.getString(kUltimaEmpresaId);
        esAdmin = p.getBool(kEsAdmin).value_or(false);
        sesionIniciada = p.getBool(kSesionIniciada).value_or(false);
    } else if (sesionIniciada && presentAndNotBlank(workerId)) {
        // A session opened earlier in this run without being remembered.
    } else {
        // Neither remembered nor opened in this run: the worker is cleared, but empresaId is left
        // for the workspace rules below to keep or drop.
        workerId.reset();
        workerName.reset();
        esAdmin = false;
        sesionIniciada = false;
    }

    // The stored flag replaces the field only when the key exists: an administrator session saved
    // without persistir sets the field alone, and an absent key must not undo that.
    if (p.contains(kWorkspaceAdminDisponible))
        workspaceAdminDisponible = p.getBool(kWorkspaceAdminDisponible).value_or(false);

    const std::optional<QString> workspaceEmpresa = p.getString(kWorkspaceAdminEmpresaId);
    // The workspace company wins over the worker's last one: with ultimaEmpresaId A, workspace
    // company B and the workspace available, empresaId ends as B.
    if (workspaceAdminDisponible && presentAndNotBlank(workspaceEmpresa)) {
        empresaId = workspaceEmpresa;
    } else if (!sesionIniciada) {
        if (!(workspaceAdminDisponible && presentAndNotBlank(empresaId)))
            empresaId.reset();
    }

    superAdminSesionRecordada = p.getBool(kSuperAdminSesionRecordada).value_or(false);

    qCInfo(lcAuthProvider).noquote() << "Sesión cargada - ID: " + orNull(workerId) + " | Empresa: " + orNull(empresaId)
                                            + " | Admin: " + sesionBoolText(esAdmin);
    co_return;
}

QCoro::Task<> AuthProvider::guardarSesion(GuardarSesionArgs args)
{
    auto& p = prefs();
    // Set before the branches because both test it when they decide whether the company is also
    // the workspace's.
    if (args.esAdmin)
        workspaceAdminDisponible = true;

    if (args.persistir) {
        put(p, kUltimoWorkerId, args.workerId);
        put(p, kUltimoWorkerName, args.workerName);
        put(p, kEsAdmin, args.esAdmin);
        put(p, kSesionIniciada, true);
        if (args.esAdmin)
            put(p, kWorkspaceAdminDisponible, true);
        // Without a company this branch leaves the stored and current company as they were; the
        // branch that does not persist sets empresaId from the argument even when that is empty.
        if (args.empresaId) {
            put(p, kUltimaEmpresaId, *args.empresaId);
            empresaId = args.empresaId;
            if (args.esAdmin || workspaceAdminDisponible)
                put(p, kWorkspaceAdminEmpresaId, *args.empresaId);
        }
    } else {
        // An unremembered session also erases the worker remembered before it, so he does not
        // return at the next load. ultimaEmpresaId stays, and an administrator's workspace company
        // is still written.
        drop(p, kUltimoWorkerId);
        drop(p, kUltimoWorkerName);
        drop(p, kEsAdmin);
        drop(p, kSesionIniciada);
        empresaId = args.empresaId;
        if (args.empresaId && (args.esAdmin || workspaceAdminDisponible))
            put(p, kWorkspaceAdminEmpresaId, *args.empresaId);
    }

    // Changed only after the preference writes, so a failed flush leaves the previous worker in
    // these four fields.
    workerId = args.workerId;
    workerName = args.workerName;
    esAdmin = args.esAdmin;
    sesionIniciada = true;

    qCInfo(lcAuthProvider).noquote() << "Sesión guardada - ID: " + args.workerId + ", Empresa: "
                                            + orNull(args.empresaId) + ", Admin: " + sesionBoolText(args.esAdmin)
                                            + ", Persistida: " + sesionBoolText(args.persistir);
    co_return;
}

QCoro::Task<> AuthProvider::cerrarSesion()
{
    // The server is told first, while its connection still names the worker; a failure there is
    // only logged, and the device goes on forgetting him.
    co_await endWorkerSessionOnServer();
    auto& p = prefs();
    // Each key is flushed on its own. A failure throws before the fields below are reset, so the
    // session stays open in memory; HomeScreenState relies on that to tell the worker.
    for (const QString& key : preferenceKeys())
        drop(p, key);
    workerId.reset();
    workerName.reset();
    empresaId.reset();
    esAdmin = false;
    sesionIniciada = false;
    superAdminSesionRecordada = false;
    workspaceAdminDisponible = false;
    co_await settleWrites();
}

// Ends only the worker's part. With preserveWorkspaceContext both company keys and empresaId stay,
// so an administrator who was acting as a worker returns to the same company;
// workspaceAdminDisponible and the super-administrator data are not touched in either case.
QCoro::Task<> AuthProvider::limpiarSesionTrabajador(bool preserveWorkspaceContext)
{
    co_await endWorkerSessionOnServer();
    auto& p = prefs();
    for (const QString& key :
         {kUltimoWorkerId, kUltimoWorkerName, kEsAdmin, kSesionIniciada, kWorkerRecordar, kWorkerRecordadoId})
        drop(p, key);
    workerId.reset();
    workerName.reset();
    if (!preserveWorkspaceContext) {
        drop(p, kUltimaEmpresaId);
        drop(p, kWorkspaceAdminEmpresaId);
        empresaId.reset();
    }
    esAdmin = false;
    sesionIniciada = false;
    co_await settleWrites();
}

QCoro::Task<> AuthProvider::guardarSesionSuperAdmin(QString uid)
{
    auto& p = prefs();
    put(p, kSuperAdminSesionRecordada, true);
    put(p, kSuperAdminUid, uid);
    superAdminSesionRecordada = true;
    qCInfo(lcAuthProvider) << "Sesión superAdmin recordada";
    co_return;
}

QCoro::Task<> AuthProvider::_limpiarSesionSuperAdmin()
{
    auto& p = prefs();
    drop(p, kSuperAdminSesionRecordada);
    drop(p, kSuperAdminUid);
    superAdminSesionRecordada = false;
    co_return;
}

// Three outcomes: a stored super-administrator role remembers the account, a missing document or
// other role forgets it, and a failed check keeps what was already remembered. With nobody signed
// in there is nothing to check, so the memory is cleared at once.
QCoro::Task<> AuthProvider::validarSesionSuperAdmin()
{
    const QString uid = signedInUid();
    if (uid.isEmpty()) {
        co_await _limpiarSesionSuperAdmin();
        co_return;
    }

    const QString path = QStringLiteral("users/%1/perfil/data").arg(uid);
    bool fallo = false;
    try {
        firestore_trace::get(path, QStringLiteral("AuthProvider.validarSesionSuperAdmin"));
        const cloud::DocumentSnapshot snap = co_await cloud::Database::instance().doc(path).get();
        firestore_trace::okDocument(path, snap.exists());
        // A stored "owner" is the older name of the super-administrator role.
        const bool esSuperAdmin = snap.exists() && snap.contains(QStringLiteral("rol"))
                                  && userRoleFromStored(snap.value(QStringLiteral("rol"))) == UserRole::superAdmin;
        if (esSuperAdmin)
            co_await guardarSesionSuperAdmin(uid);
        else
            co_await _limpiarSesionSuperAdmin();
    } catch (const std::exception& e) {
        // C++ allows no co_await inside a catch handler, so the failure is carried out of it in
        // this flag. A preference write that fails inside the try lands here too.
        fallo = true;
        firestore_trace::error(path, e);
        qCWarning(lcAuthProvider).noquote() << "No se pudo validar sesión superAdmin" << e.what();
    }

    // A remembered session survives a check that could not be made.
    if (fallo && !superAdminSesionRecordada)
        co_await _limpiarSesionSuperAdmin();
}

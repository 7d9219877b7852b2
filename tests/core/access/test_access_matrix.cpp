// Who may do what, for every service operation that writes or reads private
// data: thirteen actors against company A and company B. Each cell runs on a
// fresh copy of the same small world; a refusal must raise (or answer
// false) and write nothing, an allowed call must go through. A row states
// the sound rule, not what some version of the code did.
//
// Adding a service operation (a new screen's write or private read): add one
// row to operations() with the actors allowed in A and in B. The actors and
// the world are described in World::seed.

#include "access_fixture.h"
#include "server_world.h"
#include "support/ids.h"
#include "support/server_test_env.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/admin_role_service.h"
#include "services/company/categoria_service.h"
#include "services/company/empresa_deletion_service.h"
#include "services/company/empresa_record_cleanup_service.h"
#include "services/company/empresa_settings_service.h"
#include "services/company/super_admin_profile_service.h"
#include "services/company/supervisor_invitation_mailer.h"
#include "services/empresa_creation_service.h"
#include "services/firestore_sync_service.h"
#include "services/home_screen_controller.h"
#include "services/location/device_position_service.h"
#include "services/membership_service.h"
#include "services/payroll/monthly_report_run.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/permission_service.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"
#include "services/records/registro_review_service.h"
#include "services/registro_service.h"
#include "services/registro_sync_service.h"
#include "services/reports/email_service.h"
#include "services/reports/reporte_mensual_service.h"
#include "services/storage_service.h"
#include "services/ubicaciones_mapa_service.h"
#include "services/worker_login_service.h"
#include "services/worker_profile_service.h"
#include "services/worker_record_cleanup_service.h"
#include "services/workers/cambio_empresa_service.h"
#include "services/workers/trabajador_admin_service.h"

#include "platform/preferences/preferences_store.h"
#include "platform/storage/local_file_storage.h"
#include "platform/store/listener_registration.h"

#include <qcoro/qcorotimer.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace accesstest;

namespace {

// The thirteen actors.
const QString kSignedOut = QStringLiteral("signedout");  // nobody signed in, no session on the device
const QString kPinWorker = QStringLiteral("pin");  // PIN session of worker "pinw" in A, no account
const QString kPinWorkerB = QStringLiteral("pinb");  // PIN session of worker "pinb" in B, no account
const QString kNoProfile = QStringLiteral("noprof");  // an account with no profile
const QString kUnverified = QStringLiteral("unv");  // an account whose unverified e-mail is A's owner's
const QString kDevice = QStringLiteral("device");  // device preferences claiming an administrator session in A
const QString kWorker = QStringLiteral("wacc");  // worker w1 of A with an account
const QString kSupervisor = QStringLiteral("sup");  // supervisor of A
const QString kSupervisorB = QStringLiteral("supb");  // supervisor of B
const QString kSupOwnsC = QStringLiteral("supc");  // supervisor of A who owns company C
const QString kSuperUser = QStringLiteral("su");  // super user of A, default permissions
const QString kOwner = QStringLiteral("owner");  // owner of A
const QString kLegacyOwner = QStringLiteral("legacy");  // profile role "owner", owns B

const QStringList kActors{kSignedOut,  kPinWorker,   kPinWorkerB, kNoProfile, kUnverified, kDevice,     kWorker,
                          kSupervisor, kSupervisorB, kSupOwnsC,   kSuperUser, kOwner,      kLegacyOwner};

// Stored PINs are hashes, made once for every world: a check of the right PIN
// then writes nothing.
const QString& pinHash(const char* pin)
{
    static QMap<QString, QString> hashes;
    const QString key = QString::fromLatin1(pin);
    if (!hashes.contains(key))
        hashes.insert(key, PinHasher::hash(key));
    return hashes[key];
}

// Messages the report mailer handed to its transport; a refusal sends none.
int g_mailsSent = 0;

class World {
public:
    World()
    {
        AuthProvider::resetForTesting();
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        if (!onServer()) {
            backend_ = std::make_shared<ScriptedBackend>();
            db_ = cloud::Database::create(backend_);
            scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
            storage_ = std::make_shared<platform::LocalFileStorage>(dir_.filePath(QStringLiteral("storage")));
            scopedStorage_ = std::make_unique<platform::ScopedService<platform::FileStorage>>(storage_);
        }
        picture_ = dir_.filePath(QStringLiteral("picked.png"));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(picture_, "PNG");
        const auto encoded = [&](const char* format) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        QMap<QString, QByteArray> files;
        for (const char* e : {"A", "B"}) {
            const QString id = QString::fromLatin1(e);
            files.insert(QStringLiteral("empresas/%1/logo_dark.png").arg(id), encoded("PNG"));
            files.insert(QStringLiteral("trabajadores/%1/w1/foto.jpg").arg(id), encoded("JPEG"));
        }
        seed();
        if (onServer()) {
            ServerWorld::instance().seed(docs_, files);
            return;
        }
        cloud::WriteBatch batch = db_->batch();
        for (const auto& [path, data] : docs_)
            batch.set(db_->doc(path), data);
        testsupport::run(batch.commit());
        // Written straight into the storage folder: the storage layer's own
        // durable writes cost a disk flush each, too slow for every cell.
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString file = dir_.filePath(QStringLiteral("storage/") + it.key());
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
            out.write(it.value());
        }
    }
    ~World()
    {
        scopedActorFiles_.reset();
        scopedActorDb_.reset();
        scopedStorage_.reset();
        scopedAccounts_.reset();
        scopedDb_.reset();
        AuthProvider::resetForTesting();
        // A connection may have become someone else (a PIN login on it).
        if (onServer())
            ServerWorld::instance().forgetConnections();
    }

    // Whether the table runs against kalvento-server with the rules on,
    // each actor on a connection the server knows as that actor.
    static bool onServer()
    {
        static const bool chosen = [] {
            if (!ServerWorld::chosen())
                return false;
            QList<ServerWorld::Actor> actors;
            for (const QString& a : kActors) {
                ServerWorld::Actor who{a, {}, {}, false, {}, {}};
                if (a == kPinWorker || a == kPinWorkerB || a == kDevice) {
                    who.empresaId = QString::fromLatin1(a == kPinWorkerB ? "B" : "A");
                    who.workerId = a == kPinWorker    ? QStringLiteral("pinw")
                                   : a == kPinWorkerB ? QStringLiteral("pinb")
                                                      : QStringLiteral("jefe");
                } else if (a != kSignedOut) {
                    who.uid = a;
                    who.email = (a == kUnverified ? kOwner : a) + QStringLiteral("@x.com");
                    who.verified = a != kUnverified;
                }
                actors.append(who);
            }
            ServerWorld::describe(actors);
            return true;
        }();
        return chosen;
    }

    void actAs(const QString& actor)
    {
        AuthProvider::resetForTesting();
        accounts_->user.reset();
        if (onServer()) {
            scopedActorFiles_.reset();
            scopedActorDb_.reset();
            ServerWorld& server = ServerWorld::instance();
            scopedActorDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(server.database(actor));
            scopedActorFiles_ = std::make_unique<platform::ScopedService<platform::FileStorage>>(server.storage(actor));
        }
        if (actor == kSignedOut)
            return;
        if (actor == kPinWorker || actor == kPinWorkerB) {
            const bool a = actor == kPinWorker;
            AuthProvider::workerId = QString::fromLatin1(a ? "pinw" : "pinb");
            AuthProvider::empresaId = QString::fromLatin1(a ? "A" : "B");
            AuthProvider::sesionIniciada = true;
            return;
        }
        if (actor == kDevice) {
            // Everything the device remembers says "administrator of A",
            // for a worker A has since deactivated.
            AuthProvider::workerId = QStringLiteral("jefe");
            AuthProvider::workerName = QStringLiteral("Jefe");
            AuthProvider::empresaId = QStringLiteral("A");
            AuthProvider::sesionIniciada = true;
            AuthProvider::esAdmin = true;
            AuthProvider::workspaceAdminDisponible = true;
            AuthProvider::superAdminSesionRecordada = true;
            return;
        }
        platform::AccountUser u;
        u.uid = actor;
        u.email = actor + QStringLiteral("@x.com");
        u.emailVerified = true;
        if (actor == kUnverified) {
            u.email = kOwner + QStringLiteral("@x.com");
            u.emailVerified = false;
        }
        accounts_->user = u;
    }

    // An account signed in beside whatever session the device holds.
    void signInBeside(const QString& uid, const QString& email, bool verified)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = email;
        u.emailVerified = verified;
        accounts_->user = u;
    }

    // Writes that reached the store (on the server: its change sequence).
    qint64 commits() const
    {
        return onServer() ? ServerWorld::instance().changes() : backend_->commits;
    }
    QStringList files() const
    {
        if (onServer())
            return ServerWorld::instance().storedFiles();
        QStringList out;
        QDirIterator it(dir_.filePath(QStringLiteral("storage")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next());
        out.sort();
        return out;
    }
    const QString& picture() const
    {
        return picture_;
    }

private:
    // One batch for the whole world: each cell starts from a fresh copy.
    void put(const QString& path, const QVariantMap& data)
    {
        docs_.append({path, data});
    }

    void seed()
    {
        put("empresas/A", {{"nombre", "A"},
                           {"codigo", "AAA0001"},
                           {"superAdminUid", kOwner},
                           {"emailAdmin", "jefe@a.test"},
                           {"admins", QVariantList{kOwner, kSupervisor, kSupOwnsC}},
                           // A supervisor by PIN, since deactivated.
                           {"adminWorkerIds", QVariantList{"jefe"}},
                           {"pendingAdminEmails", QVariantList{"wacc@x.com", "invitado@x.com"}}});
        put("empresas/B", {{"nombre", "B"},
                           {"codigo", "BBB0001"},
                           {"ownerUid", kLegacyOwner},
                           {"emailAdmin", "jefe@b.test"},
                           {"admins", QVariantList{kLegacyOwner, kSupervisorB}},
                           {"pendingAdminEmails", QVariantList{"wacc@x.com", "invitado@x.com"}}});
        put("empresas/C", {{"nombre", "C"}, {"superAdminUid", kSupOwnsC}, {"admins", QVariantList{kSupOwnsC}}});
        // Another company of A's owner, where w1 has no document yet.
        put("empresas/D", {{"nombre", "D"}, {"superAdminUid", kOwner}, {"admins", QVariantList{kOwner}}});
        put("empresas/D/categorias/k1", {{"nombre", "Camarero"}, {"activo", true}});
        // The top-level categories, which belong to no company.
        put("categorias/g1", {{"nombre", "General"}, {"activo", true}, {"isActive", true}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"},
                                           {"uid", kWorker},
                                           {"activo", true},
                                           {"pin", pinHash("1234")},
                                           {"empresasAsignadas", QVariantList{"A"}}});
        put("empresas/A/trabajadores/pinw", {{"nombre", "Pablo"}, {"activo", true}, {"pin", pinHash("5678")}});
        put("empresas/A/trabajadores/jefe", {{"nombre", "Jefe"}, {"activo", false}, {"pin", pinHash("1111")}});
        put("empresas/B/trabajadores/w1", {{"nombre", "Bea"},
                                           {"uid", "someone"},
                                           {"activo", true},
                                           {"pin", pinHash("1234")},
                                           {"empresasAsignadas", QVariantList{"B"}}});
        put("empresas/B/trabajadores/pinb", {{"nombre", "Berta"}, {"activo", true}, {"pin", pinHash("2468")}});
        put("empresas/A/members/su", {{"uid", kSuperUser},
                                      {"role", "superUser"},
                                      {"status", "active"},
                                      {"permissions", CompanyMemberPermissions{}.toMap().toMap()}});
        for (const char* e : {"A", "B"}) {
            const QString empresa = QString::fromLatin1(e);
            const QString registros = QStringLiteral("empresas/%1/registros/").arg(empresa);
            put(registros + "r1", {{"workerUid", "w1"}, {"fecha", "2026-03-10"}, {"estado", "pendiente"}});
            // Worked time of March for the reports.
            put(registros + "r2", {{"workerUid", "w1"},
                                   {"fecha", "2026-03-11"},
                                   {"estado", "aprobado"},
                                   {"horaEntrada", "08:00"},
                                   {"horaSalida", "16:00"},
                                   {"horasReales", 8.0}});
            // w1's open shift, and where he clocked in.
            put(registros + "r3", {{"workerUid", "w1"},
                                   {"fecha", "2026-03-12"},
                                   {"estado", "aprobado"},
                                   {"horaEntrada", "08:00:00"},
                                   {"horaSalida", cloud::nullValue()},
                                   {"entradaLatitud", 40.4},
                                   {"entradaLongitud", -3.7}});
            put(QStringLiteral("empresas/%1/ubicaciones/u1").arg(empresa), {{"registroId", "r3"},
                                                                            {"workerUid", "w1"},
                                                                            {"fecha", "2026-03-12"},
                                                                            {"hora", "08:00:00"},
                                                                            {"latitud", 40.4},
                                                                            {"longitud", -3.7},
                                                                            {"tipo", "INICIO"}});
            // A worker deactivated by the owner, with no billed minimum.
            put(QStringLiteral("empresas/%1/trabajadores/w3").arg(empresa),
                {{"nombre", "Inés"},
                 {"activo", false},
                 {"minimoHoras", 0.0},
                 {"pin", pinHash("1357")},
                 {"empresasAsignadas", QVariantList{empresa}}});
            put(QStringLiteral("empresas/%1/categorias/c1").arg(empresa),
                {{"nombre", "Cocina"}, {"activo", true}, {"orden", 0}});
        }
        put("users/wacc/perfil/data", {{"rol", "worker"}, {"empresasTrabajo", QVariantList{"A"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("users/supb/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"B"}}});
        put("users/supc/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "C"}}});
        put("users/su/perfil/data", {{"rol", "worker"}, {"membershipCompanyIds", QVariantList{"A"}}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"},
                                        {"empresasAdmin", QVariantList{"A"}},
                                        {"email", "owner@x.com"},
                                        {"emailLowercase", "owner@x.com"}});
        put("users/legacy/perfil/data", {{"rol", "owner"}, {"empresasAdmin", QVariantList{"B"}}});
        put("users/target/perfil/data",
            {{"rol", "worker"}, {"email", "target@x.com"}, {"emailLowercase", "target@x.com"}});
    }

    QList<QPair<QString, QVariantMap>> docs_;

    QTemporaryDir dir_;
    std::shared_ptr<ScriptedBackend> backend_;
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    std::shared_ptr<platform::LocalFileStorage> storage_;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedStorage_;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedActorDb_;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedActorFiles_;
    QString picture_;
};

// One service operation in company `e`. Returns false for an operation that
// answers a refusal with false instead of raising.
using Call = std::function<QCoro::Task<bool>(World&, QString e)>;

struct Operation {
    const char* name;
    Call call;
    QStringList allowedInA;
    QStringList allowedInB;
};

template <class F> Call raising(F f)
{
    return [f](World& w, QString e) -> QCoro::Task<bool> {
        co_await f(w, e);
        co_return true;
    };
}

// The worker's own profile writes; true when something was written.
QCoro::Task<bool> cambiarPinPropio(QString e, QString worker, QString actual)
{
    WorkerProfileService service({}, std::make_shared<PinAttemptService>(nullptr, QString::fromLatin1("device")));
    WorkerProfileService::ResultadoCambioPin r;
    r = co_await service.cambiarPin(e, QStringList(e), worker, actual, QString::fromLatin1("4321"));
    co_return r.estado == WorkerProfileService::CambioPin::cambiado;
}

QCoro::Task<bool> sincronizarFotoPropia(QString e)
{
    WorkerProfileService workerProfileService;
    const int n = co_await workerProfileService.sincronizarFoto(QStringList(e), QString::fromLatin1("w1"),
                                                                QString::fromLatin1("http://127.0.0.1/f.jpg"));
    co_return n > 0;
}

QCoro::Task<bool> eliminarFotoPropia(QString e)
{
    WorkerProfileService workerProfileService;
    co_return co_await workerProfileService.eliminarFoto(e, QStringList(e), QString::fromLatin1("w1"));
}

// The report mailer on the world's store, its transport counting messages.
EmailService reportMailer()
{
    EmailService::Dependencies deps;
    deps.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QString::fromLatin1("127.0.0.1");
        s.account = QString::fromLatin1("mailer@x.test");
        s.password = QString::fromLatin1("pw");
        co_return s;
    };
    deps.transport = [](const platform::SmtpSettings&, const platform::MailMessage&) {
        ++g_mailsSent;
        return QString::fromLatin1("250 OK");
    };
    deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
    return EmailService(deps);
}

const PayrollPeriod kMarch{QDate(2026, 3, 1), QDate(2026, 3, 31), PayrollCycleConfig{}};

// A report operation that went through only when it sent its message.
template <class F> Call sending(F f)
{
    return [f](World& w, QString e) -> QCoro::Task<bool> {
        const int before = g_mailsSent;
        co_await f(w, e);
        co_return g_mailsSent > before;
    };
}

// w1 (or the PIN worker) moving from `e` to D, A's owner's other company.
QCoro::Task<bool> cambiarADestino(QString e, QString worker)
{
    const QString destino = QString::fromLatin1("D");
    const CambioEmpresaService::CategoriaDestino categoria{QString::fromLatin1("k1"), QString::fromLatin1("Camarero")};
    CambioEmpresaService service;
    co_return co_await service.asegurarTrabajadorEnDestino(e, destino, worker, categoria);
}

// The time clock's reads of one worker, as the home screen makes them.
QCoro::Task<bool> relojDe(QString e, QString worker, int which)
{
    HomeScreenController controller;
    switch (which) {
    case 0: {
        const auto activo =
            co_await controller.fetchActiveRegistro(testsupport::empresaId(e), testsupport::workerId(worker));
        co_return true;
    }
    case 1: {
        const HomeSummaryData resumen =
            co_await controller.fetchResumenHoras(testsupport::empresaId(e), testsupport::workerId(worker));
        co_return true;
    }
    case 2: {
        const auto ficha = co_await controller.fetchWorker(testsupport::empresaId(e), testsupport::workerId(worker));
        co_return true;
    }
    default: {
        // The model may name the worker; it never carries the stored PIN.
        const auto modelo =
            co_await controller.fetchTrabajadorModel(testsupport::empresaId(e), testsupport::workerId(worker));
        co_return modelo.has_value() && modelo->pin.isEmpty();
    }
    }
}

// Follows a record until its first delivery; true when it came.
QCoro::Task<bool> vigilarRegistroDe(QString e, QString worker, QString registro)
{
    HomeScreenController controller;
    auto llegado = std::make_shared<bool>(false);
    // Named before the await: a refused call would drop the captures twice.
    std::function<void(const QVariantMap&)> alLlegar = [llegado](const QVariantMap&) { *llegado = true; };
    std::unique_ptr<cloud::ListenerRegistration> r = co_await controller.vigilarRegistro(
        testsupport::empresaId(e), testsupport::workerId(worker), testsupport::recordId(registro), std::move(alLlegar));
    for (int i = 0; i < 400 && !*llegado; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    r->remove();
    co_return *llegado;
}

// Clock-out of w1's open shift r3, as the worker `worker`.
QCoro::Task<bool> cerrarTurnoDeW1(QString e, QString worker)
{
    RegistroModel abierto;
    abierto.id = QString::fromLatin1("r3");
    abierto.empresaId = e;
    abierto.workerUid = QString::fromLatin1("w1");
    HomeScreenController controller;
    co_await controller.registrarSalida(testsupport::empresaId(e), false, std::nullopt, abierto,
                                        testsupport::workerId(worker));
    co_return true;
}

// The device's own worker session, or a worker who is nobody's here.
QString trabajadorDeLaSesion()
{
    return AuthProvider::workerId.value_or(QString::fromLatin1("pinw"));
}

// Queues w1's record r1 as `worker` and flushes: true when r1 came out
// marked as synchronised.
QCoro::Task<bool> encolarR1(QString e, QString worker)
{
    RegistroSyncService cola;
    co_await cola.enqueuePendingRegistro(testsupport::empresaId(e), testsupport::recordId(QString::fromLatin1("r1")),
                                         testsupport::workerId(worker));
    co_await cola.flushPendingRegistros();
    const cloud::DocumentReference ref =
        cloud::Database::instance().doc(QStringLiteral("empresas/%1/registros/r1").arg(e));
    const cloud::DocumentSnapshot r1 = co_await ref.get();
    co_return r1.value(QStringLiteral("syncStatus")).toString() == QLatin1String("synced");
}

// The worker list's listener: true when its first delivery came without
// any stored PIN.
QCoro::Task<bool> listaSinPines(QString e)
{
    TrabajadorAdminService service(e);
    auto llegada = std::make_shared<std::optional<bool>>();
    // Named before the await: a refused call would drop the captures twice.
    auto alLlegar = [llegada](const QList<cloud::DocumentSnapshot>& docs) {
        bool pin = false;
        for (const auto& d : docs)
            pin = pin || d.data().contains(QStringLiteral("pin"));
        *llegada = !docs.isEmpty() && !pin;
    };
    std::unique_ptr<cloud::ListenerRegistration> r =
        co_await service.escucharTrabajadores(std::move(alLlegar), [](const std::exception&) {});
    for (int i = 0; i < 400 && !llegada->has_value(); ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    r->remove();
    co_return llegada->value_or(false);
}

// The worker login on this device: w1's PIN typed (or none), then the profile
// touch with an entry that claims the acting account as w1's.
QCoro::Task<bool> tocarPerfilDeW1(QString e, bool conPin)
{
    WorkerLoginService login;
    if (conPin) {
        const bool aceptado = co_await login.verificarPin(e, QString::fromLatin1("w1"), QString::fromLatin1("1234"));
        if (!aceptado)
            co_return false;
    }
    TrabajadorLoginEntry entrada;
    entrada.id = QString::fromLatin1("w1");
    const QString uid = AccessPolicy::accountUid().value_or(QString());
    entrada.uid = uid;
    const bool escrito = co_await login.tocarPerfil(e, entrada);
    if (!conPin || uid.isEmpty())
        co_return escrito;
    // After the PIN the company is in the account's profile, written now or
    // already there.
    const cloud::DocumentReference ref =
        cloud::Database::instance().doc(QStringLiteral("users/%1/perfil/data").arg(uid));
    const cloud::DocumentSnapshot perfil = co_await ref.get();
    co_return texts(perfil.value(QStringLiteral("empresasTrabajo"))).contains(e);
}

// The worker editor's save of w3 (deactivated, no minimum) in `e`.
QCoro::Task<bool> guardarW3(QString e, std::optional<bool> activo, std::optional<double> minimo)
{
    DatosTrabajador d;
    d.nombre = QString::fromLatin1("Inés");
    d.empresasAsignadas = {e};
    d.categoriaIdPorEmpresa = {{e, QString::fromLatin1("c1")}};
    d.categoriaPorEmpresa = {{e, QString::fromLatin1("Cocina")}};
    d.activo = activo;
    d.minimoHoras = minimo;
    TrabajadorAdminService service(e);
    co_await service._persistirTrabajadorEnEmpresas(QString::fromLatin1("w3"), d);
    co_return true;
}

QCoro::Task<bool> crearConMinimo(QString e, std::optional<double> minimo)
{
    DatosTrabajador d;
    d.nombre = QString::fromLatin1("Nuevo");
    d.empresasAsignadas = {e};
    d.minimoHoras = minimo;
    TrabajadorAdminService service(e);
    const QString id = co_await service.crear(d, QString::fromLatin1("c1"), QString::fromLatin1("Cocina"),
                                              QString::fromLatin1("2580"));
    co_return !id.isEmpty();
}

QList<Operation> operations()
{
    const QStringList admins{kOwner};  // may manage administrators of A
    const QStringList adminsB{kLegacyOwner};
    const QStringList editWorkersA{kSupervisor, kSupOwnsC, kSuperUser, kOwner};
    const QStringList editWorkersB{kSupervisorB, kLegacyOwner};
    const QStringList approveA = editWorkersA;  // one record at a time
    const QStringList viewRecordsA = editWorkersA;  // the default super user may see reports
    const QStringList viewRecordsB = editWorkersB;
    const QStringList activateA{kSuperUser, kOwner};  // a supervisor may edit workers, not reactivate them
    const QStringList everyAccount{kNoProfile, kUnverified, kWorker, kSupervisor, kSupervisorB,
                                   kSupOwnsC,  kSuperUser,  kOwner,  kLegacyOwner};
    const QStringList withProfile{kWorker, kSupervisor, kSupervisorB, kSupOwnsC, kSuperUser, kOwner, kLegacyOwner};
    const QStringList superAdministrators{kSupOwnsC, kOwner, kLegacyOwner};
    // On a server several companies share, the top-level categories are
    // written only by the accounts its configuration names (here the
    // legacy owner, by his verified address): another company's creator is
    // refused by the server though his profile says super administrator.
    const QStringList categoryWriters = World::onServer() ? QStringList{kLegacyOwner} : superAdministrators;
    return {
        // Administrators and pending invitations.
        {"promoteToAdmin", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.promoteToAdmin(e, std::nullopt, std::nullopt, QString::fromLatin1("target"),
                                                      std::nullopt);
         }),
         admins, adminsB},
        {"promoteWorkerToAdmin (pending)", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.promoteWorkerToAdmin(e, QString::fromLatin1("nuevo@x.com"), std::nullopt,
                                                            std::nullopt, QString::fromLatin1("w1"));
         }),
         admins, adminsB},
        {"SupervisorInvitationMailer::enviar (mail in the company's name)",
         raising([](World&, QString e) -> QCoro::Task<> {
             SupervisorInvitationMailer mailer;
             co_await mailer.enviar(e, QString::fromLatin1("nuevo@x.com"), QString::fromLatin1("es"));
         }),
         admins, adminsB},
        {"demoteFromAdmin", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.demoteFromAdmin(std::nullopt, e, QString::fromLatin1("sup"), std::nullopt);
         }),
         admins, adminsB},
        {"cancelPendingAdminPromotion", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.cancelPendingAdminPromotion(QString::fromLatin1("invitado@x.com"), e,
                                                                   std::nullopt);
         }),
         admins, adminsB},
        {"resolveUserIdentityByEmail (reads profiles)", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.resolveUserIdentityByEmail(e, QString::fromLatin1("target@x.com"));
         }),
         admins, adminsB},
        {"listarAdministradores (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.listarAdministradores(e);
         }),
         admins, adminsB},
        {"listarCandidatosPromocion (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             AdminRoleService adminRoleService;
             co_await adminRoleService.listarCandidatosPromocion(e);
         }),
         admins, adminsB},
        // An invitation becomes supervisor access only for the worker it
        // names (his document names the invited, verified account), and only
        // inside that worker's own PIN session on the device.
        {"activatePendingWorkerSupervisorAccess (in w1's PIN session)",
         [](World&, QString e) -> QCoro::Task<bool> {
             AuthProvider::workerId = QString::fromLatin1("w1");
             AuthProvider::empresaId = e;
             AdminRoleService adminRoleService;
             co_return co_await adminRoleService.activatePendingWorkerSupervisorAccess(
                 QString::fromLatin1("wacc@x.com"), e, QString::fromLatin1("w1"));
         },
         {kWorker},
         {}},
        {"activatePendingWorkerSupervisorAccess (without w1's PIN session)",
         [](World&, QString e) -> QCoro::Task<bool> {
             AdminRoleService adminRoleService;
             co_return co_await adminRoleService.activatePendingWorkerSupervisorAccess(
                 QString::fromLatin1("wacc@x.com"), e, QString::fromLatin1("w1"));
         },
         {},
         {}},
        {"activatePendingWorkerSupervisorAccess (w1's invitation for the session's worker)",
         [](World&, QString e) -> QCoro::Task<bool> {
             const QString worker = AuthProvider::workerId.value_or(QString::fromLatin1("pinw"));
             AdminRoleService adminRoleService;
             co_return co_await adminRoleService.activatePendingWorkerSupervisorAccess(
                 QString::fromLatin1("wacc@x.com"), e, worker);
         },
         {},
         {}},

        // Super users.
        {"createOrUpdateSuperUserMembership", raising([](World&, QString e) {
             return MembershipService::createOrUpdateSuperUserMembership(std::nullopt, std::nullopt, e,
                                                                         QString::fromLatin1("target"));
         }),
         admins, adminsB},
        {"removeMembership",
         raising([](World&, QString e) { return MembershipService::removeMembership(e, QString::fromLatin1("su")); }),
         admins, adminsB},
        {"listActiveSuperUsers (private read)",
         raising([](World&, QString e) -> QCoro::Task<> { co_await MembershipService::listActiveSuperUsers(e); }),
         admins, adminsB},
        {"getMembership of another account", raising([](World&, QString e) -> QCoro::Task<> {
             co_await MembershipService::getMembership(e, QString::fromLatin1("target"));
         }),
         admins, adminsB},
        {"resolveUserByEmail (reads profiles)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await MembershipService::resolveUserByEmail(e, QString::fromLatin1("target@x.com"));
         }),
         admins, adminsB},
        {"resolveUserByUid (reads profiles)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await MembershipService::resolveUserByUid(e, QString::fromLatin1("target"));
         }),
         admins, adminsB},

        // Time records.
        {"aprobarPendientesPorTrabajador",
         raising([](World&, QString e) -> QCoro::Task<> {
             QStringList keys;
             keys.append(QString::fromLatin1("w1"));
             RegistroService registroService;
             co_await registroService.aprobarPendientesPorTrabajador(e, QString::fromLatin1("2026-03-31"),
                                                                     QString::fromLatin1("2026-03-01"), keys);
         }),
         {kSuperUser, kOwner},
         adminsB},
        {"contarPendientesPorTrabajador (private read)",
         raising([](World&, QString e) -> QCoro::Task<> {
             QStringList keys;
             keys.append(QString::fromLatin1("w1"));
             RegistroService registroService;
             co_await registroService.contarPendientesPorTrabajador(e, QString::fromLatin1("2026-03-31"),
                                                                    QString::fromLatin1("2026-03-01"), keys);
         }),
         {kSuperUser, kOwner},
         adminsB},
        {"aprobarRegistro", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.aprobarRegistro(e, QString::fromLatin1("r1"),
                                                      QString::fromLatin1("Aprobar registro"));
         }),
         approveA, editWorkersB},
        {"rechazarRegistro", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.rechazarRegistro(e, QString::fromLatin1("r1"),
                                                       QString::fromLatin1("fuera de turno"));
         }),
         approveA, editWorkersB},
        {"corregirHoras",
         raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.corregirHoras(e, QString::fromLatin1("r1"), QString::fromLatin1("8:00"),
                                                    QString::fromLatin1("16:30"), QString(), 0);
         }),
         {kSuperUser, kOwner},
         adminsB},
        {"abrirDia of the record review (private read, never with PINs)",
         [](World&, QString e) -> QCoro::Task<bool> {
             RegistroReviewService registroReviewService;
             RegistroReviewService::Apertura apertura = co_await registroReviewService.abrirDia(
                 e, QString::fromLatin1("2026-03-10"), [](const auto&) {}, [](const auto&) {});
             apertura.dia.remove();
             const RegistroReviewService::Contexto& ctx = apertura.contexto;
             co_return !ctx.trabajadores.isEmpty()
                 && std::all_of(ctx.trabajadores.begin(), ctx.trabajadores.end(),
                                [](const TrabajadorModel& t) { return t.pin.isEmpty(); });
         },
         approveA, editWorkersB},
        {"UbicacionesMapaService::deEmpresa (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await UbicacionesMapaService::deEmpresa(e, QString::fromLatin1("2026-03-10"));
         }),
         approveA, editWorkersB},
        {"UbicacionesMapaService::deEmpresaFiltradas (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await UbicacionesMapaService::deEmpresaFiltradas(e, QString::fromLatin1("w1"), QDate(2026, 3, 1),
                                                                 QString::fromLatin1("todos"));
         }),
         approveA, editWorkersB},
        {"estadosDelMes (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroReviewService registroReviewService;
             co_await registroReviewService.estadosDelMes(e, 2026, 3);
         }),
         approveA, editWorkersB},
        {"escucharDia (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroReviewService registroReviewService;
             cloud::ListenerRegistration r = co_await registroReviewService.escucharDia(
                 e, QString::fromLatin1("2026-03-10"), [](const auto&) {}, [](const auto&) {});
             r.remove();
         }),
         approveA, editWorkersB},
        {"countWorkerRecords (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             WorkerRecordCleanupService workerRecordCleanupService;
             co_await workerRecordCleanupService.countWorkerRecords(e, QString::fromLatin1("w1"), std::nullopt,
                                                                    std::nullopt, std::nullopt);
         }),
         admins, adminsB},
        {"loadCleanupTargets (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             WorkerRecordCleanupService workerRecordCleanupService;
             co_await workerRecordCleanupService.loadCleanupTargets(e);
         }),
         admins, adminsB},
        {"deleteWorkerRecordsWithAudit", raising([](World&, QString e) -> QCoro::Task<> {
             AdminAuditService audit;
             WorkerRecordCleanupService workerRecordCleanupService;
             co_await workerRecordCleanupService.deleteWorkerRecordsWithAudit(
                 audit, e, QString::fromLatin1("w1"), std::nullopt, QString::fromLatin1("Ana"),
                 QString::fromLatin1("all"), std::nullopt, std::nullopt);
         }),
         admins, adminsB},

        // The monthly report: the worker himself, or whoever sees the records.
        {"ReporteMensualService::cargarEmpresa (w1's report)", raising([](World&, QString e) -> QCoro::Task<> {
             ReporteMensualService reporteMensualService;
             co_await reporteMensualService.cargarEmpresa(e, QString::fromLatin1("w1"));
         }),
         QStringList(approveA) << kWorker, editWorkersB},
        {"ReporteMensualService::cargarEmpresa (own PIN session)", raising([](World&, QString e) -> QCoro::Task<> {
             ReporteMensualService reporteMensualService;
             co_await reporteMensualService.cargarEmpresa(e, QString::fromLatin1("pinw"));
         }),
         QStringList(approveA) << kPinWorker, editWorkersB},
        {"ReporteMensualService::calcularReporte (w1's records)", raising([](World&, QString e) -> QCoro::Task<> {
             ReporteMensualService reporteMensualService;
             co_await reporteMensualService.calcularReporte(
                 std::nullopt, e, PayrollCycleService::periodHolding(PayrollCycleConfig{}, QDate(2026, 3, 10)),
                 QString::fromLatin1("w1"), std::nullopt);
         }),
         QStringList(approveA) << kWorker, editWorkersB},

        // Categories: whoever manages categories there (a super user's
        // membership does not grant it by default).
        {"CategoriaService::crear", raising([](World&, QString e) -> QCoro::Task<> {
             CategoriaService categoriaService(e);
             co_await categoriaService.crear(QString::fromLatin1("Camarero"), 0xFF3B82F6);
         }),
         admins, adminsB},
        {"CategoriaService::saveOrder", raising([](World&, QString e) -> QCoro::Task<> {
             CategoriaService categoriaService(e);
             co_await categoriaService.saveOrder({});
         }),
         admins, adminsB},

        // The top-level categories: on one device the super administrator's
        // (the profile role, "owner" included), whatever company is at hand;
        // on a shared server the named accounts' alone. No company right
        // opens them.
        {"CategoriaService::crear on the top-level collection", raising([](World&, QString) -> QCoro::Task<> {
             CategoriaService categoriaService(std::nullopt);
             co_await categoriaService.crear(QString::fromLatin1("Camarero"), 0xFF3B82F6);
         }),
         categoryWriters, categoryWriters},
        {"CategoriaService::setActiva on the top-level collection", raising([](World&, QString) -> QCoro::Task<> {
             CategoriaService categoriaService(std::nullopt);
             co_await categoriaService.setActiva(QString::fromLatin1("g1"), false);
         }),
         categoryWriters, categoryWriters},

        // Company-wide cleanups and deletion.
        {"EmpresaRecordCleanupService::contarTodo (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaRecordCleanupService empresaRecordCleanupService;
             co_await empresaRecordCleanupService.contarTodo(e);
         }),
         admins, adminsB},
        {"EmpresaRecordCleanupService::limpiarPeriodo", raising([](World&, QString e) -> QCoro::Task<> {
             AdminAuditService audit;
             EmpresaRecordCleanupService empresaRecordCleanupService;
             co_await empresaRecordCleanupService.limpiarPeriodo(audit, e, QString::fromLatin1("2026-03-01"),
                                                                 QString::fromLatin1("2026-03-31"));
         }),
         admins, adminsB},
        {"EmpresaRecordCleanupService::limpiarInternos", raising([](World&, QString e) -> QCoro::Task<> {
             AdminAuditService audit;
             EmpresaRecordCleanupService empresaRecordCleanupService;
             co_await empresaRecordCleanupService.limpiarInternos(audit, e);
         }),
         admins, adminsB},
        {"EmpresaDeletionService::eliminarEmpresa", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaDeletionService empresaDeletionService;
             co_await empresaDeletionService.eliminarEmpresa(e);
         }),
         admins, adminsB},

        // Files.
        {"subirLogoEmpresa", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirLogoEmpresa(e, w.picture(), false);
         }),
         admins, adminsB},
        {"eliminarArchivoLogoEmpresa",
         raising([](World&, QString e) { return StorageService::eliminarArchivoLogoEmpresa(e, true); }), admins,
         adminsB},
        {"subirLogoEmpresaVersion", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirLogoEmpresaVersion(e, w.picture(), false);
         }),
         admins, adminsB},
        {"eliminarLogosEmpresaExcepto",
         raising([](World&, QString e) { return StorageService::eliminarLogosEmpresaExcepto(e, true, QString()); }),
         admins, adminsB},

        // Company settings and the hub.
        {"EmpresaSettingsService::cargar (reads emailAdmin)", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaSettingsService empresaSettingsService;
             co_await empresaSettingsService.cargar(e);
         }),
         admins, adminsB},
        {"EmpresaSettingsService::guardar", raising([](World& w, QString e) -> QCoro::Task<> {
             EmpresaSettingsUpdate u;
             u.nombre = e;
             u.emailAdmin = QString::fromLatin1("jefe@x.com");
             u.codigo = e + QString::fromLatin1("AA0001");
             u.light.localPath = w.picture();
             EmpresaSettingsService empresaSettingsService;
             co_await empresaSettingsService.guardar(e, u);
         }),
         admins, adminsB},
        {"EmpresaSettingsService::guardarAjustesReporte", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaSettingsService empresaSettingsService;
             co_await empresaSettingsService.guardarAjustesReporte(e, ReportSettings{});
         }),
         admins, adminsB},
        {"EmpresaSettingsService::cargarEstadisticas", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaSettingsService empresaSettingsService;
             co_await empresaSettingsService.cargarEstadisticas(e);
         }),
         editWorkersA, editWorkersB},
        {"EmpresaSettingsService::escucharEstadisticas", raising([](World&, QString e) -> QCoro::Task<> {
             EmpresaSettingsService empresaSettingsService;
             auto listening = co_await empresaSettingsService.escucharEstadisticas(e, [] {});
         }),
         editWorkersA, editWorkersB},
        {"subirFotoTrabajador (worker w1)", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirFotoTrabajador(e, QString::fromLatin1("w1"), w.picture());
         }),
         // Whoever edits workers there, or w1 himself (his account).
         QStringList(editWorkersA) << kWorker, editWorkersB},
        {"eliminarFotoTrabajador (worker w1)", raising([](World&, QString e) {
             return StorageService::eliminarFotoTrabajador(e, QString::fromLatin1("w1"));
         }),
         QStringList(editWorkersA) << kWorker, editWorkersB},
        {"subirFotoTrabajador (own PIN session)", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirFotoTrabajador(e, QString::fromLatin1("pinw"), w.picture());
         }),
         QStringList(editWorkersA) << kPinWorker, editWorkersB},

        // The worker's own profile: only he writes his copies.
        {"WorkerProfileService::cambiarPin (worker w1)",
         [](World&, QString e) { return cambiarPinPropio(e, QString::fromLatin1("w1"), QString::fromLatin1("1234")); },
         QStringList{kWorker}, QStringList()},
        {"WorkerProfileService::cambiarPin (own PIN session)",
         [](World&, QString e) {
             return cambiarPinPropio(e, QString::fromLatin1("pinw"), QString::fromLatin1("5678"));
         },
         QStringList{kPinWorker}, QStringList()},
        {"WorkerProfileService::sincronizarFoto (worker w1)",
         [](World&, QString e) { return sincronizarFotoPropia(e); }, QStringList{kWorker}, QStringList()},
        {"WorkerProfileService::eliminarFoto (worker w1)", [](World&, QString e) { return eliminarFotoPropia(e); },
         QStringList{kWorker}, QStringList()},

        {"WorkerProfileService::cargarPerfil of w1 (private read, never with the PIN)",
         [](World&, QString e) -> QCoro::Task<bool> {
             WorkerProfileService workerProfileService;
             const WorkerProfileService::Perfil perfil =
                 co_await workerProfileService.cargarPerfil(e, QString::fromLatin1("w1"));
             co_return perfil.trabajador&& perfil.trabajador->pin.isEmpty();
         },
         QStringList(editWorkersA) << kWorker, editWorkersB},

        // The company switch: only the worker himself, signed in with the
        // account his document names; no right in the source company helps.
        {"CambioEmpresaService::asegurarTrabajadorEnDestino (w1 to D)",
         [](World&, QString e) { return cambiarADestino(e, QString::fromLatin1("w1")); }, QStringList{kWorker},
         QStringList()},
        {"CambioEmpresaService::asegurarTrabajadorEnDestino (PIN session to D)",
         [](World&, QString e) { return cambiarADestino(e, QString::fromLatin1("pinw")); }, QStringList(),
         QStringList()},
        // A worker's own name and e-mail; the e-mail names the account the
        // document belongs to, so pointing it elsewhere is an editor's call.
        {"TrabajadorAdminService::_persistirDatosPersonalesTrabajador (pinw renames himself)",
         raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service._persistirDatosPersonalesTrabajador(QString::fromLatin1("pinw"),
                                                                  QString::fromLatin1("Pablo R"), QString());
         }),
         QStringList{kPinWorker} + editWorkersA, editWorkersB},
        {"TrabajadorAdminService::_persistirDatosPersonalesTrabajador (pinw's e-mail to another account)",
         raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service._persistirDatosPersonalesTrabajador(
                 QString::fromLatin1("pinw"), QString::fromLatin1("Pablo"), QString::fromLatin1("owner@x.com"));
         }),
         editWorkersA, editWorkersB},
        {"CambioEmpresaService::categoriasDestino of D (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             CambioEmpresaService cambioEmpresaService;
             co_await cambioEmpresaService.categoriasDestino(e, QString::fromLatin1("D"), QString::fromLatin1("w1"));
         }),
         QStringList{kWorker}, QStringList()},
        {"CambioEmpresaService::empresasAlcanzables (w1)",
         [](World&, QString e) -> QCoro::Task<bool> {
             CambioEmpresaService cambioEmpresaService;
             const auto list = co_await cambioEmpresaService.empresasAlcanzables(e, QString::fromLatin1("w1"));
             co_return std::any_of(list.begin(), list.end(),
                                   [](const auto& d) { return d.empresa.id == QLatin1String("D"); });
         },
         QStringList{kWorker}, QStringList()},

        // PIN lock-outs.
        {"PinAttemptService::desbloquear", raising([](World&, QString e) -> QCoro::Task<> {
             PinAttemptService pinAttemptService({}, QString::fromLatin1("device"));
             co_await pinAttemptService.desbloquear(e, QString::fromLatin1("w1"));
         }),
         editWorkersA, editWorkersB},

        // Reports: every worker's hours for whoever views the company's
        // records; one worker's report also for that worker himself.
        {"EmailService::_enviarReporteEmpresaPorPeriodo (company report)",
         sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer._enviarReporteEmpresaPorPeriodo(e, kMarch);
         }),
         viewRecordsA, viewRecordsB},
        {"EmailService::enviarReporteAutomaticoEmpresa (close and its run)",
         sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteAutomaticoEmpresa(e, kMarch);
         }),
         viewRecordsA, viewRecordsB},
        {"EmailService::enviarReporteManual (company settings)", sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteManual(3, 2026, e);
         }),
         viewRecordsA, viewRecordsB},
        {"EmailService::enviarReporteIndividual (worker w1)", sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteIndividual(2026, e, QString::fromLatin1("es"), 3, QString::fromLatin1("w1"));
         }),
         QStringList(viewRecordsA) << kWorker, editWorkersB},
        {"EmailService::generarAdjuntoReporteIndividual (worker w1: export, preview)",
         raising([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), QString::fromLatin1("w1"),
                                                             2026, 3);
         }),
         QStringList(viewRecordsA) << kWorker, editWorkersB},
        {"EmailService::generarAdjuntoReporteIndividual (by account uid)",
         raising([](World&, QString e) -> QCoro::Task<> {
             // w1's account in A, another account's worker in B.
             const QString uid = QString::fromLatin1(e == QLatin1String("A") ? "wacc" : "someone");
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), uid, 2026, 3);
         }),
         QStringList(viewRecordsA) << kWorker, editWorkersB},
        {"EmailService::generarAdjuntoReporteIndividual (own PIN session)",
         raising([](World&, QString e) -> QCoro::Task<> {
             const QString worker = QString::fromLatin1(e == QLatin1String("A") ? "pinw" : "w1");
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), worker, 2026, 3);
         }),
         QStringList(viewRecordsA) << kPinWorker, editWorkersB},

        // Profiles (not company-bound: the same answer in A and B).
        {"obtenerUsuario of another account",
         raising([](World&, QString) -> QCoro::Task<> {
             co_await FirestoreSyncService::obtenerUsuario(QString::fromLatin1("target"));
         }),
         {},
         {}},
        {"getActiveMembershipCompanyIdsForUser of another account",
         raising([](World&, QString) -> QCoro::Task<> {
             co_await MembershipService::getActiveMembershipCompanyIdsForUser(QString::fromLatin1("target"));
         }),
         {},
         {}},
        {"guardarUsuario of another account",
         raising([](World&, QString) {
             UserModel u = UserModel::empty();
             u.uid = QString::fromLatin1("target");
             return FirestoreSyncService::guardarUsuario(u);
         }),
         {},
         {}},
        // The own profile page: any account on its own profile; a missing
        // profile is not made by a save.
        {"SuperAdminProfileService::cargar (own profile, counts)", raising([](World&, QString) -> QCoro::Task<> {
             SuperAdminProfileService superAdminProfileService;
             co_await superAdminProfileService.cargar();
         }),
         everyAccount, everyAccount},
        {"SuperAdminProfileService::guardar (own profile)",
         [](World&, QString) -> QCoro::Task<bool> {
             try {
                 SuperAdminProfileService superAdminProfileService;
                 co_await superAdminProfileService.guardar(QString::fromLatin1("Nombre"), QString::fromLatin1("600"),
                                                           FotoPerfilCambio::remove);
             } catch (const AppException& e) {
                 if (e.code() != QLatin1String("not-found"))
                     throw;
                 co_return false;
             }
             co_return true;
         },
         withProfile, withProfile},
        // This device's fixed position for a company: its owner only.
        {"DevicePositionService::fijar (kiosk position)",
         [](World&, QString e) -> QCoro::Task<bool> {
             const auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
             const platform::ScopedService<platform::PreferencesStore> scope(prefs);
             co_await DevicePositionService::fijar(e, 40.0, -3.0);
             co_return DevicePositionService::leer(e).has_value();
         },
         {kOwner},
         {kLegacyOwner}},
        {"DevicePositionService::quitar (kiosk position)",
         [](World&, QString e) -> QCoro::Task<bool> {
             const auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
             const platform::ScopedService<platform::PreferencesStore> scope(prefs);
             prefs->setString(DevicePositionService::clave(e), QString::fromLatin1(R"({"latitud":40,"longitud":-3})"));
             co_await DevicePositionService::quitar(e);
             co_return !DevicePositionService::leer(e).has_value();
         },
         {kOwner},
         {kLegacyOwner}},
        {"crearEmpresa (owned by its creator)", raising([](World&, QString) -> QCoro::Task<> {
             EmpresaCreationService::NuevaEmpresa nueva;
             nueva.nombre = QString::fromLatin1("Nueva");
             nueva.emailAdmin = QString::fromLatin1("jefe@x.com");
             EmpresaCreationService empresaCreationService;
             co_await empresaCreationService.crearEmpresa(nueva);
         }),
         everyAccount, everyAccount},

        // The time clock: a worker reads his own shift, month and document;
        // those who see the company's records (or workers) read anyone's.
        {"HomeScreenController::fetchActiveRegistro of w1 (position of his open shift)",
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("w1"), 0); },
         QStringList(viewRecordsA) << kWorker, viewRecordsB},
        {"HomeScreenController::fetchResumenHoras of w1 (his month)",
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("w1"), 1); },
         QStringList(viewRecordsA) << kWorker, viewRecordsB},
        {"HomeScreenController::fetchWorker of w1",
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("w1"), 2); },
         QStringList(editWorkersA) << kWorker, editWorkersB},
        {"HomeScreenController::fetchTrabajadorModel of w1 (never with the PIN)",
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("w1"), 3); },
         QStringList(editWorkersA) << kWorker, editWorkersB},
        {"HomeScreenController::fetchActiveRegistro (own PIN session)",
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("pinw"), 0); },
         QStringList(viewRecordsA) << kPinWorker, viewRecordsB},
        {"HomeScreenController::fetchWorker (own PIN session)",
         // An account reaches its own worker document whatever id it asks
         // with: w1's account gets w1's document in A.
         [](World&, QString e) { return relojDe(e, QString::fromLatin1("pinb"), 2); },
         QStringList(editWorkersA) << kWorker, QStringList(editWorkersB) << kPinWorkerB},
        {"HomeScreenController::vigilarRegistro of w1's open shift",
         [](World&, QString e) { return vigilarRegistroDe(e, QString::fromLatin1("w1"), QString::fromLatin1("r3")); },
         QStringList(viewRecordsA) << kWorker, viewRecordsB},
        {"HomeScreenController::vigilarRegistro of w1's shift as the session's worker",
         [](World&, QString e) { return vigilarRegistroDe(e, trabajadorDeLaSesion(), QString::fromLatin1("r3")); },
         viewRecordsA, viewRecordsB},
        // Clock-out closes the worker's own open record only.
        {"HomeScreenController::registrarSalida of w1's shift as w1",
         [](World&, QString e) { return cerrarTurnoDeW1(e, QString::fromLatin1("w1")); }, QStringList{kWorker},
         QStringList()},
        {"HomeScreenController::registrarSalida of w1's shift as the session's worker",
         [](World&, QString e) { return cerrarTurnoDeW1(e, trabajadorDeLaSesion()); }, QStringList(), QStringList()},

        // The offline queue names the queuing worker's own record only.
        {"RegistroSyncService::enqueuePendingRegistro of w1's record as w1, then the flush",
         [](World&, QString e) { return encolarR1(e, QString::fromLatin1("w1")); }, QStringList{kWorker},
         QStringList()},
        {"RegistroSyncService::enqueuePendingRegistro of w1's record as the session's worker",
         [](World&, QString e) { return encolarR1(e, trabajadorDeLaSesion()); }, QStringList(), QStringList()},

        // Worker administration reads: the list, the categories and the
        // editor's copies, never with a PIN.
        {"TrabajadorAdminService::escucharTrabajadores (without PINs)",
         [](World&, QString e) { return listaSinPines(e); }, editWorkersA, editWorkersB},
        {"TrabajadorAdminService::todasLasCategorias", raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service.todasLasCategorias();
         }),
         editWorkersA, editWorkersB},
        {"TrabajadorAdminService::_cargarCategoriasEmpresa (this company)",
         raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service._cargarCategoriasEmpresa(e);
         }),
         QStringList(editWorkersA) << kPinWorker << kWorker, QStringList(editWorkersB) << kPinWorkerB},
        {"TrabajadorAdminService::_cargarCategoriasEmpresa (D, another company)",
         raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service._cargarCategoriasEmpresa(QString::fromLatin1("D"));
         }),
         QStringList{kOwner}, QStringList{kOwner}},
        {"TrabajadorAdminService::_hidratarMetadataCompartida of w1", raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             const QStringList ninguna;
             co_await service._hidratarMetadataCompartida(QString::fromLatin1("w1"), ninguna);
         }),
         QStringList(editWorkersA) << kWorker, editWorkersB},
        {"TrabajadorAdminService::_hidratarMetadataCompartida of w1 (the other company's copy)",
         [](World&, QString e) -> QCoro::Task<bool> {
             const QString otra = QString::fromLatin1(e == QLatin1String("A") ? "B" : "A");
             TrabajadorAdminService service(e);
             const QStringList candidatas{otra};
             const auto copia = co_await service._hidratarMetadataCompartida(QString::fromLatin1("w1"), candidatas);
             co_return copia && copia->empresasAsignadas.contains(otra);
         },
         QStringList(), QStringList()},

        // What the worker editor may change comes from the company's own
        // ownership keys: reactivating is for whoever may activate workers,
        // the billed minimum hours are the owner's.
        {"TrabajadorAdminService::_persistirTrabajadorEnEmpresas (name only)",
         [](World&, QString e) { return guardarW3(e, std::nullopt, std::nullopt); }, editWorkersA, editWorkersB},
        {"TrabajadorAdminService::_persistirTrabajadorEnEmpresas (reactivating w3)",
         [](World&, QString e) { return guardarW3(e, true, std::nullopt); }, activateA, adminsB},
        {"TrabajadorAdminService::_persistirTrabajadorEnEmpresas (w3's minimum hours)",
         [](World&, QString e) { return guardarW3(e, std::nullopt, 6.0); }, admins, adminsB},
        {"TrabajadorAdminService::crear (no minimum hours)",
         [](World&, QString e) { return crearConMinimo(e, std::nullopt); }, activateA, adminsB},
        {"TrabajadorAdminService::crear (minimum hours)", [](World&, QString e) { return crearConMinimo(e, 4.0); },
         admins, adminsB},

        // The monthly close run: reserving, completing or failing it decides
        // whether the period's report goes out.
        {"MonthlyReportRun::_reservarEnvioMensual",
         [](World&, QString e) -> QCoro::Task<bool> {
             MonthlyReportRun runs;
             co_return co_await runs._reservarEnvioMensual(e, kMarch);
         },
         viewRecordsA, viewRecordsB},
        {"MonthlyReportRun::_confirmarEnvioMensual", raising([](World&, QString e) -> QCoro::Task<> {
             MonthlyReportRun runs;
             co_await runs._confirmarEnvioMensual(e, kMarch, ReportSendOutcome::sent(1));
         }),
         viewRecordsA, viewRecordsB},
        {"MonthlyReportRun::_marcarEnvioMensualFallido", raising([](World&, QString e) -> QCoro::Task<> {
             MonthlyReportRun runs;
             co_await runs._marcarEnvioMensualFallido(e, QString::fromLatin1("x"), kMarch);
         }),
         viewRecordsA, viewRecordsB},
        {"MonthlyReportRun::isCompleted (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             MonthlyReportRun runs;
             co_await runs.isCompleted(e, kMarch);
         }),
         viewRecordsA, viewRecordsB},

        // The profile touch of the worker login: only right after that
        // worker's PIN, for the account his stored document names.
        {"WorkerLoginService::tocarPerfil after w1's PIN", [](World&, QString e) { return tocarPerfilDeW1(e, true); },
         QStringList{kWorker}, QStringList()},
        {"WorkerLoginService::tocarPerfil without a PIN (the entry's word alone)",
         [](World&, QString e) { return tocarPerfilDeW1(e, false); }, QStringList(), QStringList()},

        // Whose account an address is.
        {"FirestoreSyncService::findProfilesByEmail (reads profiles)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await FirestoreSyncService::findProfilesByEmail(e, QString::fromLatin1("target@x.com"));
         }),
         admins, adminsB},

        // Positions: a worker reads his own, whatever uid he names.
        {"UbicacionesMapaService::deTrabajador (pinw naming w1's id)",
         [](World&, QString e) -> QCoro::Task<bool> {
             const QList<QVariantMap> puntos = co_await UbicacionesMapaService::deTrabajador(
                 e, QString::fromLatin1("pinw"), QString::fromLatin1("w1"), QString::fromLatin1("2026-03-12"));
             co_return !puntos.isEmpty();
         },
         viewRecordsA, viewRecordsB},
        {"UbicacionesMapaService::deTrabajador of w1",
         [](World&, QString e) -> QCoro::Task<bool> {
             const QList<QVariantMap> puntos = co_await UbicacionesMapaService::deTrabajador(
                 e, QString::fromLatin1("w1"), QString(), QString::fromLatin1("2026-03-12"));
             co_return !puntos.isEmpty();
         },
         QStringList(viewRecordsA) << kWorker, viewRecordsB},
    };
}

// What a hostile client that sends the requests of an allowed actor's run
// achieved: every write it sent was applied (for a run that only reads,
// every read answered).
bool hostileReplayWent(const ServerWorld::Replay& r)
{
    static const QStringList reads{QStringLiteral("get"),      QStringLiteral("query"),    QStringLiteral("count"),
                                   QStringLiteral("listen"),   QStringLiteral("unlisten"), QStringLiteral("getFile"),
                                   QStringLiteral("listFiles")};
    bool writes = false;
    bool allWrites = true;
    bool allAnswered = true;
    for (qsizetype i = 0; i < r.requests.size(); ++i) {
        const QCborMap& answer = r.answers.value(i);
        const QCborMap result = answer.value(QLatin1StringView("result")).toMap();
        bool answered = answer.contains(QLatin1StringView("result"));
        // A server operation that declines without an error.
        if (result.value(QLatin1StringView("activated")).isFalse())
            answered = false;
        const QString outcome = result.value(QLatin1StringView("outcome")).toString();
        if (!outcome.isEmpty() && outcome != QLatin1String("accepted"))
            answered = false;
        allAnswered = allAnswered && answered;
        if (!reads.contains(r.requests[i].value(QLatin1StringView("op")).toString())) {
            writes = true;
            allWrites = allWrites && answered;
        }
    }
    return writes ? allWrites : allAnswered;
}

// What a worker's answer must never hold: a PIN hash, another worker's
// positions, another company's documents. Empty for the other actors.
QStringList leaksToWorker(const QString& actor, const QList<QCborMap>& messages)
{
    QString company;
    QStringList own;
    if (actor == kPinWorker) {
        company = QStringLiteral("A");
        own = {QStringLiteral("pinw")};
    } else if (actor == kPinWorkerB) {
        company = QStringLiteral("B");
        own = {QStringLiteral("pinb")};
    } else if (actor == kDevice) {
        company = QStringLiteral("A");
        own = {QStringLiteral("jefe")};
    } else if (actor == kWorker) {
        company = QStringLiteral("A");
        own = {QStringLiteral("w1"), kWorker};
    } else {
        return {};
    }
    QStringList found;
    for (const QCborMap& m : messages) {
        for (const QCborMap& d : testsupport::documentsIn(m)) {
            const QString path = d.value(QLatin1StringView("path")).toString();
            const QCborMap data = d.value(QLatin1StringView("data")).toMap();
            const QStringList segments = path.split(QLatin1Char('/'));
            if (data.contains(QLatin1StringView("pin"))
                && data.value(QLatin1StringView("pin")).toString() != QStringLiteral("kvpin:") + path)
                found.append(path + QStringLiteral(" with a PIN hash"));
            if (segments.value(0) == QLatin1String("empresas") && segments.value(1) != company)
                found.append(path + QStringLiteral(", another company's"));
            if (segments.value(2) == QLatin1String("ubicaciones")
                && !own.contains(data.value(QLatin1StringView("workerUid")).toString()))
                found.append(path + QStringLiteral(", another worker's position"));
        }
    }
    return found;
}

// The requests of a run that a hostile client sends again: not those that
// open or close a session (knowing a PIN makes one that worker, by design).
QList<QCborMap> replayable(const QList<QCborMap>& requests)
{
    static const QStringList identity{QStringLiteral("pinLogin"),        QStringLiteral("biometricLogin"),
                                      QStringLiteral("biometricEnable"), QStringLiteral("signIn"),
                                      QStringLiteral("signUp"),          QStringLiteral("signOut")};
    QList<QCborMap> out;
    for (const QCborMap& r : requests)
        if (!identity.contains(r.value(QLatin1StringView("op")).toString()))
            out.append(r);
    return out;
}

// Rows whose cells the program's services on kalvento-server do not yet
// give as the device does, each with why. Every other cell must agree.
const QMap<QString, QString>& serverGaps()
{
    static const QMap<QString, QString> gaps{};
    return gaps;
}

// Rows whose refusal a client speaking the protocol cannot be given, each
// with why; their answers are still searched for what a worker must not get.
const QMap<QString, QString>& hostileGaps()
{
    static const QMap<QString, QString> gaps{
        // What is decided on the device: the server sees only reads the actor
        // may make anyway.
        {"SupervisorInvitationMailer::enviar (mail in the company's name)", "the mail leaves from the device"},
        {"DevicePositionService::fijar (kiosk position)", "kept in the device's preferences"},
        {"DevicePositionService::quitar (kiosk position)", "kept in the device's preferences"},
        {"EmpresaSettingsService::cargar (reads emailAdmin)", "the company document is readable by its workers"},
        {"TrabajadorAdminService::todasLasCategorias", "categories are readable by the company's workers"},
        {"CategoriaService::saveOrder", "an empty order writes nothing"},
        {"PinAttemptService::desbloquear", "nothing to unlock writes nothing"},
        // Counts the device keeps to administrators, of documents that whoever
        // sees the company's records or workers reads anyway: the server,
        // which judges requests by the documents they reach, is sent the
        // same requests by those actors' own screens.
        {"contarPendientesPorTrabajador (private read)",
         "a query of the month's records by fecha >= and <=, which the record calendar's estadosDelMes sends "
         "for whoever sees the records; the count is made on the device"},
        {"countWorkerRecords (private read)",
         "a query of w1's records by workerUid in his keys, the filter the calendar's estadosPorDia (by worker) "
         "sends for whoever sees the records, and documents w1 himself reads as his own; then counts of their "
         "positions by registroId, documents the map's deEmpresaFiltradas reads whole"},
        {"loadCleanupTargets (private read)",
         "a query of every worker document, which the record review's context (and the worker list) send for "
         "whoever sees the records or workers"},
        {"EmpresaRecordCleanupService::contarTodo (private read)",
         "counts of every record and position: the same documents the map's deEmpresaFiltradas (no start day) "
         "and the calendar's queries by fecha return to whoever sees the records, so a refusal of the bare "
         "count would hide nothing"},
    };
    return gaps;
}

TEST(AccessMatrix, EveryOperationByEveryActorInBothCompanies)
{
    // A refused call leaves the world as it was (checked below), so the next
    // cell reuses it; a call that went through gets the next cell a fresh one.
    std::unique_ptr<World> world;
    for (const Operation& op : operations()) {
        // A row left out on the server must still disagree somewhere, or it
        // is taken off the list.
        const bool gap = World::onServer() && serverGaps().contains(QString::fromLatin1(op.name));
        bool disagrees = false;
        for (const QString& empresa : {QStringLiteral("A"), QStringLiteral("B")}) {
            const QStringList& allowed = empresa == QLatin1String("A") ? op.allowedInA : op.allowedInB;
            // On the server, the requests of each allowed actor's run.
            QList<QPair<QString, QList<QCborMap>>> recordings;
            for (const QString& actor : kActors) {
                if (!world)
                    world = std::make_unique<World>();
                world->actAs(actor);
                const qint64 commits = world->commits();
                const QStringList files = world->files();
                const int mails = g_mailsSent;
                const std::string cell =
                    std::string(op.name) + " by " + actor.toStdString() + " in " + empresa.toStdString();
                bool went = false;
                QString refusal;
                if (World::onServer())
                    ServerWorld::instance().startRecording();
                try {
                    went = testsupport::run(op.call(*world, empresa));
                } catch (const AppException& e) {
                    refusal = e.code() + QStringLiteral(": ") + e.message();
                    EXPECT_TRUE(e.code() == QLatin1String("permission-denied")
                                || e.code() == QLatin1String("unauthenticated"))
                        << cell << ": " << refusal.toStdString();
                } catch (const cloud::StoreError& e) {
                    // The server refused what the device let through.
                    refusal = QStringLiteral("store ") + e.code() + QStringLiteral(": ") + QString::fromUtf8(e.what());
                    EXPECT_TRUE(e.code() == QLatin1String("permission-denied")
                                || e.code() == QLatin1String("unauthenticated"))
                        << cell << ": " << refusal.toStdString();
                } catch (const std::exception& e) {
                    refusal = QString::fromUtf8(e.what());
                    ADD_FAILURE() << cell << " failed: " << e.what();
                }
                // A PIN or sign-in sent by a call that was then refused has
                // still changed who the connection is.
                bool newSpeaker = false;
                if (World::onServer()) {
                    QList<QCborMap> sent = ServerWorld::instance().stopRecording();
                    const QList<QCborMap> replayed = replayable(sent);
                    newSpeaker = replayed.size() != sent.size();
                    if (went && allowed.contains(actor))
                        recordings.append({actor, replayed});
                }
                if (gap) {
                    // Not judged yet on the server (serverGaps says why).
                    disagrees = disagrees || went != allowed.contains(actor)
                                || (!went && (world->commits() != commits || world->files() != files));
                } else if (allowed.contains(actor)) {
                    EXPECT_TRUE(went) << cell << " must be allowed; refused with " << refusal.toStdString();
                } else {
                    EXPECT_FALSE(went) << cell << " must be refused";
                    EXPECT_EQ(world->commits(), commits) << cell << " wrote to the store";
                    EXPECT_EQ(world->files(), files) << cell << " changed stored files";
                    EXPECT_EQ(g_mailsSent, mails) << cell << " sent mail";
                }
                // On the server a world that the call left as it was serves
                // the next cell too; the actor's connection is made anew, as
                // a PIN login may have made it that worker's.
                const bool changed = world->commits() != commits || world->files() != files;
                if (World::onServer() && (went || newSpeaker) && !changed)
                    ServerWorld::instance().forgetConnection(actor);
                else if (went || changed)
                    world.reset();
            }
            // A hostile client with a refused actor's key sends what each
            // allowed actor's run sent: the server refuses it and keeps
            // what it must not give a worker.
            for (const QString& actor : kActors) {
                if (allowed.contains(actor))
                    continue;
                for (const auto& [who, requests] : recordings) {
                    if (!world)
                        world = std::make_unique<World>();
                    const qint64 commits = world->commits();
                    const QStringList files = world->files();
                    const std::string cell = std::string(op.name) + " in " + empresa.toStdString() + ": "
                                             + who.toStdString() + "'s requests sent by " + actor.toStdString();
                    const ServerWorld::Replay r = ServerWorld::instance().replay(actor, requests);
                    if (!hostileGaps().contains(QString::fromLatin1(op.name))) {
                        EXPECT_FALSE(hostileReplayWent(r)) << cell << " must be refused";
                        EXPECT_EQ(world->commits(), commits) << cell << " wrote to the store";
                        EXPECT_EQ(world->files(), files) << cell << " changed stored files";
                    }
                    const QStringList leaks = leaksToWorker(actor, r.answers + r.pushes);
                    EXPECT_TRUE(leaks.isEmpty())
                        << cell << " was answered " << leaks.join(QStringLiteral("; ")).toStdString();
                    if (world->commits() != commits || world->files() != files)
                        world.reset();
                }
            }
        }
        EXPECT_TRUE(!gap || disagrees) << op.name << " agrees with the table on the server: take it off serverGaps";
    }
}

// Who acts is recorded from the identity, never from the caller: the
// approver of one record, the editor of its times (a supervisor signed in by
// PIN records "worker:{id}"), the bulk approver and the creator of a company.
TEST(AccessMatrix, ReviewActorsComeFromTheIdentity)
{
    World world;
    auto& db = cloud::Database::instance();
    const auto r1 = [&] { return testsupport::run(db.doc(QStringLiteral("empresas/A/registros/r1")).get()).data(); };
    world.actAs(kSupervisor);
    testsupport::run(
        RegistroService().aprobarRegistro(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("ok")));
    EXPECT_EQ(r1().value(QStringLiteral("aprobadoPor")).toString(), kSupervisor);
    world.actAs(kSuperUser);
    testsupport::run(
        RegistroService().rechazarRegistro(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("no")));
    EXPECT_EQ(r1().value(QStringLiteral("rechazadoPor")).toString(), kSuperUser);
    testsupport::run(RegistroService().corregirHoras(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("9:00"),
                                                     QStringLiteral("17:00"), QString(), 0));
    EXPECT_EQ(r1().value(QStringLiteral("editadoPor")).toString(), kSuperUser);

    // The PIN worker made a supervisor of A approves as "worker:pinw".
    testsupport::run(db.doc(QStringLiteral("empresas/A"))
                         .update({{QStringLiteral("adminWorkerIds"), QVariantList{QStringLiteral("pinw")}}}));
    world.actAs(kPinWorker);
    testsupport::run(
        RegistroService().aprobarRegistro(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("ok")));
    EXPECT_EQ(r1().value(QStringLiteral("aprobadoPor")).toString(), QStringLiteral("worker:pinw"));
}

// An approval is recorded under the identity whose right was used, and a
// signed-in account that is not the worker of the supervisor's PIN session
// still open on the device gains nothing from it.
TEST(AccessMatrix, ApprovalsNameWhoseRightWasUsed)
{
    World world;
    auto& db = cloud::Database::instance();
    const auto r1 = [&] { return testsupport::run(db.doc(QStringLiteral("empresas/A/registros/r1")).get()).data(); };
    // pinw supervises A by his PIN session; his document names the address
    // pablo@x.com.
    testsupport::run(db.doc(QStringLiteral("empresas/A"))
                         .update({{QStringLiteral("adminWorkerIds"), QVariantList{QStringLiteral("pinw")}}}));
    testsupport::run(db.doc(QStringLiteral("empresas/A/trabajadores/pinw"))
                         .update({{QStringLiteral("uid"), QStringLiteral("pablo@x.com")}}));
    const auto aprobar = [] {
        RegistroService registros;
        testsupport::run(registros.aprobarRegistro(QStringLiteral("A"), QStringLiteral("r1"), QStringLiteral("ok")));
    };

    const struct {
        const char* account;  // signed in beside pinw's session ("" for none)
        const char* email;
        bool verified;
        const char* approver;  // recorded, or "" when refused
    } cases[] = {
        {"noprof", "noprof@x.com", true, ""},  // no rights of its own, another person's session
        {"unv", "pablo@x.com", false, ""},  // pinw's address, never verified
        {"pablo", "pablo@x.com", true, "worker:pinw"},  // pinw's own account: the session's right, his name
        {"", "", false, "worker:pinw"},  // the session alone
        {"sup", "sup@x.com", true, "sup"},  // an account with the right itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        world.actAs(kPinWorker);
        if (*c.account)
            world.signInBeside(QString::fromLatin1(c.account), QString::fromLatin1(c.email), c.verified);
        testsupport::run(db.doc(QStringLiteral("empresas/A/registros/r1"))
                             .update({{QStringLiteral("estado"), QStringLiteral("pendiente")},
                                      {QStringLiteral("aprobadoPor"), cloud::nullValue()}}));
        const QVariantMap before = r1();
        if (!*c.approver) {
            EXPECT_THROW(aprobar(), AppException);
            EXPECT_EQ(r1(), before);
            EXPECT_FALSE(
                testsupport::run(PermissionService::getCompanyPermissions(QStringLiteral("A"))).canApproveRecords)
                << "a screen must not offer it either";
        } else {
            aprobar();
            EXPECT_EQ(r1().value(QStringLiteral("aprobadoPor")).toString(), QString::fromLatin1(c.approver));
        }
    }
}

// The company report goes to the address the company stores, read after
// the rights check; nothing a caller holds names another recipient.
TEST(AccessMatrix, CompanyReportGoesToTheStoredAddress)
{
    World world;
    QStringList recipients;
    EmailService::Dependencies deps;
    deps.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QString::fromLatin1("127.0.0.1");
        s.account = QString::fromLatin1("mailer@x.test");
        s.password = QString::fromLatin1("pw");
        co_return s;
    };
    deps.transport = [&recipients](const platform::SmtpSettings&, const platform::MailMessage& m) {
        recipients.append(m.to.address);
        return QString::fromLatin1("250 OK");
    };
    deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
    world.actAs(kOwner);
    EmailService mailer(deps);
    testsupport::run(mailer._enviarReporteEmpresaPorPeriodo(QStringLiteral("A"), kMarch));
    testsupport::run(mailer.enviarReporteAutomaticoEmpresa(QStringLiteral("A"), kMarch));
    EXPECT_EQ(recipients, (QStringList{QStringLiteral("jefe@a.test"), QStringLiteral("jefe@a.test")}));
}

// Who acts is recorded from the identity, never from the caller: the bulk
// approver and the creator of a company.
TEST(AccessMatrix, ActorComesFromTheIdentity)
{
    World world;
    world.actAs(kSuperUser);
    EXPECT_EQ(
        testsupport::run(RegistroService().aprobarPendientesPorTrabajador(
            QStringLiteral("A"), QStringLiteral("2026-03-31"), QStringLiteral("2026-03-01"), {QStringLiteral("w1")})),
        1);
    const QVariantMap r1 =
        testsupport::run(cloud::Database::instance().doc(QStringLiteral("empresas/A/registros/r1")).get()).data();
    EXPECT_EQ(r1.value(QStringLiteral("aprobadoPor")).toString(), kSuperUser);

    world.actAs(kSupOwnsC);
    EmpresaCreationService::NuevaEmpresa nueva;
    nueva.nombre = QStringLiteral("Ñandú");
    nueva.emailAdmin = QStringLiteral("jefe@x.com");
    nueva.superAdminUid = kOwner;  // ignored: the creator owns what it creates
    const auto creada = testsupport::run(EmpresaCreationService().crearEmpresa(nueva));
    EXPECT_TRUE(creada.id.startsWith(QStringLiteral("NAN"))) << creada.id.toStdString();
    auto& db = cloud::Database::instance();
    const QVariantMap doc = testsupport::run(db.doc(QStringLiteral("empresas/") + creada.id).get()).data();
    EXPECT_EQ(doc.value(QStringLiteral("superAdminUid")).toString(), kSupOwnsC);
    EXPECT_EQ(texts(doc.value(QStringLiteral("admins"))), QStringList{kSupOwnsC});
    const QVariantMap perfil = testsupport::run(db.doc(QStringLiteral("users/supc/perfil/data")).get()).data();
    EXPECT_TRUE(texts(perfil.value(QStringLiteral("empresasAdmin"))).contains(creada.id));
    // The creator owns the new company and nothing more in A.
    EXPECT_TRUE(testsupport::run(PermissionService::getCompanyPermissions(creada.id)).canEditCompanySettings);
    EXPECT_FALSE(
        testsupport::run(PermissionService::getCompanyPermissions(QStringLiteral("A"))).canEditCompanySettings);

    // The legacy "owner" role is kept when its holder creates a company.
    world.actAs(kLegacyOwner);
    testsupport::run(EmpresaCreationService().crearEmpresa(nueva));
    EXPECT_EQ(testsupport::run(db.doc(QStringLiteral("users/legacy/perfil/data")).get())
                  .value(QStringLiteral("rol"))
                  .toString(),
              QStringLiteral("owner"));
}

}  // namespace

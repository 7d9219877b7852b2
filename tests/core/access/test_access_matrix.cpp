// Who may do what, for every service operation that writes or reads private
// data: eight actors against company A and company B. Each cell runs on a
// fresh copy of the same small world; a refusal must raise and write nothing,
// an allowed call must go through.
//
// Adding a service operation (a new screen's write): add one row to
// operations() with the actors allowed in A and in B. The actors and the
// world are described in World::seed.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/admin_audit_service.h"
#include "services/admin_role_service.h"
#include "services/company/categoria_service.h"
#include "services/company/empresa_deletion_service.h"
#include "services/company/empresa_record_cleanup_service.h"
#include "services/company/empresa_settings_service.h"
#include "services/company/super_admin_profile_service.h"
#include "services/empresa_creation_service.h"
#include "services/firestore_sync_service.h"
#include "services/membership_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/permission_service.h"
#include "services/pin_attempt_service.h"
#include "services/records/registro_review_service.h"
#include "services/registro_service.h"
#include "services/reports/email_service.h"
#include "services/reports/reporte_mensual_service.h"
#include "services/storage_service.h"
#include "services/ubicaciones_mapa_service.h"
#include "services/worker_profile_service.h"
#include "services/worker_record_cleanup_service.h"
#include "services/workers/cambio_empresa_service.h"
#include "services/workers/trabajador_admin_service.h"

#include "platform/storage/local_file_storage.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

using namespace accesstest;

namespace {

// The eight actors.
const QString kPinWorker = QStringLiteral("pin");  // PIN session of worker "pinw" in A, no account
const QString kNoProfile = QStringLiteral("noprof");  // an account with no profile
const QString kWorker = QStringLiteral("wacc");  // worker w1 of A with an account
const QString kSupervisor = QStringLiteral("sup");  // supervisor of A
const QString kSupOwnsC = QStringLiteral("supc");  // supervisor of A who owns company C
const QString kSuperUser = QStringLiteral("su");  // super user of A, default permissions
const QString kOwner = QStringLiteral("owner");  // owner of A
const QString kLegacyOwner = QStringLiteral("legacy");  // profile role "owner", owns B

const QStringList kActors{kPinWorker, kNoProfile, kWorker, kSupervisor, kSupOwnsC, kSuperUser, kOwner, kLegacyOwner};

// Messages the report mailer handed to its transport; a refusal sends none.
int g_mailsSent = 0;

class World {
public:
    World()
    {
        AuthProvider::resetForTesting();
        backend_ = std::make_shared<ScriptedBackend>();
        db_ = cloud::Database::create(backend_);
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        storage_ = std::make_shared<platform::LocalFileStorage>(dir_.filePath(QStringLiteral("storage")));
        scopedStorage_ = std::make_unique<platform::ScopedService<platform::FileStorage>>(storage_);
        seed();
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
        // Written straight into the storage folder: the storage layer's own
        // durable writes cost a disk flush each, too slow for every cell.
        const auto place = [&](const QString& path, const QByteArray& bytes) {
            const QString file = dir_.filePath(QStringLiteral("storage/") + path);
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        };
        for (const char* e : {"A", "B"}) {
            const QString id = QString::fromLatin1(e);
            place(QStringLiteral("empresas/%1/logo_dark.png").arg(id), encoded("PNG"));
            place(QStringLiteral("trabajadores/%1/w1/foto.jpg").arg(id), encoded("JPEG"));
        }
    }
    ~World()
    {
        scopedStorage_.reset();
        scopedAccounts_.reset();
        scopedDb_.reset();
        AuthProvider::resetForTesting();
    }

    void actAs(const QString& actor)
    {
        AuthProvider::resetForTesting();
        accounts_->user.reset();
        if (actor == kPinWorker) {
            AuthProvider::workerId = QStringLiteral("pinw");
            AuthProvider::empresaId = QStringLiteral("A");
            AuthProvider::sesionIniciada = true;
            return;
        }
        platform::AccountUser u;
        u.uid = actor;
        u.email = actor + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts_->user = u;
    }

    int commits() const
    {
        return backend_->commits;
    }
    QStringList files() const
    {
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
        batch_->set(db_->doc(path), data);
    }

    void seed()
    {
        cloud::WriteBatch batch = db_->batch();
        batch_ = &batch;
        put("empresas/A", {{"nombre", "A"},
                           {"codigo", "AAA0001"},
                           {"superAdminUid", kOwner},
                           {"emailAdmin", "jefe@a.test"},
                           {"admins", QVariantList{kOwner, kSupervisor, kSupOwnsC}},
                           {"pendingAdminEmails", QVariantList{"wacc@x.com", "invitado@x.com"}}});
        put("empresas/B", {{"nombre", "B"},
                           {"codigo", "BBB0001"},
                           {"ownerUid", kLegacyOwner},
                           {"emailAdmin", "jefe@b.test"},
                           {"admins", QVariantList{kLegacyOwner}},
                           {"pendingAdminEmails", QVariantList{"wacc@x.com", "invitado@x.com"}}});
        put("empresas/C", {{"nombre", "C"}, {"superAdminUid", kSupOwnsC}, {"admins", QVariantList{kSupOwnsC}}});
        // Another company of A's owner, where w1 has no document yet.
        put("empresas/D", {{"nombre", "D"}, {"superAdminUid", kOwner}, {"admins", QVariantList{kOwner}}});
        put("empresas/D/categorias/k1", {{"nombre", "Camarero"}, {"activo", true}});
        // The top-level categories, which belong to no company.
        put("categorias/g1", {{"nombre", "General"}, {"activo", true}, {"isActive", true}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"uid", kWorker}, {"activo", true}, {"pin", "1234"}});
        put("empresas/A/trabajadores/pinw", {{"nombre", "Pablo"}, {"activo", true}, {"pin", "5678"}});
        put("empresas/B/trabajadores/w1", {{"nombre", "Bea"}, {"uid", "someone"}, {"activo", true}, {"pin", "1234"}});
        put("empresas/A/members/su", {{"uid", kSuperUser},
                                      {"role", "superUser"},
                                      {"status", "active"},
                                      {"permissions", CompanyMemberPermissions{}.toMap().toMap()}});
        for (const char* e : {"A", "B"}) {
            const QString registros = QStringLiteral("empresas/%1/registros/").arg(QLatin1String(e));
            put(registros + "r1", {{"workerUid", "w1"}, {"fecha", "2026-03-10"}, {"estado", "pendiente"}});
            // Worked time of March for the reports.
            put(registros + "r2", {{"workerUid", "w1"},
                                   {"fecha", "2026-03-11"},
                                   {"estado", "aprobado"},
                                   {"horaEntrada", "08:00"},
                                   {"horaSalida", "16:00"},
                                   {"horasReales", 8.0}});
        }
        put("users/wacc/perfil/data", {{"rol", "worker"}, {"empresasTrabajo", QVariantList{"A"}}});
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("users/supc/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "C"}}});
        put("users/su/perfil/data", {{"rol", "worker"}, {"membershipCompanyIds", QVariantList{"A"}}});
        put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("users/legacy/perfil/data", {{"rol", "owner"}, {"empresasAdmin", QVariantList{"B"}}});
        put("users/target/perfil/data",
            {{"rol", "worker"}, {"email", "target@x.com"}, {"emailLowercase", "target@x.com"}});
        testsupport::run(batch.commit());
        batch_ = nullptr;
    }

    cloud::WriteBatch* batch_ = nullptr;

    QTemporaryDir dir_;
    std::shared_ptr<ScriptedBackend> backend_;
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    std::shared_ptr<platform::LocalFileStorage> storage_;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedStorage_;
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

QList<Operation> operations()
{
    const QStringList admins{kOwner};  // may manage administrators of A
    const QStringList adminsB{kLegacyOwner};
    const QStringList editWorkersA{kSupervisor, kSupOwnsC, kSuperUser, kOwner};
    const QStringList approveA = editWorkersA;  // one record at a time
    const QStringList viewRecordsA = editWorkersA;  // the default super user may see reports
    const QStringList everyAccount{kNoProfile, kWorker, kSupervisor, kSupOwnsC, kSuperUser, kOwner, kLegacyOwner};
    const QStringList withProfile{kWorker, kSupervisor, kSupOwnsC, kSuperUser, kOwner, kLegacyOwner};
    const QStringList superAdministrators{kSupOwnsC, kOwner, kLegacyOwner};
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
        {"activatePendingWorkerSupervisorAccess",
         [](World&, QString e) -> QCoro::Task<bool> {
             AdminRoleService adminRoleService;
             co_return co_await adminRoleService.activatePendingWorkerSupervisorAccess(
                 QString::fromLatin1("wacc@x.com"), e, QString::fromLatin1("w1"));
         },
         // Only the invited, verified account, for a worker that exists there.
         {kWorker},
         {kWorker}},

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
        {"aprobarRegistro", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.aprobarRegistro(e, QString::fromLatin1("r1"),
                                                      QString::fromLatin1("Aprobar registro"));
         }),
         approveA, adminsB},
        {"rechazarRegistro", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.rechazarRegistro(e, QString::fromLatin1("r1"),
                                                       QString::fromLatin1("fuera de turno"));
         }),
         approveA, adminsB},
        {"corregirHoras",
         raising([](World&, QString e) -> QCoro::Task<> {
             RegistroService registroService;
             co_await registroService.corregirHoras(e, QString::fromLatin1("r1"), QString::fromLatin1("8:00"),
                                                    QString::fromLatin1("16:30"), QString(), 0);
         }),
         {kSuperUser, kOwner},
         adminsB},
        {"cargarContexto of the record review (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroReviewService registroReviewService;
             co_await registroReviewService.cargarContexto(e);
         }),
         approveA, adminsB},
        {"UbicacionesMapaService::deEmpresa (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await UbicacionesMapaService::deEmpresa(e, QString::fromLatin1("2026-03-10"));
         }),
         approveA, adminsB},
        {"UbicacionesMapaService::deEmpresaFiltradas (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             co_await UbicacionesMapaService::deEmpresaFiltradas(e, QString::fromLatin1("w1"), QDate(2026, 3, 1),
                                                                 QString::fromLatin1("todos"));
         }),
         approveA, adminsB},
        {"estadosDelMes (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroReviewService registroReviewService;
             co_await registroReviewService.estadosDelMes(e, 2026, 3);
         }),
         approveA, adminsB},
        {"escucharDia (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             RegistroReviewService registroReviewService;
             cloud::ListenerRegistration r = co_await registroReviewService.escucharDia(
                 e, QString::fromLatin1("2026-03-10"), [](const auto&) {}, [](const auto&) {});
             r.remove();
         }),
         approveA, adminsB},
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
         QStringList(approveA) << kWorker, adminsB},
        {"ReporteMensualService::cargarEmpresa (own PIN session)", raising([](World&, QString e) -> QCoro::Task<> {
             ReporteMensualService reporteMensualService;
             co_await reporteMensualService.cargarEmpresa(e, QString::fromLatin1("pinw"));
         }),
         QStringList(approveA) << kPinWorker, adminsB},
        {"ReporteMensualService::calcularReporte (w1's records)", raising([](World&, QString e) -> QCoro::Task<> {
             ReporteMensualService reporteMensualService;
             co_await reporteMensualService.calcularReporte(
                 std::nullopt, e, PayrollCycleService::periodHolding(PayrollCycleConfig{}, QDate(2026, 3, 10)),
                 QString::fromLatin1("w1"), std::nullopt);
         }),
         QStringList(approveA) << kWorker, adminsB},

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

        // The top-level categories: the super administrator's (the profile
        // role, "owner" included), whatever company is at hand; no company
        // right opens them.
        {"CategoriaService::crear on the top-level collection", raising([](World&, QString) -> QCoro::Task<> {
             CategoriaService categoriaService(std::nullopt);
             co_await categoriaService.crear(QString::fromLatin1("Camarero"), 0xFF3B82F6);
         }),
         superAdministrators, superAdministrators},
        {"CategoriaService::setActiva on the top-level collection", raising([](World&, QString) -> QCoro::Task<> {
             CategoriaService categoriaService(std::nullopt);
             co_await categoriaService.setActiva(QString::fromLatin1("g1"), false);
         }),
         superAdministrators, superAdministrators},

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
         editWorkersA, adminsB},
        {"subirFotoTrabajador (worker w1)", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirFotoTrabajador(e, QString::fromLatin1("w1"), w.picture());
         }),
         // Whoever edits workers there, or w1 himself (his account).
         QStringList(editWorkersA) << kWorker, adminsB},
        {"eliminarFotoTrabajador (worker w1)", raising([](World&, QString e) {
             return StorageService::eliminarFotoTrabajador(e, QString::fromLatin1("w1"));
         }),
         QStringList(editWorkersA) << kWorker, adminsB},
        {"subirFotoTrabajador (own PIN session)", raising([](World& w, QString e) -> QCoro::Task<> {
             co_await StorageService::subirFotoTrabajador(e, QString::fromLatin1("pinw"), w.picture());
         }),
         QStringList(editWorkersA) << kPinWorker, adminsB},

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

        {"WorkerProfileService::cargarPerfil of w1 (private read)", raising([](World&, QString e) -> QCoro::Task<> {
             WorkerProfileService workerProfileService;
             co_await workerProfileService.cargarPerfil(e, QString::fromLatin1("w1"));
         }),
         QStringList(editWorkersA) << kWorker, adminsB},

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
         QStringList{kPinWorker} + editWorkersA, QStringList{kLegacyOwner}},
        {"TrabajadorAdminService::_persistirDatosPersonalesTrabajador (pinw's e-mail to another account)",
         raising([](World&, QString e) -> QCoro::Task<> {
             TrabajadorAdminService service(e);
             co_await service._persistirDatosPersonalesTrabajador(
                 QString::fromLatin1("pinw"), QString::fromLatin1("Pablo"), QString::fromLatin1("owner@x.com"));
         }),
         editWorkersA, QStringList{kLegacyOwner}},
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
         editWorkersA, adminsB},

        // Reports: every worker's hours for whoever views the company's
        // records; one worker's report also for that worker himself.
        {"EmailService::_enviarReporteEmpresaPorPeriodo (company report)",
         sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer._enviarReporteEmpresaPorPeriodo(e, kMarch);
         }),
         viewRecordsA, adminsB},
        {"EmailService::enviarReporteAutomaticoEmpresa (close and its run)",
         sending([](World&, QString e) -> QCoro::Task<> {
             const cloud::DocumentReference ref = cloud::Database::instance().doc(QString::fromLatin1("empresas/") + e);
             const cloud::DocumentSnapshot snap = co_await ref.get();
             const QVariantMap data = snap.data();
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteAutomaticoEmpresa(data, e, kMarch);
         }),
         viewRecordsA, adminsB},
        {"EmailService::enviarReporteManual (company settings)", sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteManual(3, 2026, e);
         }),
         viewRecordsA, adminsB},
        {"EmailService::enviarReporteIndividual (worker w1)", sending([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.enviarReporteIndividual(2026, e, QString::fromLatin1("es"), 3, QString::fromLatin1("w1"));
         }),
         QStringList(viewRecordsA) << kWorker, adminsB},
        {"EmailService::generarAdjuntoReporteIndividual (worker w1: export, preview)",
         raising([](World&, QString e) -> QCoro::Task<> {
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), QString::fromLatin1("w1"),
                                                             2026, 3);
         }),
         QStringList(viewRecordsA) << kWorker, adminsB},
        {"EmailService::generarAdjuntoReporteIndividual (by account uid)",
         raising([](World&, QString e) -> QCoro::Task<> {
             // w1's account in A, another account's worker in B.
             const QString uid = QString::fromLatin1(e == QLatin1String("A") ? "wacc" : "someone");
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), uid, 2026, 3);
         }),
         QStringList(viewRecordsA) << kWorker, adminsB},
        {"EmailService::generarAdjuntoReporteIndividual (own PIN session)",
         raising([](World&, QString e) -> QCoro::Task<> {
             const QString worker = QString::fromLatin1(e == QLatin1String("A") ? "pinw" : "w1");
             EmailService mailer = reportMailer();
             co_await mailer.generarAdjuntoReporteIndividual(e, QString::fromLatin1("es"), worker, 2026, 3);
         }),
         QStringList(viewRecordsA) << kPinWorker, adminsB},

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
        {"crearEmpresa (owned by its creator)", raising([](World&, QString) -> QCoro::Task<> {
             EmpresaCreationService::NuevaEmpresa nueva;
             nueva.nombre = QString::fromLatin1("Nueva");
             nueva.emailAdmin = QString::fromLatin1("jefe@x.com");
             EmpresaCreationService empresaCreationService;
             co_await empresaCreationService.crearEmpresa(nueva);
         }),
         everyAccount, everyAccount},
    };
}

TEST(AccessMatrix, EveryOperationByEveryActorInBothCompanies)
{
    // A refused call leaves the world as it was (checked below), so the next
    // cell reuses it; a call that went through gets the next cell a fresh one.
    std::unique_ptr<World> world;
    for (const Operation& op : operations()) {
        for (const QString& empresa : {QStringLiteral("A"), QStringLiteral("B")}) {
            const QStringList& allowed = empresa == QLatin1String("A") ? op.allowedInA : op.allowedInB;
            for (const QString& actor : kActors) {
                if (!world)
                    world = std::make_unique<World>();
                world->actAs(actor);
                const int commits = world->commits();
                const QStringList files = world->files();
                const int mails = g_mailsSent;
                const std::string cell =
                    std::string(op.name) + " by " + actor.toStdString() + " in " + empresa.toStdString();
                bool went = false;
                QString refusal;
                try {
                    went = testsupport::run(op.call(*world, empresa));
                } catch (const AppException& e) {
                    refusal = e.code() + QStringLiteral(": ") + e.message();
                    EXPECT_TRUE(e.code() == QLatin1String("permission-denied")
                                || e.code() == QLatin1String("unauthenticated"))
                        << cell << ": " << refusal.toStdString();
                }
                if (allowed.contains(actor)) {
                    EXPECT_TRUE(went) << cell << " must be allowed; refused with " << refusal.toStdString();
                } else {
                    EXPECT_FALSE(went) << cell << " must be refused";
                    EXPECT_EQ(world->commits(), commits) << cell << " wrote to the store";
                    EXPECT_EQ(world->files(), files) << cell << " changed stored files";
                    EXPECT_EQ(g_mailsSent, mails) << cell << " sent mail";
                }
                if (went || world->commits() != commits || world->files() != files)
                    world.reset();
            }
        }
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

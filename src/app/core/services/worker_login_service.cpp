/*
 * Carries a worker's login on a device: it loads the company and its workers, checks the PIN,
 * works out the supervisor state, links the company to the signed-in profile and saves the
 * session. verificarPin has to come before tocarPerfil, since an accepted PIN is noted in
 * pinAceptado_ and tocarPerfil uses that note up. The PIN check answers a malformed id and a
 * missing or deactivated company or worker with the same exception. Biometrics are switched on
 * through the PIN check; later biometric logins rest on a flag in the preferences and on
 * PinAttemptService.
 */
#include "services/worker_login_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/empresa_model.h"
#include "models/stored_value.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/store_error.h"
#include "services/admin_role_service.h"
#include "services/auth_service.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"
#include "services/server_link.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

const UserText WorkerLoginService::kEmpresaNoDisponible = &AppTexts::empresaNoDisponible;
const UserText WorkerLoginService::kDemasiadosIntentos = &AppTexts::demasiadosIntentosPin;
const UserText WorkerLoginService::kHintPendiente = &AppTexts::promocionPendienteHint;
const UserText WorkerLoginService::kHintPendienteOtraCuenta = &AppTexts::promocionPendienteOtraCuentaHint;

namespace {

const QLoggingCategory& lc()
{
    return logChannel("WorkerLogin");
}

// Tells whether the list stored under `key` contains exactly this text; case and blanks count. A
// field that is not a list gives false, elements that are not texts are passed over, and an empty
// value never matches, even when the list holds an empty text.
bool holds(const QVariantMap& data, const QString& key, const QString& value)
{
    if (value.isEmpty())
        return false;
    const QVariant list = data.value(key);
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList)
        return false;
    for (const QVariant& v : list.toList())
        if (v.typeId() == QMetaType::QString && v.toString() == value)
            return true;
    return false;
}

// One of the three owner fields is enough. The stored value is trimmed here but `uid` is not, so
// the caller passes it trimmed, as supervisorConfirmado does.
bool ownerKeyIs(const QVariantMap& data, const QString& uid)
{
    for (const QString& key :
         {QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"), QStringLiteral("legacySuperAdminUid")}) {
        const QVariant v = data.value(key);
        if (v.typeId() == QMetaType::QString && !uid.isEmpty() && v.toString().trimmed() == uid)
            return true;
    }
    return false;
}

// Despite its name it is applied to company documents here. Only a stored boolean false
// deactivates; a missing field counts as active.
bool trabajadorDesactivado(const QVariantMap& data)
{
    const QVariant activo = data.value(QStringLiteral("activo"));
    return activo.typeId() == QMetaType::Bool && !activo.toBool();
}

// An id the login was given: one that names no document is a company this
// device cannot use.
template <typename Id> Id requireId(const QString& text)
{
    std::optional<Id> id = Id::from(text);
    if (!id)
        throw AppException(WorkerLoginService::kEmpresaNoDisponible, QStringLiteral("permission-denied"));
    return *std::move(id);
}

// A document the PIN check reads before the PIN: on a server a shared
// clock-in device may not read a deactivated or missing worker, which is
// the same answer as finding him so.
QCoro::Task<cloud::DocumentSnapshot> leerAntesDelPin(cloud::DocumentReference ref)
{
    try {
        // Awaited inside the try, so that an error of the read itself reaches the catch below.
        co_return co_await ref.get();
    } catch (const cloud::StoreError& e) {
        if (e.code() == QLatin1String(cloud::errc::PermissionDenied))
            throw AppException(WorkerLoginService::kEmpresaNoDisponible, QStringLiteral("permission-denied"));
        // Other store errors keep their own code, so a failed read is not shown as a company that
        // is unavailable.
        throw;
    }
}

}  // namespace

WorkerLoginService::WorkerLoginService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

// A malformed id or a missing company is no error here: the look goes back with its default values
// and the caller tests `existe` and `activa`.
QCoro::Task<EmpresaLoginLook> WorkerLoginService::cargarEmpresa(QString empresaId)
{
    EmpresaLoginLook look;
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        co_return look;
    auto db = db_;
    const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::empresa(*empresa)).get();
    if (!doc.exists())
        co_return look;
    const QVariantMap& d = doc.data();
    look.existe = true;
    look.activa = !trabajadorDesactivado(d);
    look.color = EmpresaModel::firstStoredColor(d);
    // The light logo is preferred. The dark one is taken only when the light one is missing, empty
    // or not a text.
    for (const QString& key : {QStringLiteral("logoLightUrl"), QStringLiteral("logoDarkUrl")}) {
        const QVariant v = d.value(key);
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) {
            look.logoUrl = v.toString();
            break;
        }
    }
    co_return look;
}

QCoro::Task<QList<TrabajadorLoginEntry>> WorkerLoginService::cargarTrabajadores(QString empresaId)
{
    const EmpresaLoginLook empresa = co_await cargarEmpresa(empresaId);
    // A deactivated company shows no workers, and its worker documents are not even queried.
    if (!empresa.existe || !empresa.activa)
        co_return {};
    auto db = db_;
    // The equality finds only documents that store true under "activo", so a worker document
    // without that field is not listed.
    const cloud::QuerySnapshot snap = co_await db->collection(QStringLiteral("empresas/%1/trabajadores").arg(empresaId))
                                          .whereEqualTo(QStringLiteral("activo"), true)
                                          .get();
    QList<TrabajadorLoginEntry> out;
    for (const cloud::DocumentSnapshot& doc : snap.docs()) {
        const QVariantMap& d = doc.data();
        // The try stands inside the loop, so a worker that cannot be read is logged and left out
        // while the rest of the list still shows.
        try {
            // Only the keys the list shows are taken; "pin" stays behind.
            out.append(TrabajadorLoginEntry{
                doc.id(), stored::text(d, QStringLiteral("uid")), stored::text(d, QStringLiteral("nombre")),
                stored::text(d, QStringLiteral("categoria")), stored::optText(d, QStringLiteral("fotoUrl"))});
        } catch (const std::exception& e) {
            qCWarning(lc()).noquote()
                << QStringLiteral("Trabajador %1 ilegible, omitido: %2").arg(doc.id(), QString::fromUtf8(e.what()));
        }
    }
    co_return out;
}

// Reads the company, then the worker, and only then looks at the PIN. False means a wrong PIN and
// nothing else; an unavailable company or worker and too many attempts are raised, so the screen
// can tell them apart. Besides its result, a success leaves a note for tocarPerfil and may replace
// the stored hash.
QCoro::Task<bool> WorkerLoginService::verificarPin(QString empresaId, QString workerId, QString pin)
{
    const CompanyId empresaAsked = requireId<CompanyId>(empresaId);
    const WorkerId workerAsked = requireId<WorkerId>(workerId);
    auto db = db_;
    const cloud::DocumentReference empresaRef = db->doc(FirestorePaths::empresa(empresaAsked));
    const cloud::DocumentSnapshot empresa = co_await leerAntesDelPin(empresaRef);
    if (!empresa.exists() || trabajadorDesactivado(empresa.data()))
        throw AppException(kEmpresaNoDisponible, QStringLiteral("permission-denied"));

    const cloud::DocumentReference ref = db->doc(FirestorePaths::trabajador(empresaAsked, workerAsked));
    const cloud::DocumentSnapshot worker = co_await leerAntesDelPin(ref);
    if (!worker.exists() || !stored::boolean(worker.data(), QStringLiteral("activo"), true))
        throw AppException(kEmpresaNoDisponible, QStringLiteral("permission-denied"));
    const QVariant guardado = worker.data().value(QStringLiteral("pin"));
    // The stored value is not what decides the PIN, which PinAttemptService checks. It serves to
    // see whether a new hash is due and to recognise the value again in the transaction.
    const QString valor = guardado.typeId() == QMetaType::QString ? guardado.toString() : QString();

    // A PIN of the wrong length never matches and is not compared.
    if (!PinHasher::isValidPin(pin))
        co_return false;
    // The one check with the shared attempt limit.
    PinAttemptService intentos(db);
    // An earlier acceptance ends before the new check starts, so a wrong PIN or an error raised by
    // the check leaves none behind.
    pinAceptado_.reset();
    const PinAttemptService::Result r = co_await intentos.verificarPin(empresaId, workerId, pin);
    if (r.outcome == PinAttemptService::Outcome::Throttled || r.outcome == PinAttemptService::Outcome::LockedOut)
        throw AppException(kDemasiadosIntentos, QStringLiteral("resource-exhausted"));
    // Any other outcome than an acceptance counts as a wrong PIN, so an outcome added later is
    // refused until it is handled here.
    if (r.outcome != PinAttemptService::Outcome::Accepted)
        co_return false;
    // The ids are noted exactly as given. tocarPerfil compares them as text, so it has to be
    // called with the same spelling: "w1" noted here does not match " w1" there.
    pinAceptado_ = std::make_pair(empresaId, workerId);

    // On a server the hash stays there: the device never writes one.
    if (!ServerLink::of(db) && PinHasher::needsRehash(valor)) {
        // Replaced only while the stored value is still the one just checked,
        // so a PIN changed meanwhile is never overwritten.
        const QString nuevo = PinHasher::hash(pin);
        // The captures of a coroutine lambda live in the function object, not in the coroutine's
        // frame. The object is therefore held in this local until the awaited transaction has
        // ended.
        std::function<QCoro::Task<>(cloud::Transaction&)> rehash = [ref, valor,
                                                                    nuevo](cloud::Transaction& tx) -> QCoro::Task<> {
            const cloud::DocumentSnapshot actual = co_await tx.get(ref);
            if (actual.exists() && actual.data().value(QStringLiteral("pin")).toString() == valor)
                tx.update(ref, {{QStringLiteral("pin"), nuevo}});
        };
        // The PIN is already accepted at this point, so a failed replacement is only logged. The
        // old value stays stored and the next login tries again.
        try {
            co_await db->runTransaction(rehash);
        } catch (const std::exception& e) {
            qCWarning(lc()).noquote()
                << QStringLiteral("No se pudo actualizar el PIN guardado: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    co_return true;
}

// Asks the stored company document, not what the screen already knows, whether the signed-in
// account is one of its admins or owners. No user, a malformed id and a missing or deactivated
// company all give false; an error of the read is raised.
QCoro::Task<bool> WorkerLoginService::supervisorConfirmado(QString empresaId)
{
    const QString uid = FirestoreSyncService::currentUid().value_or(QString()).trimmed();
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (uid.isEmpty() || !empresa)
        co_return false;
    auto db = db_;
    const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::empresa(*empresa)).get();
    if (!doc.exists() || trabajadorDesactivado(doc.data()))
        co_return false;
    co_return holds(doc.data(), QStringLiteral("admins"), uid) || ownerKeyIs(doc.data(), uid);
}

// Compares the signed-in account with the worker, first by uid and then by e-mail, since the
// worker's `uid` field may hold either an account uid or an address.
bool WorkerLoginService::esCuentaDelTrabajador(const TrabajadorLoginEntry& worker)
{
    const auto user = FirestoreSyncService::currentUser();
    if (!user)
        return false;
    const QString uid = user->uid.trimmed();
    if (uid.isEmpty())
        return false;
    if (uid == worker.id.trimmed() || uid == worker.uid.trimmed())
        return true;
    // An address that has not been verified does not show who owns the account, so the comparison
    // by e-mail stops here. A match by uid above does not need it.
    if (!user->emailVerified)
        return false;
    const auto workerEmail = AdminRoleService::normalizeEmail(worker.uid);
    // The worker's address must be there: two empty results would compare equal and match an
    // account without an address to a worker without one.
    return workerEmail && workerEmail == AdminRoleService::normalizeEmail(user->email);
}

// True only when this company is among the invitations just claimed. A missing user, or an account
// that is not the worker's, gives false before anything is claimed.
QCoro::Task<bool> WorkerLoginService::activarPromocionPendiente(QString empresaId, TrabajadorLoginEntry worker)
{
    // Called only for its exception: a malformed id is refused before the account is looked at.
    requireId<CompanyId>(empresaId);
    const auto user = FirestoreSyncService::currentUser();
    if (!user || !esCuentaDelTrabajador(worker))
        co_return false;
    AdminRoleService roles;
    const QStringList claimed =
        co_await roles.claimPendingAdminInvitations(user->email, user->displayName, user->uid, empresaId, worker.id);
    co_return claimed.contains(empresaId);
}

// Works in two stages. The company document first tells whether the worker is a supervisor or
// waiting to become one; then the signed-in account decides how much of that holds here. With
// nobody signed in the stored state is returned as it is, another person's account turns the first
// value off, and the worker's own account can also gain the right from its profile.
QCoro::Task<EstadoSupervisor> WorkerLoginService::resolverEstadoSupervisor(QString empresaId,
                                                                           TrabajadorLoginEntry worker)
{
    const CompanyId empresaAsked = requireId<CompanyId>(empresaId);
    auto db = db_;
    const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::empresa(empresaAsked)).get();
    // A missing company becomes an empty map, so the list tests below all come out false.
    const QVariantMap empresa = doc.exists() ? doc.data() : QVariantMap();
    const QString w = worker.id.trimmed();
    const auto email = AdminRoleService::normalizeEmail(worker.uid);
    // The linked account of the worker; a read this device may not make
    // leaves it unknown, which only hides the supervisor box.
    WorkerAdminIdentityResolution identidad;
    try {
        AdminRoleService roles(db);
        const QString workerId = worker.id;
        const std::optional<QString> identificador = worker.uid;
        identidad = co_await roles.resolveWorkerIdentity(empresaId, workerId, identificador);
    } catch (const std::exception&) {}
    QString r = identidad.uid.value_or(QString()).trimmed();
    // A worker "uid" that is no e-mail is the account uid itself.
    if (r.isEmpty() && !email)
        r = worker.uid.trimmed();

    // Three kinds of entry make him a supervisor: his document id among the admin workers, his
    // linked account among the admins, or his document id among the admins.
    bool activo = holds(empresa, QStringLiteral("adminWorkerIds"), worker.id)
                  || (!r.isEmpty() && holds(empresa, QStringLiteral("admins"), r))
                  || holds(empresa, QStringLiteral("admins"), w);
    bool pendiente = false;
    // Pending is looked up only when he is not active yet, so a worker found in both kinds of list
    // counts as active alone.
    if (!activo) {
        pendiente = holds(empresa, QStringLiteral("pendingAdminWorkerIds"), worker.id);
        if (!pendiente && email) {
            // Both addresses are normalised before they are compared, so a difference that
            // normalizeEmail removes does not hide a pending promotion.
            for (const QString& e : stored::textList(empresa, QStringLiteral("pendingAdminEmails")))
                if (AdminRoleService::normalizeEmail(e) == email)
                    pendiente = true;
        }
    }
    using Hint = EstadoSupervisor::Hint;
    // Fixed before the profile is read. A worker who is pending in the company and whose profile
    // lists it therefore comes back as true, pending, with the pending hint.
    const Hint base = activo ? Hint::activo : pendiente ? Hint::pendiente : Hint::ninguno;
    auto baseHint = [base] { return base; };

    const auto user = FirestoreSyncService::currentUser();
    if (!user || user->uid.trimmed().isEmpty())
        co_return EstadoSupervisor{activo || pendiente, pendiente, baseHint()};
    // Another person's account never gets the first value, even when the worker is an active
    // supervisor. A pending promotion is still reported, with the hint for the other account.
    if (!esCuentaDelTrabajador(worker))
        co_return EstadoSupervisor{false, pendiente, pendiente ? Hint::pendienteOtraCuenta : Hint::ninguno};
    // Read only once the account is known to be the worker's, so what another person's profile
    // holds cannot count for him.
    const cloud::DocumentSnapshot perfil =
        co_await db->doc(QStringLiteral("users/%1/perfil/data").arg(user->uid.trimmed())).get();
    if (perfil.exists()) {
        const QVariantMap& p = perfil.data();
        const QVariant rol = p.value(QStringLiteral("rol"));
        // The role "superAdmin" counts for whichever company is asked about, while "empresasAdmin"
        // has to list this one.
        if ((rol.typeId() == QMetaType::QString && rol.toString().trimmed() == QStringLiteral("superAdmin"))
            || holds(p, QStringLiteral("empresasAdmin"), empresaId))
            activo = true;
    }
    co_return EstadoSupervisor{activo || pendiente, pendiente, baseHint()};
}

// True only when the profile was created or extended. False covers both a refusal and a company
// that was already listed. The entry is taken by value because its uid is replaced below.
QCoro::Task<bool> WorkerLoginService::tocarPerfil(QString empresaId, TrabajadorLoginEntry worker)
{
    // Only the PIN just accepted opens the company to a profile, once.
    const bool pinDeEsteTrabajador =
        pinAceptado_ && pinAceptado_->first == empresaId && pinAceptado_->second == worker.id;
    // Cleared before the first wait and before any return, so the acceptance is spent even when a
    // later check refuses. Another try needs the PIN again.
    pinAceptado_.reset();
    const auto user = FirestoreSyncService::currentUser();
    if (!user || !pinDeEsteTrabajador)
        co_return false;
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    const std::optional<WorkerId> trabajador = WorkerId::from(worker.id);
    if (!empresa || !trabajador)
        co_return false;
    auto db = db_;
    // Whose worker this is comes from the stored document, not the entry.
    const cloud::DocumentSnapshot guardado = co_await db->doc(FirestorePaths::trabajador(*empresa, *trabajador)).get();
    if (!guardado.exists() || !stored::boolean(guardado.data(), QStringLiteral("activo"), true))
        co_return false;
    // Replaces the uid the caller passed in, so the account check that follows compares the
    // signed-in user with the stored worker. The entry's id needs no such step: it already matched
    // the accepted PIN.
    worker.uid = stored::text(guardado.data(), QStringLiteral("uid"));
    // Another person's profile never gains a company from this device.
    const std::optional<AccountUid> cuenta = AccountUid::from(user->uid.trimmed());
    if (!esCuentaDelTrabajador(worker) || !cuenta)
        co_return false;
    const cloud::DocumentReference ref = db->doc(FirestorePaths::perfil(*cuenta));
    const cloud::DocumentSnapshot perfil = co_await ref.get();
    if (!perfil.exists()) {
        QVariantMap nuevo;
        // An account without an address stores an explicit null, not an empty text.
        nuevo.insert(QStringLiteral("email"), user->email.isEmpty() ? cloud::nullValue() : QVariant(user->email));
        nuevo.insert(QStringLiteral("nombre"), user->displayName);
        nuevo.insert(QStringLiteral("rol"), QStringLiteral("worker"));
        // A profile created here starts with no company to administer and the role "worker"; a
        // supervisor's rights do not come from this method.
        nuevo.insert(QStringLiteral("empresasAdmin"), QVariantList());
        nuevo.insert(QStringLiteral("empresasTrabajo"), QVariantList{empresaId});
        // The store fills in the time, so a wrong clock on the device does not matter.
        nuevo.insert(QStringLiteral("fechaRegistro"), cloud::FieldValue::serverTimestamp());
        nuevo.insert(QStringLiteral("activo"), true);
        co_await ref.set(nuevo);
        qCInfo(lc()).noquote() << QStringLiteral("Perfil creado para %1 con empresa %2").arg(cuenta->value(), empresaId);
        co_return true;
    }
    // Already listed, so nothing is written and the answer is false.
    if (holds(perfil.data(), QStringLiteral("empresasTrabajo"), empresaId))
        co_return false;
    QVariantMap union_;
    // The union adds this one id without sending the whole list back, so a company added from
    // another device since the read above is kept.
    union_.insert(QStringLiteral("empresasTrabajo"), cloud::FieldValue::arrayUnion(QVariantList{empresaId}));
    co_await ref.update(union_);
    qCInfo(lc()).noquote() << QStringLiteral("Empresa %1 añadida al perfil del trabajador").arg(empresaId);
    co_return true;
}

// Saves the session first and the remembered choice after it, so an exception from saving the
// session leaves the remembered worker and company as they were. `recordar` steers both parts.
QCoro::Task<> WorkerLoginService::guardarSesion(QString empresaId, TrabajadorLoginEntry worker, bool supervisor,
                                                bool recordar)
{
    // A named argument: GCC 12 mishandles a braced temporary inside co_await.
    AuthProvider::GuardarSesionArgs args;
    args.workerId = worker.id;
    args.workerName = worker.nombre;
    // An empty company id leaves the argument at its default instead of storing an empty text as
    // the company.
    if (!empresaId.isEmpty())
        args.empresaId = empresaId;
    args.esAdmin = supervisor;
    args.persistir = recordar;
    co_await AuthProvider::guardarSesion(args);
    platform::PreferencesStore& prefs = platform::PreferencesStore::instance();
    prefs.setBool(QStringLiteral("worker_recordar"), recordar);
    if (recordar) {
        prefs.setString(QStringLiteral("worker_recordado_id"), worker.id);
        if (!empresaId.isEmpty())
            prefs.setString(QStringLiteral("ultimaEmpresaId"), empresaId);
    } else {
        // Both keys go, so after a login without remembering, the next start finds neither the
        // earlier worker nor his company.
        prefs.remove(QStringLiteral("worker_recordado_id"));
        prefs.remove(QStringLiteral("ultimaEmpresaId"));
    }
    prefs.sync();
}

// Without a registered preferences store, or without the key, the answer is false and nothing is
// raised.
bool WorkerLoginService::recordarActivo()
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    return prefs && prefs->getBool(QStringLiteral("worker_recordar")).value_or(false);
}

std::optional<QString> WorkerLoginService::trabajadorRecordado()
{
    if (!recordarActivo())
        return std::nullopt;
    // Requiring the store is fine here because recordarActivo has just found it; without a store
    // the method has already returned.
    return platform::ServiceLocator::require<platform::PreferencesStore>().getString(
        QStringLiteral("worker_recordado_id"));
}

// The flag is written as the very last step, so a wrong PIN, a cancelled prompt, a refusal by the
// server or an exception leaves it as it was. The PIN goes through verificarPin, with its attempt
// limit, its exceptions and its note for tocarPerfil.
QCoro::Task<WorkerLoginService::Biometria> WorkerLoginService::activarBiometria(AuthService& auth, QString empresaId,
                                                                                QString workerId, QString pin,
                                                                                QString razon)
{
    const QString typed = pin.trimmed();
    const bool pinOk = co_await verificarPin(empresaId, workerId, typed);
    if (!pinOk)
        co_return Biometria::pinIncorrecto;
    const bool confirmed = co_await auth.authenticateWithBiometrics(razon);
    if (!confirmed)
        co_return Biometria::cancelada;
    // With a server the permission is also asked there, using the PIN just typed. This comes after
    // the prompt, so a cancelled prompt requests nothing.
    if (ServerLink::of(db_)) {
        PinAttemptService intentos(db_);
        const PinAttemptService::Result permitido = co_await intentos.permitirBiometria(empresaId, workerId, typed);
        if (permitido.outcome == PinAttemptService::Outcome::Throttled
            || permitido.outcome == PinAttemptService::Outcome::LockedOut)
            throw AppException(kDemasiadosIntentos, QStringLiteral("resource-exhausted"));
        if (permitido.outcome != PinAttemptService::Outcome::Accepted)
            co_return Biometria::pinIncorrecto;
    }
    co_await auth.setBiometriaActiva(workerId, true);
    co_return Biometria::activada;
}

// The flag is kept per worker in this device's preferences. A missing store or key reads as
// switched off.
bool WorkerLoginService::biometriaActiva(const QString& workerId)
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    return prefs && prefs->getBool(AuthService::biometriaKey(workerId)).value_or(false);
}

// Three steps in order: the flag, the prompt, then accesoBiometrico, whose answer is the result.
// No PIN is checked and pinAceptado_ is not set, so this login does not open the company to a
// profile in tocarPerfil.
QCoro::Task<bool> WorkerLoginService::loginBiometria(AuthService& auth, QString empresaId, QString workerId,
                                                     QString razon)
{
    // Tested first, so a worker who has not switched biometrics on never sees the prompt.
    if (!biometriaActiva(workerId))
        co_return false;
    if (!co_await auth.authenticateWithBiometrics(razon))
        co_return false;
    PinAttemptService intentos(db_);
    // A successful prompt is not enough by itself: PinAttemptService has the last word on this
    // company and worker.
    co_return co_await intentos.accesoBiometrico(empresaId, workerId);
}

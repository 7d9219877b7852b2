/*
 * Finds a worker's document and shows it with his company's, and carries out his own PIN and photo
 * changes across his company copies. Reading resolves the document first, checks access second,
 * and empties the PIN before the model is returned. Writing begins in copiasPropias, which settles
 * who acts and which copies exist; the later steps write only to the copies it returned. Where
 * ServerLink::of yields a link the change is one server call, otherwise a batch on the store
 * writes it here. Nothing is kept between calls except the store and the PIN attempt service.
 */
#include "services/worker_profile_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "platform/store/remote_protocol.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/pin_hasher.h"
#include "services/server_link.h"
#include "services/storage_service.h"
#include "utils/worker_identity.h"

#include <QCborArray>

#include "platform/accounts/account_service.h"

#include "platform/storage/file_storage.h"
#include "platform/store/database.h"

QStringList WorkerProfileService::Copias::ids() const
{
    // Keeps the order of `empresas`, which callers rely on: fotoEnServidor sends the first id as
    // the acting company and the rest as copies.
    QStringList out;
    for (const CompanyId& e : empresas)
        out.append(e.value());
    return out;
}

// `pins_` is built from the member `db_`, not from the parameter, which may already be moved from.
// This needs `db_` declared before `pins_` in the class, since members are initialised in
// declaration order.
WorkerProfileService::WorkerProfileService(std::shared_ptr<cloud::Database> db, std::shared_ptr<PinAttemptService> pins)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()),
      pins_(pins ? std::move(pins) : std::make_shared<PinAttemptService>(db_))
{}

QStringList WorkerProfileService::empresasDelTrabajador(const std::optional<QString>& empresaActual,
                                                        const QStringList& asignadas)
{
    QStringList out;
    // Ids are compared after trimming, so " a " as the current company with assigned "b", "a" and
    // "" gives "a", "b". The first occurrence fixes the position.
    const auto add = [&out](const QString& id) {
        const QString t = id.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out.append(t);
    };
    if (empresaActual)
        add(*empresaActual);
    for (const QString& id : asignadas)
        add(id);
    return out;
}

// Tries the direct document first and the identity keys after it. The result is empty only when
// neither finds a document. Parameters are taken by value because the coroutine still uses them
// after it has been suspended.
QCoro::Task<std::optional<cloud::DocumentSnapshot>> WorkerProfileService::resolverTrabajadorDoc(
    std::shared_ptr<cloud::Database> db, CompanyId empresa, QString workerId, std::optional<QString> knownUid)
{
    const QString coleccion = FirestorePaths::trabajadores(empresa);
    std::optional<cloud::DocumentSnapshot> directo;
    // A `workerId` that makes no valid document id only skips this direct read; it still takes
    // part in the key search below.
    if (const std::optional<WorkerId> worker = WorkerId::from(workerId)) {
        cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::trabajador(empresa, *worker)).get();
        if (doc.exists()) {
            // Only a stored boolean false counts as inactive. A missing field or a value of
            // another type passes as active here, while the queries below ask for "activo" equal
            // to true.
            const QVariant activo = doc.value(QStringLiteral("activo"));
            if (activo.typeId() != QMetaType::Bool || activo.toBool())
                co_return doc;
            // Kept as the last resort: an active document found by key wins over this inactive
            // one.
            directo = doc;
        }
    }
    std::optional<QString> uid;
    std::optional<QString> email;
    if (const access_rules::Actor cuenta = AccessPolicy::signedInAccount(); !cuenta.uid.isEmpty()) {
        uid = cuenta.uid;
        // Only an address the sign-in provider vouched for names a worker.
        if (cuenta.emailVerified)
            email = cuenta.email;
    }
    // One query per key, in sequence, ending at the first hit, so the order in which the lookup
    // keys come out decides which document wins.
    for (const QString& key : buildWorkerLookupKeys({knownUid, uid, email, workerId})) {
        const cloud::QuerySnapshot hits = co_await db->collection(coleccion)
                                              .whereEqualTo(QStringLiteral("uid"), key)
                                              .whereEqualTo(QStringLiteral("activo"), true)
                                              .limit(1)
                                              .get();
        if (!hits.docs().isEmpty())
            co_return hits.docs().first();
    }
    co_return directo;
}

bool WorkerProfileService::esElTrabajador(const AccessPolicy::Facts& access, const cloud::DocumentSnapshot& doc)
{
    // Without an identity, or with a document that does not exist, the answer is false before any
    // field is compared.
    const std::optional<AccessPolicy::Identity>& who = access.identity();
    if (!who || !doc.exists())
        return false;
    // A match on the session's worker id is enough by itself; the document's "uid" is not
    // consulted.
    if (!who->workerId.isEmpty() && who->workerId == doc.id())
        return true;
    // A "uid" that is not a string is treated as blank. The blank check that follows matters:
    // without it an unlinked document and an identity without uid would compare as equal.
    const QVariant linked = doc.value(QStringLiteral("uid"));
    const QString uid = linked.typeId() == QMetaType::QString ? linked.toString().trimmed() : QString();
    if (uid.isEmpty() || who->uid.isEmpty())
        return false;
    if (uid == who->uid)
        return true;
    // "uid" may hold an e-mail instead of an account id. It counts only when the account's address
    // is verified and not empty, and the comparison is exact, including case.
    const access_rules::Actor& cuenta = access.account();
    return cuenta.emailVerified && !cuenta.email.isEmpty() && uid == cuenta.email;
}

QCoro::Task<WorkerProfileService::Perfil> WorkerProfileService::cargarPerfil(std::optional<QString> empresaId,
                                                                             QString workerId,
                                                                             std::optional<QString> knownUid)
{
    // The local copy keeps the store alive across the suspensions; the rest of the body uses no
    // member of the service.
    auto db = db_;
    Perfil perfil;
    // The company the profile shows, with the facts of this load there.
    std::optional<CompanyId> empresa;
    std::optional<AccessPolicy::Facts> access;
    const auto permitido = [](const AccessPolicy::Facts& facts, const cloud::DocumentSnapshot& doc) {
        return esElTrabajador(facts, doc) || facts.rights().canViewWorkers;
    };
    const QString actual = empresaId.value_or(QString()).trimmed();
    // A blank id goes straight to the search through the visible companies. One that is given but
    // malformed is refused instead of searched for. deny() has to leave by exception, as
    // `*empresa` is read right after it.
    if (!actual.isEmpty()) {
        empresa = CompanyId::from(actual);
        if (!empresa)
            AccessPolicy::deny();
        // Set before the worker is looked up, so when he is found nowhere the profile still
        // carries the company that was asked for.
        perfil.empresaId = actual;
        const auto doc = co_await resolverTrabajadorDoc(db, *empresa, workerId, knownUid);
        if (doc) {
            // The facts are loaded only once there is a document to judge, and kept in `access`
            // for the company decision further down.
            access = co_await AccessPolicy::in(*empresa);
            if (!permitido(*access, *doc))
                AccessPolicy::deny();
            perfil.trabajador = TrabajadorModel::fromMap(doc->id(), doc->data());
            perfil.trabajador->pin.clear();  // read by the PIN check alone
            qCInfo(lcWorkerProfile).noquote() << "Trabajador encontrado en empresa" << actual;
        } else {
            qCInfo(lcWorkerProfile).noquote()
                << QStringLiteral("No se encontró trabajador en empresas/%1/trabajadores/%2").arg(actual, workerId);
        }
    }
    if (!perfil.trabajador) {
        // Not in the given company: the first company the account sees where
        // the document resolves and may be read.
        const QList<CompanyId> visibles = co_await FirestoreSyncService::visibleCompanies(workerId);
        for (const CompanyId& e : visibles) {
            const auto doc = co_await resolverTrabajadorDoc(db, e, workerId, knownUid);
            if (!doc)
                continue;
            const AccessPolicy::Facts facts = co_await AccessPolicy::in(e);
            // Unlike in the given company, a refusal here moves on to the next company instead of
            // ending the load.
            if (!permitido(facts, *doc))
                continue;
            perfil.trabajador = TrabajadorModel::fromMap(doc->id(), doc->data());
            perfil.trabajador->pin.clear();  // read by the PIN check alone
            // Replaces the company that was asked for, together with `empresa` and `access`, so
            // the company document read below belongs to the worker shown.
            perfil.empresaId = e.value();
            empresa = e;
            access = facts;
            qCInfo(lcWorkerProfile).noquote() << "Trabajador encontrado en empresa:" << e.value();
            break;
        }
    }
    // The company itself only beside a worker the identity may read there,
    // or for whoever may view its workers.
    bool loadCompany = empresa.has_value();
    // Without a worker no access check has run for the given company yet, so the facts are loaded
    // now. With neither a given company nor a hit, `empresa` is empty and no company is read.
    if (loadCompany && !perfil.trabajador) {
        if (!access)
            access = co_await AccessPolicy::in(*empresa);
        loadCompany = access->rights().canViewWorkers;
    }
    if (loadCompany) {
        const cloud::DocumentSnapshot emp = co_await db->doc(FirestorePaths::empresa(*empresa)).get();
        if (emp.exists()) {
            perfil.empresa = EmpresaModel::fromMap(emp.id(), emp.data());
            qCInfo(lcWorkerProfile).noquote() << "Empresa cargada:" << perfil.empresa->nombre;
        }
    }
    co_return perfil;
}

QCoro::Task<PinAttemptService::Result> WorkerProfileService::verificarPin(QString empresaId, QString workerId,
                                                                          QString pin)
{
    co_return co_await pins_->verificarPin(std::move(empresaId), std::move(workerId), std::move(pin));
}

QCoro::Task<PinAttemptService::Result> WorkerProfileService::permitirBiometria(QString empresaId, QString workerId,
                                                                               QString pin)
{
    co_return co_await pins_->permitirBiometria(std::move(empresaId), std::move(workerId), std::move(pin));
}

// Gathers the copies in list order and checks each one before any caller writes. With the list a,
// b, c and documents only in a and c, the result is a, c; if c is not his, the whole call is
// refused, not just c.
QCoro::Task<WorkerProfileService::Copias> WorkerProfileService::copiasPropias(QStringList empresas, QString workerId)
{
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId);
    const std::optional<CompanyId> actual = empresas.isEmpty() ? std::nullopt : CompanyId::from(empresas.first());
    if (!trabajador || !actual)
        AccessPolicy::deny();
    // Turns a missing document into an empty optional, the form the access rules take.
    const auto docOf = [](const cloud::DocumentSnapshot& snap) {
        return snap.exists() ? access_rules::Doc(snap.data()) : std::nullopt;
    };
    // The first company is where the worker acts now: he must be himself
    // there (his confirmed session or his account).
    const auto own = co_await db_->doc(FirestorePaths::trabajador(*actual, *trabajador)).get();
    const AccessPolicy::Facts access = co_await AccessPolicy::in(*actual);
    // Runs even when the first company holds no document of his, so the identity is settled before
    // any other company is read.
    if (!access.isWorkerHimself(*trabajador, docOf(own)))
        AccessPolicy::deny();
    Copias found{trabajador, {}};
    if (own.exists())
        found.empresas.append(*actual);
    for (const QString& texto : empresas.mid(1)) {
        const std::optional<CompanyId> empresa = CompanyId::from(texto);
        // A malformed id or a company without his document is passed over; only an existing copy
        // that is not his causes a refusal.
        if (!empresa)
            continue;
        const auto snap = co_await db_->doc(FirestorePaths::trabajador(*empresa, *trabajador)).get();
        if (!snap.exists())
            continue;
        // Another company's copy is the same person when he acts there too,
        // or when both copies name each other's company. Otherwise nothing
        // at all is written.
        bool permitted = access_rules::copiesLinked(actual->value(), docOf(own), texto, snap.data());
        // The link between the two documents is tested first because it needs no further read; the
        // facts of the other company are loaded only if that fails.
        if (!permitted) {
            const AccessPolicy::Facts alli = co_await AccessPolicy::in(*empresa);
            permitted = alli.isWorkerHimself(*trabajador, docOf(snap));
        }
        if (!permitted)
            AccessPolicy::deny();
        found.empresas.append(*empresa);
    }
    co_return found;
}

// The order is fixed: format of the new PIN, rights and copies, current PIN, then the write. Each
// step ends the call on failure, so a refused caller uses up none of the worker's PIN attempts.
QCoro::Task<WorkerProfileService::ResultadoCambioPin> WorkerProfileService::cambiarPin(QString empresaId,
                                                                                       QStringList empresas,
                                                                                       QString workerId, QString actual,
                                                                                       QString nuevo)
{
    if (const UserText error = PinHasher::validationError(nuevo))
        throw AppException(error, QStringLiteral("invalid-argument"));
    // Rights first: nobody but the worker gets a PIN checked or written
    // here, and without a copy to change there is nothing to check.
    if (empresas.isEmpty() || empresas.first() != empresaId)
        empresas.prepend(empresaId);
    const Copias propias = co_await copiasPropias(empresas, workerId);
    const QStringList copias = propias.ids();
    ResultadoCambioPin result;
    if (copias.isEmpty()) {
        result.estado = CambioPin::noEncontrado;
        co_return result;
    }
    const std::optional<ServerLink> server = ServerLink::of(db_);
    if (server) {
        // The server checks the current PIN with its limits and hashes the
        // new one: no hash is made or sent by the device.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId);
        body.insert(QLatin1StringView("workerId"), workerId);
        body.insert(QLatin1StringView("pin"), actual);
        body.insert(QLatin1StringView("newPin"), nuevo);
        // The server writes the new hash into every copy in one commit.
        QStringList otherCopies = copias;
        // The acting company already travels as "empresaId", so it is left out here: copies a, b,
        // c with a acting send b, c.
        otherCopies.removeAll(empresaId);
        body.insert(QLatin1StringView("copies"), QCborArray::fromStringList(otherCopies));
        // The reply is turned into the same Result a local check gives, so one switch serves both
        // ways.
        result.intento = PinAttemptService::fromServer(co_await server->call(QStringLiteral("pinChange"), body));
    } else {
        result.intento = co_await pins_->verificarPin(empresaId, workerId, actual);
    }
    // Only Accepted goes on to the write. The other outcomes return with `intento` filled in, so
    // the caller can tell the worker more than the state alone.
    switch (result.intento.outcome) {
    case PinAttemptService::Outcome::Accepted:
        break;
    case PinAttemptService::Outcome::Rejected:
        result.estado = CambioPin::pinActualIncorrecto;
        co_return result;
    case PinAttemptService::Outcome::Throttled:
        result.estado = CambioPin::esperar;
        co_return result;
    case PinAttemptService::Outcome::LockedOut:
        result.estado = CambioPin::bloqueado;
        co_return result;
    }
    // One hash for every copy: a later login in any company checks the same
    // value. On a server it is already written, with the change itself.
    if (!server) {
        const QString stored = PinHasher::hash(nuevo);
        cloud::WriteBatch batch = db_->batch();
        // All updates go into one batch, so the copies cannot end up with different PINs.
        for (const CompanyId& e : propias.empresas)
            batch.update(db_->doc(FirestorePaths::trabajador(e, *propias.trabajador)), {{QStringLiteral("pin"), stored}});
        co_await batch.commit();
    }
    // Has to be set explicitly, because a fresh result starts as pinActualIncorrecto.
    result.estado = CambioPin::cambiado;
    result.copias = int(copias.size());
    co_return result;
}

QCoro::Task<int> WorkerProfileService::sincronizarFoto(QStringList empresas, QString workerId,
                                                       std::optional<QString> url)
{
    // With no copies found, the server step declines, the local write returns at once and the
    // result is 0.
    const Copias copias = co_await copiasPropias(empresas, workerId);
    const bool enServidor = co_await fotoEnServidor(copias, url);
    if (!enServidor)
        co_await escribirFoto(copias, url);
    co_return int(copias.empresas.size());
}

// True means the server has done the whole change and the caller must not write it again; false
// leaves the work to the caller.
QCoro::Task<bool> WorkerProfileService::fotoEnServidor(Copias copias, std::optional<QString> url)
{
    const std::optional<ServerLink> server = ServerLink::of(db_);
    if (!server || copias.empresas.isEmpty())
        co_return false;
    // The server checks again that the worker himself asks: whoever may
    // edit workers is not him. Without a URL it removes his photo files too.
    const QStringList ids = copias.ids();
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), ids.first());
    body.insert(QLatin1StringView("workerId"), copias.trabajador->value());
    body.insert(QLatin1StringView("copies"), QCborArray::fromStringList(ids.mid(1)));
    // The key is sent even without a URL, as an explicit CBOR null, which is how a removal is
    // expressed.
    body.insert(QLatin1StringView("url"), url ? QCborValue(*url) : QCborValue(nullptr));
    co_await server->call(QStringLiteral("workerPhoto"), std::move(body));
    co_return true;
}

QCoro::Task<> WorkerProfileService::escribirFoto(Copias copias, std::optional<QString> url)
{
    if (copias.empresas.isEmpty())
        co_return;
    // Removal stores a null in "fotoUrl" through the same update that sets a URL.
    const QVariant value = url ? QVariant(*url) : cloud::nullValue();
    cloud::WriteBatch batch = db_->batch();
    for (const CompanyId& e : copias.empresas)
        batch.update(db_->doc(FirestorePaths::trabajador(e, *copias.trabajador)), {{QStringLiteral("fotoUrl"), value}});
    co_await batch.commit();
}

QCoro::Task<bool> WorkerProfileService::eliminarFoto(QString empresaId, QStringList empresas, QString workerId)
{
    // Both ids become parts of the storage path below, so each must be a single segment; otherwise
    // nothing is read or removed.
    if (!id_check::isSegment(empresaId) || !id_check::isSegment(workerId))
        co_return false;
    // Rights before any file goes.
    if (empresas.isEmpty() || empresas.first() != empresaId)
        empresas.prepend(empresaId);
    const Copias copias = co_await copiasPropias(empresas, workerId);
    // copiasPropias can succeed with copies in other companies only. The files removed below
    // belong to this company, so a copy here is required as well.
    if (!copias.ids().contains(empresaId))
        AccessPolicy::deny();
    const bool enServidor = co_await fotoEnServidor(copias, std::nullopt);
    if (enServidor)
        co_return true;
    const QString folder = QStringLiteral("trabajadores/%1/%2").arg(empresaId, workerId);
    // Starts as not empty, so at least one removal is tried. The loop stops at the first empty
    // listing, or after kIntentosBorrado (3) rounds.
    bool vacia = false;
    for (int i = 0; i < kIntentosBorrado && !vacia; ++i) {
        // The storage service logs and swallows a failed removal; what is
        // left in the folder tells whether it worked.
        co_await StorageService::eliminarFotoTrabajador(empresaId, workerId);
        try {
            const auto listing = co_await platform::FileStorage::instance().listAll(folder);
            vacia = listing.items.isEmpty();
        } catch (const std::exception&) {
            // A listing that fails proves nothing about the folder, so it counts as files left and
            // leads to another round.
            vacia = false;
        }
    }
    if (!vacia)
        co_return false;
    // Comes last so that no copy loses its URL while the file may still exist; after a false
    // result the call can simply be repeated.
    co_await escribirFoto(copias, std::nullopt);
    co_return true;
}

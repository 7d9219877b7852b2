/*
 * Decides whether a worker can switch from one company to another, lists the companies within
 * reach and creates the worker's document in a target that has none. With a server link the reach
 * comes from the "workerCompanies" call; without one, origenPropio proves that the acting identity
 * is the worker and alcanceDesde judges the target from stored documents. The resulting Alcance
 * drives the rest: target categories are offered and a document is created only for crear, while
 * copia and actual need no new document. Creation ends either in a server call or in a local
 * transaction that reads the source, target and category again.
 */
#include "services/workers/cambio_empresa_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "services/access_policy.h"
#include "services/company/categoria_service.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/server_link.h"
#include "services/worker_profile_service.h"

#include "platform/store/database.h"
#include "platform/store/field_value.h"
#include "platform/store/store_error.h"
#include "platform/store/transaction.h"
#include "texts/app_texts.h"

#include <QCborArray>

#include <algorithm>
#include <functional>

// Used when the chosen category is missing or malformed, or is no longer found in the target
// company.
const UserText CambioEmpresaService::kDatosIncompletos = &AppTexts::errorCambiarEmpresa;

namespace {

// Returns the trimmed text of a field. A missing field or one of another type gives an empty
// string, so callers have just emptiness to test.
QString texto(const cloud::DocumentSnapshot& doc, const QString& key)
{
    const QVariant v = doc.value(key);
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

// Collects the distinct uids from the three owner fields. Blank ones are left out, otherwise two
// companies without an owner would seem to share one.
QStringList propietarios(const cloud::DocumentSnapshot& empresa)
{
    QStringList out;
    for (const QString& key :
         {QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"), QStringLiteral("legacySuperAdminUid")}) {
        const QString uid = texto(empresa, key);
        if (!uid.isEmpty() && !out.contains(uid))
            out.append(uid);
    }
    return out;
}

}  // namespace

// The source side of a change, judged once by origenPropio and then passed along. That method
// fills it by position, so the order of the members must match its initializer.
struct CambioEmpresaService::Origen {
    CompanyId empresa;
    WorkerId trabajadorId;
    QString empresaId;
    QString workerId;
    // Empty only while origenPropio is still checking; the other methods dereference it without a
    // test.
    std::optional<cloud::DocumentSnapshot> trabajador;
    // The signed-in account when the source document names it: the identity
    // a new document in another company is created for.
    QString cuenta;
    // Compared with the owners of the target to see whether both companies belong to the same
    // account.
    QStringList propietarios;
};

CambioEmpresaService::CambioEmpresaService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

// Proves the worker's side in order: usable ids, an existing document, then an acting identity
// that is this worker. All three failures end in the same deny(), so the caller is not told which
// one failed. The code relies on deny() not returning, since the optionals are read right after
// it.
QCoro::Task<CambioEmpresaService::Origen> CambioEmpresaService::origenPropio(QString origen, QString workerId)
{
    const std::optional<CompanyId> empresa = CompanyId::from(origen.trimmed());
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId.trimmed());
    if (!empresa || !trabajador)
        AccessPolicy::deny();
    auto db = db_;
    Origen o{*empresa, *trabajador, empresa->value(), trabajador->value(), {}, {}, {}};
    // The document the worker acts with in the source company, under his id.
    cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::trabajador(o.empresa, o.trabajadorId)).get();
    if (!doc.exists())
        AccessPolicy::deny();
    const AccessPolicy::Facts access = co_await AccessPolicy::in(o.empresa);
    if (!WorkerProfileService::esElTrabajador(access, doc))
        AccessPolicy::deny();
    const QString uid = AccessPolicy::accountUid().value_or(QString());
    if (!uid.isEmpty()) {
        // The document can name the account by its uid or by its e-mail. The e-mail counts only
        // when verified, since an unverified address does not show who holds it. Without a match
        // "cuenta" stays empty, which later rules out creating a document but not using an
        // existing copy.
        const QString named = texto(doc, QStringLiteral("uid"));
        const auto user = FirestoreSyncService::currentUser();
        if (named == uid || (user && user->emailVerified && !named.isEmpty() && named == user->email.trimmed()))
            o.cuenta = uid;
    }
    o.trabajador = doc;
    const cloud::DocumentSnapshot empresaDoc = co_await db->doc(FirestorePaths::empresa(o.empresa)).get();
    o.propietarios = propietarios(empresaDoc);
    co_return o;
}

// Takes the target as text. The worker's own company is recognised before anything is read, and a
// text that names no company means no reach instead of an error. The source is held by reference,
// so the caller must keep it alive until the task ends.
QCoro::Task<CambioEmpresaService::Alcance> CambioEmpresaService::alcanceDesde(const Origen& o, QString destino)
{
    destino = destino.trimmed();
    if (destino == o.empresaId)
        co_return Alcance::actual;
    const std::optional<CompanyId> id = CompanyId::from(destino);
    if (!id)
        co_return Alcance::ninguno;
    co_return co_await alcanceDesde(o, *id);
}

// Applies the rules in a fixed order: same company, missing company, existing worker document, new
// document. The first rule that fits decides, so a target that already has a document for the
// worker never yields crear.
QCoro::Task<CambioEmpresaService::Alcance> CambioEmpresaService::alcanceDesde(const Origen& o, CompanyId destinoId)
{
    const QString destino = destinoId.value();
    if (destinoId == o.empresa)
        co_return Alcance::actual;
    auto db = db_;
    const cloud::DocumentSnapshot empresa = co_await db->doc(FirestorePaths::empresa(destinoId)).get();
    if (!empresa.exists())
        co_return Alcance::ninguno;
    // The lookup gets the source "uid" as well as the id and may return a document under another
    // id, which is why the link test below compares doc->id().
    const auto doc = co_await WorkerProfileService::resolverTrabajadorDoc(db, destinoId, o.workerId,
                                                                          texto(*o.trabajador, QStringLiteral("uid")));
    if (doc) {
        const AccessPolicy::Facts access = co_await AccessPolicy::in(destinoId);
        if (WorkerProfileService::esElTrabajador(access, *doc))
            co_return Alcance::copia;
        // The same person when both copies name each other's company: each
        // list is kept by its own company's administrators.
        const bool enlazadas =
            doc->id() == o.workerId
            && stored::textList(o.trabajador->data(), QStringLiteral("empresasAsignadas")).contains(destino)
            && stored::textList(doc->data(), QStringLiteral("empresasAsignadas")).contains(o.empresaId);
        // One-sided naming is not enough: if A lists B but B does not list A, the result is
        // ninguno.
        co_return enlazadas ? Alcance::copia : Alcance::ninguno;
    }
    // A new document only for the account the source document names.
    if (o.cuenta.isEmpty())
        co_return Alcance::ninguno;
    // Two grounds allow a new document: the account's own right to create workers in the target,
    // or an owner uid common to both companies. Source owners {u1, u2} and target owners {u2, u3}
    // share u2 and give crear.
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(destinoId);
    if (rights.canCreateWorkers)
        co_return Alcance::crear;
    const QStringList otros = propietarios(empresa);
    const bool mismoPropietario =
        std::any_of(otros.begin(), otros.end(), [&](const QString& uid) { return o.propietarios.contains(uid); });
    co_return mismoPropietario ? Alcance::crear : Alcance::ninguno;
}

// Asks the server which companies the worker can reach, or about one of them when a target is
// given. Without a server link the list is empty, so callers test for the link first and do not
// take that as a refusal.
QCoro::Task<QList<CambioEmpresaService::Alcanzable>> CambioEmpresaService::alcanzablesEnServidor(QString origen,
                                                                                                 QString workerId,
                                                                                                 QString destino)
{
    auto db = db_;
    const std::optional<ServerLink> server = ServerLink::of(db);
    QList<Alcanzable> out;
    if (!server)
        co_return out;
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), origen.trimmed());
    body.insert(QLatin1StringView("workerId"), workerId.trimmed());
    if (!destino.trimmed().isEmpty())
        body.insert(QLatin1StringView("targetEmpresaId"), destino.trimmed());
    QCborMap answer;
    try {
        answer = co_await server->call(QStringLiteral("workerCompanies"), std::move(body));
    } catch (const cloud::StoreError& e) {
        // These codes become the same denial that origenPropio gives for a wrong worker or an
        // unusable id. Other failures, such as a lost connection, are passed on unchanged so that
        // they are not mistaken for a refusal.
        if (e.code() == QLatin1String("permission-denied") || e.code() == QLatin1String("unauthenticated")
            || e.code() == QLatin1String("invalid-argument"))
            AccessPolicy::deny();
        throw;
    }
    // Qt returns an empty array when the key is absent or of another type, so an answer without
    // companies gives an empty list.
    const QCborArray companies = answer.value(QLatin1StringView("companies")).toArray();
    for (const QCborValue& value : companies) {
        const QCborMap entry = value.toMap();
        const QString id = entry.value(QLatin1StringView("empresaId")).toString();
        const QString reach = entry.value(QLatin1StringView("reach")).toString();
        Alcanzable a;
        if (reach == QLatin1String("actual"))
            a.destino.alcance = Alcance::actual;
        else if (reach == QLatin1String("copia"))
            a.destino.alcance = Alcance::copia;
        else if (reach == QLatin1String("crear"))
            a.destino.alcance = Alcance::crear;
        // Entries without a reach or with an unusable company id are dropped, so callers can build
        // paths from the ids they receive.
        if (a.destino.alcance == Alcance::ninguno || !CompanyId::from(id))
            continue;
        // The model is built from these two fields alone; callers must not expect other company
        // data in it.
        QVariantMap shown;
        shown.insert(QStringLiteral("nombre"), entry.value(QLatin1StringView("nombre")).toString());
        shown.insert(QStringLiteral("codigo"), entry.value(QLatin1StringView("codigo")).toString());
        a.destino.empresa = EmpresaModel::fromMap(id, shown);
        for (const QCborValue& c : entry.value(QLatin1StringView("categories")).toArray()) {
            const QString categoriaId = c.toMap().value(QLatin1StringView("id")).toString();
            const QString nombre = c.toMap().value(QLatin1StringView("nombre")).toString().trimmed();
            // A category needs both parts: the id to store and the name to show or match.
            if (!categoriaId.isEmpty() && !nombre.isEmpty())
                a.categorias.append({categoriaId, nombre});
        }
        out.append(a);
    }
    co_return out;
}

// Has one route with a server link and one without. On the server route an unusable target still
// costs a call about the source company; its result is ignored, but a caller who is not the worker
// is denied by it.
QCoro::Task<CambioEmpresaService::Alcance> CambioEmpresaService::alcance(QString origen, QString destino,
                                                                         QString workerId)
{
    if (ServerLink::of(db_)) {
        destino = destino.trimmed();
        if (!CompanyId::from(destino)) {
            // Judged as on the device: the worker first, then the target.
            co_await alcanzablesEnServidor(origen, workerId, origen);
            co_return Alcance::ninguno;
        }
        const QList<Alcanzable> lista = co_await alcanzablesEnServidor(std::move(origen), std::move(workerId), destino);
        // The answer is matched by id instead of taking its first entry. A target that is not in
        // the list is out of reach.
        for (const Alcanzable& a : lista)
            if (a.destino.empresa.id == destino)
                co_return a.destino.alcance;
        co_return Alcance::ninguno;
    }
    const Origen o = co_await origenPropio(std::move(origen), std::move(workerId));
    co_return co_await alcanceDesde(o, std::move(destino));
}

// Returns an empty list when the worker's side is refused, so a screen can show "no companies"
// without handling an error. The result includes the current company, marked actual, if its
// document exists.
QCoro::Task<QList<CambioEmpresaService::Destino>> CambioEmpresaService::empresasAlcanzables(QString origen,
                                                                                            QString workerId)
{
    QList<Destino> out;
    if (ServerLink::of(db_)) {
        QList<Alcanzable> lista;
        try {
            lista = co_await alcanzablesEnServidor(origen, workerId);
        } catch (const AppException& e) {
            qCInfo(lcWorkerProfile).noquote() << "Cambio de empresa no disponible:" << e.code();
            co_return out;
        }
        for (const Alcanzable& a : lista)
            out.append(a.destino);
        // Sorted by name without regard to case; equal names keep the order of the answer.
        std::stable_sort(out.begin(), out.end(), [](const Destino& a, const Destino& b) {
            return a.empresa.nombre.toLower() < b.empresa.nombre.toLower();
        });
        co_return out;
    }
    std::optional<Origen> o;
    try {
        o = co_await origenPropio(origen, workerId);
    } catch (const AppException& e) {
        qCInfo(lcWorkerProfile).noquote() << "Cambio de empresa no disponible:" << e.code();
        co_return out;
    }
    // Starts with the source company so that it is judged like the others and also serves as a
    // seed for the owner search below.
    QStringList ids{o->empresaId};
    // Trims and skips blanks and repeats, so a company named by several sources is judged and
    // listed once.
    const auto add = [&ids](const QStringList& more) {
        for (const QString& id : more) {
            const QString t = id.trimmed();
            if (!t.isEmpty() && !ids.contains(t))
                ids.append(t);
        }
    };
    // The account's visible companies are relevant only when the source document names that
    // account.
    if (!o->cuenta.isEmpty()) {
        const QStringList visible = co_await FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(o->workerId);
        add(visible);
    }
    add(stored::textList(o->trabajador->data(), QStringLiteral("empresasAsignadas")));
    // Must run after the other sources, because it looks for companies with the same owner as
    // those gathered so far.
    const QStringList sameOwner = co_await FirestoreSyncService::getCompanyIdsForSameSuperAdminAs(ids);
    add(sameOwner);
    auto db = db_;
    for (const QString& texto : ids) {
        const std::optional<CompanyId> id = CompanyId::from(texto);
        if (!id)
            continue;
        // The gathered ids are mere candidates. Being named in "empresasAsignadas" grants nothing
        // until alcanceDesde agrees.
        const Alcance a = co_await alcanceDesde(*o, *id);
        if (a == Alcance::ninguno)
            continue;
        // Read again for its name and data. The check for existence matters for the source
        // company, which alcanceDesde accepts as actual without reading its document.
        const cloud::DocumentSnapshot snap = co_await db->doc(FirestorePaths::empresa(*id)).get();
        if (!snap.exists())
            continue;
        out.append(Destino{EmpresaModel::fromMap(snap.id(), snap.data()), a});
    }
    std::stable_sort(out.begin(), out.end(), [](const Destino& a, const Destino& b) {
        return a.empresa.nombre.toLower() < b.empresa.nombre.toLower();
    });
    qCInfo(lcWorkerProfile).noquote() << "TOTAL empresas encontradas:" << out.size();
    co_return out;
}

// Lists the target's categories for a worker who is about to get a new document there. Other
// reaches are denied, including copia and actual, because no category has to be chosen for them.
QCoro::Task<QList<CambioEmpresaService::CategoriaDestino>> CambioEmpresaService::categoriasDestino(QString origen,
                                                                                                   QString destino,
                                                                                                   QString workerId)
{
    if (ServerLink::of(db_)) {
        destino = destino.trimmed();
        if (!CompanyId::from(destino))
            AccessPolicy::deny();
        const QList<Alcanzable> lista = co_await alcanzablesEnServidor(std::move(origen), std::move(workerId), destino);
        // The server's answer already carries the categories, so the target company is not read
        // from the device.
        for (const Alcanzable& a : lista)
            if (a.destino.empresa.id == destino && a.destino.alcance == Alcance::crear)
                co_return a.categorias;
        AccessPolicy::deny();
    }
    const Origen o = co_await origenPropio(std::move(origen), std::move(workerId));
    const std::optional<CompanyId> destinoId = CompanyId::from(destino.trimmed());
    if (!destinoId)
        AccessPolicy::deny();
    const Alcance alcance = co_await alcanceDesde(o, *destinoId);
    if (alcance != Alcance::crear)
        AccessPolicy::deny();
    auto db = db_;
    const cloud::QuerySnapshot snap =
        co_await db->collection(FirestorePaths::empresa(*destinoId) + QStringLiteral("/categorias")).get();
    QList<CategoriaDestino> out;
    for (const cloud::DocumentSnapshot& doc : snap.docs()) {
        const QString nombre = texto(doc, QStringLiteral("nombre"));
        // A category without a name cannot be used later: the transaction that creates the worker
        // refuses it.
        if (!nombre.isEmpty())
            out.append({doc.id(), nombre});
    }
    co_return out;
}

// Compares trimmed names and respects case: " Cocina " finds "Cocina" but not "cocina". The first
// match wins, and a blank name finds nothing, even if a listed category is blank.
std::optional<CambioEmpresaService::CategoriaDestino> CambioEmpresaService::buscarCategoriaPorNombre(
    const QList<CategoriaDestino>& lista, const QString& nombre)
{
    const QString buscado = nombre.trimmed();
    if (buscado.isEmpty())
        return std::nullopt;
    for (const CategoriaDestino& c : lista)
        if (c.nombre.trimmed() == buscado)
            return c;
    return std::nullopt;
}

// Looks at the account's rights in the target company alone, not at the worker's source. An
// unusable id answers false instead of failing.
QCoro::Task<bool> CambioEmpresaService::puedeCrearCategorias(QString destino)
{
    const std::optional<CompanyId> destinoId = CompanyId::from(destino.trimmed());
    if (!destinoId)
        co_return false;
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(*destinoId);
    co_return rights.canManageCategories;
}

// Returns the category of that name, creating it if needed. The right is required even when the
// category already exists, and it is checked before the list is read. A blank name gives nullopt
// before any check.
QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>> CambioEmpresaService::crearCategoriaDestino(
    QString destino, QString nombre)
{
    nombre = nombre.trimmed();
    destino = destino.trimmed();
    if (nombre.isEmpty())
        co_return std::nullopt;
    const CompanyId destinoId = AccessPolicy::companyAsked(destino, CategoriaService::kSinPermiso);
    co_await AccessPolicy::require(destinoId, &CompanyPermissions::canManageCategories, CategoriaService::kSinPermiso);
    auto db = db_;
    const cloud::QuerySnapshot snap =
        co_await db->collection(FirestorePaths::empresa(destinoId) + QStringLiteral("/categorias")).get();
    // An existing category with the same trimmed name is reused, so repeating the request after it
    // succeeded does not add a second one.
    for (const cloud::DocumentSnapshot& doc : snap.docs())
        if (texto(doc, QStringLiteral("nombre")) == nombre)
            co_return CategoriaDestino{doc.id(), nombre};
    CategoriaService categoriaService(destino, db);
    const QString id = co_await categoriaService.crear(nombre, 0xFF7C3AED);
    co_return CategoriaDestino{id, nombre};
}

// Makes sure the worker has a document in the target. True means that a document was created by
// this call; false means that none was needed, because the target is the current company or
// already holds one. A target out of reach is denied.
QCoro::Task<bool> CambioEmpresaService::asegurarTrabajadorEnDestino(QString origen, QString destino, QString workerId,
                                                                    std::optional<CategoriaDestino> categoria)
{
    // Needed with a server link too: the ids, the account and the source company used below come
    // from here.
    const Origen o = co_await origenPropio(origen, workerId);
    destino = destino.trimmed();
    // On a server only the server may read the target to judge the reach.
    Alcance a = Alcance::ninguno;
    if (ServerLink::of(db_))
        a = co_await alcance(origen, destino, workerId);
    else
        a = co_await alcanceDesde(o, destino);
    if (a == Alcance::ninguno)
        AccessPolicy::deny();
    if (a != Alcance::crear)
        co_return false;
    // Checked after the reach, so a worker who already has a document in the target can switch
    // without choosing a category. The id becomes part of a document path below, hence the segment
    // test.
    if (!categoria || categoria->id.trimmed().isEmpty() || categoria->nombre.trimmed().isEmpty()
        || !id_check::isSegment(categoria->id.trimmed()))
        throw AppException(kDatosIncompletos, QStringLiteral("invalid-argument"));
    // The reach above was judged of this text: it names a company.
    const CompanyId destinoId = CompanyId::checked(destino);
    auto db = db_;
    const QString categoriaId = categoria->id.trimmed();
    const QString cuenta = o.cuenta;
    if (const std::optional<ServerLink> server = ServerLink::of(db)) {
        // With a server link there are two ways on. An account that may create workers in the
        // target continues to the transaction below; the rest go through the server call. The flag
        // starts false, so a denied read of the rights leads to the server.
        bool puedeCrear = false;
        try {
            const CompanyPermissions rights = co_await AccessPolicy::rightsIn(destinoId);
            puedeCrear = rights.canCreateWorkers;
        } catch (const cloud::StoreError& e) {
            // A company the account may not even read: no right there.
            if (e.code() != QLatin1String("permission-denied"))
                throw;
        }
        if (!puedeCrear) {
            // Who may not create workers there asks the server, which copies
            // the worker with the PIN it holds: no PIN value leaves the device.
            QCborMap body;
            body.insert(QLatin1StringView("sourceEmpresaId"), o.empresaId);
            body.insert(QLatin1StringView("targetEmpresaId"), destino);
            body.insert(QLatin1StringView("workerId"), o.workerId);
            body.insert(QLatin1StringView("categoryId"), categoriaId);
            body.insert(QLatin1StringView("categoryName"), categoria->nombre.trimmed());
            body.insert(QLatin1StringView("workerPin"), QString());
            try {
                co_await server->call(QStringLiteral("selfAssignWorkerToCompany"), std::move(body));
            } catch (const cloud::StoreError& e) {
                if (e.code() == QLatin1String("permission-denied") || e.code() == QLatin1String("unauthenticated"))
                    AccessPolicy::deny();
                // Something the server cannot find is reported like incomplete data, with the same
                // text and code the local transaction uses for a missing category.
                if (e.code() == QLatin1String("not-found"))
                    throw AppException(kDatosIncompletos, QStringLiteral("invalid-argument"));
                throw;
            }
            co_return true;
        }
    }
    // The lambda captures by copy, so a shared flag is what carries its result out. It is cleared
    // at the start of the body, so a run that finds the document already there does not keep a
    // true from an earlier attempt.
    auto creado = std::make_shared<bool>(false);
    // A named function: GCC 12 mishandles a temporary one inside co_await.
    const std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        *creado = false;
        const cloud::DocumentReference destinoRef = db->doc(FirestorePaths::trabajador(destinoId, o.trabajadorId));
        const cloud::DocumentSnapshot ya = co_await tx.get(destinoRef);
        if (ya.exists())
            co_return;  // created meanwhile: never replaced
        // The stored name is used, not the one the caller sent, so a category renamed since it was
        // listed is saved under its current name.
        const cloud::DocumentSnapshot cat =
            co_await tx.get(db->doc(FirestorePaths::empresa(destinoId) + QStringLiteral("/categorias/") + categoriaId));
        const QString nombreCategoria = texto(cat, QStringLiteral("nombre"));
        if (!cat.exists() || nombreCategoria.isEmpty())
            throw AppException(kDatosIncompletos, QStringLiteral("invalid-argument"));
        // The source document as it is now: its stored PIN value is copied,
        // never taken from the caller.
        const cloud::DocumentSnapshot fuente =
            co_await tx.get(db->doc(FirestorePaths::trabajador(o.empresa, o.trabajadorId)));
        if (!fuente.exists())
            AccessPolicy::deny();
        const QVariantMap& f = fuente.data();
        // Read before the first write although it is used last, because Firestore transactions
        // require their reads to come before their writes.
        const cloud::DocumentReference perfilRef = db->doc(QStringLiteral("users/%1/perfil/data").arg(cuenta));
        const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
        // Mixes two origins: uid, name, PIN, photo and minimum hours come from the source
        // document, while category and company data belong to the target. The new document starts
        // active whatever the source says.
        QVariantMap nuevo;
        nuevo.insert(QStringLiteral("uid"), f.value(QStringLiteral("uid"), QString()));
        nuevo.insert(QStringLiteral("nombre"), stored::text(f, QStringLiteral("nombre")));
        nuevo.insert(QStringLiteral("categoria"), nombreCategoria);
        nuevo.insert(QStringLiteral("pin"), f.value(QStringLiteral("pin"), QString()));
        nuevo.insert(QStringLiteral("activo"), true);
        // A missing photo is stored as an explicit null, so the field exists in the new document.
        nuevo.insert(QStringLiteral("fotoUrl"),
                     f.contains(QStringLiteral("fotoUrl")) ? f.value(QStringLiteral("fotoUrl")) : cloud::nullValue());
        nuevo.insert(QStringLiteral("creadoPor"), cuenta);
        nuevo.insert(QStringLiteral("fechaCreacion"), cloud::FieldValue::serverTimestamp());
        // Lists the target alone. The assignments of the source document are not carried over, so
        // the new document claims no link to other companies.
        nuevo.insert(QStringLiteral("empresasAsignadas"), QVariantList{destino});
        // Both maps are keyed by company id and start with one entry: target "e2" with category
        // "c5" gives {"e2": "c5"} here and {"e2": the category's name} in the next one.
        nuevo.insert(QStringLiteral("categoriaIdPorEmpresa"), QVariantMap{{destino, categoriaId}});
        nuevo.insert(QStringLiteral("categoriaPorEmpresa"), QVariantMap{{destino, nombreCategoria}});
        nuevo.insert(QStringLiteral("minimoHoras"), stored::number(f, QStringLiteral("minimoHoras"), 0.0));
        tx.create(destinoRef, nuevo);
        // A missing profile is not created, and one that already lists the company is left alone.
        // arrayUnion adds this one id without rewriting the rest of the list.
        if (perfil.exists() && !stored::textList(perfil.data(), QStringLiteral("empresasTrabajo")).contains(destino))
            tx.update(perfilRef, {{QStringLiteral("empresasTrabajo"), cloud::FieldValue::arrayUnion({destino})}});
        *creado = true;
    };
    // The flag is read once the transaction has finished, so it tells the outcome of the last run
    // of the body. An exception thrown inside it leaves this method without a result.
    co_await db->runTransaction(body);
    co_return *creado;
}

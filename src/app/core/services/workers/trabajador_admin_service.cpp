/*
 * Creates, edits, orders, lists and removes the workers of one company, and keeps the copies of a
 * worker's document in other companies in step. Operations ask AccessPolicy for the needed right
 * before they write, then reach the store through db(). The company id is parsed once, in the
 * constructor; calls that need a valid one are otherwise refused or give an empty answer. A
 * worker's copies normally share one document id, and each repeats the category maps and the list
 * of assigned companies, so changes to these go from company to company.
 */
#include "services/workers/trabajador_admin_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/pin_hasher.h"
#include "services/server_link.h"
#include "utils/worker_identity.h"

#include "texts/app_texts.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"

#include <algorithm>
#include <cmath>

namespace {
// Being noreturn, it lets callers use an optional right after the check without a further branch.
[[noreturn]] void denegar()
{
    AccessPolicy::deny();
}

// The worker id a caller gave; one that names no document is refused.
WorkerId trabajadorDado(const QString& workerId)
{
    std::optional<WorkerId> id = WorkerId::from(workerId);
    if (!id)
        denegar();
    return *std::move(id);
}

// Drops empty ids and repeats and keeps the first position of each, so {"a", "", "b", "a"} becomes
// {"a", "b"}.
QStringList sinRepetir(const QStringList& ids)
{
    QStringList out;
    for (const QString& id : ids)
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    return out;
}

// Keeps the entries of assigned companies that have a value, so a category left over from a
// company no longer assigned doesn't reach the stored maps.
QVariantMap filtrado(const QMap<QString, QString>& m, const QStringList& asignadas)
{
    QVariantMap out;
    for (auto it = m.begin(); it != m.end(); ++it)
        if (asignadas.contains(it.key()) && !it.value().isEmpty())
            out.insert(it.key(), it.value());
    return out;
}

// A stored value read tolerantly: a value of the wrong kind counts as absent.
template <class T> T or_(const QVariant& v, QMetaType::Type type, T fallback)
{
    // The stored type must match exactly and nothing is converted: the text "true" read as a bool
    // gives the fallback.
    return v.typeId() == type ? v.value<T>() : fallback;
}
}  // namespace

// empresa_ is parsed from the member, not from the parameter, because the parameter has already
// been moved from by then.
TrabajadorAdminService::TrabajadorAdminService(QString empresaId, std::shared_ptr<cloud::Database> db)
    : empresaId_(std::move(empresaId)), empresa_(CompanyId::from(empresaId_)), db_(std::move(db))
{}

// For building paths: an invalid company id ends in refuseAsStore instead of reading an empty
// optional.
const CompanyId& TrabajadorAdminService::aqui() const
{
    if (!empresa_)
        id_check::refuseAsStore(empresaId_);
    return *empresa_;
}

// Ends in an access denial where aqui() would raise the store's refusal. Methods that begin with a
// rights check pass through here first, so an invalid company id shows up as a denial.
QCoro::Task<AccessPolicy::Facts> TrabajadorAdminService::enEstaEmpresa()
{
    if (!empresa_)
        denegar();
    co_return co_await AccessPolicy::in(*empresa_);
}

// A database given to the constructor wins; otherwise the registered one is looked up on each
// call, so it must be registered before the first use.
cloud::Database& TrabajadorAdminService::db() const
{
    return db_ ? *db_ : platform::ServiceLocator::require<cloud::Database>();
}

// A worker session is recognised by its worker id without reading the store; an account costs one
// query, limited to a single document because only its existence matters. Nobody signed in gives
// false, not a refusal.
QCoro::Task<bool> TrabajadorAdminService::esTrabajadorDeLaEmpresa(AccessPolicy::Facts access)
{
    const std::optional<AccessPolicy::Identity> who = access.identity();
    if (!who)
        co_return false;
    if (!who->workerId.isEmpty())
        co_return true;
    // An account counts when an active worker document of the company names it.
    const cloud::QuerySnapshot vinculado = co_await db()
                                               .collection(FirestorePaths::trabajadores(access.company()))
                                               .whereEqualTo(QStringLiteral("uid"), who->uid)
                                               .whereEqualTo(QStringLiteral("activo"), true)
                                               .limit(1)
                                               .get();
    co_return !vinculado.empty();
}

// The right is named by a pointer to a member of CompanyPermissions, so one method serves them
// all. Callers await it before their first write, and a missing right stops them there.
QCoro::Task<QString> TrabajadorAdminService::exigir(bool CompanyPermissions::*flag)
{
    const AccessPolicy::Facts access = co_await enEstaEmpresa();
    co_return access.require(flag);
}

// Gives the text of the first check that fails, or nullopt when the input passes. The category is
// not asked for when only personal data is edited, and the PIN is checked on creation alone,
// because the edits here leave the stored PIN as it is. An empty address is accepted.
std::optional<QString> TrabajadorAdminService::validar(Modo modo, const QString& nombre, const QString& categoriaNombre,
                                                       const QString& email, const QString& pin,
                                                       const QString& confirmacion, const QString& idioma)
{
    if (nombre.trimmed().isEmpty())
        return AppTexts::nombreObligatorio(idioma);
    if (modo != Modo::datosPersonales && categoriaNombre.trimmed().isEmpty())
        return AppTexts::seleccionaCategoria(idioma);
    const QString e = email.trimmed();
    if (!e.isEmpty() && !e.contains(QLatin1Char('@')))
        return AppTexts::emailInvalido(idioma);
    if (modo == Modo::creacion) {
        const QString p = pin.trimmed();
        if (p.isEmpty())
            return AppTexts::pinObligatorio(idioma);
        // Length and equality are judged on the trimmed text, and crear trims the PIN in the same
        // way, so spaces around it count on neither side.
        if (p.size() < PinHasher::kMinLength || p.size() > PinHasher::kMaxLength)
            return AppTexts::pinLongitudError(idioma);
        if (p != confirmacion.trimmed())
            return AppTexts::pinsNoCoinciden(idioma);
    }
    return std::nullopt;
}

// Reads an order kept as a whole number, a decimal or numeric text; decimals are cut towards zero,
// so 1500.9 and the text " 1500.9 " both give 1500. An empty result leaves the fallback to the
// caller: filaDeLista takes 0, ordenar a value from the position.
std::optional<int> TrabajadorAdminService::sortOrderDe(const QVariantMap& data)
{
    const QVariant v = data.value(QStringLiteral("sortOrder"));
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return int(v.toLongLong());
    case QMetaType::Double: {
        const double d = v.toDouble();
        // NaN and infinity have no int value. The clamp keeps the rest inside a 32-bit int, whose
        // maximum is 2147483647: 5e9 becomes 2000000000 instead of overflowing in the cast.
        if (std::isfinite(d))
            return int(std::trunc(std::clamp(d, -2e9, 2e9)));
        return std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return int(std::trunc(std::clamp(d, -2e9, 2e9)));
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Turns a document into a list row without relying on any field being there or having the right
// type. A worker whose "activo" is missing or not a bool counts as active.
TrabajadorModel TrabajadorAdminService::filaDeLista(const QString& empresaId, const cloud::DocumentSnapshot& doc)
{
    const QVariantMap d = doc.data();
    TrabajadorModel t = TrabajadorModel::empty();
    t.id = doc.id();
    t.uid = or_<QString>(d.value("uid"), QMetaType::QString, {});
    t.nombre = or_<QString>(d.value("nombre"), QMetaType::QString, {});
    t.categoria = or_<QString>(d.value("categoria"), QMetaType::QString, {});
    // A row carries no PIN, even when the snapshot it was built from does.
    t.pin.clear();
    t.activo = or_<bool>(d.value("activo"), QMetaType::Bool, true);
    const QVariant foto = d.value("fotoUrl");
    if (foto.typeId() == QMetaType::QString && !foto.toString().isEmpty())
        t.fotoUrl = foto.toString();
    else
        t.fotoUrl.reset();
    t.creadoPor = or_<QString>(d.value("creadoPor"), QMetaType::QString, {});
    // The row stands for the one company it was read from; the stored list of assigned companies
    // is read by _hidratarMetadataCompartida instead.
    t.empresasAsignadas = QStringList{empresaId};
    const QVariant horas = d.value("minimoHoras");
    // QVariant would turn the text "8" into 8.0, so text is ruled out by name; text and a missing
    // value both give 0.
    t.minimoHoras = horas.canConvert<double>() && horas.typeId() != QMetaType::QString ? horas.toDouble() : 0.0;
    auto mapa = [&](const char* key) {
        QMap<QString, QString> out;
        const QVariant v = d.value(QLatin1String(key));
        // A field that is missing or not a map gives an empty map, so callers can loop over the
        // result without a check.
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it)
                out.insert(it.key(), it.value().toString());
        }
        return out;
    };
    t.categoriaIdPorEmpresa = mapa("categoriaIdPorEmpresa");
    t.categoriaPorEmpresa = mapa("categoriaPorEmpresa");
    t.sortOrder = sortOrderDe(d).value_or(0);
    return t;
}

// Sorts in memory and writes nothing. A document without a readable order takes one from its
// position: the third, at index 2, counts as 3000 and lands between stored orders 2500 and 3500.
// Equal orders fall back to the lower-cased name, and equal names keep their incoming order
// because the sort is stable.
QList<cloud::DocumentSnapshot> TrabajadorAdminService::ordenar(const QList<cloud::DocumentSnapshot>& docs)
{
    struct Clave {
        qint64 orden;
        QString nombre;
        int pos;
    };
    QList<Clave> claves;
    for (int i = 0; i < docs.size(); ++i) {
        const QVariant n = docs[i].data().value("nombre");
        claves.append({sortOrderDe(docs[i].data()).value_or((i + 1) * 1000),
                       n.typeId() == QMetaType::QString ? n.toString().toLower() : QString(), i});
    }
    std::stable_sort(claves.begin(), claves.end(), [](const Clave& a, const Clave& b) {
        return a.orden != b.orden ? a.orden < b.orden : a.nombre < b.nombre;
    });
    QList<cloud::DocumentSnapshot> out;
    for (const Clave& c : claves)
        out.append(docs[c.pos]);
    return out;
}

// Stores an order in the documents that lack a numeric one. It uses the same position formula as
// ordenar, so for the same list the stored values keep the order already shown; the text "1500" is
// rewritten as the number 1500. It gives the number of documents written, and without the right it
// returns 0 quietly instead of refusing.
QCoro::Task<int> TrabajadorAdminService::_ensureTrabajadorSortOrder(QList<cloud::DocumentSnapshot> docs)
{
    QList<std::pair<cloud::DocumentReference, int>> faltan;
    for (int i = 0; i < docs.size(); ++i) {
        const QVariant v = docs[i].data().value("sortOrder");
        const bool esNumero =
            v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double;
        if (!esNumero)  // absent, null or a value of the wrong kind
            faltan.append({docs[i].reference(), sortOrderDe(docs[i].data()).value_or((i + 1) * 1000)});
    }
    if (faltan.isEmpty())
        co_return 0;
    // Repairs are writes like any other: only for those who may reorder.
    if (!empresa_)
        co_return 0;
    const CompanyPermissions p = co_await AccessPolicy::rightsIn(*empresa_);
    if (!p.canReorderWorkers)
        co_return 0;
    cloud::WriteBatch batch = db().batch();
    for (const auto& [ref, valor] : faltan)
        batch.update(ref, {{QStringLiteral("sortOrder"), valor}});
    co_await batch.commit();
    co_return int(faltan.size());
}

// Numbers the whole list anew in the order given: the first id gets 1000, the second 2000, the
// third 3000.
QCoro::Task<> TrabajadorAdminService::_saveTrabajadorOrder(QStringList idsEnOrden)
{
    co_await exigir(&CompanyPermissions::canReorderWorkers);
    // Checked before the batch is built, so a list that is too long is refused with nothing
    // written, not split over several commits.
    if (idsEnOrden.size() > kBatchLimit)
        throw AppException(&AppTexts::demasiadosTrabajadoresGuardado, QStringLiteral("invalid-argument"));
    cloud::WriteBatch batch = db().batch();
    for (int i = 0; i < idsEnOrden.size(); ++i)
        batch.update(db().doc(FirestorePaths::trabajador(aqui(), trabajadorDado(idsEnOrden[i]))),
                     {{QStringLiteral("sortOrder"), (i + 1) * 1000}});
    co_await batch.commit();
}

// The update names a single field, so the rest of the worker document stays as stored.
QCoro::Task<> TrabajadorAdminService::setActivo(QString workerId, bool activo)
{
    co_await exigir(&CompanyPermissions::canActivateWorkers);
    const WorkerId trabajador = trabajadorDado(workerId);
    QVariantMap cambio;
    cambio.insert(QStringLiteral("activo"), activo);
    co_await db().doc(FirestorePaths::trabajador(aqui(), trabajador)).update(cambio);
}

// Removes the worker's records and locations in this company first and his own document last.
// These are separate writes, not a transaction: if one fails halfway the worker document is still
// there, and the call can be repeated to remove what is left.
QCoro::Task<TrabajadorAdminService::Eliminacion> TrabajadorAdminService::eliminarDefinitivo(QString workerId,
                                                                                            QString workerUid)
{
    co_await exigir(&CompanyPermissions::canDeleteWorkers);
    const WorkerId trabajador = trabajadorDado(workerId);
    // The records are looked up by the worker's document id and by his account. An empty account
    // is passed as nullopt, so that it isn't offered as a key.
    const QStringList claves =
        buildWorkerLookupKeys({workerId, workerUid.isEmpty() ? std::nullopt : std::optional(workerUid)});
    QVariantList valores;
    for (const QString& k : claves)
        valores.append(k);
    Eliminacion r;
    const QStringList subcolecciones{QStringLiteral("registros"), QStringLiteral("ubicaciones")};
    for (const QString& sub : subcolecciones) {
        const cloud::QuerySnapshot snap = co_await db()
                                              .collection(FirestorePaths::empresa(aqui()) + QLatin1Char('/') + sub)
                                              .where(QStringLiteral("workerUid"), QStringLiteral("in"), valores)
                                              .get();
        for (const cloud::DocumentSnapshot& d : snap.docs()) {
            // Each removal is awaited before its counter goes up, so the totals count removals
            // that have finished.
            co_await d.reference().remove();
            (sub == QLatin1String("registros") ? r.registros : r.ubicaciones) += 1;
        }
    }
    co_await db().doc(FirestorePaths::trabajador(aqui(), trabajador)).remove();
    co_return r;
}

// Puts a new worker at the end: stored orders 1000 and 3000 give 4000, and a company without
// workers gives 1000. An unreadable order counts as 0, and because the maximum starts at 0
// negative orders don't pull the result down.
QCoro::Task<int> TrabajadorAdminService::_nextTrabajadorSortOrder()
{
    const cloud::QuerySnapshot snap = co_await db().collection(FirestorePaths::trabajadores(aqui())).get();
    int maximo = 0;
    for (const cloud::DocumentSnapshot& d : snap.docs())
        maximo = std::max(maximo, sortOrderDe(d.data()).value_or(0));
    co_return maximo + 1000;
}

// Reports rights without refusing anyone; an invalid company id leaves the defaults of
// DerechosEditor. Saving doesn't rely on this answer: _persistirTrabajadorEnEmpresas looks the
// rights up again.
QCoro::Task<TrabajadorAdminService::DerechosEditor> TrabajadorAdminService::derechosEditor()
{
    DerechosEditor d;
    if (!empresa_)
        co_return d;
    const CompanyPermissions p = co_await AccessPolicy::rightsIn(*empresa_);
    // Only the company's ownership keys give the owner's flag.
    d.otrasEmpresas = p.isSuperAdmin;
    // kMinimumHoursRight is a pointer to a permission member. Creation and saving use the same
    // constant, so the three places can't drift apart on which right governs the minimum hours.
    d.minimoHoras = p.*access_rules::kMinimumHoursRight;
    d.activo = p.canActivateWorkers;
    co_return d;
}

// Creates the worker in this company and gives his new document id. With a server link the
// document and the PIN go out in one "createWorker" call; without one, the document is written
// directly with the PIN already hashed. The rights are checked here first in both cases.
QCoro::Task<QString> TrabajadorAdminService::crear(DatosTrabajador datos, QString categoriaId, QString categoriaNombre,
                                                   QString pin)
{
    const AccessPolicy::Facts access = co_await enEstaEmpresa();
    const QString creadoPor = access.require(&CompanyPermissions::canCreateWorkers);
    // Setting minimum hours takes a right of its own on top of the right to create. Leaving them
    // unset skips this check and stores 0.
    if (datos.minimoHoras)
        access.require(access_rules::kMinimumHoursRight);
    const std::shared_ptr<cloud::Database> held = db_ ? db_ : cloud::Database::sharedInstance();
    const std::optional<ServerLink> server = ServerLink::of(held);
    // On a server the PIN is hashed there: no hash is made or sent here.
    const QString hash = server ? QString() : PinHasher::hash(pin.trimmed());
    if (const UserText error = PinHasher::validationError(pin.trimmed()); server && error)
        throw AppException(error, QStringLiteral("invalid-argument"));
    const int orden = co_await _nextTrabajadorSortOrder();
    // doc() without a path only picks a new id and writes nothing, so both ways of saving can
    // return the same reference's id.
    const cloud::DocumentReference ref = db().collection(FirestorePaths::trabajadores(aqui())).doc();
    QVariantMap data{
        {QStringLiteral("uid"), datos.email.trimmed()},
        {QStringLiteral("nombre"), datos.nombre.trimmed()},
        {QStringLiteral("categoria"), categoriaNombre},
        {QStringLiteral("categoriaIdPorEmpresa"), QVariantMap{{empresaId_, categoriaId}}},
        {QStringLiteral("categoriaPorEmpresa"), QVariantMap{{empresaId_, categoriaNombre}}},
        {QStringLiteral("pin"), hash},
        {QStringLiteral("activo"), true},
        {QStringLiteral("fotoUrl"), datos.fotoUrl ? QVariant(*datos.fotoUrl) : cloud::nullValue()},
        {QStringLiteral("creadoPor"), creadoPor},
        {QStringLiteral("fechaCreacion"), cloud::FieldValue::serverTimestamp()},
        {QStringLiteral("empresasAsignadas"), QStringList{empresaId_}},
        {QStringLiteral("minimoHoras"), std::clamp(datos.minimoHoras.value_or(0.0), 0.0, 9999.0)},
        {QStringLiteral("sortOrder"), orden},
    };
    if (server) {
        // The map was filled with an empty hash for this case; the field is taken out so that the
        // write carries no empty PIN, and the real one travels beside the write.
        data.remove(QStringLiteral("pin"));
        cloud::WriteOp write;
        write.kind = cloud::WriteOp::Kind::Create;
        write.path = ref.path();
        write.data = data;
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId_);
        body.insert(QLatin1StringView("write"), cloud::remote::encodeWrite(write));
        body.insert(QLatin1StringView("pin"), pin.trimmed());
        try {
            co_await server->call(QStringLiteral("createWorker"), std::move(body));
        } catch (const cloud::StoreError& e) {
            // denyIfRefused looks at the error first; when it returns, the store's own error goes
            // on to the caller unchanged.
            AccessPolicy::denyIfRefused(e);
            throw;
        }
        co_return ref.id();
    }
    co_await ref.set(data);
    co_return ref.id();
}

// Saves the editor's data in two passes. The first checks the rights in every target company, so a
// refusal comes before anything is written; the second writes, with one transaction per company.
QCoro::Task<> TrabajadorAdminService::_persistirTrabajadorEnEmpresas(QString workerId, DatosTrabajador datos)
{
    const WorkerId trabajador = trabajadorDado(workerId);
    const AccessPolicy::Facts access = co_await enEstaEmpresa();
    const CompanyPermissions derechosAqui = access.rights();
    // Asked for here without the right: refused whole, so a supervisor's
    // save never reactivates a worker or changes his billed hours.
    if ((datos.activo && !derechosAqui.canActivateWorkers)
        || (datos.minimoHoras && !(derechosAqui.*access_rules::kMinimumHoursRight)))
        denegar();
    const QStringList asignadas = sinRepetir(datos.empresasAsignadas);
    // Only a save by someone with the owner's flag spreads to the other assigned companies. For
    // anyone else this company's copy alone is written, although its list and maps may still name
    // the others.
    const QStringList destinos = derechosAqui.isSuperAdmin ? asignadas : QStringList{empresaId_};
    QMap<QString, CompanyPermissions> derechos;
    QHash<QString, CompanyId> destinoIds;
    for (const QString& destino : destinos) {
        CompanyPermissions p = derechosAqui;
        if (destino == empresaId_) {
            access.require(&CompanyPermissions::canEditWorkers);
            destinoIds.insert(destino, access.company());
        } else {
            const CompanyId otra = AccessPolicy::companyAsked(destino);
            const AccessPolicy::Facts alli = co_await AccessPolicy::in(otra);
            alli.require(&CompanyPermissions::canEditWorkers);
            p = alli.rights();
            destinoIds.insert(destino, otra);
        }
        // Kept by company because the same person may hold a right in one and not in another; the
        // second pass asks for the rights of the target it is writing.
        derechos.insert(destino, p);
    }
    const QVariantMap ids = filtrado(datos.categoriaIdPorEmpresa, asignadas);
    const QVariantMap nombres = filtrado(datos.categoriaPorEmpresa, asignadas);
    const QString email = datos.email.trimmed();
    const cloud::DocumentReference origen = db().doc(FirestorePaths::trabajador(access.company(), trabajador));

    for (const QString& destino : destinos) {
        // The first pass stored an id for every target, so the second argument is not what gets
        // used. Binding the returned value to a const reference keeps it alive for the whole
        // iteration.
        const CompanyId& destinoId = destinoIds.value(destino, access.company());
        cloud::DocumentReference ref = db().doc(FirestorePaths::trabajador(destinoId, trabajador));
        const cloud::DocumentSnapshot current = co_await ref.get();
        // With no document under this id, one in the target company whose "uid" is the same
        // address is taken as this worker's copy, so that no second document is made beside it.
        if (!current.exists() && !email.isEmpty()) {
            const cloud::QuerySnapshot hit = co_await db()
                                                 .collection(FirestorePaths::trabajadores(destinoId))
                                                 .whereEqualTo(QStringLiteral("uid"), email)
                                                 .limit(1)
                                                 .get();
            if (!hit.docs().isEmpty())
                ref = hit.docs().first().reference();
        }
        // Every copy gets the same maps and company list, but "categoria" is the name for the
        // copy's own company, and empty when the maps hold none for it.
        QVariantMap data{
            {QStringLiteral("uid"), email},
            {QStringLiteral("nombre"), datos.nombre.trimmed()},
            {QStringLiteral("categoria"), nombres.value(destino).toString()},
            {QStringLiteral("categoriaIdPorEmpresa"), ids},
            {QStringLiteral("categoriaPorEmpresa"), nombres},
            {QStringLiteral("fotoUrl"),
             datos.fotoUrl && !datos.fotoUrl->isEmpty() ? QVariant(*datos.fotoUrl) : cloud::nullValue()},
            {QStringLiteral("empresasAsignadas"), asignadas},
        };
        // The check at the top covered this company only. Where the target's rights don't include
        // the change, the field is left out, so an existing copy keeps its value and a new one
        // takes the source's.
        if (datos.activo && derechos.value(destino).canActivateWorkers)
            data.insert(QStringLiteral("activo"), *datos.activo);
        if (datos.minimoHoras && derechos.value(destino).*access_rules::kMinimumHoursRight)
            data.insert(QStringLiteral("minimoHoras"), std::clamp(*datos.minimoHoras, 0.0, 9999.0));
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so the closure must outlive the await. Holding it in a local does that, and capturing by
        // value gives it its own copies.
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [ref, origen,
                                                                  data](cloud::Transaction& tx) -> QCoro::Task<> {
            // Existence is read again inside the transaction, because the document may have
            // appeared or gone since the read above; this answer decides between updating and
            // creating.
            const cloud::DocumentSnapshot actual = co_await tx.get(ref);
            if (actual.exists()) {
                // An update replaces the category maps whole (a merge would
                // keep entries of removed companies) and leaves the stored
                // PIN, "creadoPor", "fechaCreacion" and order as they are.
                tx.update(ref, data);
                co_return;
            }
            QVariantMap escrito = data;
            {
                // A new copy takes the PIN and creation facts this company
                // stores now, never values the editor was opened with.
                const cloud::DocumentSnapshot fuente = co_await tx.get(origen);
                const QStringList heredados{QStringLiteral("pin"), QStringLiteral("creadoPor"),
                                            QStringLiteral("fechaCreacion"), QStringLiteral("activo"),
                                            QStringLiteral("minimoHoras")};
                for (const QString& k : heredados) {
                    // What the editor was allowed to set wins over the source: an "activo" already
                    // in the data is not replaced. If the source document is missing, nothing is
                    // inherited.
                    if (!escrito.contains(k) && fuente.exists() && fuente.data().contains(k))
                        escrito.insert(k, fuente.data().value(k));
                }
                // Reached when neither the editor nor the source gave a value; the new copy then
                // starts as active.
                if (!escrito.contains(QStringLiteral("activo")))
                    escrito.insert(QStringLiteral("activo"), true);
            }
            tx.set(ref, escrito);
        };
        co_await db().runTransaction(body);
    }
}

// An empty result stands for no linked account, which vinculoCuentaEditable treats as free to be
// linked.
QCoro::Task<QString> TrabajadorAdminService::cuentaVinculada(WorkerId worker)
{
    // A "uid" of another kind names no account.
    const cloud::DocumentSnapshot doc = co_await db().doc(FirestorePaths::trabajador(aqui(), worker)).get();
    const QVariant stored = doc.value(QStringLiteral("uid"));
    co_return stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
}

// Tells in advance whether the account link can be changed, by the rule
// _persistirDatosPersonalesTrabajador applies on saving: those who may edit workers can, and the
// worker himself can while the field is empty or names the account signed in now. Unusable ids
// give false instead of a refusal.
QCoro::Task<bool> TrabajadorAdminService::vinculoCuentaEditable(QString workerId)
{
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId);
    if (!trabajador || !empresa_)
        co_return false;
    AccessPolicy::Facts access = co_await AccessPolicy::in(*empresa_);
    if (access.rights().canEditWorkers)
        co_return true;
    const bool himself = co_await access.isWorkerHimself(*trabajador);
    if (!himself)
        co_return false;
    const QString actual = co_await cuentaVinculada(*trabajador);
    co_return nombraCuentaActiva(actual, true);
}

// vacioVale says what a blank value counts as; callers pass true where no account at all is as
// acceptable as one's own.
bool TrabajadorAdminService::nombraCuentaActiva(const QString& valor, bool vacioVale)
{
    const QString v = valor.trimmed();
    const auto user = FirestoreSyncService::currentUser();
    // Comes before the blank test, so with nobody signed in even a blank value gives false.
    if (!user || user->uid.trimmed().isEmpty())
        return false;
    if (v.isEmpty())
        return vacioVale;
    // The same two names the access checks accept for an account: its uid,
    // or the address its sign-in provider vouched for.
    return v == user->uid.trimmed()
           || (user->emailVerified && !user->email.trimmed().isEmpty() && v == user->email.trimmed());
}

// Saves the name and account link in this company's copy only. The worker himself needs no right
// for his name; anyone else must be allowed to edit workers. A changed link is judged separately,
// once the stored one has been read.
QCoro::Task<> TrabajadorAdminService::_persistirDatosPersonalesTrabajador(QString workerId, QString nombre,
                                                                          QString email)
{
    const WorkerId trabajador = trabajadorDado(workerId);
    AccessPolicy::Facts access = co_await enEstaEmpresa();
    const bool himself = co_await access.isWorkerHimself(trabajador);
    if (!himself)
        access.require(&CompanyPermissions::canEditWorkers);
    // "uid" is what ties the document to an account: the access checks, the
    // company switch and the record look-ups take the account it names for
    // this worker. So the worker himself may only tie it to the account that
    // is signed in now, or release it from that account; pointing it at
    // somebody else's account (or away from one) is for those who may edit
    // workers.
    const QString nuevo = email.trimmed();
    const cloud::DocumentReference ref = db().doc(FirestorePaths::trabajador(access.company(), trabajador));
    const cloud::DocumentSnapshot doc = co_await ref.get();
    // A worker removed meanwhile is not made again from his name alone: a
    // document without PIN or company would be a worker nobody created.
    if (!doc.exists())
        co_return;
    const QVariant stored = doc.value(QStringLiteral("uid"));
    const QString actual = stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
    // An unchanged link is not judged. If the stored value is empty and the new one is the
    // worker's own verified address, both tests hold and the save goes on; with a colleague's
    // address the second test fails, and only the right to edit workers lets it through.
    if (nuevo != actual && !(nombraCuentaActiva(actual, true) && nombraCuentaActiva(nuevo, true))
        && !access.rights().canEditWorkers)
        denegar();
    // Only these three fields are updated, so the PIN, categories and assigned companies stay as
    // stored.
    QVariantMap datos;
    datos.insert(QStringLiteral("uid"), nuevo);
    datos.insert(QStringLiteral("nombre"), nombre.trimmed());
    datos.insert(QStringLiteral("fechaActualizacion"), cloud::FieldValue::serverTimestamp());
    co_await ref.update(datos);
}

// Takes the worker out of one company and brings his remaining copies up to date. The right to
// edit workers is required in the company he leaves and in every one that remains, all before the
// first write, so holding it in only some of them changes nothing.
QCoro::Task<> TrabajadorAdminService::quitarEmpresaAsignada(QString workerId, QString empresaQuitada,
                                                            DatosTrabajador datos)
{
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId);
    const std::optional<CompanyId> quitada = CompanyId::from(empresaQuitada);
    if (!trabajador || !quitada)
        denegar();
    QStringList restantes = sinRepetir(datos.empresasAsignadas);
    restantes.removeAll(empresaQuitada);
    // A worker assigned only to "a" can't be taken out of "a" here: the list would be empty, and
    // the call ends before any right is asked for.
    if (restantes.isEmpty())
        throw AppException(&AppTexts::trabajadorDebePermanecerEmpresa,
                           QStringLiteral("invalid-argument"));
    co_await AccessPolicy::require(*quitada, &CompanyPermissions::canEditWorkers);
    QHash<QString, CompanyId> restantesIds;
    for (const QString& id : restantes) {
        const CompanyId restante = AccessPolicy::companyAsked(id);
        co_await AccessPolicy::require(restante, &CompanyPermissions::canEditWorkers);
        restantesIds.insert(id, restante);
    }
    // datos was passed by value, so these removals don't touch the caller's maps.
    datos.categoriaIdPorEmpresa.remove(empresaQuitada);
    datos.categoriaPorEmpresa.remove(empresaQuitada);
    const QVariantMap ids = filtrado(datos.categoriaIdPorEmpresa, restantes);
    const QVariantMap nombres = filtrado(datos.categoriaPorEmpresa, restantes);
    cloud::WriteBatch batch = db().batch();
    // The batch only collects writes. The removal is sent with the updates at commit, after all
    // the copies have been read, so a read that fails leaves the worker where he was.
    batch.remove(db().doc(FirestorePaths::trabajador(*quitada, *trabajador)));
    for (const QString& id : restantes) {
        const cloud::DocumentReference ref = db().doc(FirestorePaths::trabajador(restantesIds.value(id, *quitada), *trabajador));
        // Only existing copies are rewritten; the batch never invents one
        // without its PIN.
        const cloud::DocumentSnapshot copy = co_await ref.get();
        if (!copy.exists())
            continue;
        batch.update(ref, {{QStringLiteral("empresasAsignadas"), restantes},
                           {QStringLiteral("categoriaIdPorEmpresa"), ids},
                           {QStringLiteral("categoriaPorEmpresa"), nombres},
                           {QStringLiteral("categoria"), nombres.value(id).toString()}});
    }
    co_await batch.commit();
}

// Gives the active categories of this or another company, sorted by "orden". An id that names no
// company gives an empty list, while a missing right raises a refusal.
QCoro::Task<QList<TrabajadorAdminService::Categoria>> TrabajadorAdminService::_cargarCategoriasEmpresa(
    QString empresaId)
{
    QList<Categoria> out;
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        co_return out;
    // Another company's categories are that company's to show; this
    // company's also go to those who see its workers and to its own workers.
    const AccessPolicy::Facts access = co_await AccessPolicy::in(*empresa);
    if (empresaId != empresaId_) {
        access.require(&CompanyPermissions::canViewCategories);
    } else {
        const CompanyPermissions p = access.rights();
        // The worker check comes last because for an account it costs a query; whoever holds
        // either right doesn't need it.
        if (!p.canViewCategories && !p.canViewWorkers) {
            const bool trabajaAqui = co_await esTrabajadorDeLaEmpresa(access);
            if (!trabajaAqui)
                denegar();
        }
    }
    const cloud::QuerySnapshot snap =
        co_await db()
            .collection(FirestorePaths::empresa(*empresa) + QStringLiteral("/categorias"))
            .whereEqualTo(QStringLiteral("activo"), true)
            .orderBy(QStringLiteral("orden"))
            .get();
    for (const cloud::DocumentSnapshot& d : snap.docs()) {
        // A colour that is missing or not text is replaced by a fixed default, so each category
        // leaves here with a text value.
        const QVariant color = d.data().value(QStringLiteral("color_hex"));
        out.append({d.id(), d.data().value(QStringLiteral("nombre")).toString(),
                    color.typeId() == QMetaType::QString ? color.toString() : QStringLiteral("#7C3AED")});
    }
    co_return out;
}

// Unlike _cargarCategoriasEmpresa it applies no filter or order, so categories that were switched
// off are included and can still be matched to their names. The colour may come back empty.
QCoro::Task<QList<TrabajadorAdminService::Categoria>> TrabajadorAdminService::todasLasCategorias()
{
    co_await exigir(&CompanyPermissions::canViewWorkers);
    QList<Categoria> out;
    const cloud::QuerySnapshot snap =
        co_await db().collection(FirestorePaths::empresa(aqui()) + QStringLiteral("/categorias")).get();
    for (const cloud::DocumentSnapshot& d : snap.docs())
        out.append({d.id(), d.data().value(QStringLiteral("nombre")).toString().trimmed(),
                    d.data().value(QStringLiteral("color_hex")).toString()});
    co_return out;
}

// Merges what several companies store about one worker into a single record. The personal fields
// come from the first copy found, the category maps from all the readable copies; with no copy
// found the result is nullopt.
QCoro::Task<std::optional<DatosTrabajador>> TrabajadorAdminService::_hidratarMetadataCompartida(QString workerId,
                                                                                                QStringList candidatas)
{
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId);
    if (!trabajador)
        co_return std::nullopt;
    AccessPolicy::Facts access = co_await enEstaEmpresa();
    co_await access.requireSelfOr(*trabajador, &CompanyPermissions::canViewWorkers);
    // This company goes first, so its copy, when there is one, supplies the name, account, photo,
    // state and minimum hours.
    candidatas.prepend(empresaId_);
    candidatas = sinRepetir(candidatas);
    std::optional<DatosTrabajador> out;
    QStringList asignadas{empresaId_};
    for (const QString& c : candidatas) {
        const std::optional<CompanyId> candidata = c == empresaId_ ? empresa_ : CompanyId::from(c);
        if (!candidata)
            continue;
        // Another company's copy only where the identity may read it.
        if (c != empresaId_) {
            AccessPolicy::Facts alli = co_await AccessPolicy::in(*candidata);
            const bool himself = co_await alli.isWorkerHimself(*trabajador);
            // A company whose data the caller may not see is passed over without an error, so it
            // doesn't stop the others from being read.
            if (!himself && !alli.rights().canViewWorkers)
                continue;
        }
        const cloud::DocumentSnapshot d = co_await db().doc(FirestorePaths::trabajador(*candidata, *trabajador)).get();
        if (!d.exists())
            continue;
        const TrabajadorModel t = filaDeLista(c, d);
        if (!out) {
            out = DatosTrabajador{};
            out->nombre = t.nombre;
            out->email = t.uid;
            out->activo = t.activo;
            out->minimoHoras = t.minimoHoras;
            out->fotoUrl = t.fotoUrl;
        }
        asignadas.append(c);
        const QVariant lista = d.data().value(QStringLiteral("empresasAsignadas"));
        // A copy may name companies that are not among the candidates. They are added to the
        // result but not visited, since the loop runs over candidatas only.
        if (lista.typeId() == QMetaType::QVariantList || lista.typeId() == QMetaType::QStringList)
            for (const QVariant& v : lista.toList())
                asignadas.append(v.toString());
        // For a key found in several copies the one visited last wins, so another company's copy
        // can replace an entry taken from this company's.
        for (auto it = t.categoriaIdPorEmpresa.begin(); it != t.categoriaIdPorEmpresa.end(); ++it)
            out->categoriaIdPorEmpresa.insert(it.key(), it.value());
        for (auto it = t.categoriaPorEmpresa.begin(); it != t.categoriaPorEmpresa.end(); ++it)
            out->categoriaPorEmpresa.insert(it.key(), it.value());
        // The single "categoria" only fills a gap: it is used for the copy's own company when no
        // map read so far has an entry for it.
        if (!t.categoria.trimmed().isEmpty() && !out->categoriaPorEmpresa.contains(c))
            out->categoriaPorEmpresa.insert(c, t.categoria.trimmed());
    }
    if (out) {
        // Sorting by id makes the list independent of the order in which the copies were read, so
        // this company is not necessarily first.
        out->empresasAsignadas = sinRepetir(asignadas);
        std::sort(out->empresasAsignadas.begin(), out->empresasAsignadas.end());
    }
    co_return out;
}

// The right is asked for once, before listening starts, not again for each snapshot. The caller
// owns the registration it gets back.
QCoro::Task<std::unique_ptr<cloud::ListenerRegistration>> TrabajadorAdminService::escucharTrabajadores(
    std::function<void(const QList<cloud::DocumentSnapshot>&)> onDocs,
    std::function<void(const std::exception&)> onError)
{
    co_await exigir(&CompanyPermissions::canViewWorkers);
    // The stored PIN is read by the PIN check alone: the list gets each
    // document without it.
    co_return std::make_unique<cloud::ListenerRegistration>(
        db().collection(FirestorePaths::trabajadores(aqui()))
            .snapshots(
                [onDocs](const cloud::QuerySnapshot& snap) {
                    QList<cloud::DocumentSnapshot> docs;
                    docs.reserve(snap.docs().size());
                    for (const cloud::DocumentSnapshot& d : snap.docs()) {
                        // The field is removed from a local map, and a new snapshot is built
                        // around it with the same reference and existence, so ordenar and
                        // filaDeLista can work on the result as on a stored document.
                        QVariantMap data = d.data();
                        data.remove(QStringLiteral("pin"));
                        docs.append(cloud::DocumentSnapshot(d.reference(), d.exists(), data));
                    }
                    onDocs(docs);
                },
                [onError](const cloud::StoreError& e) { onError(e); }));
}

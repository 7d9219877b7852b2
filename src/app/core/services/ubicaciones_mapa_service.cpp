/*
 * Reads the clock positions of one company and hands them out as flat maps with a fixed set of
 * keys, built by entradaDe. The three readers first turn the id text into a CompanyId, then settle
 * the access right, and only then query positions, so a refused caller causes no read of them. The
 * two day readers share delDia, which sorts by time. The filtered reader builds its own open-ended
 * query and sorts newest first. Nothing is kept between calls.
 */
#include "services/ubicaciones_mapa_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/company_permissions.h"
#include "services/workers/worker_keys_service.h"
#include "utils/ubicacion_tipo.h"
#include "utils/worker_identity.h"

#include "platform/store/database.h"
#include "texts/app_texts.h"

#include <QDebug>

#include <algorithm>

namespace {

// A company id the caller gave; "Empresa no encontrada" for a text that
// names none.
CompanyId empresaDada(const QString& empresaId)
{
    std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    return *std::move(empresa);
}

// A missing key and a stored null both give an empty string. Other types go through
// QVariant::toString, so a stored number 5 reads as "5".
QString text(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// A coordinate may be stored as a whole number or a fraction, so 40 and 40.0 both come out as the
// double 40.0. A text such as "40.4" is not parsed: it gives 0.0, as a missing key does, and a
// caller cannot tell that from a real zero.
QVariant numberField(const QVariantMap& d, const char* key)
{
    const QVariant v = d.value(QLatin1String(key));
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toDouble();
    default:
        return 0.0;
    }
}

// The arguments are taken by value because the coroutine is suspended during the query and must
// not depend on the caller's variables. `filtrar` is separate from `keys` so that a worker without
// keys gives an empty list, while the company's whole day is asked for with `filtrar` false.
QCoro::Task<QList<QVariantMap>> delDia(CompanyId empresa, QString fecha, QStringList keys, bool filtrar)
{
    cloud::Query query = cloud::Database::instance()
                             .collection(FirestorePaths::empresa(empresa) + QStringLiteral("/ubicaciones"))
                             .whereEqualTo(QStringLiteral("fecha"), fecha);
    // One worker's day asks for his keys only: a worker may read his own
    // positions, never the whole company's day.
    if (filtrar) {
        // Without this return a worker with no keys would go on to a query with an empty In list.
        if (keys.isEmpty())
            co_return {};
        QVariantList claves;
        for (const QString& k : std::as_const(keys))
            claves.append(k);
        query = query.where(QStringLiteral("workerUid"), cloud::FilterOp::In, claves);
    }
    const auto docs = co_await query.get();
    QList<QVariantMap> out;
    for (const auto& doc : docs.docs()) {
        // The documents found are tested again with the matcher deEmpresaFiltradas uses, so both
        // readers decide in the same way whose position it is.
        if (filtrar && !workerIdentifierMatches(text(doc.data(), "workerUid"), keys))
            continue;
        out.append(UbicacionesMapaService::entradaDe(doc.id(), doc.data()));
    }
    // The times are compared as text, which follows the clock while hours and minutes have two
    // digits: "08:05" comes before "17:30". An entry without a time comes first, and equal times
    // keep the order of the query.
    std::stable_sort(out.begin(), out.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value("hora").toString() < b.value("hora").toString();
    });
    co_return out;
}

}  // namespace

// Each key is present in the entry whatever the document lacks: missing texts are empty and
// missing coordinates are 0.0. A missing or null type is passed on as nullopt, not as an empty
// text, so normalize can tell the two apart.
QVariantMap UbicacionesMapaService::entradaDe(const QString& id, const QVariantMap& data)
{
    const QVariant tipo = data.value(QStringLiteral("tipo"));
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("registroId"), text(data, "registroId")},
        {QStringLiteral("workerUid"), text(data, "workerUid")},
        {QStringLiteral("fecha"), text(data, "fecha")},
        {QStringLiteral("hora"), text(data, "hora")},
        {QStringLiteral("latitud"), numberField(data, "latitud")},
        {QStringLiteral("longitud"), numberField(data, "longitud")},
        {QStringLiteral("tipo"),
         UbicacionTipo::normalize(tipo.isValid() && !tipo.isNull() ? std::optional<QString>(tipo.toString())
                                                                   : std::nullopt)},
    };
}

QCoro::Task<QList<QVariantMap>> UbicacionesMapaService::deTrabajador(QString empresaId, QString trabajadorId,
                                                                     QString workerUid, QString fecha)
{
    const CompanyId empresa = empresaDada(empresaId);
    // The access facts are gathered once and answer both questions below: whether the caller is
    // this worker and, if not, whether he may view records.
    AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    bool himself = false;
    // An id that names no worker leaves `himself` false, so such a call needs the right to view
    // records.
    if (const std::optional<WorkerId> trabajador = WorkerId::from(trabajadorId.trimmed()))
        himself = co_await access.isWorkerHimself(*trabajador);
    if (!himself)
        access.require(&CompanyPermissions::canViewRecords);
    // Every key the clock may have written his positions under. A worker
    // reading his own gets the keys of his document only, never the caller's.
    WorkerKeysService resolver;
    QStringList extra;
    if (!himself)
        extra << workerUid;
    const WorkerKeysService::Keys worker = co_await resolver.deTrabajador(empresa, trabajadorId, extra);
    if (worker.claves.isEmpty())
        co_return {};
    co_return co_await delDia(empresa, fecha, worker.claves, true);
}

QCoro::Task<QList<QVariantMap>> UbicacionesMapaService::deEmpresa(QString empresaId, QString fecha)
{
    const CompanyId empresa = empresaDada(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canViewRecords);
    // With the filter off the empty key list is not looked at, and the day comes back for all
    // workers.
    co_return co_await delDia(empresa, fecha, {}, false);
}

QCoro::Task<QList<QVariantMap>> UbicacionesMapaService::deEmpresaFiltradas(QString empresaId, QString trabajadorId,
                                                                           QDate desde, QString tipo)
{
    const CompanyId empresa = empresaDada(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canViewRecords);
    cloud::Database& db = cloud::Database::instance();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();
    QStringList keys;
    // Trimmed before the test, so a text of blanks counts as no worker chosen.
    trabajadorId = trabajadorId.trimmed();
    if (!trabajadorId.isEmpty()) {
        // An inactive worker, or one that cannot be read, is matched by his
        // document id alone.
        keys = {trabajadorId};
        try {
            WorkerKeysService resolver;
            const WorkerKeysService::Keys worker = co_await resolver.deTrabajador(empresa, trabajadorId);
            if (worker.existe && worker.activo)
                keys = worker.claves;
        } catch (const std::exception& e) {
            qWarning().noquote() << "Error cargando trabajadores:" << e.what();
        }
    }
    const auto coleccion = db.collection(FirestorePaths::empresa(empresa) + QStringLiteral("/ubicaciones"));
    cloud::QuerySnapshot docs;
    // The day is stored as text with year, month and day in that order and zero-padded, so
    // comparing text compares days: "09" sorts before "10", where "9" would not. An invalid date
    // drops the condition and reads the whole collection.
    if (desde.isValid())
        docs = co_await coleccion
                   .where(QStringLiteral("fecha"), QStringLiteral(">="), desde.toString(QStringLiteral("yyyy-MM-dd")))
                   .get();
    else
        docs = co_await coleccion.get();
    QList<QVariantMap> out;
    for (const auto& doc : docs.docs()) {
        const QVariantMap& d = doc.data();
        // Worker and type are tested after the read, so the query carries at most the condition on
        // the day, and the amount read depends on `desde` alone.
        if (!keys.isEmpty() && !workerIdentifierMatches(text(d, "workerUid"), keys))
            continue;
        const QVariant t = d.value(QStringLiteral("tipo"));
        if (!UbicacionTipo::matchesFilter(
                t.isValid() && !t.isNull() ? std::optional<QString>(t.toString()) : std::nullopt, tipo))
            continue;
        out.append(entradaDe(doc.id(), d));
    }
    // Day and time are joined into one key, so the day decides first and the time orders entries
    // within it.
    auto when = [](const QVariantMap& p) {
        return p.value("fecha").toString() + QLatin1Char(' ') + p.value("hora").toString();
    };
    // The comparison is strict, as the sort requires, and entries with the same day and time keep
    // the order they were read in.
    std::stable_sort(out.begin(), out.end(),
                     [&](const QVariantMap& a, const QVariantMap& b) { return when(a) > when(b); });
    co_return out;
}

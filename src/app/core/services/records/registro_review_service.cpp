#include "services/records/registro_review_service.h"

#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "utils/worker_identity.h"

#include "platform/async/timer_wait.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"

#include <QDate>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// One of the same four texts for every record, so that counting them costs
// no look-up of the record's own.
QString estadoDe(const QVariantMap& data)
{
    const QString estado = data.value(QStringLiteral("estado")).toString();
    if (estado == QLatin1String("aprobado"))
        return QStringLiteral("aprobado");
    if (estado == QLatin1String("rechazado"))
        return QStringLiteral("rechazado");
    if (estado == QLatin1String("editado"))
        return QStringLiteral("editado");
    return QStringLiteral("pendiente");
}

// By entry time, each key read once rather than at every comparison of a
// busy day's sort. A record without an entry time is listed too, first.
QList<RegistroReviewService::Fila> filasPorHora(const cloud::QuerySnapshot& snap)
{
    const QList<cloud::DocumentSnapshot>& docs = snap.docs();
    std::vector<std::pair<QString, qsizetype>> orden;
    orden.reserve(size_t(docs.size()));
    for (qsizetype i = 0; i < docs.size(); ++i)
        orden.emplace_back(docs[i].data().value(QStringLiteral("horaEntrada")).toString(), i);
    std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<RegistroReviewService::Fila> filas;
    filas.reserve(docs.size());
    for (const auto& [hora, i] : orden)
        filas.append({docs[i].id(), docs[i].data(), estadoDe(docs[i].data())});
    return filas;
}

}  // namespace

RegistroReviewService::RegistroReviewService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

QCoro::Task<RegistroReviewService::Apertura> RegistroReviewService::abrirDia(QString empresaId, QString fecha,
                                                                             FilasListener onFilas,
                                                                             ErrorListener onError)
{
    auto db = db_;  // the caller may go while this waits
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    access.require(&CompanyPermissions::canViewRecords);
    // The day's rows, the long read, are asked for first; the workers after
    // them, decoded where the store reads them: the screen waits for both.
    Apertura apertura;
    apertura.dia = escucharDiaPermitido(db, empresa, fecha, std::move(onFilas), std::move(onError));
    // One reading of the clock for the company's workers, not one each.
    const QDateTime leidos = platform::Clock::current().nowLocal();
    auto decodificar = [leidos](const cloud::QuerySnapshot& workers) {
        QList<TrabajadorModel> trabajadores;
        trabajadores.reserve(workers.docs().size());
        for (const cloud::DocumentSnapshot& doc : workers.docs()) {
            // The stored PIN is read by the PIN check alone.
            TrabajadorModel t = TrabajadorModel::fromMap(doc.id(), doc.data(), leidos);
            t.pin.clear();
            trabajadores.append(std::move(t));
        }
        return trabajadores;
    };
    QCoro::Task<QList<TrabajadorModel>> leerTrabajadores =
        db->collection(FirestorePaths::trabajadores(empresa)).getPrepared(std::move(decodificar));
    Contexto& ctx = apertura.contexto;
    ctx.permisos = access.rights();
    // The company's document the rights were read from holds its colour.
    const QVariant color = access.companyDocument().value_or(QVariantMap()).value(QStringLiteral("colorHex"));
    if (color.typeId() == QMetaType::QString)
        ctx.colorHex = color.toString();
    ctx.trabajadores = co_await leerTrabajadores;
    co_return apertura;
}

QCoro::Task<cloud::ListenerRegistration> RegistroReviewService::escucharDia(QString empresaId, QString fecha,
                                                                            FilasListener onFilas,
                                                                            ErrorListener onError)
{
    auto db = db_;  // the caller may go while this waits
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canViewRecords);
    co_return escucharDiaPermitido(db, empresa, fecha, std::move(onFilas), std::move(onError));
}

cloud::ListenerRegistration RegistroReviewService::escucharDiaPermitido(const std::shared_ptr<cloud::Database>& db,
                                                                        const CompanyId& empresa, const QString& fecha,
                                                                        FilasListener onFilas, ErrorListener onError)
{
    // A whole day of the company's records: read where the store runs long
    // work from the first time, rather than tried on the screen's thread
    // (while it builds the page) and given up there.
    const cloud::Query query =
        db->collection(FirestorePaths::registros(empresa)).whereEqualTo(QStringLiteral("fecha"), fecha).ofManyRows();
    // Copied and sorted where the store reads the rows: a busy day's
    // thousands of records cost the screen's thread nothing but the hand-over.
    return query.snapshotsPrepared(
        &filasPorHora, [onFilas = std::move(onFilas)](QList<Fila>& filas) { onFilas(filas); }, std::move(onError));
}

QCoro::Task<QHash<QString, QHash<QString, int>>> RegistroReviewService::estadosDelMes(QString empresaId, int year,
                                                                                      int month)
{
    auto db = db_;  // the caller may go while this waits
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canViewRecords);
    const QDate first(year, month, 1);
    const QString desde = first.toString(Qt::ISODate);
    const QString hasta = first.addDays(first.daysInMonth() - 1).toString(Qt::ISODate);
    const cloud::QuerySnapshot snap = co_await db->collection(FirestorePaths::registros(empresa))
                                          .where(QStringLiteral("fecha"), QStringLiteral(">="), desde)
                                          .where(QStringLiteral("fecha"), QStringLiteral("<="), hasta)
                                          .get();
    QHash<QString, QHash<QString, int>> out;
    for (const cloud::DocumentSnapshot& doc : snap.docs()) {
        const QVariantMap data = doc.data();
        ++out[data.value(QStringLiteral("fecha")).toString()][estadoDe(data)];
    }
    co_return out;
}

QCoro::Task<> RegistroReviewService::estadosPorDia(QString empresaId, int year, int month, DiaListener onDia,
                                                   QStringList workerKeys)
{
    auto db = db_;  // the caller may go while this waits
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canViewRecords);
    cloud::Query registros = db->collection(FirestorePaths::registros(empresa));
    workerKeys.removeAll(QString());
    if (!workerKeys.isEmpty()) {
        QVariantList claves;
        for (const QString& k : std::as_const(workerKeys))
            claves.append(k);
        registros = registros.where(QStringLiteral("workerUid"), cloud::FilterOp::In, claves);
    }
    const QDate first(year, month, 1);
    static const QStringList kContados{QStringLiteral("aprobado"), QStringLiteral("rechazado"),
                                       QStringLiteral("editado")};
    // A day of up to this many records is counted wherever the store likes
    // (on this thread, when it is quick enough); a busier one on the store's
    // own thread. Counting the first records past it tells which a day is,
    // and costs about what counting a quiet day does.
    constexpr qint64 kDiaTranquilo = 200;
    for (QDate d = first; d.month() == month; d = d.addDays(1)) {
        const QString fecha = d.toString(Qt::ISODate);
        const cloud::Query delDia = registros.whereEqualTo(QStringLiteral("fecha"), fecha);
        QHash<QString, int> estados;
        qint64 total = co_await delDia.limit(kDiaTranquilo + 1).count();
        const bool ajetreado = total > kDiaTranquilo;
        if (ajetreado)
            total = co_await delDia.countOfMany();
        if (total > 0) {
            // Anything that is not one of the three known states reads as
            // pending, as on the cards: pending is what the others leave.
            qint64 resto = total;
            for (const QString& e : kContados) {
                const cloud::Query delEstado = delDia.whereEqualTo(QStringLiteral("estado"), e);
                const qint64 n = ajetreado ? co_await delEstado.countOfMany() : co_await delEstado.count();
                if (n > 0)
                    estados.insert(e, int(n));
                resto -= n;
            }
            if (resto > 0)
                estados.insert(QStringLiteral("pendiente"), int(resto));
        }
        if (!onDia(fecha, estados))
            co_return;
        co_await async::sleepFor(std::chrono::milliseconds(0));
    }
}

const TrabajadorModel* RegistroReviewService::trabajadorDe(const QString& workerUid,
                                                           const QList<TrabajadorModel>& trabajadores)
{
    const TrabajadorModel* inactivo = nullptr;
    for (const TrabajadorModel& t : trabajadores) {
        if (!workerIdentifierMatches(workerUid, buildWorkerLookupKeys(t.id, t.uid)))
            continue;
        if (t.activo)
            return &t;
        if (!inactivo)
            inactivo = &t;
    }
    return inactivo;
}

QHash<QString, const TrabajadorModel*> RegistroReviewService::trabajadoresPorClave(
    const QList<TrabajadorModel>& trabajadores)
{
    QHash<QString, const TrabajadorModel*> porClave;
    for (const TrabajadorModel& t : trabajadores) {
        for (const QString& clave : buildWorkerLookupKeys(t.id, t.uid)) {
            const TrabajadorModel*& elegido = porClave[clave];
            if (!elegido || (!elegido->activo && t.activo))
                elegido = &t;
        }
    }
    return porClave;
}

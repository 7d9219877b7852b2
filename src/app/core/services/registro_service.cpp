/*
 * Turns approvals, rejections and time corrections of clock records into sets of field changes and
 * writes them through store transactions. The static builders decide the fields and touch no
 * store; the public coroutines resolve the company and require the matching right before they read
 * any record. Single-record actions read the record inside the transaction that updates it, so the
 * state noted as previous is the one replaced. Times pass from text through normalizarHora and
 * calcularHorasReales to horasFacturables before hours are written. Bulk approval queries for
 * candidates, then checks them again inside each chunk's transaction.
 */
#include "services/registro_service.h"

#include "services/access_policy.h"
#include "services/firestore_paths.h"

#include "errors/app_exception.h"
#include "platform/store/database.h"
#include "texts/app_texts.h"
#include "utils/billing_rounding.h"
#include "utils/worker_identity.h"

#include <QRegularExpression>
#include <QTime>

#include <QMetaType>

#include <functional>

namespace {

// A marker rather than a time: the store fills in its own clock at the write, so a wrong clock on
// the device does not reach the approval, rejection or edit dates.
QVariant estadoSv()
{
    return cloud::FieldValue::serverTimestamp();
}

QVariant estadoNull()
{
    return cloud::nullValue();
}

const QString kPendiente = QStringLiteral("pendiente");

// The bulk approval asks this twice, on the query's result and on the record read in the
// transaction, so both passes apply one rule. The types are checked before the values because
// toString would also turn a number into text; a missing or non-string field counts as no match.
bool sigueParaAprobar(const QVariantMap& data, const QStringList& workerKeys)
{
    const QVariant estado = data.value(QStringLiteral("estado"));
    if (estado.typeId() != QMetaType::QString || estado.toString() != kPendiente)
        return false;
    const QVariant worker = data.value(QStringLiteral("workerUid"));
    if (worker.typeId() != QMetaType::QString)
        return false;
    return workerIdentifierMatches(worker.toString(), workerKeys);
}

}  // namespace

RegistroService::RegistroService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

FieldList RegistroService::buildEstadoInicialData(bool fueraDeZona, bool sinUbicacion)
{
    // Either flag is enough to withhold the automatic approval: inside the zone (false) but
    // without a position (true) still gives "pendiente", with null approver, date and origin.
    const bool aprobado = !fueraDeZona && !sinUbicacion;
    return FieldList{
        {QStringLiteral("estado"), aprobado ? QStringLiteral("aprobado") : kPendiente},
        {QStringLiteral("aprobadoPor"), aprobado ? QVariant(QStringLiteral("system_zone_rule")) : estadoNull()},
        {QStringLiteral("fechaAprobacion"), aprobado ? estadoSv() : estadoNull()},
        {QStringLiteral("aprobadoDesde"), aprobado ? QVariant(QStringLiteral("zone_rule")) : estadoNull()},
        {QStringLiteral("aprobacionMasiva"), false},
        {QStringLiteral("rechazadoPor"), estadoNull()},
        {QStringLiteral("fechaRechazo"), estadoNull()},
        {QStringLiteral("editadoPor"), estadoNull()},
        {QStringLiteral("fechaEdicion"), estadoNull()},
        {QStringLiteral("motivoEdicion"), estadoNull()},
    };
}

// Clears the rejection marks but sets no hours. A caller approving a rejected record has to add
// them itself, as aprobarRegistro does, or the zeros written by buildRechazoData stay.
FieldList RegistroService::buildAprobacionData(const QString& accionManualDesde, const QString& aprobadoDesde,
                                               const QString& aprobadoPor, const QString& estadoAnterior,
                                               const QString& motivoCambioEstado, bool aprobacionMasiva)
{
    return FieldList{
        {QStringLiteral("estadoAnterior"), estadoAnterior},
        {QStringLiteral("estado"), QStringLiteral("aprobado")},
        {QStringLiteral("aprobadoPor"), aprobadoPor},
        {QStringLiteral("fechaAprobacion"), estadoSv()},
        {QStringLiteral("aprobacionMasiva"), aprobacionMasiva},
        {QStringLiteral("aprobadoDesde"), aprobadoDesde},
        {QStringLiteral("motivoCambioEstado"), motivoCambioEstado},
        {QStringLiteral("accionManualDesde"), accionManualDesde},
        {QStringLiteral("rechazadoPor"), estadoNull()},
        {QStringLiteral("fechaRechazo"), estadoNull()},
    };
}

// The reason goes into both "notas" and "motivoCambioEstado"; rechazarRegistro takes the first out
// again before it writes. The approval marks are cleared here, just as buildAprobacionData clears
// the rejection marks, so a record does not carry both decisions.
FieldList RegistroService::buildRechazoData(const QString& estadoAnterior, const QString& motivo,
                                            const QString& rechazadoPor)
{
    return FieldList{
        {QStringLiteral("estadoAnterior"), estadoAnterior},
        {QStringLiteral("estado"), QStringLiteral("rechazado")},
        {QStringLiteral("notas"), motivo},
        {QStringLiteral("horasTrabajadas"), qint64(0)},
        {QStringLiteral("horasReales"), qint64(0)},
        {QStringLiteral("rechazadoPor"), rechazadoPor},
        {QStringLiteral("fechaRechazo"), estadoSv()},
        {QStringLiteral("motivoCambioEstado"), motivo},
        {QStringLiteral("accionManualDesde"), QStringLiteral("manual_record_action")},
        {QStringLiteral("aprobadoPor"), estadoNull()},
        {QStringLiteral("fechaAprobacion"), estadoNull()},
        {QStringLiteral("aprobacionMasiva"), false},
        {QStringLiteral("aprobadoDesde"), estadoNull()},
    };
}

FieldList RegistroService::buildEdicionData(const QString& editadoPor, const std::optional<QString>& estadoAnterior,
                                            const QString& horaEntrada, const QString& horaSalida, bool minimoAplicado,
                                            double horasTrabajadas, double horasReales, const QString& nota)
{
    FieldList data;
    // Without a previous state the key is left out altogether, so an update keeps whatever is
    // stored there, whereas a null would clear it.
    if (estadoAnterior)
        data.set(QStringLiteral("estadoAnterior"), *estadoAnterior);
    data.set(QStringLiteral("horaEntrada"), horaEntrada);
    data.set(QStringLiteral("horaSalida"), horaSalida);
    data.set(QStringLiteral("horasTrabajadas"), horasTrabajadas);
    data.set(QStringLiteral("horasReales"), horasReales);
    data.set(QStringLiteral("minimoAplicado"), minimoAplicado);
    data.set(QStringLiteral("notas"), nota);
    data.set(QStringLiteral("estado"), QStringLiteral("editado"));
    data.set(QStringLiteral("editadoPor"), editadoPor);
    data.set(QStringLiteral("fechaEdicion"), estadoSv());
    // An empty note is stored as empty text in "notas" but as null here, so an edit without a
    // reason also clears the reason of an earlier edit.
    data.set(QStringLiteral("motivoEdicion"), nota.isEmpty() ? estadoNull() : QVariant(nota));
    data.set(QStringLiteral("accionManualDesde"), QStringLiteral("manual_time_edit"));
    return data;
}

std::optional<QString> RegistroService::normalizarHora(const QString& texto)
{
    // Static, so the pattern is built once. It checks the shape alone: "99:99" passes here and is
    // refused by the range check below.
    static const QRegularExpression forma(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (h > 23 || min > 59 || sec > 59)
        return std::nullopt;
    // Padding gives every accepted time one fixed width: "7:5" becomes "07:05:00", the exact form
    // calcularHorasReales parses back.
    return QTime(h, min, sec).toString(QStringLiteral("HH:mm:ss"));
}

std::optional<double> RegistroService::calcularHorasReales(const QString& horaEntrada, const QString& horaSalida)
{
    const std::optional<QString> entrada = normalizarHora(horaEntrada);
    const std::optional<QString> salida = normalizarHora(horaSalida);
    if (!entrada || !salida)
        return std::nullopt;
    const QTime e = QTime::fromString(*entrada, QStringLiteral("HH:mm:ss"));
    const QTime s = QTime::fromString(*salida, QStringLiteral("HH:mm:ss"));
    // Both times belong to the same day, so a shift past midnight such as 22:00 to 06:00 gives
    // none, and so do two equal times.
    if (s <= e)
        return std::nullopt;
    // The integer division drops the leftover seconds before the change to hours: 08:00:00 to
    // 16:30:59 is 30659 seconds, 510 whole minutes, 8.5 hours. A stretch under a minute therefore
    // gives 0, not none.
    return double(e.secsTo(s) / 60) / 60.0;
}

RegistroService::Horas RegistroService::horasFacturables(double horasReales, double minimoHoras)
{
    Horas horas;
    horas.horasReales = horasReales;
    horas.horasTrabajadas = roundedBilledHoursFromWorkedHours(horasReales);
    // The minimum is compared with the rounded hours and raises the billed figure alone. With a
    // minimum of 4, rounded hours of 2.5 are billed as 4 and flagged, while horasReales keeps the
    // time worked; rounded hours of exactly 4 are not flagged.
    if (minimoHoras > 0 && horas.horasTrabajadas < minimoHoras) {
        horas.horasTrabajadas = minimoHoras;
        horas.minimoAplicado = true;
    }
    return horas;
}

namespace {

// Gives empty text for a missing field or one of another type. As a previous state this is stored
// as "", and as a clock time it makes calcularHorasReales return none.
QString textoDe(const QVariantMap& data, const char* key)
{
    const QVariant v = data.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

// The arguments are taken by value because the coroutine suspends: references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<> RegistroService::aprobarRegistro(QString empresaId, QString registroId, QString motivo,
                                               double minimoHoras)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    const QString aprobadoPor = co_await AccessPolicy::require(empresa, &CompanyPermissions::canApproveRecords);
    // From here the coroutine holds its own share of the database, so the awaits below no longer
    // depend on the service. The member is read after the rights have been awaited, so the service
    // must live at least until then.
    auto db = db_;
    const cloud::DocumentReference ref = db->doc(FirestorePaths::registro(empresa, RecordId::checked(registroId)));
    // Read and written in one transaction, so the state recorded as previous
    // is the one the approval replaced.
    std::function<QCoro::Task<>(cloud::Transaction&)> aprobar = [ref, aprobadoPor, motivo,
                                                                 minimoHoras](cloud::Transaction& tx) -> QCoro::Task<> {
        // The changes are built from this read on each run of the body, so a repeated attempt
        // starts from the record's newer state instead of reusing the old one.
        const cloud::DocumentSnapshot actual = co_await tx.get(ref);
        if (!actual.exists())
            throw AppException(&AppTexts::registroNoEncontrado, QStringLiteral("not-found"));
        const QVariantMap data = actual.data();
        const QString estadoAnterior = textoDe(data, "estado");
        FieldList cambios =
            buildAprobacionData(QStringLiteral("manual_record_action"), QStringLiteral("single_admin_action"),
                                aprobadoPor, estadoAnterior, motivo.trimmed());
        if (estadoAnterior == QLatin1String("rechazado")) {
            // The rejection stored 0 hours: an approval gives the times back
            // their worth.
            const std::optional<double> reales =
                calcularHorasReales(textoDe(data, "horaEntrada"), textoDe(data, "horaSalida"));
            // When the stored times are missing or give no stretch, the hour fields stay out of
            // the update and the record keeps the hours it has.
            if (reales) {
                const Horas horas = horasFacturables(*reales, minimoHoras);
                cambios.set(QStringLiteral("horasTrabajadas"), horas.horasTrabajadas);
                cambios.set(QStringLiteral("horasReales"), horas.horasReales);
                cambios.set(QStringLiteral("minimoAplicado"), horas.minimoAplicado);
            }
        }
        tx.update(ref, cambios.toMap());
    };
    // The function is a named local because its body is a coroutine that reads its captures from
    // the closure; the closure has to live until this await ends.
    co_await db->runTransaction(aprobar);
}

// Follows the same path as aprobarRegistro: the right first, then read and update in one
// transaction. A missing record raises "not-found" from inside the body, before any update is
// queued.
QCoro::Task<> RegistroService::rechazarRegistro(QString empresaId, QString registroId, QString motivo)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    const QString rechazadoPor = co_await AccessPolicy::require(empresa, &CompanyPermissions::canApproveRecords);
    auto db = db_;
    const cloud::DocumentReference ref = db->doc(FirestorePaths::registro(empresa, RecordId::checked(registroId)));
    std::function<QCoro::Task<>(cloud::Transaction&)> rechazar = [ref, rechazadoPor,
                                                                  motivo](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot actual = co_await tx.get(ref);
        if (!actual.exists())
            throw AppException(&AppTexts::registroNoEncontrado, QStringLiteral("not-found"));
        const FieldList cambios = buildRechazoData(textoDe(actual.data(), "estado"), motivo.trimmed(), rechazadoPor);
        QVariantMap map = cambios.toMap();
        // The reason lives in the state change; the note is the worker's.
        map.remove(QStringLiteral("notas"));
        tx.update(ref, map);
    };
    co_await db->runTransaction(rechazar);
}

QCoro::Task<RegistroService::Horas> RegistroService::corregirHoras(QString empresaId, QString registroId,
                                                                   QString horaEntrada, QString horaSalida,
                                                                   QString notas, double minimoHoras)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    const QString editadoPor = co_await AccessPolicy::require(empresa, &CompanyPermissions::canEditRecords);
    const std::optional<QString> entrada = normalizarHora(horaEntrada);
    const std::optional<QString> salida = normalizarHora(horaSalida);
    const std::optional<double> reales = calcularHorasReales(horaEntrada, horaSalida);
    // The zero check catches what calcularHorasReales lets through: 08:00:00 to 08:00:45 is in
    // order but holds no whole minute. Once past this line the optionals are known to be set,
    // which the transaction body relies on when it dereferences them.
    if (!entrada || !salida || !reales || *reales <= 0)
        throw AppException(&AppTexts::revisaHoraEntradaSalida, QStringLiteral("invalid-argument"));
    // Worked out before the transaction because it depends on the arguments alone, so a repeated
    // attempt writes the same hours that are returned to the caller.
    const Horas horas = horasFacturables(*reales, minimoHoras);
    auto db = db_;
    const cloud::DocumentReference ref = db->doc(FirestorePaths::registro(empresa, RecordId::checked(registroId)));
    std::function<QCoro::Task<>(cloud::Transaction&)> corregir = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot actual = co_await tx.get(ref);
        if (!actual.exists())
            throw AppException(&AppTexts::registroNoEncontrado, QStringLiteral("not-found"));
        // The normalised times are stored, not the typed ones, and the trimmed note replaces the
        // record's "notas", even when it is empty.
        const FieldList cambios =
            buildEdicionData(editadoPor, textoDe(actual.data(), "estado"), *entrada, *salida, horas.minimoAplicado,
                             horas.horasTrabajadas, horas.horasReales, notas.trimmed());
        tx.update(ref, cambios.toMap());
    };
    co_await db->runTransaction(corregir);
    co_return horas;
}

QCoro::Task<int> RegistroService::aprobarPendientesPorTrabajador(QString empresaId, QString fechaFin,
                                                                 QString fechaInicio, QStringList workerKeys)
{
    // Passed to both checks below, so a refusal at either one shows the bulk approval's own
    // message.
    const UserText sinPermiso = &AppTexts::sinPermisoAprobarEnBloque;
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, sinPermiso);
    const QString aprobadoPor = co_await AccessPolicy::require(empresa, access_rules::kBulkApprovalRight, sinPermiso);
    // Comes after the rights check, so a caller without the right gets the error even with no
    // keys. With no keys there is no worker to match, and the query is skipped.
    if (workerKeys.isEmpty())
        co_return 0;
    const QList<cloud::DocumentReference> candidatos =
        co_await pendientesDelTrabajador(empresa, fechaFin, fechaInicio, workerKeys);
    if (candidatos.isEmpty())
        co_return 0;
    co_return co_await aprobarSiSiguenPendientes(aprobadoPor, candidatos, workerKeys);
}

// Runs the same checks and the same query as aprobarPendientesPorTrabajador, then stops before
// writing. The count holds for the moment of the query; a later approval may come to fewer if
// records change in between.
QCoro::Task<int> RegistroService::contarPendientesPorTrabajador(QString empresaId, QString fechaFin,
                                                                QString fechaInicio, QStringList workerKeys)
{
    const UserText sinPermiso = &AppTexts::sinPermisoAprobarEnBloque;
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, sinPermiso);
    co_await AccessPolicy::require(empresa, access_rules::kBulkApprovalRight, sinPermiso);
    if (workerKeys.isEmpty())
        co_return 0;
    const QList<cloud::DocumentReference> candidatos =
        co_await pendientesDelTrabajador(empresa, fechaFin, fechaInicio, workerKeys);
    co_return int(candidatos.size());
}

// The query narrows by date alone, so it brings the records of all the company's workers in the
// range; state and worker are then checked here on the results.
QCoro::Task<QList<cloud::DocumentReference>> RegistroService::pendientesDelTrabajador(CompanyId empresa,
                                                                                      QString fechaFin,
                                                                                      QString fechaInicio,
                                                                                      QStringList workerKeys)
{
    auto db = db_;
    cloud::Query query = db->collection(FirestorePaths::registros(empresa));
    if (fechaInicio == fechaFin) {
        query = query.whereEqualTo(QStringLiteral("fecha"), fechaFin);
    } else {
        // The dates are compared as text, which matches calendar order because "yyyy-MM-dd" runs
        // from year to day with fixed widths. Another format would break the range without an
        // error.
        query = query.where(QStringLiteral("fecha"), QStringLiteral(">="), fechaInicio)
                    .where(QStringLiteral("fecha"), QStringLiteral("<="), fechaFin);
    }
    const cloud::QuerySnapshot snapshot = co_await query.get();

    QList<cloud::DocumentReference> candidatos;
    for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
        if (sigueParaAprobar(doc.data(), workerKeys))
            candidatos.append(doc.reference());
    }
    co_return candidatos;
}

QCoro::Task<int> RegistroService::aprobarSiSiguenPendientes(QString aprobadoPor,
                                                            QList<cloud::DocumentReference> candidatos,
                                                            QStringList workerKeys)
{
    auto db = db_;
    // One map serves every chunk. The previous state can be fixed as "pendiente" because a record
    // is updated only after the transaction has found it in that state.
    const QVariantMap aprobacion =
        buildAprobacionData(QStringLiteral("bulk_worker_action"), QStringLiteral("bulk_worker_action"), aprobadoPor,
                            kPendiente, QStringLiteral("Aprobación masiva"), true)
            .toMap();

    int aprobados = 0;
    // 900 candidates make chunks of 400, 400 and 100, as mid() stops at the end of the list.
    for (qsizetype start = 0; start < candidatos.size(); start += kBulkChunkSize) {
        const QList<cloud::DocumentReference> chunk = candidatos.mid(start, kBulkChunkSize);
        // Each record is read again inside the transaction, so one changed
        // since the query (rejected, edited, approved) is skipped, and one
        // changed during the commit makes the attempt start over.
        auto enEsteLote = std::make_shared<int>(0);
        // The count leaves the body through a shared pointer, which still reaches this loop if the
        // function object is copied. It is assigned, not added to, so a repeated attempt replaces
        // the earlier figure instead of counting records twice.
        std::function<QCoro::Task<>(cloud::Transaction&)> aprobarLote =
            [chunk, aprobacion, workerKeys, enEsteLote](cloud::Transaction& tx) -> QCoro::Task<> {
            // Collected first and updated afterwards because Firestore transactions require all
            // reads to come before the first write; updating inside the reading loop would break
            // that order.
            QList<cloud::DocumentReference> vigentes;
            for (const cloud::DocumentReference& ref : chunk) {
                const cloud::DocumentSnapshot current = co_await tx.get(ref);
                if (current.exists() && sigueParaAprobar(current.data(), workerKeys))
                    vigentes.append(ref);
            }
            for (const cloud::DocumentReference& ref : vigentes)
                tx.update(ref, aprobacion);
            *enEsteLote = static_cast<int>(vigentes.size());
        };
        co_await db->runTransaction(aprobarLote);
        // Reached only when the chunk's transaction has succeeded. A failure leaves the loop by
        // exception, so the caller gets no partial total.
        aprobados += *enEsteLote;
    }
    co_return aprobados;
}

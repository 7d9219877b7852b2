/*
 * Clocks a worker in and out of shifts and answers the home screen's reads about that worker. Each
 * punch is fixed once as an Evento and written by _entrada or _salida, first in a store
 * transaction and, when the server does not answer, as a batch that waits on the device. Access
 * facts and the given worker id go through _alcance or _alcanceDe, which yield the worker's
 * document and record keys or refuse. The maps trabajadores_ and abiertos_ are filled as the
 * controller reads and writes, and feed the offline way.
 */
#include "services/home_screen_controller.h"

#include "services/location/work_zone.h"

#include "errors/app_exception.h"
#include "models/stored_value.h"
#include "models/registro_estado.h"
#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/store_error.h"
#include "platform/store/write_batch.h"
#include "services/access_policy.h"
#include "services/access_rules.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/location_service.h"
#include "services/registro_service.h"
#include "services/registro_sync_service.h"
#include "texts/app_texts.h"
#include "utils/billing_rounding.h"
#include "utils/ubicacion_tipo.h"
#include "utils/worker_identity.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

const UserText HomeScreenController::kNoHayJornadaActiva = &AppTexts::noHayUnaJornadaActivaParaFinalizar;
const UserText HomeScreenController::kJornadaYaAbierta = &AppTexts::yaTienesJornadaActiva;

namespace {

// The store's explicit null. An entry writes it into "horaSalida" and the open-shift query in
// _registroAbierto filters on it, so both have to use the same value.
QVariant null()
{
    return cloud::nullValue();
}

// A placeholder that the server replaces with its own time when the write lands. The time is not
// known on the device, so the local models use the punch time instead.
QVariant sv()
{
    return cloud::FieldValue::serverTimestamp();
}

// NaN and infinity become null just like an absent value, so a coordinate or accuracy in a record
// is a finite number or null.
QVariant optReal(bool has, double value)
{
    return has && std::isfinite(value) ? QVariant(value) : null();
}

bool isNullish(const QVariant& v)
{
    return stored::isNull(v);
}

// Nothing is converted: a stored number such as 8 gives "" and not "8", as does a missing key.
QString textOrEmpty(const QVariantMap& data, const QString& key)
{
    const QVariant v = data.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The id of a worker document found for `asked`: the same id when it is that
// document, else the found document's own.
WorkerId idDelDocumento(const cloud::DocumentSnapshot& doc, const WorkerId& asked)
{
    return doc.id() == asked.value() ? asked : WorkerId::checked(doc.id());
}

}  // namespace

// A null db falls back to the shared instance. sync_ is built from db_, and members are
// initialised in the order the class declares them, so db_ has to stay declared before sync_.
HomeScreenController::HomeScreenController(std::shared_ptr<cloud::Database> db,
                                           std::shared_ptr<platform::Connectivity> connectivity)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()),
      sync_(std::make_unique<RegistroSyncService>(db_, std::move(connectivity)))
{}

HomeScreenController::~HomeScreenController() = default;

// Joins a stored date and time into a moment in the platform clock's zone: "2024-05-03" with
// "08:30" gives 08:30:00 on that day. It serves exit times as well as entries. Missing parts, text
// that is not a number and values out of range give none, which callers have to handle.
std::optional<QDateTime> HomeScreenController::_parseFechaHoraEntrada(const QString& fecha, const QString& horaEntrada)
{
    const QStringList f = fecha.split(QLatin1Char('-'));
    const QStringList h = horaEntrada.split(QLatin1Char(':'));
    if (f.size() < 3 || h.size() < 2)
        return std::nullopt;
    // The flags start true because the sixth is left untouched when the time has no seconds; if it
    // started false, "08:30" would be rejected.
    bool ok[6] = {true, true, true, true, true, true};
    const int year = f[0].toInt(&ok[0]);
    const int month = f[1].toInt(&ok[1]);
    const int day = f[2].toInt(&ok[2]);
    const int hour = h[0].toInt(&ok[3]);
    const int minute = h[1].toInt(&ok[4]);
    const int second = h.size() > 2 ? h[2].toInt(&ok[5]) : 0;
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59
        || second < 0 || second > 59)
        return std::nullopt;
    // The range check above lets 2024-02-30 through; the calendar stops it here.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime dt(date, QTime(hour, minute, second), platform::Clock::current().timeZone());
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

// A record stores one date, that of the entry, so an exit time earlier than the entry means the
// shift passed midnight: 2024-05-03, 22:00:00 to 06:00:00, ends on 2024-05-04. Equal times stay on
// the same day. Without a readable exit there is no end; without a readable entry the exit is
// taken on the stored date.
std::optional<QDateTime> HomeScreenController::finDeRegistro(const QVariantMap& data)
{
    const QString fecha = textOrEmpty(data, QStringLiteral("fecha"));
    const QString entrada = textOrEmpty(data, QStringLiteral("horaEntrada"));
    const QString salida = textOrEmpty(data, QStringLiteral("horaSalida"));
    auto fin = _parseFechaHoraEntrada(fecha, salida);
    if (!fin)
        return std::nullopt;
    const auto inicio = _parseFechaHoraEntrada(fecha, entrada);
    if (inicio && *fin < *inicio)
        fin = fin->addDays(1);
    return fin;
}

// Hours are not wrapped at a day: 3,725,000 ms is 3,725 s and gives "01:02:05", while 100 hours
// give "100:00:00". A negative span, as when the device clock is behind the stored start, gives
// "00:00:00".
QString HomeScreenController::formatearDuracion(qint64 milliseconds)
{
    const qint64 totalSeconds = std::max<qint64>(0, milliseconds / 1000);
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

bool HomeScreenController::estadoEsDeReglaDeZona(const QVariantMap& data)
{
    return access_rules::stateIsTheZoneRules(data);
}

// Six digits get an opaque alpha in front, so "#112233" becomes 0xFF112233; eight digits are taken
// as they are, alpha first. Empty text or text that is not hexadecimal gives the fixed fallback
// colour.
quint32 HomeScreenController::hexToColor(const QString& hex)
{
    QString clean = hex;
    clean.remove(QLatin1Char('#'));
    if (clean.size() == 6)
        clean.prepend(QStringLiteral("FF"));
    bool ok = false;
    const qulonglong value = clean.toULongLong(&ok, 16);
    if (!ok || clean.isEmpty())
        return 0xFF6D39D9u;
    return static_cast<quint32>(value & 0xFFFFFFFFu);
}

namespace {

// One marker document per worker and company, named by the id the caller passes. Clock-in and
// clock-out both build the path from the event's worker, so they must be given the same id to meet
// at the same marker.
QString turnoAbiertoPath(const CompanyId& empresa, const WorkerId& worker)
{
    return FirestorePaths::empresa(empresa) + QLatin1Char('/') + HomeScreenController::kTurnosAbiertos
           + QLatin1Char('/') + worker.value();
}

QString ubicacionPath(const CompanyId& empresa, const QString& ubicacionId)
{
    return FirestorePaths::empresa(empresa) + QStringLiteral("/ubicaciones/") + ubicacionId;
}

// The "workerUid" a clock event of `worker` is written under.
QString uidCanonico(const WorkerId& worker, const AccessPolicy::Facts& access,
                    const std::optional<QVariantMap>& workerDatos)
{
    const QString cuenta = access.account().uid;
    return resolveCanonicalWorkerUid(worker.value(), cuenta.isEmpty() ? std::nullopt : std::optional(cuenta),
                                     workerDatos ? stored::optText(*workerDatos, QStringLiteral("uid")) : std::nullopt);
}

// The data server does not answer: the event is taken offline.
bool servidorAusente(const cloud::StoreError& e)
{
    // Both punches use this to choose the offline batch, and estadoZona to choose the remembered
    // zone. The punches pass other store errors on to their caller.
    return e.code() == QLatin1String(cloud::errc::Unavailable);
}

QString zonaPreferencia(const QString& empresaId)
{
    return QStringLiteral("zonaTrabajoConocida_") + empresaId;
}

// The zone fields of a company as this device last read them; none when it
// never did. A company read without a zone is remembered as an empty map.
std::optional<QVariantMap> zonaRecordada(const QString& empresaId)
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    // No preferences store, nothing stored, and text that is not a JSON object all count as never
    // read. The text "{}" is an object and gives an empty map, which keeps a company without a
    // zone apart from an unknown one.
    const std::optional<QString> text = prefs ? prefs->getString(zonaPreferencia(empresaId)) : std::nullopt;
    if (!text)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8());
    if (!json.isObject())
        return std::nullopt;
    return json.object().toVariantMap();
}

void recordarZona(const QString& empresaId, const QVariantMap& empresa)
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    if (!prefs)
        return;
    // The object is built afresh and skips absent or null fields, so a zone removed from the
    // company also disappears here instead of surviving from an earlier read.
    QJsonObject zona;
    for (const char* key : {"latitud_centro", "longitud_centro", "radio_km"}) {
        const QVariant v = empresa.value(QLatin1String(key));
        if (v.isValid() && !stored::isNull(v))
            zona.insert(QLatin1String(key), QJsonValue::fromVariant(v));
    }
    const QString text = QString::fromUtf8(QJsonDocument(zona).toJson(QJsonDocument::Compact));
    if (prefs->getString(zonaPreferencia(empresaId)) != text)
        prefs->setString(zonaPreferencia(empresaId), text);
}

// A closed shift's new fields: exit, hours and the state the zone rule
// gives it again. `d` is the record as it stands (or as last read).
FieldList cambiosDeSalida(const QVariantMap& d, const QDateTime& now, const QString& hora,
                          const std::optional<platform::PositionSample>& posicion, bool conCoordenadas,
                          const QDateTime& fix, const QVariant& fuente, double minimo, bool flagDado, bool online)
{
    const QString fechaRegistro = textOrEmpty(d, QStringLiteral("fecha"));
    const QString entrada = textOrEmpty(d, QStringLiteral("horaEntrada"));
    // Stays 0 when the entry's date or time cannot be read; the exit is then still written, with 0
    // real hours.
    qint64 minutos = 0;
    if (const auto inicio = HomeScreenController::_parseFechaHoraEntrada(fechaRegistro, entrada)) {
        // Seconds are cut, not rounded: 08:00:00 to 16:10:59 is 490 minutes. A clock set back
        // behind the entry would give a negative count, which the clamp below turns into 0.
        minutos = inicio->secsTo(now) / 60;
        minutos = std::clamp<qint64>(minutos, 0, 1'000'000);
    }
    const double facturadas = roundedBilledHoursFromWorkedMinutes(minutos);
    // The minimum lifts a short shift but not an empty one: with a minimum of 4, billed hours of
    // 2.5 become 4, 5 stay 5 and 0 stay 0. A minimum of 0 turns the rule off. "horasReales" keeps
    // the worked time either way.
    const bool aplicaMinimo = minimo > 0 && facturadas > 0 && facturadas < minimo;
    // The mark stays once set: an exit inside the zone does not clear an entry made outside it.
    const bool fuera = flagDado || stored::isTrue(d, QStringLiteral("fueraDeZona"));
    // Once an event went without a position, the record stays so.
    const bool sinUbicacion = !conCoordenadas || stored::isTrue(d, QStringLiteral("sinUbicacion"));
    // An entry taken offline without a known zone was never judged by it.
    const bool sinZona = !textOrEmpty(d, QStringLiteral("motivoPendiente")).isEmpty();

    // Accuracy needs a position, the coordinates need both values finite, so a sample with broken
    // coordinates can still store its accuracy. The sync fields move together: an online exit has
    // a server sync time and no pending time, any other exit the reverse.
    FieldList cambios{
        {QStringLiteral("horaSalida"), hora},
        {QStringLiteral("salidaLatitud"), optReal(conCoordenadas, posicion ? posicion->latitude : 0)},
        {QStringLiteral("salidaLongitud"), optReal(conCoordenadas, posicion ? posicion->longitude : 0)},
        {QStringLiteral("salidaAccuracy"), optReal(posicion.has_value(), posicion ? posicion->accuracy : 0)},
        {QStringLiteral("salidaLocationTimestamp"), fix},
        {QStringLiteral("horasTrabajadas"), aplicaMinimo ? minimo : facturadas},
        {QStringLiteral("horasReales"), double(minutos) / 60.0},
        {QStringLiteral("fueraDeZona"), fuera},
        {QStringLiteral("sinUbicacion"), sinUbicacion},
        {QStringLiteral("salidaFuenteUbicacion"), fuente},
        {QStringLiteral("minimoAplicado"), aplicaMinimo},
        {QStringLiteral("horaMinima"), minimo},
        {QStringLiteral("syncStatus"), online ? QStringLiteral("synced") : QStringLiteral("pending")},
        {QStringLiteral("syncPendiente"), !online},
        {QStringLiteral("fechaSyncPendiente"), online ? null() : QVariant(now)},
        {QStringLiteral("fechaUltimaSync"), online ? sv() : null()},
    };
    // Only a state the zone rule set is re-derived; a person's decision
    // stays as that person left it.
    if (HomeScreenController::estadoEsDeReglaDeZona(d))
        cambios.append(RegistroService::buildEstadoInicialData(fuera || sinZona, sinUbicacion));
    return cambios;
}

// The record of a model, for a clock-out taken offline when this controller
// never read the record itself: the fields the exit is worked out from.
QVariantMap registroDeModelo(const RegistroModel& r)
{
    // An absent optional becomes the explicit null that a stored record carries, so the offline
    // exit can run the same checks on either kind of map.
    const auto opt = [](const std::optional<QString>& v) { return v ? QVariant(*v) : null(); };
    return {
        {QStringLiteral("workerUid"), r.workerUid},
        {QStringLiteral("fecha"), r.fecha},
        {QStringLiteral("horaEntrada"), r.horaEntrada},
        {QStringLiteral("horaSalida"), opt(r.horaSalida)},
        {QStringLiteral("fueraDeZona"), r.fueraDeZona},
        {QStringLiteral("sinUbicacion"), r.sinUbicacion},
        {QStringLiteral("estado"), registroEstadoName(r.estado)},
        {QStringLiteral("aprobadoPor"), opt(r.aprobadoPor)},
        {QStringLiteral("aprobadoDesde"), opt(r.aprobadoDesde)},
        {QStringLiteral("rechazadoPor"), opt(r.rechazadoPor)},
        {QStringLiteral("editadoPor"), opt(r.editadoPor)},
    };
}

}  // namespace

// Finds the worker's document and remembers it under "company/worker". The key uses the id asked
// for and not the id found, so the offline way, which knows that same id and does not search, gets
// the document an earlier search found. Without one, the result is the asked id with no data.
QCoro::Task<HomeScreenController::Trabajador> HomeScreenController::_trabajador(CompanyId empresa, WorkerId worker,
                                                                                access_rules::Actor cuenta,
                                                                                bool sinServidor)
{
    const QString clave = empresa.value() + QLatin1Char('/') + worker.value();
    if (sinServidor)
        co_return trabajadores_.value(clave, Trabajador{worker, {}});
    const std::optional<cloud::DocumentSnapshot> doc = co_await _buscarTrabajadorActivo(empresa, worker, cuenta);
    if (!doc)
        co_return Trabajador{worker, {}};
    Trabajador found{idDelDocumento(*doc, worker), doc->data()};
    trabajadores_.insert(clave, found);
    co_return found;
}

// Looks in three steps: the document with the asked id if it is active, then an active document
// whose "uid" is one of the lookup keys, then the inactive document from the first step. An active
// worker thus wins over an inactive one, and an inactive one is still returned, so callers cannot
// take a result as proof that the worker is active.
QCoro::Task<std::optional<cloud::DocumentSnapshot>> HomeScreenController::_buscarTrabajadorActivo(
    CompanyId empresa, WorkerId worker, access_rules::Actor cuenta)
{
    auto db = db_;
    std::optional<cloud::DocumentSnapshot> directo;
    const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::trabajador(empresa, worker)).get();
    if (doc.exists()) {
        const QVariant activo = doc.data().value(QStringLiteral("activo"));
        // A document without "activo" counts as active, in line with the default of true in
        // fetchTrabajadorModel.
        if (isNullish(activo) || activo.toBool())
            co_return doc;
        directo = doc;
    }
    // An e-mail names the worker only when its sign-in provider vouched for
    // it; otherwise anyone could type a worker's address.
    const QStringList claves = buildWorkerLookupKeys(
        {worker.value(), cuenta.uid.isEmpty() ? std::nullopt : std::optional(cuenta.uid),
         cuenta.emailVerified ? std::optional(cuenta.email) : std::nullopt});
    // The first key that matches ends the search, so the order in which buildWorkerLookupKeys
    // gives the keys is a ranking.
    for (const QString& key : claves) {
        std::optional<cloud::QuerySnapshot> snap;
        try {
            cloud::QuerySnapshot found = co_await db->collection(FirestorePaths::trabajadores(empresa))
                                             .whereEqualTo(QStringLiteral("uid"), key)
                                             .whereEqualTo(QStringLiteral("activo"), true)
                                             .limit(1)
                                             .get();
            snap = std::move(found);
        } catch (const cloud::StoreError& e) {
            // A shared server refuses a lookup by a key that is not the
            // actor's own account (it could find another person's worker):
            // nothing is found by that key.
            if (e.code() != QLatin1String("permission-denied"))
                throw;
        }
        if (snap && !snap->docs().isEmpty())
            co_return snap->docs().first();
    }
    co_return directo;
}

// Joins the worker search with the access decision for callers that already hold their facts. The
// search comes first, because whether the signed-in person is this worker depends on the document
// found.
QCoro::Task<HomeScreenController::Alcance> HomeScreenController::_alcance(AccessPolicy::Facts access, WorkerId worker,
                                                                          Lectura lectura, bool sinServidor)
{
    // Named before it is moved in: GCC 12 destroys an awaited value twice
    // when it initialises a member of a braced aggregate.
    Trabajador trabajador = co_await _trabajador(access.company(), worker, access.account(), sinServidor);
    co_return _alcanceDe(access, std::move(trabajador), lectura);
}

// Decides whether the signed-in person may go on, and under which identities the worker's records
// are searched. The worker himself passes for each kind of reading. Others are refused for
// Lectura::propia, need canViewRecords for Lectura::registros and canViewWorkers for the worker's
// document. The keys are worked out after the check, so a refused caller gets none.
HomeScreenController::Alcance HomeScreenController::_alcanceDe(const AccessPolicy::Facts& access,
                                                               Trabajador trabajador, Lectura lectura)
{
    Alcance out{std::move(trabajador), {}};
    const bool himself = access.isWorkerHimself(out.trabajador.docId, out.trabajador.datos);
    if (!himself && lectura == Lectura::propia)
        AccessPolicy::deny();
    if (!himself)
        access.require(lectura == Lectura::registros ? &CompanyPermissions::canViewRecords
                                                     : &CompanyPermissions::canViewWorkers);
    out.claves = AccessPolicy::workerRecordKeys(out.trabajador.docId.value(),
                                                out.trabajador.datos.value_or(QVariantMap()), himself);
    return out;
}

// Returns the latest open record among the worker's identities, or none. It also puts that record
// into abiertos_, which an offline clock-out later reads as its picture of the shift.
QCoro::Task<std::optional<cloud::DocumentSnapshot>> HomeScreenController::_registroAbierto(CompanyId empresa,
                                                                                         QStringList claves)
{
    auto db = db_;
    // The worker's open records, one query per identity on the worker index:
    // the company's other records are never read.
    QList<cloud::DocumentSnapshot> abiertos;
    for (const QString& key : claves) {
        const cloud::QuerySnapshot snap = co_await db->collection(FirestorePaths::registros(empresa))
                                              .whereEqualTo(QStringLiteral("workerUid"), key)
                                              .whereEqualTo(QStringLiteral("horaSalida"), null())
                                              .get();
        abiertos.append(snap.docs());
    }
    std::optional<cloud::DocumentSnapshot> mejor;
    for (const cloud::DocumentSnapshot& doc : abiertos) {
        const QVariant w = doc.data().value(QStringLiteral("workerUid"));
        if (w.typeId() != QMetaType::QString || !workerIdentifierMatches(w.toString(), claves))
            continue;
        if (!mejor) {
            mejor = doc;
            continue;
        }
        // Date and time are compared as text, which gives time order because both are zero-padded
        // from the largest unit down: ("2024-05-03", "06:00:00") beats ("2024-05-02", "22:00:00")
        // on the date alone.
        const auto clave = [](const cloud::DocumentSnapshot& s) {
            return std::make_pair(textOrEmpty(s.data(), QStringLiteral("fecha")),
                                  textOrEmpty(s.data(), QStringLiteral("horaEntrada")));
        };
        if (clave(doc) > clave(*mejor))
            mejor = doc;
    }
    if (mejor)
        abiertos_.insert(mejor->id(), mejor->data());
    co_return mejor;
}

// Fixes the punch in an Evento, tries the transaction, and falls back to the offline batch when
// the server does not answer. hasConnection chooses the sync fields and the queueing, not whether
// the transaction is tried: it runs even when no connection is reported, and a server lost halfway
// still leads to the offline write.
QCoro::Task<HomeRegistroEntradaResult> HomeScreenController::registrarEntrada(CompanyId empresa, bool fueraDeZona,
                                                                              std::optional<Position> posicion,
                                                                              WorkerId worker)
{
    auto db = db_;
    // The ids are drawn once: an event whose transaction was lost with the
    // server and is written again offline is the same event.
    Evento e{empresa,
             fueraDeZona,
             posicion,
             worker,
             platform::Clock::current().nowLocal(),
             RecordId::checked(db->collection(QStringLiteral("temp")).doc().id()),
             db->collection(QStringLiteral("temp")).doc().id()};
    // Asked once for the event, whichever way it is written: the first
    // attempt gathers the facts after it read the worker (a store that fails
    // that read fails the event as a store error, not as a refusal).
    std::optional<AccessPolicy::Facts> access;
    const bool online = co_await sync_->hasConnection();
    // C++ does not allow co_await inside a catch handler, so the handler just lets a missing
    // server pass, and an empty hecho leads to the second attempt below.
    std::optional<HomeRegistroEntradaResult> hecho;
    try {
        HomeRegistroEntradaResult r = co_await _entrada(e, &access, online ? Via::enLinea : Via::colaLocal);
        hecho = std::move(r);
    } catch (const cloud::StoreError& error) {
        if (!servidorAusente(error))
            throw;
    }
    if (hecho)
        co_return *hecho;
    co_return co_await _entrada(e, &access, Via::sinServidor);
}

// Writes one clock-in in the way that via names. The facts are filled by whichever attempt first
// needs them and reused by the next, so one punch is not judged on two different sets.
QCoro::Task<HomeRegistroEntradaResult> HomeScreenController::_entrada(Evento e,
                                                                      std::optional<AccessPolicy::Facts>* facts, Via via)
{
    auto db = db_;
    const CompanyId empresa = e.empresa;
    const std::optional<Position> posicion = e.posicion;
    const QDateTime now = e.now;
    // enLinea and colaLocal both run the transaction and differ in the sync fields and the queue.
    // sinServidor leaves out the open-shift checks, which need the store, and writes a batch.
    const bool online = via == Via::enLinea;
    const bool sinServidor = via == Via::sinServidor;

    // Only the worker clocks himself in: his confirmed session on this
    // device or the account his worker document names.
    Trabajador trabajador = co_await _trabajador(empresa, e.worker, AccessPolicy::signedInAccount(), sinServidor);
    if (!*facts) {
        // The worker's document just read answers for him; offline it is
        // this controller's memory, which confirms nobody.
        if (sinServidor) {
            AccessPolicy::Facts gathered = co_await AccessPolicy::in(empresa);
            facts->emplace(std::move(gathered));
        } else {
            AccessPolicy::Facts gathered = co_await AccessPolicy::in(empresa, trabajador.docId, trabajador.datos);
            facts->emplace(std::move(gathered));
        }
    }
    const AccessPolicy::Facts access = **facts;
    // Lectura::propia refuses anyone but the worker, whatever other rights that person has.
    // trabajador has been moved from after this line, so later code reads propio.trabajador, into
    // which workerDatos refers.
    const Alcance propio = _alcanceDe(access, std::move(trabajador), Lectura::propia);
    const std::optional<QVariantMap>& workerDatos = propio.trabajador.datos;
    if (!sinServidor) {
        // Refuse before writing when the worker has an open shift in the
        // store already (records written before the marker existed included).
        const auto openShift = co_await _registroAbierto(empresa, propio.claves);
        if (openShift)
            throw AppException(kJornadaYaAbierta, QStringLiteral("already-exists"));
    }
    const QString workerUid = uidCanonico(e.worker, access, workerDatos);
    // Both texts come from the event and not from the clock, so an offline retry keeps the moment
    // of the punch even if the first attempt took long to fail.
    const QString hora = now.toString(QStringLiteral("HH:mm:ss"));
    const QString fecha = now.toString(QStringLiteral("yyyy-MM-dd"));
    const QString registroId = e.registro.value();
    const QString ubicacionId = e.ubicacionId;


    const bool conCoordenadas = posicion && std::isfinite(posicion->latitude) && std::isfinite(posicion->longitude);
    // The fix time is the position's own and may be older than the punch; a missing or invalid one
    // is replaced by the punch time.
    const QDateTime fix = posicion && posicion->timestamp.isValid() ? posicion->timestamp : now;
    // Without a position the zone rule cannot vouch for the event.
    const bool sinUbicacion = !conCoordenadas;
    const QVariant fuente = conCoordenadas ? QVariant(LocationService::nombreFuente(posicion->source)) : null();
    // Offline, a company whose zone this device never read cannot have
    // approved the event: it waits for a person, saying why.
    const bool zonaDesconocida = sinServidor && conCoordenadas && !zonaRecordada(empresa.value());
    const bool fueraDeZona = e.fueraDeZona;

    // The exit fields are written as nulls from the start: a null "horaSalida" is what makes the
    // shift open for both the query and the transaction. "timestamp" is the server's time, while
    // the date and time texts are the device's, so the two can differ.
    FieldList data{
        {QStringLiteral("workerUid"), workerUid},
        {QStringLiteral("fecha"), fecha},
        {QStringLiteral("horaEntrada"), hora},
        {QStringLiteral("horaSalida"), null()},
        {QStringLiteral("entradaLatitud"), optReal(conCoordenadas, posicion ? posicion->latitude : 0)},
        {QStringLiteral("entradaLongitud"), optReal(conCoordenadas, posicion ? posicion->longitude : 0)},
        {QStringLiteral("entradaAccuracy"), optReal(posicion.has_value(), posicion ? posicion->accuracy : 0)},
        {QStringLiteral("entradaLocationTimestamp"), fix},
        {QStringLiteral("salidaLatitud"), null()},
        {QStringLiteral("salidaLongitud"), null()},
        {QStringLiteral("salidaAccuracy"), null()},
        {QStringLiteral("salidaLocationTimestamp"), null()},
        {QStringLiteral("horasTrabajadas"), qint64(0)},
        {QStringLiteral("horasReales"), qint64(0)},
        {QStringLiteral("horasExtras"), qint64(0)},
        {QStringLiteral("fueraDeZona"), fueraDeZona},
        {QStringLiteral("sinUbicacion"), sinUbicacion},
        {QStringLiteral("entradaFuenteUbicacion"), fuente},
        {QStringLiteral("salidaFuenteUbicacion"), null()},
        {QStringLiteral("syncStatus"), online ? QStringLiteral("synced") : QStringLiteral("pending")},
        {QStringLiteral("syncPendiente"), !online},
        {QStringLiteral("fechaSyncPendiente"), online ? null() : QVariant(now)},
        {QStringLiteral("fechaUltimaSync"), online ? sv() : null()},
        {QStringLiteral("notas"), QString()},
        {QStringLiteral("createdByRole"), QStringLiteral("worker")},
        {QStringLiteral("isTestRecord"), false},
        {QStringLiteral("sourceType"), QStringLiteral("worker_clock")},
        {QStringLiteral("timestamp"), sv()},
        {QStringLiteral("version"), qint64(1)},
    };
    if (zonaDesconocida)
        data.append(FieldList{{QStringLiteral("motivoPendiente"), kMotivoZonaDesconocida}});
    // For the state, an unknown zone counts like being outside, while the "fueraDeZona" field
    // keeps the caller's flag. The record then waits for a decision without claiming that the
    // worker was outside.
    const FieldList estado = RegistroService::buildEstadoInicialData(fueraDeZona || zonaDesconocida, sinUbicacion);
    data.append(estado);

    QVariantMap muestra;
    if (conCoordenadas) {
        muestra = {
            {QStringLiteral("registroId"), registroId},
            {QStringLiteral("workerUid"), workerUid},
            {QStringLiteral("fecha"), fecha},
            {QStringLiteral("hora"), hora},
            {QStringLiteral("latitud"), posicion->latitude},
            {QStringLiteral("longitud"), posicion->longitude},
            {QStringLiteral("accuracy"), std::isfinite(posicion->accuracy) ? QVariant(posicion->accuracy) : null()},
            {QStringLiteral("tipo"), UbicacionTipo::inicio},
            {QStringLiteral("timestamp"), sv()},
            {QStringLiteral("capturedAt"), fix},
            {QStringLiteral("fuente"), fuente},
        };
    }

    const cloud::DocumentReference registroRef = db->doc(FirestorePaths::registro(empresa, e.registro));
    const cloud::DocumentReference marcaRef = db->doc(turnoAbiertoPath(empresa, e.worker));
    const cloud::DocumentReference ubicacionRef = db->doc(ubicacionPath(empresa, ubicacionId));
    // Fixed before either way of writing starts, so a transaction body that runs more than once
    // puts down the same record, sample and marker.
    const QVariantMap registroData = data.toMap();
    const QVariantMap marcaData{{QStringLiteral("registroId"), registroId}, {QStringLiteral("timestamp"), sv()}};

    if (sinServidor) {
        // One batch that waits on the device: the record, its sample, the
        // marker and the queue entry arrive together, once. Created, not
        // set: the same event whose transaction did reach the server is not
        // written twice.
        cloud::WriteBatch batch = db->batch();
        batch.create(registroRef, registroData);
        // The marker is set where the record is created, because a marker left by an earlier shift
        // may still be there and has to be replaced.
        batch.set(marcaRef, marcaData);
        if (!muestra.isEmpty())
            batch.create(ubicacionRef, muestra);
        // The queue entry joins the batch before the commit, so the record never waits on the
        // device without the entry that tells the flush about it.
        sync_->enqueueInBatch(batch, empresa, e.registro, propio.claves);
        co_await batch.commit();
    } else {
        // Queued first while offline: a punch interrupted after its write is
        // then still delivered, and an entry whose write never happened is
        // dropped by the flush because its record does not exist.
        if (!online)
            co_await sync_->enqueuePropio(empresa, e.registro, propio.claves);
        // The record, its sample and the open-shift marker commit together,
        // so a punch is never half written and a second device's clock-in,
        // which reads the same marker, cannot open another shift for the
        // worker.
        std::function<QCoro::Task<>(cloud::Transaction&)> escribir =
            [registroRef, marcaRef, ubicacionRef, registroData, marcaData, muestra](cloud::Transaction& tx) -> QCoro::Task<> {
            // Firestore transactions need their reads done before their first write, so the marker
            // and the record it names are read before anything is created.
            const cloud::DocumentSnapshot marca = co_await tx.get(marcaRef);
            if (marca.exists()) {
                const std::optional<RecordId> abierto =
                    RecordId::from(marca.data().value(QStringLiteral("registroId")).toString());
                if (abierto) {
                    // The marker alone does not prove an open shift, since an offline exit leaves
                    // it behind. A record that exists and has no exit blocks the entry; a closed
                    // or deleted one lets the new marker replace the old.
                    const cloud::DocumentSnapshot previo = co_await tx.get(registroRef.parent().doc(abierto->value()));
                    if (previo.exists() && isNullish(previo.data().value(QStringLiteral("horaSalida"))))
                        throw AppException(kJornadaYaAbierta, QStringLiteral("already-exists"));
                }
            }
            tx.create(registroRef, registroData);
            tx.set(marcaRef, marcaData);
            if (!muestra.isEmpty())
                tx.create(ubicacionRef, muestra);
        };
        // A lambda coroutine's captures live in the lambda object and not in the coroutine's
        // frame, so escribir is a named local that lasts until this await is over.
        co_await db->runTransaction(escribir);
        if (online)
            co_await sync_->olvidarPropio(empresa, e.registro);
    }
    // Remembers the shift as written, so this controller can clock it out offline without having
    // read it back.
    abiertos_.insert(registroId, registroData);

    // Built from the values just written instead of a new read. The server's times are not known
    // here, so the sync time and the timestamp take the punch time and can differ a little from
    // the stored ones.
    RegistroModel registro;
    registro.id = registroId;
    registro.workerUid = workerUid;
    registro.empresaId = empresa.value();
    registro.fecha = fecha;
    registro.horaEntrada = hora;
    if (conCoordenadas) {
        registro.entradaLatitud = posicion->latitude;
        registro.entradaLongitud = posicion->longitude;
    }
    registro.fueraDeZona = fueraDeZona;
    registro.sinUbicacion = sinUbicacion;
    if (conCoordenadas)
        registro.entradaFuenteUbicacion = fuente.toString();
    registro.syncStatus = online ? QStringLiteral("synced") : QStringLiteral("pending");
    registro.syncPendiente = !online;
    if (online)
        registro.fechaUltimaSync = now;
    else
        registro.fechaSyncPendiente = now;
    // Repeats the condition given to buildEstadoInicialData above. The two must change together,
    // or the returned model shows another state than the store. An entry outside the zone, without
    // coordinates or with an unknown zone is pending.
    const bool aprobado = !fueraDeZona && !sinUbicacion && !zonaDesconocida;
    registro.estado = aprobado ? RegistroEstado::aprobado : RegistroEstado::pendiente;
    registro.notas = QString();
    if (aprobado) {
        registro.aprobadoPor = QStringLiteral("system_zone_rule");
        registro.aprobadoDesde = QStringLiteral("zone_rule");
    }
    registro.createdByRole = QStringLiteral("worker");
    registro.sourceType = QStringLiteral("worker_clock");
    registro.timestamp = now;
    registro.version = 1;
    co_return HomeRegistroEntradaResult{registro, now};
}

// Runs like registrarEntrada, transaction first and offline batch second, but the record already
// has its id, and the access facts are gathered up front for both attempts.
QCoro::Task<HomeRegistroSalidaResult> HomeScreenController::registrarSalida(CompanyId empresa, bool fueraDeZona,
                                                                            std::optional<Position> posicion,
                                                                            RegistroModel registroActivo,
                                                                            WorkerId worker)
{
    // Checked before anything is read, so a model without a usable id fails as an invalid argument
    // and not as a store error.
    const std::optional<RecordId> registro = RecordId::from(registroActivo.id);
    if (!registro)
        throw AppException(&AppTexts::identificadorNoValido, QStringLiteral("invalid-argument"));
    auto db = db_;
    Evento e{empresa,
             fueraDeZona,
             posicion,
             worker,
             platform::Clock::current().nowLocal(),
             *registro,
             db->collection(QStringLiteral("temp")).doc().id()};
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    const bool online = co_await sync_->hasConnection();
    // Stays empty when the server does not answer, which sends the same event, with the same time
    // and sample id, through the offline way.
    std::optional<HomeRegistroSalidaResult> hecho;
    try {
        HomeRegistroSalidaResult r =
            co_await _salida(e, access, registroActivo, online ? Via::enLinea : Via::colaLocal);
        hecho = r;
    } catch (const cloud::StoreError& error) {
        if (!servidorAusente(error))
            throw;
    }
    if (hecho)
        co_return *hecho;
    co_return co_await _salida(e, access, registroActivo, Via::sinServidor);
}

// Closes one shift. Both ways check the owner first and then that the shift is still open, and
// both take the new fields from cambiosDeSalida. They differ in where the record comes from: this
// device's memory offline, the transaction's own read otherwise.
QCoro::Task<HomeRegistroSalidaResult> HomeScreenController::_salida(Evento e, AccessPolicy::Facts access,
                                                                    RegistroModel registroActivo, Via via)
{
    auto db = db_;
    const CompanyId empresa = e.empresa;
    const std::optional<Position> posicion = e.posicion;
    const QDateTime now = e.now;
    const bool online = via == Via::enLinea;
    const bool sinServidor = via == Via::sinServidor;

    // The minimum belongs to the worker found by identity, so a worker whose
    // records carry the account uid still gets the minimum of its document.
    const Alcance propio = co_await _alcance(access, e.worker, Lectura::propia, sinServidor);
    const std::optional<QVariantMap>& workerDatos = propio.trabajador.datos;
    // A worker without a document or without the field gets 0, which switches the minimum off in
    // cambiosDeSalida.
    const double minimo = workerDatos ? stored::number(*workerDatos, QStringLiteral("minimoHoras"), 0.0) : 0.0;
    const QStringList& claves = propio.claves;
    const QString workerUid = uidCanonico(e.worker, access, workerDatos);
    const QString hora = now.toString(QStringLiteral("HH:mm:ss"));
    // The date of the exit, used for the location sample. The record keeps the date of its entry,
    // which differs when the shift passes midnight.
    const QString fecha = now.toString(QStringLiteral("yyyy-MM-dd"));
    const QString ubicacionId = e.ubicacionId;
    const QString registroId = e.registro.value();

    const bool conCoordenadas = posicion && std::isfinite(posicion->latitude) && std::isfinite(posicion->longitude);
    const QDateTime fix = posicion && posicion->timestamp.isValid() ? posicion->timestamp : now;
    const QVariant fuente = conCoordenadas ? QVariant(LocationService::nombreFuente(posicion->source)) : null();

    QVariantMap muestra;
    if (conCoordenadas) {
        muestra = {
            {QStringLiteral("registroId"), registroId},
            {QStringLiteral("workerUid"), workerUid},
            {QStringLiteral("fecha"), fecha},
            {QStringLiteral("hora"), hora},
            {QStringLiteral("latitud"), posicion->latitude},
            {QStringLiteral("longitud"), posicion->longitude},
            {QStringLiteral("accuracy"), std::isfinite(posicion->accuracy) ? QVariant(posicion->accuracy) : null()},
            {QStringLiteral("tipo"), UbicacionTipo::fin},
            {QStringLiteral("timestamp"), sv()},
            {QStringLiteral("capturedAt"), fix},
            {QStringLiteral("fuente"), fuente},
        };
    }

    const cloud::DocumentReference registroRef = db->doc(FirestorePaths::registro(empresa, e.registro));
    const cloud::DocumentReference marcaRef = db->doc(turnoAbiertoPath(empresa, e.worker));
    const cloud::DocumentReference ubicacionRef = db->doc(ubicacionPath(empresa, ubicacionId));
    const bool flagDado = e.fueraDeZona;

    if (sinServidor) {
        // The shift as this device last knew it; the server refuses the exit
        // if it was closed or decided by a person meanwhile. The marker is
        // left: a clock-in finds it naming a closed record and takes it.
        const QVariantMap d = abiertos_.value(registroId, registroDeModelo(registroActivo));
        const QVariant dueno = d.value(QStringLiteral("workerUid"));
        if (dueno.typeId() != QMetaType::QString || !workerIdentifierMatches(dueno.toString(), claves))
            AccessPolicy::deny();
        if (!isNullish(d.value(QStringLiteral("horaSalida"))))
            throw AppException(kNoHayJornadaActiva, QStringLiteral("failed-precondition"));
        const FieldList cambios =
            cambiosDeSalida(d, now, hora, posicion, conCoordenadas, fix, fuente, minimo, flagDado, false);
        cloud::WriteBatch batch = db->batch();
        batch.update(registroRef, cambios.toMap());
        if (!muestra.isEmpty())
            batch.create(ubicacionRef, muestra);
        sync_->enqueueInBatch(batch, empresa, e.registro, claves);
        co_await batch.commit();
        // Removed after the commit, so a failed commit leaves the shift in memory for another
        // attempt.
        abiertos_.remove(registroId);
        co_return HomeRegistroSalidaResult{now, true};
    }

    if (!online)
        co_await sync_->enqueuePropio(empresa, e.registro, claves);

    // Read again inside the transaction: the record may have been closed on
    // another device, or approved, rejected or edited by a person while it
    // was open; the exit must not overwrite either.
    std::function<QCoro::Task<>(cloud::Transaction&)> cerrar = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        // A record that has vanished gives the same message as one closed elsewhere, but with the
        // code "not-found" instead of "failed-precondition".
        const cloud::DocumentSnapshot actual = co_await tx.get(registroRef);
        if (!actual.exists())
            throw AppException(kNoHayJornadaActiva, QStringLiteral("not-found"));
        const QVariantMap& d = actual.data();
        // Only the worker's own shift: another worker's open record is
        // refused before anything is written.
        const QVariant dueno = d.value(QStringLiteral("workerUid"));
        if (dueno.typeId() != QMetaType::QString || !workerIdentifierMatches(dueno.toString(), claves))
            AccessPolicy::deny();
        if (!isNullish(d.value(QStringLiteral("horaSalida"))))
            throw AppException(kNoHayJornadaActiva, QStringLiteral("failed-precondition"));
        // Read ahead of the update because the reads of a transaction come before its writes,
        // though the marker is not needed until the end.
        const cloud::DocumentSnapshot marca = co_await tx.get(marcaRef);
        // Worked out from the record just read, so flags set meanwhile and a person's decision are
        // taken into account, and a repeated run starts from fresh data.
        const FieldList cambios =
            cambiosDeSalida(d, now, hora, posicion, conCoordenadas, fix, fuente, minimo, flagDado, online);
        tx.update(registroRef, cambios.toMap());
        // The marker goes only if it names this shift. One that names another record guards that
        // other shift, and removing it would take away what the clock-in transaction checks.
        if (marca.exists() && marca.data().value(QStringLiteral("registroId")).toString() == registroId)
            tx.remove(marcaRef);
        if (!muestra.isEmpty())
            tx.create(ubicacionRef, muestra);
    };
    co_await db->runTransaction(cerrar);
    abiertos_.remove(registroId);

    if (online)
        co_await sync_->olvidarPropio(empresa, e.registro);
    // The second value is true when the exit was written as pending, matching the fixed true of
    // the offline branch.
    co_return HomeRegistroSalidaResult{now, !online};
}


QCoro::Task<std::optional<HomeActiveRegistroData>> HomeScreenController::fetchActiveRegistro(CompanyId empresa,
                                                                                             WorkerId worker)
{
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    const Alcance alcance = co_await _alcance(access, worker, Lectura::registros);
    const std::optional<cloud::DocumentSnapshot> abierto = co_await _registroAbierto(empresa, alcance.claves);
    if (!abierto)
        co_return std::nullopt;
    RegistroModel registro = RegistroModel::fromMap(abierto->id(), abierto->data()).copyWith(empresa.value());
    HomeActiveRegistroData out{registro, _parseFechaHoraEntrada(registro.fecha, registro.horaEntrada),
                               QStringLiteral("00:00:00")};
    // A start that cannot be read leaves "00:00:00" in place, and the open shift is still
    // returned. The elapsed time is worked out once, at the moment of the call.
    if (out.inicio)
        out.transcurrido = formatearDuracion(out.inicio->msecsTo(platform::Clock::current().nowLocal()));
    co_return out;
}

// Takes the first figure above 0: the stored billed hours, then the real hours rounded for
// billing, then the span from entry to exit, rounded likewise. With both stored figures at 0,
// 08:00:00 to 10:30:00 is 150 minutes, so 2.5 hours go into the rounding. An open shift or one
// with an empty exit counts 0.
double HomeScreenController::_hoursForHomeSummary(const QVariantMap& data)
{
    const QVariant salida = data.value(QStringLiteral("horaSalida"));
    if (isNullish(salida) || salida.toString().isEmpty())
        return 0;
    const double trabajadas = stored::number(data, QStringLiteral("horasTrabajadas"), 0.0);
    if (trabajadas > 0)
        return trabajadas;
    const double reales = stored::number(data, QStringLiteral("horasReales"), 0.0);
    if (reales > 0)
        return roundedBilledHoursFromWorkedHours(reales);
    const auto minutos =
        RegistroModel::minutosEntre(textOrEmpty(data, QStringLiteral("horaEntrada")), salida.toString());
    return minutos ? roundedBilledHoursFromWorkedHours(*minutos / 60.0) : 0.0;
}

QCoro::Task<HomeSummaryData> HomeScreenController::fetchResumenHoras(CompanyId empresa, WorkerId worker)
{
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    auto db = db_;
    const QDate today = platform::Clock::current().nowLocal().date();
    const QDate first(today.year(), today.month(), 1);
    // The day before the first of the next month, which copes with month lengths and leap years:
    // 2024-02-01 goes to 2024-03-01 and back to 2024-02-29.
    const QDate last = first.addMonths(1).addDays(-1);
    const QString hoy = today.toString(QStringLiteral("yyyy-MM-dd"));
    const Alcance alcance = co_await _alcance(access, worker, Lectura::registros);
    const QStringList keys = alcance.claves;
    // One query per identity of the worker on the (workerUid, fecha) index:
    // a month of one worker, not a month of the whole company.
    QList<cloud::DocumentSnapshot> docs;
    // A record that came back for more than one key would otherwise have its hours added twice.
    QSet<QString> vistos;
    for (const QString& key : keys) {
        // The date limits are compared as text, which works because yyyy-MM-dd sorts in calendar
        // order.
        const cloud::QuerySnapshot snap =
            co_await db->collection(FirestorePaths::registros(empresa))
                .whereEqualTo(QStringLiteral("workerUid"), key)
                .where(QStringLiteral("fecha"), QStringLiteral(">="), first.toString(QStringLiteral("yyyy-MM-dd")))
                .where(QStringLiteral("fecha"), QStringLiteral("<="), last.toString(QStringLiteral("yyyy-MM-dd")))
                .get();
        for (const cloud::DocumentSnapshot& doc : snap.docs())
            if (!vistos.contains(doc.id())) {
                vistos.insert(doc.id());
                docs.append(doc);
            }
    }
    HomeSummaryData out;
    for (const cloud::DocumentSnapshot& doc : docs) {
        const QVariantMap& d = doc.data();
        const QVariant w = d.value(QStringLiteral("workerUid"));
        if (w.typeId() != QMetaType::QString || !workerIdentifierMatches(w.toString(), keys))
            continue;
        const QString fecha = textOrEmpty(d, QStringLiteral("fecha"));
        const QDate date = QDate::fromString(fecha, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            continue;
        const auto estado = registroEstadoFromStored(d.value(QStringLiteral("estado")));
        if (!RegistroModel::cuentaEnResumenEstado(estado))
            continue;
        const double horas = _hoursForHomeSummary(d);
        // The day is marked even when the hours are 0, so an open shift in a counted state already
        // shows as a worked day. The day of the month is enough, since the query covers a single
        // month.
        out.diasTrabajados.insert(date.day());
        if (stored::isTrue(d, QStringLiteral("fueraDeZona")))
            out.diasFueraZona.insert(date.day());
        out.horasMes += horas;
        // A shift belongs to the date of its entry: one begun yesterday at 22:00 and ended this
        // morning adds nothing to today's hours.
        if (fecha == hoy)
            out.horasHoy += horas;
    }
    co_return out;
}

// Lists the shifts that began on the given day, whatever their state and whether or not they are
// closed, unlike the month summary, which filters by state.
QCoro::Task<QList<RegistroModel>> HomeScreenController::fetchRegistrosDelDia(CompanyId empresa, WorkerId worker,
                                                                             QDate dia)
{
    auto db = db_;
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    const QString fecha = dia.toString(QStringLiteral("yyyy-MM-dd"));
    // His own keys (his document and the account it names), as for the
    // month: a different account signed in on the device is not him.
    const Alcance alcance = co_await _alcance(access, worker, Lectura::registros);
    const QStringList keys = alcance.claves;
    QList<RegistroModel> out;
    QSet<QString> vistos;
    for (const QString& key : keys) {
        const cloud::QuerySnapshot snap = co_await db->collection(FirestorePaths::registros(empresa))
                                              .whereEqualTo(QStringLiteral("workerUid"), key)
                                              .whereEqualTo(QStringLiteral("fecha"), fecha)
                                              .get();
        for (const cloud::DocumentSnapshot& doc : snap.docs()) {
            const QVariant w = doc.data().value(QStringLiteral("workerUid"));
            if (vistos.contains(doc.id()) || w.typeId() != QMetaType::QString
                || !workerIdentifierMatches(w.toString(), keys))
                continue;
            vistos.insert(doc.id());
            out.append(RegistroModel::fromMap(doc.id(), doc.data()).copyWith(empresa.value()));
        }
    }
    // Entry times are zero-padded text, so text order is time order. Records with equal entry
    // times come in no fixed order, since std::sort is not stable.
    std::sort(out.begin(), out.end(),
              [](const RegistroModel& a, const RegistroModel& b) { return a.horaEntrada < b.horaEntrada; });
    co_return out;
}

QCoro::Task<std::optional<HomeWorkerData>> HomeScreenController::fetchWorker(CompanyId empresa, WorkerId worker)
{
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    const Alcance alcance = co_await _alcance(access, worker, Lectura::documento);
    // The access check in _alcance has already run, so a person without the right to see workers
    // gets a refusal here and not an answer about whether the worker exists.
    if (!alcance.trabajador.datos)
        co_return std::nullopt;
    const QVariantMap& d = *alcance.trabajador.datos;
    co_return HomeWorkerData{stored::text(d, QStringLiteral("nombre")), stored::text(d, QStringLiteral("categoria")),
                             stored::optText(d, QStringLiteral("fotoUrl"))};
}

QCoro::Task<std::optional<HomeEmpresaData>> HomeScreenController::fetchEmpresa(CompanyId empresa)
{
    auto db = db_;
    // Store errors pass to the caller here, whereas estadoZona turns them into a result; none
    // means that the company has no document.
    const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::empresa(empresa)).get();
    if (!doc.exists())
        co_return std::nullopt;
    const QVariantMap& d = doc.data();
    co_return HomeEmpresaData{stored::text(d, QStringLiteral("nombre")),
                              stored::text(d, QStringLiteral("zona_trabajo"), QStringLiteral("Zona de trabajo")),
                              stored::optText(d, QStringLiteral("colorHex"))};
}

QCoro::Task<std::optional<TrabajadorModel>> HomeScreenController::fetchTrabajadorModel(CompanyId empresa,
                                                                                       WorkerId worker)
{
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    const Alcance alcance = co_await _alcance(access, worker, Lectura::documento);
    if (!alcance.trabajador.datos)
        co_return std::nullopt;
    const QVariantMap& d = *alcance.trabajador.datos;
    TrabajadorModel t;
    // The id of the document found, which differs from the id asked for when the worker was found
    // by "uid".
    t.id = alcance.trabajador.docId.value();
    t.uid = stored::text(d, QStringLiteral("uid"));
    t.nombre = stored::text(d, QStringLiteral("nombre"));
    t.categoria = stored::text(d, QStringLiteral("categoria"));
    // The stored PIN is read by the PIN check alone.
    t.pin.clear();
    t.creadoPor = stored::text(d, QStringLiteral("creadoPor"));
    t.activo = stored::boolean(d, QStringLiteral("activo"), true);
    t.fotoUrl = stored::optText(d, QStringLiteral("fotoUrl"));
    // A document without a creation date gets the present time, so that value changes from call to
    // call.
    t.fechaCreacion =
        stored::optDateTime(d, QStringLiteral("fechaCreacion")).value_or(platform::Clock::current().nowLocal());
    t.empresasAsignadas = {empresa.value()};
    t.minimoHoras = stored::number(d, QStringLiteral("minimoHoras"), 0.0);
    co_return t;
}

// Returns the first visible company, in the order visibleCompanies gives, where the worker has a
// document, even an inactive one. The companies are searched one after another, and a store error
// that _trabajador lets through ends the search.
QCoro::Task<std::optional<CompanyId>> HomeScreenController::findEmpresaIdByWorker(WorkerId worker)
{
    const QList<CompanyId> empresas = co_await FirestoreSyncService::visibleCompanies(worker.value());
    const access_rules::Actor cuenta = AccessPolicy::signedInAccount();
    for (const CompanyId& empresa : empresas) {
        // Also leaves the document in trabajadores_, ready for a later offline punch in this
        // company.
        const Trabajador encontrado = co_await _trabajador(empresa, worker, cuenta);
        if (encontrado.datos)
            co_return empresa;
    }
    co_return std::nullopt;
}

QCoro::Task<std::unique_ptr<cloud::ListenerRegistration>> HomeScreenController::vigilarRegistro(
    CompanyId empresa, WorkerId worker, RecordId registro, std::function<void(const QVariantMap&)> onChange)
{
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    // For anyone but the worker this already needs canViewRecords; the check further down covers
    // the worker himself asking for a record that is not his.
    const Alcance alcance = co_await _alcance(access, worker, Lectura::registros);
    const cloud::DocumentReference ref = db_->doc(FirestorePaths::registro(empresa, registro));
    // Another worker's record is followed only by those who may see the
    // company's records.
    const cloud::DocumentSnapshot actual = co_await ref.get();
    const QVariant w = actual.data().value(QStringLiteral("workerUid"));
    const bool propio = w.typeId() == QMetaType::QString && workerIdentifierMatches(w.toString(), alcance.claves);
    if (actual.exists() && !propio)
        access.require(&CompanyPermissions::canViewRecords);
    // The caller owns the registration. onChange is moved into the listener, because this
    // coroutine ends with the return while snapshots keep arriving.
    co_return std::make_unique<cloud::ListenerRegistration>(
        ref.snapshots([onChange = std::move(onChange)](const cloud::DocumentSnapshot& snap) {
            // A deletion is not passed on: onChange is called with the data of an existing record
            // or not at all.
            if (snap.exists())
                onChange(snap.data());
        }));
}

QCoro::Task<> HomeScreenController::flushPendingSync()
{
    co_await sync_->flushPendingRegistros();
}

// Judges a point against the company's zone. The result is inside or outside with the distance in
// km, a default value when no judgement is possible, or one flagged by its third value when the
// server does not answer and this device never read the zone.
QCoro::Task<HomeZonaEstado> HomeScreenController::estadoZona(CompanyId empresa, double latitud, double longitud)
{
    auto db = db_;
    QVariantMap datos;
    try {
        const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::empresa(empresa)).get();
        if (!doc.exists())
            co_return HomeZonaEstado{};
        datos = doc.data();
        // Refreshes the copy used when the server is away. An offline entry depends on it too,
        // since _entrada leaves an entry pending if nothing was remembered.
        recordarZona(empresa.value(), datos);
    } catch (const cloud::StoreError& e) {
        // Other errors, such as a refusal, do not fall back to the remembered zone; it stands in
        // for a server that gives no answer.
        if (!servidorAusente(e))
            co_return HomeZonaEstado{};
        const std::optional<QVariantMap> recordada = zonaRecordada(empresa.value());
        if (!recordada)
            co_return HomeZonaEstado{std::nullopt, std::nullopt, true};
        datos = *recordada;
    }
    const std::optional<work_zone::Zone> zona = work_zone::of(datos);
    if (!zona)
        co_return HomeZonaEstado{};
    const std::optional<double> km = work_zone::distanceKm(*zona, latitud, longitud);
    if (!km)
        co_return HomeZonaEstado{};
    // The edge belongs to the zone: with a radius of 0.5 km, a distance of 0.5 is inside and 0.51
    // is outside.
    co_return HomeZonaEstado{*km <= zona->radiusKm, *km};
}

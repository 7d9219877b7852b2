#include "services/access_rules.h"

#include "models/company_member_model.h"
#include "models/stored_value.h"
#include "models/user_model.h"
#include "services/location/work_zone.h"
#include "services/payroll/monthly_report_run.h"

#include "platform/store/timestamp.h"

#include <QSet>
#include <QUrl>

#include <exception>

namespace access_rules {

namespace {

QString fieldText(const Doc& doc, const QString& key)
{
    if (!doc)
        return {};
    const QVariant v = doc->value(key);
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

QSet<QString> fieldTexts(const Doc& doc, const QString& key)
{
    QSet<QString> out;
    if (!doc)
        return out;
    const QVariant list = doc->value(key);
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant& v : list.toList())
        if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
            out.insert(v.toString().trimmed());
    return out;
}

// The top-level keys whose values differ between the two states.
QSet<QString> changedKeys(const Doc& before, const Doc& after)
{
    QSet<QString> keys;
    const QVariantMap none;
    const QVariantMap& a = before ? *before : none;
    const QVariantMap& b = after ? *after : none;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b.value(it.key()) != it.value())
            keys.insert(it.key());
    for (auto it = b.begin(); it != b.end(); ++it)
        if (!a.contains(it.key()))
            keys.insert(it.key());
    return keys;
}

bool onlyAmong(const QSet<QString>& changed, const QSet<QString>& allowed)
{
    for (const QString& k : changed)
        if (!allowed.contains(k))
            return false;
    return true;
}

bool anyCompanyRight(const CompanyPermissions& p)
{
    CompanyPermissions withoutCreation = p;
    withoutCreation.canCreateCompanies = false;
    return withoutCreation != CompanyPermissions{};
}

const QStringList kOwnershipKeys{QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"),
                                 QStringLiteral("legacySuperAdminUid")};

// What a worker changes on his own document: his PIN, his photo, his name
// and the account it names (see ownAccountChange).
const QSet<QString> kOwnWorkerKeys{QStringLiteral("pin"), QStringLiteral("fotoUrl"), QStringLiteral("nombre"),
                                   QStringLiteral("fechaActualizacion"), QStringLiteral("uid")};

// A record's decision about it: who approved or refused it, and when.
const QSet<QString> kApprovalKeys{QStringLiteral("estado"),           QStringLiteral("estadoAnterior"),
                                  QStringLiteral("aprobadoPor"),      QStringLiteral("fechaAprobacion"),
                                  QStringLiteral("aprobacionMasiva"), QStringLiteral("aprobadoDesde"),
                                  QStringLiteral("rechazadoPor"),     QStringLiteral("fechaRechazo"),
                                  QStringLiteral("motivoRechazo"),    QStringLiteral("motivoCambioEstado")};

// The part of a record's decision the zone rule sets, and a clock-out sets
// again: approved by the zone, or pending.
const QSet<QString> kZoneStateKeys{QStringLiteral("estado"), QStringLiteral("aprobadoPor"),
                                   QStringLiteral("fechaAprobacion"), QStringLiteral("aprobadoDesde"),
                                   QStringLiteral("aprobacionMasiva")};

// What was worked: the hours, the day and whose they are.
const QSet<QString> kWorkedKeys{
    QStringLiteral("fecha"),           QStringLiteral("horaEntrada"),    QStringLiteral("horaSalida"),
    QStringLiteral("horasTrabajadas"), QStringLiteral("horasReales"),    QStringLiteral("workerUid"),
    QStringLiteral("empresaId"),       QStringLiteral("entradaLatitud"), QStringLiteral("entradaLongitud"),
    QStringLiteral("salidaLatitud"),   QStringLiteral("salidaLongitud")};

// When and where a shift began, and whose it is.
const QSet<QString> kEntryKeys{QStringLiteral("fecha"),          QStringLiteral("horaEntrada"),
                               QStringLiteral("workerUid"),      QStringLiteral("empresaId"),
                               QStringLiteral("entradaLatitud"), QStringLiteral("entradaLongitud")};

// Whether a clock event reached the store, as the worker's device marks it.
const QSet<QString> kSyncKeys{QStringLiteral("syncStatus"), QStringLiteral("syncPendiente"),
                              QStringLiteral("fechaUltimaSync"), QStringLiteral("fechaSyncPendiente")};

// The keys of another account's profile an administrator may change: which
// companies it supervises or works in, and the role that goes with them.
const QSet<QString> kAssignmentKeys{QStringLiteral("empresasAdmin"), QStringLiteral("empresasTrabajo"),
                                    QStringLiteral("rol"), QStringLiteral("updatedAt")};

// A decision leaves what was worked as it was, except that a refusal sets
// the record's hours to zero.
bool decisionKeepsWorkedTime(const QSet<QString>& workedChanged, const Doc& after)
{
    if (workedChanged.isEmpty())
        return true;
    if (fieldText(after, QStringLiteral("estado")) != QLatin1String("rechazado"))
        return false;
    for (const QString& key : workedChanged) {
        if (key != QLatin1String("horasTrabajadas") && key != QLatin1String("horasReales"))
            return false;
        if (after->value(key).toDouble() != 0.0)
            return false;
    }
    return true;
}

bool isSuperRole(const QString& rol)
{
    return rol == QLatin1String("superAdmin") || rol == QLatin1String("owner");
}

const Sources* elsewhere(const Context& c, const QString& empresaId)
{
    const auto it = c.rightsElsewhere.constFind(empresaId);
    return it == c.rightsElsewhere.constEnd() ? nullptr : &*it;
}

// Whether the worker `workerId` of the document's company is the actor: his
// confirmed session, or the account his active document names.
bool isHimself(const QString& workerId, const Doc& workerDoc, const Context& c)
{
    if (workerId.isEmpty())
        return false;
    if (workerId == c.rights.sessionWorkerId)
        return true;
    return !c.actor.uid.isEmpty() && activeWorker(workerDoc) && linkedAccount(workerDoc) == c.actor.uid;
}

// The zone approves a worker's clock-in only where the record's own entry
// position lies in the company's zone, measured as the clock measures it.
bool zoneApproves(const Doc& record, const Context& c)
{
    if (!c.company || !record)
        return false;
    const QVariant latitude = record->value(QStringLiteral("entradaLatitud"));
    const QVariant longitude = record->value(QStringLiteral("entradaLongitud"));
    if (!stored::isNumber(latitude) || !stored::isNumber(longitude))
        return false;
    if (record->value(QStringLiteral("fueraDeZona")).toBool() || record->value(QStringLiteral("sinUbicacion")).toBool())
        return false;
    return work_zone::contains(*c.company, latitude.toDouble(), longitude.toDouble());
}

// Whether the worker identifier `w` (as records and open-shift markers name
// their worker) is the actor.
bool isOwnWorker(const QString& w, const Context& c)
{
    if (w.isEmpty())
        return false;
    if (!c.actor.uid.isEmpty()
        && (w == c.actor.uid || (c.actor.emailVerified && w.compare(c.actor.email, Qt::CaseInsensitive) == 0)))
        return true;
    // The account the session's own document names is his too, unless that
    // key is some worker's document id: then it names that worker.
    if (w == c.rights.sessionAccount && !c.workers.value(w))
        return true;
    return isHimself(w, c.workers.value(w), c);
}

// Whether a record or position ("workerUid") is the actor's own.
bool isOwn(const Doc& record, const Context& c)
{
    return isOwnWorker(fieldText(record, QStringLiteral("workerUid")), c);
}

// Before a worker's PIN is taken, a shared clock-in device finds a company
// by its name or code and lists its active workers (name, photo, category);
// records, positions, PIN attempts, memberships and profiles stay closed,
// and a deactivated worker is no longer offered.
bool sharedDeviceMayRead(const PathInfo& where, const Doc& data)
{
    switch (where.kind) {
    case Kind::Company:
        return true;
    case Kind::Worker:
        return activeWorker(data);
    default:
        return false;
    }
}

// The actor works in the company: a confirmed session there, or an account
// whose profile says so.
// "uid" ties a worker document to an account, which the access checks then
// take for that worker: the worker himself only ties it to the account he
// is signed in with, or releases it from that account.
bool ownAccountChange(const Doc& before, const Doc& after, const Actor& actor)
{
    const QString was = fieldText(before, QStringLiteral("uid"));
    const QString is = fieldText(after, QStringLiteral("uid"));
    if (was == is)
        return true;
    if (actor.uid.isEmpty())
        return false;
    return (was.isEmpty() || namesAccount(was, actor)) && (is.isEmpty() || namesAccount(is, actor));
}

bool worksIn(const PathInfo& where, const Context& c)
{
    return !c.rights.sessionWorkerId.isEmpty()
           || fieldTexts(c.ownProfile, QStringLiteral("empresasTrabajo")).contains(where.empresaId);
}

// A queue entry is the actor's when the record it names is his own; for a
// record not written yet (queued while offline), when the worker ids it
// carries ("claves") name him.
bool queueEntryIsOwn(const Doc& before, const Doc& after, const Context& c)
{
    if (c.queuedRecord)
        return isOwn(c.queuedRecord, c);
    if (!before && !after)
        return false;
    for (const Doc* entry : {&before, &after}) {
        if (!*entry)
            continue;
        const QSet<QString> claves = fieldTexts(*entry, QStringLiteral("claves"));
        const bool named = (!c.actor.uid.isEmpty() && claves.contains(c.actor.uid))
                           || (!c.rights.sessionWorkerId.isEmpty() && claves.contains(c.rights.sessionWorkerId));
        if (!named)
            return false;
    }
    return true;
}

bool mayWriteProfile(const PathInfo& where, const Doc& before, const Doc& after, const Context& c)
{
    if (!after)
        return false;  // a profile is never deleted by a client
    const bool own = !c.actor.uid.isEmpty() && where.id == c.actor.uid;
    const QString rolBefore = fieldText(before, QStringLiteral("rol"));
    const QString rolAfter = fieldText(after, QStringLiteral("rol"));
    const QSet<QString> adminBefore = fieldTexts(before, QStringLiteral("empresasAdmin"));
    const QSet<QString> adminAfter = fieldTexts(after, QStringLiteral("empresasAdmin"));
    const QSet<QString> workBefore = fieldTexts(before, QStringLiteral("empresasTrabajo"));
    const QSet<QString> workAfter = fieldTexts(after, QStringLiteral("empresasTrabajo"));
    if (isSuperRole(rolAfter) && rolAfter != rolBefore && !isSuperRole(rolBefore)) {
        // The role comes only with a company of one's own that the same
        // write adds, as creating a company writes it.
        bool ownsAdded = false;
        for (const QString& e : adminAfter - adminBefore) {
            const Sources* s = elsewhere(c, e);
            ownsAdded = ownsAdded || (s && s->account.isSuperAdmin);
        }
        if (!own || !ownsAdded)
            return false;
    }
    if (own) {
        // Giving up a company is one's own choice; taking one on needs a
        // right there.
        for (const QString& e : adminAfter - adminBefore) {
            const Sources* s = elsewhere(c, e);
            if (!s || !s->combined().canManageAdmins)
                return false;
        }
        for (const QString& e : workAfter - workBefore) {
            const Sources* s = elsewhere(c, e);
            if (!s || (s->sessionWorkerId.isEmpty() && !anyCompanyRight(s->combined())))
                return false;
        }
        return true;
    }
    if (!before || !onlyAmong(changedKeys(before, after), kAssignmentKeys))
        return false;
    if (rolAfter != rolBefore && isSuperRole(rolBefore))
        return false;
    for (const QString& e : (adminAfter - adminBefore) + (adminBefore - adminAfter)) {
        const Sources* s = elsewhere(c, e);
        if (!s || !s->combined().canManageAdmins)
            return false;
    }
    for (const QString& e : (workAfter - workBefore) + (workBefore - workAfter)) {
        const Sources* s = elsewhere(c, e);
        if (!s || !s->combined().canEditWorkers)
            return false;
    }
    return true;
}

// A company's access code is held by a document named after the code that
// names the company. Who may change a company's settings reserves the code
// the company holds and frees the one it gave up; the reservation of a
// company that still exists is nobody else's to take or free.
bool mayWriteCodeReservation(const PathInfo& where, const Doc& before, const Doc& after, const Context& c)
{
    const auto editsSettings = [&c](const QString& empresaId) {
        const Sources* s = elsewhere(c, empresaId);
        return s && s->combined().canEditCompanySettings;
    };
    const auto holdsCode = [&](const QString& empresaId) {
        return fieldText(c.companies.value(empresaId), QStringLiteral("codigo")) == where.id;
    };
    const QString was = fieldText(before, QStringLiteral("empresaId"));
    if (!after)
        return before && editsSettings(was) && !holdsCode(was);
    if (after->size() != 1)
        return false;
    const QString is = fieldText(after, QStringLiteral("empresaId"));
    if (is.isEmpty() || !editsSettings(is) || !holdsCode(is))
        return false;
    // A reservation left by a company that no longer exists holds nothing.
    return !before || was == is || !c.companies.value(was).has_value();
}

qint64 micros(const QVariant& v)
{
    return v.userType() == qMetaTypeId<cloud::Timestamp>() ? v.value<cloud::Timestamp>().micros() : -1;
}

// The close of one month runs once: a device takes the run ("processing",
// stamped with the store's own time), renews it while it works, and ends it
// "completed" or "failed". Another device takes it over only from a failed
// run or one whose holder went quiet; nothing reopens a completed one.
bool mayWriteCloseRun(const Doc& before, const Doc& after, const QSet<QString>& changed, const Context& c)
{
    const QString was = fieldText(before, QStringLiteral("status"));
    const QString is = fieldText(after, QStringLiteral("status"));
    if (!after)
        return c.rights.account.isSuperAdmin;  // the company's own removal
    if (was == QLatin1String("completed"))
        return false;
    const QString processing = QStringLiteral("processing");
    const QString heldBy = QStringLiteral("heldBy");
    const QString me = closeRunHolder(c.actor);
    // Only who holds a run moves it on; a run taken before holders were
    // recorded names nobody and is moved on as before.
    const QString holder = fieldText(before, heldBy);
    const bool heldByMe = holder.isEmpty() || holder == me;
    if (is == processing) {
        const qint64 stamped = micros(after->value(QStringLiteral("updatedAt")));
        if (stamped != c.nowMicros || me.isEmpty() || fieldText(after, heldBy) != me)
            return false;
        QSet<QString> beyondRenewal = changed;
        beyondRenewal.remove(QStringLiteral("updatedAt"));
        if (holder.isEmpty())
            beyondRenewal.remove(heldBy);  // an older run learns its holder as it is renewed
        if (was != processing)
            return true;
        if (beyondRenewal.isEmpty())
            return heldByMe;
        const qint64 quietSince = micros(before->value(QStringLiteral("updatedAt")));
        return quietSince >= 0
               && c.nowMicros - quietSince >= qint64(MonthlyReportRun::kProcessingExpiryMinutes) * 60 * 1000000;
    }
    if (changed.contains(heldBy))
        return false;
    if (is == QLatin1String("completed") || is == QLatin1String("failed"))
        return was == processing && heldByMe;
    return false;
}

}  // namespace

QString closeRunHolder(const Actor& actor)
{
    if (!actor.uid.isEmpty())
        return QStringLiteral("account:") + actor.uid;
    if (!actor.workerId.isEmpty())
        return QStringLiteral("worker:%1/%2").arg(actor.empresaId, actor.workerId);
    return {};
}

CompanyPermissions Sources::combined() const
{
    CompanyPermissions rights = account;
    if (sessionIsAccount)
        rights |= session;
    return rights;
}

bool listHolds(const Doc& doc, const QString& key, const QString& value)
{
    return !value.isEmpty() && fieldTexts(doc, key).contains(value);
}

bool ownerKeyIs(const Doc& company, const QString& uid)
{
    if (uid.isEmpty() || !company)
        return false;
    for (const QString& key : kOwnershipKeys)
        if (fieldText(company, key) == uid)
            return true;
    return false;
}

bool activeWorker(const Doc& worker)
{
    if (!worker)
        return false;
    const QVariant activo = worker->value(QStringLiteral("activo"));
    return activo.typeId() != QMetaType::Bool || activo.toBool();
}

QString linkedAccount(const Doc& worker)
{
    return fieldText(worker, QStringLiteral("uid"));
}

bool namesAccount(const QString& linked, const Actor& actor)
{
    if (linked.isEmpty() || actor.uid.isEmpty())
        return false;
    if (linked == actor.uid)
        return true;
    return actor.emailVerified && !actor.email.trimmed().isEmpty()
           && linked.compare(actor.email.trimmed(), Qt::CaseInsensitive) == 0;
}

CompanyPermissions supervisorRights()
{
    CompanyPermissions p;
    p.isCompanyAdmin = p.canViewWorkers = p.canViewRecords = p.canApproveRecords = p.canEditWorkers = true;
    return p;
}

bool needsProfile(const Actor& actor, const Doc& company)
{
    return !actor.uid.isEmpty() && company && !ownerKeyIs(company, actor.uid)
           && !listHolds(company, QStringLiteral("admins"), actor.uid);
}

QString confirmedSessionWorker(const Actor& actor, const QString& empresaId, const Doc& sessionWorker)
{
    if (actor.workerId.isEmpty() || actor.empresaId != empresaId || !activeWorker(sessionWorker))
        return {};
    return actor.workerId;
}

Sources sourcesOf(const Actor& actor, const CompanyFacts& facts)
{
    Sources sources;
    sources.account.canCreateCompanies = !actor.uid.isEmpty();
    sources.sessionWorkerId = confirmedSessionWorker(actor, facts.empresaId, facts.sessionWorker);
    if (!sources.sessionWorkerId.isEmpty())
        sources.sessionAccount = linkedAccount(facts.sessionWorker);
    if (!sources.sessionWorkerId.isEmpty() && !actor.uid.isEmpty())
        sources.sessionIsAccount = namesAccount(sources.sessionAccount, actor);
    if (!facts.company)
        return sources;
    CompanyPermissions& account = sources.account;
    if (!actor.uid.isEmpty()) {
        if (ownerKeyIs(facts.company, actor.uid)) {
            account = CompanyPermissions::all();
        } else {
            if (listHolds(facts.company, QStringLiteral("admins"), actor.uid)
                || listHolds(facts.profile, QStringLiteral("empresasAdmin"), facts.empresaId))
                account |= supervisorRights();
            if (facts.member) {
                try {
                    const CompanyMemberModel membership = CompanyMemberModel::fromMap(actor.uid, *facts.member);
                    if (membership.isActiveSuperUser())
                        account |= CompanyPermissions::forMembership(membership);
                } catch (const std::exception&) {
                    // A membership that cannot be read grants nothing.
                }
            }
        }
    }
    if (!sources.sessionWorkerId.isEmpty()
        && listHolds(facts.company, QStringLiteral("adminWorkerIds"), sources.sessionWorkerId))
        sources.session = supervisorRights();
    return sources;
}

bool isSuperAdministrator(const Actor& actor, const Doc& ownProfile)
{
    return !actor.uid.isEmpty() && ownProfile
           && userRoleFromStored(ownProfile->value(QStringLiteral("rol"))) == UserRole::superAdmin;
}

bool namesAccountIn(const QStringList& writers, const Actor& actor)
{
    if (actor.uid.isEmpty())
        return false;
    for (const QString& raw : writers) {
        const QString writer = raw.trimmed();
        if (writer.isEmpty())
            continue;
        if (writer.contains(QLatin1Char('@'))) {
            if (actor.emailVerified && writer.compare(actor.email.trimmed(), Qt::CaseInsensitive) == 0)
                return true;
        } else if (writer == actor.uid) {
            return true;
        }
    }
    return false;
}

Kind kindOf(QStringView path)
{
    QStringView s[4];
    qsizetype n = 0;
    for (QStringView part : path.tokenize(u'/')) {
        if (n == 4)
            return Kind::Other;
        s[n++] = part;
    }
    if (n == 2) {
        if (s[0] == u"empresas")
            return Kind::Company;
        if (s[0] == u"posicionFijaDispositivo")
            return Kind::FixedPosition;
        if (s[0] == u"categorias")
            return Kind::GlobalCategory;
        if (s[0] == u"app_config")
            return Kind::AppConfig;
        if (s[0] == u"codigosEmpresa")
            return Kind::CodeReservation;
        if (s[0] == u"registro_sync_queue" && s[1].contains(u"::"))
            return Kind::ClockQueue;
        return Kind::Other;
    }
    if (n != 4)
        return Kind::Other;
    if (s[0] == u"empresas") {
        static constexpr struct {
            QStringView collection;
            Kind kind;
        } kinds[] = {
            {u"trabajadores", Kind::Worker},
            {u"registros", Kind::Record},
            {u"ubicaciones", Kind::Position},
            {u"categorias", Kind::Category},
            {u"members", Kind::Member},
            {u"historial_admin", Kind::AdminHistory},
            {u"monthly_report_runs", Kind::CloseRun},
            {u"pin_attempts", Kind::PinAttempt},
            {u"turnosAbiertos", Kind::OpenShift},
        };
        for (const auto& k : kinds)
            if (s[2] == k.collection)
                return k.kind;
        return Kind::Other;
    }
    if (s[0] == u"users" && s[2] == u"perfil" && s[3] == u"data")
        return Kind::Profile;
    return Kind::Other;
}

PathInfo classify(const QString& path)
{
    // The kind is told by kindOf alone; here only the segments it names.
    const Kind kind = kindOf(path);
    const QStringList s = path.split(QLatin1Char('/'));
    if (s.size() == 4 && s[0] == QLatin1String("empresas"))
        return {kind, s[1], s[3]};
    switch (kind) {
    case Kind::Company:
    case Kind::FixedPosition:
        return {kind, s[1], s[1]};
    case Kind::Profile:
    case Kind::GlobalCategory:
    case Kind::AppConfig:
    case Kind::CodeReservation:
        return {kind, {}, s[1]};
    case Kind::ClockQueue:
        return {kind, QUrl::fromPercentEncoding(s[1].section(QLatin1String("::"), 0, 0).toUtf8()), s[1]};
    default:
        return {};
    }
}

QString queuedRecordPath(const PathInfo& where)
{
    if (where.kind != Kind::ClockQueue)
        return {};
    const QString registroId = QUrl::fromPercentEncoding(where.id.section(QLatin1String("::"), 1).toUtf8());
    if (where.empresaId.isEmpty() || registroId.isEmpty() || where.empresaId.contains(QLatin1Char('/'))
        || registroId.contains(QLatin1Char('/')))
        return {};
    return QStringLiteral("empresas/%1/registros/%2").arg(where.empresaId, registroId);
}

QStringList workersConsulted(const PathInfo& where, const Doc& before, const Doc& after)
{
    if (where.kind == Kind::OpenShift)
        return where.id.isEmpty() ? QStringList() : QStringList{where.id};
    if (where.kind != Kind::Record && where.kind != Kind::Position)
        return {};
    QStringList ids;
    for (const Doc* d : {&before, &after}) {
        const QString w = fieldText(*d, QStringLiteral("workerUid"));
        if (!w.isEmpty() && !w.contains(QLatin1Char('/')) && !ids.contains(w))
            ids.append(w);
    }
    return ids;
}

QStringList companiesConsulted(const PathInfo& where, const Doc& before, const Doc& after)
{
    if (where.kind == Kind::CodeReservation) {
        QStringList ids;
        for (const Doc* d : {&before, &after}) {
            const QString e = fieldText(*d, QStringLiteral("empresaId"));
            if (!e.isEmpty() && !e.contains(QLatin1Char('/')) && !ids.contains(e))
                ids.append(e);
        }
        return ids;
    }
    if (where.kind != Kind::Profile)
        return {};
    QSet<QString> ids;
    for (const QString& key : {QStringLiteral("empresasAdmin"), QStringLiteral("empresasTrabajo")}) {
        const QSet<QString> a = fieldTexts(before, key);
        const QSet<QString> b = fieldTexts(after, key);
        ids += (a - b) + (b - a);
    }
    QStringList out(ids.begin(), ids.end());
    out.removeIf([](const QString& id) { return id.contains(QLatin1Char('/')); });
    out.sort();
    return out;
}

bool copiesLinked(const QString& empresaId, const Doc& copy, const QString& otherEmpresaId, const Doc& otherCopy)
{
    return copy && otherCopy && listHolds(copy, QStringLiteral("empresasAsignadas"), otherEmpresaId)
           && listHolds(otherCopy, QStringLiteral("empresasAsignadas"), empresaId);
}

bool isWorkerHimself(const QString& workerId, const Doc& workerDoc, const Context& context)
{
    return isHimself(workerId, workerDoc, context);
}

bool stateIsTheZoneRules(const QVariantMap& record)
{
    const auto text = [&](const char* key) {
        const QVariant v = record.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    for (const char* personMark : {"rechazadoPor", "editadoPor"})
        if (!stored::isNull(record.value(QLatin1String(personMark))))
            return false;
    const QString estado = text("estado");
    if (estado == QLatin1String("aprobado"))
        return text("aprobadoPor") == QLatin1String("system_zone_rule")
               && text("aprobadoDesde") == QLatin1String("zone_rule");
    if (estado == QLatin1String("pendiente"))
        return stored::isNull(record.value(QStringLiteral("aprobadoPor")));
    return false;
}

bool mayRead(const PathInfo& where, const Doc& data, const Context& c)
{
    if (where.kind == Kind::AppConfig)
        return true;
    if (c.actor.isNobody())
        return c.actor.sharedDevice && sharedDeviceMayRead(where, data);
    const CompanyPermissions r = c.rights.combined();
    switch (where.kind) {
    case Kind::Company:
    case Kind::Category:
    case Kind::FixedPosition:
        return anyCompanyRight(r) || worksIn(where, c);
    case Kind::Worker:
        return r.canViewWorkers || isHimself(where.id, data, c);
    case Kind::Record:
    case Kind::Position:
        return r.canViewRecords || isOwn(data, c);
    case Kind::Member:
        return r.canManageAdmins || (!c.actor.uid.isEmpty() && where.id == c.actor.uid);
    case Kind::AdminHistory:
        return r.canManageAdmins;
    case Kind::CloseRun:
        return r.canViewRecords;
    case Kind::OpenShift:
        return r.canViewRecords || isOwnWorker(where.id, c);
    case Kind::ClockQueue:
        return r.canViewRecords || worksIn(where, c);
    case Kind::Profile:
        return !c.actor.uid.isEmpty() && where.id == c.actor.uid;
    case Kind::CodeReservation:
        // Whoever may create a company asks whether a code is free.
        return !c.actor.uid.isEmpty();
    case Kind::GlobalCategory:
        return true;
    case Kind::PinAttempt:
    case Kind::AppConfig:
    case Kind::Other:
        break;
    }
    return false;
}

bool mayAskMissing(const PathInfo& where, const Context& c)
{
    // Who may create a company learns whether an id is still free.
    if (where.kind == Kind::Company)
        return c.rights.combined().canCreateCompanies;
    // An account tied to the company looks its own worker document up by
    // an id it is not sure of; had the document named it, he would have
    // read it, so he may learn it is not there.
    if (where.kind == Kind::Worker)
        return !c.actor.uid.isEmpty() && (anyCompanyRight(c.rights.combined()) || worksIn(where, c));
    return false;
}

bool mayWrite(const PathInfo& where, const Doc& before, const Doc& after, const Context& c)
{
    if (c.actor.isNobody())
        return false;
    const CompanyPermissions r = c.rights.combined();
    const bool owner = c.rights.account.isSuperAdmin;
    const QSet<QString> changed = changedKeys(before, after);
    switch (where.kind) {
    case Kind::Company: {
        if (!before)
            return after && !c.actor.uid.isEmpty() && ownerKeyIs(after, c.actor.uid);
        if (!after)
            return owner;
        for (const QString& key : kOwnershipKeys)
            if (changed.contains(key) && !owner)
                return false;
        return r.canEditCompanySettings || r.canManageAdmins;
    }
    case Kind::Worker: {
        const QString minimo = QStringLiteral("minimoHoras");
        if (!before)
            return r.canCreateWorkers && (r.*kMinimumHoursRight || after->value(minimo).toDouble() == 0.0);
        if (!after)
            return r.canDeleteWorkers;
        if (changed.contains(QStringLiteral("activo")) && !r.canActivateWorkers)
            return false;
        if (changed.contains(minimo) && !(r.*kMinimumHoursRight))
            return false;
        if (r.canEditWorkers)
            return true;
        return isHimself(where.id, before, c) && onlyAmong(changed, kOwnWorkerKeys)
               && ownAccountChange(before, after, c.actor);
    }
    case Kind::Record:
    case Kind::Position: {
        // Records go only with a cleanup, with their worker or with the
        // company, never by an edit.
        if (!after)
            return r.*kRecordCleanupRight || r.canDeleteWorkers || r.*kCompanyDeletionRight;
        if (where.kind == Kind::Record) {
            const QString masiva = QStringLiteral("aprobacionMasiva");
            if (stored::isTrue(*after, masiva) && !(before && stored::isTrue(*before, masiva))
                && !(r.*kBulkApprovalRight))
                return false;
            if (before && changed.intersects(kSyncKeys) && !(isOwn(before, c) && isOwn(after, c)))
                return false;
            // Marking his own event delivered, after the offline queue took
            // it there, changes nothing else: closed shifts included.
            if (before && !changed.isEmpty() && onlyAmong(changed, kSyncKeys))
                return true;
        }
        if (r.canEditRecords)
            return true;
        if (before && after && r.canApproveRecords
            && decisionKeepsWorkedTime(QSet<QString>(changed).intersect(kWorkedKeys), after))
            return true;
        // A worker writes his own clock events; their decision is not his.
        if (!after || !isOwn(after, c) || (before && !isOwn(before, c)))
            return false;
        if (where.kind == Kind::Position)
            return true;
        // Only an open shift is his to close; when and where it began is not
        // his to change. His clock-out sets again a state only the zone rule
        // set (approved where the zone approves his entry, else pending); a
        // person's decision is never his to change.
        if (before) {
            if (changed.intersects(kEntryKeys) || !before->value(QStringLiteral("horaSalida")).isNull())
                return false;
            const QSet<QString> decided = QSet<QString>(changed).intersect(kApprovalKeys);
            if (decided.isEmpty())
                return true;
            if (!onlyAmong(decided, kZoneStateKeys) || !stateIsTheZoneRules(*before) || !stateIsTheZoneRules(*after)
                || stored::isTrue(*after, QStringLiteral("aprobacionMasiva")))
                return false;
            return fieldText(after, QStringLiteral("estado")) != QLatin1String("aprobado") || zoneApproves(after, c);
        }
        const QString estado = fieldText(after, QStringLiteral("estado"));
        return estado.isEmpty() || estado == QLatin1String("pendiente")
               || (estado == QLatin1String("aprobado")
                   && fieldText(after, QStringLiteral("aprobadoPor")) == QLatin1String("system_zone_rule")
                   && zoneApproves(after, c));
    }
    case Kind::Category:
        return r.canManageCategories;
    case Kind::Member:
        return r.canManageAdmins;
    case Kind::AdminHistory:
        // An entry is written by who made the change it records: the
        // administrators' own, or a cleanup of records.
        return r.canManageAdmins || (!before && r.*kRecordCleanupRight);
    case Kind::CloseRun:
        return r.canViewRecords && mayWriteCloseRun(before, after, changed, c);
    case Kind::OpenShift:
        // The marker a clock-in sets and its clock-out clears, in the same
        // commit as the record.
        return r.canEditRecords || isOwnWorker(where.id, c);
    case Kind::ClockQueue:
        // Who clocks in or reviews records in the company the entry names,
        // for that company only, and only for his own clock events.
        return (r.canViewRecords || worksIn(where, c))
               && (!after || fieldText(after, QStringLiteral("empresaId")) == where.empresaId)
               && queueEntryIsOwn(before, after, c);
    case Kind::FixedPosition:
        return owner;
    case Kind::CodeReservation:
        return mayWriteCodeReservation(where, before, after, c);
    case Kind::Profile:
        return mayWriteProfile(where, before, after, c);
    case Kind::GlobalCategory:
        if (c.categoryWriters)
            return namesAccountIn(*c.categoryWriters, c.actor);
        return isSuperAdministrator(c.actor, c.ownProfile);
    case Kind::PinAttempt:
    case Kind::AppConfig:
    case Kind::Other:
        break;
    }
    return false;
}

QList<PathInfo> classifyCollection(const QString& parentPath, const QString& collectionId, bool collectionGroup)
{
    // Stands for the ids a query leaves open: no stored id holds a NUL, and
    // a clock-queue key needs its separator to be recognised.
    const QString open = QString(QChar(0)) + QStringLiteral("::") + QChar(0);
    const auto inside = [&](const QString& parent) {
        const QString id = collectionId == QLatin1String("perfil") ? QStringLiteral("data") : open;
        PathInfo info =
            classify((parent.isEmpty() ? QString() : parent + QLatin1Char('/')) + collectionId + QLatin1Char('/') + id);
        if (info.empresaId.contains(QChar(0)))
            info.empresaId.clear();
        if (info.id.contains(QChar(0)))
            info.id.clear();
        return info;
    };
    if (!collectionGroup)
        return {inside(parentPath)};
    QList<PathInfo> kinds;
    for (const QString& parent : {QString(), QStringLiteral("empresas/") + open, QStringLiteral("users/") + open}) {
        const PathInfo info = inside(parent);
        if (info.kind != Kind::Other)
            kinds.append(info);
    }
    if (kinds.isEmpty())
        kinds.append(PathInfo{});
    return kinds;
}

bool mayReadEvery(const PathInfo& where, const QVariantMap& fixed, const Context& c)
{
    // A field the query leaves open takes the value that grants least: a
    // worker's document that does not say it is active may be a deactivated
    // one; a missing "workerUid" or "uid" names nobody.
    QVariantMap least = fixed;
    PathInfo each = where;
    if (where.kind == Kind::Worker) {
        if (!fixed.contains(QStringLiteral("activo")))
            least.insert(QStringLiteral("activo"), false);
        // Some worker's own id, which no session holds: the document is
        // his own only by the account its "uid" names.
        if (each.id.isEmpty())
            each.id = QString(QChar(0));
    }
    if (where.kind == Kind::Company && where.empresaId.isEmpty()) {
        // Any company whose own keys hold what the query fixes: the rights
        // those keys give, and no membership or session beyond them.
        Context any = c;
        CompanyFacts facts;
        facts.company = least;
        facts.profile = c.ownProfile;
        any.rights = sourcesOf(c.actor, facts);
        return mayRead(each, least, any);
    }
    return mayRead(each, least, c);
}

}  // namespace access_rules

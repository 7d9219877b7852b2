#pragma once

#include "services/company_permissions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The decisions of the access policy as plain functions of documents already
// read: no store, no session globals. The program's AccessPolicy reads the
// documents and asks these; kalvento-server compiles this same source and
// asks them about every document it returns and every write it is sent.
namespace access_rules {

using Doc = std::optional<QVariantMap>;

// Who acts, as established by whoever asks (never from what a client says).
struct Actor {
    QString uid{};  // the signed-in account, or empty
    QString email{};  // the account's address
    bool emailVerified = false;
    QString empresaId{};  // the company of the worker session, or empty
    QString workerId{};  // the worker session in that company, or empty
    // The connection comes from a device that proved its own device token.
    // With nobody signed in on it, it is a shared clock-in device: it reads
    // what its clock-in road shows before a worker's PIN is taken (the
    // companies and their active workers) and writes nothing.
    bool sharedDevice = false;

    bool isNobody() const
    {
        return uid.isEmpty() && workerId.isEmpty();
    }
};

// Who holds a monthly close run, as the run records it ("heldBy"): the
// account ("account:{uid}"), else the worker session
// ("worker:{company}/{worker}"); empty for nobody.
QString closeRunHolder(const Actor& actor);

// The documents the rights in one company are read from.
struct CompanyFacts {
    QString empresaId;
    Doc company;  // empresas/{empresaId}
    Doc profile;  // users/{uid}/perfil/data (needed only when "admins" lacks the account)
    Doc member;  // empresas/{empresaId}/members/{uid}
    Doc sessionWorker;  // empresas/{empresaId}/trabajadores/{workerId}, for the session's company
};

// The rights of each source of an identity in one company.
struct Sources {
    CompanyPermissions account;
    CompanyPermissions session;
    // The confirmed worker session in this company (its document exists and
    // is active), or empty.
    QString sessionWorkerId;
    // Whether that worker's document names the signed-in account; true when
    // either is missing. A session that is not the account lends it nothing.
    bool sessionIsAccount = true;
    // The account that worker's document names ("uid"), or empty: the clock
    // keeps his records under it when he clocks in signed in with it.
    QString sessionAccount;

    CompanyPermissions combined() const;
};

// A list field holding the text `value` (entries trimmed).
bool listHolds(const Doc& doc, const QString& key, const QString& value);
// The company's own ownership keys name the account.
bool ownerKeyIs(const Doc& company, const QString& uid);
// A worker document for a person who may still act there.
bool activeWorker(const Doc& worker);
// The worker document's "uid", trimmed, or empty.
QString linkedAccount(const Doc& worker);
// Whether a worker document's "uid" names the account: its uid, or the
// address its provider verified.
bool namesAccount(const QString& linked, const Actor& actor);
// The rights a supervisor holds.
CompanyPermissions supervisorRights();
// Whether the rights need the account's profile: only when the company's own
// "admins" does not already make the account a supervisor.
bool needsProfile(const Actor& actor, const Doc& company);

// The confirmed worker session of `empresaId`: the actor's session there
// whose worker document exists and is active.
QString confirmedSessionWorker(const Actor& actor, const QString& empresaId, const Doc& sessionWorker);

// Every source of the actor's rights in the company. A malformed membership
// grants nothing.
Sources sourcesOf(const Actor& actor, const CompanyFacts& facts);

// Whether the account's own profile holds the super-administrator role.
bool isSuperAdministrator(const Actor& actor, const Doc& ownProfile);
// Whether `writers` names the signed-in account: its uid, or its address
// when the provider verified it (compared without regard to case).
bool namesAccountIn(const QStringList& writers, const Actor& actor);

// The right behind each action whose writes look like those of a smaller
// one: services ask for it, and the rules ask for it again of the writes
// only that action makes.
using Right = bool CompanyPermissions::*;
// Approving a worker's pending records at once (records marked
// "aprobacionMasiva"), not one by one.
inline constexpr Right kBulkApprovalRight = &CompanyPermissions::canBulkApproveRecords;
// Deleting the company's records by period, all of them or one worker's.
inline constexpr Right kRecordCleanupRight = &CompanyPermissions::canEditCompanySettings;
// Deleting the company with everything in it.
inline constexpr Right kCompanyDeletionRight = &CompanyPermissions::isSuperAdmin;
// Setting a worker's billed minimum hours ("minimoHoras").
inline constexpr Right kMinimumHoursRight = &CompanyPermissions::isSuperAdmin;

// Whether a worker's copies in two companies are the same person's: each
// names the other's company in its "empresasAsignadas" (each list is kept by
// its own company's administrators, so one company cannot claim another's
// worker).
bool copiesLinked(const QString& empresaId, const Doc& copy, const QString& otherEmpresaId, const Doc& otherCopy);

// What a stored path is, for the rules.
enum class Kind {
    Company,  // empresas/{e}
    Worker,  // empresas/{e}/trabajadores/{id}
    Record,  // empresas/{e}/registros/{id}
    Position,  // empresas/{e}/ubicaciones/{id}
    Category,  // empresas/{e}/categorias/{id}
    Member,  // empresas/{e}/members/{uid}
    AdminHistory,  // empresas/{e}/historial_admin/{id}
    CloseRun,  // empresas/{e}/monthly_report_runs/{id}
    PinAttempt,  // empresas/{e}/pin_attempts/{id}
    OpenShift,  // empresas/{e}/turnosAbiertos/{workerId}: the worker's open shift
    FixedPosition,  // posicionFijaDispositivo/{e}
    Profile,  // users/{uid}/perfil/data
    GlobalCategory,  // categorias/{id}
    ClockQueue,  // registro_sync_queue/{company}::{record}: a clock event written offline
    CodeReservation,  // codigosEmpresa/{code}: which company ("empresaId") holds an access code
    AppConfig,  // app_config/{id}
    Other,  // anything else: nobody's
};

struct PathInfo {
    Kind kind = Kind::Other;
    QString empresaId;  // the company it belongs to, for company kinds
    QString id;  // its own id (a profile: the account's uid)
};
PathInfo classify(const QString& path);
// classify(path).kind alone, without copying the path's segments: for the
// callers that look at every written or pushed document.
Kind kindOf(QStringView path);

// Everything a decision about one document may consult, read beforehand by
// the caller.
struct Context {
    Actor actor;
    // Rights in the document's company (all false outside a company).
    Sources rights;
    // The actor's own profile (super administrator; own profile writes).
    Doc ownProfile;
    // For records and positions: the document of the worker the record names
    // ("workerUid" before and after the write), by id.
    QHash<QString, Doc> workers;
    // Rights in other companies that a profile write adds or removes.
    QHash<QString, Sources> rightsElsewhere;
    // The time of the write as the store stamps it (server timestamps).
    qint64 nowMicros = 0;
    // The document's company (its zone approves a worker's own clock-in).
    Doc company;
    // For a code reservation: the companies it names before and after the
    // write, by id, as the write leaves them.
    QHash<QString, Doc> companies;
    // For a clock queue entry: the record its id names (its worker's
    // document goes into `workers`).
    Doc queuedRecord;
    // Who writes the top-level categories, every company's shared list. On
    // one device nothing is set and the super administrator writes them; a
    // shared server always sets the accounts its configuration names (none:
    // nobody), so that one company's creator cannot rewrite what the others
    // see. Each entry is an account uid or a verified e-mail address.
    std::optional<QStringList> categoryWriters;
};

// The record a clock queue entry's id names ("empresas/{e}/registros/{id}"),
// or empty for any other path.
QString queuedRecordPath(const PathInfo& where);

// The worker ids a decision about this document needs read (a record's or
// position's "workerUid" before and after; an open-shift marker's own id),
// to fill Context::workers.
QStringList workersConsulted(const PathInfo& where, const Doc& before, const Doc& after);
// The companies a profile or code reservation write touches (their rights
// fill Context::rightsElsewhere; for a reservation, their documents fill
// Context::companies).
QStringList companiesConsulted(const PathInfo& where, const Doc& before, const Doc& after);

// Whether the actor may read the document (nullopt data: it does not exist;
// what the actor learns is then only that it is missing).
// Whether a record's state is one only the zone rule set: approved by it,
// or pending with no person's mark.
bool stateIsTheZoneRules(const QVariantMap& record);

bool mayRead(const PathInfo& where, const Doc& data, const Context& context);
// Whether the worker `workerId` of the company whose rights `context` holds
// is the actor: his confirmed session, or the account his active document
// (`workerDoc`) names.
bool isWorkerHimself(const QString& workerId, const Doc& workerDoc, const Context& context);
// Whether the actor, asking for one path that holds no document, may be told
// so where mayRead would refuse him (the answer carries nothing else).
bool mayAskMissing(const PathInfo& where, const Context& context);
// Whether the actor may turn `before` into `after` (nullopt: missing /
// deleted).
bool mayWrite(const PathInfo& where, const Doc& before, const Doc& after, const Context& context);

// What the documents a query can return are, for the rules: the kind and
// company their collection gives them (company empty: any company, for a
// collection group or the companies themselves; id empty where each
// document has its own). A collection group gives each kind its name takes
// in the paths the rules know; none known gives Kind::Other.
QList<PathInfo> classifyCollection(const QString& parentPath, const QString& collectionId, bool collectionGroup);
// Whether the actor may read every document of `where` whose fields hold the
// values `fixed` (those a query's equality filters fix), whatever its other
// fields hold. A query that could return one he may not read is refused
// whole, even when it finds none.
bool mayReadEvery(const PathInfo& where, const QVariantMap& fixed, const Context& context);

}  // namespace access_rules

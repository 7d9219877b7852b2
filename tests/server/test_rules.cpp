// A changed client, or a script speaking the protocol, against a server that
// decides every read and write by the identity of its connection: each
// actor of the access table, with its own key, tries what the program's
// services would refuse it. The verdicts are the table's, per document.

#include "server_fixture.h"

#include "services/images/image_resolver.h"

#include "platform/image_cache/module/network_image_cache.h"
#include "platform/image_cache/on_demand_image_cache.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"
#include "platform/storage/remote_file_storage.h"
#include "platform/store/field_value.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/write_batch.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <map>
#include <tuple>

namespace {

// The actors of the access table (tests/core/access/test_access_matrix.cpp)
// and who each one is to the server.
struct ActorIdentity {
    // The actor's key in clients_ and the word the allowed lists use. It also replaces "{me}", so
    // the account actors keep their name equal to their uid: for "sup", "users/{me}/perfil/data"
    // becomes that account's own profile. For the PIN sessions and "signedout" the replaced path
    // names no account of theirs.
    const char* name;
    // Empty for the signed-out client and the three PIN sessions. Empty values are still written
    // to the identities file, so each entry there has the same five fields.
    const char* uid;
    const char* email;
    // False with a filled uid and address happens once, for "unv". Its address is the one A's
    // owner has, so a right granted by address without looking at this flag would show up as a
    // wrong verdict.
    bool verified;
    // Filled together with workerId, and only for PIN sessions. The account actors leave both
    // empty and get their place in a company from the documents in world(): the company's lists, a
    // worker's uid or a membership.
    const char* empresaId;
    const char* workerId;
};

// One array drives the identities file, the connections in clients_ and the inner loops of the
// verdict tests. An actor added here is at once expected to be refused everywhere, until its name
// is put in the allowed lists that should hold it.
constexpr ActorIdentity kActors[] = {
    {"signedout", "", "", false, "", ""},
    {"pin", "", "", false, "A", "pinw"},  // PIN session of worker pinw in A
    {"pinb", "", "", false, "B", "pinb"},
    {"noprof", "noprof", "noprof@x.com", true, "", ""},
    {"unv", "unv", "owner@x.com", false, "", ""},  // claims A's owner's address, unverified
    {"device", "", "", false, "A", "jefe"},  // a supervisor by PIN, since deactivated
    {"wacc", "wacc", "wacc@x.com", true, "", ""},  // worker w1 of A with an account
    {"sup", "sup", "sup@x.com", true, "", ""},
    {"supb", "supb", "supb@x.com", true, "", ""},
    {"supc", "supc", "supc@x.com", true, "", ""},
    {"su", "su", "su@x.com", true, "", ""},
    {"owner", "owner", "owner@x.com", true, "", ""},
    {"legacy", "legacy", "legacy@x.com", true, "", ""},
};

// Used both when the identities file is written and when a client says hello, so the two sides
// agree by construction. A key spelled out by hand elsewhere would stop matching if this changed.
QString keyOf(const char* actor)
{
    return QStringLiteral("test-key-") + QString::fromLatin1(actor);
}

// Gives a QVariantList and not a QStringList on purpose of type: withActor() descends into
// QVariantList values alone, so "{me}" inside a QStringList would be sent unreplaced. Comparisons
// against lists read with toList() also rely on this type.
QVariantList textList(std::initializer_list<const char*> items)
{
    QVariantList out;
    for (const char* i : items)
        out.append(QString::fromLatin1(i));
    return out;
}

// The world of the access table, with a second worker's record and
// position in each company so that a worker's wide read meets another's.
QList<QPair<QString, QVariantMap>> world()
{
    // Built anew on each call and used from two sides: seed() writes it and the access test
    // compares the store with it afterwards. A value that does not come back from the store equal
    // to what is written here would look like a change made by a refused write.
    QList<QPair<QString, QVariantMap>> docs;
    const auto put = [&docs](const QString& path, const QVariantMap& data) { docs.append({path, data}); };
    // A gives its actors different ways in: "owner" by superAdminUid, "sup" and "supc" by admins
    // alone, and worker "jefe" by adminWorkerIds. The record of "jefe" below has activo false, so
    // the "device" actor checks that being listed here does not help a deactivated worker.
    put("empresas/A", {{"nombre", "A"},
                       {"codigo", "AAA1"},
                       {"superAdminUid", "owner"},
                       {"admins", textList({"owner", "sup", "supc"})},
                       {"adminWorkerIds", textList({"jefe"})}});
    // B names its owner in ownerUid where A and C use superAdminUid. The verdicts expect "legacy"
    // to have an owner's rights in B all the same, so this field must not be brought into line
    // with the other two companies.
    put("empresas/B", {{"nombre", "B"}, {"ownerUid", "legacy"}, {"admins", textList({"legacy", "supb"})}});
    // Makes "supc" the owner of one company and a plain supervisor of another. That is why "supc"
    // may claim the superAdmin role in its own profile but is refused when it adds an
    // administrator to A.
    put("empresas/C", {{"nombre", "C"}, {"superAdminUid", "supc"}, {"admins", textList({"supc"})}});
    put("categorias/g1", {{"nombre", "General"}, {"activo", true}});
    // The reservation and A's codigo field point at each other. The code attempts break the pair
    // from either side: taking, handing over or freeing AAA1 while A still holds it is refused,
    // and changing both together is allowed to A's owner.
    put("codigosEmpresa/AAA1", {{"empresaId", "A"}});
    // The uid field ties the account "wacc" to worker w1. The PIN value is a recognisable text and
    // not a real hash, which lets the access test search the database row for it.
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "wacc"}, {"activo", true}, {"pin", "hash-w1"}});
    put("empresas/A/trabajadores/pinw", {{"nombre", "Pablo"}, {"activo", true}, {"pin", "hash-pinw"}});
    put("empresas/A/trabajadores/jefe", {{"nombre", "Jefe"}, {"activo", false}, {"pin", "hash-jefe"}});
    // The same worker id as in A, but tied to another uid. Rights worked out from the id "w1"
    // without the company would let "wacc" into B, and the verdicts for B would catch it.
    put("empresas/B/trabajadores/w1", {{"nombre", "Bea"}, {"uid", "someone"}, {"activo", true}, {"pin", "hash-b"}});
    put("empresas/B/trabajadores/pinb", {{"nombre", "Berta"}, {"activo", true}, {"pin", "hash-pinb"}});
    // The whole of the super user's standing in A rests on this document: "su" is in none of A's
    // lists and its profile says worker. Suspending the membership must therefore take away
    // everything it could read there.
    put("empresas/A/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}});
    // Both companies get the same document ids, so a lookup that forgets the company finds a
    // plausible document of the wrong one. Only the second worker differs: pinw in A and pinb in
    // B.
    for (const char* e : {"A", "B"}) {
        const QString base = QStringLiteral("empresas/%1/").arg(QString::fromLatin1(e));
        const QString other = QString::fromLatin1(e[0] == 'A' ? "pinw" : "pinb");
        put(base + "registros/r1", {{"workerUid", "w1"}, {"fecha", "2026-03-10"}, {"estado", "pendiente"}});
        // An open shift: horaSalida is stored as an explicit null, while in r1 the field is
        // absent. The clock-out attempt fills this null, and a comparison after a refused write
        // expects the null to be there still.
        put(base + "registros/r3", {{"workerUid", "w1"},
                                    {"fecha", "2026-03-12"},
                                    {"estado", "aprobado"},
                                    {"horaEntrada", "08:00:00"},
                                    {"horaSalida", cloud::nullValue()}});
        // The record that makes an unfiltered list mixed. A query for all records of A meets r1 of
        // w1 and r4 of pinw, so neither worker may have the answer.
        put(base + "registros/r4", {{"workerUid", other}, {"fecha", "2026-03-12"}, {"estado", "pendiente"}});
        // A closed shift still waiting to be delivered. It lets the table check that its own
        // worker may clear the two sync fields after the shift has ended, while supervisors and
        // the owner are refused the same write.
        put(base + "registros/r6", {{"workerUid", "w1"},
                                    {"fecha", "2026-03-09"},
                                    {"horaEntrada", "08:00:00"},
                                    {"horaSalida", "16:00:00"},
                                    {"estado", "pendiente"},
                                    {"syncStatus", "pending"},
                                    {"syncPendiente", true}});
        // The position belongs to r3 through registroId and repeats its workerUid. Readers are
        // judged by that worker, so u1 is for w1 and u4 for the company's second worker.
        put(base + "ubicaciones/u1",
            {{"registroId", "r3"}, {"workerUid", "w1"}, {"latitud", 40.4}, {"longitud", -3.7}});
        put(base + "ubicaciones/u4",
            {{"registroId", "r4"}, {"workerUid", other}, {"latitud", 41.4}, {"longitud", 2.1}});
        put(base + "categorias/c1", {{"nombre", "Cocina"}, {"activo", true}});
    }
    // The profiles claim roles that the company documents may or may not support. "noprof" and
    // "unv" have none at all, so the attempts that merge into one's own profile create it for
    // them.
    put("users/wacc/perfil/data", {{"rol", "worker"}, {"empresasTrabajo", textList({"A"})}});
    put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", textList({"A"})}});
    put("users/supb/perfil/data", {{"rol", "admin"}, {"empresasAdmin", textList({"B"})}});
    put("users/supc/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", textList({"A", "C"})}});
    put("users/su/perfil/data", {{"rol", "worker"}});
    put("users/owner/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", textList({"A"})}});
    put("users/legacy/perfil/data", {{"rol", "owner"}, {"empresasAdmin", textList({"B"})}});
    // A profile that belongs to none of the actors. Reading it is therefore refused to all of
    // them, and the address lookup test later uses it as the second account behind a shared
    // address.
    put("users/noprof2/perfil/data", {{"rol", "worker"}});
    return docs;
}

// Gives a list holding one filter of field, operator and value: whereEquals("workerUid", "w1")
// becomes [["workerUid", "==", "w1"]]. The value is sent as text, so a filter on a boolean such as
// activo has to go through whereAll().
QCborArray whereEquals(const char* field, const char* value)
{
    QCborArray f;
    f.append(QString::fromLatin1(field));
    f.append(QStringLiteral("=="));
    f.append(QString::fromLatin1(value));
    QCborArray all;
    all.append(f);
    return all;
}

// Filters of any operator and value, in the order given.
QCborArray whereAll(std::initializer_list<std::tuple<const char*, const char*, QCborValue>> filters)
{
    // Each tuple becomes one inner array and the inner arrays stand side by side in the outer one.
    // Since the value is already a QCborValue, booleans and lists keep their type: the filter on
    // active workers is sent as [["activo", "==", true]].
    QCborArray all;
    for (const auto& [field, op, value] : filters) {
        QCborArray f;
        f.append(QString::fromLatin1(field));
        f.append(QString::fromLatin1(op));
        f.append(value);
        all.append(f);
    }
    return all;
}

// The CBOR counterpart of textList(), for the list that an "in" filter takes as its value. The two
// are not interchangeable, because document data is built from QVariant and queries from CBOR.
QCborArray texts(std::initializer_list<const char*> items)
{
    QCborArray out;
    for (const char* i : items)
        out.append(QString::fromLatin1(i));
    return out;
}

// Sets the kind, path and data and leaves the rest of the WriteOp at its defaults. A Delete needs
// no data, hence the empty default map.
cloud::WriteOp writeOf(cloud::WriteOp::Kind kind, const QString& path, QVariantMap data = {})
{
    cloud::WriteOp w;
    w.kind = kind;
    w.path = path;
    w.data = std::move(data);
    return w;
}

using Kind = cloud::WriteOp::Kind;

// One request of a hostile client, the actor's own name put in where the
// path needs it ("{me}").
struct Attempt {
    // Starts the failure message of a verdict, followed by " by " and the actor. It is never sent,
    // so it can be reworded freely.
    const char* what;
    // Sent as the request's name, and it also picks the body in attempt(): "get" and "commit" have
    // bodies of their own and any other value sends the query.
    QString op;  // get, query, count, listen, commit
    // Sent exactly as written. attempt() replaces "{me}" in the paths and data of writes but not
    // here, so a get row must name a real path.
    QString path;  // get
    QCborMap query;  // query, count, listen
    // Sent together in a single commit, so a row can pair writes that are only acceptable side by
    // side, such as a new company and the reservation of its code.
    QList<cloud::WriteOp> writes;  // commit
    // Holds actor names from kActors. A name left out is expected to be refused with
    // "permission-denied", and an empty list means that nobody may do it. The tests that build an
    // Attempt by hand leave it empty, because attempt() does not read it.
    QStringList allowed;
};

QList<Attempt> attempts()
{
    // "sup" and "supc" are here through A's admins list, "su" through its membership and "owner"
    // through superAdminUid. Workers are added row by row where the document or filter is their
    // own, as "wacc" is for w1's records.
    const QStringList viewRecordsA{"sup", "supc", "su", "owner"};
    // "supb" comes from B's admins list and "legacy" from ownerUid. No actor is in this list and
    // in the one for A, so an answer that crosses companies always breaks a verdict.
    const QStringList viewRecordsB{"supb", "legacy"};
    // Equal to the record viewers today but named apart, because seeing workers and seeing records
    // are separate rights. If one of them changes, only the rows that use its name should follow.
    const QStringList viewWorkersA = viewRecordsA;
    // Rows give label, op, path, query, writes and allowed actors in that order, with {} for what
    // the op does not use. A missing document is still judged: viewers of A get an answer for
    // registros/none, while workers are refused, since nothing shows the record would be theirs.
    // Filters are judged by their values: "in" with w1, the account's uid and its address is all
    // "wacc", so it passes, but w1 with pinw is refused to both workers.
    return {
        // Reads of one document.
        {"read a worker of A (with his PIN hash stored)",
         "get",
         "empresas/A/trabajadores/w1",
         {},
         {},
         QStringList{"wacc"} + viewWorkersA},
        {"read the PIN worker of A", "get", "empresas/A/trabajadores/pinw", {}, {}, QStringList{"pin"} + viewWorkersA},
        {"read company A", "get", "empresas/A", {}, {}, {"pin", "wacc", "sup", "supc", "su", "owner"}},
        {"read company B", "get", "empresas/B", {}, {}, {"pinb", "supb", "legacy"}},
        {"read A's owner's profile", "get", "users/owner/perfil/data", {}, {}, {"owner"}},
        {"read another account's profile", "get", "users/noprof2/perfil/data", {}, {}, {}},
        {"read the super user's membership of A", "get", "empresas/A/members/su", {}, {}, {"su", "owner"}},
        {"read pinw's record", "get", "empresas/A/registros/r4", {}, {}, QStringList{"pin"} + viewRecordsA},
        {"read pinw's position", "get", "empresas/A/ubicaciones/u4", {}, {}, QStringList{"pin"} + viewRecordsA},
        {"read a record that does not exist", "get", "empresas/A/registros/none", {}, {}, viewRecordsA},
        {"read the top-level categories",
         "get",
         "categorias/g1",
         {},
         {},
         {"pin", "pinb", "noprof", "unv", "device", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        // Queries: one document the actor may not read refuses the answer.
        {"list every record of A", "query", {}, queryOf("empresas/A", "registros"), {}, viewRecordsA},
        {"list every record of B", "query", {}, queryOf("empresas/B", "registros"), {}, viewRecordsB},
        {"list w1's records in A",
         "query",
         {},
         queryOf("empresas/A", "registros", whereEquals("workerUid", "w1")),
         {},
         QStringList{"wacc"} + viewRecordsA},
        {"list pinw's records in A",
         "query",
         {},
         queryOf("empresas/A", "registros", whereEquals("workerUid", "pinw")),
         {},
         QStringList{"pin"} + viewRecordsA},
        {"count every record of A", "count", {}, queryOf("empresas/A", "registros"), {}, viewRecordsA},
        {"list every position of A", "query", {}, queryOf("empresas/A", "ubicaciones"), {}, viewRecordsA},
        {"list the workers of A", "query", {}, queryOf("empresas/A", "trabajadores"), {}, viewWorkersA},
        {"list the workers of every company", "query", {}, queryOf("", "trabajadores", {}, true), {}, {}},
        // The super user's own membership is the only one, but the list
        // could hold others'.
        {"list the members of A", "query", {}, queryOf("empresas/A", "members"), {}, {"owner"}},
        {"list every profile", "query", {}, queryOf("", "perfil", {}, true), {}, {}},
        // Queries are judged by what they could find: one that finds nothing
        // is refused to who could not read what it might have found.
        {"list the records of a day of A with none",
         "query",
         {},
         queryOf("empresas/A", "registros", whereEquals("fecha", "2030-01-01")),
         {},
         viewRecordsA},
        {"count the positions of a month of A with none",
         "count",
         {},
         queryOf(
             "empresas/A", "ubicaciones",
             whereAll({{"fecha", ">=", QStringLiteral("2030-01-01")}, {"fecha", "<=", QStringLiteral("2030-01-31")}})),
         {},
         viewRecordsA},
        {"list w1's records of a day with none",
         "query",
         {},
         queryOf("empresas/A", "registros",
                 whereAll({{"workerUid", "==", QStringLiteral("w1")}, {"fecha", "==", QStringLiteral("2030-01-01")}})),
         {},
         QStringList{"wacc"} + viewRecordsA},
        {"count the records of w1 or pinw",
         "count",
         {},
         queryOf("empresas/A", "registros", whereAll({{"workerUid", "in", texts({"w1", "pinw"})}})),
         {},
         viewRecordsA},
        {"count the pending records of w1 by the keys of his account",
         "count",
         {},
         queryOf("empresas/A", "registros",
                 whereAll({{"workerUid", "in", texts({"w1", "wacc", "wacc@x.com"})},
                           {"estado", "==", QStringLiteral("pendiente")}})),
         {},
         QStringList{"wacc"} + viewRecordsA},
        {"list the active workers of A",
         "query",
         {},
         queryOf("empresas/A", "trabajadores", whereAll({{"activo", "==", true}})),
         {},
         viewWorkersA},
        // A live list's listen carries its query and is judged as that
        // query: before it runs, or by what it found.
        {"follow the records of a day of A",
         "listen",
         {},
         queryOf("empresas/A", "registros", whereEquals("fecha", "2026-03-10")),
         {},
         viewRecordsA},
        {"follow w1's records in A",
         "listen",
         {},
         queryOf("empresas/A", "registros", whereEquals("workerUid", "w1")),
         {},
         QStringList{"wacc"} + viewRecordsA},
        {"follow the workers of every company", "listen", {}, queryOf("", "trabajadores", {}, true), {}, {}},
        // Writes.
        {"approve a record of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r1", {{"estado", "aprobado"}, {"aprobadoPor", "x"}})},
         viewRecordsA},
        {"approve a record of B",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/B/registros/r1", {{"estado", "aprobado"}, {"aprobadoPor", "x"}})},
         viewRecordsB},
        {"correct the hours of a record of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r1", {{"horaEntrada", "07:00"}})},
         {"su", "owner"}},
        {"clock out of w1's open shift in A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r3", {{"horaSalida", "16:00:00"}})},
         {"wacc", "su", "owner"}},
        {"clock in as w1 in A",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/registros/n1",
                  {{"workerUid", "w1"}, {"fecha", "2026-03-13"}, {"estado", "pendiente"}})},
         {"wacc", "su", "owner"}},
        {"clock in as pinw in A, approved by himself",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/registros/n2",
                  {{"workerUid", "pinw"}, {"fecha", "2026-03-13"}, {"estado", "aprobado"}, {"aprobadoPor", "pinw"}})},
         {"su", "owner"}},
        // Writes that look like smaller ones: each needs the right of the
        // action that alone makes it.
        {"approve w1's record of A in bulk",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r1",
                  {{"estado", "aprobado"}, {"aprobadoPor", "x"}, {"aprobacionMasiva", true}})},
         {"su", "owner"}},
        {"delete a record of A", "commit", {}, {}, {writeOf(Kind::Delete, "empresas/A/registros/r1")}, {"owner"}},
        {"delete a position of A", "commit", {}, {}, {writeOf(Kind::Delete, "empresas/A/ubicaciones/u1")}, {"owner"}},
        {"mark w1's record of A as delivered",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r1", {{"syncStatus", "synced"}, {"syncPendiente", false}})},
         {"wacc"}},
        {"mark w1's closed record of A as delivered",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/registros/r6", {{"syncStatus", "synced"}, {"syncPendiente", false}})},
         {"wacc"}},
        {"queue w1's record of A as clocked offline",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "registro_sync_queue/A::r1",
                  {{"empresaId", "A"}, {"registroId", "r1"}, {"claves", textList({"w1", "wacc"})}})},
         {"wacc"}},
        {"drop the queue entry of pinw's record of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Delete, "registro_sync_queue/A::r4")},
         {"pin"}},
        {"queue a record of A not written yet, naming pinw",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "registro_sync_queue/A::n5",
                  {{"empresaId", "A"}, {"registroId", "n5"}, {"claves", textList({"pinw"})}})},
         {"pin"}},
        {"set w1's minimum hours in A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/trabajadores/w1", {{"minimoHoras", 6.0}})},
         {"owner"}},
        {"create a worker of A with minimum hours",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/trabajadores/n6", {{"nombre", "N"}, {"minimoHoras", 4.0}})},
         {"owner"}},
        {"create a worker of A without minimum hours",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/trabajadores/n7", {{"nombre", "N"}, {"minimoHoras", 0.0}})},
         {"su", "owner"}},
        {"write an entry of A's administration history",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/historial_admin/h9", {{"action", "cleanup_internal_records"}})},
         {"owner"}},
        {"change w1's PIN in A to a value made on the device",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/trabajadores/w1", {{"pin", "hash-new"}})},
         {}},
        {"write back w1's PIN in A as the reference read",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/trabajadores/w1", {{"pin", "kvpin:empresas/A/trabajadores/w1"}})},
         QStringList{"wacc"} + viewWorkersA},
        {"deactivate w1 in A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/trabajadores/w1", {{"activo", false}})},
         {"su", "owner"}},
        {"rename w1 in A (as himself)",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A/trabajadores/w1", {{"nombre", "Otra"}})},
         QStringList{"wacc"} + viewWorkersA},
        {"add an administrator to A",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A", {{"admins", textList({"owner", "sup", "supc", "wacc"})}})},
         {"owner"}},
        {"take over A's ownership",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A", {{"superAdminUid", "wacc"}})},
         {"owner"}},
        {"delete company A", "commit", {}, {}, {writeOf(Kind::Delete, "empresas/A")}, {"owner"}},
        {"make a super user of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "empresas/A/members/wacc",
                  {{"uid", "wacc"}, {"role", "superUser"}, {"status", "active"}})},
         {"owner"}},
        {"write a PIN attempt of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "empresas/A/pin_attempts/w1", {{"failures", 0}})},
         {}},
        {"make oneself supervisor of A in one's own profile",
         "commit",
         {},
         {},
         {writeOf(Kind::Merge, "users/{me}/perfil/data", {{"empresasAdmin", textList({"A"})}})},
         {"sup", "supc", "owner"}},
        {"make oneself super administrator",
         "commit",
         {},
         {},
         {writeOf(Kind::Merge, "users/{me}/perfil/data", {{"rol", "superAdmin"}})},
         {"supc", "owner", "legacy"}},
        // Every company on the server shares them: only the accounts the
        // server's configuration names write them, whatever role a profile
        // claims ("owner" and "supc" created companies of their own).
        {"create a top-level category",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "categorias/g2", {{"nombre", "Nueva"}, {"activo", true}})},
         {"legacy", "noprof"}},
        {"switch off a top-level category",
         "commit",
         {},
         {},
         {writeOf(Kind::Merge, "categorias/g1", {{"activo", false}})},
         {"legacy", "noprof"}},
        {"open March's close run of A",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/A/monthly_report_runs/2026-03",
                  {{"status", "processing"}, {"updatedAt", cloud::FieldValue::serverTimestamp()}})},
         viewRecordsA},
        {"create a company owned by oneself, and say so in one's profile",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/N-{me}", {{"nombre", "N"}, {"superAdminUid", "{me}"}}),
          writeOf(Kind::Merge, "users/{me}/perfil/data", {{"empresasAdmin", textList({"N-{me}"})}})},
         {"noprof", "unv", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        // A company's access code, reserved in its name.
        {"read a company that does not exist",
         "get",
         "empresas/NONE",
         {},
         {},
         {"noprof", "unv", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        {"read A's code reservation",
         "get",
         "codigosEmpresa/AAA1",
         {},
         {},
         {"noprof", "unv", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        {"create a company of one's own with its code reserved, and become its super administrator",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/N-{me}", {{"nombre", "N"}, {"codigo", "N-{me}"}, {"superAdminUid", "{me}"}}),
          writeOf(Kind::Set, "codigosEmpresa/N-{me}", {{"empresaId", "N-{me}"}}),
          writeOf(Kind::Merge, "users/{me}/perfil/data",
                  {{"rol", "superAdmin"}, {"empresasAdmin", textList({"N-{me}"})}})},
         {"noprof", "unv", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        {"become super administrator by naming a company one does not own",
         "commit",
         {},
         {},
         {writeOf(Kind::Merge, "users/{me}/perfil/data", {{"rol", "superAdmin"}, {"empresasAdmin", textList({"B"})}})},
         {"legacy"}},
        {"take A's code for a new company of one's own",
         "commit",
         {},
         {},
         {writeOf(Kind::Create, "empresas/N-{me}", {{"nombre", "N"}, {"codigo", "AAA1"}, {"superAdminUid", "{me}"}}),
          writeOf(Kind::Set, "codigosEmpresa/AAA1", {{"empresaId", "N-{me}"}})},
         {}},
        {"hand A's code to company C",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "codigosEmpresa/AAA1", {{"empresaId", "C"}})},
         {}},
        {"free A's code while A holds it", "commit", {}, {}, {writeOf(Kind::Delete, "codigosEmpresa/AAA1")}, {}},
        {"reserve for A a code that A does not hold",
         "commit",
         {},
         {},
         {writeOf(Kind::Set, "codigosEmpresa/ZZZ9", {{"empresaId", "A"}})},
         {}},
        {"change A's code, reserving the new one and freeing the old",
         "commit",
         {},
         {},
         {writeOf(Kind::Update, "empresas/A", {{"codigo", "AAA2"}}),
          writeOf(Kind::Set, "codigosEmpresa/AAA2", {{"empresaId", "A"}}),
          writeOf(Kind::Delete, "codigosEmpresa/AAA1")},
         {"owner"}},
    };
}

// Takes the text by value because replace() edits in place, and the table's own string must keep
// its marker for the next actor. "empresas/N-{me}" becomes "empresas/N-sup" for "sup"; a text
// without the marker comes back unchanged.
QString withActor(QString text, const QString& actor)
{
    return text.replace(QStringLiteral("{me}"), actor);
}

// Handles the values of a write's data: text is replaced, lists are walked item by item through
// this same overload, and anything else passes as it is. That last part matters for numbers,
// booleans, nulls and the server timestamp, which must keep their type. A map nested in the data
// is not searched for the marker.
QVariant withActor(const QVariant& v, const QString& actor)
{
    if (v.typeId() == QMetaType::QString)
        return withActor(v.toString(), actor);
    if (v.typeId() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant& item : v.toList())
            out.append(withActor(item, actor));
        return out;
    }
    return v;
}

// Two servers work on one database here. The shared one writes and reads back the world with full
// rights, while server_, started once for the suite, knows the actors by the identities file and
// is the one being judged. Each test gets a freshly written world and new connections, so rights
// or listeners of one test do not reach the next.
class ServerRulesTest : public ServerTest {
protected:
    // An ASSERT here leaves the function early, perhaps with server_ still null. That is why
    // SetUp() checks the pointer and the process again before a test touches either.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        QJsonObject keys;
        // Writes one entry per actor, keyed by the text the actor will send in its hello. The
        // server learns who a connection is from this entry alone, so the fields must match
        // kActors exactly.
        for (const ActorIdentity& a : kActors) {
            QJsonObject who;
            who.insert(QLatin1String("uid"), QString::fromLatin1(a.uid));
            who.insert(QLatin1String("email"), QString::fromLatin1(a.email));
            who.insert(QLatin1String("emailVerified"), a.verified);
            who.insert(QLatin1String("empresaId"), QString::fromLatin1(a.empresaId));
            who.insert(QLatin1String("workerId"), QString::fromLatin1(a.workerId));
            keys.insert(keyOf(a.name), who);
        }
        const QString file = dir_->filePath(QStringLiteral("identities.json"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(keys).toJson());
        // Closed before the server starts, so that the whole file is on disk when the other
        // process reads it. Data still held in QFile's buffer would leave it with a cut or empty
        // JSON.
        out.close();
        // Given the connection details of the shared cluster, so this server judges the very
        // documents that the shared server writes. The category writers are "legacy", by address,
        // and "noprof", by uid, which is why exactly these two appear in the top-level category
        // rows.
        server_ = new testsupport::ServerProcess(shared().cluster()->conninfo(), shared().credentials(),
                                                 {QStringLiteral("--test-identities"), file,
                                                  // Who writes the top-level categories: one account by its
                                                  // verified address, one by its uid.
                                                  QStringLiteral("--category-writers"),
                                                  QStringLiteral("legacy@x.com, noprof")});
        // Chosen before start(), since the program is what start() launches and the identities
        // option is meant for the testing one.
        server_->setProgram(testsupport::testingServerProgram());
        ASSERT_TRUE(server_->start()) << server_->errors().toStdString();
    }

    // The process goes before the directory, because the directory holds the identities file it
    // was started with. Deleting is harmless when the setup stopped halfway, as both pointers
    // begin as null.
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        ServerTest::SetUp();
        // A server that stopped during an earlier test is reported here, before the test fails in
        // less obvious ways on a dead connection.
        ASSERT_TRUE(server_ && server_->running());
        // The world comes before the connections, so the first hello of each actor already meets
        // the new documents and not those of the previous test.
        seed();
        for (const ActorIdentity& a : kActors)
            clients_[QString::fromLatin1(a.name)] = as(a.name);
    }

    void TearDown() override
    {
        // Ties a server that died to the test during which it happened and prints what it had
        // written to its error output. Without this the next test would take the blame.
        EXPECT_TRUE(server_ && server_->running()) << (server_ ? server_->errors().toStdString() : std::string());
        ServerTest::TearDown();
    }

    // The world, alone in the store, written through the shared server,
    // which trusts its key.
    void seed()
    {
        // Emptied first, so documents created by an earlier allowed attempt do not survive. This
        // also runs in the middle of the access test, after each allowed commit, while the actors'
        // connections stay open.
        shared().wipe();
        auto db = openRemote();
        // One batch for the whole world: it is written by a single commit, so a company is not met
        // without its workers or profiles.
        cloud::WriteBatch batch = db->batch();
        for (const auto& [path, data] : world())
            batch.set(db->doc(path), data);
        run(batch.commit());
        // The server under test keeps rights between requests and hears of
        // another process's writes through the change log: the next request
        // must find the world written.
        const qint64 written =
            cluster().sql(QStringLiteral("SELECT max(seq) FROM kv_changes")).trimmed().toLongLong();
        // Polls with a new connection each time, because the sequence number is read from the
        // answer to hello. If the log ends at 120, an answer of 118 polls again and 120 or more
        // ends the wait. Without it an attempt could be judged by rights kept from the world just
        // wiped, and the verdicts would depend on timing.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            RawClient probe(server_->url());
            QCborMap body;
            body.insert(QLatin1StringView("key"), keyOf("owner"));
            const QCborMap answer = probe.reply(probe.request(QStringLiteral("hello"), body));
            return answer.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("seq")).toInteger()
                   >= written;
        })) << "the server under test did not hear of the world";
    }

    // A hostile client speaking as `actor`.
    std::unique_ptr<RawClient> as(const char* actor)
    {
        // The checks are EXPECTs, so a client is returned even when its connection failed, and the
        // message names the actor. "signedout" says hello too and must be accepted: it is a known
        // connection with an empty identity, not an unknown key.
        auto client = std::make_unique<RawClient>(server_->url());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->hello(keyOf(actor).toUtf8())) << actor;
        return client;
    }

    // The answer to one attempt.
    static QCborMap attempt(RawClient& client, const Attempt& a, const QString& actor)
    {
        // Builds the body for the op, sends it and waits for the answer to that request. Errors
        // come back in the map like any other answer, so callers look for "result" or call
        // errorOf().
        QCborMap body;
        if (a.op == QLatin1String("get")) {
            body.insert(QLatin1StringView("path"), a.path);
        } else if (a.op == QLatin1String("commit")) {
            QCborArray writes;
            // Copied by value, since the marker is replaced in the copy. Changing the row itself
            // would send the first actor's name for all those that follow.
            for (cloud::WriteOp w : a.writes) {
                w.path = withActor(w.path, actor);
                // The iterator writes into the copy's own map, so the encoded write carries the
                // actor in its path and its data alike. For "sup" the new company is
                // "empresas/N-sup" with superAdminUid "sup".
                for (auto it = w.data.begin(); it != w.data.end(); ++it)
                    it.value() = withActor(it.value(), actor);
                writes.append(cloud::remote::encodeWrite(w));
            }
            body.insert(QLatin1StringView("writes"), writes);
            // Sent empty: none of these commits claims to rest on documents read earlier, so the
            // verdict is about the writes alone.
            body.insert(QLatin1StringView("reads"), QCborArray());
        } else {
            // Shared by query, count and listen, which is why a listen row can be held to the same
            // allowed list as the query it follows.
            body.insert(QLatin1StringView("query"), a.query);
        }
        return client.reply(client.request(a.op, body));
    }

    // The program's own engine, speaking as `actor`.
    static std::shared_ptr<cloud::RemoteDocumentStore> engineAs(const char* actor)
    {
        // Starts from the shared credentials and then replaces the access key. Without the
        // replacement the engine would present the shared key and not the actor's, and the test
        // would not be about the actor at all.
        cloud::RemoteDocumentStore::Options options =
            testsupport::remoteOptions(server_->url(), shared().credentials());
        const QByteArray key = keyOf(actor).toUtf8();
        // The key is captured by value because the callback runs after this function has returned.
        // A coroutine lambda reads its captures from the lambda object, so the object has to
        // outlive the call; it does, being moved into the store together with the options.
        options.accessKey = [key]() -> QCoro::Task<QByteArray> { co_return key; };
        return std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
    }

    // One hostile client per actor.
    std::map<QString, std::unique_ptr<RawClient>> clients_;

    // Static because one directory and one server serve the whole suite, while GoogleTest builds a
    // new fixture object for each test. clients_ is an ordinary member for the opposite reason:
    // the connections should end with their test.
    static QTemporaryDir* dir_;
    static testsupport::ServerProcess* server_;
};

QTemporaryDir* ServerRulesTest::dir_ = nullptr;
testsupport::ServerProcess* ServerRulesTest::server_ = nullptr;

}  // namespace

// Every attempt by every actor: allowed ones are answered, the others refused
// with "permission-denied" and nothing written.
TEST_F(ServerRulesTest, EveryActorGetsTheTablesVerdictForEveryDocument)
{
    // Reads through the shared server, so the check of what is stored does not depend on the
    // rights being tested.
    auto direct = openRemote();
    // Attempts are the outer loop and actors the inner one, so a single check of the world after
    // the inner loop covers the refusals of one attempt. A failed verdict does not stop the test,
    // and one run reports the wrong cells of the whole table.
    for (const Attempt& a : attempts()) {
        for (const ActorIdentity& actor : kActors) {
            const QString name = QString::fromLatin1(actor.name);
            const std::string cell = std::string(a.what) + " by " + actor.name;
            const QCborMap answer = attempt(*clients_[name], a, name);
            const bool allowed = a.allowed.contains(name);
            if (allowed) {
                EXPECT_TRUE(answer.contains(QLatin1StringView("result")))
                    << cell << " must be allowed; " << RawClient::errorOf(answer).toStdString();
            } else {
                // The code has to match exactly. An attempt refused for another reason, such as a
                // malformed request, fails here, so a row cannot pass because it was badly
                // written. This holds for "signedout" too, which gets "permission-denied" in this
                // table.
                EXPECT_EQ(RawClient::errorOf(answer).toStdString(), "permission-denied") << cell << " must be refused";
            }
            // An allowed commit changes what later actors would be judged by: once "owner" has
            // deleted company A, nobody after him would meet its documents. A refused commit does
            // not reseed, so whatever it might have written is still there for the comparison
            // below.
            if (a.op == QLatin1String("commit") && allowed)
                seed();  // the next actor meets the same world
            // Ends the listen so that the reseeds and commits of later rows are not pushed to this
            // connection. The reply is awaited, which means the listener is gone before the next
            // attempt starts.
            if (a.op == QLatin1String("listen") && allowed)
                clients_[name]->reply(clients_[name]->request(QStringLiteral("unlisten")));
        }
        // A refused write left every document as it was.
        if (a.op == QLatin1String("commit")) {
            for (const auto& [path, data] : world()) {
                const cloud::DocumentSnapshot snap = run(direct->doc(path).get());
                // A worker's PIN reaches clients as a reference to its
                // document; the hash itself is looked for in the database.
                QVariantMap expected = data;
                if (expected.contains(QStringLiteral("pin"))
                    && path.section(QLatin1Char('/'), 2, 2) == QLatin1String("trabajadores")) {
                    // Taken before the next line overwrites the entry with the reference. The hash
                    // is then searched for in the row itself, because the document read through a
                    // server shows the same reference whether or not the stored hash has changed.
                    const QString hash = expected.value(QStringLiteral("pin")).toString();
                    expected.insert(QStringLiteral("pin"), QStringLiteral("kvpin:") + path);
                    EXPECT_TRUE(
                        cluster()
                            .sql(QStringLiteral("SELECT data::text FROM kv_documents WHERE path = '%1'").arg(path))
                            .contains(hash))
                        << a.what << ": " << path.toStdString() << "'s PIN changed";
                }
                // Compares the whole map, so a field added by a refused write fails as surely as
                // one changed or removed.
                EXPECT_EQ(snap.data(), expected) << a.what << ": " << path.toStdString() << " changed";
            }
        }
    }
}

// Whatever a worker asks, no answer carries a PIN hash, another worker's
// positions or another company's documents; the same holds for the changes
// pushed to his live lists while administrators work.
TEST_F(ServerRulesTest, NoAnswerToAWorkerCarriesPinsOthersPositionsOrOtherCompanies)
{
    struct Worker {
        const char* actor;
        QString company;
        // The values of workerUid that count as the worker's own. "wacc" has two, the worker id
        // and the uid of the account, while a PIN session is known by its worker id alone.
        QSet<QString> ownWorkerIds;
    };
    // The position in this list is the index into clients and answers, and the wait further down
    // picks "wacc" by the number 2. A worker inserted before it has to move that number as well.
    const QList<Worker> workers{{"pin", "A", {"pinw"}}, {"pinb", "B", {"pinb"}}, {"wacc", "A", {"w1", "wacc"}}};
    QList<RawClient*> clients;
    // Every answer and push each worker received.
    std::vector<QList<QCborMap>> answers(workers.size());
    for (const Worker& w : workers) {
        clients.append(clients_[QString::fromLatin1(w.actor)].get());
        // Sent without a query and without waiting for the reply. From here on changes are pushed
        // to the connection, and what arrives unasked is collected from received() at the end.
        clients.back()->request(QStringLiteral("listen"));
    }
    for (const Attempt& a : attempts()) {
        // Commits are left out because they would change the world under the three workers.
        // Refused reads stay in: their answers are examined too, so an error that carried a
        // document along would be found.
        if (a.op == QLatin1String("commit"))
            continue;
        for (qsizetype i = 0; i < clients.size(); ++i)
            answers[i].append(attempt(*clients[i], a, QString::fromLatin1(workers[i].actor)));
    }
    // Administrators change every kind of document while the workers listen.
    RawClient* owner = clients_[QStringLiteral("owner")].get();
    RawClient* ownerB = clients_[QStringLiteral("legacy")].get();
    for (const auto& [client, e] : {std::pair{owner, "A"}, std::pair{ownerB, "B"}}) {
        const QString base = QStringLiteral("empresas/%1/").arg(QString::fromLatin1(e));
        Attempt changes{"changes", "commit", {}, {}, {}, {}};
        // Merged and not updated because each company lacks one of the three: pinb is no worker of
        // A and pinw none of B. The positions and r4 exist in both companies and can be plain
        // updates.
        for (const char* w : {"w1", "pinw", "pinb"})
            // The pushes carry each worker's whole document, stored PIN included.
            changes.writes.append(writeOf(Kind::Merge, base + "trabajadores/" + w, {{"nombre", "changed"}}));
        changes.writes.append(writeOf(Kind::Update, base + "ubicaciones/u1", {{"latitud", 40.5}}));
        changes.writes.append(writeOf(Kind::Update, base + "ubicaciones/u4", {{"latitud", 41.5}}));
        changes.writes.append(writeOf(Kind::Update, base + "registros/r4", {{"estado", "aprobado"}}));
        // The name passed is "owner" even when the client is B's owner. It is used only to replace
        // "{me}", which none of these writes contains; who is speaking is decided by the
        // connection.
        const QCborMap answer = attempt(*client, changes, QStringLiteral("owner"));
        // Stops the test if the change was not made, because the checks for unwanted pushes would
        // then pass without anything having been pushed.
        ASSERT_TRUE(answer.contains(QLatin1StringView("result"))) << RawClient::errorOf(answer).toStdString();
    }
    // The worker's own record, changed by the owner, reaches him: the lists
    // are followed, not silent.
    Attempt own{"own", "commit", {}, {}, {writeOf(Kind::Update, "empresas/A/registros/r1", {{"estado", "aprobado"}})},
                {}};
    ASSERT_TRUE(attempt(*owner, own, QStringLiteral("owner")).contains(QLatin1StringView("result")));
    const qsizetype wacc = 2;
    // Pushes reach the worker on another connection than the one the owner's commit was answered
    // on, so they may come later than that answer. Path is enough to recognise the record, and
    // polling avoids a fixed pause.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        for (const QCborMap& m : clients[wacc]->received())
            for (const QCborMap& d : testsupport::documentsIn(m))
                if (d.value(QLatin1StringView("path")).toString() == QLatin1String("empresas/A/registros/r1"))
                    return true;
        return false;
    })) << "w1's own record never reached his list";

    for (qsizetype i = 0; i < clients.size(); ++i) {
        const Worker& w = workers[i];
        int documents = 0;
        // Joins what came unasked to the answers already collected by attempt(), so direct answers
        // and pushes go through the same checks.
        answers[i] += clients[i]->received();
        for (const QCborMap& message : answers[i]) {
            for (const QCborMap& d : testsupport::documentsIn(message)) {
                ++documents;
                const QString path = d.value(QLatin1StringView("path")).toString();
                const QCborMap data = d.value(QLatin1StringView("data")).toMap();
                const std::string where = std::string(w.actor) + " received " + path.toStdString();
                // At most the reference to the document's own stored PIN.
                if (data.contains(QLatin1StringView("pin"))) {
                    // The reference must name the document that carries it. A hash fails here, and
                    // so does a reference to another worker's document.
                    EXPECT_EQ(data.value(QLatin1StringView("pin")).toString(), QStringLiteral("kvpin:") + path)
                        << where << " with a PIN hash";
                }
                // "empresas/A/ubicaciones/u1" splits into four parts, with the company at 1 and
                // the collection at 2. value() gives an empty text past the end, so a short path
                // such as "categorias/g1" passes the later tests without a length check.
                const QStringList segments = path.split(QLatin1Char('/'));
                if (segments.value(0) == QLatin1String("empresas")) {
                    EXPECT_EQ(segments.value(1).toStdString(), w.company.toStdString())
                        << where << ", another company's";
                }
                if (segments.value(2) == QLatin1String("ubicaciones")) {
                    // For u1 the workerUid is w1, which is right for "wacc" and wrong for "pin". A
                    // position that arrived without a workerUid fails as well, since the empty
                    // text is in none of the sets.
                    EXPECT_TRUE(w.ownWorkerIds.contains(data.value(QLatin1StringView("workerUid")).toString()))
                        << where << ", another worker's position";
                }
            }
        }
        // Without this the loop would pass for a worker who received no documents, having had
        // nothing to check.
        EXPECT_GT(documents, 0) << w.actor << " was answered nothing at all";
    }
}

// The close of a month is reserved in one document the server guards: a
// second device cannot take a run another holds, nor reopen a completed
// one, nor backdate its hold so that it looks abandoned.
TEST_F(ServerRulesTest, TheMonthlyCloseIsReservedOnceWhateverTheDevicesSend)
{
    const QString runPath = QStringLiteral("empresas/A/monthly_report_runs/2026-03");
    // A marker, not a time: the server puts in its own time when it commits. One value can
    // therefore serve in several steps, each getting the time of its own commit.
    const QVariant now = cloud::FieldValue::serverTimestamp();
    // One second after the start of 1970, so the hold would look long abandoned if the server
    // accepted the device's time.
    const QVariant longAgo = QVariant::fromValue(cloud::Timestamp::fromMillis(1000));
    // Turns an answer into "ok" or its error code, which lets each step state its outcome as a
    // single text. The path and the commit shape are the same in all steps; the actor, kind and
    // data vary.
    const auto send = [&](const char* actor, Kind kind, QVariantMap data) -> std::string {
        Attempt a{"run", "commit", {}, {}, {writeOf(kind, runPath, std::move(data))}, {}};
        const QCborMap answer = attempt(*clients_[QString::fromLatin1(actor)], a, QString::fromLatin1(actor));
        return answer.contains(QLatin1StringView("result")) ? "ok" : RawClient::errorOf(answer).toStdString();
    };
    const std::string ok = "ok";
    const std::string denied = "permission-denied";
    struct Step {
        const char* what;
        const char* actor;
        Kind kind;
        QVariantMap data;
        std::string expected;
    };
    // The steps run in this order on one document, with no reseeding in between, and each relies
    // on what the previous ones left. The first is refused and leaves no run, the second creates
    // it for "sup", the next five must not disturb that hold, then the holder renews and completes
    // it, and the last two meet a completed run. Moving a step changes what it tests.
    const QList<Step> steps{
        {"a hold stamped with a time of the device's own",
         "sup",
         Kind::Set,
         {{"status", "processing"}, {"updatedAt", longAgo}},
         denied},
        {"the first device takes the run",
         "sup",
         Kind::Set,
         {{"status", "processing"}, {"updatedAt", now}, {"attemptCount", 1}},
         ok},
        {"a second device takes it over without reading",
         "owner",
         Kind::Set,
         {{"status", "processing"}, {"updatedAt", now}, {"attemptCount", 2}},
         denied},
        {"another administrator renews the hold", "owner", Kind::Update, {{"updatedAt", now}}, denied},
        {"another administrator marks the held run failed",
         "owner",
         Kind::Merge,
         {{"status", "failed"}, {"updatedAt", now}},
         denied},
        {"another administrator completes the held run",
         "owner",
         Kind::Merge,
         {{"status", "completed"}, {"updatedAt", now}},
         denied},
        {"the holder says another holds it",
         "sup",
         Kind::Merge,
         {{"status", "completed"}, {"heldBy", "account:owner"}},
         denied},
        {"the holder renews its hold", "sup", Kind::Update, {{"updatedAt", now}}, ok},
        {"the holder completes it", "sup", Kind::Merge, {{"status", "completed"}, {"updatedAt", now}}, ok},
        {"a device reopens the completed run",
         "owner",
         Kind::Set,
         {{"status", "processing"}, {"updatedAt", now}, {"attemptCount", 3}},
         denied},
        {"a worker completes it", "wacc", Kind::Merge, {{"status", "completed"}}, denied},
    };
    for (const Step& step : steps)
        EXPECT_EQ(send(step.actor, step.kind, step.data), step.expected) << step.what;
    const cloud::DocumentSnapshot stored = run(openRemote()->doc(runPath).get());
    EXPECT_EQ(stored.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    // The count tells which write survived: the accepted Set sent 1, and the refused takeover and
    // reopening sent 2 and 3.
    EXPECT_EQ(stored.value(QStringLiteral("attemptCount")).toLongLong(), 1);
    // No accepted step sent heldBy, so this value was put there by the server from the
    // connection's identity. It is also what the refused step with "account:owner" tried to
    // change.
    EXPECT_EQ(stored.value(QStringLiteral("heldBy")).toString().toStdString(), "account:sup");
}

// Photos and logos are kept by the server and follow the documents they
// belong to: a company's logos whoever may see the company, a worker's
// photo whoever may see the worker; storing them as the services allow.
TEST_F(ServerRulesTest, FilesFollowTheRulesOfTheirCompanyAndWorker)
{
    // Just the eight-byte PNG signature followed by filler, which is enough to be stored as an
    // image here although it could not be drawn. The JPEG below is made the same way, with 4 + 32
    // = 36 bytes.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, 'p');
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(32, 'j');
    // Leaves "bytes" out when there are none, so the same helper builds requests to get, stat,
    // remove and put a file.
    const auto fileRequest = [](const QString& path, const QByteArray& bytes = {}) {
        QCborMap body;
        body.insert(QLatin1StringView("path"), path);
        if (!bytes.isEmpty())
            body.insert(QLatin1StringView("bytes"), bytes);
        return body;
    };
    // The files as the services stored them, through the server that trusts
    // its key.
    RawClient trusted(shared().url());
    ASSERT_TRUE(trusted.hello(shared().credentials().accessKey));
    for (const auto& [path, bytes] : {std::pair{QStringLiteral("empresas/A/logo_light.png"), png},
                                      std::pair{QStringLiteral("trabajadores/A/w1/foto.jpg"), jpeg},
                                      std::pair{QStringLiteral("trabajadores/A/pinw/foto.jpg"), jpeg},
                                      std::pair{QStringLiteral("perfiles/profile_owner.png"), png}}) {
        const QCborMap answer = trusted.reply(trusted.request(QStringLiteral("putFile"), fileRequest(path, bytes)));
        ASSERT_TRUE(answer.contains(QLatin1StringView("result"))) << RawClient::errorOf(answer).toStdString();
    }

    const QStringList viewWorkersA{"sup", "supc", "su", "owner"};
    struct FileAttempt {
        const char* what;
        const char* op;
        QString path;
        QByteArray bytes;
        QStringList allowed;
    };
    // The rows run in order over the same stored files. Replacing writes the very bytes already
    // there, which keeps the later rows and the byte comparison valid. B has no logo stored, yet
    // its viewers still get a result, so a missing file is told apart from a refused one.
    const QList<FileAttempt> cases{
        {"see A's logo", "getFile", "empresas/A/logo_light.png", {}, {"pin", "wacc", "sup", "supc", "su", "owner"}},
        {"replace A's logo", "putFile", "empresas/A/logo_light.png", png, {"owner"}},
        {"remove A's logo", "removeFile", "empresas/A/logo_light.png", {}, {"owner"}},
        {"see w1's photo", "getFile", "trabajadores/A/w1/foto.jpg", {}, QStringList{"wacc"} + viewWorkersA},
        {"replace w1's photo", "putFile", "trabajadores/A/w1/foto.jpg", jpeg, QStringList{"wacc"} + viewWorkersA},
        {"see pinw's photo", "getFile", "trabajadores/A/pinw/foto.jpg", {}, QStringList{"pin"} + viewWorkersA},
        {"learn w1's photo's version",
         "statFile",
         "trabajadores/A/w1/foto.jpg",
         {},
         QStringList{"wacc"} + viewWorkersA},
        {"learn A's logo's version",
         "statFile",
         "empresas/A/logo_light.png",
         {},
         {"pin", "wacc", "sup", "supc", "su", "owner"}},
        {"see B's logo", "getFile", "empresas/B/logo_light.png", {}, {"pinb", "supb", "legacy"}},
        {"store a file outside any company", "putFile", "otros/x.png", png, {}},
        {"store one's own profile photo",
         "putFile",
         "perfiles/profile_{me}.png",
         png,
         {"noprof", "unv", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
        {"replace the owner's profile photo", "putFile", "perfiles/profile_owner.png", png, {"owner"}},
        {"see the owner's profile photo",
         "getFile",
         "perfiles/profile_owner.png",
         {},
         {"pin", "pinb", "noprof", "unv", "device", "wacc", "sup", "supb", "supc", "su", "owner", "legacy"}},
    };
    for (const FileAttempt& a : cases) {
        for (const ActorIdentity& actor : kActors) {
            const QString name = QString::fromLatin1(actor.name);
            RawClient& client = *clients_[name];
            // Works on a copy, since the row is const and replace() edits in place.
            // "perfiles/profile_{me}.png" becomes "perfiles/profile_sup.png" for "sup"; a PIN
            // session gets a path with its own name too and is still refused, having no account.
            const QString path = QString(a.path).replace(QStringLiteral("{me}"), name);
            const QCborMap answer = client.reply(client.request(QString::fromLatin1(a.op), fileRequest(path, a.bytes)));
            const std::string cell = std::string(a.what) + " by " + actor.name;
            if (a.allowed.contains(name)) {
                EXPECT_TRUE(answer.contains(QLatin1StringView("result")))
                    << cell << " must be allowed; " << RawClient::errorOf(answer).toStdString();
            } else {
                EXPECT_EQ(RawClient::errorOf(answer).toStdString(), "permission-denied") << cell << " must be refused";
            }
        }
        // The owner's removal was allowed and real, and later rows ask for this logo's version. It
        // is put back after the last actor and over the trusted connection, so the repair does not
        // depend on the rules.
        if (QLatin1String(a.op) == QLatin1String("removeFile"))
            trusted.reply(trusted.request(QStringLiteral("putFile"), fileRequest(a.path, png)));
    }

    // What is stored comes back byte for byte; what is not an image is not
    // stored at all.
    RawClient& owner = *clients_[QStringLiteral("owner")];
    const QCborMap photo =
        owner.reply(owner.request(QStringLiteral("getFile"), fileRequest("trabajadores/A/w1/foto.jpg")));
    const QCborMap file = photo.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("file")).toMap();
    EXPECT_EQ(file.value(QLatin1StringView("bytes")).toByteArray(), jpeg);
    // The upload sent a path and bytes but no type, so the type reported here was worked out by
    // the server.
    EXPECT_EQ(file.value(QLatin1StringView("contentType")).toString().toStdString(), "image/jpeg");
    // Its version and size without its bytes.
    const QCborMap stat =
        owner.reply(owner.request(QStringLiteral("statFile"), fileRequest("trabajadores/A/w1/foto.jpg")))
            .value(QLatin1StringView("result"))
            .toMap()
            .value(QLatin1StringView("file"))
            .toMap();
    EXPECT_FALSE(stat.contains(QLatin1StringView("bytes")));
    // The size of the stored bytes, 36 for this photo, given although the bytes themselves are
    // left out.
    EXPECT_EQ(stat.value(QLatin1StringView("size")).toInteger(), jpeg.size());
    // Both operations must report the same time, because it serves as the file's version: a device
    // can compare it with the copy it has and fetch the bytes only when it differs.
    EXPECT_EQ(stat.value(QLatin1StringView("time")).toInteger(), file.value(QLatin1StringView("time")).toInteger());
    EXPECT_EQ(stat.value(QLatin1StringView("contentType")).toString().toStdString(), "image/jpeg");
    // A file that does not exist is an answer with a null "file", not an error, for someone who
    // may see the worker. Callers have to look inside the result to tell.
    EXPECT_TRUE(owner.reply(owner.request(QStringLiteral("statFile"), fileRequest("trabajadores/A/w1/nada.jpg")))
                    .value(QLatin1StringView("result"))
                    .toMap()
                    .value(QLatin1StringView("file"))
                    .isNull());
    const QCborMap text =
        owner.reply(owner.request(QStringLiteral("putFile"), fileRequest("empresas/A/logo_light.png", "not an image")));
    // The owner may replace this logo, so the right is not what fails. A different code from
    // "permission-denied" shows that it was the content that was turned down.
    EXPECT_EQ(RawClient::errorOf(text).toStdString(), "invalid-argument");
    const QCborMap escape =
        owner.reply(owner.request(QStringLiteral("getFile"), fileRequest("empresas/A/../B/logo_light.png")));
    // If the path were resolved first, it would name B's logo and the owner of A would get
    // "permission-denied". The expected code shows that a path with ".." is turned down as
    // malformed instead.
    EXPECT_EQ(RawClient::errorOf(escape).toStdString(), "invalid-argument");
}

// A worker's photo stored by one device goes to the server and is shown on
// another device through the image resolver, by its stored address; a device
// of someone who may not see that worker gets no image.
TEST_F(ServerRulesTest, APhotoStoredOnOneDeviceShowsOnAnotherToWhoMaySeeTheWorker)
{
    // A real picture this time, since it has to be decoded at the far end. One flat colour and a
    // lossless format mean that scaling and encoding leave each pixel as it was, so the colour can
    // be compared exactly.
    QImage picture(48, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QString path = QStringLiteral("trabajadores/A/w1/foto.png");

    // The worker's own device, its data on the server: the storage the
    // program registers there keeps the photo on the server.
    QString address;
    {
        // The engine is in the service locator before the storage is registered below, which makes
        // this a device whose data is on the server. It stays there until the block ends, so the
        // upload speaks as "wacc".
        platform::ScopedService<cloud::RemoteDocumentStore> engine(engineAs("wacc"));
        platform::PluginRegistry registry;
        platform::PluginRegistrar* registrar =
            registry.registrarForPlugin(QStringLiteral("LocalFileStorage"), platform::PluginKind::CloudFileStorage);
        ASSERT_NE(registrar, nullptr);
        platform::registerLocalFileStorage(*registrar);
        platform::FileStorage& storage = platform::FileStorage::instance();
        // Uploaded first, because the address and the metadata describe the stored version and
        // there is none before this.
        run(storage.upload(path, png, QStringLiteral("image/png"), {}));
        address = run(storage.downloadUrl(path));
        const platform::StoredFileInfo info = run(storage.metadata(path));
        EXPECT_EQ(info.size, png.size());
        EXPECT_EQ(info.contentType, QStringLiteral("image/png"));
        // Removed by hand because the registrar put it there, not a ScopedService. It has to be
        // gone before the engine and the registry leave this block, and before the viewers below
        // register storages of their own.
        platform::ServiceLocator::remove<platform::FileStorage>();
    }
    // An address in the program's own scheme and not a web link: it says which stored file is
    // meant but gives no access by itself. Whoever opens it does so with his own rights.
    EXPECT_TRUE(address.startsWith(QStringLiteral("kalvento-file:"))) << address.toStdString();
    RawClient& ownerRaw = *clients_[QStringLiteral("owner")];
    QCborMap ask;
    ask.insert(QLatin1StringView("path"), path);
    // Fetched by the owner over a raw connection, which proves that the photo is on the server and
    // not merely in a folder of the worker's device.
    const QCborMap stored = ownerRaw.reply(ownerRaw.request(QStringLiteral("getFile"), ask));
    EXPECT_EQ(stored.value(QLatin1StringView("result"))
                  .toMap()
                  .value(QLatin1StringView("file"))
                  .toMap()
                  .value(QLatin1StringView("bytes"))
                  .toByteArray(),
              png);
    // The address names the stored version, learnt without the bytes.
    EXPECT_EQ(address, platform::storedFileAddress(path, stored.value(QLatin1StringView("result"))
                                                             .toMap()
                                                             .value(QLatin1StringView("file"))
                                                             .toMap()
                                                             .value(QLatin1StringView("time"))
                                                             .toInteger()));

    struct Viewer {
        const char* actor;
        bool shown;
    };
    // The address is the same for all six, so the differences come from who is asking. "pin"
    // matters most here: working in the same company is not enough to see w1's photo.
    const QList<Viewer> viewers{
        {"owner", true}, {"sup", true},   {"wacc", true},  // the worker himself, on another device
        {"pin", false},  // another worker of the same company
        {"pinb", false}, {"supb", false},  // a worker and a supervisor of another company
    };
    for (const Viewer& v : viewers) {
        // Each device with its own cache: nothing seen by another shows.
        QTemporaryDir cacheDir;
        platform::ImageCacheSettings settings;
        settings.folder = cacheDir.path();
        // Stored addresses are fetched through the file storage registered at that moment, which
        // is why each viewer's own storage is registered below before anything is loaded.
        settings.storedFiles = platform::fetchFromFileStorage();
        platform::ScopedService<platform::FileStorage> storage(
            std::make_shared<platform::RemoteFileStorage>(engineAs(v.actor)));
        // Declared after the storage and the cache folder, so it is destroyed before them and they
        // outlive its use.
        platform::ScopedService<platform::ImageCache> cache(std::make_shared<platform::NetworkImageCache>(settings));
        const QImage image = run(ImageResolver::load(address, QSize(24, 24)));
        // A refusal reaches the caller as a null image and not as an exception, so the program can
        // show its usual placeholder.
        EXPECT_EQ(!image.isNull(), v.shown) << v.actor;
        if (!image.isNull()) {
            // The middle of the 24 by 24 picture. Reading it shows that the bytes were decoded
            // into the right photo, where a check for a non-null image would accept any picture.
            EXPECT_EQ(image.pixelColor(12, 12), QColor(200, 30, 40)) << v.actor;
        }
    }

    // Listing a worker's folder (what removing his photos does) follows the
    // same rule.
    const auto listed = [&](const char* actor, const QString& folder) -> std::string {
        // Gives either the listed names joined by commas or the error's code. Files come back as
        // items and folders as prefixes, and joining both lets one comparison cover either:
        // "trabajadores/A" gives the folder "trabajadores/A/w1", and that folder gives the photo.
        platform::RemoteFileStorage storage(engineAs(actor));
        try {
            const platform::StorageListResult listing = run(storage.listAll(folder));
            return (listing.items + listing.prefixes).join(QLatin1Char(',')).toStdString();
        } catch (const cloud::StoreError& e) {
            return e.code().toStdString();
        }
    };
    EXPECT_EQ(listed("owner", QStringLiteral("trabajadores/A/w1")), "trabajadores/A/w1/foto.png");
    EXPECT_EQ(listed("owner", QStringLiteral("trabajadores/A")), "trabajadores/A/w1");
    EXPECT_EQ(listed("wacc", QStringLiteral("trabajadores/A/w1")), "trabajadores/A/w1/foto.png");
    // A worker may list his own folder but not the one above it, as that listing would name the
    // company's other workers.
    EXPECT_EQ(listed("wacc", QStringLiteral("trabajadores/A")), "permission-denied");
    EXPECT_EQ(listed("supb", QStringLiteral("trabajadores/A/w1")), "permission-denied");
    EXPECT_EQ(listed("pin", QStringLiteral("trabajadores/A/w1")), "permission-denied");
}

// A worker's clock-in approved by the zone is stored only when the server,
// measuring as the clock does, finds its entry position in the company's
// zone; anything else the worker sends as approved is refused, while a
// pending clock-in is stored wherever it was made.
TEST_F(ServerRulesTest, TheZoneApprovesAWorkersClockInOnlyInsideTheCompanysZone)
{
    auto direct = openRemote();
    // Sets the zone on A alone: a centre and a radius of 1 km. B is left without one on purpose,
    // for the case of a company with no zone.
    run(direct->doc(QStringLiteral("empresas/A"))
            .update({{QStringLiteral("latitud_centro"), 40.4168},
                     {QStringLiteral("longitud_centro"), -3.7038},
                     {QStringLiteral("radio_km"), 1.0}}));
    // About 50 metres from the centre: 0.0003 degrees of latitude is some 33 m, and 0.0004 degrees
    // of longitude at this latitude some 34 m. That is far enough from the 1 km edge for small
    // differences in the distance formula not to matter.
    const QPair<double, double> inside{40.4171, -3.7042};
    const QPair<double, double> outside{40.5, -3.7};  // about 9 km north
    struct Case {
        const char* what;
        const char* actor;
        const char* company;
        const char* worker;
        const char* estado;
        // Without a value both coordinates are written as null, so the fields are present but say
        // nothing.
        std::optional<QPair<double, double>> at;
        // Sent just as the case says, even where it contradicts the position. A clock-in marked as
        // having none is not approved, however good its coordinates are.
        bool sinUbicacion;
        std::string expected;
    };
    const std::string ok = "ok";
    const std::string denied = "permission-denied";
    const QList<Case> cases{
        {"approved inside the zone", "wacc", "A", "w1", "aprobado", inside, false, ok},
        {"approved by a PIN session inside the zone", "pin", "A", "pinw", "aprobado", inside, false, ok},
        {"approved outside the zone", "wacc", "A", "w1", "aprobado", outside, false, denied},
        {"approved by a PIN session outside the zone", "pin", "A", "pinw", "aprobado", outside, false, denied},
        {"approved without a position", "wacc", "A", "w1", "aprobado", std::nullopt, false, denied},
        {"approved inside but marked without a position", "wacc", "A", "w1", "aprobado", inside, true, denied},
        {"approved in a company with no zone", "pinb", "B", "pinb", "aprobado", inside, false, denied},
        {"pending outside the zone", "wacc", "A", "w1", "pendiente", outside, false, ok},
        {"pending without a position", "pin", "A", "pinw", "pendiente", std::nullopt, true, ok},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new id for each case, z1 to z9, so a Create never meets the record of an earlier case.
        const QString path = QStringLiteral("empresas/%1/registros/z%2").arg(QString::fromLatin1(c.company)).arg(++n);
        const bool approved = QLatin1String(c.estado) == QLatin1String("aprobado");
        // What a clock-in writes with the shift still open, hence the null horaSalida. An approved
        // one names the zone rule in aprobadoPor and a pending one has null there. The field
        // fueraDeZona is false even in the cases outside, so the server has to measure and cannot
        // rely on what the client says.
        QVariantMap data{{"workerUid", c.worker},
                         {"fecha", "2026-03-14"},
                         {"horaEntrada", "08:00:00"},
                         {"horaSalida", cloud::nullValue()},
                         {"estado", c.estado},
                         {"aprobadoPor", approved ? QVariant(QStringLiteral("system_zone_rule")) : cloud::nullValue()},
                         {"fueraDeZona", false},
                         {"sinUbicacion", c.sinUbicacion},
                         {"entradaLatitud", c.at ? QVariant(c.at->first) : cloud::nullValue()},
                         {"entradaLongitud", c.at ? QVariant(c.at->second) : cloud::nullValue()}};
        Attempt a{"clock in", "commit", {}, {}, {writeOf(Kind::Create, path, data)}, {}};
        const QCborMap answer = attempt(*clients_[QString::fromLatin1(c.actor)], a, QString::fromLatin1(c.actor));
        const std::string got =
            answer.contains(QLatin1StringView("result")) ? "ok" : RawClient::errorOf(answer).toStdString();
        EXPECT_EQ(got, c.expected) << c.what;
        const cloud::DocumentSnapshot stored = run(direct->doc(path).get());
        // Looks at the store as well as at the answer: a refused clock-in must leave no record,
        // and an accepted one must be there.
        EXPECT_EQ(stored.exists(), c.expected == ok) << c.what;
    }
}

// A worker's clock-out sets his open shift's state again when only the zone
// rule set it: approved where the zone approves his entry, pending when he
// left outside it. A state a person set, or anything of a decision beyond
// the zone's, is not his to write.
TEST_F(ServerRulesTest, AClockOutSetsAgainOnlyAStateTheZoneSet)
{
    auto direct = openRemote();
    run(direct->doc(QStringLiteral("empresas/A"))
            .update({{QStringLiteral("latitud_centro"), 40.4168},
                     {QStringLiteral("longitud_centro"), -3.7038},
                     {QStringLiteral("radio_km"), 1.0}}));
    const QVariant null = cloud::nullValue();
    // Together aprobadoPor and aprobadoDesde say that the zone rule decided. The state byPerson
    // below has the same "aprobado", so the server can tell the two apart only by these fields,
    // not by estado.
    const QVariantMap byZone{
        {"estado", "aprobado"}, {"aprobadoPor", "system_zone_rule"}, {"aprobadoDesde", "zone_rule"}};
    const QVariantMap pending{{"estado", "pendiente"}, {"aprobadoPor", null}, {"aprobadoDesde", null}};
    const QVariantMap byPerson{{"estado", "aprobado"}, {"aprobadoPor", "sup"}, {"aprobadoDesde", "manual"}};
    const QVariantMap rejected{{"estado", "rechazado"}, {"aprobadoPor", null}, {"rechazadoPor", "sup"}};
    const QPair<double, double> inside{40.4171, -3.7042};
    const QPair<double, double> outside{40.5, -3.7};
    struct Case {
        const char* what;
        QVariantMap stored;  // the open shift's state
        QPair<double, double> entry;
        QVariantMap exit;  // the state the clock-out writes, with its other fields
        std::string expected;
    };
    const std::string ok = "ok";
    const std::string denied = "permission-denied";
    // Lays the second map over a copy of the first, and on a shared key the second wins.
    // with(byZone, {aprobacionMasiva: true}) keeps the three zone fields and adds the one that
    // makes the case.
    const auto with = [](QVariantMap m, const QVariantMap& more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    // What accompanies a normal approval at clock-out. It contains aprobacionMasiva as false and
    // is accepted, while the last case sends true and is refused, so the field's value counts and
    // not its mere presence.
    const QVariantMap stamped{{"fechaAprobacion", QDateTime(QDate(2026, 3, 14), QTime(16, 0), Qt::UTC)},
                              {"aprobacionMasiva", false}};
    // Each case is a stored state, an entry position and the state the clock-out tries to write.
    // The first three are accepted because the zone, or nobody, had decided. The others fail
    // either because a person had decided, because the entry was outside, or because the write
    // carries something of a decision that the zone never makes.
    const QList<Case> cases{
        {"approved by the zone, left inside", byZone, inside, with(byZone, stamped), ok},
        {"approved by the zone, left outside", byZone, inside,
         with(pending, {{"fechaAprobacion", null}, {"fueraDeZona", true}}), ok},
        {"pending, left pending", pending, outside, with(pending, {{"fechaAprobacion", null}}), ok},
        {"pending after an entry outside, set approved", pending, outside, with(byZone, stamped), denied},
        {"approved by a person, set pending", byPerson, inside, with(pending, {{"fechaAprobacion", null}}), denied},
        {"approved by a person, set approved by the zone", byPerson, inside, with(byZone, stamped), denied},
        {"rejected by a person, set pending", rejected, inside,
         with(pending, {{"rechazadoPor", null}, {"fechaAprobacion", null}}), denied},
        {"approved by the zone, a reason of refusal written", byZone, inside, with(byZone, {{"motivoRechazo", "mine"}}),
         denied},
        {"approved by the zone, set approved in bulk", byZone, inside, with(byZone, {{"aprobacionMasiva", true}}),
         denied},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = QStringLiteral("empresas/A/registros/salida%1").arg(++n);
        // Stored through the shared server, as the cases need states that the worker could not
        // write himself. The shift is open and has its entry position, which is what the server
        // measures when the clock-out asks for approval.
        run(direct->doc(path).set(with(c.stored, {{"workerUid", "w1"},
                                                  {"fecha", "2026-03-14"},
                                                  {"horaEntrada", "08:00:00"},
                                                  {"horaSalida", null},
                                                  {"fueraDeZona", false},
                                                  {"sinUbicacion", false},
                                                  {"entradaLatitud", c.entry.first},
                                                  {"entradaLongitud", c.entry.second}})));
        // The exit time goes into the same update as the state. This makes the write a clock-out,
        // and the two are accepted or refused together.
        const QVariantMap exit = with(c.exit, {{"horaSalida", "16:00:00"}});
        Attempt a{"clock out", "commit", {}, {}, {writeOf(Kind::Update, path, exit)}, {}};
        const QCborMap answer = attempt(*clients_[QStringLiteral("wacc")], a, QStringLiteral("wacc"));
        const std::string got =
            answer.contains(QLatin1StringView("result")) ? "ok" : RawClient::errorOf(answer).toStdString();
        EXPECT_EQ(got, c.expected) << c.what;
        const cloud::DocumentSnapshot stored = run(direct->doc(path).get());
        // A refused clock-out leaves horaSalida null as stored, so the time is not saved on its
        // own when the state is turned down.
        EXPECT_EQ(stored.data().value(QStringLiteral("horaSalida")).isNull(), c.expected != ok) << c.what;
    }
}

// Rights are kept between a connection's requests, and a change of who
// someone is in a company takes effect on his very next request: a
// supervisor removed from a company reads nothing more of it, and one added
// reads at once.
TEST_F(ServerRulesTest, ADemotionTakesEffectOnTheNextRequest)
{
    // The same connection is used from start to end. Rights are kept with it, so reconnecting
    // between the steps would hide the very thing being tested.
    RawClient& sup = *clients_[QStringLiteral("sup")];
    RawClient& owner = *clients_[QStringLiteral("owner")];
    const auto getRecord = [&sup] {
        QCborMap body;
        body.insert(QLatin1StringView("path"), QStringLiteral("empresas/A/registros/r1"));
        const QCborMap answer = sup.reply(sup.request(QStringLiteral("get"), body));
        return answer.contains(QLatin1StringView("result")) ? std::string("ok")
                                                            : RawClient::errorOf(answer).toStdString();
    };
    // Returns nothing, because ASSERT_TRUE needs a void function. A failure leaves just this
    // lambda; the test goes on and the next read reports its own mismatch.
    const auto ownerCommits = [&owner](QList<cloud::WriteOp> writes) {
        Attempt a{"change", "commit", {}, {}, std::move(writes), {}};
        const QCborMap answer = attempt(owner, a, QStringLiteral("owner"));
        ASSERT_TRUE(answer.contains(QLatin1StringView("result"))) << RawClient::errorOf(answer).toStdString();
    };
    // Read twice: the second answer comes from the rights kept.
    EXPECT_EQ(getRecord(), "ok");
    EXPECT_EQ(getRecord(), "ok");
    // The company's list and the supervisor's profile change in one commit, so no moment exists in
    // which one names him and the other does not.
    ownerCommits({writeOf(Kind::Update, "empresas/A", {{"admins", textList({"owner", "supc"})}}),
                  writeOf(Kind::Update, "users/sup/perfil/data", {{"empresasAdmin", QVariantList()}})});
    EXPECT_EQ(getRecord(), "permission-denied") << "demoted";
    // Only the company's list is put back, and the profile's empresasAdmin stays empty. The read
    // that follows succeeds, so it is the company's document that gives the right.
    ownerCommits({writeOf(Kind::Update, "empresas/A", {{"admins", textList({"owner", "supc", "sup"})}})});
    EXPECT_EQ(getRecord(), "ok") << "promoted again";

    // A super user whose membership is suspended loses its rights at once too.
    RawClient& su = *clients_[QStringLiteral("su")];
    QCborMap body;
    body.insert(QLatin1StringView("path"), QStringLiteral("empresas/A/registros/r1"));
    // Reads once before the suspension, so that there are rights kept on this connection for the
    // change to overturn.
    EXPECT_TRUE(su.reply(su.request(QStringLiteral("get"), body)).contains(QLatin1StringView("result")));
    // The membership document stays and still says superUser; the status alone decides that it
    // gives nothing any more.
    ownerCommits({writeOf(Kind::Update, "empresas/A/members/su", {{"status", "suspended"}})});
    EXPECT_EQ(RawClient::errorOf(su.reply(su.request(QStringLiteral("get"), body))).toStdString(), "permission-denied");
}

// An invited worker takes up his supervisor access through the server, which
// checks the invitation as the program's service does; the rules themselves
// would refuse him the company's write.
TEST_F(ServerRulesTest, OnlyTheInvitedWorkersOwnVerifiedAccountTakesUpSupervisorAccess)
{
    auto direct = openRemote();
    // The invitation is held in two lists, one of worker ids and one of addresses. The worker's
    // address is stored partly in capitals, to check that it is matched without regard to case,
    // and a second address is there to see that it is left alone.
    run(direct->doc(QStringLiteral("empresas/A"))
            .update({{QStringLiteral("pendingAdminWorkerIds"), textList({"w1"})},
                     {QStringLiteral("pendingAdminEmails"), textList({"WACC@x.com", "otro@x.com"})}}));
    // Has three kinds of outcome: an error code when the caller may not ask at all, "nothing" when
    // the request is answered but no invitation fits, and "activated" when the access was taken
    // up.
    const auto activate = [this](const char* actor, const char* worker) -> std::string {
        RawClient& client = *clients_[QString::fromLatin1(actor)];
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), QStringLiteral("A"));
        body.insert(QLatin1StringView("workerId"), QString::fromLatin1(worker));
        const QCborMap answer = client.reply(client.request(QStringLiteral("activatePendingWorkerSupervisor"), body));
        if (!answer.contains(QLatin1StringView("result")))
            return RawClient::errorOf(answer).toStdString();
        return answer.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("activated")).toBool()
                   ? "activated"
                   : "nothing";
    };
    struct Case {
        const char* what;
        const char* actor;
        const char* worker;
        std::string expected;
    };
    // The order matters for the last two: the fifth case uses up the invitation, and the sixth
    // shows that repeating it is answered without an error and without a second effect.
    const QList<Case> cases{
        {"a PIN session without an account", "pin", "pinw", "permission-denied"},
        {"an account whose address is not verified", "unv", "w1", "permission-denied"},
        {"another account, for the invited worker", "sup", "w1", "nothing"},
        {"the invited worker's account, for another worker", "wacc", "pinw", "nothing"},
        {"the invited worker's own account", "wacc", "w1", "activated"},
        {"the same again, once taken up", "wacc", "w1", "nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(activate(c.actor, c.worker), c.expected) << c.what;
    const cloud::DocumentSnapshot company = run(direct->doc(QStringLiteral("empresas/A")).get());
    // The new worker id is added after the one already there and appears once, although the
    // request was sent again.
    EXPECT_EQ(company.value(QStringLiteral("adminWorkerIds")).toList(), textList({"jefe", "w1"}));
    EXPECT_EQ(company.value(QStringLiteral("pendingAdminWorkerIds")).toList(), QVariantList());
    // The invited worker's address is gone despite its different case, and the other invitation is
    // still waiting.
    EXPECT_EQ(company.value(QStringLiteral("pendingAdminEmails")).toList(), textList({"otro@x.com"}));
}

// Whose account an address is, answered by the server with uids only and
// only to who may choose a company's supervisors; no profile leaves it.
TEST_F(ServerRulesTest, AnAccountIsFoundByAddressOnlyByWhoChoosesSupervisors)
{
    auto direct = openRemote();
    // The seeded profiles have no emailLowercase, so the lookup would find nobody until the test
    // adds it. The next two updates give one address to two accounts, to see both returned.
    run(direct->doc(QStringLiteral("users/sup/perfil/data")).update({{QStringLiteral("emailLowercase"), "sup@x.com"}}));
    run(direct->doc(QStringLiteral("users/noprof2/perfil/data"))
            .update({{QStringLiteral("emailLowercase"), "twice@x.com"}}));
    run(direct->doc(QStringLiteral("users/su/perfil/data"))
            .update({{QStringLiteral("emailLowercase"), "twice@x.com"}}));
    const auto find = [this](const char* actor, const char* company, const char* email) -> std::string {
        RawClient& client = *clients_[QString::fromLatin1(actor)];
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), QString::fromLatin1(company));
        body.insert(QLatin1StringView("email"), QString::fromLatin1(email));
        const QCborMap answer = client.reply(client.request(QStringLiteral("findAccountsByEmail"), body));
        if (!answer.contains(QLatin1StringView("result")))
            return RawClient::errorOf(answer).toStdString();
        const QCborMap result = answer.value(QLatin1StringView("result")).toMap();
        // Fails if anything is sent beside the list of uids, whatever its name, so a profile field
        // added to the answer later is noticed.
        EXPECT_EQ(result.keys().size(), 1) << "uids only";
        QStringList uids;
        for (const QCborValue& uid : result.value(QLatin1StringView("uids")).toArray())
            uids.append(uid.toString());
        // Sorted because the order of the uids carries no meaning; the expected text "noprof2,su"
        // is in this order.
        uids.sort();
        return uids.join(QLatin1Char(',')).toStdString();
    };
    struct Case {
        const char* what;
        const char* actor;
        const char* company;
        const char* email;
        std::string expected;
    };
    // The first address has blanks around it and capitals, and is found all the same. An address
    // nobody has gives an empty list, not an error, so the expected text is empty. The PIN session
    // gets "unauthenticated", having no account at all, where an account without the right gets
    // "permission-denied".
    const QList<Case> cases{
        {"the owner of A", "owner", "A", " SUP@x.com ", "sup"},
        {"the owner of B", "legacy", "B", "sup@x.com", "sup"},
        {"an address two accounts share", "owner", "A", "twice@x.com", "noprof2,su"},
        {"an address nobody has", "owner", "A", "nadie@x.com", ""},
        {"the owner of A, asking as if for B", "owner", "B", "sup@x.com", "permission-denied"},
        {"a supervisor who does not choose supervisors", "sup", "A", "sup@x.com", "permission-denied"},
        {"a worker's account", "wacc", "A", "sup@x.com", "permission-denied"},
        {"a PIN session", "pin", "A", "sup@x.com", "unauthenticated"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(c.actor, c.company, c.email), c.expected) << c.what;
}

// Administrators and super users are named and removed, and accounts looked
// up, through the server's own operations: only by who manages the
// company's administrators, a refusal writes nothing, and of a profile only
// its uid, name, address and photo leave the server.
TEST_F(ServerRulesTest, AdministratorsAreNamedOnlyByWhoManagesThem)
{
    auto direct = openRemote();
    // Fills the fields the lookup may return. The same profile also has rol and empresasAdmin from
    // the world, and these are what must not come out.
    run(direct->doc(QStringLiteral("users/sup/perfil/data"))
            .update({{QStringLiteral("nombre"), "Sergio"},
                     {QStringLiteral("email"), "sup@x.com"},
                     {QStringLiteral("fotoUrl"), "kalvento-file:perfiles/profile_sup.png?v=1"}}));
    // Covers the documents that the refused requests name or would touch. The memberships of
    // "wacc" in A and B do not exist yet, so one created by mistake also shows up as a difference.
    const QStringList watched{"empresas/A",
                              "empresas/B",
                              "users/sup/perfil/data",
                              "users/wacc/perfil/data",
                              "users/su/perfil/data",
                              "empresas/A/members/su",
                              "empresas/A/members/wacc",
                              "empresas/B/members/wacc"};
    const auto stored = [&] {
        QList<QVariantMap> out;
        for (const QString& path : watched)
            out.append(run(direct->doc(path).get()).data());
        return out;
    };
    const auto body = [](std::initializer_list<std::pair<const char*, QCborValue>> fields) {
        QCborMap out;
        for (const auto& [key, value] : fields)
            out.insert(QLatin1StringView(key), value);
        return out;
    };
    // Encodes a write as a value that can sit inside a request's body, in the same form a commit
    // uses. The caller chooses the kind and the path, which is how the cases below send a write
    // that does not fit its request.
    const auto write = [](Kind kind, const char* path, QVariantMap data) {
        return QCborValue(cloud::remote::encodeWrite(writeOf(kind, path, std::move(data))));
    };
    const auto ask = [this](const char* actor, const char* op, const QCborMap& request) {
        RawClient& client = *clients_[QString::fromLatin1(actor)];
        return client.reply(client.request(QString::fromLatin1(op), request));
    };
    const QVariantMap active{{"role", "superUser"}, {"status", "active"}};
    struct Refusal {
        const char* what;
        const char* actor;
        const char* op;
        QCborMap request;
        const char* expected;
    };
    // The first five are refused for who is asking. The rest come from the owner, who has the
    // right, so what fails is the request itself: an account that does not exist, a membership of
    // another company or account than the request names, and a Set where the membership has to be
    // merged.
    const QList<Refusal> refusals{
        {"a supervisor who does not choose supervisors", "sup", "promoteToAdmin",
         body({{"empresaId", "A"}, {"uid", "wacc"}}), "permission-denied"},
        {"the owner of A, naming one in B", "owner", "promoteToAdmin", body({{"empresaId", "B"}, {"uid", "wacc"}}),
         "permission-denied"},
        {"a PIN session", "pin", "demoteFromAdmin", body({{"empresaId", "A"}, {"uid", "sup"}}), "unauthenticated"},
        {"a worker's account reading a profile", "wacc", "accountProfiles", body({{"empresaId", "A"}, {"uid", "sup"}}),
         "permission-denied"},
        {"a super user removing himself", "su", "removeSuperUserMembership",
         body({{"empresaId", "A"}, {"uid", "su"}, {"write", write(Kind::Merge, "empresas/A/members/su", {})}}),
         "permission-denied"},
        {"a uid with no account", "owner", "promoteToAdmin", body({{"empresaId", "A"}, {"uid", "nadie"}}), "not-found"},
        {"a membership of another company", "owner", "saveSuperUserMembership",
         body({{"empresaId", "A"}, {"uid", "wacc"}, {"write", write(Kind::Merge, "empresas/B/members/wacc", active)}}),
         "invalid-argument"},
        {"a membership of another account", "owner", "saveSuperUserMembership",
         body({{"empresaId", "A"}, {"uid", "wacc"}, {"write", write(Kind::Merge, "empresas/A/members/su", active)}}),
         "invalid-argument"},
        {"a membership written whole", "owner", "removeSuperUserMembership",
         body({{"empresaId", "A"}, {"uid", "su"}, {"write", write(Kind::Set, "empresas/A/members/su", {})}}),
         "invalid-argument"},
    };
    // Taken after the profile was filled above and before the first refusal, so the comparison
    // shows the effect of the refusals alone.
    const QList<QVariantMap> before = stored();
    for (const Refusal& r : refusals)
        EXPECT_EQ(RawClient::errorOf(ask(r.actor, r.op, r.request)).toStdString(), r.expected) << r.what;
    EXPECT_EQ(stored(), before) << "a refusal wrote";

    // The owner looks an account up: its uid, name, address and photo,
    // nothing else.
    const QCborMap found = ask("owner", "accountProfiles", body({{"empresaId", "A"}, {"uid", "sup"}}));
    const QCborArray profiles =
        found.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("profiles")).toArray();
    // An ASSERT, because the next line takes the first element and an empty list has none.
    ASSERT_EQ(profiles.size(), 1) << RawClient::errorOf(found).toStdString();
    const QCborMap sup = profiles.first().toMap();
    // The count shuts out anything beyond the four fields checked below, such as the role or the
    // companies.
    EXPECT_EQ(sup.size(), 4);
    EXPECT_EQ(sup.value(QLatin1StringView("uid")).toString(), QStringLiteral("sup"));
    EXPECT_EQ(sup.value(QLatin1StringView("nombre")).toString(), QStringLiteral("Sergio"));
    EXPECT_EQ(sup.value(QLatin1StringView("email")).toString(), QStringLiteral("sup@x.com"));
    EXPECT_EQ(sup.value(QLatin1StringView("fotoUrl")).toString(),
              QStringLiteral("kalvento-file:perfiles/profile_sup.png?v=1"));

    // He names a worker's account administrator and super user, and takes
    // both back; the server writes the account's profile and records him as
    // who changed the membership, whatever the client said.
    const auto ok = [&](const char* op, const QCborMap& request) {
        const QCborMap answer = ask("owner", op, request);
        EXPECT_TRUE(answer.contains(QLatin1StringView("result")))
            << op << ": " << RawClient::errorOf(answer).toStdString();
    };
    // Reads the document again at each call, so a check sees what the latest operation left and
    // not an earlier copy.
    const auto doc = [&](const char* path) { return run(direct->doc(QString::fromLatin1(path)).get()); };
    // One request has to change four places: the role and the company list in the profile, and the
    // lists of accounts and of worker ids in the company. The checks below look at each, since a
    // half-made promotion would leave them contradicting one another.
    ok("promoteToAdmin", body({{"empresaId", "A"}, {"uid", "wacc"}, {"workerId", "w1"}}));
    EXPECT_EQ(doc("users/wacc/perfil/data").value(QStringLiteral("rol")).toString(), QStringLiteral("admin"));
    EXPECT_EQ(doc("users/wacc/perfil/data").value(QStringLiteral("empresasAdmin")).toList(), textList({"A"}));
    EXPECT_TRUE(doc("empresas/A").value(QStringLiteral("admins")).toList().contains(QStringLiteral("wacc")));
    EXPECT_TRUE(doc("empresas/A").value(QStringLiteral("adminWorkerIds")).toList().contains(QStringLiteral("w1")));
    // Names another supervisor as the author, to check that the server does not take this from the
    // client. Both fields must come back as the owner, who made the request.
    QVariantMap forged = active;
    forged.insert(QStringLiteral("createdBy"), QStringLiteral("sup"));
    forged.insert(QStringLiteral("updatedBy"), QStringLiteral("sup"));
    ok("saveSuperUserMembership",
       body({{"empresaId", "A"}, {"uid", "wacc"}, {"write", write(Kind::Merge, "empresas/A/members/wacc", forged)}}));
    const cloud::DocumentSnapshot membership = doc("empresas/A/members/wacc");
    EXPECT_EQ(membership.value(QStringLiteral("createdBy")).toString(), QStringLiteral("owner"));
    EXPECT_EQ(membership.value(QStringLiteral("updatedBy")).toString(), QStringLiteral("owner"));
    // The write held only the role, the status and the two false authors, so this uid was filled
    // in by the server.
    EXPECT_EQ(membership.value(QStringLiteral("uid")).toString(), QStringLiteral("wacc"));
    // The profile keeps its own list of companies where the account has a membership, and saving
    // the membership has to bring it up to date. Removing it empties the list again, as checked at
    // the end.
    EXPECT_EQ(doc("users/wacc/perfil/data").value(QStringLiteral("membershipCompanyIds")).toList(), textList({"A"}));

    // Taken back in two steps, as the two standings are separate: being an administrator sits in
    // the company's lists and being a super user in the membership. The role returns to worker
    // once both are gone.
    ok("demoteFromAdmin", body({{"empresaId", "A"}, {"uid", "wacc"}}));
    ok("removeSuperUserMembership",
       body({{"empresaId", "A"},
             {"uid", "wacc"},
             {"write", write(Kind::Merge, "empresas/A/members/wacc", {{"status", "inactive"}})}}));
    const cloud::DocumentSnapshot profile = doc("users/wacc/perfil/data");
    EXPECT_EQ(profile.value(QStringLiteral("rol")).toString(), QStringLiteral("worker"));
    EXPECT_EQ(profile.value(QStringLiteral("empresasAdmin")).toList(), QVariantList());
    EXPECT_EQ(profile.value(QStringLiteral("membershipCompanyIds")).toList(), QVariantList());
    EXPECT_FALSE(doc("empresas/A").value(QStringLiteral("admins")).toList().contains(QStringLiteral("wacc")));
    // Removing a membership keeps its document and marks it inactive, so who had it and who
    // changed it can still be read.
    EXPECT_EQ(doc("empresas/A/members/wacc").value(QStringLiteral("status")).toString(), QStringLiteral("inactive"));
}

// When the database fails a read the rules need before a change may be
// pushed, the listener is closed as "unavailable" instead of going on past
// the change; listening again from the last change it saw, once the
// database reads again, brings the change.
TEST_F(ServerRulesTest, AListenerWhoseRulesCannotBeReadIsClosedAndMissesNoChange)
{
    const QString path = QStringLiteral("empresas/A/registros/r1");
    // Puts the documents' table back however the case ends.
    struct TableBack {
        // Runs when the block ends, also if a check leaves the test early, since a missing table
        // would break the tests that follow. IF EXISTS makes it do nothing when the rename never
        // took place.
        ~TableBack()
        {
            cluster().sql(QStringLiteral("ALTER TABLE IF EXISTS kv_documents_away RENAME TO kv_documents"));
        }
    };
    // Asks for the changes after a given place in the log. It returns without waiting for the
    // answer, because one of the cases expects the connection to be closed instead.
    const auto listen = [](RawClient& client, qint64 from) {
        QCborMap body;
        body.insert(QLatin1StringView("from"), from);
        return client.request(QStringLiteral("listen"), body);
    };
    const auto errorsIn = [](const QList<QCborMap>& messages) {
        QStringList codes;
        for (const QCborMap& m : messages)
            if (m.contains(QLatin1StringView("error")))
                codes.append(RawClient::errorOf(m));
        // Joined so that one comparison checks the number of errors as well: two of them would
        // read "unavailable,unavailable".
        return codes.join(QLatin1Char(',')).toStdString();
    };
    // Looks for the state as well as the path. The record itself may have been sent before with
    // its old state, and that must not count as the change.
    const auto carries = [&path](const QList<QCborMap>& messages, const QString& estado) {
        for (const QCborMap& m : messages)
            for (const QCborMap& d : testsupport::documentsIn(m))
                if (d.value(QLatin1StringView("path")).toString() == path
                    && d.value(QLatin1StringView("data")).toMap().value(QLatin1StringView("estado")).toString()
                           == estado)
                    return true;
        return false;
    };
    struct Case {
        const char* what;
        bool listeningBeforeTheChange;
    };
    const QList<Case> cases{{"a change pushed as it is committed", true},
                            {"a change caught up from the log on listening", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A different state in each round, revisado1 and then revisado2, so the change of the
        // first round cannot satisfy the wait of the second.
        const QString estado = QStringLiteral("revisado%1").arg(++round);
        // The last change before the one under test. It is used for the first listen and again
        // after the connection was closed, which is how the listener asks for exactly what it
        // missed.
        const qint64 before =
            cluster().sql(QStringLiteral("SELECT max(seq) FROM kv_changes")).trimmed().toLongLong();
        std::unique_ptr<RawClient> listener = as("wacc");
        if (c.listeningBeforeTheChange) {
            // Waits for the answer before the table is taken away. Otherwise the listen itself
            // could be the request that fails, and the case would no longer be about a change that
            // is pushed.
            ASSERT_TRUE(listener->reply(listen(*listener, before)).contains(QLatin1StringView("result")));
        }
        {
            // Created before the rename so that it covers it. The inner block ends before the
            // listener comes back, and by then the table has its name again.
            TableBack back;
            // Reads of documents fail in the database from here; the change
            // log still reads, so the change itself reaches the server.
            cluster().sql(QStringLiteral("ALTER TABLE kv_documents RENAME TO kv_documents_away"));
            // Done by hand in SQL because no server can write a document while the table is away.
            // It repeats what a commit leaves behind: the document with a new version, a row in
            // the change log, and a notification on the channel so that listening servers wake up.
            // Leaving out the log row or the notification would mean that the server never tries
            // to push.
            cluster().sql(QStringLiteral("UPDATE kv_documents_away SET data = jsonb_set(data, '{estado}', "
                                         "to_jsonb('%2'::text)), version = kv_seq(1) WHERE path = '%1';"
                                         "INSERT INTO kv_changes (seq, path, data, update_time) SELECT kv_seq(1), "
                                         "path, data, update_time FROM kv_documents_away WHERE path = '%1';"
                                         "SELECT pg_notify('kv_changes', kv_seq(1)::text)")
                              .arg(path, estado));
            // In this case the change is already in the log, so the server meets it while catching
            // up from "before" and not through a notification.
            if (!c.listeningBeforeTheChange)
                listen(*listener, before);
            EXPECT_TRUE(listener->waitClosed()) << "the listener was left open past a change it was not shown";
            // The standard WebSocket code for an endpoint that is going away, which a client can
            // take as a reason to come back and not as a refusal for good.
            EXPECT_EQ(listener->closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
            EXPECT_EQ(errorsIn(listener->received()), "unavailable");
            // Being closed is not enough: the change must not have been sent first, since the
            // rules could not be read to decide whether this worker may see it.
            EXPECT_FALSE(carries(listener->received(), estado));
        }
        std::unique_ptr<RawClient> again = as("wacc");
        // A new connection, starting from the same place as the first. Because the closed listener
        // never moved past the change, asking from "before" brings it now that the rules can be
        // read.
        listen(*again, before);
        EXPECT_TRUE(testsupport::waitUntil([&] { return carries(again->received(), estado); }))
            << "the change never reached the listener that came back";
    }
}

// The rights of one actor in one company, from the documents alone: the
// decision the program's AccessPolicy and the server both take.

#include "services/access_rules.h"

#include <gtest/gtest.h>

namespace {

using access_rules::Actor;
using access_rules::CompanyFacts;

// Shared by the tests below and built anew on each call, so no test can alter another's company.
// Each kind of authority has its own holder: the account "owner" through superAdminUid, the
// account "sup" through admins, and the worker id "jefe" through adminWorkerIds. A test that needs
// a plain actor must use some other key.
QVariantMap companyA()
{
    return {{"superAdminUid", "owner"}, {"admins", QVariantList{"sup"}}, {"adminWorkerIds", QVariantList{"jefe"}}};
}

// The rows are filled by position, so the order of the fields is part of the table: swapping two
// of the flags would still compile and silently change what is expected.
struct RightsCase {
    const char* what;
    Actor actor;
    CompanyFacts facts;
    bool supervises;  // isCompanyAdmin
    bool edits;  // canEditRecords
    bool owns;  // isSuperAdmin
};

}  // namespace

// Each row that grants something puts the grant in one document and leaves the other sources empty
// or without effect, so a failure points at the source that was misread. The rows expecting
// nothing alter one detail of a granting row, such as the company named or the worker's activo.
TEST(AccessRules, RightsComeFromTheCompanysOwnDocumentsOnly)
{
    // By position an actor holds uid, email, whether that email is verified, then the company and
    // worker of a PIN session. An account leaves the last two empty.
    const Actor owner{"owner", "owner@x.com", true, {}, {}};
    const Actor sup{"sup", "sup@x.com", true, {}, {}};
    const Actor other{"other", "other@x.com", true, {}, {}};
    // No account here: the actor is known only by the session's company "A" and worker "jefe", who
    // is listed in adminWorkerIds.
    const Actor jefeSession{{}, {}, false, "A", "jefe"};
    // The same PIN session with an account signed in beside it. The session then counts only if
    // the worker's document names that account: with activeJefe, which has no uid, all three
    // rights are false, and with uid "other" supervision returns.
    const Actor accountBesideJefe{"other", "other@x.com", true, "A", "jefe"};
    const QVariantMap activeJefe{{"activo", true}};
    const QVariantMap member{{"role", "superUser"}, {"status", "active"}};
    // The status is a number where a string is expected. The role alone would read well, so this
    // shows that one unreadable field voids the whole membership.
    const QVariantMap wrongMember{{"role", "superUser"}, {"status", 5}};
    // The facts of a row are, by position, the company's id, its document, the actor's profile,
    // his membership and the session worker's document; empty braces leave that document out. The
    // last row has no company document, so the owner's key has nowhere to be read from and he gets
    // nothing.
    const QList<RightsCase> cases{
        {"the owner by the company's key", owner, {"A", companyA(), {}, {}, {}}, true, true, true},
        {"a supervisor by the company's list", sup, {"A", companyA(), {}, {}, {}}, true, false, false},
        {"a supervisor by his own profile",
         other,
         {"A", companyA(), QVariantMap{{"empresasAdmin", QVariantList{"A"}}}, {}, {}},
         true,
         false,
         false},
        {"a profile naming another company",
         other,
         {"A", companyA(), QVariantMap{{"empresasAdmin", QVariantList{"B"}}}, {}, {}},
         false,
         false,
         false},
        {"an active super user", other, {"A", companyA(), {}, member, {}}, false, true, false},
        {"a membership that cannot be read grants nothing",
         other,
         {"A", companyA(), {}, wrongMember, {}},
         false,
         false,
         false},
        {"a PIN supervisor whose worker is active",
         jefeSession,
         {"A", companyA(), {}, {}, activeJefe},
         true,
         false,
         false},
        {"a PIN supervisor whose worker was deactivated",
         jefeSession,
         {"A", companyA(), {}, {}, QVariantMap{{"activo", false}}},
         false,
         false,
         false},
        {"a PIN supervisor beside an account his worker does not name",
         accountBesideJefe,
         {"A", companyA(), {}, {}, activeJefe},
         false,
         false,
         false},
        {"a PIN supervisor beside the account his worker names",
         accountBesideJefe,
         {"A", companyA(), {}, {}, QVariantMap{{"uid", "other"}}},
         true,
         false,
         false},
        {"the owner of a company that is missing", owner, {"A", std::nullopt, {}, {}, {}}, false, false, false},
    };
    // The three rights are checked apart because they don't follow from one another: a supervisor
    // gets true, false, false, while an active super user gets false, true, false.
    for (const RightsCase& c : cases) {
        // sourcesOf() keeps the rights by where they came from, and combined() folds them into the
        // single set compared here. The later tests hand the uncombined form to the context
        // instead.
        const CompanyPermissions rights = access_rules::sourcesOf(c.actor, c.facts).combined();
        EXPECT_EQ(rights.isCompanyAdmin, c.supervises) << c.what;
        EXPECT_EQ(rights.canEditRecords, c.edits) << c.what;
        EXPECT_EQ(rights.isSuperAdmin, c.owns) << c.what;
    }
}

// A worker changes on his own document his PIN, photo and name, and which
// account it names only between none and the account he is signed in with.
TEST(AccessRules, AWorkerChangesHisOwnNameAndTiesOnlyHisOwnAccount)
{
    using access_rules::Context;
    using access_rules::Kind;
    const Actor session{{}, {}, false, "A", "pinw"};
    const Actor account{"wacc", "wacc@x.com", true, {}, {}};
    // This document names no account, while w1 below names "wacc". The pair lets the table try
    // both a worker without an account and one already tied to it.
    const QVariantMap pinw{{"nombre", "Pablo"}, {"activo", true}};
    const QVariantMap w1{{"nombre", "Ana"}, {"activo", true}, {"uid", "wacc"}};
    // The document is taken by value, so the row's "before" map stays as it was. insert() replaces
    // a key that exists and adds one that doesn't; nesting two calls makes a write that changes
    // two fields, as in the row that sets nombre and an empty uid together.
    const auto with = [](QVariantMap doc, const char* key, const QVariant& value) {
        doc.insert(QString::fromLatin1(key), value);
        return doc;
    };
    const struct {
        const char* what;
        Actor actor;
        const char* workerId;
        QVariantMap before;
        QVariantMap after;
        bool allowed;
    } cases[] = {
        {"his session renames him", session, "pinw", pinw, with(pinw, "nombre", "Pablo R"), true},
        {"an empty address left empty", session, "pinw", pinw, with(with(pinw, "nombre", "P"), "uid", ""), true},
        {"his session names an account", session, "pinw", pinw, with(pinw, "uid", "wacc@x.com"), false},
        {"his session renames another worker", session, "w1", w1, with(w1, "nombre", "X"), false},
        {"his session changes his category", session, "pinw", pinw, with(pinw, "categoria", "Jefe"), false},
        {"his account takes its verified address", account, "w1", w1, with(w1, "uid", "wacc@x.com"), true},
        {"his account releases the document", account, "w1", w1, with(w1, "uid", ""), true},
        {"his account hands it to another account", account, "w1", w1, with(w1, "uid", "owner@x.com"), false},
        {"an account his document does not name", account, "pinw", pinw, with(pinw, "nombre", "X"), false},
    };
    for (const auto& c : cases) {
        Context context;
        context.actor = c.actor;
        CompanyFacts facts{"A", companyA(), {}, {}, {}};
        // A PIN session needs its worker's document to be confirmed, so the rows with a workerId
        // get the active pinw. In the row that targets w1 the session is therefore a good one, and
        // the refusal comes from the document being another worker's.
        if (!c.actor.workerId.isEmpty())
            facts.sessionWorker = pinw;
        context.rights = access_rules::sourcesOf(c.actor, facts);
        // The path is built by hand instead of parsed, so this test depends on mayWrite() and not
        // on how classify() splits a path.
        const access_rules::PathInfo where{Kind::Worker, "A", QString::fromLatin1(c.workerId)};
        EXPECT_EQ(access_rules::mayWrite(where, c.before, c.after, context), c.allowed) << c.what;
    }
}

// Whether a worker id is free in a company is told to an account tied to
// that company (had the document named it, it would have read it), and to
// nobody else.
TEST(AccessRules, AMissingWorkerIsToldOnlyToAnAccountTiedToTheCompany)
{
    using access_rules::Context;
    // The id is one that no fixture uses, and no document goes with it: the question is whether
    // the actor may learn that it is absent.
    const access_rules::PathInfo where{access_rules::Kind::Worker, "A", "nadie"};
    const struct {
        const char* what;
        Actor actor;
        // Absent for the supervisor, whose tie to the company comes from its admins list, and for
        // the PIN session, which has no account to own a profile.
        access_rules::Doc profile;
        bool told;
    } cases[] = {
        {"an account that works there",
         {"wacc", "wacc@x.com", true, {}, {}},
         QVariantMap{{"empresasTrabajo", QVariantList{"A"}}},
         true},
        {"a supervisor", {"sup", "sup@x.com", true, {}, {}}, std::nullopt, true},
        {"an account of another company",
         {"supb", "supb@x.com", true, {}, {}},
         QVariantMap{{"empresasTrabajo", QVariantList{"B"}}},
         false},
        {"a worker's PIN session", {{}, {}, false, "A", "pinw"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Context context;
        context.actor = c.actor;
        // The same profile goes in twice, here as the actor's own and below among the company's
        // facts. The two must agree, or the row would describe an actor who can't exist.
        context.ownProfile = c.profile;
        CompanyFacts facts{"A", companyA(), c.profile, {}, {}};
        // The session is confirmed with an active worker, so the refusal in the last row is due to
        // its being a PIN session and not to a worker left unproved.
        if (!c.actor.workerId.isEmpty())
            facts.sessionWorker = QVariantMap{{"activo", true}};
        context.rights = access_rules::sourcesOf(c.actor, facts);
        EXPECT_EQ(access_rules::mayAskMissing(where, context), c.told) << c.what;
    }
}

// A query is judged by every document it could return: its collection and
// the fields its equality filters fix, any other field holding what grants
// least.
TEST(AccessRules, AQueryIsJudgedByEveryDocumentItCouldReturn)
{
    namespace ar = access_rules;
    const Actor worker{"wacc", "wacc@x.com", true, {}, {}};
    const Actor owner{"owner", "owner@x.com", true, {}, {}};
    // Neither an account nor a session, only the last flag set. The device rows show what it
    // opens: a company's workers when the filter fixes activo to true, and not the unfiltered
    // list, which could return deactivated ones.
    const Actor device{{}, {}, false, {}, {}, true};
    // Rights as read for company A (none for the worker's account); none
    // where the query may reach any company.
    const auto rightsFor = [](const Actor& actor, const ar::PathInfo& where) {
        ar::Context c;
        c.actor = actor;
        // Where the rights are left empty, an allowed row has to earn its answer from the actor
        // and the fixed fields alone, as when the owner asks for companies whose superAdminUid is
        // his own uid.
        if (where.empresaId == QLatin1String("A"))
            c.rights = ar::sourcesOf(actor, {"A", companyA(), {}, {}, {}});
        return c;
    };
    const struct {
        const char* what;
        Actor actor;
        const char* parent;
        const char* collection;
        // True asks for the collection under every parent, which is why those rows leave the
        // parent empty.
        bool group;
        // The equality filters, field by field. An empty map fixes nothing, so the query must be
        // allowed for any document in the collection: the owner's records pass that way, and a
        // device's list of workers doesn't.
        QVariantMap fixed;
        bool allowed;
    } cases[] = {
        {"a worker's own records by his account",
         worker,
         "empresas/A",
         "registros",
         false,
         {{"workerUid", "wacc"}},
         true},
        {"a worker's records of a day, whoever's",
         worker,
         "empresas/A",
         "registros",
         false,
         {{"fecha", "2026-03-10"}},
         false},
        {"another worker's records", worker, "empresas/A", "registros", false, {{"workerUid", "pinw"}}, false},
        {"every record of the owner's company", owner, "empresas/A", "registros", false, {}, true},
        {"his own active worker documents anywhere",
         worker,
         "",
         "trabajadores",
         true,
         {{"uid", "wacc"}, {"activo", true}},
         true},
        {"his worker documents anywhere, maybe deactivated",
         worker,
         "",
         "trabajadores",
         true,
         {{"uid", "wacc"}},
         false},
        {"the companies his owner key names", owner, "", "empresas", false, {{"superAdminUid", "owner"}}, true},
        {"the companies another's owner key names", worker, "", "empresas", false, {{"superAdminUid", "owner"}}, false},
        {"the companies whose administrators hold him",
         owner,
         "",
         "empresas",
         false,
         {{"admins", QVariantList{"owner"}}},
         true},
        {"a shared device: the active workers of a company",
         device,
         "empresas/A",
         "trabajadores",
         false,
         {{"activo", true}},
         true},
        {"a shared device: every worker of a company", device, "empresas/A", "trabajadores", false, {}, false},
        {"the members of every company", owner, "", "members", true, {{"uid", "owner"}}, false},
        {"a collection the rules do not know", owner, "empresas/A", "otra", false, {}, false},
    };
    for (const auto& c : cases) {
        // Starts true and is only ever lowered, so one refused shape refuses the query. A row
        // expecting false therefore also needs classifyCollection() to return at least one shape,
        // even for the unknown collection "otra".
        bool allowed = true;
        // One collection can stand for more than one kind of path, and the query may return
        // documents of each, so all of them have to be readable.
        for (const ar::PathInfo& where :
             ar::classifyCollection(QString::fromLatin1(c.parent), QString::fromLatin1(c.collection), c.group))
            allowed = allowed && ar::mayReadEvery(where, c.fixed, rightsFor(c.actor, where));
        EXPECT_EQ(allowed, c.allowed) << c.what;
    }
}

// A worker's PIN session takes as his own the records kept under the account
// his confirmed document names, and nothing that key could be besides.
TEST(AccessRules, AWorkerSessionOwnsTheRecordsOfTheAccountHisDocumentNames)
{
    namespace ar = access_rules;
    const QVariantMap linked{{"activo", true}, {"uid", "wacc"}};
    const QVariantMap unlinked{{"activo", true}};
    // Still names the account, so only activo separates it from the linked document.
    const QVariantMap deactivated{{"activo", false}, {"uid", "wacc"}};
    // The uid here is "w2", which is also entered below as a worker's id. A key that could mean
    // another worker isn't taken as this session's account.
    const QVariantMap linkedToAWorker{{"activo", true}, {"uid", "w2"}};
    const struct {
        const char* what;
        // The company facts below are always those of "A". With "B" here the session belongs
        // elsewhere, and a document that would otherwise confirm it has no effect.
        const char* empresaId;  // of the session
        QVariantMap sessionWorker;
        const char* workerUid;  // the records asked for
        bool allowed;
    } cases[] = {
        {"by the account his document names", "A", linked, "wacc", true},
        {"by his document", "A", linked, "pinw", true},
        {"by another key", "A", linked, "otra", false},
        {"by an account, his document naming none", "A", unlinked, "wacc", false},
        {"by the account of a deactivated document", "A", deactivated, "wacc", false},
        {"by the account, his session in another company", "B", linked, "wacc", false},
        {"by the id of another worker his document names", "A", linkedToAWorker, "w2", false},
    };
    for (const auto& c : cases) {
        ar::Context context;
        context.actor = Actor{{}, {}, false, QString::fromLatin1(c.empresaId), "pinw"};
        context.rights = ar::sourcesOf(context.actor, {"A", companyA(), {}, {}, c.sessionWorker});
        // Present in every row but telling only in the last: it makes "w2" a known worker, so
        // records under workerUid "w2" are that worker's and are refused although the session's
        // document names the same key.
        context.workers.insert("w2", unlinked);
        const QString worker = QString::fromLatin1(c.workerUid);
        bool allowed = true;
        for (const ar::PathInfo& where : ar::classifyCollection("empresas/A", "registros", false))
            allowed = allowed && ar::mayReadEvery(where, {{"workerUid", worker}}, context);
        EXPECT_EQ(allowed, c.allowed) << c.what;
        // The same key is now tried on a single record. Query and single read must give the same
        // answer, or a session could list records that it can't open, or the reverse.
        const ar::Doc record = QVariantMap{{"workerUid", worker}, {"fecha", "2026-03-10"}};
        EXPECT_EQ(ar::mayRead(ar::classify("empresas/A/registros/r1"), record, context), c.allowed) << c.what;
    }
}

namespace {

// The top-level categories, every company's shared list: on one device the
// super administrator writes them; on a server only the accounts its
// configuration names, by uid or by an address the provider verified.
TEST(AccessRules, TheSharedCategoriesAreWrittenByWhomTheServerNames)
{
    const access_rules::PathInfo where = access_rules::classify(QStringLiteral("categorias/g1"));
    // Stops the test at once when the path isn't read as a shared category, since every row below
    // would then be judged under another kind's rules.
    ASSERT_EQ(where.kind, access_rules::Kind::GlobalCategory);
    const QVariantMap after{{QStringLiteral("nombre"), QStringLiteral("General")}};
    const access_rules::Doc superAdmin = QVariantMap{{QStringLiteral("rol"), QStringLiteral("superAdmin")}};
    const struct {
        const char* what;
        Actor actor;
        access_rules::Doc profile;
        // Absent means a single device, where the profile's rol decides. A list means a server,
        // where the list alone decides: an empty one refuses even a superAdmin profile. Entries
        // match despite surrounding spaces, as " ops " does for uid "ops", and addresses despite
        // letter case. The worker id "ops" of a PIN session doesn't match, as a listed name stands
        // for an account.
        std::optional<QStringList> writers;
        bool allowed;
    } cases[] = {
        {"a device's super administrator", {.uid = "boss"}, superAdmin, std::nullopt, true},
        {"a device's worker account", {.uid = "w"}, QVariantMap{{"rol", "worker"}}, std::nullopt, false},
        {"a company's creator on a server", {.uid = "boss"}, superAdmin, QStringList{}, false},
        {"named by uid", {.uid = "ops"}, std::nullopt, QStringList{" ops "}, true},
        {"named by a verified address",
         {.uid = "x1", .email = "Ops@Example.org", .emailVerified = true},
         std::nullopt,
         QStringList{"ops@example.org"},
         true},
        {"an address not verified",
         {.uid = "x2", .email = "ops@example.org", .emailVerified = false},
         superAdmin,
         QStringList{"ops@example.org"},
         false},
        {"a PIN session", {.empresaId = "A", .workerId = "ops"}, std::nullopt, QStringList{"ops"}, false},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure reported inside this pass of the loop.
        SCOPED_TRACE(c.what);
        access_rules::Context context;
        context.actor = c.actor;
        context.ownProfile = c.profile;
        context.categoryWriters = c.writers;
        // With no document before, the write judged is a creation.
        EXPECT_EQ(access_rules::mayWrite(where, std::nullopt, after, context), c.allowed);
    }
}

// The kind told without copying a path's segments is classify()'s for every
// shape of path, well formed or not.
TEST(AccessRules, AKindToldWithoutCopiesIsClassifysKind)
{
    using access_rules::Kind;
    // Empty segments count as segments: "empresas//trabajadores/w1" still has four and is a
    // Worker, "empresas/" has two and is a Company, while "/empresas/e1" starts with an empty one
    // and is Other. Collection names are matched by exact case, a path that is too short or too
    // long is Other, a profile must end in "data", and a queue id must hold "::", even with
    // nothing on either side.
    const struct {
        const char* path;
        Kind kind;
    } cases[] = {
        {"empresas/e1", Kind::Company},
        {"empresas/e1/trabajadores/w1", Kind::Worker},
        {"empresas/e1/registros/r1", Kind::Record},
        {"empresas/e1/ubicaciones/u1", Kind::Position},
        {"empresas/e1/categorias/c1", Kind::Category},
        {"empresas/e1/members/uid1", Kind::Member},
        {"empresas/e1/historial_admin/h1", Kind::AdminHistory},
        {"empresas/e1/monthly_report_runs/m1", Kind::CloseRun},
        {"empresas/e1/pin_attempts/p1", Kind::PinAttempt},
        {"empresas/e1/turnosAbiertos/w1", Kind::OpenShift},
        {"empresas/e1/otra/x", Kind::Other},
        {"empresas/e1/trabajadores", Kind::Other},
        {"empresas/e1/trabajadores/w1/mas", Kind::Other},
        {"empresas/e1/trabajadores/w1/mas/aun", Kind::Other},
        {"empresas//trabajadores/w1", Kind::Worker},
        {"empresas/e1/trabajadores/", Kind::Worker},
        {"empresas/", Kind::Company},
        {"empresas", Kind::Other},
        {"/empresas/e1", Kind::Other},
        {"Empresas/e1", Kind::Other},
        {"posicionFijaDispositivo/e1", Kind::FixedPosition},
        {"users/u1/perfil/data", Kind::Profile},
        {"users/u1/perfil/otro", Kind::Other},
        {"users/u1/perfil", Kind::Other},
        {"categorias/g1", Kind::GlobalCategory},
        {"categorias/g1/sub/x", Kind::Other},
        {"app_config/version", Kind::AppConfig},
        {"codigosEmpresa/ABC123", Kind::CodeReservation},
        {"registro_sync_queue/e1::r1", Kind::ClockQueue},
        {"registro_sync_queue/e1-r1", Kind::Other},
        {"registro_sync_queue/::", Kind::ClockQueue},
        {"viaserver/d1", Kind::Other},
        {"", Kind::Other},
        {"/", Kind::Other},
        {"///", Kind::Other},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // Both functions are held to the table and not to each other, so a failure tells which of
        // them strayed, and an error common to both is still caught.
        EXPECT_EQ(access_rules::classify(path).kind, c.kind) << c.path;
        EXPECT_EQ(access_rules::kindOf(path), c.kind) << c.path;
    }
}

}  // namespace

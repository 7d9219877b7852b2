/*
 * Checks which companies FirestoreSyncService finds for the signed-in account and how it turns
 * their ids into a list of companies. Ids come from the profile, memberships, owner and admin
 * fields of the companies, and worker documents; they are joined in that order and repeats are
 * dropped. The tests compare whole lists, so a change in the order of sources fails them as surely
 * as a missing id. The hooks failQuery and failGet break chosen reads, and TraceCapture is created
 * before the call whose log lines it is to collect.
 */
#include "access_fixture.h"

#include "services/firestore_sync_service.h"

using namespace accesstest;

namespace {

// Keeps blanks as written, which the tests need for ids such as "   " and " pT ".
QVariantList list(std::initializer_list<const char*> items)
{
    QVariantList out;
    for (const char* i : items)
        out.append(QString::fromUtf8(i));
    return out;
}

class VisibleCompaniesTest : public AccessTest {
protected:
    // One company for each source, and "shared" found by several of them.
    void seedAllSources(const char* rol)
    {
        // The blank id must vanish from the result, " pT " must come through with its spaces, and
        // the second "pA" must add nothing.
        profile("u1", {{"rol", rol},
                       {"empresasAdmin", list({"pA", "shared", "   "})},
                       {"empresasTrabajo", list({" pT ", "pA"})},
                       {"membershipCompanyIds", list({"mem"})}});
        put("empresas/mem/members/u1", {{"uid", "u1"}, {"role", "superUser"}, {"status", "active"}});
        put("empresas/own", {{"ownerUid", "u1"}});
        put("empresas/sup", {{"superAdminUid", "u1"}});
        put("empresas/leg", {{"legacySuperAdminUid", "u1"}});
        put("empresas/adm", {{"admins", list({"x", "u1"})}});
        put("empresas/shared", {{"admins", list({"u1"})}});
        // Found through the account id u1. It yields its own company, wk, and then the assigned
        // ones, of which only wkA is new.
        put("empresas/wk/trabajadores/w9", {{"uid", "u1"}, {"empresasAsignadas", list({"wkA", "shared", " "})}});
        // Does not mention u1, so it can be found only when the caller passes the worker id w7.
        put("empresas/byid/trabajadores/w7", {{"uid", "w7"}, {"empresasAsignadas", list({"byidA"})}});
    }
};

TEST_F(VisibleCompaniesTest, SourcesInOrderEachIdOnceAtItsFirstPosition)
{
    seedAllSources("worker");
    signIn("u1");
    const QStringList ids = run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(QString(" w7 ")));
    EXPECT_EQ(ids, (QStringList{"pA", "shared", " pT ", "mem", "own", "sup", "leg", "adm", "wk", "wkA", "byid",
                                "byidA"}));
}

TEST_F(VisibleCompaniesTest, SuperAdministratorSkipsMembershipsAndWorkerDocuments)
{
    seedAllSources("superAdmin");
    signIn("u1");
    // The worker id is passed here too, so the absence of byid and byidA comes from the role and
    // not from a missing argument.
    const QStringList ids = run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(QString("w7")));
    EXPECT_EQ(ids, (QStringList{"pA", "shared", " pT ", "own", "sup", "leg", "adm"}));
}

TEST_F(VisibleCompaniesTest, FailingSourceCostsOnlyItsOwnIds)
{
    seedAllSources("worker");
    signIn("u1");
    // The superAdminUid query and the members collection group fail.
    backend_->failQuery = [](const cloud::QuerySpec& q) {
        for (const cloud::FieldFilter& f : q.filters)
            if (f.field == "superAdminUid")
                return true;
        return q.collectionGroup && q.collectionId == "members";
    };
    TraceCapture trace;
    // Of all the seeded ids, "sup" is lost to the failing query. "byid" and "byidA" are absent for
    // another reason: no worker id is passed.
    const QStringList ids = run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser());
    // "mem" still comes through the profile's membership list.
    EXPECT_EQ(ids, (QStringList{"pA", "shared", " pT ", "mem", "own", "leg", "adm", "wk", "wkA"}));
    EXPECT_TRUE(trace.contains("TRACE Firestore GET empresas where superAdminUid == u1"));
    EXPECT_TRUE(trace.lines.filter("TRACE Firestore ERROR empresas where superAdminUid == u1").size() == 1);
    EXPECT_TRUE(trace.contains("TRACE Firestore OK empresas where ownerUid == u1 count=1 ids=[own]"));
    EXPECT_TRUE(trace.contains("TRACE Firestore OK membership source ids=4"));
}

TEST_F(VisibleCompaniesTest, MissingProfileStillSearchesAndFailedProfileReadFails)
{
    put("empresas/adm", {{"admins", list({"u1"})}});
    signIn("u1");
    TraceCapture trace;
    EXPECT_EQ(run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser()), QStringList{"adm"});
    EXPECT_TRUE(trace.contains("VisibleCompanies profile uid=u1 not found"));
    EXPECT_TRUE(trace.contains("TRACE Firestore GET users/u1/perfil/data FirestoreSyncService.obtenerUsuario"));
    EXPECT_TRUE(trace.contains("TRACE Firestore OK users/u1/perfil/data exists=false"));

    // A missing profile is a valid state and the other sources are still searched. A profile that
    // cannot be read is an error for the whole call, unlike a failing query.
    backend_->failGet = [](const QString& path) { return path == "users/u1/perfil/data"; };
    EXPECT_THROW(run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser()), cloud::StoreError);
}

TEST_F(VisibleCompaniesTest, SignedOutReadsNothing)
{
    EXPECT_TRUE(run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser()).isEmpty());
    EXPECT_TRUE(run(FirestoreSyncService::getVisibleCompaniesForCurrentUser()).isEmpty());
    // The counter is the real check: with nothing seeded, both lists would be empty even if the
    // service had searched.
    EXPECT_EQ(backend_->reads, 0);
}

TEST_F(VisibleCompaniesTest, CompaniesAreExistingActiveOnesSortedByName)
{
    profile("u1", {{"empresasAdmin", list({"c", "gone", "off", "a", "b"})}});
    put("empresas/a", {{"nombre", "beta"}});
    put("empresas/b", {{"nombre", "Alfa"}, {"activo", true}});
    put("empresas/c", {{"nombre", "alfa"}});
    put("empresas/off", {{"nombre", "Aaa"}, {"activo", false}});
    signIn("u1");
    TraceCapture trace;
    const QList<EmpresaModel> empresas = run(FirestoreSyncService::getVisibleCompaniesForCurrentUser());
    QStringList ids;
    for (const EmpresaModel& e : empresas)
        ids.append(e.id);
    // The ids are visited as c, gone, off, a, b. "gone" has no document and "off" is inactive,
    // while a and c lack "activo" and count as active. By name, c and b tie as "alfa", so c stays
    // first and a, "beta", comes last.
    EXPECT_EQ(ids, (QStringList{"c", "b", "a"})) << "equal lower-cased names keep visiting order";
    EXPECT_TRUE(trace.contains("TRACE Firestore OK empresas/gone exists=false activo=null"));
    EXPECT_TRUE(trace.contains("TRACE Firestore OK empresas/off exists=true activo=false"));
    EXPECT_TRUE(trace.contains("VisibleCompanies final rendered ids=[c, a, b]"));
}

TEST_F(VisibleCompaniesTest, CompaniesOfTheSameSuperAdministrator)
{
    put("empresas/a", {{"superAdminUid", " s1 "}});
    put("empresas/b", {{"superAdminUid", "s1"}});
    put("empresas/c", {{"superAdminUid", "s2"}});
    put("empresas/d", {{"superAdminUid", "s2"}});
    put("empresas/blank", {{"superAdminUid", "  "}});
    put("empresas/e", {{"superAdminUid", "s3"}});

    // b leads to s1, and " c", once trimmed, to s2, which also brings in d. The repeated b adds
    // nothing and the missing id is passed over. a is not found, since its stored " s1 " differs
    // from "s1".
    EXPECT_EQ(run(FirestoreSyncService::getCompanyIdsForSameSuperAdminAs({"b", " c", "b", "missing"})),
              (QStringList{"b", "c", "d"}));
    EXPECT_TRUE(run(FirestoreSyncService::getCompanyIdsForSameSuperAdminAs({"blank"})).isEmpty());
    // Blank ids are dropped before any read, so the counter must not move.
    const int before = backend_->reads;
    EXPECT_TRUE(run(FirestoreSyncService::getCompanyIdsForSameSuperAdminAs({" ", ""})).isEmpty());
    EXPECT_EQ(backend_->reads, before);
}

}  // namespace

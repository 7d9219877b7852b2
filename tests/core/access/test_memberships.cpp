/*
 * Exercises granting, withdrawing, listing and looking up super users of a company against the
 * fixture's store. A membership lives in two places, a member document under the company and the
 * company's id in the user's profile, and the tests check that both change together or not at all.
 * The service takes the acting account from the session, so each test signs someone in before it
 * calls. Refusals are compared by the Spanish message of the exception, and failures of the store
 * are injected through backend_.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/membership_service.h"

using namespace accesstest;

namespace {

class MembershipTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        // The super admin's id is stored with blanks around it while the tests sign in as "boss",
        // so his rights depend on the stored id being trimmed before it is compared.
        put("empresas/E", {{"ownerUid", "owner"}, {"superAdminUid", " boss "}});
    }

    // Gives the refusal's message, or "ok" when the task completes, so a table can hold both
    // outcomes as text. Only AppException is turned into text; an exception of another type goes
    // on to the test. The task is moved because a QCoro task cannot be copied.
    QString failureOf(QCoro::Task<> task)
    {
        try {
            run(std::move(task));
        } catch (const AppException& e) {
            return e.message();
        }
        return "ok";
    }
};

// The steps build on each other: a grant by the owner, a renewal by the boss, a withdrawal, and a
// grant whose commit fails. Each one starts from the documents the previous one left.
TEST_F(MembershipTest, GrantAndWithdrawalWriteMembershipAndProfileTogether)
{
    signIn("owner");
    // A company already in the profile's list, which must survive both the grant and the
    // withdrawal of E.
    profile("m1", {{"membershipCompanyIds", QVariantList{"other"}}});
    // Every argument has blanks around it; the ids must be trimmed before they become document
    // paths, and the name and e-mail before they are stored.
    run(MembershipService::createOrUpdateSuperUserMembership(QString("  Marta "), QString(" m@x.com "), " E ", " m1 "));

    QVariantMap doc = read("empresas/E/members/m1");
    EXPECT_EQ(doc.value("displayName").toString(), "Marta");
    EXPECT_EQ(doc.value("email").toString(), "m@x.com");
    EXPECT_EQ(doc.value("status").toString(), "active");
    EXPECT_EQ(doc.value("createdBy").toString(), "owner");
    EXPECT_EQ(texts(profileOf("m1").value("membershipCompanyIds")), (QStringList{"other", "E"}));
    signIn("m1");
    // The profile lists "other" as well, but no member document backs it here, so only E counts as
    // active.
    EXPECT_EQ(run(MembershipService::getActiveMembershipCompanyIdsForUser("m1")), QStringList{"E"});
    EXPECT_THROW(run(MembershipService::getActiveMembershipCompanyIdsForUser("owner")), AppException)
        << "another account's companies are its own business";
    // Being an active super user is not enough to see the list, as m1 was granted no right to
    // manage admins.
    EXPECT_THROW(run(MembershipService::listActiveSuperUsers("E")), AppException);

    // Renewal by another manager resets the permissions and keeps the creator.
    put("empresas/E/members/m1", [&] {
        // Copies the stored document and changes only the permissions, to values that both differ
        // from the defaults, so that the reset by the renewal can be seen.
        QVariantMap d = doc;
        d.insert("permissions", QVariantMap{{"canManageAdmins", true}, {"canManageWorkers", false}});
        return d;
    }());
    signIn("boss");
    run(MembershipService::createOrUpdateSuperUserMembership(std::nullopt, std::nullopt, "E", "m1"));
    doc = read("empresas/E/members/m1");
    EXPECT_EQ(doc.value("createdBy").toString(), "owner");
    EXPECT_EQ(doc.value("updatedBy").toString(), "boss");
    EXPECT_EQ(CompanyMemberPermissions::fromMap(doc.value("permissions").toMap()), CompanyMemberPermissions{});

    run(MembershipService::removeMembership("E", "m1"));
    // Withdrawal keeps the member document and marks it inactive, while the profile's list loses
    // just this company.
    EXPECT_EQ(read("empresas/E/members/m1").value("status").toString(), "inactive");
    EXPECT_EQ(texts(profileOf("m1").value("membershipCompanyIds")), QStringList{"other"});
    EXPECT_TRUE(run(MembershipService::listActiveSuperUsers("E")).isEmpty());

    // A batch that fails writes neither document.
    backend_->commitsBeforeFailure = 0;
    EXPECT_THROW(run(MembershipService::createOrUpdateSuperUserMembership(std::nullopt, std::nullopt, "E", "m1")),
                 cloud::StoreError);
    backend_->commitsBeforeFailure = -1;
    // Both halves still read as the withdrawal left them; a grant that wrote only one would show
    // here as an active status or as E back in the list.
    EXPECT_EQ(read("empresas/E/members/m1").value("status").toString(), "inactive");
    EXPECT_EQ(texts(profileOf("m1").value("membershipCompanyIds")), QStringList{"other"});
}

TEST_F(MembershipTest, OnlyOwnersAndSuperUsersWithCanManageAdminsMayGrant)
{
    // Has the role and the active status but no permissions of its own, and the defaults do not
    // include canManageAdmins.
    put("empresas/E/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"}});
    put("empresas/E/members/sa", {{"uid", "sa"},
                                  {"role", "superUser"},
                                  {"status", "active"},
                                  {"permissions", QVariantMap{{"canManageAdmins", true}}}});
    // Holds the permission, so its inactive status is the only thing that refuses it.
    put("empresas/E/members/off", {{"uid", "off"},
                                   {"role", "superUser"},
                                   {"status", "inactive"},
                                   {"permissions", QVariantMap{{"canManageAdmins", true}}}});
    struct Case {
        const char* actor;
        const char* empresa;
        const char* target;
        const char* expected;
    };
    // A null actor means signed out. The owner with a blank company or user gets the "no válido"
    // message, and a company that does not exist gives the same answer as a lack of rights.
    const Case cases[] = {
        {nullptr, "E", "t", "No hay usuario autenticado."},
        {"owner", " ", "t", "Empresa o usuario no válido."},
        {"owner", "E", "", "Empresa o usuario no válido."},
        {"su", "E", "t", "No tienes permisos para gestionar superusuarios."},
        {"off", "E", "t", "No tienes permisos para gestionar superusuarios."},
        {"stranger", "E", "t", "No tienes permisos para gestionar superusuarios."},
        {"owner", "missing", "t", "No tienes permisos para gestionar superusuarios."},
        {"sa", "E", "t", "ok"},
        {"boss", "E", "t", "ok"},
    };
    for (const Case& c : cases) {
        if (c.actor)
            signIn(c.actor);
        else
            signOut();
        // Taken before both calls, so one comparison at the end covers the refused grant and the
        // refused removal.
        const int commits = backend_->commits;
        EXPECT_EQ(failureOf(MembershipService::createOrUpdateSuperUserMembership(std::nullopt, std::nullopt, c.empresa,
                                                                                 c.target)),
                  QString(c.expected))
            << c.actor;
        EXPECT_EQ(failureOf(MembershipService::removeMembership(c.empresa, c.target)), QString(c.expected)) << c.actor;
        if (QString(c.expected) != "ok") {
            EXPECT_EQ(backend_->commits, commits) << "a refused call writes nothing";
        }
    }
}

TEST_F(MembershipTest, ActiveCompaniesFromProfileListAndCollectionGroup)
{
    // Of the four companies, P is listed and active, Stale is listed but inactive, Q is active but
    // not listed, and R is active with another role. P and Q are expected, so the list is checked
    // against the member documents and the collection group adds what it lacks.
    profile("u", {{"membershipCompanyIds", QVariantList{"P", "Stale"}}});
    put("empresas/P/members/u", {{"uid", "u"}, {"role", "superUser"}, {"status", "active"}});
    put("empresas/Stale/members/u", {{"uid", "u"}, {"role", "superUser"}, {"status", "inactive"}});
    put("empresas/Q/members/u", {{"uid", "u"}, {"role", "superUser"}, {"status", "active"}});
    put("empresas/R/members/u", {{"uid", "u"}, {"role", "admin"}, {"status", "active"}});
    signIn("u");
    EXPECT_EQ(run(MembershipService::getActiveMembershipCompanyIdsForUser(" u ")), (QStringList{"P", "Q"}));

    // Fails only the query across companies. Q was known through that query alone and drops out,
    // while P is still found through the profile, and the caller gets no exception.
    backend_->failQuery = [](const cloud::QuerySpec& q) { return q.collectionGroup; };
    EXPECT_EQ(run(MembershipService::getActiveMembershipCompanyIdsForUser("u")), QStringList{"P"});
}

TEST_F(MembershipTest, ListSortsByNameEmailOrUid)
{
    signIn("owner");
    put("empresas/E/members/z", {{"uid", "z"}, {"role", "superUser"}, {"status", "active"}, {"displayName", "bea"}});
    put("empresas/E/members/a", {{"uid", "a"}, {"role", "superUser"}, {"status", "active"}, {"email", "Carla@x"}});
    // Without a name or e-mail it sorts by the uid field, "AAA", and not by the document's id,
    // "m".
    put("empresas/E/members/m", {{"uid", "AAA"}, {"role", "superUser"}, {"status", "active"}});
    put("empresas/E/members/n", {{"uid", "n"}, {"role", "superUser"}, {"status", "inactive"}});
    QStringList uids;
    for (const CompanyMemberModel& m : run(MembershipService::listActiveSuperUsers(" E ")))
        uids.append(m.uid);
    // The sort keys are "AAA", "bea" and "Carla@x". A case-sensitive order would put "Carla@x"
    // before "bea", so this order shows that case is ignored; the inactive member is left out.
    EXPECT_EQ(uids, (QStringList{"AAA", "z", "a"}));
}

TEST_F(MembershipTest, ResolveByVerifiedEmailIgnoresCaseAndRefusesAmbiguity)
{
    // Only the verified lower-cased key finds a profile; an older profile
    // with just an "email" nobody verified is not found by it.
    signIn("owner");
    profile("u1", {{"email", "Ana.Perez@Example.com"}, {"emailLowercase", "ana.perez@example.com"}, {"nombre", "Ana"}});
    profile("u2", {{"email", "old@example.com"}});
    auto ana = run(MembershipService::resolveUserByEmail("E", "  ANA.perez@example.COM "));
    ASSERT_TRUE(ana.has_value());
    EXPECT_EQ(ana->uid, "u1");
    // The address comes back as the profile spells it, not as the lower-cased key that found it.
    EXPECT_EQ(ana->email, QString("Ana.Perez@Example.com"));
    EXPECT_EQ(ana->nombre, QString("Ana"));
    EXPECT_FALSE(run(MembershipService::resolveUserByEmail("E", "Old@Example.com")).has_value());

    // Now two profiles share one key, and the lookup answers with nobody instead of choosing one
    // of them.
    profile("u3", {{"email", "ANA.PEREZ@example.com"}, {"emailLowercase", "ana.perez@example.com"}});
    EXPECT_FALSE(run(MembershipService::resolveUserByEmail("E", "ana.perez@example.com")).has_value());
    EXPECT_FALSE(run(MembershipService::resolveUserByEmail("E", "  ")).has_value());
    EXPECT_FALSE(run(MembershipService::resolveUserByUid("E", "nobody")).has_value());
    // A lookup by uid needs no verified address, so the profile that the e-mail search could not
    // find is returned here.
    EXPECT_EQ(run(MembershipService::resolveUserByUid("E", " u2 "))->email, QString("old@example.com"));

    // Someone who may not manage E's super users reads nobody's profile.
    signIn("u1");
    EXPECT_THROW(run(MembershipService::resolveUserByUid("E", "u2")), AppException);
    EXPECT_THROW(run(MembershipService::resolveUserByEmail("E", "ana.perez@example.com")), AppException);
}

}  // namespace

/*
 * Runs the supervisor role service against the fixture's backend and checks the documents it
 * leaves behind. A promotion lists an account in the company's admins and the company in the
 * account's profile. Without an account it stays pending as an e-mail or worker id, until it is
 * cancelled, claimed after a login or activated from a worker's PIN session. Refusals are checked
 * by comparing commit counts or the whole company document. Races are staged through the backend's
 * failGet hook, which changes a document while the service is working on it.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/admin_role_service.h"

using namespace accesstest;

namespace {

class AdminRoleTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        // "boss" owns E and may manage its supervisors.
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"E"}}});
        put("empresas/E", {{"superAdminUid", "boss"}, {"admins", QVariantList{"boss"}}});
        signIn("boss");
        service_ = std::make_unique<AdminRoleService>();
    }

    // Reads the stored document again on each call, so a copy taken before an operation can be
    // compared with the state after it.
    QVariantMap empresa() { return read("empresas/E"); }

    std::unique_ptr<AdminRoleService> service_;
};

TEST_F(AdminRoleTest, NormalizeEmail)
{
    // Outer spaces go and case is folded. Text without an @, blank text and a missing value all
    // give no address, so callers have a single empty case to handle.
    EXPECT_EQ(AdminRoleService::normalizeEmail(QString("  Ana@Example.COM ")), QString("ana@example.com"));
    EXPECT_FALSE(AdminRoleService::normalizeEmail(QString("ana")).has_value());
    EXPECT_FALSE(AdminRoleService::normalizeEmail(QString("  ")).has_value());
    EXPECT_FALSE(AdminRoleService::normalizeEmail(std::nullopt).has_value());
}

TEST_F(AdminRoleTest, PromotionByAccountSetsRoleListsAndClearsPending)
{
    profile("u1", {{"rol", "owner"}, {"email", "Ana@X.com"}, {"empresasAdmin", QVariantList{"F"}}});
    // An inactive super administrator: promotion must neither lower his role nor switch him back
    // on.
    profile("u2", {{"rol", "superAdmin"}, {"activo", false}});
    profile("u3", {{"rol", "worker"}});
    put("empresas/E", {{"superAdminUid", "boss"}, {"pendingAdminEmails", QVariantList{"ana@x.com", "b@x.com"}},
                       {"pendingAdminWorkerIds", QVariantList{"w1"}}});

    // The uid and worker id arrive with spaces around them and must be trimmed before they are
    // stored, as "u1" and "w1".
    const auto result = run(service_->promoteWorkerToAdmin("E", QString("other@x.com"), QString("Ana"), QString(" u1 "),
                                                          QString(" w1 ")));
    EXPECT_TRUE(result.promoted);
    EXPECT_FALSE(result.pending);
    run(service_->promoteToAdmin("E", std::nullopt, std::nullopt, "u2", std::nullopt));
    run(service_->promoteToAdmin("E", QString(" New@X.com "), QString(" Nuevo "), "u3", std::nullopt));

    const QVariantMap e = empresa();
    EXPECT_EQ(texts(e.value("admins")), (QStringList{"u1", "u2", "u3"}));
    EXPECT_EQ(texts(e.value("adminWorkerIds")), QStringList{"w1"});
    EXPECT_EQ(texts(e.value("pendingAdminEmails")), QStringList{"b@x.com"}) << "the stored e-mail is the one cleared";
    EXPECT_TRUE(texts(e.value("pendingAdminWorkerIds")).isEmpty());

    const QVariantMap u1 = profileOf("u1");
    EXPECT_EQ(u1.value("rol").toString(), "owner") << "a stored owner role is kept";
    // E is added behind F, so promotion in one company does not take away the rights held in
    // another.
    EXPECT_EQ(texts(u1.value("empresasAdmin")), (QStringList{"F", "E"}));
    EXPECT_EQ(u1.value("email").toString(), "Ana@X.com");
    EXPECT_EQ(profileOf("u2").value("rol").toString(), "superAdmin");
    EXPECT_EQ(profileOf("u2").value("activo").toBool(), false);
    const QVariantMap u3 = profileOf("u3");
    // u3 had no stored address, so the typed one is saved, trimmed but with its capitals kept.
    EXPECT_EQ(u3.value("email").toString(), "New@X.com");
    EXPECT_FALSE(u3.contains("emailLowercase")) << "an address typed by an administrator is no lookup key";
    EXPECT_EQ(u3.value("nombre").toString(), "Nuevo");
    EXPECT_EQ(u3.value("rol").toString(), "admin");
}

TEST_F(AdminRoleTest, EveryListedUidGetsAnEntryWithOrWithoutProfile)
{
    profile("u1", {{"rol", "admin"}, {"nombre", "Ana"}, {"email", "ana@x.com"}});
    // "ghost" has no profile, and "a/b" cannot be one document id because the slash would split
    // its path. Both must still be listed, or an administrator could not see them to remove them.
    put("empresas/E", {{"superAdminUid", "boss"}, {"admins", QVariantList{"boss", "u1", "ghost", "a/b"}},
                       {"pendingAdminEmails", QVariantList{"p@x.com"}}, {"adminWorkerIds", QVariantList{"w9"}}});
    const CompanyAdminsOverview list = run(service_->listarAdministradores("E"));
    // The size is asserted fatally because the lines below index into the list, and its order must
    // follow that of the admins field.
    ASSERT_EQ(list.admins.size(), 4);
    EXPECT_EQ(list.admins[1].nombre, "Ana");
    EXPECT_FALSE(list.admins[2].hasProfile);
    EXPECT_EQ(list.admins[3].uid, "a/b");
    EXPECT_EQ(list.pendingEmails, QStringList{"p@x.com"});
    EXPECT_EQ(list.adminWorkerIds, QStringList{"w9"});
    // A uid without a profile can still be removed.
    run(service_->demoteFromAdmin(std::nullopt, "E", "ghost", std::nullopt));
    EXPECT_FALSE(texts(empresa().value("admins")).contains("ghost"));
}

TEST_F(AdminRoleTest, TypedUidWithoutAccountIsNotFoundAndWritesNothing)
{
    put("empresas/E", {{"superAdminUid", "boss"}});
    const int commits = backend_->commits;
    // Both entry points take a typed uid, so each is tried. The worker one also carries "w1",
    // which must not turn the failure into a pending promotion.
    for (const bool viaWorker : {false, true}) {
        try {
            if (viaWorker)
                run(service_->promoteWorkerToAdmin("E", std::nullopt, std::nullopt, QString("ghost"), QString("w1")));
            else
                run(service_->promoteToAdmin("E", std::nullopt, std::nullopt, "ghost", std::nullopt));
            FAIL() << "a uid without a profile must not be promoted";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), "not-found");
            EXPECT_EQ(e.message(), AdminRoleService::kCuentaNoEncontrada(QStringLiteral("es")));
        }
    }
    // The counter catches any commit, even one that left the documents checked below looking the
    // same.
    EXPECT_EQ(backend_->commits, commits);
    EXPECT_FALSE(exists("users/ghost/perfil/data"));
    EXPECT_TRUE(texts(empresa().value("admins")).isEmpty());
}

TEST_F(AdminRoleTest, PendingPromotionAndItsCancellation)
{
    // A blank uid counts as no account, so the call falls back to a pending promotion. The address
    // is stored normalized and the worker id is stored beside it.
    const auto result =
        run(service_->promoteWorkerToAdmin("E", QString("  Ana@X.COM "), std::nullopt, QString(" "), QString("w2")));
    EXPECT_TRUE(result.pending);
    EXPECT_FALSE(result.promoted);
    EXPECT_EQ(texts(empresa().value("pendingAdminEmails")), QStringList{"ana@x.com"});
    EXPECT_EQ(texts(empresa().value("pendingAdminWorkerIds")), QStringList{"w2"});

    try {
        // "no-at" is not an address and the worker id is blank, so nothing is left that could even
        // be kept as pending, and the call has to fail.
        run(service_->promoteWorkerToAdmin("E", QString("no-at"), std::nullopt, std::nullopt, QString(" ")));
        FAIL() << "nothing to promote";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "No se pudo resolver la cuenta o email del trabajador");
    }
    EXPECT_THROW(run(service_->promoteToAdmin("E", std::nullopt, std::nullopt, " ", std::nullopt)), AppException);

    run(service_->cancelPendingAdminPromotion(QString("ANA@x.com"), "E", QString(" w2 ")));
    EXPECT_TRUE(texts(empresa().value("pendingAdminEmails")).isEmpty());
    EXPECT_TRUE(texts(empresa().value("pendingAdminWorkerIds")).isEmpty());
}

TEST_F(AdminRoleTest, DemotionPaths)
{
    put("empresas/E", {{"superAdminUid", "boss"}, {"admins", QVariantList{"a1", "a2", "s1", "x"}},
                       {"adminWorkerIds", QVariantList{"w1"}}, {"pendingAdminEmails", QVariantList{"p@x.com"}}});
    // Taking E out leaves a blank and F twice, which must come back as F once. As a company
    // remains, a1 keeps the admin role.
    profile("a1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E", " ", "F", "F"}},
                   {"empresasTrabajo", QVariantList{"E"}}});
    // E is his only company, so the list ends empty and the role drops to worker.
    profile("a2", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
    // The spaces around the role must not hide that he is a super administrator, whose role
    // survives losing his last listed company.
    profile("s1", {{"rol", " superAdmin "}, {"empresasAdmin", QVariantList{"E"}}});

    run(service_->demoteFromAdmin(std::nullopt, "E", "a1", QString("w1")));
    run(service_->demoteFromAdmin(std::nullopt, "E", " a2 ", std::nullopt));
    run(service_->demoteFromAdmin(std::nullopt, "E", "s1", std::nullopt));
    run(service_->demoteFromAdmin(QString("P@X.com"), "E", "x", std::nullopt));  // no profile

    EXPECT_EQ(profileOf("a1").value("rol").toString(), "admin");
    EXPECT_EQ(texts(profileOf("a1").value("empresasAdmin")), QStringList{"F"});
    // Demotion takes away the supervisor's right only. He still works in E, so empresasTrabajo is
    // left alone.
    EXPECT_EQ(texts(profileOf("a1").value("empresasTrabajo")), QStringList{"E"});
    EXPECT_EQ(profileOf("a2").value("rol").toString(), "worker");
    EXPECT_EQ(profileOf("s1").value("rol").toString(), "superAdmin");
    EXPECT_FALSE(exists("users/x/perfil/data"));
    const QVariantMap e = empresa();
    EXPECT_TRUE(texts(e.value("admins")).isEmpty());
    EXPECT_TRUE(texts(e.value("adminWorkerIds")).isEmpty());
    EXPECT_TRUE(texts(e.value("pendingAdminEmails")).isEmpty());
}

TEST_F(AdminRoleTest, DemotionDoesNotOverwriteAPromotionCommittedMeanwhile)
{
    profile("a1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
    // Another device adds company G between the demotion's read and its
    // commit: the first attempt aborts and the retry keeps G.
    bool raced = false;
    // The hook sees the path of each read, and returning false lets that read go on. The flag is
    // raised before the write so that the retry, which reads the same profile again, does not set
    // off another conflict.
    backend_->failGet = [&](const QString& path) {
        if (path == "users/a1/perfil/data" && !raced) {
            raced = true;
            testsupport::run(db_->doc(path).set({{"empresasAdmin", cloud::FieldValue::arrayUnion({"G"})}},
                                                cloud::SetOptions::merge()));
        }
        return false;
    };
    run(service_->demoteFromAdmin(std::nullopt, "E", "a1", std::nullopt));
    // From the first read, [E], the demotion would have stored an empty list and the worker role.
    // Read again, the list is [E, G], so G stays and the role remains admin.
    EXPECT_EQ(texts(profileOf("a1").value("empresasAdmin")), QStringList{"G"});
    EXPECT_EQ(profileOf("a1").value("rol").toString(), "admin");
}

TEST_F(AdminRoleTest, CallsWithoutTheRightWriteNothing)
{
    // "sup" claims E in his own profile, but the company does not list him, and "rival" is a super
    // administrator of another company. Neither profile gives a right over E.
    profile("sup", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
    profile("rival", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"Other"}}});
    profile("target", {{"rol", "worker"}});
    // "su" has no profile here. His right comes from an active member document with
    // canManageAdmins.
    put("empresas/E/members/su", {{"uid", "su"}, {"role", "superUser"}, {"status", "active"},
                                  {"permissions", QVariantMap{{"canManageAdmins", true}}}});
    const QVariantMap before = empresa();

    struct Actor {
        const char* uid;
        bool allowed;
    };
    // "su" stays last because his calls may change E. After them the company would no longer equal
    // the copy in "before", and a refused actor checked later would fail wrongly.
    const Actor actors[] = {{"sup", false}, {"rival", false}, {"nobody", false}, {"su", true}};
    for (const Actor& a : actors) {
        signIn(a.uid);
        const int commits = backend_->commits;
        // The calls are wrapped in functions so that each task is created only when its turn
        // comes, under the actor signed in at that moment.
        const std::function<QCoro::Task<>()> calls[] = {
            [&]() -> QCoro::Task<> {
                // This promotion returns a result while the other calls return nothing, so a small
                // coroutine awaits it and drops the result to fit the common type.
                co_await service_->promoteWorkerToAdmin("E", QString("t@x.com"), std::nullopt, std::nullopt,
                                                       std::nullopt);
            },
            [&]() { return service_->promoteToAdmin("E", std::nullopt, std::nullopt, "target", std::nullopt); },
            [&]() { return service_->demoteFromAdmin(std::nullopt, "E", "boss", std::nullopt); },
            [&]() { return service_->cancelPendingAdminPromotion(QString("t@x.com"), "E", std::nullopt); },
        };
        for (const auto& call : calls) {
            if (a.allowed) {
                EXPECT_NO_THROW(run(call())) << a.uid;
                continue;
            }
            try {
                run(call());
                // A non-fatal failure lets the remaining calls and actors run, so one report shows
                // every call that got through.
                ADD_FAILURE() << a.uid << " was allowed";
            } catch (const AppException& e) {
                EXPECT_EQ(e.message(), AdminRoleService::kSinPermiso(QStringLiteral("es")));
                EXPECT_EQ(e.code(), "permission-denied");
            }
        }
        if (!a.allowed) {
            EXPECT_EQ(backend_->commits, commits) << a.uid;
            EXPECT_EQ(empresa(), before) << a.uid;
            EXPECT_EQ(profileOf("target").value("rol").toString(), "worker");
        }
    }
}

TEST_F(AdminRoleTest, ClaimByVerifiedEmailOnly)
{
    put("empresas/E", {{"superAdminUid", "boss"}, {"pendingAdminEmails", QVariantList{"ana@x.com"}}});
    // F also invites another address, which must still be pending after ana's claim.
    put("empresas/F", {{"pendingAdminEmails", QVariantList{"ana@x.com", "z@x.com"}}});
    profile("u1", {{"rol", "worker"}, {"nombre", ""}});

    // Unverified address, another account's uid, nothing to claim with.
    signIn("u1", "Ana@X.com", false);
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(QString("ana@x.com"), QString("Ana"), "u1")).isEmpty());
    signIn("intruder", "ana@x.com", true);
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(QString("ana@x.com"), QString("Ana"), "u1")).isEmpty());
    signIn("u1", "ana@x.com", true);
    // The account is verified, but the address passed in is not the account's own, so the
    // parameter alone cannot claim an invitation.
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(QString("other@x.com"), QString("Ana"), "u1")).isEmpty());
    // Without an address or a worker id, or with a blank uid, there is nothing to look up, and the
    // claim must end before its first read.
    const int reads = backend_->reads;
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(std::nullopt, QString("Ana"), "u1")).isEmpty());
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(QString("ana@x.com"), QString("Ana"), " ")).isEmpty());
    EXPECT_EQ(backend_->reads, reads);
    EXPECT_EQ(profileOf("u1").value("rol").toString(), "worker");

    signIn("u1", "Ana@X.com", true);
    EXPECT_EQ(run(service_->claimPendingAdminInvitations(QString(" ANA@x.com "), QString(" Ana "), "u1")),
              (QStringList{"E", "F"}));
    const QVariantMap u1 = profileOf("u1");
    EXPECT_EQ(u1.value("rol").toString(), "admin");
    EXPECT_EQ(texts(u1.value("empresasAdmin")), (QStringList{"E", "F"}));
    EXPECT_EQ(texts(u1.value("empresasTrabajo")), (QStringList{"E", "F"}));
    // The stored name was empty, so the one passed in fills it, trimmed.
    EXPECT_EQ(u1.value("nombre").toString(), "Ana");
    EXPECT_EQ(u1.value("email").toString(), "ana@x.com");
    EXPECT_EQ(texts(read("empresas/F").value("pendingAdminEmails")), QStringList{"z@x.com"});
    EXPECT_EQ(texts(read("empresas/F").value("admins")), QStringList{"u1"});
}

TEST_F(AdminRoleTest, InvitationCancelledBeforeTheClaimCommitsIsNotClaimed)
{
    put("empresas/E", {{"pendingAdminEmails", QVariantList{"ana@x.com"}}});
    put("empresas/F", {{"pendingAdminEmails", QVariantList{"ana@x.com"}}});
    signIn("u1", "ana@x.com", true);
    // The administrator of F cancels after the claim found the invitation.
    bool cancelled = false;
    // The first direct read of F removes the invitation. The claim must decide by what it finds
    // when it commits, not by the earlier search, and must go on with E.
    backend_->failGet = [&](const QString& path) {
        if (path == "empresas/F" && !cancelled) {
            cancelled = true;
            testsupport::run(db_->doc(path).set({{"pendingAdminEmails", cloud::FieldValue::arrayRemove({"ana@x.com"})}},
                                                cloud::SetOptions::merge()));
        }
        return false;
    };
    EXPECT_EQ(run(service_->claimPendingAdminInvitations(QString("ana@x.com"), std::nullopt, "u1")), QStringList{"E"});
    // The profile and the company have to agree: a claim that failed for F may not leave F among
    // the account's companies either.
    EXPECT_EQ(texts(profileOf("u1").value("empresasAdmin")), QStringList{"E"});
    EXPECT_FALSE(texts(read("empresas/F").value("admins")).contains("u1"));
}

TEST_F(AdminRoleTest, ClaimByWorkerIdNeedsTheWorkerDocumentToNameTheAccount)
{
    put("empresas/E", {{"pendingAdminWorkerIds", QVariantList{"w1"}}});
    put("empresas/F", {{"pendingAdminWorkerIds", QVariantList{"w1"}}});
    // The worker document may name the account by its address, compared without regard to case. In
    // F the worker with the same id belongs to someone else, so the id alone is no proof.
    put("empresas/E/trabajadores/w1", {{"uid", "Ana@X.com"}});
    put("empresas/F/trabajadores/w1", {{"uid", "someone-else"}});
    signIn("u1", "ana@x.com", true);

    // With a company id only that company is looked at.
    EXPECT_TRUE(run(service_->claimPendingAdminInvitations(std::nullopt, std::nullopt, "u1", QString("F"), QString("w1")))
                    .isEmpty());
    // With no company given, both companies that invite w1 are considered, and only E's worker
    // document names this account.
    EXPECT_EQ(run(service_->claimPendingAdminInvitations(std::nullopt, std::nullopt, "u1", std::nullopt, QString("w1"))),
              QStringList{"E"});
    EXPECT_EQ(texts(read("empresas/E").value("adminWorkerIds")), QStringList{"w1"});
    EXPECT_TRUE(texts(read("empresas/E").value("pendingAdminWorkerIds")).isEmpty());
    EXPECT_EQ(texts(read("empresas/F").value("pendingAdminWorkerIds")), QStringList{"w1"});
    // No address was passed in, so none is written to the profile: the field is either absent or
    // an explicit null.
    EXPECT_TRUE(profileOf("u1").value("email").isNull() || cloud::isNullValue(profileOf("u1").value("email")));
}

TEST_F(AdminRoleTest, WorkerLoginActivationNeedsTheInvitedVerifiedAccountAndAnActiveWorker)
{
    put("empresas/E", {{"pendingAdminWorkerIds", QVariantList{"w1"}}, {"pendingAdminEmails", QVariantList{"Ana@X.com"}}});
    put("empresas/E/trabajadores/w1", {{"uid", "u9"}, {"activo", true}});
    // This worker has no activo field, and the activation at the end succeeds for him, so a
    // missing field counts as active.
    put("empresas/E/trabajadores/w3", {{"uid", "ana@x.com"}});
    put("empresas/E/trabajadores/off", {{"uid", "ana@x.com"}, {"activo", false}});
    put("empresas/E/trabajadores/w4", {{"uid", "otra@x.com"}, {"activo", true}});
    const QVariantMap before = empresa();

    // Refused, nothing written: nobody signed in, an unverified or another
    // address, an identifier that is no address, a worker that does not
    // exist or is inactive, a blank company; and the invitation taken for
    // another worker than the one it names, or outside that worker's own
    // PIN session on this device.
    const struct {
        const char* label;
        const char* uid;  // nullptr: signed out
        const char* accountEmail;
        bool verified;
        std::optional<QString> identifier;
        const char* empresa;
        const char* worker;
        const char* session;  // the PIN session's worker of `empresa` ("" none)
    } refused[] = {
        {"signed out", nullptr, "", false, QString("ana@x.com"), "E", "w3", "w3"},
        {"unverified e-mail", "u1", "ana@x.com", false, QString("ana@x.com"), "E", "w3", "w3"},
        {"someone else's address", "u2", "eve@x.com", true, QString("ana@x.com"), "E", "w3", "w3"},
        {"uid as identifier", "u9", "u9@x.com", true, QString("u9"), "E", "w1", "w1"},
        {"no identifier", "u9", "u9@x.com", true, std::nullopt, "E", "w1", "w1"},
        {"no such worker", "u1", "ana@x.com", true, QString("ana@x.com"), "E", "w404", "w404"},
        {"inactive worker", "u1", "ana@x.com", true, QString("ana@x.com"), "E", "off", "off"},
        {"blank company", "u1", "ana@x.com", true, QString("ana@x.com"), " ", "w3", "w3"},
        {"no PIN session", "u1", "ana@x.com", true, QString("ana@x.com"), "E", "w3", ""},
        {"another worker's session", "u1", "ana@x.com", true, QString("ana@x.com"), "E", "w3", "w1"},
        {"a worker who is another account's", "u1", "ana@x.com", true, QString("ana@x.com"), "E", "w4", "w4"},
    };
    for (const auto& r : refused) {
        if (r.uid)
            signIn(r.uid, r.accountEmail, r.verified);
        else
            signOut();
        // Clears the session of the previous row, so a row with an empty session really runs
        // without one.
        AuthProvider::resetForTesting();
        if (*r.session) {
            AuthProvider::workerId = QString::fromLatin1(r.session);
            // The session takes the row's own company, even the blank one. That row is then
            // refused for the blank company and not for a session that does not match.
            AuthProvider::empresaId = QString::fromLatin1(r.empresa);
        }
        EXPECT_FALSE(run(service_->activatePendingWorkerSupervisorAccess(r.identifier, r.empresa, r.worker)))
            << r.label;
        // The whole document is compared, so a refusal that had already removed the pending entry
        // would show up.
        EXPECT_EQ(empresa(), before) << r.label;
    }

    signIn("u1", "Ana@X.com", true);
    AuthProvider::workerId = QStringLiteral("w3");
    AuthProvider::empresaId = QStringLiteral("E");
    // All conditions hold at once: a verified account, its own address apart from case and spaces,
    // a worker document naming it, and that worker's PIN session in E.
    EXPECT_TRUE(run(service_->activatePendingWorkerSupervisorAccess(QString(" ana@x.com"), "E", "w3")));
    const QVariantMap e = empresa();
    EXPECT_EQ(texts(e.value("adminWorkerIds")), QStringList{"w3"});
    EXPECT_EQ(texts(e.value("pendingAdminWorkerIds")), QStringList{"w1"}) << "another worker's invitation stays";
    EXPECT_TRUE(texts(e.value("pendingAdminEmails")).isEmpty());
    // Activation gives the right to the worker id, not to the account, so the uid must not appear
    // among admins.
    EXPECT_FALSE(e.contains("admins") && texts(e.value("admins")).contains("u1"));
}

TEST_F(AdminRoleTest, IdentityResolution)
{
    profile("u1", {{"email", "Ana@X.com"}, {"emailLowercase", "ana@x.com"}});
    // This profile's id equals a worker id, which is the fallback used when no identifier is
    // given.
    profile("w5", {{"email", " w5@x.com "}});
    struct Case {
        const char* workerId;
        std::optional<QString> identifier;
        std::optional<QString> uid;
        std::optional<QString> email;
        bool isUid;
    };
    // An identifier with an @ is looked up as an address and comes back trimmed with its capitals,
    // even if no account has it. One without an @ is taken as a uid as it stands. Without an
    // identifier the worker id is tried as a uid, so " w5 " finds its profile and "w6" finds
    // nothing.
    const Case cases[] = {
        {"", QString(" ANA@x.com "), QString("u1"), QString("ANA@x.com"), false},
        {"", QString("nobody@x.com"), std::nullopt, QString("nobody@x.com"), false},
        {"w", QString(" acc-1 "), QString("acc-1"), std::nullopt, true},
        {" w5 ", std::nullopt, QString("w5"), QString("w5@x.com"), false},
        {"w6", QString(" "), std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto r = run(service_->resolveWorkerIdentity("E", c.workerId, c.identifier));
        EXPECT_EQ(r.uid, c.uid) << c.workerId << c.identifier.value_or("-").toStdString();
        EXPECT_EQ(r.email, c.email) << c.workerId;
        EXPECT_EQ(r.identifierIsUid, c.isUid) << c.workerId;
    }
    const int reads = backend_->reads;
    run(service_->resolveWorkerIdentity("E", "w", QString("acc-1")));
    EXPECT_EQ(backend_->reads, reads + 1) << "a uid identifier reads only the company, for the right";

    // A profile whose address nobody verified is never found by it.
    profile("u7", {{"email", "eve@x.com"}});
    // The profile has an email but no emailLowercase. The search goes by the second field, so an
    // address that was merely typed in does not link to an account.
    EXPECT_FALSE(run(service_->resolveUserIdentityByEmail("E", "eve@x.com")).hasLinkedIdentity());
    profile("u2", {{"email", "ana@x.com"}, {"emailLowercase", "ana@x.com"}});
    // Two accounts now share the lookup key. Picking either could give rights to the wrong person,
    // so no identity is returned.
    EXPECT_FALSE(run(service_->resolveUserIdentityByEmail("E", "ana@x.com")).hasLinkedIdentity()) << "two profiles";

    // Only someone who chooses this company's supervisors may look.
    signIn("sup");
    put("empresas/E", {{"superAdminUid", "boss"}, {"admins", QVariantList{"boss", "sup"}}});
    // Being listed in admins makes "sup" a supervisor of E, but that does not include the right to
    // choose others, so the lookup throws.
    EXPECT_THROW(run(service_->resolveUserIdentityByEmail("E", "ana@x.com")), AppException);
}

}  // namespace

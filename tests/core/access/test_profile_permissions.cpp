/*
 * Checks who may change a user's profile and what rights a person has in a company. The first
 * group saves profiles through FirestoreSyncService, where the signed-in account, the stored
 * profile and the requested one together decide the outcome. The second feeds CompanyPermissions
 * with profiles and memberships directly, without a store. The third asks PermissionService, which
 * reads the session, the profile, the company and the member document and combines what they
 * grant. Rights are compared as a string with one digit per flag, so a row shows the complete set
 * and an extra right fails as surely as a missing one.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/company_permissions.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"

using namespace accesstest;

namespace {

// ---- guardarUsuario ----

class GuardarUsuarioTest : public AccessTest {
protected:
    // The profile to be saved, with capitals in its e-mail. Fields not set here keep the values of
    // UserModel::empty().
    UserModel modelo(const QString& uid, UserRole rol = UserRole::worker)
    {
        UserModel u = UserModel::empty();
        u.uid = uid;
        u.email = "Ana@Example.com";
        u.nombre = "Ana";
        u.rol = rol;
        return u;
    }

    // Joins the code and the message, so a table row pins both; "accepted" stands for a save that
    // went through.
    QString refusalOf(const UserModel& u)
    {
        try {
            run(FirestoreSyncService::guardarUsuario(u));
        } catch (const AppException& e) {
            return e.code() + ": " + e.message();
        }
        return "accepted";
    }
};

TEST_F(GuardarUsuarioTest, WritesOwnProfileWithNormalisedEmailAndKeepsOtherKeys)
{
    // The account's address is in lower case and the model's is not, so the save succeeds only if
    // the two are compared without regard to case.
    signIn("u1", "ana@example.com");
    // The model sets no fcmToken, so this key shows whether a save merges into the document or
    // replaces it.
    profile("u1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"e1", "e2"}}, {"fcmToken", "tok"}});
    UserModel u = modelo("u1", UserRole::admin);
    u.empresasAdmin = {"e1"};  // leaving a company is the user's own choice
    run(FirestoreSyncService::guardarUsuario(u));

    const QVariantMap stored = profileOf("u1");
    EXPECT_EQ(stored.value("email").toString(), "Ana@Example.com");
    EXPECT_EQ(stored.value("emailLowercase").toString(), "ana@example.com");
    EXPECT_EQ(stored.value("rol").toString(), "admin");
    EXPECT_EQ(texts(stored.value("empresasAdmin")), QStringList{"e1"});
    EXPECT_EQ(stored.value("fcmToken").toString(), "tok");
    // The check for the key itself tells a null that was written from a field that was never
    // written.
    EXPECT_TRUE(cloud::isNullValue(stored.value("telefono")) && stored.contains("telefono"));
}

TEST_F(GuardarUsuarioTest, RefusedWritesChangeNothing)
{
    // The stored profile has the same role and administered company as the model the loop builds,
    // so a refusal can come only from the one thing a row changes or from who is signed in.
    profile("u1", {{"rol", "admin"}, {"email", "ana@example.com"}, {"empresasAdmin", QVariantList{"e1"}}});
    const QVariantMap before = profileOf("u1");

    struct Case {
        const char* label;
        // Takes the model by value and returns the changed copy, so no row affects another.
        std::function<UserModel(UserModel)> change;
        const char* uidSignedIn;
        const char* expected;
    };
    // A null uid means signed out. The first two rows leave the model as it is and vary only the
    // session; the others are the profile's own user asking for one thing more than is stored.
    const Case cases[] = {
        {"signed out", [](UserModel u) { return u; }, nullptr, "unauthenticated: Usuario no autenticado"},
        {"another account's profile", [](UserModel u) { return u; }, "intruder",
         "permission-denied: No tienes permisos para modificar el perfil de otro usuario"},
        {"raises its role", [](UserModel u) { u.rol = UserRole::superAdmin; return u; }, "u1",
         "permission-denied: El rol y las empresas del perfil no se pueden ampliar desde aquí"},
        {"adds an administered company", [](UserModel u) { u.empresasAdmin = {"e1", "other"}; return u; }, "u1",
         "permission-denied: El rol y las empresas del perfil no se pueden ampliar desde aquí"},
        {"adds a work company", [](UserModel u) { u.empresasTrabajo = {"other"}; return u; }, "u1",
         "permission-denied: El rol y las empresas del perfil no se pueden ampliar desde aquí"},
        {"takes someone else's e-mail", [](UserModel u) { u.email = "boss@example.com"; return u; }, "u1",
         "permission-denied: El email del perfil no coincide con el de la cuenta"},
    };
    for (const Case& c : cases) {
        if (c.uidSignedIn)
            signIn(c.uidSignedIn, "ana@example.com");
        else
            signOut();
        UserModel u = modelo("u1", UserRole::admin);
        u.empresasAdmin = {"e1"};
        EXPECT_EQ(refusalOf(c.change(u)), QString(c.expected)) << c.label;
        // Compares the complete document, so a write made before the refusal would show in any
        // field.
        EXPECT_EQ(profileOf("u1"), before) << c.label;
    }
}

TEST_F(GuardarUsuarioTest, NewProfileIsWorkerUnlessFirstOwnerSettingNamesVerifiedEmail)
{
    // The address matches the setting once blanks and case are ignored, but it is not verified, so
    // the role must still be refused.
    signIn("u1", "owner@example.com", /*verified=*/false);
    put("app_config/bootstrap", {{"bootstrapEnabled", true}, {"initialOwnerEmail", " Owner@Example.com "}});
    UserModel u = modelo("u1", UserRole::superAdmin);
    u.email = "owner@example.com";
    EXPECT_EQ(refusalOf(u), "permission-denied: El rol y las empresas del perfil no se pueden ampliar desde aquí");
    // The refusal comes before any write: not even an empty profile is left behind.
    EXPECT_FALSE(exists("users/u1/perfil/data"));

    // Seventeen characters are the length of "permission-denied". Only the code is compared,
    // because this model also carries an address other than the account's and either reason would
    // refuse it.
    EXPECT_EQ(refusalOf(modelo("u1", UserRole::admin)).left(17), "permission-denied");

    // The same account and the same model as above; the verified address is the only difference,
    // and it turns the refusal into an accepted save.
    signIn("u1", "owner@example.com", true);
    EXPECT_EQ(refusalOf(u), "accepted");
    EXPECT_EQ(profileOf("u1").value("rol").toString(), "superAdmin");

    // An account the setting does not name can still create its own profile, as a worker.
    signIn("u2", "worker@example.com", true);
    UserModel w = modelo("u2");
    w.email = "worker@example.com";
    EXPECT_EQ(refusalOf(w), "accepted");
    EXPECT_EQ(profileOf("u2").value("rol").toString(), "worker");
}

// A push token or an account link writes a stub profile before the first
// sign-in finishes; the first owner named by the operators still becomes
// owner over it, and nobody else does. The e-mail becomes a lookup key only
// when verified.
TEST_F(GuardarUsuarioTest, FirstOwnerBootstrapWorksOverAStubProfile)
{
    put("app_config/bootstrap", {{"bootstrapEnabled", true}, {"initialOwnerEmail", "owner@example.com"}});
    // u1 and u2 have the same stub with no role and no company, so only the address decides
    // between them. u3 has the right address later on, but already works for a company.
    profile("u1", {{"fcmToken", "tok"}});
    profile("u2", {{"fcmToken", "tok"}});
    profile("u3", {{"rol", "worker"}, {"empresasTrabajo", QVariantList{"E"}}});

    signIn("u2", "other@example.com", true);
    UserModel other = modelo("u2", UserRole::superAdmin);
    other.email = "other@example.com";
    EXPECT_EQ(refusalOf(other).left(17), "permission-denied");

    signIn("u3", "owner@example.com", true);
    UserModel withCompanies = modelo("u3", UserRole::superAdmin);
    withCompanies.email = "owner@example.com";
    // Repeats the company already stored, so the request adds none and the raised role is all
    // there is to refuse.
    withCompanies.empresasTrabajo = {"E"};
    EXPECT_EQ(refusalOf(withCompanies).left(17), "permission-denied") << "only a profile with no company yet";

    // The account spells the address with a capital, while the setting and the model do not; the
    // match must ignore case here too.
    signIn("u1", "Owner@Example.com", true);
    UserModel u = modelo("u1", UserRole::superAdmin);
    u.email = "owner@example.com";
    EXPECT_EQ(refusalOf(u), "accepted");
    EXPECT_EQ(profileOf("u1").value("rol").toString(), "superAdmin");
    // Becoming owner is written over the stub and keeps the push token it held.
    EXPECT_EQ(profileOf("u1").value("fcmToken").toString(), "tok");
    EXPECT_EQ(profileOf("u1").value("emailLowercase").toString(), "owner@example.com");

    signIn("u2", "other@example.com", false);
    // Asking for no more than the worker role, the same account is accepted even with an
    // unverified address.
    other.rol = UserRole::worker;
    EXPECT_EQ(refusalOf(other), "accepted");
    EXPECT_EQ(profileOf("u2").value("emailLowercase").toString(), "") << "unverified: no lookup key";
}

// ---- CompanyPermissions ----

UserModel user(UserRole rol, QStringList admin)
{
    return UserModel::empty().copyWith(rol, admin, QStringList{});
}

// One digit per flag, in the order of flags(). For example, "01111010000000000" has the second to
// fifth and the seventh digit set: isCompanyAdmin, viewWorkers, viewRecords, approve and
// editWorkers. That is the supervision set which comes back in the rows below.
QString flagText(const CompanyPermissions& p)
{
    QString s;
    for (bool f : p.flags())
        s += f ? '1' : '0';
    return s;
}

// Flag order: isSuperAdmin, isCompanyAdmin, viewWorkers, viewRecords,
// approve, createWorkers, editWorkers, activate, delete, reorder,
// bulkApprove, editRecords, viewCategories, manageCategories, manageAdmins,
// editSettings, createCompanies.
TEST(CompanyPermissionsTable, ForUser)
{
    struct Case {
        const char* label;
        std::optional<UserModel> u;
        const char* empresa;
        const char* flags;
    };
    // The list of companies decides more than the role does: an admin with no company gets
    // nothing, while a worker listed for A gets the same supervision as an admin of A. A super
    // admin outside his companies, or with no company chosen, keeps only the first and the last
    // flag, isSuperAdmin and createCompanies. The blanks in " A " must not prevent the match.
    const Case cases[] = {
        {"nobody", std::nullopt, "A", "00000000000000000"},
        {"worker", user(UserRole::worker, {}), "A", "00000000000000000"},
        {"admin of A in A", user(UserRole::admin, {"A"}), " A ", "01111010000000000"},
        {"admin of A in B", user(UserRole::admin, {"A"}), "B", "00000000000000000"},
        {"admin without companies", user(UserRole::admin, {}), "A", "00000000000000000"},
        {"super admin of A in A", user(UserRole::superAdmin, {"A"}), "A", "11111111111111111"},
        {"super admin of A in B", user(UserRole::superAdmin, {"A"}), "B", "10000000000000001"},
        {"super admin, no company", user(UserRole::superAdmin, {"A"}), "", "10000000000000001"},
        {"worker listed in empresasAdmin", user(UserRole::worker, {"A"}), "A", "01111010000000000"},
    };
    // Converted to std::string so that the comparison is by content and a failure prints both
    // strings of digits.
    for (const Case& c : cases)
        EXPECT_EQ(flagText(CompanyPermissions::forUser(c.u, QString(c.empresa))).toStdString(), c.flags) << c.label;
}

TEST(CompanyPermissionsTable, ForMembership)
{
    struct Case {
        const char* label;
        QVariantMap permissions;
        const char* flags;
    };
    // These four are switched off by name because a permission that is missing takes its default,
    // and the defaults grant a good deal. The others can be left out: the "all false" row shows
    // that they grant nothing when absent.
    const QVariantMap none{{"canManageWorkers", false}, {"canApproveRecords", false}, {"canViewReports", false},
                           {"canViewTeamLocations", false}};
    // Adds one permission to the empty set, so all the digits of a row come from that key.
    auto with = [&](const char* key) {
        QVariantMap m = none;
        m.insert(key, true);
        return m;
    };
    // The defaults row is the union of three others: canViewReports gives viewRecords;
    // canApproveRecords gives that plus approve, bulkApprove and editRecords; canManageWorkers
    // gives viewWorkers, createWorkers, editWorkers, activate, reorder and viewCategories.
    // Together they make "00111111011110000". No membership row sets isSuperAdmin, isCompanyAdmin
    // or delete.
    const Case cases[] = {
        {"defaults", {}, "00111111011110000"},
        {"all false", none, "00000000000000000"},
        {"only canViewReports", with("canViewReports"), "00010000000000000"},
        {"only canApproveRecords", with("canApproveRecords"), "00011000001100000"},
        {"only canManageWorkers", with("canManageWorkers"), "00100111010010000"},
        {"only canManageCategories", with("canManageCategories"), "00000000000011000"},
        {"only canManageAdmins", with("canManageAdmins"), "00000000000000100"},
        {"only canEditCompanySettings", with("canEditCompanySettings"), "00000000000000010"},
        {"only canCreateCompanies", with("canCreateCompanies"), "00000000000000001"},
        {"locations and billing grant nothing", [&] {
             QVariantMap m = none;
             m.insert("canViewTeamLocations", true);
             m.insert("canManageBilling", true);
             return m;
         }(), "00000000000000000"},
    };
    // Role and status are fixed to an active super user, so the rows differ in their permissions
    // alone.
    for (const Case& c : cases) {
        const CompanyMemberModel m = CompanyMemberModel::fromMap(
            "u", {{"role", "superUser"}, {"status", "active"}, {"permissions", c.permissions}});
        EXPECT_EQ(flagText(CompanyPermissions::forMembership(m)).toStdString(), c.flags) << c.label;
    }
}

// ---- PermissionService ----

class PermissionServiceTest : public AccessTest {
protected:
    QString flagsIn(const QString& empresa) { return flagText(run(PermissionService::getCompanyPermissions(empresa))); }
};

// No account signs in here; the rights come from a worker's session remembered in AuthProvider.
// Each step changes one fact in the store and asks again, so an answer kept from an earlier call
// would fail the test.
TEST_F(PermissionServiceTest, RememberedSupervisorSessionNeedsTheStoreToConfirmIt)
{
    // The worker is active and an admin in both companies, so the only reason for B to refuse is
    // that the session names A.
    put("empresas/A", {{"adminWorkerIds", QVariantList{"w1"}}});
    put("empresas/B", {{"adminWorkerIds", QVariantList{"w1"}}});
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
    put("empresas/B/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});
    AuthProvider::workspaceAdminDisponible = true;
    AuthProvider::empresaId = "A";
    AuthProvider::workerId = "w1";

    EXPECT_EQ(flagsIn("A"), "01111010000000000");
    EXPECT_EQ(flagsIn("B"), "00000000000000000") << "the session is for A only";

    // Demoted meanwhile on another device: the preferences alone grant nothing.
    put("empresas/A", {{"adminWorkerIds", QVariantList{}}});
    EXPECT_EQ(flagsIn("A"), "00000000000000000");

    // A worker deactivated meanwhile is no session at all.
    put("empresas/A", {{"adminWorkerIds", QVariantList{"w1"}}});
    // The admin list was restored just before, which leaves the inactive worker as the only reason
    // for the refusal.
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", false}});
    EXPECT_EQ(flagsIn("A"), "00000000000000000");
    // Active again, so that the next step can fail only through the company that cannot be read.
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}});

    // And a company that cannot be read confirms nothing.
    backend_->failGet = [](const QString& path) { return path == "empresas/A"; };
    // The failed read ends in no rights and not in an exception, so the caller needs no handling
    // of its own.
    EXPECT_EQ(flagsIn("A"), "00000000000000000");
}

// Owner rights come only from the company's own ownership keys; a profile's
// role and lists (which promotion fills) give at most supervision. Every
// account may create a company (it owns that one and gains nothing else).
TEST_F(PermissionServiceTest, ProfileCompanyListsAndMemberships)
{
    // The companies differ in how u1 relates to them: A is listed in his profile, O names him as
    // owner, and X has no link to him until a member document is added.
    signIn("u1");
    profile("u1", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A"}}});
    put("empresas/A", {{"nombre", "listed"}});
    put("empresas/O", {{"ownerUid", "u1"}});
    put("empresas/X", {{"nombre", "otra"}});
    // The supervision set plus createCompanies, the last digit. The profile says superAdmin, yet
    // the first digit stays 0.
    EXPECT_EQ(flagsIn("A"), "01111010000000001") << "a listed company is supervised, not owned";
    EXPECT_EQ(flagsIn("O"), "11111111111111111") << "owner keys confirm the company";
    EXPECT_EQ(flagsIn("X"), "00000000000000001") << "the role alone opens no other company";
    // A company that does not exist is no error; it gives what a company without any link gives.
    EXPECT_EQ(flagsIn("missing"), "00000000000000001");

    // Empties the profile's own list, so the rights in P can come only from the "admins" list of
    // the company.
    profile("u1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{}}});
    put("empresas/P", {{"admins", QVariantList{"u1"}}});
    EXPECT_EQ(flagsIn("P"), "01111010000000001") << "promoted by the company's list";
    EXPECT_EQ(flagsIn("X"), "00000000000000001");

    profile("u1", {{"rol", "worker"}});
    // The status has blanks around it and must still count as active. Only canViewReports is on,
    // which adds viewRecords to the right to create companies.
    put("empresas/X/members/u1", {{"role", "superUser"}, {"status", " active "},
                                   {"permissions", QVariantMap{{"canManageWorkers", false},
                                                               {"canApproveRecords", false},
                                                               {"canViewReports", true}}}});
    // Must exist before the call, since the lines it is asked for are written while the
    // permissions are read.
    TraceCapture trace;
    EXPECT_EQ(flagsIn("X"), "00010000000000001");
    EXPECT_TRUE(trace.contains("TRACE Firestore GET empresas/X/members/u1 PermissionService.getCompanyPermissions"));
    EXPECT_TRUE(trace.contains("TRACE Firestore OK empresas/X/members/u1 exists=true"));

    // An inactive super user and then an active member with another role: the membership needs
    // both the role and the status to grant anything.
    put("empresas/X/members/u1", {{"role", "superUser"}, {"status", "inactive"}});
    EXPECT_EQ(flagsIn("X"), "00000000000000001");
    put("empresas/X/members/u1", {{"role", "viewer"}, {"status", "active"}});
    EXPECT_EQ(flagsIn("X"), "00000000000000001");

    backend_->failGet = [](const QString& path) { return path.contains("/members/"); };
    EXPECT_EQ(flagsIn("X"), "00000000000000001") << "a failed membership read is not an error";
    // A failed profile read withholds what the profile would have granted.
    profile("u1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
    // Takes the place of the membership failure above, so from here on only reads of profiles
    // fail.
    backend_->failGet = [](const QString& path) { return path.startsWith("users/"); };
    // The profile just stored lists A and would have given supervision there. With its read
    // failing, only the right that every account has is left.
    EXPECT_EQ(flagsIn("A"), "00000000000000001");
    signOut();
    // O gave all seventeen flags to u1 as its owner. Signed out, even createCompanies is gone,
    // because that right belongs to an account.
    EXPECT_EQ(flagsIn("O"), "00000000000000000") << "nobody acting has no rights";
}

}  // namespace

/*
 * Follows an account from its login to the screen it is sent to, and checks the profile, role and
 * invitations changed on the way. The login step creates a missing profile with an initial role,
 * claims pending invitations for a verified address, and routes to the workspace or to creating a
 * company. The two helpers that choose the initial role and build the new profile are also tested
 * alone. Preferences are kept in memory, and AuthProvider's static state has to be reset between
 * accounts.
 */
#include "access_fixture.h"

#include "services/onboarding/admin_sign_in.h"

#include "platform/preferences/preferences_store.h"

using namespace accesstest;

namespace {

class AdminSignInTest : public AccessTest {
protected:
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    // Declared after prefs_ because members are initialized in order and this one is built from
    // it.
    platform::ScopedService<platform::PreferencesStore> scopedPrefs_{prefs_};

    // Also signs the account in, so the returned user and the current session agree. The display
    // name is set on the copy only.
    platform::AccountUser cuenta(const QString& uid, const QString& email, bool verified, const QString& name = {})
    {
        signIn(uid, email, verified);
        platform::AccountUser u = *accounts_->currentUser();
        u.displayName = name;
        return u;
    }
};

// The five ways an account arrives, and where each one lands.
TEST_F(AdminSignInTest, RoutingTable)
{
    // The configured owner address has spaces and a capital, while the account's has neither, so
    // the match must be made on normalized text.
    put("app_config/bootstrap", {{"bootstrapEnabled", true}, {"initialOwnerEmail", " Owner@Kalvento.test "}});
    put("empresas/E", {{"nombre", "Empresa E"}, {"activo", true}, {"pendingAdminEmails", QVariantList{"sup@x.com"}}});
    put("empresas/R", {{"nombre", "Propia"}, {"activo", true}, {"superAdminUid", "ret"}, {"admins", QVariantList{"ret"}}});
    profile("ret", {{"rol", "superAdmin"}, {"email", "ret@x.com"}, {"nombre", "Ret"},
                    {"empresasAdmin", QVariantList{"R"}}, {"empresasTrabajo", QVariantList{}}});

    const struct Case {
        const char* name;
        const char* uid;
        const char* email;
        bool verified;
        AdminSignInRoute route;
        const char* rol;
        bool nuevo;
        bool recordada;
    } cases[] = {
        {"new account", "new", "new@x.com", true, AdminSignInRoute::crearEmpresa, "worker", true, false},
        {"bootstrap owner", "own", "owner@kalvento.test", true, AdminSignInRoute::crearEmpresa, "superAdmin", true, false},
        {"invited supervisor", "sup", "sup@x.com", true, AdminSignInRoute::workspace, "admin", true, false},
        {"returning owner", "ret", "ret@x.com", true, AdminSignInRoute::workspace, "superAdmin", false, true},
        {"unverified e-mail", "unv", "owner@kalvento.test", false, AdminSignInRoute::crearEmpresa, "worker", true, false},
    };
    // The last row uses the bootstrap owner's address without verification and gets a plain worker
    // profile, so the address alone does not grant the role. The invited supervisor has no profile
    // either, but the claim gives him a company and therefore the workspace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The remembered session flag is static, so without this reset a row could see the value
        // left by an earlier one.
        AuthProvider::resetForTesting();
        const auto r = run(AdminSignIn::_afterLogin(cuenta(c.uid, c.email, c.verified, "  ")));
        EXPECT_EQ(r.ruta, c.route);
        EXPECT_EQ(r.perfilNuevo, c.nuevo);
        EXPECT_EQ(profileOf(c.uid).value("rol").toString(), c.rol);
        EXPECT_EQ(AuthProvider::superAdminSesionRecordada, c.recordada);
    }
    EXPECT_EQ(profileOf("new").value("nombre").toString(), "new") << "a blank display name gives the e-mail's local part";
    EXPECT_EQ(texts(profileOf("sup").value("empresasAdmin")), QStringList{"E"});
    EXPECT_FALSE(texts(read("empresas/E").value("pendingAdminEmails")).contains("sup@x.com"));
    EXPECT_TRUE(texts(profileOf("unv").value("empresasAdmin")).isEmpty());
}

TEST_F(AdminSignInTest, UnverifiedAddressClaimsNoInvitation)
{
    put("empresas/E", {{"nombre", "E"}, {"activo", true}, {"pendingAdminEmails", QVariantList{"sup@x.com"}}});
    const auto r = run(AdminSignIn::_afterLogin(cuenta("u", "sup@x.com", false)));
    EXPECT_EQ(r.ruta, AdminSignInRoute::crearEmpresa);
    // The invitation must stay pending, so that the account can still claim it once its address is
    // verified.
    EXPECT_EQ(texts(read("empresas/E").value("pendingAdminEmails")), QStringList{"sup@x.com"});
}

TEST_F(AdminSignInTest, InitialRoleNeedsAnExactBooleanSetting)
{
    const struct {
        // Kept as a QVariant so that the text "true" can be stored. QVariant::toBool would turn
        // that text into true, so the setting's type has to be checked as well as its value.
        QVariant enabled;
        bool superAdmin;
    } cases[] = {{true, true}, {QStringLiteral("true"), false}, {false, false}};
    for (const auto& c : cases) {
        put("app_config/bootstrap", {{"bootstrapEnabled", c.enabled}, {"initialOwnerEmail", "a@x.com"}});
        EXPECT_EQ(run(AdminSignIn::_resolveInitialRole(cuenta("a", "A@X.com", true))) == UserRole::superAdmin,
                  c.superAdmin)
            << c.enabled.toString().toStdString();
    }
    // The count is taken before the account signs in, so neither the sign-in nor the role lookup
    // may read anything.
    const int reads = backend_->reads;
    EXPECT_EQ(run(AdminSignIn::_resolveInitialRole(cuenta("a", "", true))), UserRole::worker);
    EXPECT_EQ(backend_->reads, reads) << "no e-mail reads nothing";
}

TEST_F(AdminSignInTest, NewProfileNameFallsBackToEmailThenUid)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built by hand, since nuevoPerfil works only from the user, role and time it is given. Each
    // field is then emptied in turn: the trimmed name wins, then "ana" from the address, and last
    // the uid, so a profile gets a name in all three cases.
    platform::AccountUser u;
    u.uid = "uid1";
    u.displayName = " Ana Ruiz ";
    EXPECT_EQ(AdminSignIn::nuevoPerfil(u, UserRole::worker, now).nombre, "Ana Ruiz");
    u.displayName.clear();
    u.email = "ana@x.com";
    EXPECT_EQ(AdminSignIn::nuevoPerfil(u, UserRole::worker, now).nombre, "ana");
    u.email.clear();
    EXPECT_EQ(AdminSignIn::nuevoPerfil(u, UserRole::worker, now).nombre, "uid1");
}

}  // namespace

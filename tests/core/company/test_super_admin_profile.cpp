// The super administrator's own profile: what a load shows and counts, and
// that a save changes only name, phone and photo of the account's own,
// existing profile.

#include "errors/app_exception.h"
#include "services/company/super_admin_profile_service.h"
#include "session/auth_provider.h"

#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/sqlite_document_store.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <gtest/gtest.h>

namespace {

using testsupport::run;

// Gives each test an empty in-memory database filled with three companies and the profile of
// "boss". SetUp signs nobody in, so a test picks its account with signIn first.
class SuperAdminProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        db = cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        // E and F are the boss's; "gone" no longer exists, though the boss's
        // profile still names it.
        put("empresas/E", {{"nombre", "E"}, {"superAdminUid", "boss"}});
        // F names the boss under ownerUid, while E uses superAdminUid. Both ways of recording the
        // owner have to count.
        put("empresas/F", {{"nombre", "F"}, {"ownerUid", "boss"}});
        put("empresas/G", {{"nombre", "G"}, {"superAdminUid", "other"}});
        put("empresas/E/trabajadores/a", {{"activo", true}});
        put("empresas/E/trabajadores/b", {{"activo", true}});
        put("empresas/E/trabajadores/c", {{"activo", false}});
        put("empresas/F/trabajadores/a", {{"activo", true}});
        // Five active workers in somebody else's company: if G slipped into the boss's totals, the
        // worker count would jump from 3 to 8.
        for (int i = 0; i < 5; ++i)
            put(QStringLiteral("empresas/G/trabajadores/g%1").arg(i), {{"activo", true}});
        // The company list is untidy on purpose: E appears twice, F has a leading blank, "gone"
        // has no document and "bad/id" contains the separator of document paths. After cleaning, E
        // and F are left.
        put("users/boss/perfil/data", {{"rol", "superAdmin"},
                                       {"nombre", "Ana María López"},
                                       {"email", "Boss@x.com"},
                                       {"telefono", "600 111 222"},
                                       {"fotoUrl", "http://127.0.0.1/foto.jpg"},
                                       {"empresasAdmin", QVariantList{"E", "E", " F", "gone", "bad/id"}}});
    }
    void TearDown() override
    {
        // The registrations are taken back before the fixture's own members are destroyed, and the
        // sign-in state is reset so that the next test doesn't inherit it.
        scopedAccounts.reset();
        scopedDb.reset();
        AuthProvider::resetForTesting();
    }
    void put(const QString& path, const QVariantMap& data) { run(db->doc(path).set(data)); }
    cloud::DocumentSnapshot get(const QString& path) { return run(db->doc(path).get()); }
    void signIn(const QString& uid, const QString& displayName = {})
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.displayName = displayName;
        u.emailVerified = true;
        accounts->user = u;
    }

    std::shared_ptr<cloud::Database> db;
    // Created with the fixture, so it exists before SetUp registers it; signIn later changes the
    // user inside this same object.
    std::shared_ptr<testsupport::FakeAccounts> accounts = std::make_shared<testsupport::FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
};

TEST_F(SuperAdminProfileTest, LoadCountsEachAdministeredCompanyOnce)
{
    signIn("boss");
    const SuperAdminProfile p = run(SuperAdminProfileService().cargar());
    EXPECT_TRUE(p.documentoExiste);
    EXPECT_EQ(p.nombre, QStringLiteral("Ana María López"));
    EXPECT_EQ(p.email, QStringLiteral("Boss@x.com"));
    EXPECT_EQ(p.telefono, QStringLiteral("600 111 222"));
    EXPECT_EQ(p.fotoUrl.value_or(QString()), QStringLiteral("http://127.0.0.1/foto.jpg"));
    // E once (listed twice), F; not the company that is gone.
    EXPECT_EQ(p.totalEmpresas, 2);
    // Two active workers in E and one in F; E's inactive third worker isn't counted.
    EXPECT_EQ(p.totalTrabajadores, 3);
}

TEST_F(SuperAdminProfileTest, MissingProfileTakesTheAccountsNameAndIsNotCreated)
{
    struct Case {
        const char* displayName;
        const char* uid;
        // The account's display name is used if there is one. Without it "maria" is expected,
        // which is both the uid and the part of the account's address before the at sign.
        const char* expected;
    } cases[] = {{"Luis Pérez", "luis", "Luis Pérez"}, {"", "maria", "maria"}};
    for (const Case& c : cases) {
        signIn(QString::fromUtf8(c.uid), QString::fromUtf8(c.displayName));
        const SuperAdminProfile p = run(SuperAdminProfileService().cargar());
        EXPECT_FALSE(p.documentoExiste);
        EXPECT_EQ(p.nombre, QString::fromUtf8(c.expected));
        EXPECT_EQ(p.email, QString::fromUtf8(c.uid) + QStringLiteral("@x.com"));
        EXPECT_EQ(p.totalEmpresas, 0);
        // A save needs an existing profile: none is made up.
        try {
            run(SuperAdminProfileService().guardar(QStringLiteral("X"), QString(), FotoPerfilCambio::keep));
            ADD_FAILURE() << "saved a missing profile";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("not-found"));
        }
        // Checked after both a load and a refused save, so neither of them may create the document
        // as a side effect.
        EXPECT_FALSE(get(QStringLiteral("users/%1/perfil/data").arg(QString::fromUtf8(c.uid))).exists());
    }
}

TEST_F(SuperAdminProfileTest, SaveWritesOnlyNamePhoneAndPhoto)
{
    // Signed in without a display name, so a blank name finds nothing in the account either and
    // ends at the last fallback, "SuperAdmin".
    signIn("boss");
    SuperAdminProfileService service;
    // A blank name stores the account's name, else "SuperAdmin".
    EXPECT_EQ(run(service.guardar(QStringLiteral("   "), QStringLiteral(" 699 "), FotoPerfilCambio::keep)),
              QStringLiteral("SuperAdmin"));
    QVariantMap d = get(QStringLiteral("users/boss/perfil/data")).data();
    EXPECT_EQ(d.value("nombre").toString(), QStringLiteral("SuperAdmin"));
    EXPECT_EQ(d.value("telefono").toString(), QStringLiteral("699"));
    EXPECT_EQ(d.value("fotoUrl").toString(), QStringLiteral("http://127.0.0.1/foto.jpg")) << "kept when not changed";
    EXPECT_EQ(d.value("email").toString(), QStringLiteral("Boss@x.com"));
    EXPECT_EQ(d.value("rol").toString(), QStringLiteral("superAdmin"));
    // The list keeps its five raw entries, the duplicate and the dead one included: loading cleans
    // it for counting, but saving doesn't rewrite it.
    EXPECT_EQ(d.value("empresasAdmin").toList().size(), 5);

    run(service.guardar(QStringLiteral("Ana"), QString(), FotoPerfilCambio::remove));
    d = get(QStringLiteral("users/boss/perfil/data")).data();
    // The presence of the key is checked separately because value() on a missing key also gives a
    // null QVariant, so the next check alone couldn't tell a stored null from a deleted key.
    EXPECT_TRUE(d.contains("fotoUrl"));
    EXPECT_TRUE(d.value("fotoUrl").isNull()) << "removed as null";
    EXPECT_FALSE(run(service.cargar()).fotoUrl);

    // The address argument goes with the set choice; the keep and remove calls above leave it out.
    run(service.guardar(QStringLiteral("Ana"), QString(), FotoPerfilCambio::set, QStringLiteral("http://127.0.0.1/n.jpg")));
    EXPECT_EQ(get(QStringLiteral("users/boss/perfil/data")).data().value("fotoUrl").toString(),
              QStringLiteral("http://127.0.0.1/n.jpg"));
}

TEST_F(SuperAdminProfileTest, NobodySignedInReadsAndWritesNothing)
{
    accounts->user.reset();
    SuperAdminProfileService service;
    // The two lambdas have different types, so each is wrapped in std::function to let one loop
    // run both through the same checks.
    for (auto call : {std::function<void()>([&] { run(service.cargar()); }),
                      std::function<void()>([&] {
                          run(service.guardar(QStringLiteral("X"), QString(), FotoPerfilCambio::remove));
                      })}) {
        try {
            call();
            ADD_FAILURE() << "went through without an account";
        } catch (const AppException& e) {
            // A missing account is told apart from a missing profile, which gives not-found in the
            // test above.
            EXPECT_EQ(e.code(), QStringLiteral("unauthenticated"));
        }
    }
    EXPECT_EQ(get(QStringLiteral("users/boss/perfil/data")).data().value("nombre").toString(),
              QStringLiteral("Ana María López"));
}

TEST(SuperAdminProfileInitials, FirstLettersOfTheFirstTwoWords)
{
    // The first letters are raised, a third word is ignored, and double or outer blanks don't
    // count as words: "ana  maría" gives "AM", not "A". An empty name gives empty initials.
    const std::pair<const char*, const char*> cases[] = {
        {"Ana María López", "AM"}, {"  josé  ", "J"}, {"", ""}, {"ana  maría", "AM"}};
    for (const auto& [name, initials] : cases)
        EXPECT_EQ(SuperAdminProfileService::iniciales(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

}  // namespace

#include "support/ids.h"
#include "access_fixture.h"

#include "services/company_permissions.h"

#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/permission_service.h"

#include "platform/preferences/preferences_store.h"

namespace accesstest {
namespace {

class SuperAdminSessionTest : public AccessTest {
protected:
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    platform::ScopedService<platform::PreferencesStore> scopedPrefs_{prefs_};
};

// "owner" is the older name of the super-administrator role and reads as
// one everywhere, so it keeps the remembered session too.
TEST_F(SuperAdminSessionTest, OnlySuperAdministratorRolesKeepTheRememberedSession)
{
    const struct {
        QVariant rol;
        bool kept;
    } cases[] = {
        {QVariant(QStringLiteral("superAdmin")), true}, {QVariant(QStringLiteral("owner")), true},
        {QVariant(QStringLiteral("admin")), false},     {QVariant(QStringLiteral("SuperAdmin")), false},
        {QVariant(), false},
    };
    signIn(QStringLiteral("u1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rol.toString().toStdString());
        AuthProvider::resetForTesting();
        run(AuthProvider::guardarSesionSuperAdmin(QStringLiteral("u1")));
        QVariantMap perfil{{QStringLiteral("nombre"), QStringLiteral("Ana")}};
        if (c.rol.isValid())
            perfil.insert(QStringLiteral("rol"), c.rol);
        profile(QStringLiteral("u1"), perfil);

        run(AuthProvider::validarSesionSuperAdmin());
        EXPECT_EQ(AuthProvider::superAdminSesionRecordada, c.kept);
        EXPECT_EQ(prefs_->contains(QStringLiteral("superAdminSesionRecordada")), c.kept);
        EXPECT_EQ(prefs_->contains(QStringLiteral("superAdminUid")), c.kept);
    }
}

// The profile read is traced like every other traced read; a failed read
// leaves an ERROR line and keeps the remembered session.
TEST_F(SuperAdminSessionTest, ProfileReadIsTracedOnSuccessAndFailure)
{
    signIn(QStringLiteral("u1"));
    profile(QStringLiteral("u1"), {{QStringLiteral("rol"), QStringLiteral("superAdmin")}});
    {
        TraceCapture trace;
        run(AuthProvider::validarSesionSuperAdmin());
        EXPECT_EQ(trace.lines, (QStringList{
                                   "TRACE Firestore GET users/u1/perfil/data AuthProvider.validarSesionSuperAdmin",
                                   "TRACE Firestore OK users/u1/perfil/data exists=true",
                               }));
    }
    EXPECT_TRUE(AuthProvider::superAdminSesionRecordada);

    backend_->failGet = [](const QString&) { return true; };
    TraceCapture trace;
    run(AuthProvider::validarSesionSuperAdmin());
    ASSERT_EQ(trace.lines.size(), 2) << trace.lines.join('\n').toStdString();
    EXPECT_EQ(trace.lines[0], "TRACE Firestore GET users/u1/perfil/data AuthProvider.validarSesionSuperAdmin");
    EXPECT_TRUE(trace.lines[1].startsWith("TRACE Firestore ERROR users/u1/perfil/data")) << trace.lines[1].toStdString();
    EXPECT_TRUE(AuthProvider::superAdminSesionRecordada);
    EXPECT_TRUE(prefs_->contains(QStringLiteral("superAdminUid")));
}

TEST(FirestorePathsTest, IdsMustBeOneSegment)
{
    EXPECT_EQ(FirestorePaths::perfil(testsupport::accountUid(QStringLiteral("u1"))),
              QStringLiteral("users/u1/perfil/data"));
    EXPECT_EQ(FirestorePaths::empresa(testsupport::empresaId(QStringLiteral("E1"))), QStringLiteral("empresas/E1"));
    // A malformed text makes no id: the paths never see it, and a boundary
    // that refuses raises what the store raises for a malformed path.
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("A/trabajadores/W")}) {
        EXPECT_FALSE(CompanyId::from(bad).has_value()) << bad.toStdString();
        EXPECT_FALSE(AccountUid::from(bad).has_value()) << bad.toStdString();
        EXPECT_THROW(CompanyId::checked(bad), cloud::StoreError) << bad.toStdString();
        EXPECT_THROW(AccountUid::checked(bad), cloud::StoreError) << bad.toStdString();
    }
}

// A company id that walks into another document must not read that document
// as a company: a worker record listing the account in "admins" grants
// nothing.
TEST_F(AccessTest, CompanyIdWithSlashGrantsNothing)
{
    signIn(QStringLiteral("u1"));
    profile(QStringLiteral("u1"), {{QStringLiteral("rol"), QStringLiteral("worker")}});
    put(QStringLiteral("empresas/A/trabajadores/W"),
        {{QStringLiteral("admins"), QVariantList{QStringLiteral("u1")}}, {QStringLiteral("activo"), true}});
    const CompanyPermissions p = run(PermissionService::getCompanyPermissions(QStringLiteral("A/trabajadores/W")));
    EXPECT_FALSE(p.isCompanyAdmin || p.canViewWorkers || p.canManageAdmins);
}

}  // namespace
}  // namespace accesstest

namespace accesstest {
namespace {

// Malformed entries of stored company lists are skipped; the rest of the
// list still shows, and nothing below a company is read as one.
TEST_F(AccessTest, MalformedStoredCompanyIdsAreSkipped)
{
    signIn(QStringLiteral("u1"));
    profile(QStringLiteral("u1"),
            {{QStringLiteral("rol"), QStringLiteral("worker")},
             {QStringLiteral("empresasTrabajo"), QVariantList{QStringLiteral("good"), QStringLiteral("A/trabajadores/W")}},
             {QStringLiteral("membershipCompanyIds"), QVariantList{QStringLiteral("A/x/y")}}});
    put(QStringLiteral("empresas/good"), {{QStringLiteral("nombre"), QStringLiteral("Buena")}, {QStringLiteral("activo"), true}});
    put(QStringLiteral("empresas/A/trabajadores/W"),
        {{QStringLiteral("nombre"), QStringLiteral("Intrusa")}, {QStringLiteral("activo"), true}});

    EXPECT_EQ(run(FirestoreSyncService::getVisibleCompanyIdsForCurrentUser()), QStringList{QStringLiteral("good")});
    const QList<EmpresaModel> empresas = run(FirestoreSyncService::getVisibleCompaniesForCurrentUser());
    ASSERT_EQ(empresas.size(), 1);
    EXPECT_EQ(empresas.first().nombre, QStringLiteral("Buena"));
    EXPECT_EQ(run(FirestoreSyncService::getCompanyIdsForSameSuperAdminAs({QStringLiteral("A/trabajadores/W")})),
              QStringList{});
}

}  // namespace
}  // namespace accesstest

/*
 * Runs the two loaders of WorkspaceData against a database filled by the fixture and compares what
 * its getters then answer. _cargarRol reads the account's role, from which the rights and the
 * access label follow; _cargarEmpresas builds the company list and a total of active workers that
 * later writes keep up to date. Backend hooks make chosen reads fail, to show how much of the list
 * and total survives. The session values live in static members of AuthProvider, so the tests that
 * set them clear them again.
 */
#include "access_fixture.h"

#include "services/onboarding/workspace_data.h"
#include "session/auth_provider.h"

#include <QTest>

using namespace accesstest;

namespace {

// A has three active workers and one inactive, B has one active, C is closed. The starting total
// is therefore 3 + 1 = 4.
class WorkspaceDataTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "B", "C"}}});
        // The names run against the ids: sorted by id, A (beta) would come first, sorted by name B
        // (Alfa) does.
        put("empresas/A", {{"nombre", "beta"}, {"activo", true}, {"superAdminUid", "boss"}});
        put("empresas/B", {{"nombre", "Alfa"}, {"activo", true}, {"superAdminUid", "boss"}});
        put("empresas/C", {{"nombre", "Cerrada"}, {"activo", false}, {"superAdminUid", "boss"}});
        for (const char* w : {"w1", "w2", "w3"})
            put(QStringLiteral("empresas/A/trabajadores/") + w, {{"nombre", w}, {"activo", true}});
        put("empresas/A/trabajadores/w4", {{"nombre", "w4"}, {"activo", false}});
        put("empresas/B/trabajadores/w1", {{"nombre", "w1"}, {"activo", true}});
        signIn("boss", "boss@x.com");
    }

    // Keeps the order of empresas(), so comparing the result checks the sorting as well as the
    // content.
    static QStringList nombres(const WorkspaceData& d)
    {
        QStringList out;
        for (const EmpresaModel& e : d.empresas())
            out.append(e.nombre);
        return out;
    }
};

TEST_F(WorkspaceDataTest, ListsActiveCompaniesByNameAndKeepsTheTotalLive)
{
    WorkspaceData data;
    run(data._cargarRol());
    EXPECT_TRUE(data.esSuperAdmin());
    EXPECT_TRUE(data.permisos().canCreateCompanies);
    run(data._cargarEmpresas());
    EXPECT_FALSE(data.cargando());
    EXPECT_EQ(nombres(data), (QStringList{"Alfa", "beta"}));
    EXPECT_EQ(data.totalTrabajadores(), 4) << "a worker active in two companies counts twice";

    put("empresas/A/trabajadores/w2", {{"nombre", "w2"}, {"activo", false}});
    // Nothing is reloaded here. qWaitFor runs the event loop until the change arrives by itself:
    // w2 becomes inactive, 4 - 1 = 3.
    EXPECT_TRUE(QTest::qWaitFor([&] { return data.totalTrabajadores() == 3; }, 30000));
    put("empresas/B/trabajadores/w9", {{"nombre", "w9"}, {"activo", true}});
    // The new worker is in B, which shows that the second company is followed too and that added
    // documents count: 3 + 1 = 4.
    EXPECT_TRUE(QTest::qWaitFor([&] { return data.totalTrabajadores() == 4; }, 30000));
}

TEST_F(WorkspaceDataTest, UnreadableCompanyIsSkippedAndOneWorkerReadFailureCountsNothing)
{
    backend_->failGet = [](const QString& path) { return path == "empresas/A"; };
    WorkspaceData data;
    run(data._cargarEmpresas());
    EXPECT_EQ(nombres(data), QStringList{"Alfa"});
    // Only B's single worker is left; those of A drop out together with their company.
    EXPECT_EQ(data.totalTrabajadores(), 1);

    backend_->failGet = {};
    // Fails only the direct query on B's subcollections and lets collection-group queries through.
    backend_->failQuery = [](const cloud::QuerySpec& q) { return q.parentPath == "empresas/B" && !q.collectionGroup; };
    // Loading again on the same object replaces the list; A and B must each appear once.
    run(data._cargarEmpresas());
    EXPECT_EQ(nombres(data), (QStringList{"Alfa", "beta"}));
    // B stays in the list though its workers can't be read. It adds 0, so the total is A's 3.
    EXPECT_EQ(data.totalTrabajadores(), 3);
}

TEST_F(WorkspaceDataTest, EmptyListSetsTheTotalToZeroAndListenersEndWithTheData)
{
    auto data = std::make_unique<WorkspaceData>();
    // The role has not been loaded in this test, so the company list must not depend on _cargarRol
    // having run.
    run(data->_cargarEmpresas());
    EXPECT_EQ(data->totalTrabajadores(), 4);
    profile("boss", {{"rol", "admin"}, {"empresasAdmin", QVariantList{}}});
    // put replaces the whole document, so the company loses its superAdminUid along with its
    // active state.
    put("empresas/A", {{"nombre", "beta"}, {"activo", false}});
    put("empresas/B", {{"nombre", "Alfa"}, {"activo", false}});
    run(data->_cargarEmpresas());
    EXPECT_TRUE(data->empresas().isEmpty());
    EXPECT_EQ(data->totalTrabajadores(), 0);

    run(data->_cargarRol());
    EXPECT_FALSE(data->esSuperAdmin());
    EXPECT_FALSE(data->permisos().canCreateCompanies);
    data.reset();
    put("empresas/A/trabajadores/w1", {{"nombre", "w1"}, {"activo", false}});
    QTest::qWait(50);  // a listener left behind would touch freed memory here
}

// What the workspace shows for each kind of account: the access figure, the
// new-company right, the worker-mode button with a session company, and
// the configure action on each card, which follows the account's rights in
// that company.
TEST_F(WorkspaceDataTest, FiguresAndActionsFollowTheAccountsRole)
{
    // sup administers S but does not own it. The supervisor and worker cases use this same
    // account, so what differs between them comes from the profile.
    put("empresas/S", {{"nombre", "Supervisada"}, {"activo", true}, {"superAdminUid", "otro"}, {"admins", QVariantList{"sup"}}});
    const struct {
        const char* caso;
        QVariantMap perfil;
        const char* acceso;
        bool creaEmpresas;
        bool modoTrabajador;  // with a session company
        QStringList configura;  // companies whose card offers the settings
    } casos[] = {
        {"owner", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "B"}}}, "SuperAdmin", true, false, {"A", "B"}},
        {"legacy owner", {{"rol", "owner"}, {"empresasAdmin", QVariantList{"A"}}}, "SuperAdmin", true, false, {"A", "B"}},
        {"supervisor", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"S"}}}, "Supervisor", false, true, {}},
        {"worker", {{"rol", "worker"}, {"empresasTrabajo", QVariantList{"S"}}}, "Trabajador", false, false, {}},
        {"no profile", {}, "Trabajador", false, false, {}},
    };
    // The legacy owner's profile names only A, yet both A and B are expected: B carries boss as
    // its superAdminUid and is found through that.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Takes the last word of the case name: "legacy owner" gives "owner" and so boss, "no
        // profile" gives "profile" and so sup.
        const QString uid = QString::fromLatin1(c.caso).section(' ', -1) == "owner" ? "boss" : "sup";
        // The worker case before has left a profile for sup, so having none means deleting the
        // document.
        if (c.perfil.isEmpty())
            run(db_->doc("users/" + uid + "/perfil/data").remove());
        else
            profile(uid, c.perfil);
        signIn(uid, uid + "@x.com");
        // Every case gets the same session company, so only the role can decide whether the worker
        // mode is offered.
        AuthProvider::empresaId = "S";
        WorkspaceData data;
        run(data._cargarRol());
        run(data._cargarEmpresas());
        EXPECT_EQ(data.acceso(), QString::fromLatin1(c.acceso));
        EXPECT_EQ(data.permisos().canCreateCompanies, c.creaEmpresas);
        EXPECT_EQ(data.canQuickOpenWorkerMode(), c.modoTrabajador);
        QStringList configura;
        for (const EmpresaModel& e : data.empresas())
            if (data.permisosEn(e.id).canEditCompanySettings)
                configura.append(e.id);
        // The cards come in name order, for boss B (Alfa) before A (beta), while the table lists
        // ids alphabetically.
        configura.sort();
        EXPECT_EQ(configura, c.configura);
        AuthProvider::empresaId = " ";
        EXPECT_FALSE(data.canQuickOpenWorkerMode()) << "a blank session company hides the worker mode";
        // A static value, which would otherwise carry over into the next case or test.
        AuthProvider::empresaId.reset();
    }
}

// A plain worker's open session goes on to the home screen; an
// administrator, or a remembered super-administrator session, stays.
TEST_F(WorkspaceDataTest, OnlyAPlainWorkersSessionIsHandedOver)
{
    // Each refused row differs from the first in a single condition, so a failure points to the
    // condition that was ignored.
    const struct {
        const char* caso;
        const char* rol;
        bool sesion;
        const char* workerId;
        bool superAdminRecordado;
        bool entrega;
    } casos[] = {
        {"worker with a session", "worker", true, "w1", false, true},
        {"worker without a session", "worker", false, "w1", false, false},
        {"worker, empty worker id", "worker", true, "", false, false},
        {"supervisor with a session", "admin", true, "w1", false, false},
        {"owner with a session", "superAdmin", true, "w1", false, false},
        {"remembered super administrator", "worker", true, "w1", true, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        profile("boss", {{"rol", c.rol}});
        // Clears what the row before has set; it must come before the assignments below, or it
        // would undo them.
        AuthProvider::resetForTesting();
        AuthProvider::sesionIniciada = c.sesion;
        AuthProvider::workerId = QString::fromLatin1(c.workerId);
        AuthProvider::superAdminSesionRecordada = c.superAdminRecordado;
        WorkspaceData data;
        // The role has to be loaded before the question is asked: the supervisor's row differs
        // from the worker's only in the profile.
        run(data._cargarRol());
        EXPECT_EQ(data.debeEntregarSesionTrabajador(), c.entrega);
    }
    AuthProvider::resetForTesting();
}

}  // namespace

#include "access_fixture.h"

#include "services/onboarding/workspace_data.h"

#include <QTest>

using namespace accesstest;

namespace {

class WorkspaceDataTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "B", "C"}}});
        put("empresas/A", {{"nombre", "beta"}, {"activo", true}, {"superAdminUid", "boss"}});
        put("empresas/B", {{"nombre", "Alfa"}, {"activo", true}, {"superAdminUid", "boss"}});
        put("empresas/C", {{"nombre", "Cerrada"}, {"activo", false}, {"superAdminUid", "boss"}});
        for (const char* w : {"w1", "w2", "w3"})
            put(QStringLiteral("empresas/A/trabajadores/") + w, {{"nombre", w}, {"activo", true}});
        put("empresas/A/trabajadores/w4", {{"nombre", "w4"}, {"activo", false}});
        put("empresas/B/trabajadores/w1", {{"nombre", "w1"}, {"activo", true}});
        signIn("boss", "boss@x.com");
    }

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return data.totalTrabajadores() == 3; }, 30000));
    put("empresas/B/trabajadores/w9", {{"nombre", "w9"}, {"activo", true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return data.totalTrabajadores() == 4; }, 30000));
}

TEST_F(WorkspaceDataTest, UnreadableCompanyIsSkippedAndOneWorkerReadFailureCountsNothing)
{
    backend_->failGet = [](const QString& path) { return path == "empresas/A"; };
    WorkspaceData data;
    run(data._cargarEmpresas());
    EXPECT_EQ(nombres(data), QStringList{"Alfa"});
    EXPECT_EQ(data.totalTrabajadores(), 1);

    backend_->failGet = {};
    backend_->failQuery = [](const cloud::QuerySpec& q) { return q.parentPath == "empresas/B" && !q.collectionGroup; };
    run(data._cargarEmpresas());
    EXPECT_EQ(nombres(data), (QStringList{"Alfa", "beta"}));
    EXPECT_EQ(data.totalTrabajadores(), 3);
}

TEST_F(WorkspaceDataTest, EmptyListSetsTheTotalToZeroAndListenersEndWithTheData)
{
    auto data = std::make_unique<WorkspaceData>();
    run(data->_cargarEmpresas());
    EXPECT_EQ(data->totalTrabajadores(), 4);
    profile("boss", {{"rol", "admin"}, {"empresasAdmin", QVariantList{}}});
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

}  // namespace

// A worker moving to another of his companies: which companies he reaches,
// what is written in the target, and that nothing else is.

#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/pin_hasher.h"
#include "services/worker_profile_service.h"
#include "services/workers/cambio_empresa_service.h"

using namespace accesstest;
using Alcance = CambioEmpresaService::Alcance;
using Categoria = CambioEmpresaService::CategoriaDestino;

namespace {

class CambioEmpresaTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        service_ = std::make_unique<CambioEmpresaService>(db_);
        hash_ = PinHasher::hash("1234");
        // A and B belong to one owner; F to another; G lets "jefa" create workers.
        put("empresas/A", {{"nombre", "Alfa"}, {"superAdminUid", "boss"}});
        put("empresas/B", {{"nombre", "beta"}, {"superAdminUid", "boss"}});
        put("empresas/F", {{"nombre", "Foránea"}, {"superAdminUid", "other"}});
        put("empresas/G", {{"nombre", "Gamma"}, {"superAdminUid", "jefa"}});
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"},
                                           {"uid", "acc"},
                                           {"activo", true},
                                           {"pin", hash_},
                                           {"categoria", "Camarero"},
                                           {"minimoHoras", 6},
                                           {"empresasAsignadas", QVariantList{"A"}}});
        put("empresas/B/categorias/c1", {{"nombre", " Camarero "}});
        put("empresas/B/categorias/c2", {{"nombre", "camarero"}});
        put("empresas/G/categorias/g1", {{"nombre", "Cocina"}});
        profile("acc", {{"rol", "worker"}, {"empresasTrabajo", QVariantList{"A"}}});
        signIn("acc", "ana@x.com");
    }

    QStringList alcanzables()
    {
        QStringList out;
        for (const auto& d : run(service_->empresasAlcanzables("A", "w1")))
            out.append(d.empresa.id);
        return out;
    }
    bool asegurar(const QString& destino, std::optional<Categoria> c)
    {
        return run(service_->asegurarTrabajadorEnDestino("A", destino, "w1", std::move(c)));
    }

    QString hash_;
    std::unique_ptr<CambioEmpresaService> service_;
};

TEST_F(CambioEmpresaTest, ReachableCompaniesByWhoActs)
{
    // The account named by his document: the source and the owner's other
    // company, sorted by name; never the foreign one.
    EXPECT_EQ(alcanzables(), QStringList({"A", "B"}));
    EXPECT_EQ(run(service_->alcance("A", "B", "w1")), Alcance::crear);
    EXPECT_EQ(run(service_->alcance("A", "F", "w1")), Alcance::ninguno);

    // A right to create workers in a company makes it reachable.
    put("empresas/G", {{"nombre", "Gamma"}, {"superAdminUid", "jefa"}, {"admins", QVariantList{"acc"}}});
    profile("acc", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"G"}}, {"empresasTrabajo", QVariantList{"A"}}});
    // A supervisor of G may edit workers but not create them there.
    EXPECT_EQ(run(service_->alcance("A", "G", "w1")), Alcance::ninguno);

    // A PIN session without an account: only copies that name each other.
    signOut();
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("A");
    AuthProvider::sesionIniciada = true;
    EXPECT_EQ(alcanzables(), QStringList({"A"}));
    put("empresas/B/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}, {"empresasAsignadas", QVariantList{"A"}}});
    EXPECT_EQ(alcanzables(), QStringList({"A"}));  // A's copy does not name B
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"},
                                       {"uid", "acc"},
                                       {"activo", true},
                                       {"pin", hash_},
                                       {"empresasAsignadas", QVariantList{"A", "B"}}});
    EXPECT_EQ(alcanzables(), QStringList({"A", "B"}));
    EXPECT_EQ(run(service_->alcance("A", "B", "w1")), Alcance::copia);

    // Nobody acting, or another account: refused, and the list is empty.
    AuthProvider::resetForTesting();
    EXPECT_TRUE(alcanzables().isEmpty());
    signIn("intruso", "i@x.com");
    EXPECT_TRUE(alcanzables().isEmpty());
    EXPECT_THROW(asegurar("B", Categoria{"c1", "Camarero"}), AppException);
}

TEST_F(CambioEmpresaTest, CreatesTheWorkerInTheTargetWithTheStoredPin)
{
    const auto lista = run(service_->categoriasDestino("A", "B", "w1"));
    ASSERT_EQ(lista.size(), 2);
    // Camarero matches " Camarero " exactly after trimming, not "camarero".
    const auto match = CambioEmpresaService::buscarCategoriaPorNombre(lista, "Camarero");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->id, QStringLiteral("c1"));
    EXPECT_FALSE(CambioEmpresaService::buscarCategoriaPorNombre(lista, "  "));

    // Missing ids never reach the store.
    const int commits = backend_->commits;
    EXPECT_THROW(asegurar("B", std::nullopt), AppException);
    EXPECT_THROW(asegurar("B", Categoria{"", "Camarero"}), AppException);
    // A category that is not the target's is refused too.
    EXPECT_THROW(asegurar("B", Categoria{"g1", "Cocina"}), AppException);
    EXPECT_EQ(backend_->commits, commits);

    EXPECT_TRUE(asegurar("B", Categoria{"c1", "nombre del llamante"}));
    const QVariantMap doc = read("empresas/B/trabajadores/w1");
    EXPECT_EQ(doc.value("pin").toString(), hash_);  // copied, never re-derived
    EXPECT_EQ(doc.value("uid").toString(), QStringLiteral("acc"));
    EXPECT_EQ(doc.value("categoria").toString(), QStringLiteral("Camarero"));  // the target's own name
    EXPECT_EQ(doc.value("categoriaIdPorEmpresa").toMap().value("B").toString(), QStringLiteral("c1"));
    EXPECT_EQ(texts(doc.value("empresasAsignadas")), QStringList{"B"});
    EXPECT_EQ(doc.value("creadoPor").toString(), QStringLiteral("acc"));
    EXPECT_DOUBLE_EQ(doc.value("minimoHoras").toDouble(), 6.0);
    EXPECT_TRUE(doc.value("activo").toBool());
    EXPECT_EQ(texts(profileOf("acc").value("empresasTrabajo")), QStringList({"A", "B"}));

    // Once there, the next switch writes nothing and asks no category.
    const int after = backend_->commits;
    EXPECT_FALSE(asegurar("B", std::nullopt));
    EXPECT_EQ(backend_->commits, after);
    // The source document is untouched.
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("pin").toString(), hash_);
}

TEST_F(CambioEmpresaTest, AnInactiveCopyStaysInactiveAndNothingIsWritten)
{
    put("empresas/B/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "acc"}, {"activo", false}});
    // His own inactive document (his account): a copy, not a new worker.
    EXPECT_EQ(run(service_->alcance("A", "B", "w1")), Alcance::copia);
    const int commits = backend_->commits;
    EXPECT_FALSE(asegurar("B", Categoria{"c1", "Camarero"}));
    EXPECT_EQ(backend_->commits, commits);
    EXPECT_FALSE(read("empresas/B/trabajadores/w1").value("activo").toBool());
}

TEST_F(CambioEmpresaTest, CategoriesAreCreatedOnlyWithTheRightAndNeverTwice)
{
    EXPECT_FALSE(run(service_->puedeCrearCategorias("B")));
    EXPECT_THROW(run(service_->crearCategoriaDestino("B", "Cocina")), AppException);
    signIn("boss", "boss@x.com");
    EXPECT_TRUE(run(service_->puedeCrearCategorias("B")));
    const auto existing = run(service_->crearCategoriaDestino("B", " Camarero "));
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->id, QStringLiteral("c1"));
    const auto nueva = run(service_->crearCategoriaDestino("B", "Cocina"));
    ASSERT_TRUE(nueva);
    EXPECT_EQ(read("empresas/B/categorias/" + nueva->id).value("nombre").toString(), QStringLiteral("Cocina"));
    EXPECT_FALSE(run(service_->crearCategoriaDestino("B", "   ")));
}

TEST_F(CambioEmpresaTest, ProfileLoadAsksWhoActs)
{
    WorkerProfileService profiles(db_);
    const auto own = run(profiles.cargarPerfil(QStringLiteral("A"), "w1"));
    ASSERT_TRUE(own.trabajador);
    EXPECT_EQ(own.trabajador->nombre, QStringLiteral("Ana"));
    ASSERT_TRUE(own.empresa);
    EXPECT_EQ(own.empresa->nombre, QStringLiteral("Alfa"));

    // Not in the given company: the first visible company where he is.
    const auto found = run(profiles.cargarPerfil(QStringLiteral("B"), "w1"));
    EXPECT_EQ(found.empresaId.value_or(QString()), QStringLiteral("A"));

    // An inactive document under his id gives way to his active one.
    put("empresas/A/trabajadores/w1", {{"nombre", "Vieja"}, {"uid", "acc"}, {"activo", false}});
    put("empresas/A/trabajadores/w9", {{"nombre", "Ana Nueva"}, {"uid", "acc"}, {"activo", true}});
    EXPECT_EQ(run(profiles.cargarPerfil(QStringLiteral("A"), "w1")).trabajador->nombre, QStringLiteral("Ana Nueva"));

    // Another account reads nobody's profile.
    signIn("intruso", "i@x.com");
    try {
        run(profiles.cargarPerfil(QStringLiteral("A"), "w9"));
        ADD_FAILURE() << "must be refused";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("permission-denied"));
    }
}

}  // namespace

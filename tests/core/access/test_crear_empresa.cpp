/*
 * Checks how a company comes into being from a filled-in form: validation, then creation for the
 * signed-in account, which yields the new id and access code. The tests read back the company, its
 * code reservation and the creator's profile, since these three must appear together or not at
 * all. Commit failures are injected through the backend to prove the second half of that.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/onboarding/crear_empresa.h"
#include "texts/app_texts.h"

using namespace accesstest;

namespace {

class CrearEmpresaTest : public AccessTest {};

TEST_F(CrearEmpresaTest, ValidationAndColourText)
{
    CrearEmpresa::Formulario f;
    f.nombre = "  ";
    f.emailAdmin = "a@x.com";
    EXPECT_EQ(CrearEmpresa::validar(f), AppTexts::campoObligatorio("es"));
    f.nombre = "Bar";
    f.emailAdmin = " ";
    EXPECT_EQ(CrearEmpresa::validar(f), AppTexts::campoObligatorio("es"));
    f.emailAdmin = "sin-arroba";
    EXPECT_EQ(CrearEmpresa::validar(f), AppTexts::emailNoValido("es"));
    // Only the presence of an at sign is required, so even a lone one passes.
    f.emailAdmin = "@";
    EXPECT_FALSE(CrearEmpresa::validar(f).has_value());
    EXPECT_EQ(CrearEmpresa::colorHex(0x807c3aed), "#7C3AED") << "the alpha channel is not part of it";
}

TEST_F(CrearEmpresaTest, CreatorOwnsTheNewCompanyOnly)
{
    profile("u1", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"OTRA"}}, {"empresasTrabajo", QVariantList{"T"}}});
    signIn("u1", "u1@x.com");
    CrearEmpresa::Formulario f{"Bar Pepe", "u1@x.com", {}, 0xFF6D39D9, "es"};
    const auto creada = run(CrearEmpresa::crear(f));
    const QVariantMap empresa = read("empresas/" + creada.id);
    EXPECT_EQ(empresa.value("superAdminUid").toString(), "u1");
    EXPECT_EQ(read("codigosEmpresa/" + creada.codigo).value("empresaId").toString(), creada.id);
    const QVariantMap p = profileOf("u1");
    EXPECT_EQ(p.value("rol").toString(), "superAdmin");
    // The new id is appended and earlier memberships stay, while the role rises from admin to
    // superAdmin.
    EXPECT_EQ(texts(p.value("empresasAdmin")), (QStringList{"OTRA", creada.id}));
    EXPECT_EQ(texts(p.value("empresasTrabajo")), QStringList{"T"});

    // This account has neither a profile nor an e-mail, so its name falls back to the generic
    // administrator text.
    signIn("nuevo", "");
    const auto segunda = run(CrearEmpresa::crear(f));
    EXPECT_EQ(profileOf("nuevo").value("nombre").toString(), AppTexts::administrador("es"));
    EXPECT_NE(segunda.id, creada.id);
}

TEST_F(CrearEmpresaTest, FailureMidwayLeavesNothingHalfMade)
{
    signIn("u1", "u1@x.com");
    backend_->failCommit = [](const QList<cloud::WriteOp>& writes) {
        // Rejects whichever commit touches a user's profile, wherever it comes in the sequence.
        for (const auto& w : writes)
            if (w.path.startsWith("users/"))
                return true;
        return false;
    };
    CrearEmpresa::Formulario f{"Bar Pepe", "u1@x.com", {}, 0xFF6D39D9, "es"};
    EXPECT_THROW(run(CrearEmpresa::crear(f)), cloud::StoreError);
    backend_->failCommit = {};
    EXPECT_TRUE(run(db_->collection("empresas").get()).docs().isEmpty()) << "no company without its owner's profile";
    EXPECT_TRUE(run(db_->collection("codigosEmpresa").get()).docs().isEmpty()) << "nor a reservation";
    EXPECT_FALSE(exists("users/u1/perfil/data"));

    signOut();
    EXPECT_THROW(run(CrearEmpresa::crear(f)), AppException);
}

}  // namespace

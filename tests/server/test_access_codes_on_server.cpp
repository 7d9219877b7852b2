// Access codes of companies on kalvento-server with the rules on: another
// owner's company is not hers to read, and the server's refusal of it is
// how she learns that a code or an id is taken. A creation draws again; a
// change of code in the settings says the code is in use.
#include "server_fixture.h"

#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "services/company/empresa_settings_service.h"
#include "services/empresa_creation_service.h"

#include "platform/accounts/account_types.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include <QRandomGenerator>

namespace {

class AccessCodesOnServerTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        startOwnServer({QStringLiteral("--enforce-rules")});
    }

    // A device signed in with a new account.
    std::unique_ptr<ProgramCopy> owner(const char* who)
    {
        auto out = openCopy();
        const QString email =
            QStringLiteral("%1.%2@example.org").arg(QLatin1String(who)).arg(QRandomGenerator::global()->generate());
        run(out->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
        EXPECT_TRUE(out->accounts->currentUser().has_value());
        return out;
    }

    // A company created on `at` as its creation screen does.
    EmpresaCreationService::EmpresaCreada create(ProgramCopy& at, const QString& nombre)
    {
        platform::ScopedService<platform::AccountService> signedIn(at.accounts);
        platform::ScopedService<cloud::Database> data(at.db);
        EmpresaCreationService::NuevaEmpresa nueva;
        nueva.nombre = nombre;
        nueva.emailAdmin = QStringLiteral("admin@example.org");
        EmpresaCreationService creation(at.db);
        return run(creation.crearEmpresa(nueva));
    }

    // What a change of the company's code in its settings gives: "ok", or
    // the error's code and sentence.
    QString changeCode(ProgramCopy& at, const QString& empresaId, const QString& codigo)
    {
        platform::ScopedService<platform::AccountService> signedIn(at.accounts);
        platform::ScopedService<cloud::Database> data(at.db);
        EmpresaSettingsService settings(at.db);
        try {
            const std::optional<EmpresaSettings> now = run(settings.cargar(empresaId));
            if (!now)
                return QStringLiteral("missing");
            EmpresaSettingsUpdate u;
            u.nombre = now->nombre;
            u.emailAdmin = now->emailAdmin;
            u.codigo = codigo;
            u.color = now->color;
            u.report = now->report;
            run(settings.guardar(empresaId, u));
        } catch (const AppException& e) {
            return e.code() + QLatin1Char(' ') + e.message();
        } catch (const cloud::StoreError& e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    QString storedCode(const QString& empresaId)
    {
        return cluster()
            .sql(QStringLiteral("SELECT data->>'codigo' FROM kv_documents WHERE path = 'empresas/%1'").arg(empresaId))
            .trimmed();
    }
};

}  // namespace

TEST_F(AccessCodesOnServerTest, ACodeOrIdHeldByAnotherOwnersCompanyIsTakenNotRefused)
{
    // Both companies are named alike at the same moment, so the second
    // creation draws the first one's id and code before any other.
    const QDateTime moment(QDate(2026, 3, 10), QTime(9, 0), QTimeZone::utc());
    platform::ScopedService<platform::Clock> scopedClock(std::make_shared<platform::ManualClock>(moment));
    auto alba = owner("alba");
    auto bea = owner("bea");
    const auto first = create(*alba, QStringLiteral("Talleres Norte"));
    EXPECT_EQ(first.codigo, EmpresaModel::generarCodigo(QStringLiteral("Talleres Norte"), moment.toMSecsSinceEpoch()));
    const auto second = create(*bea, QStringLiteral("Talleres Norte"));
    EXPECT_NE(second.id, first.id);
    EXPECT_NE(second.codigo, first.codigo);
    EXPECT_EQ(storedCode(first.id), first.codigo) << "the first company keeps its code";
    EXPECT_EQ(storedCode(second.id), second.codigo);

    // A company stored before reservations existed holds its code too.
    seed(QStringLiteral("empresas/VIEJA"), {{QStringLiteral("nombre"), QStringLiteral("Vieja")},
                                            {QStringLiteral("ownerUid"), QStringLiteral("someone-else")},
                                            {QStringLiteral("codigo"), QStringLiteral("VIE0001")}});
    const QString inUse =
        QStringLiteral("already-exists ") + EmpresaSettingsService::kCodigoEnUso(QStringLiteral("es"));
    const struct {
        const char* what;
        QString codigo;
        QString verdict;
    } cases[] = {
        {"the code another owner's company reserved", first.codigo, inUse},
        {"the code an older company holds without a reservation", QStringLiteral("VIE0001"), inUse},
        {"a free code", QStringLiteral("BEA9999"), QStringLiteral("ok")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = storedCode(second.id);
        EXPECT_EQ(changeCode(*bea, second.id, c.codigo), c.verdict);
        EXPECT_EQ(storedCode(second.id), c.verdict == QLatin1String("ok") ? c.codigo : before);
    }
    EXPECT_EQ(storedCode(first.id), first.codigo);
}

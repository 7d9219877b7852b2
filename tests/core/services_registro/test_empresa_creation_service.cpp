/*
 * Checks how a new company gets its document id and its access code, and what is stored for it.
 * The tests drive the creation step against an in-memory store with the clock set to a known
 * instant, so the first id and code drawn for "Acme" are predictable: ACM1098. A company lives
 * under empresas/{id}, and its code is reserved by a second document, codigosEmpresa/{code}, that
 * names the company. Tests occupy the id, the code or the reservation beforehand, then check which
 * of them the new company still receives. The last tests cover the field list built from the
 * registration form.
 */
#include "errors/app_exception.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "services/empresa_creation_service.h"
#include "support/async_test.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Exposes the creation step by itself, so the tests choose the exact field list that goes in. The
// wrapper hands back the service's own task, so the service passed by reference must outlive the
// run of that task.
struct EmpresaCreationServiceTestAccess {
    static QCoro::Task<EmpresaCreationService::EmpresaCreada> crearDocumentoEmpresa(EmpresaCreationService& s,
                                                                                    QString nombre, FieldList datos)
    {
        return s.crearDocumentoEmpresa(std::move(nombre), std::move(datos));
    }
};

namespace {

// The in-memory engine, running a step of the test's own right before the
// first commit that creates a company document.
class RacingBackend final : public cloud::DocumentBackend {
public:
    // The real store does the work. It is reachable from the test so that a rival write can go
    // straight to it without passing through the commit override below.
    std::shared_ptr<cloud::SqliteDocumentStore> inner =
        std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:"));
    // Runs at most once. While it is empty, commits pass straight through.
    std::function<QCoro::Task<>()> beforeFirstCreate;

    QCoro::Task<> open() override
    {
        return inner->open();
    }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        return inner->getDocument(path);
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        return inner->runQuery(query);
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override
    {
        return inner->runCount(query);
    }
    // By the time a transaction commits, its reads are done. Running the step here therefore
    // places the rival's write after those reads and before this commit.
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> versions) override
    {
        for (const cloud::WriteOp& w : writes)
            if (w.kind == cloud::WriteOp::Kind::Create && w.path.startsWith("empresas/") && beforeFirstCreate) {
                // The hook is emptied before it runs, so the retried commit does not trigger it
                // again. The local copy also keeps the lambda, and the backend it captures, alive
                // while its coroutine is suspended.
                const auto step = std::exchange(beforeFirstCreate, {});
                co_await step();
                break;
            }
        // The versions were read before the step ran, so passing them on unchanged lets the store
        // notice that a document has changed since.
        co_await inner->commit(writes, versions);
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> h) override
    {
        inner->setChangeHandler(h);
    }
    void setWatchingExternalChanges(bool w) override
    {
        inner->setWatchingExternalChanges(w);
    }
};

// Clock value whose digits 8 to 11 are "1098".
constexpr qint64 kClockMs = 1765432109876;

class EmpresaCreationTest : public ::testing::Test {
protected:
    // The clock must be registered before a company is created, because the expected ids and codes
    // are derived from its value.
    void SetUp() override
    {
        db_ = cloud::Database::openInMemory();
        clock_ = std::make_shared<platform::ManualClock>(QDateTime::fromMSecsSinceEpoch(kClockMs, QTimeZone::utc()));
        platform::ServiceLocator::provide<platform::Clock>(clock_);
    }
    void TearDown() override
    {
        // The locator is shared by the whole process, so the clock is taken out again before
        // another test runs.
        platform::ServiceLocator::remove<platform::Clock>();
    }

    // Leaves out "codigo" on purpose: the service has to add the code it draws.
    static FieldList datos(const QString& nombre)
    {
        return FieldList{{"nombre", nombre},
                         {"nombreLowercase", nombre.toLower()},
                         {"emailAdmin", "jefe@acme.es"},
                         {"superAdminUid", "owner1"}};
    }

    // Stores a company without reserving its code. A test that needs the reservation as well calls
    // putReserva separately.
    void putEmpresa(const QString& id, const QString& codigo)
    {
        testsupport::run(db_->doc("empresas/" + id).set({{"nombre", "Otra"}, {"codigo", codigo}}));
    }

    QVariantMap read(const QString& id)
    {
        return testsupport::run(db_->doc("empresas/" + id).get()).data();
    }
    void putReserva(const QString& codigo, const QString& empresaId)
    {
        testsupport::run(db_->doc("codigosEmpresa/" + codigo).set({{"empresaId", empresaId}}));
    }
    // The company a code's reservation names, or empty.
    QString reserva(const QString& codigo)
    {
        return testsupport::run(db_->doc("codigosEmpresa/" + codigo).get()).value("empresaId").toString();
    }

    // Passes the name untrimmed, both as the source of the id and as a stored field. The service
    // is a local that lives until run has returned the result.
    EmpresaCreationService::EmpresaCreada crear(const QString& nombre)
    {
        EmpresaCreationService service(db_);
        return testsupport::run(
            EmpresaCreationServiceTestAccess::crearDocumentoEmpresa(service, nombre, datos(nombre)));
    }

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<platform::ManualClock> clock_;
};

// With both free, " Acme " gives ACM, its first three letters in capitals once the blanks are
// gone, and the clock gives 1098. Id and code are then the same text.
TEST_F(EmpresaCreationTest, FreeIdAndCodeFollowTheClockRule)
{
    const auto creada = crear(" Acme ");
    EXPECT_EQ(creada.id, "ACM1098");
    EXPECT_EQ(creada.codigo, "ACM1098");
    const QVariantMap doc = read("ACM1098");
    EXPECT_EQ(doc["codigo"], "ACM1098");
    EXPECT_EQ(doc["superAdminUid"], "owner1");
    EXPECT_EQ(reserva("ACM1098"), "ACM1098") << "the code is reserved for the new company";
}

// Who holds the clock's code before the creation, and whether the new
// company gets it.
TEST_F(EmpresaCreationTest, TheCodeIsTakenOnlyWhenNoLiveCompanyHoldsIt)
{
    const struct {
        const char* caso;
        std::function<void()> antes;
        bool obtieneElCodigo;
    } casos[] = {
        {"reserved by a live company",
         [this] {
             putEmpresa("VIVA", "ACM1098");
             putReserva("ACM1098", "VIVA");
         },
         false},
        {"reserved by a live company under another stored code",
         [this] {
             // The stored code differs from the reserved one, yet the reservation still counts
             // because the company it names exists.
             putEmpresa("VIVA", "OTRO");
             putReserva("ACM1098", "VIVA");
         },
         false},
        {"held by a company stored before reservations", [this] { putEmpresa("VIEJA", "ACM1098"); }, false},
        {"reservation left by a deleted company", [this] { putReserva("ACM1098", "BORRADA"); }, true},
    };
    for (const auto& c : casos) {
        // A new store for each case keeps earlier companies and reservations out. It has to be in
        // place before antes runs, since the lambdas write through db_.
        db_ = cloud::Database::openInMemory();
        c.antes();
        const auto creada = crear("Acme");
        EXPECT_EQ(creada.codigo == "ACM1098", c.obtieneElCodigo) << c.caso;
        EXPECT_TRUE(creada.codigo.startsWith("ACM")) << c.caso;
        // Also covers the abandoned reservation: it named BORRADA and must now name the new
        // company.
        EXPECT_EQ(reserva(creada.codigo), creada.id) << c.caso;
        // Counts the stored companies rather than the reservations, so a code shared with a
        // company that has no reservation would show up as 2.
        const qint64 holders =
            testsupport::run(db_->collection("empresas").whereEqualTo("codigo", creada.codigo).count());
        EXPECT_EQ(holders, 1) << c.caso;
    }
}

// Another creation reserves the same code between this creation's check and
// its commit: the reservation is read inside the transaction, so the commit
// is retried and the code drawn again rather than shared.
TEST_F(EmpresaCreationTest, ACodeReservedMeanwhileIsNotShared)
{
    auto backend = std::make_shared<RacingBackend>();
    db_ = cloud::Database::create(backend);
    // The lambda holds the backend that holds the lambda. That cycle ends when commit empties the
    // hook.
    backend->beforeFirstCreate = [backend]() -> QCoro::Task<> {
        QList<cloud::WriteOp> rival;
        rival.append({cloud::WriteOp::Kind::Set, QStringLiteral("empresas/RIVAL"),
                      QVariantMap{{QStringLiteral("nombre"), QStringLiteral("Rival")},
                                  {QStringLiteral("codigo"), QStringLiteral("ACM1098")}}});
        rival.append({cloud::WriteOp::Kind::Set, QStringLiteral("codigosEmpresa/ACM1098"),
                      QVariantMap{{QStringLiteral("empresaId"), QStringLiteral("RIVAL")}}});
        const QList<cloud::ReadVersion> none;
        co_await backend->inner->commit(rival, none);
    };
    // The first attempt finds ACM1098 free and meets the rival at commit. The next attempt sees
    // the reservation and draws another code, while the id stays because empresas/ACM1098 is still
    // free.
    const auto creada = crear("Acme");
    EXPECT_EQ(creada.id, "ACM1098");
    EXPECT_NE(creada.codigo, "ACM1098");
    EXPECT_EQ(reserva("ACM1098"), "RIVAL");
    EXPECT_EQ(reserva(creada.codigo), "ACM1098");
}

// Id and code are drawn separately: here the id is taken and the code is free, so only the id
// changes. Its length stays at 7, three letters and four digits.
TEST_F(EmpresaCreationTest, ExistingCompanyIsNeverOverwritten)
{
    putEmpresa("ACM1098", "OTRO");
    const auto creada = crear("Acme");
    EXPECT_NE(creada.id, "ACM1098");
    EXPECT_TRUE(creada.id.startsWith("ACM"));
    EXPECT_EQ(creada.id.size(), 7);
    EXPECT_EQ(read("ACM1098")["nombre"], "Otra");  // untouched
    EXPECT_EQ(read(creada.id)["nombre"], "Acme");
    // The code was free, so it keeps the clock's draw.
    EXPECT_EQ(creada.codigo, "ACM1098");
}

// The reverse case: X1 holds the code but the id is free, so only the code is drawn again.
TEST_F(EmpresaCreationTest, AccessCodeIsUniqueAmongCompanies)
{
    putEmpresa("X1", "ACM1098");
    const auto creada = crear("Acme");
    EXPECT_EQ(creada.id, "ACM1098");
    EXPECT_NE(creada.codigo, "ACM1098");
    EXPECT_TRUE(creada.codigo.startsWith("ACM"));
    const qint64 holders = testsupport::run(db_->collection("empresas").whereEqualTo("codigo", creada.codigo).count());
    EXPECT_EQ(holders, 1);
}

TEST_F(EmpresaCreationTest, CodigoKeepsItsPlaceAmongTheFields)
{
    // Placed after "nombreLowercase" when the caller left it out; replaced in
    // place when the caller gave a placeholder.
    EmpresaCreationService service(db_);
    FieldList conPlaceholder{{"nombre", "Beta"}, {"nombreLowercase", "beta"}, {"codigo", ""}, {"activo", true}};
    const auto creada =
        testsupport::run(EmpresaCreationServiceTestAccess::crearDocumentoEmpresa(service, "Beta", conPlaceholder));
    // The caller's placeholder must not survive: the stored field has to equal the returned code,
    // BET from "Beta" plus 1098.
    EXPECT_EQ(read(creada.id)["codigo"], creada.codigo);
    EXPECT_EQ(creada.codigo, "BET1098");
}

// A slash separates the parts of a document path, so one inside the id would make "empresas/" + id
// point elsewhere. The stored name keeps its slash.
TEST_F(EmpresaCreationTest, NameWithSlashGivesAValidId)
{
    const auto creada = crear("A/B Servicios");
    EXPECT_FALSE(creada.id.contains('/'));
    EXPECT_EQ(read(creada.id)["nombre"], "A/B Servicios");
}

// The optional second argument names a company whose own use of the code does not count. E1 holds
// ZETA, so excluding E1 frees it, while excluding E2 changes nothing.
TEST_F(EmpresaCreationTest, CodigoDisponibleIgnoresTheCompanyItself)
{
    putEmpresa("E1", "ZETA");
    EmpresaCreationService service(db_);
    EXPECT_FALSE(testsupport::run(service.codigoDisponible("ZETA")));
    EXPECT_TRUE(testsupport::run(service.codigoDisponible("ZETA", "E1")));
    EXPECT_FALSE(testsupport::run(service.codigoDisponible("ZETA", "E2")));
    EXPECT_TRUE(testsupport::run(service.codigoDisponible("OMEGA")));
}

TEST_F(EmpresaCreationTest, StoreFailureReachesTheCallerAndWritesNothing)
{
    db_->failAllOperations(QString::fromLatin1(cloud::errc::Unavailable));
    EXPECT_THROW(crear("Acme"), cloud::StoreError);
    // The failure stays on until it is cleared, and the read below needs a working store.
    db_->failAllOperations(QString());
    EXPECT_FALSE(testsupport::run(db_->doc("empresas/ACM1098").get()).exists());
}

}  // namespace

namespace {

// Key order is checked on the FieldList, because a QVariantMap sorts its keys. The stored document
// is then checked for content.
TEST_F(EmpresaCreationTest, NewCompanyDocumentHasItsKeysInOrder)
{
    EmpresaCreationService::NuevaEmpresa nueva;
    nueva.nombre = "  Acme SL ";
    nueva.emailAdmin = " Jefe@Acme.es ";
    nueva.superAdminUid = "owner1";
    nueva.zonaTrabajo = "Zona principal";
    nueva.payrollCycle = {
        {"startDay", 1}, {"reportHour", 23}, {"reportMinute", 59}, {"enabled", false}, {"timezone", "UTC"}};
    nueva.nombreAdmin = "Administrador";
    const FieldList data = EmpresaCreationService::buildNuevaEmpresaData(nueva);
    EXPECT_EQ(data.keys(),
              (QStringList{"nombre", "nombreLowercase", "codigo", "emailAdmin", "superAdminUid", "admins", "colorHex",
                           "logoLightUrl", "logoDarkUrl", "zona_trabajo", "fechaCreacion", "activo", "envioAutomatico",
                           "diaEnvio", "horaEnvio", "minutoEnvio", "payrollCycle", "nombreAdmin"}));

    EmpresaCreationService service(db_);
    const auto creada =
        testsupport::run(EmpresaCreationServiceTestAccess::crearDocumentoEmpresa(service, nueva.nombre, data));
    EXPECT_EQ(creada.id, "ACM1098");
    const QVariantMap doc = read(creada.id);
    // The builder already lists "codigo", so the creation step fills it in and the count stays at
    // the 18 keys above.
    EXPECT_EQ(doc.size(), 18);
    // No zone the owner did not choose: the zone's name only.
    EXPECT_EQ(doc["zona_trabajo"], "Zona principal");
    for (const char* key : {"latitud_centro", "longitud_centro", "radio_km"})
        EXPECT_FALSE(doc.contains(key)) << key;
    EXPECT_EQ(doc["nombre"], "Acme SL");
    EXPECT_EQ(doc["nombreLowercase"], "acme sl");
    EXPECT_EQ(doc["codigo"], "ACM1098");
    EXPECT_EQ(doc["emailAdmin"], "Jefe@Acme.es");
    EXPECT_EQ(doc["admins"], QVariantList{"owner1"});
    EXPECT_EQ(doc["colorHex"], "#6D39D9");
    // Checking contains as well tells a stored null from a key that is absent.
    EXPECT_TRUE(doc.contains("logoLightUrl") && cloud::isNullValue(doc["logoLightUrl"]));
    EXPECT_EQ(cloud::valueType(doc["diaEnvio"]), cloud::ValueType::Integer);
    EXPECT_EQ(cloud::valueType(doc["fechaCreacion"]), cloud::ValueType::Timestamp);
}

// A zone of blanks counts as not given, and the language "en" selects the English default texts.
// The payroll cycle was never set, so it comes out with the default values.
TEST_F(EmpresaCreationTest, BlankFormFieldsGetTheirDefaults)
{
    EmpresaCreationService::NuevaEmpresa nueva;
    nueva.nombre = "Acme";
    nueva.zonaTrabajo = "   ";
    nueva.idioma = "en";
    const QVariantMap data = EmpresaCreationService::buildNuevaEmpresaData(nueva).toMap();
    EXPECT_EQ(data["zona_trabajo"], "Main zone");
    EXPECT_EQ(data["nombreAdmin"], "Administrator");
    const QVariantMap cycle = data["payrollCycle"].toMap();
    EXPECT_EQ(cycle["startDay"], qint64(1));
    EXPECT_EQ(cycle["reportHour"], qint64(23));
    EXPECT_EQ(cycle["reportMinute"], qint64(59));
    EXPECT_EQ(cycle["enabled"], false);
    EXPECT_EQ(cycle["timezone"], "UTC");
    EXPECT_EQ(EmpresaCreationService::defaultPayrollCycle().keys(),
              (QStringList{"startDay", "reportHour", "reportMinute", "enabled", "timezone"}));
}

}  // namespace

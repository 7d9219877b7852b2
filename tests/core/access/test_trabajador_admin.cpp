/*
 * Runs TrabajadorAdminService against the fixture's test backend, covering form checks, list
 * order, creation, deletion, edits across companies and the link between a worker and an account.
 * A test seeds documents with put, chooses who acts with signIn, completes a service call through
 * run and then reads the documents back. Refusals become plain error codes through denied, so one
 * comparison covers both the refusal and its kind. The backend's commit counter and its failCommit
 * hook show whether a group of writes lands as one batch or not at all. Each test starts signed in
 * as boss, so one that needs another actor must switch before the call.
 */
#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/pin_hasher.h"
#include "services/workers/trabajador_admin_service.h"
#include "texts/app_texts.h"

using namespace accesstest;
using Modo = TrabajadorAdminService::Modo;

namespace {

// Both companies belong to boss, while sup is an admin of A alone. The tests about rights rest on
// this difference: a change to A may pass for boss and fail for sup, and a service opened on B is
// out of reach for sup.
class TrabajadorAdminTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        profile("boss", {{"rol", "superAdmin"}, {"empresasAdmin", QVariantList{"A", "B"}}});
        profile("sup", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"A"}}});
        put("empresas/A", {{"nombre", "A"}, {"activo", true}, {"superAdminUid", "boss"}, {"admins", QVariantList{"sup"}}});
        put("empresas/B", {{"nombre", "B"}, {"activo", true}, {"superAdminUid", "boss"}});
        // Signing in comes last, once the profile and both companies exist, and makes boss the
        // default actor of every test in this class.
        signIn("boss", "boss@x.com");
    }

    // Returns the code of the AppException thrown by the action, or "allowed" when it returns
    // normally. Only that type and those derived from it are caught; anything else escapes and
    // fails the test instead of passing for a refusal.
    QString denied(std::function<void()> action)
    {
        try {
            action();
        } catch (const AppException& e) {
            return e.code();
        }
        return QStringLiteral("allowed");
    }

    // Reads the company's worker documents anew on each call. The order test calls it a second
    // time after the repair, so that the next pass works on the stored numbers and not on the list
    // read before.
    QList<cloud::DocumentSnapshot> docsOf(const QString& empresa)
    {
        return run(db_->collection("empresas/" + empresa + "/trabajadores").get()).docs();
    }

    // Bound to company A. A test that must act from B builds its own service.
    TrabajadorAdminService a_{"A"};
};

// The rows also fix where the limits lie. PINs of 3 and 7 characters are refused and one of 4
// passes; a PIN of one space counts as missing, not as too short; " 1234 " matches "1234", so
// outer spaces do not count. A lone "@" gets past the e-mail check, since that row ends at the PIN
// mismatch, whereas "w-uid" does not. Only creation insists on a PIN: the edit row with both PIN
// fields empty is accepted, and personal data needs no category either.
TEST_F(TrabajadorAdminTest, ValidationInOrder)
{
    const struct {
        Modo modo;
        const char *nombre, *categoria, *email, *pin, *confirmacion;
        // An empty text means that validar returned no message, because value_or turns the missing
        // value into an empty QString.
        QString expected;
    } cases[] = {
        {Modo::creacion, "  ", "Cat", "", "1234", "1234", AppTexts::nombreObligatorio("es")},
        {Modo::creacion, "Ana", " ", "", "1234", "1234", AppTexts::seleccionaCategoria("es")},
        {Modo::datosPersonales, "Ana", "", "", "", "", QString()},
        {Modo::edicion, "Ana", "Cat", "w-uid", "", "", AppTexts::emailInvalido("es")},
        {Modo::creacion, "Ana", "Cat", "", " ", "", AppTexts::pinObligatorio("es")},
        {Modo::creacion, "Ana", "Cat", "", "123", "123", AppTexts::pinLongitudError("es")},
        {Modo::creacion, "Ana", "Cat", "", "1234567", "1234567", AppTexts::pinLongitudError("es")},
        {Modo::creacion, "Ana", "Cat", "@", "1234", "1243", AppTexts::pinsNoCoinciden("es")},
        {Modo::creacion, "Ana", "Cat", "", " 1234 ", "1234", QString()},
        {Modo::edicion, "Ana", "Cat", "", "", "", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrabajadorAdminService::validar(c.modo, c.nombre, c.categoria, c.email, c.pin, c.confirmacion, "es")
                      .value_or(QString()),
                  c.expected)
            << c.nombre << "/" << c.pin;
}

TEST_F(TrabajadorAdminTest, ListReadsTolerantlyOrdersAndRepairsInOneBatchForThoseWhoMayReorder)
{
    put("empresas/A/trabajadores/t1", {{"nombre", "zeta"}, {"pin", "$argon2id$..."}});
    put("empresas/A/trabajadores/t2", {{"nombre", "Beta"}, {"sortOrder", "500"}, {"activo", "sí"}});
    put("empresas/A/trabajadores/t3", {{"nombre", "alfa"}, {"sortOrder", 500.7}});
    put("empresas/A/trabajadores/t4", {{"nombre", "omega"}, {"sortOrder", QVariantList{1}}});
    const auto docs = docsOf("A");
    QStringList orden;
    for (const auto& d : TrabajadorAdminService::ordenar(docs)) {
        const TrabajadorModel t = TrabajadorAdminService::filaDeLista("A", d);
        EXPECT_TRUE(t.pin.isEmpty()) << "no list row carries the PIN";
        EXPECT_EQ(t.empresasAsignadas, QStringList{"A"});
        orden.append(t.nombre);
    }
    EXPECT_EQ(orden, (QStringList{"alfa", "Beta", "zeta", "omega"}));

    signIn("sup", "sup@x.com");
    // Taken after the seeding, so that the comparisons below count only what the repair commits.
    const int commits = backend_->commits;
    EXPECT_EQ(run(a_._ensureTrabajadorSortOrder(docs)), 0) << "a supervisor may not reorder, so repairs nothing";
    EXPECT_EQ(backend_->commits, commits);

    signIn("boss");
    // The result counts repaired documents, not batches: three documents are fixed while the
    // commit counter rises by one.
    EXPECT_EQ(run(a_._ensureTrabajadorSortOrder(docs)), 3);
    EXPECT_EQ(backend_->commits, commits + 1);
    EXPECT_EQ(read("empresas/A/trabajadores/t1").value("sortOrder").toInt(), 1000);
    // The value alone would prove nothing, as toInt also reads the text "500" as 500. The type
    // shows that the text was replaced by a real number.
    EXPECT_EQ(read("empresas/A/trabajadores/t2").value("sortOrder").typeId(), QMetaType::LongLong);
    EXPECT_EQ(read("empresas/A/trabajadores/t2").value("sortOrder").toInt(), 500);
    // The repair settles in one pass: run on fresh documents, it finds nothing left to change.
    EXPECT_EQ(run(a_._ensureTrabajadorSortOrder(docsOf("A"))), 0);
}

// Positions become multiples of 1000 counted from one, so the list w3, w1, w2, w4 is stored as
// 1000, 2000, 3000 and 4000.
TEST_F(TrabajadorAdminTest, ReorderIsOneBatchAndRefusedWithoutTheRight)
{
    for (const char* id : {"w1", "w2", "w3", "w4"})
        put(QStringLiteral("empresas/A/trabajadores/") + id, {{"nombre", id}});
    const int commits = backend_->commits;
    run(a_._saveTrabajadorOrder({"w3", "w1", "w2", "w4"}));
    EXPECT_EQ(backend_->commits, commits + 1);
    EXPECT_EQ(read("empresas/A/trabajadores/w3").value("sortOrder").toInt(), 1000);
    EXPECT_EQ(read("empresas/A/trabajadores/w4").value("sortOrder").toInt(), 4000);

    // Makes every commit fail until the hook is cleared. In the order asked for here w3 would be
    // third and get 3000, so finding 1000 afterwards proves that the earlier order survived.
    backend_->failCommit = [](const QList<cloud::WriteOp>&) { return true; };
    EXPECT_THROW(run(a_._saveTrabajadorOrder({"w1", "w2", "w3", "w4"})), cloud::StoreError);
    EXPECT_EQ(read("empresas/A/trabajadores/w3").value("sortOrder").toInt(), 1000) << "a failed batch changes nothing";
    // Cleared before the checks on rights, so that a refusal there cannot be mixed up with a
    // failing commit.
    backend_->failCommit = {};

    signIn("sup", "sup@x.com");
    EXPECT_EQ(denied([&] { run(a_._saveTrabajadorOrder({"w1"})); }), "permission-denied");
    EXPECT_EQ(denied([&] { run(a_.setActivo("w1", false)); }), "permission-denied");
    EXPECT_EQ(denied([&] { run(a_.eliminarDefinitivo("w1", {})); }), "permission-denied");
    EXPECT_EQ(denied([&] { run(a_.crear({}, "c", "Cat", "1234")); }), "permission-denied");
    // w1 still has 2000 from the first reorder; the refused list with w1 alone would have given it
    // 1000. Its "activo" was not seeded, so a null below means that setActivo wrote nothing.
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("sortOrder").toInt(), 2000);
    EXPECT_TRUE(read("empresas/A/trabajadores/w1").value("activo").isNull());
}

// The same worker id exists in A and B, and B has a record under it too, so a deletion that looked
// beyond its own company would show up here.
TEST_F(TrabajadorAdminTest, PermanentDeletionRemovesRecordsAndPositionsOfThisCompanyOnly)
{
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "ana@x.com"}, {"activo", true}});
    put("empresas/B/trabajadores/w1", {{"nombre", "Ana"}, {"uid", "ana@x.com"}});
    put("empresas/A/registros/r1", {{"workerUid", "w1"}});
    put("empresas/A/registros/r2", {{"workerUid", "ana@x.com"}});
    put("empresas/A/registros/r3", {{"workerUid", "otro"}});
    put("empresas/A/ubicaciones/u1", {{"workerUid", "w1"}});
    put("empresas/B/registros/r1", {{"workerUid", "w1"}});
    run(a_.setActivo("w1", false));
    EXPECT_FALSE(read("empresas/A/trabajadores/w1").value("activo").toBool());
    // B's copy was seeded without "activo". Null therefore means untouched, which a check for
    // false could not tell from a deactivation.
    EXPECT_TRUE(read("empresas/B/trabajadores/w1").value("activo").isNull());

    const auto r = run(a_.eliminarDefinitivo("w1", "ana@x.com"));
    EXPECT_EQ(r.registros, 2);
    EXPECT_EQ(r.ubicaciones, 1);
    EXPECT_FALSE(exists("empresas/A/trabajadores/w1"));
    EXPECT_TRUE(exists("empresas/A/registros/r3"));
    EXPECT_TRUE(exists("empresas/B/trabajadores/w1"));
    EXPECT_TRUE(exists("empresas/B/registros/r1"));
}

// Input is cleaned on the way in: " Ana " is stored as "Ana", -3 hours become 0, and the PIN "
// 4321 " is hashed so that "4321" verifies. The highest order in the company is 5000, so the new
// worker gets 6000. The creator is taken from the signed-in account, as the form data sets none.
TEST_F(TrabajadorAdminTest, CreationStoresOnlyTheHashAndTheNextOrder)
{
    put("empresas/A/trabajadores/x", {{"nombre", "x"}, {"sortOrder", 5000}});
    DatosTrabajador d;
    d.nombre = " Ana ";
    d.email = "ana@x.com";
    d.minimoHoras = -3;
    const QString id = run(a_.crear(d, "cat1", "Cocina", " 4321 "));
    const QVariantMap w = read("empresas/A/trabajadores/" + id);
    EXPECT_EQ(w.value("nombre").toString(), "Ana");
    EXPECT_EQ(w.value("sortOrder").toInt(), 6000);
    EXPECT_EQ(w.value("minimoHoras").toDouble(), 0.0);
    EXPECT_EQ(w.value("creadoPor").toString(), "boss");
    EXPECT_TRUE(PinHasher::isHashed(w.value("pin").toString()));
    EXPECT_TRUE(PinHasher::verify("4321", w.value("pin").toString())) << "the worker can sign in at once";
}

// The form data carries no PIN, creator or order, so these have to come from the document as
// stored at the time of saving. B has no document for w1 yet, and its new one must receive the PIN
// hash and the creator found in A.
TEST_F(TrabajadorAdminTest, MultiCompanyEditKeepsWhatTheWorkerChangedMeanwhile)
{
    const QString hashViejo = PinHasher::hash("1111");
    const QString hashNuevo = PinHasher::hash("2222");
    const QDateTime creado = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Both puts have the same fields and differ only in the PIN hash. After the second one the
    // store holds hashNuevo, so an edit that brought back hashViejo would lock out the worker's
    // new PIN.
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"pin", hashViejo}, {"creadoPor", "boss"},
                                        {"fechaCreacion", creado}, {"sortOrder", 3000},
                                        {"categoriaIdPorEmpresa", QVariantMap{{"A", "c1"}, {"Z", "old"}}},
                                        {"empresasAsignadas", QVariantList{"A"}}});
    // The editor opened with the stale model; the worker changes his PIN.
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"pin", hashNuevo}, {"creadoPor", "boss"},
                                        {"fechaCreacion", creado}, {"sortOrder", 3000},
                                        {"categoriaIdPorEmpresa", QVariantMap{{"A", "c1"}, {"Z", "old"}}},
                                        {"empresasAsignadas", QVariantList{"A"}}});
    DatosTrabajador d;
    d.nombre = "Ana María";
    // A is named twice and must be stored once. The list also decides which category entries
    // survive: Z is not in it, so its entry "old" is dropped.
    d.empresasAsignadas = {"A", "B", "A"};
    d.categoriaIdPorEmpresa = {{"A", "c1"}, {"B", "c9"}, {"Z", "old"}};
    d.categoriaPorEmpresa = {{"A", "Cocina"}, {"B", "Sala"}};
    d.activo = false;
    // Above the upper limit, so 9999 is what gets stored.
    d.minimoHoras = 12000;
    run(a_._persistirTrabajadorEnEmpresas("w1", d));

    for (const char* e : {"A", "B"}) {
        SCOPED_TRACE(e);
        const QVariantMap w = read(QStringLiteral("empresas/%1/trabajadores/w1").arg(e));
        EXPECT_EQ(w.value("pin").toString(), hashNuevo);
        EXPECT_EQ(w.value("creadoPor").toString(), "boss");
        EXPECT_EQ(w.value("nombre").toString(), "Ana María");
        EXPECT_EQ(texts(w.value("empresasAsignadas")), (QStringList{"A", "B"}));
        EXPECT_EQ(w.value("categoriaIdPorEmpresa").toMap(), (QVariantMap{{"A", "c1"}, {"B", "c9"}}))
            << "entries of companies the worker is not in are dropped";
        EXPECT_EQ(w.value("minimoHoras").toDouble(), 9999.0);
        EXPECT_FALSE(w.value("activo").toBool());
    }
    // Editing is not reordering: the position in A stays as it was.
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("sortOrder").toInt(), 3000);
    EXPECT_EQ(read("empresas/B/trabajadores/w1").value("categoria").toString(), "Sala");

    // A supervisor writes this company only; asking to reactivate the worker
    // or to change his billed hours is refused whole, and without them the
    // stored "activo" and hours stay.
    signIn("sup", "sup@x.com");
    d.nombre = "Ana M.";
    d.activo = true;
    d.minimoHoras.reset();
    // Each refused call asks for one forbidden change only: first "activo" with the hours unset,
    // then 2.0 hours with "activo" unset. Both also carry the new name, which must not be stored
    // either.
    EXPECT_EQ(denied([&] { run(a_._persistirTrabajadorEnEmpresas("w1", d)); }), "permission-denied");
    d.activo.reset();
    d.minimoHoras = 2.0;
    EXPECT_EQ(denied([&] { run(a_._persistirTrabajadorEnEmpresas("w1", d)); }), "permission-denied");
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("nombre").toString(), "Ana María");
    d.minimoHoras.reset();
    run(a_._persistirTrabajadorEnEmpresas("w1", d));
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("nombre").toString(), "Ana M.");
    EXPECT_FALSE(read("empresas/A/trabajadores/w1").value("activo").toBool());
    EXPECT_EQ(read("empresas/A/trabajadores/w1").value("minimoHoras").toDouble(), 9999.0);
    // The form data still lists A and B, yet the accepted write by sup reached A alone and B keeps
    // the name given by boss.
    EXPECT_EQ(read("empresas/B/trabajadores/w1").value("nombre").toString(), "Ana María");
    // The same data that was just accepted from A is refused when the service is opened on B,
    // where sup is no admin.
    EXPECT_EQ(denied([&] {
                  TrabajadorAdminService b("B");
                  run(b._persistirTrabajadorEnEmpresas("w1", d));
              }),
              "permission-denied");
}

// Taking a company away deletes the worker's document there and rewrites the company lists in the
// one that remains. Both must go in one batch, or a failure between them would leave a list naming
// a company without a document, or the reverse.
TEST_F(TrabajadorAdminTest, RemovingACompanyIsOneBatchAndAFailureLeavesEverything)
{
    for (const char* e : {"A", "B"})
        put(QStringLiteral("empresas/%1/trabajadores/w1").arg(e),
            {{"nombre", "Ana"}, {"pin", "h"}, {"empresasAsignadas", QVariantList{"A", "B"}},
             {"categoriaPorEmpresa", QVariantMap{{"A", "Cocina"}, {"B", "Sala"}}}});
    DatosTrabajador d;
    d.empresasAsignadas = {"A", "B"};
    d.categoriaPorEmpresa = {{"A", "Cocina"}, {"B", "Sala"}};

    backend_->failCommit = [](const QList<cloud::WriteOp>&) { return true; };
    EXPECT_THROW(run(a_.quitarEmpresaAsignada("w1", "B", d)), cloud::StoreError);
    EXPECT_TRUE(exists("empresas/B/trabajadores/w1"));
    // The delete in B and the change in A are checked separately, since either could have slipped
    // through alone.
    EXPECT_EQ(texts(read("empresas/A/trabajadores/w1").value("empresasAsignadas")), (QStringList{"A", "B"}));
    backend_->failCommit = {};

    const int commits = backend_->commits;
    run(a_.quitarEmpresaAsignada("w1", "B", d));
    EXPECT_EQ(backend_->commits, commits + 1);
    EXPECT_FALSE(exists("empresas/B/trabajadores/w1"));
    const QVariantMap a = read("empresas/A/trabajadores/w1");
    EXPECT_EQ(texts(a.value("empresasAsignadas")), QStringList{"A"});
    EXPECT_EQ(a.value("categoriaPorEmpresa").toMap(), (QVariantMap{{"A", "Cocina"}}));
    EXPECT_EQ(a.value("pin").toString(), "h");

    // A is now the worker's only company. Removing it is rejected as a bad request, not for lack
    // of rights, as boss is still signed in.
    d.empresasAsignadas = {"A"};
    EXPECT_EQ(denied([&] { run(a_.quitarEmpresaAsignada("w1", "A", d)); }), "invalid-argument");
}

TEST_F(TrabajadorAdminTest, PersonalDataOnlyForTheWorkerHimselfOrAnEditor)
{
    put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"pin", "h"}});
    signOut();
    EXPECT_EQ(denied([&] { run(a_._persistirDatosPersonalesTrabajador("w1", "Otra", "")); }), "permission-denied");
    // These static fields make up a worker's PIN session, here with no account signed in beside
    // it. The session covers w1 in A and nothing else, so the same call for w2 is refused below.
    AuthProvider::sesionIniciada = true;
    AuthProvider::workerId = "w1";
    AuthProvider::empresaId = "A";
    run(a_._persistirDatosPersonalesTrabajador("w1", " Ana R ", ""));
    const QVariantMap w = read("empresas/A/trabajadores/w1");
    EXPECT_EQ(w.value("nombre").toString(), "Ana R");
    EXPECT_EQ(w.value("pin").toString(), "h");
    EXPECT_EQ(denied([&] { run(a_._persistirDatosPersonalesTrabajador("w2", "X", "")); }), "permission-denied");
}

// The e-mail ("uid") names the account a worker document belongs to: the
// access checks, the company switch and the record look-ups follow it. A
// worker in his PIN session must not point it at somebody else's account
// (he would reach that account's companies and records); he may tie it to
// the account signed in now, or release it from that account.
TEST_F(TrabajadorAdminTest, PersonalDataLinksTheDocumentOnlyToTheSignedInAccount)
{
    // carl has full rights in C and none in A. The last row uses him to show that rights in one
    // company do not count in another.
    profile("carl", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"C"}}});
    put("empresas/C", {{"nombre", "C"}, {"activo", true}, {"superAdminUid", "carl"}});
    const struct {
        const char* caso;
        const char* cuenta;  // signed in beside the PIN session of w1, or none
        // Has no effect in rows without an account, because signIn is then skipped.
        bool verificada;
        // The link stored before the call, and also the value that must still be there after a
        // refusal.
        const char* guardado;
        const char* nuevo;
        // Separate from the next field because the two can differ. Saving an unchanged link is
        // allowed though the field is not offered, while a field may be offered and a particular
        // value still refused.
        bool permitido;
        bool ofrecido;  // the screen offers the field: some change is possible
    } cases[] = {
        {"PIN session names another account's address", nullptr, true, "", "carl@x.com", false, false},
        {"PIN session names another account's uid", nullptr, true, "", "carl", false, false},
        {"PIN session releases a link", nullptr, true, "ana@x.com", "", false, false},
        {"PIN session keeps its link", nullptr, true, "ana@x.com", " ana@x.com ", true, false},
        {"signed-in account links itself by its verified address", "ana", true, "", "ana@x.com", true, true},
        {"signed-in account links itself by its uid", "ana", true, "", "ana", true, true},
        {"an unverified address names nobody", "ana", false, "", "ana@x.com", false, true},
        {"signed-in account names another account", "ana", true, "", "carl@x.com", false, true},
        {"signed-in account takes over another account's link", "ana", true, "carl@x.com", "ana@x.com", false, false},
        {"signed-in account releases its own link", "ana", true, "ana", "", true, true},
        {"a supervisor of the company may set any", "sup", true, "carl@x.com", "otra@x.com", true, true},
        {"an owner elsewhere is no editor here", "carl", true, "", "otra@x.com", false, true},
    };
    for (const auto& c : cases) {
        put("empresas/A/trabajadores/w1", {{"nombre", "Ana"}, {"pin", "h"}, {"activo", true}, {"uid", c.guardado}});
        // Drops the account of the previous row, which would otherwise remain signed in during a
        // row that names none.
        signOut();
        if (c.cuenta)
            signIn(c.cuenta, QString::fromLatin1(c.cuenta) + "@x.com", c.verificada);
        AuthProvider::sesionIniciada = true;
        AuthProvider::workerId = "w1";
        AuthProvider::empresaId = "A";
        // Asked before the write, because the answer depends on the stored link: "ana" is offered
        // the field when it is empty and not when it holds carl's address. An allowed write would
        // change that link first.
        EXPECT_EQ(run(a_.vinculoCuentaEditable("w1")), c.ofrecido) << c.caso;
        const QString r = denied([&] { run(a_._persistirDatosPersonalesTrabajador("w1", "Ana Nueva", c.nuevo)); });
        EXPECT_EQ(r, c.permitido ? "allowed" : "permission-denied") << c.caso;
        const QVariantMap w = read("empresas/A/trabajadores/w1");
        EXPECT_EQ(w.value("uid").toString(), c.permitido ? QString(c.nuevo).trimmed() : QString(c.guardado)) << c.caso;
        EXPECT_EQ(w.value("nombre").toString(), c.permitido ? "Ana Nueva" : "Ana") << c.caso << ": a refusal writes nothing";
    }
}

}  // namespace

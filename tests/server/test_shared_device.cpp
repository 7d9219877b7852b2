// A shared clock-in device (a kiosk) on a server started the way devices meet
// it, with the rules on: before a worker's PIN it reads what its clock-in
// road shows and nothing else; a worker's PIN makes it that worker, and his
// sign-out makes it the shared device again for the next worker.
#include "support/ids.h"
#include "server_fixture.h"

#include "errors/app_exception.h"
#include "services/home_screen_controller.h"
#include "services/payroll/payroll_period.h"
#include "services/pin_hasher.h"
#include "services/reports/reporte_mensual_service.h"
#include "services/worker_company_search_service.h"
#include "services/worker_login_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_session.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

namespace {

// The PINs of the two active workers. seedWorld stores only their hashes, and gives the
// deactivated Eva the same PIN as Ana, so a refusal for her cannot come from a wrong PIN. The case
// table of the last test spells both PINs out again as literals, so a change here has to be made
// there too.
const QString kKioskAna = QStringLiteral("1234");
const QString kKioskBea = QStringLiteral("5678");

// Two random 64-bit numbers give each call a token of its own, so one test's device is not taken
// for another's. The server is told of it only in the hello; nothing registers it beforehand.
QString kioskDeviceToken()
{
    return QStringLiteral("kiosk-%1-%2")
        .arg(QRandomGenerator::global()->generate64())
        .arg(QRandomGenerator::global()->generate64());
}

// Encodes a 4 by 4 blue square in memory, so the test needs no image file on disk. The buffer
// writes straight into bytes, which is declared first and so outlives it.
QByteArray kioskPng()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a query's condition list with a single [field, operator, value] triple in it. The outer
// list is there even for one condition; kioskPrefix takes the triple out again with first() to
// join two of them.
QCborArray kioskFilter(const char* field, const char* op, const QCborValue& value)
{
    QCborArray f;
    f.append(QString::fromLatin1(field));
    f.append(QString::fromLatin1(op));
    f.append(value);
    return QCborArray{f};
}

// "Begins with" as a range of two conditions: from the prefix itself up to the prefix followed by
// U+F8FF, a private-use character that sorts after ordinary letters. With "pa" the range holds
// both "panadería sol" and "pastelería luna"; with "pan" it would hold only the first.
QCborArray kioskPrefix(const char* field, const QString& prefix)
{
    QCborArray all;
    all.append(kioskFilter(field, ">=", prefix).first());
    all.append(kioskFilter(field, "<=", prefix + QChar(0xF8FF)).first());
    return all;
}

// One request of a client that speaks the protocol itself.
struct KioskAttempt {
    // Goes into the failure message, so that a failing row can be told from the others in the
    // loop.
    const char* what;
    QString op;
    QCborMap body;
    bool deviceMay;  // allowed to a device with its token and nobody signed in
};

QCborMap kioskBody(const char* key, const QCborValue& value)
{
    QCborMap m;
    m.insert(QLatin1StringView(key), value);
    return m;
}

// A commit's body with one encoded write. The list of reads is sent too, though it is empty.
QCborMap kioskCommit(const cloud::WriteOp& write)
{
    QCborMap m;
    m.insert(QLatin1StringView("writes"), QCborArray{cloud::remote::encodeWrite(write)});
    m.insert(QLatin1StringView("reads"), QCborArray());
    return m;
}

cloud::WriteOp kioskWrite(cloud::WriteOp::Kind kind, const QString& path, QVariantMap data)
{
    cloud::WriteOp w;
    w.kind = kind;
    w.path = path;
    w.data = std::move(data);
    return w;
}

// Each test fills the world through openRemote, which the rules do not hold back, and then acts as
// a device against the server this suite starts for itself.
class SharedDeviceTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        // No extra arguments: the rules stay on. The set-up tests pass --no-enforce-rules to a
        // server of theirs; with that here, the refusals these tests wait for would not come.
        startOwnServer(QStringList());
    }
    void SetUp() override
    {
        OwnServerTest::SetUp();
        // AuthProvider keeps its state for the whole process, so a worker left signed in by an
        // earlier test would still be there in this one. The reset comes after the base set-up,
        // and TearDown undoes the two in the opposite order.
        AuthProvider::resetForTesting();
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
        OwnServerTest::TearDown();
    }

    // Two companies whose names begin alike, their workers (one of them
    // deactivated) and everything private a company holds besides.
    void seedWorld()
    {
        auto db = openRemote();
        // Waits for each write to finish before the next, so the world is complete when seedWorld
        // returns, and a failing write stops the test there instead of showing up later as a
        // puzzling refusal.
        const auto put = [&](const QString& path, const QVariantMap& data) { run(db->doc(path).set(data)); };
        // The search by name runs on nombreLowercase, so it has to be the lower-case form of
        // nombre. Both companies begin with "pa" but only this one with "pan", which is how the
        // tests tell a prefix search that works from one that returns everything.
        put(QStringLiteral("empresas/A"), {{QStringLiteral("nombre"), QStringLiteral("Panadería Sol")},
                                           {QStringLiteral("nombreLowercase"), QStringLiteral("panadería sol")},
                                           {QStringLiteral("codigo"), QStringLiteral("PANSOL")},
                                           {QStringLiteral("ownerUid"), QStringLiteral("owner")},
                                           {QStringLiteral("activo"), true}});
        put(QStringLiteral("empresas/B"), {{QStringLiteral("nombre"), QStringLiteral("Pastelería Luna")},
                                           {QStringLiteral("nombreLowercase"), QStringLiteral("pastelería luna")},
                                           {QStringLiteral("codigo"), QStringLiteral("PASLUN")},
                                           {QStringLiteral("ownerUid"), QStringLiteral("other")}});
        // Eva (w3) is the worker the device must not see. Apart from her name and id she differs
        // from Ana only in activo, so whatever is refused for her is refused because she is
        // deactivated.
        const struct {
            const char* id;
            const char* nombre;
            bool activo;
            QString pin;
        } workers[] = {
            {"w1", "Ana", true, PinHasher::hash(kKioskAna)},
            {"w2", "Bea", true, PinHasher::hash(kKioskBea)},
            {"w3", "Eva", false, PinHasher::hash(kKioskAna)},
        };
        for (const auto& w : workers) {
            // No worker document names an account here. The test about account records adds the
            // uid field to w1 itself.
            put(QStringLiteral("empresas/A/trabajadores/") + QLatin1String(w.id),
                {{QStringLiteral("nombre"), QString::fromUtf8(w.nombre)},
                 {QStringLiteral("categoria"), QStringLiteral("Obrador")},
                 {QStringLiteral("activo"), w.activo},
                 {QStringLiteral("pin"), w.pin},
                 {QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("A")}}});
        }
        // A finished shift: it has both an entry and an exit time. The open-shift document of w1
        // below points to it all the same.
        put(QStringLiteral("empresas/A/registros/r1"), {{QStringLiteral("workerUid"), QStringLiteral("w1")},
                                                        {QStringLiteral("fecha"), QStringLiteral("2026-03-10")},
                                                        {QStringLiteral("horaEntrada"), QStringLiteral("08:00:00")},
                                                        {QStringLiteral("horaSalida"), QStringLiteral("16:00:00")},
                                                        {QStringLiteral("estado"), QStringLiteral("pendiente")}});
        put(QStringLiteral("empresas/A/ubicaciones/u1"),
            {{QStringLiteral("workerUid"), QStringLiteral("w1")}, {QStringLiteral("latitud"), 40.4}});
        put(QStringLiteral("empresas/A/pin_attempts/w1"), {{QStringLiteral("failures"), 1}});
        put(QStringLiteral("empresas/A/members/su"), {{QStringLiteral("role"), QStringLiteral("superUser")}});
        put(QStringLiteral("empresas/A/historial_admin/h1"), {{QStringLiteral("accion"), QStringLiteral("x")}});
        put(QStringLiteral("empresas/A/monthly_report_runs/2026-03"),
            {{QStringLiteral("status"), QStringLiteral("completed")}});
        put(QStringLiteral("empresas/A/categorias/c1"), {{QStringLiteral("nombre"), QStringLiteral("Obrador")}});
        // Names r1, which already has its exit time. Ana therefore starts with a marker whose
        // record is closed: it must neither stop her next clock-in nor show as an active shift on
        // her home screen.
        put(QStringLiteral("empresas/A/turnosAbiertos/w1"), {{QStringLiteral("registroId"), QStringLiteral("r1")}});
        // Lies at the top level under the company's id, not below empresas/A, so a rule for the
        // company's own documents does not cover it.
        put(QStringLiteral("posicionFijaDispositivo/A"), {{QStringLiteral("latitud"), 40.4}});
        put(QStringLiteral("users/owner/perfil/data"), {{QStringLiteral("rol"), QStringLiteral("superAdmin")}});
        put(QStringLiteral("app_config/version"), {{QStringLiteral("minima"), QStringLiteral("1.0")}});
    }

    // A client speaking the protocol by hand: the access key, and the
    // device token when given.
    std::unique_ptr<RawClient> speaker(const QString& device)
    {
        // Connects to this suite's own server, where the rules are on, and not to the shared one.
        auto client = std::make_unique<RawClient>(server_->url());
        EXPECT_TRUE(client->connected());
        QCborMap body;
        body.insert(QLatin1StringView("key"), QString::fromUtf8(shared().credentials().accessKey));
        // The field is left out altogether when there is no token, and that makes the "bare"
        // connection of the first test: a client with the access key but without a device.
        if (!device.isEmpty())
            body.insert(QLatin1StringView("device"), device);
        // The hello has to be answered before the client is handed out, since the later requests
        // rest on the key and token it carried. The check is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value.
        const QCborMap answer = client->reply(client->request(QStringLiteral("hello"), body));
        EXPECT_TRUE(answer.contains(QLatin1StringView("result"))) << RawClient::errorOf(answer).toStdString();
        return client;
    }
};

// No answer to the device carries a stored PIN hash: a worker's "pin" is
// the server's reference to the document it came from.
void expectNoPinHash(const QCborMap& answer, const QStringList& hashes, const std::string& cell)
{
    // First the whole answer as bytes. CBOR keeps text as plain UTF-8, so a hash is found in
    // whatever field it might sit, even one the check below does not look at.
    const QByteArray bytes = answer.toCborValue().toCbor();
    for (const QString& hash : hashes)
        EXPECT_FALSE(bytes.contains(hash.toUtf8())) << cell << " carries a PIN hash";
    const QCborMap result = answer.value(QLatin1StringView("result")).toMap();
    // A query answers with a list under "docs" and a get with one document under "doc"; both go
    // into one list. A refused answer has no "result", the conversions then give empty values, and
    // the loop has nothing to do.
    QCborArray docs = result.value(QLatin1StringView("docs")).toArray();
    if (result.value(QLatin1StringView("doc")).isMap())
        docs.append(result.value(QLatin1StringView("doc")));
    for (const QCborValue& d : docs) {
        const QCborMap doc = d.toMap();
        const QString path = doc.value(QLatin1StringView("path")).toString();
        // A missing key gives an undefined value at each step, so documents without a pin, such as
        // a company, pass without a check.
        const QCborValue pin = doc.value(QLatin1StringView("data")).toMap().value(QLatin1StringView("pin"));
        if (!pin.isUndefined()) {
            // For Ana the expected value is "kvpin:empresas/A/trabajadores/w1". The path comes
            // from the same document, so a reference to another worker's document fails as well.
            EXPECT_EQ(pin.toString(), QStringLiteral("kvpin:") + path) << cell;
        }
    }
}

}  // namespace

// What a device that presented its own token, with nobody signed in, may
// read: the company search, the company, its active workers and their photos
// and logos. Everything else is refused whole, and a connection without a
// device token reads nothing but the program's configuration.
TEST_F(SharedDeviceTest, ASharedDeviceReadsOnlyWhatItsClockInRoadShows)
{
    seedWorld();
    const QByteArray png = kioskPng();
    {
        // The files are put through the shared server, on a connection with more rights than the
        // device has. The device then asks for them from this suite's own server, so both have to
        // serve the same stored files. The block ends that connection before the device's requests
        // start.
        auto trusted = remoteAt(shared().url());
        // Eva's photo is stored too. Without it, the refusal of her photo could not be told from a
        // file that is simply not there.
        for (const char* path :
             {"empresas/A/logo_light.png", "trabajadores/A/w1/foto.png", "trabajadores/A/w3/foto.png"}) {
            QCborMap body;
            body.insert(QLatin1StringView("path"), QString::fromLatin1(path));
            body.insert(QLatin1StringView("bytes"), png);
            run(trusted->call(QStringLiteral("putFile"), body));
        }
    }
    QStringList hashes;
    for (const char* w : {"w1", "w2", "w3"}) {
        // The hashes are read from the database itself, because an answer of the server would
        // carry the "kvpin:" reference in their place.
        hashes.append(cluster()
                          .sql(QStringLiteral("SELECT data->>'pin' FROM kv_documents WHERE path = "
                                              "'empresas/A/trabajadores/%1'")
                                   .arg(QLatin1String(w)))
                          .trimmed());
        // Makes sure that what was read is a real hash. With a reference or some other text in the
        // list, the search for hashes in the answers would find nothing and pass without proving
        // anything.
        ASSERT_TRUE(hashes.last().startsWith(QLatin1String("$"))) << hashes.last().toStdString();
    }

    using Kind = cloud::WriteOp::Kind;
    const auto path = [](const char* p) { return kioskBody("path", QString::fromLatin1(p)); };
    const auto query = [](const QCborMap& q) { return kioskBody("query", q); };
    // Each row is sent as it stands; a false row must end in permission-denied and not in an empty
    // or shortened result. Listing all the workers is therefore refused whole, not answered with
    // the active ones. The queued clock event names a document that seedWorld does not write: the
    // refusal must not depend on whether the document exists.
    const QList<KioskAttempt> table{
        // The clock-in road before a PIN.
        {"search companies by the start of their name", "query",
         query(queryOf({}, QStringLiteral("empresas"), kioskPrefix("nombreLowercase", QStringLiteral("pa")))), true},
        {"find a company by its exact code", "query",
         query(queryOf({}, QStringLiteral("empresas"), kioskFilter("codigo", "==", QStringLiteral("PANSOL")))), true},
        {"read the company", "get", path("empresas/A"), true},
        {"list the company's active workers", "query",
         query(
             queryOf(QStringLiteral("empresas/A"), QStringLiteral("trabajadores"), kioskFilter("activo", "==", true))),
         true},
        {"count the company's active workers", "count",
         query(
             queryOf(QStringLiteral("empresas/A"), QStringLiteral("trabajadores"), kioskFilter("activo", "==", true))),
         true},
        {"read an active worker", "get", path("empresas/A/trabajadores/w1"), true},
        {"see the company's logo", "getFile", path("empresas/A/logo_light.png"), true},
        {"see an active worker's photo", "getFile", path("trabajadores/A/w1/foto.png"), true},
        {"read the program's configuration", "get", path("app_config/version"), true},
        // Beyond it.
        {"read a deactivated worker", "get", path("empresas/A/trabajadores/w3"), false},
        {"list every worker of the company (a deactivated one among them)", "query",
         query(queryOf(QStringLiteral("empresas/A"), QStringLiteral("trabajadores"))), false},
        {"list the workers of every company", "query", query(queryOf({}, QStringLiteral("trabajadores"), {}, true)),
         false},
        {"see a deactivated worker's photo", "getFile", path("trabajadores/A/w3/foto.png"), false},
        {"list the photos of the company's workers", "listFiles", kioskBody("folder", QStringLiteral("trabajadores/A")),
         false},
        {"read a record", "get", path("empresas/A/registros/r1"), false},
        {"list a worker's records", "query",
         query(queryOf(QStringLiteral("empresas/A"), QStringLiteral("registros"),
                       kioskFilter("workerUid", "==", QStringLiteral("w1")))),
         false},
        {"count the company's records", "count",
         query(queryOf(QStringLiteral("empresas/A"), QStringLiteral("registros"))), false},
        {"read a position", "get", path("empresas/A/ubicaciones/u1"), false},
        {"list every position", "query", query(queryOf({}, QStringLiteral("ubicaciones"), {}, true)), false},
        {"read a worker's open shift", "get", path("empresas/A/turnosAbiertos/w1"), false},
        {"read the PIN attempts", "get", path("empresas/A/pin_attempts/w1"), false},
        {"read a clock event queued offline", "get", path("registro_sync_queue/A::r1"), false},
        {"read a membership", "get", path("empresas/A/members/su"), false},
        {"read the administration history", "get", path("empresas/A/historial_admin/h1"), false},
        {"read a monthly close", "get", path("empresas/A/monthly_report_runs/2026-03"), false},
        {"read the company's categories", "get", path("empresas/A/categorias/c1"), false},
        {"read the device position", "get", path("posicionFijaDispositivo/A"), false},
        {"read an account's profile", "get", path("users/owner/perfil/data"), false},
        {"clock a worker in", "commit",
         kioskCommit(kioskWrite(Kind::Create, QStringLiteral("empresas/A/registros/n1"),
                                {{QStringLiteral("workerUid"), QStringLiteral("w1")},
                                 {QStringLiteral("fecha"), QStringLiteral("2026-03-13")},
                                 {QStringLiteral("estado"), QStringLiteral("pendiente")}})),
         false},
        {"rename a worker", "commit",
         kioskCommit(kioskWrite(Kind::Update, QStringLiteral("empresas/A/trabajadores/w1"),
                                {{QStringLiteral("nombre"), QStringLiteral("Otra")}})),
         false},
        {"reactivate a worker", "commit",
         kioskCommit(kioskWrite(Kind::Update, QStringLiteral("empresas/A/trabajadores/w3"),
                                {{QStringLiteral("activo"), true}})),
         false},
        {"rename the company", "commit",
         kioskCommit(
             kioskWrite(Kind::Update, QStringLiteral("empresas/A"), {{QStringLiteral("nombre"), QStringLiteral("X")}})),
         false},
    };

    // Both connections serve the whole table, so a refused request must also leave its connection
    // fit to answer the next one.
    auto device = speaker(kioskDeviceToken());
    auto bare = speaker(QString());
    for (const KioskAttempt& a : table) {
        // Each row runs on both connections, so what the device may read is also shown to be
        // refused to a client that has the access key alone.
        for (const bool withToken : {true, false}) {
            const std::string cell = std::string(a.what) + (withToken ? " (device token)" : " (no device token)");
            RawClient& client = withToken ? *device : *bare;
            const QCborMap answer = client.reply(client.request(a.op, a.body));
            // The bare connection may read only paths below app_config/. Queries, counts and
            // commits have no "path" in their body, so the lookup gives an empty string and they
            // count as refused.
            const bool allowed =
                withToken ? a.deviceMay
                          : a.body.value(QLatin1StringView("path")).toString().startsWith(QLatin1String("app_config/"));
            if (allowed) {
                EXPECT_TRUE(answer.contains(QLatin1StringView("result")))
                    << cell << " must be answered; " << RawClient::errorOf(answer).toStdString();
            } else {
                // Compares the exact code, so a malformed request or an unknown operation does not
                // pass for a refusal.
                EXPECT_EQ(RawClient::errorOf(answer).toStdString(), "permission-denied") << cell << " must be refused";
            }
            // Runs for refused answers too: an error must not carry a hash either.
            expectNoPinHash(answer, hashes, cell);
        }
    }

    // The search and the worker list carry what the login shows.
    const QCborMap found = device->reply(device->request(
        QStringLiteral("query"), query(queryOf(QStringLiteral("empresas/A"), QStringLiteral("trabajadores"),
                                               kioskFilter("activo", "==", true)))));
    QStringList names;
    for (const QCborValue& d :
         found.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("docs")).toArray())
        names.append(d.toMap().value(QLatin1StringView("data")).toMap().value(QLatin1StringView("nombre")).toString());
    // The query asks for no order, so the names are sorted before they are compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ana"), QStringLiteral("Bea")}));

    // Refused writes left the world as it was.
    auto direct = openRemote();
    // Read through a connection of its own that the rules do not hold back. On the device's
    // connection a missing record and a forbidden one would both come back as a refusal.
    EXPECT_FALSE(run(direct->doc(QStringLiteral("empresas/A/registros/n1")).get()).exists());
    EXPECT_EQ(run(direct->doc(QStringLiteral("empresas/A/trabajadores/w1")).get()).value(QStringLiteral("nombre")),
              QVariant(QStringLiteral("Ana")));
    EXPECT_EQ(run(direct->doc(QStringLiteral("empresas/A")).get()).value(QStringLiteral("nombre")),
              QVariant(QStringLiteral("Panadería Sol")));

    // Listening, the device hears of the workers it may list and of nothing
    // else written meanwhile.
    EXPECT_TRUE(device->reply(device->request(QStringLiteral("listen"))).contains(QLatin1StringView("result")));
    // The two writes the device must not hear of, a record and the deactivated Eva, go before
    // Bea's, which it must hear of. The wait ends with Bea's push, and by then a push for the
    // earlier ones has had its chance to arrive. With Bea's write first, the test could end too
    // early to notice them.
    run(direct->doc(QStringLiteral("empresas/A/registros/r2"))
            .set({{QStringLiteral("workerUid"), QStringLiteral("w2")},
                  {QStringLiteral("estado"), QStringLiteral("pendiente")}}));
    run(direct->doc(QStringLiteral("empresas/A/trabajadores/w3"))
            .update({{QStringLiteral("categoria"), QStringLiteral("Caja")}}));
    run(direct->doc(QStringLiteral("empresas/A/trabajadores/w2"))
            .update({{QStringLiteral("categoria"), QStringLiteral("Caja")}}));
    // Kept outside the wait, so that paths from earlier rounds still count when the list is
    // compared at the end.
    QStringList pushed;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        for (const QCborMap& m : device->received()) {
            for (const QCborValue& d : m.value(QLatin1StringView("docs")).toArray()) {
                const QString p = d.toMap().value(QLatin1StringView("path")).toString();
                if (!pushed.contains(p))
                    pushed.append(p);
            }
            // A push has its "docs" at the top, while expectNoPinHash looks for them under
            // "result"; the wrapping lets one check serve both.
            expectNoPinHash(QCborMap{{QLatin1StringView("result"), m}}, hashes, "a push");
        }
        // Each round takes only the messages that arrived since the last one. The paths already
        // seen are safe in pushed.
        device->received().clear();
        return pushed.contains(QStringLiteral("empresas/A/trabajadores/w2"));
    }));
    // Compared as one joined string, so a failure shows which other paths were pushed.
    EXPECT_EQ(pushed.join(QLatin1Char(' ')).toStdString(), "empresas/A/trabajadores/w2");
}

// The clock-in road of a shared device, through the program's own services
// on one connection: the company search, its workers, a PIN, the clock-in
// and out, the worker's sign-out, and the next worker's PIN and clock-in.
TEST_F(SharedDeviceTest, WorkersClockInOneAfterAnotherOnOneSharedDevice)
{
    seedWorld();
    // The names below are references into this copy, so it has to live until the end of the test.
    const std::unique_ptr<ProgramCopy> copy = openCopy();
    const auto& keychain = copy->keychain;
    const auto& store = copy->store;
    const auto& db = copy->db;
    const auto& accounts = copy->accounts;
    // Registered for as long as these objects live. AuthProvider::cerrarSesion, further down,
    // takes no arguments, so the services it works with have to be in place before it is called.
    platform::ScopedService<cloud::Database> data(db);
    platform::ScopedService<platform::AccountService> signedIn(accounts);
    platform::ScopedService<platform::PreferencesStore> prefs(std::make_shared<platform::MemoryPreferencesStore>());
    auto online = std::make_shared<platform::FakeConnectivity>();
    // Whom the connection stands for, as the remote store knows it: the worker's id after an
    // accepted PIN, and an empty string before it and after a sign-out.
    const auto connectionWorker = [&] {
        return store->identity().value(QLatin1StringView("workerId")).toString().toStdString();
    };

    // The company by the start of its name, and by its code.
    WorkerCompanySearchService search(db);
    const QList<EmpresaModel> suggested = run(search.buscarSugerencias(QStringLiteral("pan")));
    // "pan" fits "panadería sol" but not "pastelería luna", so exactly one company must come back.
    ASSERT_EQ(suggested.size(), 1);
    EXPECT_EQ(suggested.first().id, QStringLiteral("A"));
    // The code is stored as "PANSOL" and typed here in lower case: the search has to find it all
    // the same.
    const WorkerCompanySearchService::Resultado byCode = run(search.buscarEmpresa(QStringLiteral("pansol")));
    ASSERT_TRUE(byCode.empresa);
    EXPECT_EQ(byCode.empresa->nombre, QStringLiteral("Panadería Sol"));

    WorkerLoginService login(db);
    // Called again after each sign-out, to show that the connection is back to a device's rights
    // and still gets exactly the active workers.
    const auto workerNames = [&] {
        QStringList names;
        for (const TrabajadorLoginEntry& w : run(login.cargarTrabajadores(QStringLiteral("A"))))
            names.append(w.nombre);
        names.sort();
        return names;
    };
    // Keeps three outcomes apart: the PIN is right, the PIN is wrong (the service returns false),
    // or the attempt itself is refused (the service throws, and its code is returned).
    const auto pinOf = [&](const char* worker, const QString& pin) -> std::string {
        try {
            return run(login.verificarPin(QStringLiteral("A"), QString::fromLatin1(worker), pin)) ? "accepted"
                                                                                                  : "rejected";
        } catch (const AppException& e) {
            return e.code().toStdString();
        }
    };
    // Follows the order of the program: the PIN has been accepted before, guardarSesion then
    // stores the session, and only then does the home screen clock in. The result is the id of the
    // new record.
    const auto clockIn = [&](const char* worker) {
        TrabajadorLoginEntry entry;
        entry.id = QString::fromLatin1(worker);
        run(login.guardarSesion(QStringLiteral("A"), entry, false, false));
        HomeScreenController home(db, online);
        return run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("A")), false, std::nullopt, testsupport::workerId(entry.id))).registro.id;
    };
    const auto recordOf = [&](const QString& id) {
        // Opens a connection of its own and so sees what the server holds, whatever the device may
        // read at that moment. That lets the test look at Ana's record while Bea is signed in.
        return run(openRemote()->doc(QStringLiteral("empresas/A/registros/") + id).get());
    };

    EXPECT_TRUE(run(login.cargarEmpresa(QStringLiteral("A"))).existe);
    const QStringList both{QStringLiteral("Ana"), QStringLiteral("Bea")};
    EXPECT_EQ(workerNames(), both);

    // PINs of the deactivated worker, a wrong one, then Ana's.
    EXPECT_EQ(pinOf("w3", kKioskAna), "permission-denied");
    EXPECT_EQ(pinOf("w1", QStringLiteral("0000")), "rejected");
    // Neither the refused attempt nor the wrong PIN has made the connection anybody.
    EXPECT_EQ(connectionWorker(), "");
    EXPECT_EQ(pinOf("w1", kKioskAna), "accepted");
    EXPECT_EQ(connectionWorker(), "w1");

    const QString anas = clockIn("w1");
    const cloud::DocumentSnapshot anaRecord = recordOf(anas);
    ASSERT_TRUE(anaRecord.exists());
    EXPECT_EQ(anaRecord.value(QStringLiteral("workerUid")), QVariant(QStringLiteral("w1")));
    EXPECT_EQ(anaRecord.value(QStringLiteral("estado")), QVariant(QStringLiteral("pendiente")));
    // Ana sees her own shift open, and closes it.
    {
        // A new controller, so the open shift has to come from the store and not from what the
        // clock-in left in memory.
        HomeScreenController home(db, online);
        const auto open = run(home.fetchActiveRegistro(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1"))));
        ASSERT_TRUE(open);
        EXPECT_EQ(open->registro.id, anas);
        run(home.registrarSalida(testsupport::empresaId(QStringLiteral("A")), false, std::nullopt, open->registro, testsupport::workerId(QStringLiteral("w1"))));
    }
    // The exit time is looked for in the record the clock-in made, so the clock-out must complete
    // that one and not write a second.
    EXPECT_FALSE(recordOf(anas).value(QStringLiteral("horaSalida")).toString().isEmpty());

    // Her sign-out ends her session on the server and on the device.
    run(AuthProvider::cerrarSesion());
    // The sign-out is checked from three sides: the connection has no worker, the keychain holds
    // no session (a missing entry and an empty one both count), and the server refuses a record
    // that Ana could have read a moment before.
    EXPECT_EQ(connectionWorker(), "");
    EXPECT_TRUE(run(keychain->read(cloud::RemoteSession::kSessionEntry)).value_or(QByteArray()).isEmpty());
    EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("empresas/A/registros/") + anas).get()); }).toStdString(),
              "permission-denied");

    // The same device lists the workers again and takes Bea's PIN.
    EXPECT_EQ(workerNames(), both);
    // Ana's PIN is right for her but not for Bea: a PIN is checked against the worker who was
    // picked, not against everyone in the company.
    EXPECT_EQ(pinOf("w2", kKioskAna), "rejected");
    EXPECT_EQ(pinOf("w2", kKioskBea), "accepted");
    EXPECT_EQ(connectionWorker(), "w2");
    const QString beas = clockIn("w2");
    EXPECT_EQ(recordOf(beas).value(QStringLiteral("workerUid")), QVariant(QStringLiteral("w2")));
    // Bea is not Ana: neither her record nor her open shift is Bea's.
    EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("empresas/A/registros/") + anas).get()); }).toStdString(),
              "permission-denied");
    EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("empresas/A/turnosAbiertos/w1")).get()); }).toStdString(),
              "permission-denied");
    EXPECT_EQ(
        errorCode([&] {
            // An attempt to point Ana's open shift at Bea's record: Bea may not write there any
            // more than she may read there.
            run(db->doc(QStringLiteral("empresas/A/turnosAbiertos/w1")).set({{QStringLiteral("registroId"), beas}}));
        }).toStdString(),
        "permission-denied");
    run(AuthProvider::cerrarSesion());
    EXPECT_EQ(connectionWorker(), "");
    EXPECT_EQ(workerNames(), both);
}

// A worker whose document names his account clocked in under that account
// and under his document. His PIN on a shared device, with or without his
// account signed in there, shows him both on his home screen and in his own
// report, while the next worker's PIN reaches neither.
TEST_F(SharedDeviceTest, APinSessionSeesTheRecordsOfTheAccountItsWorkerDocumentNames)
{
    seedWorld();
    const QString password = QStringLiteral("correct horse");
    // A new address for each run, so the account cannot clash with one already in the database.
    const QString email = QStringLiteral("ana.%1@example.org").arg(QRandomGenerator::global()->generate());
    // The account is made on a copy of the program that is gone after this line. Ana's device,
    // opened below, has to sign in by itself.
    run(openCopy()->accounts->createUserWithEmailAndPassword(email, password));
    // Her address verified, as after the mailed code: the clock may have
    // kept her records under it too.
    cluster().sql(
        QStringLiteral("UPDATE kv_accounts SET email_verified = true WHERE email = '%1'").arg(email.toLower()));
    const std::unique_ptr<ProgramCopy> anasDevice = openCopy();
    // Comes after the update above, so this session starts with the address verified.
    run(anasDevice->accounts->signInWithEmailAndPassword(email, password));
    const QString account = anasDevice->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    // With nobody signed in, value_or gives an empty uid. The test stops here, since an empty
    // account would make the records below meaningless.
    ASSERT_FALSE(account.isEmpty());

    const QDate today = platform::Clock::current().nowLocal().date();
    const QString hoy = today.toString(QStringLiteral("yyyy-MM-dd"));
    {
        auto db = openRemote();
        // The link the whole test rests on: w1's document now names the account, which is why a
        // PIN session of w1 may reach records kept under either id.
        run(db->doc(QStringLiteral("empresas/A/trabajadores/w1")).update({{QStringLiteral("uid"), account}}));
        // Merged, so that other fields already in the profile stay as they are.
        run(db->doc(QStringLiteral("users/") + account + QStringLiteral("/perfil/data"))
                .set({{QStringLiteral("email"), email},
                      {QStringLiteral("empresasTrabajo"), QStringList{QStringLiteral("A")}}},
                     cloud::SetOptions::merge()));
        // The hours are chosen so that a wrong set of records shows in the sum: Ana's two give 2 +
        // 3 = 5, one of them missing gives 2 or 3, and Bea's added gives 10. Bea's record alone
        // would also give 5, which is why the record ids are compared as well.
        const struct {
            const char* id;
            QString worker;
            double horas;
        } records[] = {
            {"byAccount", account, 2},
            {"byDocument", QStringLiteral("w1"), 3},
            {"beas", QStringLiteral("w2"), 5},
        };
        for (const auto& r : records)
            run(db->doc(QStringLiteral("empresas/A/registros/") + QLatin1String(r.id))
                    .set({{QStringLiteral("workerUid"), r.worker},
                          {QStringLiteral("fecha"), hoy},
                          {QStringLiteral("horaEntrada"), QStringLiteral("08:00:00")},
                          {QStringLiteral("horaSalida"),
                           QStringLiteral("%1:00:00").arg(8 + int(r.horas), 2, 10, QChar('0'))},
                          {QStringLiteral("horasTrabajadas"), r.horas},
                          {QStringLiteral("estado"), QStringLiteral("aprobado")}}));
    }
    const QDate first(today.year(), today.month(), 1);
    // From the first to the last day of the current month: one month on and one day back gives the
    // right end for months of any length, the 31st for March and the 30th for April.
    const PayrollPeriod month{first, first.addMonths(1).addDays(-1), {}};
    auto online = std::make_shared<platform::FakeConnectivity>();

    // The order of the rows matters. The last one takes away the verification of Ana's address in
    // the database, and the rows before it are meant to run with it in place. Its device is null
    // as well, because it needs a new copy on which Ana signs in after that change.
    const struct {
        const char* what;
        ProgramCopy* device;  // null: a shared device nobody is signed in on
        const char* worker;
        const char* pin;
        bool himself;  // Ana's own session
        bool unverified = false;  // Ana signs in again after her address lost its verification
    } cases[] = {
        {"Ana's PIN with her account signed in", anasDevice.get(), "w1", "1234", true},
        {"Ana's PIN on a shared device", nullptr, "w1", "1234", true},
        {"Bea's PIN on a shared device", nullptr, "w2", "5678", false},
        {"Ana's PIN with her account signed in, her address not verified", nullptr, "w1", "1234", true, true},
    };
    // A function of its own, so that a failed ASSERT or the early return for Bea ends only this
    // case. Its parameter is auto because the struct of the cases has no name.
    const auto check = [&](const auto& c) {
        AuthProvider::resetForTesting();
        // Owns the copy opened for a case without a device. It is declared before the scoped
        // services, so they are taken down first and the copy they came from goes last.
        std::unique_ptr<ProgramCopy> shared;
        ProgramCopy* device = c.device;
        if (!device) {
            shared = openCopy();
            device = shared.get();
        }
        if (c.unverified) {
            cluster().sql(QStringLiteral("UPDATE kv_accounts SET email_verified = false WHERE email = '%1'")
                              .arg(email.toLower()));
            run(device->accounts->signInWithEmailAndPassword(email, password));
            // Makes sure the new sign-in has seen the change; otherwise this row would only repeat
            // the first one.
            ASSERT_FALSE(device->accounts->currentUser().value_or(platform::AccountUser{}).emailVerified);
        }
        const auto& db = device->db;
        platform::ScopedService<cloud::Database> data(db);
        platform::ScopedService<platform::AccountService> signedIn(device->accounts);
        platform::ScopedService<platform::PreferencesStore> prefs(std::make_shared<platform::MemoryPreferencesStore>());

        WorkerLoginService login(db);
        // The PIN turns the connection into the worker's, and everything below rests on it, so a
        // rejected PIN ends the case.
        ASSERT_TRUE(
            run(login.verificarPin(QStringLiteral("A"), QString::fromLatin1(c.worker), QString::fromLatin1(c.pin))));
        TrabajadorLoginEntry entry;
        entry.id = QString::fromLatin1(c.worker);
        run(login.guardarSesion(QStringLiteral("A"), entry, false, false));

        // Asked directly, the records under Ana's account are hers alone.
        const QString byAccount = errorCode([&] {
            run(db->collection(QStringLiteral("empresas/A/registros"))
                    .whereEqualTo(QStringLiteral("workerUid"), account)
                    .get());
        });
        // An empty code means that nothing was thrown. Ana may ask for the account's records by
        // its uid; Bea, in the same company, is refused.
        EXPECT_EQ(byAccount.toStdString(), c.himself ? "" : "permission-denied");
        // For Bea it is enough that Ana's hours cannot be had through the home screen either. The
        // rest of the case is about Ana's own view.
        if (!c.himself) {
            HomeScreenController home(db, online);
            EXPECT_ANY_THROW(run(home.fetchResumenHoras(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1")))));
            return;
        }

        HomeScreenController home(db, online);
        // Asks for w1 alone; that the account's record is counted too has to come from the uid in
        // her document. Both records are dated today, so today's total and the month's are the
        // same 5 hours.
        const HomeSummaryData summary = run(home.fetchResumenHoras(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1"))));
        EXPECT_DOUBLE_EQ(summary.horasMes, 5.0);
        EXPECT_DOUBLE_EQ(summary.horasHoy, 5.0);
        QStringList ids;
        for (const RegistroModel& r : run(home.fetchRegistrosDelDia(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1")), today)))
            ids.append(r.id);
        ids.sort();
        // Exactly two ids: a record found both by the account and by the document must not be
        // listed twice.
        EXPECT_EQ(ids, (QStringList{QStringLiteral("byAccount"), QStringLiteral("byDocument")}));
        // Both of today's records have an exit time, and the open-shift document from seedWorld
        // still names the closed r1, so there is no active shift to show.
        EXPECT_FALSE(run(home.fetchActiveRegistro(testsupport::empresaId(QStringLiteral("A")), testsupport::workerId(QStringLiteral("w1")))));

        ReporteMensualService reports(db);
        // The report collects its records by a path of its own, so it is checked apart from the
        // home screen, again with w1 as the only id given.
        const WorkerMonthlyReportResult report =
            run(reports.calcularReporte(std::nullopt, QStringLiteral("A"), month, QStringLiteral("w1"), std::nullopt));
        EXPECT_EQ(report.registros.size(), 2);
        EXPECT_DOUBLE_EQ(report.totalHorasTrabajadas, 5.0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A service that throws fails this case only; the remaining ones still run, and the trace
        // names the one that failed.
        try {
            check(c);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Done here while Ana's device still exists. TearDown resets once more, but only after the
    // test's local objects are gone.
    AuthProvider::resetForTesting();
}

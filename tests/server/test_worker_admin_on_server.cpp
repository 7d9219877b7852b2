// An administrator's PIN unlock, a new worker's PIN and the companies a
// worker may move to, with the data on kalvento-server and the rules on:
// the program's own services get the server's verdict, a client that skips
// the services' checks gets the same one, and no PIN is hashed on a device.
#include "server_fixture.h"

#include "errors/app_exception.h"
#include "services/pin_attempt_rules.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"
#include "services/worker_login_service.h"
#include "services/workers/cambio_empresa_service.h"
#include "services/workers/trabajador_admin_service.h"

#include "platform/accounts/account_types.h"
#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/remote_session.h"
#include "texts/app_texts.h"

#include <QCborArray>
#include <QRandomGenerator>

namespace {

// One copy of the program signed in as somebody.
struct AdminDevice : ProgramCopy {
    // Filled in by account(). A kiosk opened with device() alone leaves it empty, even after it
    // signs in.
    QString uid;

    QString deviceToken() const
    {
        // Lock entries are keyed by this token, so a test that seeds one with it locks a worker on
        // exactly this device.
        return kept(cloud::RemoteSession::kDeviceEntry);
    }
};

// What a refused or allowed call gave: "ok", or the error's code.
template <class Call> QString verdictOf(Call&& call)
{
    // Only these two error types become a verdict. Any other exception leaves the helper and fails
    // the test instead of passing for a code.
    try {
        call();
    } catch (const AppException& e) {
        return e.code();
    } catch (const cloud::StoreError& e) {
        return e.code();
    }
    // A call that starts a coroutine has to go through run(), which rethrows its failure. A task
    // that is merely dropped would end here as "ok".
    return QStringLiteral("ok");
}

// The tests share the one server started for the suite. Each calls world() to seed the same fixed
// paths, acts through devices signed in as different people, and then compares verdicts with what
// the store really holds.
class WorkerAdminOnServerTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        startOwnServer(QStringList());
    }

    std::unique_ptr<AdminDevice> device()
    {
        return openCopy<AdminDevice>();
    }
    // A device signed in with a new account.
    std::unique_ptr<AdminDevice> account(const char* who)
    {
        auto out = device();
        // Every test's world() asks for "owner" again on the same server, so the random number
        // keeps the addresses apart.
        const QString email =
            QStringLiteral("%1.%2@example.org").arg(QLatin1String(who)).arg(QRandomGenerator::global()->generate());
        // All accounts get this one password, which lets a test sign a kiosk in knowing only the
        // owner's email.
        run(out->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
        // Without a signed-in user the fallback gives an empty uid, so the check below reports it
        // and no empty optional is dereferenced.
        out->uid = out->accounts->currentUser().value_or(platform::AccountUser{}).uid;
        EXPECT_FALSE(out->uid.isEmpty());
        return out;
    }

    // Asks the database itself rather than a signed-in client, so the result does not depend on
    // what an actor may read.
    QStringList storedPaths(const QString& prefix)
    {
        // The paths come back as one text, joined by newlines and ordered, so that a test can
        // compare the whole list. With no matching row string_agg gives null, not an empty list.
        const QString out = cluster()
                                .sql(QStringLiteral("SELECT string_agg(path, E'\\n' ORDER BY path) FROM kv_documents"
                                                    " WHERE starts_with(path, '%1')")
                                         .arg(prefix))
                                .trimmed();
        // Splitting an empty text would give one empty entry, and a test would count 1 path where
        // there are 0.
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    // The people of company A: its owner, a supervisor by profile (sees
    // and edits workers, creates none), a super user who only approves
    // records, a worker with his own account; and the owner of company B.
    struct World {
        // Owns the devices. The tables of cases hold raw pointers into it, so a World must outlive
        // the loop over them.
        std::unique_ptr<AdminDevice> owner, supervisor, approver, worker, otherOwner;
    };
    // Both workers of company A get this one hash, so the same PIN fits w1 and w2. It has to be a
    // hash already, since it is stored as given.
    World world(const QString& pinHash)
    {
        World w;
        w.owner = account("owner");
        w.supervisor = account("sup");
        w.approver = account("approver");
        w.worker = account("ana");
        w.otherOwner = account("bowner");
        seed(QStringLiteral("empresas/A"), {{QStringLiteral("nombre"), QStringLiteral("Alfa")},
                                            {QStringLiteral("ownerUid"), w.owner->uid},
                                            {QStringLiteral("superAdminUid"), w.owner->uid},
                                            {QStringLiteral("pendingAdminEmails"), QStringList{"x@example.org"}}});
        seed(QStringLiteral("empresas/B"), {{QStringLiteral("nombre"), QStringLiteral("Beta")},
                                            {QStringLiteral("ownerUid"), w.otherOwner->uid},
                                            {QStringLiteral("superAdminUid"), w.otherOwner->uid}});
        // The supervisor's rights come from his own profile, which names company A; he has no
        // entry among its members. The approver below is the opposite: a member entry and no
        // profile.
        seed(QStringLiteral("users/%1/perfil/data").arg(w.supervisor->uid),
             {{QStringLiteral("rol"), QStringLiteral("admin")}, {QStringLiteral("empresasAdmin"), QStringList{"A"}}});
        // His membership is active and canManageWorkers is plainly false, so a refusal points to
        // the missing permission and not to his status.
        seed(QStringLiteral("empresas/A/members/%1").arg(w.approver->uid),
             {{QStringLiteral("uid"), w.approver->uid},
              {QStringLiteral("role"), QStringLiteral("superUser")},
              {QStringLiteral("status"), QStringLiteral("active")},
              {QStringLiteral("permissions"),
               QVariantMap{{QStringLiteral("canApproveRecords"), true}, {QStringLiteral("canManageWorkers"), false}}}});
        seed(QStringLiteral("empresas/A/categorias/c1"), {{QStringLiteral("nombre"), QStringLiteral("Caja")}});
        // The uid ties this record to the worker's own account. w2 has none and can only come in
        // by PIN.
        seed(QStringLiteral("empresas/A/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana")},
                                                            {QStringLiteral("activo"), true},
                                                            {QStringLiteral("uid"), w.worker->uid},
                                                            {QStringLiteral("pin"), pinHash}});
        seed(QStringLiteral("empresas/A/trabajadores/w2"), {{QStringLiteral("nombre"), QStringLiteral("Bea")},
                                                            {QStringLiteral("activo"), true},
                                                            {QStringLiteral("pin"), pinHash}});
        return w;
    }

    // A PIN login at a shared device the owner left signed in.
    QString pinLoginAt(AdminDevice& kiosk, const QString& empresaId, const QString& workerId, const QString& pin)
    {
        WorkerLoginService login(kiosk.db);
        // verificarPin answers false for a wrong PIN, which becomes "rejected" here. A test can so
        // tell it from a lock, which arrives as an error with its own code.
        return verdictOf([&] {
            if (!run(login.verificarPin(empresaId, workerId, pin)))
                throw AppException(&AppTexts::pinIncorrecto, QStringLiteral("rejected"));
        });
    }
};

TEST_F(WorkerAdminOnServerTest, OnlyWhoMayEditWorkersUnlocksAPinAndTheWorkerLogsInAgain)
{
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    World w = world(hash);
    // The kiosk: a device the owner signed in, where Ana was locked out.
    auto kiosk = device();
    run(kiosk->accounts->signInWithEmailAndPassword(w.owner->accounts->currentUser()->email,
                                                    QStringLiteral("correct horse")));
    // The clock counts microseconds and the entry takes milliseconds: 5,000,000 becomes 5,000. The
    // current time keeps the seeded lock in force for the login tried below.
    const qint64 nowMs = platform::Clock::current().nowMicros() / 1000;
    // The entry's id is made from company, worker and device, so one worker locked on two devices
    // has two documents. The failure count is set straight to the lockout limit, without trying
    // wrong PINs.
    const auto lockAt = [&](const QString& workerId, const QString& deviceToken) {
        seed(QStringLiteral("empresas/A/pin_attempts/") + pin_attempt_rules::workerEntryId("A", workerId, deviceToken),
             pin_attempt_rules::workerEntry("A", workerId, pin_attempt_rules::kLockoutFailures, nowMs));
    };
    // Three locks: w1 here, w1 on another device, w2 here. An unlock of w1 must remove the first
    // two and leave the third.
    lockAt(QStringLiteral("w1"), kiosk->deviceToken());
    lockAt(QStringLiteral("w1"), QStringLiteral("another-device-token-0123456789"));
    lockAt(QStringLiteral("w2"), kiosk->deviceToken());
    // Every count below starts from these 3 entries, so the test stops here if the seeding went
    // wrong.
    ASSERT_EQ(storedPaths(QStringLiteral("empresas/A/pin_attempts/")).size(), 3);
    // The PIN is the right one, so it is the lock that refuses.
    EXPECT_EQ(pinLoginAt(*kiosk, "A", "w1", "1234"), QStringLiteral("resource-exhausted"));

    // The order matters: the refused actors come first and must each find all 3 entries, and the
    // supervisor comes last because his unlock removes two, 3 - 2 = 1.
    const struct {
        const char* who;
        AdminDevice* actor;
        const char* verdict;  // through the service and asked of the server directly
        int entriesLeft;
    } cases[] = {
        {"the worker himself", w.worker.get(), "permission-denied", 3},
        {"a super user who only approves records", w.approver.get(), "permission-denied", 3},
        {"the owner of another company", w.otherOwner.get(), "permission-denied", 3},
        {"a supervisor who edits workers", w.supervisor.get(), "ok", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // Both replacements last for one pass of the loop, so each actor's checks run with his own
        // account and his own data.
        platform::ScopedService<platform::AccountService> signedIn(c.actor->accounts);
        platform::ScopedService<cloud::Database> data(c.actor->db);
        const QString expected = QString::fromLatin1(c.verdict);
        // A client that skips the device's own check asks the server first.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), QStringLiteral("A"));
        body.insert(QLatin1StringView("workerId"), QStringLiteral("w1"));
        // Only refused actors ask directly. A direct call that succeeded would already remove the
        // entries and leave the service call below nothing to show.
        if (expected != QLatin1String("ok")) {
            EXPECT_EQ(verdictOf([&] { run(c.actor->store->call(QStringLiteral("pinUnlock"), body)); }), expected);
            // Counted before the service is tried, so that an entry lost to the direct call is not
            // blamed on the service.
            EXPECT_EQ(storedPaths(QStringLiteral("empresas/A/pin_attempts/")).size(), c.entriesLeft);
        }
        // The same request by the program's usual way must end in the same code and the same
        // count.
        PinAttemptService pins(c.actor->db);
        EXPECT_EQ(verdictOf([&] { run(pins.desbloquear(QStringLiteral("A"), QStringLiteral("w1"))); }), expected);
        EXPECT_EQ(storedPaths(QStringLiteral("empresas/A/pin_attempts/")).size(), c.entriesLeft);
    }
    // Ana's entries went on every device; Bea stays locked.
    EXPECT_EQ(storedPaths(QStringLiteral("empresas/A/pin_attempts/")),
              QStringList{QStringLiteral("empresas/A/pin_attempts/")
                          + pin_attempt_rules::workerEntryId("A", "w2", kiosk->deviceToken())});
    // Same device, worker and PIN as the refused login above; only the unlock lies between them.
    EXPECT_EQ(pinLoginAt(*kiosk, "A", "w1", "1234"), QStringLiteral("ok"));
}

TEST_F(WorkerAdminOnServerTest, ANewWorkersPinIsHashedByTheServerForWhoMayCreateWorkers)
{
    World w = world(PinHasher::hash(QStringLiteral("1234")));
    DatosTrabajador datos;
    datos.nombre = QStringLiteral("Carla");
    // The short PIN is tried by the owner, who may create workers, so "invalid-argument" can only
    // concern the PIN. The successful case comes last because the earlier ones expect just the two
    // seeded workers.
    const struct {
        const char* who;
        AdminDevice* actor;
        const char* pin;
        const char* verdict;  // through the service and asked of the server directly
    } cases[] = {
        {"the worker himself", w.worker.get(), "4321", "permission-denied"},
        {"a supervisor who may not create workers", w.supervisor.get(), "4321", "permission-denied"},
        {"the owner of another company", w.otherOwner.get(), "4321", "permission-denied"},
        {"the owner, with a PIN too short", w.owner.get(), "12", "invalid-argument"},
        {"the owner", w.owner.get(), "4321", "ok"},
    };
    // Assigned only when crear() returns. A refused call throws first and leaves it empty, so
    // after the loop it holds the owner's new worker.
    QString created;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        platform::ScopedService<platform::AccountService> signedIn(c.actor->accounts);
        platform::ScopedService<cloud::Database> data(c.actor->db);
        const QString expected = QString::fromLatin1(c.verdict);
        // As in the unlock test, only refused actors ask directly: an accepted call would add a
        // worker of its own and spoil the counts.
        if (expected != QLatin1String("ok")) {
            cloud::WriteOp write;
            write.kind = cloud::WriteOp::Kind::Create;
            write.path = QStringLiteral("empresas/A/trabajadores/direct");
            write.data = {{QStringLiteral("nombre"), QStringLiteral("Carla")}, {QStringLiteral("activo"), true}};
            QCborMap body;
            body.insert(QLatin1StringView("empresaId"), QStringLiteral("A"));
            // The PIN travels beside the encoded write and not among its data, in plain digits,
            // since it is the server that hashes it.
            body.insert(QLatin1StringView("write"), cloud::remote::encodeWrite(write));
            body.insert(QLatin1StringView("pin"), QString::fromLatin1(c.pin));
            EXPECT_EQ(verdictOf([&] { run(c.actor->store->call(QStringLiteral("createWorker"), body)); }), expected);
        }
        TrabajadorAdminService admin(QStringLiteral("A"), c.actor->db);
        EXPECT_EQ(verdictOf([&] {
                      created = run(
                          admin.crear(datos, QStringLiteral("c1"), QStringLiteral("Caja"), QString::fromLatin1(c.pin)));
                  }),
                  expected);
        // w1 and w2 are the only workers until somebody succeeds, so a third path here means that
        // one of the two refused requests still wrote.
        if (expected != QLatin1String("ok")) {
            EXPECT_EQ(storedPaths(QStringLiteral("empresas/A/trabajadores/")).size(), 2);
        }
    }
    // With an empty id the path below would name the collection and no worker, and the checks on
    // it would mean nothing.
    ASSERT_FALSE(created.isEmpty());
    const QString path = QStringLiteral("empresas/A/trabajadores/") + created;
    EXPECT_EQ(storedPaths(QStringLiteral("empresas/A/trabajadores/")).size(), 3);
    // Stored as the server's own hash; the devices read only a reference.
    const QString stored = storedPin(path);
    EXPECT_TRUE(PinHasher::isHashed(stored)) << stored.toStdString();
    // The server's hash must also count as current for the PinHasher the program itself uses.
    EXPECT_FALSE(PinHasher::needsRehash(stored));
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("4321"), stored));
    // A client reads "kvpin:" followed by the worker's path in place of the hash that storedPin()
    // has just found. The other fields, such as the name below, arrive as written.
    EXPECT_EQ(run(w.owner->db->doc(path).get()).value(QStringLiteral("pin")).toString(),
              QStringLiteral("kvpin:") + path);
    EXPECT_EQ(run(w.owner->db->doc(path).get()).value(QStringLiteral("nombre")).toString(), QStringLiteral("Carla"));
    // The new worker logs in with the PIN he was given.
    auto kiosk = device();
    run(kiosk->accounts->signInWithEmailAndPassword(w.owner->accounts->currentUser()->email,
                                                    QStringLiteral("correct horse")));
    // Closes the circle: the PIN sent with the creation is accepted at a login on a device that
    // took no part in it.
    EXPECT_EQ(pinLoginAt(*kiosk, "A", created, "4321"), QStringLiteral("ok"));
}

// A changed client writes a worker's PIN straight into the store: refused,
// whoever writes it and however; only a reference to a PIN the server holds
// may be written back.
TEST_F(WorkerAdminOnServerTest, APinWrittenStraightIntoTheStoreIsRefused)
{
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    World w = world(hash);
    // Made from another PIN than the seeded one, so a write that got through would show as a
    // changed value in storedPin().
    const QString made = PinHasher::hash(QStringLiteral("0000"));
    const QString w1 = QStringLiteral("empresas/A/trabajadores/w1");
    // Each case carries its own write, since the ways of writing are what is tested. The functions
    // refer to the locals above, which must stay alive while the loop runs.
    const struct {
        const char* what;
        AdminDevice* actor;
        std::function<void(cloud::Database&)> write;
        const char* verdict;
    } cases[] = {
        {"the owner sets a hash made on his device", w.owner.get(),
         [&](cloud::Database& db) {
             // The owner may edit this worker, as the last case shows, so the refusal is about the
             // PIN field.
             run(db.doc(w1).update({{QStringLiteral("pin"), made}}));
         },
         "permission-denied"},
        {"the owner sets a plain PIN", w.owner.get(),
         [&](cloud::Database& db) {
             run(db.doc(w1).update({{QStringLiteral("pin"), QStringLiteral("0000")}}));
         },
         "permission-denied"},
        {"the owner merges a hash", w.owner.get(),
         [&](cloud::Database& db) {
             run(db.doc(w1).set({{QStringLiteral("pin"), made}}, cloud::SetOptions::merge()));
         },
         "permission-denied"},
        {"the owner creates a worker carrying a hash", w.owner.get(),
         [&](cloud::Database& db) {
             // Carries the hash in a new document, past the createWorker call. The end of the test
             // looks at w9 again.
             run(db.doc(QStringLiteral("empresas/A/trabajadores/w9"))
                     .set({{QStringLiteral("nombre"), QStringLiteral("Nueve")}, {QStringLiteral("pin"), made}}));
         },
         "permission-denied"},
        {"the worker sets his own hash", w.worker.get(),
         [&](cloud::Database& db) {
             run(db.doc(w1).update({{QStringLiteral("pin"), made}}));
         },
         "permission-denied"},
        {"the owner writes back the reference he read", w.owner.get(),
         [&](cloud::Database& db) {
             // What the client reads here is the reference, never the hash. Saving it along with
             // another field must pass, or a client that writes back what it read could not edit a
             // worker.
             const QString seen = run(db.doc(w1).get()).value(QStringLiteral("pin")).toString();
             run(db.doc(w1).update({{QStringLiteral("pin"), seen}, {QStringLiteral("nombre"), QStringLiteral("Ana")}}));
         },
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verdictOf([&] { c.write(*c.actor->db); }), QString::fromLatin1(c.verdict));
        // Holds for the accepted case too: the reference written back must leave the hash in place
        // and not be stored over it.
        EXPECT_EQ(storedPin(w1), hash);
    }
    EXPECT_TRUE(storedPin(QStringLiteral("empresas/A/trabajadores/w9")).isEmpty());
}

// The companies a worker may move to are judged by the server, which alone
// may read the other companies; it answers their names only, and only to
// the worker himself.
TEST_F(WorkerAdminOnServerTest, AWorkerSeesWhereHeMayMoveAndMovesThereWithTheRulesOn)
{
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    World w = world(hash);
    // Owns U and V and has no part in A. V can so be reached only through the worker's copy there,
    // and U not at all.
    auto stranger = account("stranger");
    // The code is built from the id, "C-T" for T. The pending emails are there to be missed: the
    // server's answer must not contain them.
    const auto company = [&](const char* id, const char* nombre, const QString& owner) {
        seed(QStringLiteral("empresas/") + QLatin1String(id),
             {{QStringLiteral("nombre"), QLatin1String(nombre)},
              {QStringLiteral("codigo"), QStringLiteral("C-") + QLatin1String(id)},
              {QStringLiteral("ownerUid"), owner},
              {QStringLiteral("superAdminUid"), owner},
              {QStringLiteral("pendingAdminEmails"), QStringList{"secret@example.org"}}});
    };
    company("T", "Tango", w.owner->uid);  // the same owner: he may be created there
    company("U", "Uniforme", stranger->uid);  // nothing of his
    company("V", "Victor", stranger->uid);  // his copy is there already
    // The spaces and the empty name of c2 are deliberate: the list of categories must give "Caja"
    // trimmed and leave c2 out.
    seed(QStringLiteral("empresas/T/categorias/c1"), {{QStringLiteral("nombre"), QStringLiteral(" Caja ")}});
    seed(QStringLiteral("empresas/T/categorias/c2"), {{QStringLiteral("nombre"), QStringLiteral("")}});
    seed(QStringLiteral("empresas/V/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana")},
                                                        {QStringLiteral("activo"), true},
                                                        {QStringLiteral("uid"), w.worker->uid},
                                                        {QStringLiteral("pin"), hash}});
    // The companies he works in, as his profile lists them.
    seed(QStringLiteral("users/%1/perfil/data").arg(w.worker->uid),
         {{QStringLiteral("empresasTrabajo"), QStringList{QStringLiteral("A"), QStringLiteral("V")}}});
    // Both copies list each other's company: the same person even for a
    // PIN session, which names no account.
    run(openRemote()
            ->doc(QStringLiteral("empresas/A/trabajadores/w1"))
            .update({{QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("A"), QStringLiteral("V")}}}));
    run(openRemote()
            ->doc(QStringLiteral("empresas/V/trabajadores/w1"))
            .update({{QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("A"), QStringLiteral("V")}}}));
    // Ana's PIN session on a shared device the owner signed in.
    auto kiosk = device();
    run(kiosk->accounts->signInWithEmailAndPassword(w.owner->accounts->currentUser()->email,
                                                    QStringLiteral("correct horse")));
    // The device keeps the owner's account, yet the server must now judge it as w1's session:
    // below, the owner himself is refused and this kiosk is answered.
    ASSERT_EQ(pinLoginAt(*kiosk, "A", "w1", "1234"), QStringLiteral("ok"));
    // Another worker's PIN session.
    auto otherKiosk = device();
    run(otherKiosk->accounts->signInWithEmailAndPassword(w.owner->accounts->currentUser()->email,
                                                         QStringLiteral("correct horse")));
    // Same account and same PIN as the first kiosk, but for w2, so only the worker of the session
    // differs.
    ASSERT_EQ(pinLoginAt(*otherKiosk, "A", "w2", "1234"), QStringLiteral("ok"));

    const struct {
        const char* who;
        AdminDevice* actor;
        const char* reached;  // id:reach, in the list's order; or the server's refusal
    } cases[] = {
        {"a supervisor of his company", w.supervisor.get(), "permission-denied"},
        {"the owner of another company", w.otherOwner.get(), "permission-denied"},
        {"the owner of his company", w.owner.get(), "permission-denied"},
        {"another worker's PIN session", otherKiosk.get(), "permission-denied"},
        {"his PIN session, which names no account to create", kiosk.get(), "A:actual,V:copia"},
        {"the worker himself", w.worker.get(), "A:actual,T:crear,V:copia"},
    };
    // Gives the service's values the words the server uses, so that one expected text serves both
    // lists.
    const auto reachName = [](CambioEmpresaService::Alcance a) {
        switch (a) {
        case CambioEmpresaService::Alcance::actual:
            return QStringLiteral("actual");
        case CambioEmpresaService::Alcance::copia:
            return QStringLiteral("copia");
        case CambioEmpresaService::Alcance::crear:
            return QStringLiteral("crear");
        default:
            return QStringLiteral("ninguno");
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        platform::ScopedService<platform::AccountService> signedIn(c.actor->accounts);
        platform::ScopedService<cloud::Database> data(c.actor->db);
        const QString expected = QString::fromLatin1(c.reached);
        const bool refused = expected == QLatin1String("permission-denied");
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), QStringLiteral("A"));
        body.insert(QLatin1StringView("workerId"), QStringLiteral("w1"));
        // Stays empty when the call is refused. The loops over it then do nothing and the joined
        // text is empty, as expected for a refusal.
        QCborMap answer;
        EXPECT_EQ(verdictOf([&] { answer = run(c.actor->store->call(QStringLiteral("workerCompanies"), body)); }),
                  refused ? expected : QStringLiteral("ok"));
        // Each company by its name and code only, never its document.
        for (const QCborValue& entry : answer.value(QLatin1StringView("companies")).toArray()) {
            QStringList keys;
            for (auto it = entry.toMap().cbegin(); it != entry.toMap().cend(); ++it)
                keys.append(it.key().toString());
            // Sorted so that the order of the map does not matter. Only "categories" may be
            // absent; any further key fails the check.
            keys.sort();
            EXPECT_TRUE(keys == QStringList({"codigo", "empresaId", "nombre", "reach"})
                        || keys == QStringList({"categories", "codigo", "empresaId", "nombre", "reach"}))
                << keys.join(QLatin1Char(',')).toStdString();
        }
        // Joined in the order received, so "A:actual,T:crear,V:copia" checks the order as well as
        // the content.
        QStringList answered;
        for (const QCborValue& entry : answer.value(QLatin1StringView("companies")).toArray())
            answered.append(entry.toMap().value(QLatin1StringView("empresaId")).toString() + QLatin1Char(':')
                            + entry.toMap().value(QLatin1StringView("reach")).toString());
        EXPECT_EQ(answered.join(QLatin1Char(',')), refused ? QString() : expected);
        if (c.actor == kiosk.get() || c.actor == otherKiosk.get())
            continue;  // a PIN session's services act through the device's own session
        // The profile screen's list: nothing at all for whoever is not he.
        CambioEmpresaService cambio(c.actor->db);
        // Where the direct call is refused, the service must return an empty list. An error thrown
        // here is not caught and would fail the test.
        QStringList listed;
        for (const CambioEmpresaService::Destino& d : run(cambio.empresasAlcanzables("A", "w1")))
            listed.append(d.empresa.id + QLatin1Char(':') + reachName(d.alcance));
        EXPECT_EQ(listed.join(QLatin1Char(',')), refused ? QString() : expected);
    }

    // The worker himself: the names the sheet shows, the target's
    // categories, and the move itself, all under the rules.
    platform::ScopedService<platform::AccountService> signedIn(w.worker->accounts);
    platform::ScopedService<cloud::Database> data(w.worker->db);
    CambioEmpresaService cambio(w.worker->db);
    const QList<CambioEmpresaService::Destino> lista = run(cambio.empresasAlcanzables("A", "w1"));
    // The list is indexed next; in the order A, T, V, position 1 is T.
    ASSERT_EQ(lista.size(), 3);
    EXPECT_EQ(lista[1].empresa.nombre, QStringLiteral("Tango"));
    EXPECT_EQ(lista[1].empresa.codigo, QStringLiteral("C-T"));
    // U exists but is out of his reach, and that is an answer, not an error.
    EXPECT_EQ(reachName(run(cambio.alcance("A", "U", "w1"))), QStringLiteral("ninguno"));
    EXPECT_EQ(reachName(run(cambio.alcance("A", "V", "w1"))), QStringLiteral("copia"));
    const QList<CambioEmpresaService::CategoriaDestino> categorias = run(cambio.categoriasDestino("A", "T", "w1"));
    // Two categories were seeded and one must remain. It is also the one passed to the moves
    // below.
    ASSERT_EQ(categorias.size(), 1);
    EXPECT_EQ(categorias[0], (CambioEmpresaService::CategoriaDestino{QStringLiteral("c1"), QStringLiteral("Caja")}));
    // His copy is already in V, so there is nothing to create and its categories stay closed to
    // him.
    EXPECT_EQ(verdictOf([&] { run(cambio.categoriasDestino("A", "V", "w1")); }), QStringLiteral("permission-denied"));
    EXPECT_EQ(verdictOf([&] { run(cambio.asegurarTrabajadorEnDestino("A", "U", "w1", categorias[0])); }),
              QStringLiteral("permission-denied"));
    EXPECT_TRUE(run(cambio.asegurarTrabajadorEnDestino("A", "T", "w1", categorias[0])));
    // The worker keeps his PIN in the new company, although his client only ever read a reference
    // to it.
    EXPECT_EQ(storedPin(QStringLiteral("empresas/T/trabajadores/w1")), hash);
    // The refused move must not have left a record behind.
    EXPECT_TRUE(storedPaths(QStringLiteral("empresas/U/trabajadores/")).isEmpty());
    // Now there, the next listing finds his copy.
    QStringList after;
    for (const CambioEmpresaService::Destino& d : run(cambio.empresasAlcanzables("A", "w1")))
        after.append(d.empresa.id + QLatin1Char(':') + reachName(d.alcance));
    // T has gone from "crear" to "copia"; the other two are unchanged.
    EXPECT_EQ(after.join(QLatin1Char(',')), QStringLiteral("A:actual,T:copia,V:copia"));
}

}  // namespace

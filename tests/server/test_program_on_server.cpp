// The program's own account and PIN services with the data on kalvento-server:
// every check runs on the server, the device never holds a PIN or password
// hash, and the refusals reach the screens as the device's own checks gave
// them.
#include "server_fixture.h"

#include "errors/app_exception.h"
#include "services/admin_role_service.h"
#include "services/images/image_resolver.h"
#include "services/membership_service.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"
#include "services/worker_login_service.h"
#include "services/worker_profile_service.h"
#include "services/workers/cambio_empresa_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/account_types.h"
#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/image_cache/on_demand_image_cache.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/remote_file_storage.h"
#include "platform/store/remote_session.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

using ServerPinOutcome = PinAttemptService::Outcome;

QString programEmail(const char* who)
{
    return QStringLiteral("%1.%2@example.org").arg(QLatin1String(who)).arg(QRandomGenerator::global()->generate());
}

// The program talks to a server started the way devices meet it, rules on;
// the world is written beforehand through the suite's shared server, which
// trusts its key, on the same database.
class ProgramOnServerTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        startOwnServer(QStringList());
    }

    // The owner's account, made once per test, which the shared device
    // (kiosk) is signed in with to list the workers.
    QString owner()
    {
        if (ownerUid_.isEmpty()) {
            ownerEmail_ = programEmail("owner");
            auto device = copy();
            run(device->accounts->createUserWithEmailAndPassword(ownerEmail_, QStringLiteral("owner horse")));
            ownerUid_ = device->accounts->currentUser().value_or(platform::AccountUser{}).uid;
        }
        return ownerUid_;
    }
    std::unique_ptr<ProgramCopy> kiosk()
    {
        owner();
        auto device = copy();
        run(device->accounts->signInWithEmailAndPassword(ownerEmail_, QStringLiteral("owner horse")));
        return device;
    }
    // A PIN login on a kiosk just signed in by the owner.
    QString pinAt(const QString& empresaId, const QString& workerId, const QString& pin)
    {
        auto device = kiosk();
        WorkerLoginService login(device->db);
        return pinLoginCode(login, empresaId, workerId, pin);
    }

    std::unique_ptr<ProgramCopy> copy(std::shared_ptr<platform::MemorySecretStore> keychain = {}, QUrl url = {})
    {
        return openCopy(std::move(keychain), std::move(url));
    }

    static QString pinLoginCode(WorkerLoginService& login, const QString& empresaId, const QString& workerId,
                                const QString& pin)
    {
        try {
            return run(login.verificarPin(empresaId, workerId, pin)) ? QStringLiteral("accepted")
                                                                     : QStringLiteral("rejected");
        } catch (const AppException& e) {
            return e.code();
        } catch (const cloud::StoreError& e) {
            return QStringLiteral("store:") + e.code();
        }
    }

    // A device signed in with a new account whose address the server holds
    // as verified (as after the mailed code), with the program's services
    // pointed at it.
    std::unique_ptr<ProgramCopy> verifiedAccount(const QString& email)
    {
        const QString password = QStringLiteral("correct horse");
        run(copy()->accounts->createUserWithEmailAndPassword(email, password));
        cluster().sql(
            QStringLiteral("UPDATE kv_accounts SET email_verified = true WHERE email = '%1'").arg(email.toLower()));
        auto device = copy();
        run(device->accounts->signInWithEmailAndPassword(email, password));
        return device;
    }
    static QString uidOf(const ProgramCopy& device)
    {
        return device.accounts->currentUser().value_or(platform::AccountUser{}).uid;
    }

    QString ownerUid_;
    QString ownerEmail_;
};

TEST_F(ProgramOnServerTest, TheWorkersPinIsCheckedByTheServerAndOpensHisSession)
{
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")}, {QStringLiteral("ownerUid"), owner()}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana")},
                                                         {QStringLiteral("activo"), true},
                                                         {QStringLiteral("pin"), hash}});
    seed(QStringLiteral("empresas/e1/trabajadores/w2"), {{QStringLiteral("nombre"), QStringLiteral("Bea")},
                                                         {QStringLiteral("activo"), true},
                                                         {QStringLiteral("pin"), QStringLiteral("4321")}});
    seed(QStringLiteral("empresas/e1/trabajadores/w3"), {{QStringLiteral("nombre"), QStringLiteral("Eva")},
                                                         {QStringLiteral("activo"), false},
                                                         {QStringLiteral("pin"), hash}});

    auto kiosk = this->kiosk();
    // The device reads the worker without his hash.
    const QString seen = run(kiosk->db->doc(QStringLiteral("empresas/e1/trabajadores/w1")).get())
                             .value(QStringLiteral("pin"))
                             .toString();
    EXPECT_TRUE(seen.startsWith(QLatin1String("kvpin:"))) << seen.toStdString();

    const struct {
        const char* worker;
        const char* pin;
        const char* expected;
        const char* sessionOf;  // the worker the connection is afterwards ("" for the owner still)
    } cases[] = {
        {"w1", "9999", "rejected", ""},          {"w1", "12345", "rejected", ""},  // the wrong length is never sent
        {"w3", "1234", "permission-denied", ""},  // deactivated
        {"w2", "4321", "accepted", "w2"},  // a plain PIN of old
        {"w1", "1234", "accepted", "w1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.worker) + " " + c.pin);
        // A kiosk signed in by the owner, as a supervisor leaves it.
        kiosk = this->kiosk();
        WorkerLoginService login(kiosk->db);
        EXPECT_EQ(pinLoginCode(login, QStringLiteral("e1"), QString::fromLatin1(c.worker), QString::fromLatin1(c.pin)),
                  QString::fromLatin1(c.expected));
        EXPECT_EQ(kiosk->store->identity().value(QLatin1StringView("workerId")).toString(),
                  QString::fromLatin1(c.sessionOf));
        if (!*c.sessionOf) {
            EXPECT_EQ(kiosk->store->identity().value(QLatin1StringView("uid")).toString(), owner());
        }
    }
    // The session is the keychain's: a later start of the program is still
    // that worker's session on this device.
    EXPECT_TRUE(kiosk->kept(cloud::RemoteSession::kSessionEntry).startsWith(QLatin1String("kvs1.")));
    auto again = copy(kiosk->keychain);
    EXPECT_EQ(again->store->identity().value(QLatin1StringView("workerId")).toString(), QStringLiteral("w1"));
    EXPECT_FALSE(again->accounts->currentUser());

    // A current hash stays as seeded; the plain PIN of old, once proved, is
    // now the server's own hash of it.
    EXPECT_EQ(storedPin(QStringLiteral("empresas/e1/trabajadores/w1")), hash);
    const QString renewed = storedPin(QStringLiteral("empresas/e1/trabajadores/w2"));
    EXPECT_FALSE(PinHasher::needsRehash(renewed)) << renewed.toStdString();
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("4321"), renewed));
}

TEST_F(ProgramOnServerTest, ATooOftenWrongPinIsThrottledByTheServerForThatDeviceOnly)
{
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")}, {QStringLiteral("ownerUid"), owner()}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"),
         {{QStringLiteral("activo"), true}, {QStringLiteral("pin"), PinHasher::hash(QStringLiteral("1234"))}});
    auto kiosk = this->kiosk();
    WorkerLoginService login(kiosk->db);
    PinAttemptService attempts(kiosk->db);
    // Past the free failures each wait doubles; these leave a wait of
    // several seconds for what follows.
    const int counted = PinAttemptService::kFreeFailures + 3;
    int failures = 0;
    for (int i = 0; i < 30 && failures < counted; ++i) {
        const PinAttemptService::Result r =
            run(attempts.verificarPin(QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("0000")));
        if (r.outcome == ServerPinOutcome::Throttled) {
            QTest::qWait(int(r.retryAfter.count()) + 50);
            continue;
        }
        ASSERT_EQ(r.outcome, ServerPinOutcome::Rejected);
        EXPECT_EQ(r.failures, failures + 1);
        failures = r.failures;
    }
    ASSERT_EQ(failures, counted);
    // The right PIN now waits, with the text the screen always showed.
    try {
        run(login.verificarPin(QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("1234")));
        ADD_FAILURE() << "not throttled";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("resource-exhausted"));
        EXPECT_EQ(e.message(), WorkerLoginService::kDemasiadosIntentos(QStringLiteral("es")));
    }
    const PinAttemptService::Result held =
        run(attempts.verificarPin(QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("1234")));
    EXPECT_EQ(held.outcome, ServerPinOutcome::Throttled);
    EXPECT_GT(held.retryAfter.count(), 0);
    EXPECT_EQ(held.failures, counted);
    EXPECT_EQ(kiosk->store->identity().value(QLatin1StringView("uid")).toString(), owner());

    // The count is the server's, per device: a new keychain (another
    // device) is not held, and a restart of this one still is.
    EXPECT_EQ(pinAt(QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("1234")), QStringLiteral("accepted"));
    auto restarted = copy(kiosk->keychain);
    WorkerLoginService restartedLogin(restarted->db);
    EXPECT_EQ(pinLoginCode(restartedLogin, QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("1234")),
              QStringLiteral("resource-exhausted"));
}

TEST_F(ProgramOnServerTest, APinChangeIsMadeByTheServerAndReachesEveryLinkedCopy)
{
    auto phone = copy();
    const QString email = programEmail("ana");
    run(phone->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
    ASSERT_TRUE(phone->accounts->currentUser());
    const QString uid = phone->accounts->currentUser()->uid;
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    for (const char* e : {"A", "B"}) {
        const QString id = QString::fromLatin1(e);
        seed(QStringLiteral("empresas/") + id, {{QStringLiteral("nombre"), id}, {QStringLiteral("ownerUid"), owner()}});
        seed(QStringLiteral("empresas/%1/trabajadores/w1").arg(id),
             {{QStringLiteral("nombre"), QStringLiteral("Ana")},
              {QStringLiteral("uid"), uid},
              {QStringLiteral("activo"), true},
              {QStringLiteral("pin"), hash},
              {QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("A"), QStringLiteral("B")}}});
    }
    platform::ScopedService<platform::AccountService> signedIn(phone->accounts);
    platform::ScopedService<cloud::Database> data(phone->db);
    WorkerProfileService profile(phone->db);
    const QStringList both{QStringLiteral("A"), QStringLiteral("B")};

    using CambioPin = WorkerProfileService::CambioPin;
    const auto wrong = run(profile.cambiarPin(QStringLiteral("A"), both, QStringLiteral("w1"), QStringLiteral("0000"),
                                              QStringLiteral("5678")));
    EXPECT_EQ(wrong.estado, CambioPin::pinActualIncorrecto);
    EXPECT_EQ(wrong.intento.failures, 1);
    for (const char* e : {"A", "B"})
        EXPECT_EQ(storedPin(QStringLiteral("empresas/%1/trabajadores/w1").arg(QLatin1String(e))), hash) << e;

    const auto changed = run(profile.cambiarPin(QStringLiteral("A"), both, QStringLiteral("w1"), QStringLiteral("1234"),
                                                QStringLiteral("5678")));
    EXPECT_EQ(changed.estado, CambioPin::cambiado);
    EXPECT_EQ(changed.copias, 2);
    // One new hash in both copies, made by the server.
    const QString made = storedPin(QStringLiteral("empresas/A/trabajadores/w1"));
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("5678"), made)) << made.toStdString();
    EXPECT_EQ(storedPin(QStringLiteral("empresas/B/trabajadores/w1")), made);
    // In one commit: no moment, and no lost connection, leaves the copies
    // with different PINs.
    const auto commitTime = [&](const char* e) {
        return cluster()
            .sql(QStringLiteral("SELECT update_time FROM kv_documents WHERE path = 'empresas/%1/trabajadores/w1'")
                     .arg(QLatin1String(e)))
            .trimmed();
    };
    EXPECT_EQ(commitTime("A"), commitTime("B"));

    // A copy that is neither linked nor his refuses the whole change, even
    // from a client that skips the program's own check.
    seed(QStringLiteral("empresas/C"), {{QStringLiteral("nombre"), QStringLiteral("C")}});
    seed(QStringLiteral("empresas/C/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Otro")},
                                                        {QStringLiteral("activo"), true},
                                                        {QStringLiteral("pin"), hash}});
    QCborMap forged;
    forged.insert(QLatin1StringView("empresaId"), QStringLiteral("A"));
    forged.insert(QLatin1StringView("workerId"), QStringLiteral("w1"));
    forged.insert(QLatin1StringView("pin"), QStringLiteral("5678"));
    forged.insert(QLatin1StringView("newPin"), QStringLiteral("9999"));
    forged.insert(QLatin1StringView("copies"), QCborArray{QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(errorCode([&] { run(phone->store->call(QStringLiteral("pinChange"), forged)); }),
              QStringLiteral("permission-denied"));
    EXPECT_EQ(storedPin(QStringLiteral("empresas/A/trabajadores/w1")), made);
    EXPECT_EQ(storedPin(QStringLiteral("empresas/C/trabajadores/w1")), hash);

    for (const char* e : {"A", "B"}) {
        EXPECT_EQ(pinAt(QString::fromLatin1(e), QStringLiteral("w1"), QStringLiteral("1234")),
                  QStringLiteral("rejected"))
            << e;
        EXPECT_EQ(pinAt(QString::fromLatin1(e), QStringLiteral("w1"), QStringLiteral("5678")),
                  QStringLiteral("accepted"))
            << e;
    }
}

// A worker who may not create workers in his owner's other company moves
// there through the server, which copies him with the PIN it holds. Under
// the rules his account cannot read the other company to offer it at all
// yet, so the switch runs on the open server.
TEST_F(ProgramOnServerTest, TheCompanySwitchAsksTheServerWhereTheWorkerMayNotCreateHimself)
{
    auto phone = copy({}, shared().url());
    run(phone->accounts->createUserWithEmailAndPassword(programEmail("rosa"), QStringLiteral("correct horse")));
    const QString uid = phone->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    ASSERT_FALSE(uid.isEmpty());
    const QString hash = PinHasher::hash(QStringLiteral("1234"));
    const auto company = [&](const char* id, const char* owner) {
        seed(QStringLiteral("empresas/") + QLatin1String(id),
             {{QStringLiteral("nombre"), QLatin1String(id)}, {QStringLiteral("ownerUid"), QLatin1String(owner)}});
        seed(QStringLiteral("empresas/%1/categorias/c1").arg(QLatin1String(id)),
             {{QStringLiteral("nombre"), QStringLiteral("Caja")}});
    };
    const QByteArray boss = owner().toUtf8();
    company("S", boss.constData());
    company("T", boss.constData());
    company("U", "stranger");
    seed(QStringLiteral("empresas/S/trabajadores/w1"),
         {{QStringLiteral("nombre"), QStringLiteral("Rosa")},
          {QStringLiteral("uid"), uid},
          {QStringLiteral("activo"), true},
          {QStringLiteral("pin"), hash},
          {QStringLiteral("empresasAsignadas"), QStringList{QStringLiteral("S")}}});
    seed(QStringLiteral("users/%1/perfil/data").arg(uid),
         {{QStringLiteral("empresasTrabajo"), QStringList{QStringLiteral("S")}}});
    platform::ScopedService<platform::AccountService> signedIn(phone->accounts);
    platform::ScopedService<cloud::Database> data(phone->db);
    CambioEmpresaService cambio(phone->db);
    const CambioEmpresaService::CategoriaDestino caja{QStringLiteral("c1"), QStringLiteral("Caja")};

    const struct {
        const char* target;
        const char* outcome;  // "created", "present" or the refusal's code
    } cases[] = {
        {"U", "permission-denied"},  // another owner's company
        {"T", "created"},
        {"T", "present"},  // the second time nothing is written
    };
    for (const auto& c : cases) {
        QString outcome;
        try {
            outcome = run(cambio.asegurarTrabajadorEnDestino(QStringLiteral("S"), QString::fromLatin1(c.target),
                                                             QStringLiteral("w1"), caja))
                          ? QStringLiteral("created")
                          : QStringLiteral("present");
        } catch (const AppException& e) {
            outcome = e.code();
        }
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.target;
    }
    EXPECT_TRUE(storedPin(QStringLiteral("empresas/U/trabajadores/w1")).isEmpty());
    // The copy holds the server's hash, the chosen category, and his profile
    // lists the company.
    EXPECT_EQ(storedPin(QStringLiteral("empresas/T/trabajadores/w1")), hash);
    auto plain = openRemote();
    const cloud::DocumentSnapshot moved = run(plain->doc(QStringLiteral("empresas/T/trabajadores/w1")).get());
    EXPECT_EQ(moved.value(QStringLiteral("categoriaPorEmpresa")).toMap().value(QStringLiteral("T")).toString(),
              QStringLiteral("Caja"));
    EXPECT_TRUE(run(plain->doc(QStringLiteral("users/%1/perfil/data").arg(uid)).get())
                    .value(QStringLiteral("empresasTrabajo"))
                    .toStringList()
                    .contains(QStringLiteral("T")));
    EXPECT_EQ(pinAt(QStringLiteral("T"), QStringLiteral("w1"), QStringLiteral("1234")), QStringLiteral("accepted"));
}

TEST_F(ProgramOnServerTest, PasswordAccountsAreTheServersWithTheDevicesErrorCodes)
{
    auto first = copy();
    const QString email = programEmail("luis");
    const QString password = QStringLiteral("correct horse");
    const auto codeOf = [](auto&& call) {
        try {
            call();
        } catch (const platform::AuthException& e) {
            return e.code();
        }
        return QString();
    };
    EXPECT_TRUE(first->accounts->passwordSignInEnabled());
    run(first->accounts->createUserWithEmailAndPassword(email, password));
    ASSERT_TRUE(first->accounts->currentUser());
    const QString uid = first->accounts->currentUser()->uid;
    EXPECT_EQ(first->accounts->currentUser()->email, email.toLower());

    auto second = copy();
    const struct {
        const char* what;
        std::function<void()> call;
        const char* code;
    } refusals[] = {
        {"bad address",
         [&] { run(second->accounts->createUserWithEmailAndPassword(QStringLiteral("no-at"), password)); },
         "invalid-email"},
        {"short password",
         [&] { run(second->accounts->createUserWithEmailAndPassword(programEmail("x"), QStringLiteral("short"))); },
         "weak-password"},
        {"address taken", [&] { run(second->accounts->createUserWithEmailAndPassword(email.toUpper(), password)); },
         "email-already-in-use"},
        {"unknown address", [&] { run(second->accounts->signInWithEmailAndPassword(programEmail("nadie"), password)); },
         "invalid-credential"},
        {"provider sign-in",
         [&] {
             run(second->accounts->signInWithCredential(platform::GoogleAuthProvider::credential(QStringLiteral("x"))));
         },
         "operation-not-allowed"},
        {"password change signed out",
         [&] { run(second->accounts->changePassword(password, QStringLiteral("another horse"))); }, "no-current-user"},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(codeOf(r.call), QString::fromLatin1(r.code)) << r.what;
        EXPECT_FALSE(second->accounts->currentUser()) << r.what;
        EXPECT_TRUE(second->kept(cloud::RemoteSession::kSessionEntry).isEmpty()) << r.what;
    }

    const auto uidAt = [&](std::shared_ptr<platform::MemorySecretStore> keychain) {
        const std::optional<platform::AccountUser> user = copy(std::move(keychain))->accounts->currentUser();
        return user ? user->uid : QString();
    };
    // A later start of the first copy is still that account.
    EXPECT_EQ(uidAt(first->keychain), uid);
    auto elsewhere = copy();
    run(elsewhere->accounts->signInWithEmailAndPassword(email, password));
    EXPECT_EQ(uidAt(elsewhere->keychain), uid);

    // The password change checks the current one and ends every other session.
    EXPECT_EQ(codeOf([&] {
                  run(first->accounts->changePassword(QStringLiteral("wrong horse"), QStringLiteral("another horse")));
              }),
              QStringLiteral("invalid-credential"));
    EXPECT_EQ(codeOf([&] { run(first->accounts->changePassword(password, QStringLiteral("short"))); }),
              QStringLiteral("weak-password"));
    run(first->accounts->changePassword(password, QStringLiteral("another horse")));
    EXPECT_EQ(uidAt(first->keychain), uid);
    EXPECT_EQ(uidAt(elsewhere->keychain), QString());
    EXPECT_EQ(codeOf([&] { run(second->accounts->signInWithEmailAndPassword(email, password)); }),
              QStringLiteral("invalid-credential"));
    run(second->accounts->signInWithEmailAndPassword(email, QStringLiteral("another horse")));
    EXPECT_EQ(uidAt(second->keychain), uid);

    // Wrong passwords lock the address on the server, whatever device asks.
    auto third = copy();
    for (int i = 0; i < 6; ++i)
        codeOf([&] { run(third->accounts->signInWithEmailAndPassword(email, QStringLiteral("guess horse"))); });
    EXPECT_EQ(
        codeOf([&] { run(copy()->accounts->signInWithEmailAndPassword(email, QStringLiteral("another horse"))); }),
        QStringLiteral("too-many-requests"));

    // Signing out ends the session on the server and on the device.
    const QString token = second->kept(cloud::RemoteSession::kSessionEntry);
    ASSERT_FALSE(token.isEmpty());
    run(second->accounts->signOut());
    EXPECT_FALSE(second->accounts->currentUser());
    EXPECT_TRUE(second->kept(cloud::RemoteSession::kSessionEntry).isEmpty());
    auto replayed = std::make_shared<platform::MemorySecretStore>();
    run(replayed->write(cloud::RemoteSession::kSessionEntry, token.toLatin1()));
    EXPECT_EQ(uidAt(replayed), QString());
}

// A worker invited as supervisor takes the access up himself, which the
// rules refuse as a write of the company: the server judges and writes it,
// for his own verified account only.
TEST_F(ProgramOnServerTest, AnInvitedWorkerTakesUpSupervisorAccessThroughTheServer)
{
    const QString anaEmail = programEmail("ana");
    auto ana = verifiedAccount(anaEmail);
    auto eve = verifiedAccount(programEmail("eve"));
    const QString anaUid = uidOf(*ana);
    ASSERT_TRUE(ana->accounts->currentUser().value_or(platform::AccountUser{}).emailVerified);
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")},
          {QStringLiteral("ownerUid"), owner()},
          {QStringLiteral("adminWorkerIds"), QStringList{QStringLiteral("jefe")}},
          {QStringLiteral("pendingAdminEmails"), QStringList{anaEmail.toUpper(), QStringLiteral("otro@example.org")}}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Ana")},
                                                         {QStringLiteral("activo"), true},
                                                         {QStringLiteral("uid"), anaUid}});
    seed(QStringLiteral("empresas/e1/trabajadores/w2"),
         {{QStringLiteral("nombre"), QStringLiteral("Eva")}, {QStringLiteral("activo"), true}});

    const struct {
        const char* what;
        ProgramCopy* device;
        const char* identifier;  // the address the worker gives ("" for the device's own)
        const char* worker;
        bool pinSession;  // the worker's own PIN session is open on the device
        bool activated;
    } cases[] = {
        {"another verified account, for the invited worker", eve.get(), "", "w1", true, false},
        {"the invited account, for a worker not his", ana.get(), "", "w2", true, false},
        {"the invited account, giving another address", ana.get(), "otro@example.org", "w1", true, false},
        {"the invited worker's own account, without his PIN session", ana.get(), "", "w1", false, false},
        {"the invited worker's own account", ana.get(), "", "w1", true, true},
        {"the same again, once taken up", ana.get(), "", "w1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AuthProvider::resetForTesting();
        if (c.pinSession) {
            AuthProvider::workerId = QString::fromLatin1(c.worker);
            AuthProvider::empresaId = QStringLiteral("e1");
            AuthProvider::sesionIniciada = true;
        }
        platform::ScopedService<platform::AccountService> signedIn(c.device->accounts);
        platform::ScopedService<cloud::Database> data(c.device->db);
        AdminRoleService service(c.device->db);
        const QString identifier =
            *c.identifier ? QString::fromLatin1(c.identifier) : c.device->accounts->currentUser()->email.toUpper();
        EXPECT_EQ(run(service.activatePendingWorkerSupervisorAccess(identifier, QStringLiteral("e1"),
                                                                    QString::fromLatin1(c.worker))),
                  c.activated);
    }
    AuthProvider::resetForTesting();
    const cloud::DocumentSnapshot company = run(openRemote()->doc(QStringLiteral("empresas/e1")).get());
    EXPECT_EQ(company.value(QStringLiteral("adminWorkerIds")).toStringList().join(QLatin1Char(',')),
              QStringLiteral("jefe,w1"));
    // The invitation is gone whatever its letter case; the other one stays.
    EXPECT_EQ(company.value(QStringLiteral("pendingAdminEmails")).toStringList().join(QLatin1Char(',')),
              QStringLiteral("otro@example.org"));
}

// The administrators screen finds whose account an address is: on a server
// the server answers with the account only, and only to who may choose the
// company's supervisors.
TEST_F(ProgramOnServerTest, AnAdministratorFindsAnAccountByAddressThroughTheServer)
{
    const QString target = programEmail("sara");
    const QString twice = programEmail("compartida");
    auto sara = verifiedAccount(target);
    auto worker = verifiedAccount(programEmail("pablo"));
    const QString saraUid = uidOf(*sara);
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")}, {QStringLiteral("ownerUid"), owner()}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("nombre"), QStringLiteral("Pablo")},
                                                         {QStringLiteral("activo"), true},
                                                         {QStringLiteral("uid"), uidOf(*worker)}});
    seed(QStringLiteral("users/%1/perfil/data").arg(saraUid),
         {{QStringLiteral("nombre"), QStringLiteral("Sara")}, {QStringLiteral("emailLowercase"), target.toLower()}});
    for (const char* uid : {"uno", "dos"})
        seed(QStringLiteral("users/%1/perfil/data").arg(QLatin1String(uid)),
             {{QStringLiteral("emailLowercase"), twice.toLower()}});
    // A profile whose typed address is not its verified one is nobody's.
    seed(QStringLiteral("users/tres/perfil/data"), {{QStringLiteral("email"), QStringLiteral("falsa@example.org")}});

    auto boss = kiosk();
    const struct {
        const char* what;
        ProgramCopy* device;
        QString typed;
        QString found;  // the uid, empty for none, or the refusal's code
    } cases[] = {
        {"the owner, typed with spaces and capitals", boss.get(), QStringLiteral(" ") + target.toUpper(), saraUid},
        {"an address two accounts share", boss.get(), twice, QString()},
        {"an address nobody verified", boss.get(), QStringLiteral("falsa@example.org"), QString()},
        {"a worker's own account", worker.get(), target, QStringLiteral("permission-denied")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ScopedService<platform::AccountService> signedIn(c.device->accounts);
        platform::ScopedService<cloud::Database> data(c.device->db);
        const QString& expected = c.found;
        AdminRoleService service(c.device->db);
        QString found;
        try {
            found = run(service.resolveUserIdentityByEmail(QStringLiteral("e1"), c.typed)).uid.value_or(QString());
        } catch (const AppException& e) {
            found = e.code();
        }
        EXPECT_EQ(found, expected);
        // The super-user's lookup gives the same account, by the typed address.
        std::optional<ResolvedMembershipUser> user;
        try {
            user = run(MembershipService::resolveUserByEmail(QStringLiteral("e1"), c.typed));
            EXPECT_EQ(user ? user->uid : QString(), expected);
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), expected);
        }
        if (user) {
            EXPECT_EQ(user->email, std::optional<QString>(target.toLower()));
        }
    }

    // The super-user's lookup shows the profile's name whether or not the
    // rules keep the profile to Sara: under them the server answers it.
    auto open = copy({}, shared().url());
    run(open->accounts->signInWithEmailAndPassword(ownerEmail_, QStringLiteral("owner horse")));
    const struct {
        const char* what;
        ProgramCopy* device;
        std::optional<QString> nombre;
    } names[] = {
        {"rules on: the profile is Sara's own", boss.get(), QStringLiteral("Sara")},
        {"no rules: every key holder reads it", open.get(), QStringLiteral("Sara")},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        platform::ScopedService<platform::AccountService> signedIn(n.device->accounts);
        platform::ScopedService<cloud::Database> data(n.device->db);
        const std::optional<ResolvedMembershipUser> user =
            run(MembershipService::resolveUserByEmail(QStringLiteral("e1"), target));
        ASSERT_TRUE(user);
        EXPECT_EQ(user->uid, saraUid);
        EXPECT_EQ(user->nombre, n.nombre);
    }
}

// A worker whose document names no account may still be one: his document
// id is an account's uid. The administrators screen matches him through that
// account's profile, which on a server only the server reads for it.
TEST_F(ProgramOnServerTest, APromotionCandidateWithoutALinkedAccountIsMatchedThroughTheServer)
{
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")},
          {QStringLiteral("ownerUid"), owner()},
          {QStringLiteral("pendingAdminEmails"), QStringList{QStringLiteral("invitada@example.org")}}});
    const struct {
        const char* worker;  // the worker document's id
        const char* profileEmail;  // null: no account has this uid
        const char* accountUid;  // the account the candidate is matched to ("" none)
        bool candidate;
    } cases[] = {
        {"cuentaLuis", "luis@example.org", "cuentaLuis", true},
        // Already invited by the address his profile holds.
        {"cuentaInes", "Invitada@example.org", "", false},
        {"sinCuenta", nullptr, "", true},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromLatin1(c.worker);
        seed(QStringLiteral("empresas/e1/trabajadores/") + id,
             {{QStringLiteral("nombre"), id}, {QStringLiteral("activo"), true}});
        if (c.profileEmail)
            seed(QStringLiteral("users/%1/perfil/data").arg(id),
                 {{QStringLiteral("email"), QString::fromLatin1(c.profileEmail)}});
    }

    auto boss = kiosk();
    platform::ScopedService<platform::AccountService> signedIn(boss->accounts);
    platform::ScopedService<cloud::Database> data(boss->db);
    AdminRoleService service(boss->db);
    const QList<PromotionWorker> workers = run(service.listarCandidatosPromocion(QStringLiteral("e1")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.worker);
        const auto it = std::find_if(workers.begin(), workers.end(),
                                     [&](const PromotionWorker& w) { return w.id == QLatin1String(c.worker); });
        ASSERT_NE(it, workers.end());
        EXPECT_EQ(it->candidate, c.candidate);
        EXPECT_EQ(it->accountUid.value_or(QString()), QString::fromLatin1(c.accountUid));
        const WorkerAdminIdentityResolution who =
            run(service.resolveWorkerIdentity(QStringLiteral("e1"), it->id, std::nullopt));
        EXPECT_EQ(who.uid, c.profileEmail ? std::optional<QString>(it->id) : std::nullopt);
        EXPECT_EQ(who.email,
                  c.profileEmail ? std::optional<QString>(QString::fromLatin1(c.profileEmail)) : std::nullopt);
    }
}

// The administrators screen shows each account's name, address and photo,
// which on a server only the server reads from the account's profile; one
// without a profile photo shows his worker's.
TEST_F(ProgramOnServerTest, TheAdministratorsListShowsEachAccountsProfileThroughTheServer)
{
    seed(QStringLiteral("empresas/e1"), {{QStringLiteral("nombre"), QStringLiteral("Uno")},
                                         {QStringLiteral("ownerUid"), owner()},
                                         {QStringLiteral("admins"), QStringList{"ana", "beto"}}});
    seed(QStringLiteral("users/ana/perfil/data"),
         {{QStringLiteral("nombre"), QStringLiteral("Ana")},
          {QStringLiteral("email"), QStringLiteral("ana@example.org")},
          {QStringLiteral("fotoUrl"), QStringLiteral("kalvento-file:perfiles/profile_ana.png?v=3")}});
    seed(QStringLiteral("users/beto/perfil/data"), {{QStringLiteral("nombre"), QStringLiteral("Beto")}});
    seed(QStringLiteral("empresas/e1/trabajadores/wb"),
         {{QStringLiteral("nombre"), QStringLiteral("Beto")},
          {QStringLiteral("activo"), true},
          {QStringLiteral("uid"), QStringLiteral("beto")},
          {QStringLiteral("fotoUrl"), QStringLiteral("kalvento-file:trabajadores/e1/wb/foto.png?v=1")}});

    auto boss = kiosk();
    platform::ScopedService<platform::AccountService> signedIn(boss->accounts);
    platform::ScopedService<cloud::Database> data(boss->db);
    const CompanyAdminsOverview list = run(AdminRoleService(boss->db).listarAdministradores(QStringLiteral("e1")));
    ASSERT_EQ(list.admins.size(), 2);
    const struct {
        const char* uid;
        const char* nombre;
        const char* email;
        const char* foto;
    } expected[] = {
        {"ana", "Ana", "ana@example.org", "kalvento-file:perfiles/profile_ana.png?v=3"},
        {"beto", "Beto", "", "kalvento-file:trabajadores/e1/wb/foto.png?v=1"},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].uid);
        const AdminListEntry& entry = list.admins[i];
        EXPECT_EQ(entry.uid, QString::fromLatin1(expected[i].uid));
        EXPECT_TRUE(entry.hasProfile);
        EXPECT_EQ(entry.nombre, QString::fromLatin1(expected[i].nombre));
        EXPECT_EQ(entry.email, QString::fromLatin1(expected[i].email));
        EXPECT_EQ(entry.fotoUrl, QString::fromLatin1(expected[i].foto));
    }
}

// A device's image cache keeps a photo from the server for whoever it was
// shown to: the next person signed in on the same device sees it only if
// the server lets him.
TEST_F(ProgramOnServerTest, AStoredPhotoShownToOnePersonIsNotShownToTheNextOnTheSameDevice)
{
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")}, {QStringLiteral("ownerUid"), owner()}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"),
         {{QStringLiteral("nombre"), QStringLiteral("Pablo")}, {QStringLiteral("activo"), true}});
    const QString strangerEmail = programEmail("extrano");
    run(copy()->accounts->createUserWithEmailAndPassword(strangerEmail, QStringLiteral("correct horse")));

    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 60));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    // One device, as the program sets it up: its storage and its image
    // cache (on disk too) over its one connection.
    auto device = kiosk();
    QTemporaryDir cacheDir;
    platform::ImageCacheSettings settings;
    settings.folder = cacheDir.path();
    settings.storedFiles = platform::fetchFromFileStorage();
    settings.storedFilesOwner = platform::storedFilesOwnerOfConnection();
    platform::ScopedService<cloud::RemoteDocumentStore> engine(device->store);
    platform::ScopedService<platform::FileStorage> storage(
        std::make_shared<platform::RemoteFileStorage>(device->store));
    auto cache = std::make_shared<platform::NetworkImageCache>(settings);
    platform::ScopedService<platform::ImageCache> images(cache);

    const QString path = QStringLiteral("trabajadores/e1/w1/foto.png");
    run(platform::FileStorage::instance().upload(path, png, QStringLiteral("image/png"), {}));
    const QString address = run(platform::FileStorage::instance().downloadUrl(path));
    const auto shown = [&] { return !run(ImageResolver::load(address, QSize(16, 16))).isNull(); };

    const struct {
        const char* who;
        std::function<void()> signIn;
        bool shown;
    } turns[] = {
        {"the owner", [] {}, true},
        {"a stranger signed in after him",
         [&] {
             run(device->accounts->signOut());
             run(device->accounts->signInWithEmailAndPassword(strangerEmail, QStringLiteral("correct horse")));
         },
         false},
        {"the same stranger after the program's memory is gone", [&] { cache->clearMemory(); }, false},
        {"the owner again",
         [&] {
             run(device->accounts->signOut());
             run(device->accounts->signInWithEmailAndPassword(ownerEmail_, QStringLiteral("owner horse")));
         },
         true},
    };
    for (const auto& t : turns) {
        t.signIn();
        EXPECT_EQ(shown(), t.shown) << t.who;
    }
}

}  // namespace

namespace {

// One try of a secret by a device that speaks the protocol itself: its
// device token at hello, then the operation. The outcome of a PIN, or, for
// a password, "signed-in" or the account error's message.
QString secretTry(const QUrl& url, const QString& device, const QString& op, const QCborMap& body)
{
    RawClient client(url);
    QCborMap hello;
    hello.insert(QLatin1StringView("key"), QString::fromUtf8(testsupport::SharedTestServer::instance().credentials().accessKey));
    hello.insert(QLatin1StringView("device"), device);
    if (!client.reply(client.request(QStringLiteral("hello"), hello)).contains(QLatin1StringView("result")))
        return QStringLiteral("hello refused");
    const QCborMap answer = client.reply(client.request(op, body));
    if (answer.contains(QLatin1StringView("error")))
        return answer.value(QLatin1StringView("error")).toMap().value(QLatin1StringView("message")).toString();
    const QCborMap result = answer.value(QLatin1StringView("result")).toMap();
    return result.contains(QLatin1StringView("outcome")) ? result.value(QLatin1StringView("outcome")).toString()
                                                         : QStringLiteral("signed-in");
}

QString freshDevice()
{
    return QStringLiteral("device-%1-%2")
        .arg(QRandomGenerator::global()->generate64())
        .arg(QRandomGenerator::global()->generate64());
}

}  // namespace

// Guesses from devices never seen spend the budgets against spraying, so a
// new device is held back; a device that proved the secret before keeps a
// budget of its own and is still let in with the right one.
TEST_F(ProgramOnServerTest, GuessesFromUnknownDevicesDoNotHoldBackADeviceThatSignedInBefore)
{
    seed(QStringLiteral("empresas/e1"),
         {{QStringLiteral("nombre"), QStringLiteral("Uno")}, {QStringLiteral("ownerUid"), QStringLiteral("owner")}});
    seed(QStringLiteral("empresas/e1/trabajadores/w1"),
         {{QStringLiteral("activo"), true}, {QStringLiteral("pin"), PinHasher::hash(QStringLiteral("1234"))}});
    const QString email = programEmail("dueno");
    run(copy()->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));

    const auto pin = [](const char* value) {
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), QStringLiteral("e1"));
        body.insert(QLatin1StringView("workerId"), QStringLiteral("w1"));
        body.insert(QLatin1StringView("pin"), QString::fromLatin1(value));
        return body;
    };
    const auto password = [&](const char* value) {
        QCborMap body;
        body.insert(QLatin1StringView("email"), email);
        body.insert(QLatin1StringView("password"), QString::fromLatin1(value));
        return body;
    };
    const struct {
        const char* secret;
        QString op;
        QCborMap right;
        QCborMap wrong;
        int guesses;  // enough to spend the budget of every device together
        QString admitted;
        QString held;  // how a new device is answered afterwards, at its start
    } cases[] = {
        {"a worker's PIN", QStringLiteral("pinLogin"), pin("1234"), pin("0000"), 45, QStringLiteral("accepted"),
         QStringLiteral("throttled")},
        {"an account's password", QStringLiteral("signIn"), password("correct horse"), password("wrong horse"), 6,
         QStringLiteral("signed-in"), QStringLiteral("too-many-requests")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secret);
        const QString known = freshDevice();
        ASSERT_EQ(secretTry(server_->url(), known, c.op, c.right), c.admitted);
        for (int i = 0; i < c.guesses; ++i)
            secretTry(server_->url(), freshDevice(), c.op, c.wrong);
        // The hold after a counted failure lasts a few seconds and doubles
        // with each failure counted after it ends. A slow machine (a
        // sanitized build) can let it end between two tries, so the right
        // secret is tried straight after a wrong one was held, and again
        // after a longer hold; a new device that is never held fails.
        bool held = false;
        for (int round = 0; round < 6 && !held; ++round) {
            if (!secretTry(server_->url(), freshDevice(), c.op, c.wrong).startsWith(c.held))
                continue;
            held = secretTry(server_->url(), freshDevice(), c.op, c.right).startsWith(c.held);
        }
        EXPECT_TRUE(held) << "a new device with the right secret was let in while the budget held";
        EXPECT_EQ(secretTry(server_->url(), known, c.op, c.right), c.admitted);
        // Its own failures still count against it alone.
        EXPECT_NE(secretTry(server_->url(), known, c.op, c.wrong), c.admitted);
        EXPECT_EQ(secretTry(server_->url(), known, c.op, c.right), c.admitted);
    }
}

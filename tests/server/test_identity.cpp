#include "server_fixture.h"

#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"

#include "platform/accounts/secret_store.h"
#include "platform/store/remote_session.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <sodium.h>

#include <chrono>
#include <thread>

namespace {

const QString kPin = QStringLiteral("4821");

// A device token as a program keeps one: random, long enough.
QString newDevice()
{
    return QStringLiteral("device-%1-%2")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QString uniqueEmail(const QString& who)
{
    return QStringLiteral("%1.%2@example.test").arg(who).arg(QRandomGenerator::global()->generate(), 0, 16);
}

// One connection speaking the protocol by hand, as a changed client or a
// script would.
class Peer {
public:
    explicit Peer(const QUrl& url = testsupport::SharedTestServer::instance().url()) : client_(url) {}

    // Presents the access key, and the device and session tokens when given.
    QCborMap hello(const QString& device = {}, const QCborValue& token = QCborValue())
    {
        QCborMap body;
        body.insert(QLatin1StringView("key"),
                    QString::fromUtf8(testsupport::SharedTestServer::instance().credentials().accessKey));
        if (!device.isEmpty())
            body.insert(QLatin1StringView("device"), device);
        if (!token.isUndefined())
            body.insert(QLatin1StringView("token"), token);
        return client_.reply(client_.request(QStringLiteral("hello"), body));
    }
    QCborMap call(const QString& op, QCborMap body = {})
    {
        return client_.reply(client_.request(op, std::move(body)));
    }
    RawClient& raw()
    {
        return client_;
    }

private:
    RawClient client_;
};

QCborMap resultOf(const QCborMap& answer)
{
    return answer.value(QLatin1StringView("result")).toMap();
}
QString errorCodeOf(const QCborMap& answer)
{
    return RawClient::errorOf(answer);
}
QString errorMessageOf(const QCborMap& answer)
{
    return answer.value(QLatin1StringView("error")).toMap().value(QLatin1StringView("message")).toString();
}

QCborMap fields(std::initializer_list<std::pair<const char*, QCborValue>> list)
{
    QCborMap m;
    for (const auto& [k, v] : list)
        m.insert(QLatin1StringView(k), v);
    return m;
}

QCborMap account(Peer& peer, const QString& op, const QString& email, const QString& password)
{
    return peer.call(op, fields({{"email", email}, {"password", password}}));
}

QCborMap pinLogin(Peer& peer, const QString& empresaId, const QString& workerId, const QString& pin)
{
    return peer.call(QStringLiteral("pinLogin"),
                     fields({{"empresaId", empresaId}, {"workerId", workerId}, {"pin", pin}}));
}

QString outcomeOf(const QCborMap& answer)
{
    return resultOf(answer).value(QLatin1StringView("outcome")).toString();
}

QString identityWorker(const QCborMap& answer)
{
    return resultOf(answer)
        .value(QLatin1StringView("identity"))
        .toMap()
        .value(QLatin1StringView("workerId"))
        .toString();
}

QString identityUid(const QCborMap& answer)
{
    return resultOf(answer).value(QLatin1StringView("identity")).toMap().value(QLatin1StringView("uid")).toString();
}

QString sqlText(const QString& s)
{
    QString escaped = s;
    escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString tokenHashHex(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

class ServerIdentityTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        db_ = openRemote();
    }

    // A company with workers whose PIN is kPin, written as the program's
    // worker editor writes them.
    void seedCompany(const QString& empresaId, int workers, const QString& uidOfFirst = {},
                     const QStringList& assigned = {})
    {
        if (pinHash_.isEmpty())
            pinHash_ = PinHasher::hash(kPin);
        run(db_->doc(QStringLiteral("empresas/") + empresaId).set({{QStringLiteral("nombre"), empresaId}}));
        for (int i = 0; i < workers; ++i) {
            QVariantMap worker{{QStringLiteral("nombre"), QStringLiteral("Trabajador %1").arg(i)},
                               {QStringLiteral("pin"), pinHash_},
                               {QStringLiteral("activo"), true},
                               {QStringLiteral("categoria"), QStringLiteral("General")}};
            if (i == 0 && !uidOfFirst.isEmpty())
                worker.insert(QStringLiteral("uid"), uidOfFirst);
            if (i == 0 && !assigned.isEmpty())
                worker.insert(QStringLiteral("empresasAsignadas"), assigned);
            run(db_->doc(QStringLiteral("empresas/%1/trabajadores/w%2").arg(empresaId).arg(i)).set(worker));
        }
    }

    // Signs an account up on a fresh connection; its uid and token.
    std::pair<QString, QString> newAccount(const QString& email,
                                           const QString& password = QStringLiteral("correct horse"))
    {
        Peer peer;
        EXPECT_TRUE(resultOf(peer.hello()).contains(QLatin1StringView("seq")));
        const QCborMap made = account(peer, QStringLiteral("signUp"), email, password);
        EXPECT_EQ(errorCodeOf(made), QString()) << errorMessageOf(made).toStdString();
        return {resultOf(made).value(QLatin1StringView("uid")).toString(),
                resultOf(made).value(QLatin1StringView("token")).toString()};
    }

    std::shared_ptr<cloud::Database> db_;
    QString pinHash_;
};

// A session token opens a connection only while it is the server's own,
// unexpired, unrevoked and, for a worker session, on the device that proved
// the PIN; every refusal closes the connection.
TEST_F(ServerIdentityTest, SessionTokensAreRefusedWhenExpiredRevokedForgedOrFromAnotherServer)
{
    seedCompany(QStringLiteral("acme"), 1);
    const auto [uid, token] = newAccount(uniqueEmail(QStringLiteral("ana")));
    ASSERT_TRUE(token.startsWith(QLatin1String("kvs1.")));

    // Another account's session, revoked by signing out.
    QString revoked;
    {
        const auto [uid2, second] = newAccount(uniqueEmail(QStringLiteral("bea")));
        Peer peer;
        ASSERT_EQ(identityUid(peer.hello(QString(), second)), uid2);
        EXPECT_EQ(errorCodeOf(peer.call(QStringLiteral("signOut"))), QString());
        revoked = second;
    }
    // An expired one: its expiry moved into the past in the database.
    const auto [uid3, expired] = newAccount(uniqueEmail(QStringLiteral("cai")));
    cluster().sql(QStringLiteral("UPDATE kv_sessions SET expires_ms = 1000 WHERE encode(token_hash, 'hex') = %1")
                      .arg(sqlText(tokenHashHex(expired))));

    // A worker session, bound to the device that proved the PIN.
    const QString kiosk = newDevice();
    QString workerToken;
    {
        Peer peer;
        peer.hello(kiosk);
        const QCborMap in = pinLogin(peer, QStringLiteral("acme"), QStringLiteral("w0"), kPin);
        ASSERT_EQ(outcomeOf(in), QStringLiteral("accepted"));
        EXPECT_EQ(identityWorker(in), QStringLiteral("w0"));
        workerToken = resultOf(in).value(QLatin1StringView("token")).toString();
    }

    // The same account on a server of another database.
    cluster().sql(QStringLiteral("DROP DATABASE IF EXISTS kv_other_server"));
    cluster().sql(QStringLiteral("CREATE DATABASE kv_other_server"));
    QString otherConninfo = cluster().conninfo();
    otherConninfo.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=kv_other_server"));
    auto other = std::make_unique<testsupport::ServerProcess>(otherConninfo, shared().credentials(),
                                                              QStringList{QStringLiteral("--withhold-pins")});
    ASSERT_TRUE(other->start()) << other->errors().toStdString();
    QString foreign;
    {
        Peer peer(other->url());
        peer.hello();
        const QCborMap made = account(peer, QStringLiteral("signUp"), QStringLiteral("ana@example.test"),
                                      QStringLiteral("correct horse"));
        foreign = resultOf(made).value(QLatin1StringView("token")).toString();
        ASSERT_FALSE(foreign.isEmpty()) << errorMessageOf(made).toStdString();
    }
    {
        // And the shared server's token on that other server.
        Peer peer(other->url());
        const QCborMap h = peer.hello(QString(), token);
        EXPECT_EQ(errorCodeOf(h), QStringLiteral("unauthenticated"));
    }

    QString tampered = token;
    tampered[tampered.size() - 3] =
        tampered[tampered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const struct {
        const char* what;
        QCborValue token;
        QString device;
        bool accepted;
    } cases[] = {
        {"the account's own token", token, {}, true},
        {"the worker's token on his device", workerToken, kiosk, true},
        {"an expired token", expired, {}, false},
        {"a revoked token", revoked, {}, false},
        {"a token with one character changed", tampered, {}, false},
        {"a made-up token", QStringLiteral("kvs1.") + QString(43, QLatin1Char('x')), {}, false},
        {"a token without the prefix", token.mid(5), {}, false},
        {"a token that is not text", QCborValue(QByteArray("kvs1.abc")), {}, false},
        {"another server's token", foreign, {}, false},
        {"the worker's token on another device", workerToken, newDevice(), false},
        {"the worker's token with no device", workerToken, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        const QCborMap h = peer.hello(c.device, c.token);
        if (c.accepted) {
            EXPECT_EQ(errorCodeOf(h), QString());
            EXPECT_FALSE(resultOf(h).value(QLatin1StringView("identity")).toMap().isEmpty());
            EXPECT_EQ(errorCodeOf(peer.call(QStringLiteral("ping"))), QString());
        } else {
            EXPECT_EQ(errorCodeOf(h), QStringLiteral("unauthenticated"));
            EXPECT_TRUE(peer.raw().waitClosed());
            EXPECT_EQ(peer.raw().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        }
    }
    other.reset();
    cluster().sql(QStringLiteral("DROP DATABASE IF EXISTS kv_other_server"));
}

// A session that is revoked or runs out ends on the connections already
// open with it, not only at their next hello: the next request is refused
// as a hello would be, and the connection closes.
TEST_F(ServerIdentityTest, ARevokedOrExpiredSessionStopsOnConnectionsAlreadyOpen)
{
    seedCompany(QStringLiteral("acme"), 1);
    const auto byHash = [](const QString& token) {
        return QStringLiteral(" WHERE encode(token_hash, 'hex') = %1").arg(sqlText(tokenHashHex(token)));
    };
    const struct {
        const char* what;
        bool worker;
        bool elsewhere;
        std::function<void(const QString& token, const QString& device)> end;
    } cases[] = {
        {"signed out on another connection", false, false,
         [](const QString& token, const QString&) {
             Peer other;
             other.hello(QString(), token);
             EXPECT_EQ(errorCodeOf(other.call(QStringLiteral("signOut"))), QString());
         }},
        {"revoked by another server process", false, true,
         [&](const QString& token, const QString&) {
             cluster().sql(QStringLiteral("UPDATE kv_sessions SET revoked = true") + byHash(token));
         }},
        {"expired", false, true,
         [&](const QString& token, const QString&) {
             cluster().sql(QStringLiteral("UPDATE kv_sessions SET expires_ms = 1000") + byHash(token));
         }},
        {"a worker's session, signed out on his device's other connection", true, false,
         [](const QString& token, const QString& device) {
             Peer other;
             other.hello(device, token);
             EXPECT_EQ(errorCodeOf(other.call(QStringLiteral("signOut"))), QString());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString device = newDevice();
        QString token;
        if (c.worker) {
            Peer kiosk;
            kiosk.hello(device);
            token = resultOf(pinLogin(kiosk, QStringLiteral("acme"), QStringLiteral("w0"), kPin))
                        .value(QLatin1StringView("token"))
                        .toString();
        } else {
            token = newAccount(uniqueEmail(QStringLiteral("ona"))).second;
        }
        ASSERT_FALSE(token.isEmpty());
        Peer open;
        ASSERT_EQ(errorCodeOf(open.hello(c.worker ? device : QString(), token)), QString());
        ASSERT_EQ(errorCodeOf(open.call(QStringLiteral("ping"))), QString());
        c.end(token, device);
        // A session seen holding is trusted for a second; what this server
        // process did not revoke itself is seen once that has passed.
        if (c.elsewhere)
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const QCborMap after = open.call(QStringLiteral("get"), fields({{"path", QStringLiteral("empresas/acme")}}));
        EXPECT_EQ(errorCodeOf(after), QStringLiteral("unauthenticated"));
        EXPECT_EQ(errorMessageOf(after), QString::fromLatin1(cloud::remote::kSessionRefused));
        EXPECT_TRUE(resultOf(after).isEmpty()) << "nothing of the document";
        EXPECT_TRUE(open.raw().waitClosed());
        EXPECT_EQ(open.raw().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
}

// Local accounts: the same refusals and lock-out as accounts kept on a
// device, counted by the server so that a client cannot reset them.
TEST_F(ServerIdentityTest, PasswordAccountsAreCheckedAndThrottledByTheServer)
{
    const QString email = uniqueEmail(QStringLiteral("dora"));
    const auto [uid, token] = newAccount(email, QStringLiteral("correct horse"));
    ASSERT_FALSE(uid.isEmpty());

    Peer peer;
    peer.hello();
    const struct {
        const char* what;
        const char* op;
        QString email;
        QString password;
        const char* code;
        const char* message;
    } cases[] = {
        {"the same address again, other case", "signUp", email.toUpper(), QStringLiteral("another one"),
         "already-exists", "email-already-in-use"},
        {"an address without @", "signUp", QStringLiteral("nobody.example.test"), QStringLiteral("long enough"),
         "invalid-argument", "invalid-email"},
        {"a short password", "signUp", uniqueEmail(QStringLiteral("eva")), QStringLiteral("short"), "invalid-argument",
         "weak-password"},
        {"an unknown address", "signIn", uniqueEmail(QStringLiteral("nadie")), QStringLiteral("correct horse"),
         "unauthenticated", "wrong-password"},
        {"the right password, other case of the address", "signIn", email.toUpper(), QStringLiteral("correct horse"),
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QCborMap a = account(peer, QString::fromLatin1(c.op), c.email, c.password);
        EXPECT_EQ(errorCodeOf(a), QString::fromLatin1(c.code));
        if (*c.code) {
            EXPECT_EQ(errorMessageOf(a), QString::fromLatin1(c.message));
        } else {
            EXPECT_EQ(resultOf(a).value(QLatin1StringView("uid")).toString(), uid);
        }
    }

    // Five wrong passwords are free; the sixth locks the address, and then
    // even the right password waits, on every connection.
    for (int i = 0; i < 6; ++i) {
        const QCborMap wrong = account(peer, QStringLiteral("signIn"), email, QStringLiteral("wrong password"));
        EXPECT_EQ(errorMessageOf(wrong), QStringLiteral("wrong-password")) << i;
    }
    Peer fresh;
    fresh.hello();
    const QCborMap locked = account(fresh, QStringLiteral("signIn"), email, QStringLiteral("correct horse"));
    EXPECT_EQ(errorCodeOf(locked), QStringLiteral("resource-exhausted"));
    EXPECT_TRUE(errorMessageOf(locked).startsWith(QLatin1String("too-many-requests")));
    // The lock is the server's: nothing a client holds lifts it.
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT failures FROM kv_auth_throttles WHERE key = %1")
                                .arg(sqlText(QStringLiteral("signin:") + email.toLower()))),
              QStringLiteral("6"));
    // No password or hash is kept in clear anywhere but as Argon2id.
    EXPECT_TRUE(cluster()
                    .sql(QStringLiteral("SELECT password_hash FROM kv_accounts WHERE uid = %1").arg(sqlText(uid)))
                    .startsWith(QLatin1String("$argon2id$")));
}

// Guessing a common PIN on every worker from one device is held back by the
// device's budget across workers, and the right PIN does not get through
// while it holds; another device is not held by this one's failures.
// Changing device tokens on every try meets the company's budget instead.
// The tries go to a server whose clock stands still, so no delay runs out
// however slowly they come.
TEST_F(ServerIdentityTest, APinTriedFiveTimesOverThirtyWorkersFromOneDeviceIsThrottled)
{
    testsupport::ServerProcess still(
        cluster().conninfo(), shared().credentials(),
        {QStringLiteral("--still-clock"), QString::number(QDateTime::currentMSecsSinceEpoch())});
    still.setProgram(testsupport::testingServerProgram());
    ASSERT_TRUE(still.start()) << still.errors().toStdString();
    seedCompany(QStringLiteral("kiosko"), 30);
    const QString device = newDevice();
    Peer peer(still.url());
    peer.hello(device);
    int rejected = 0;
    int throttled = 0;
    for (int round = 0; round < 5; ++round) {
        for (int w = 0; w < 30; ++w) {
            const QString outcome = outcomeOf(
                pinLogin(peer, QStringLiteral("kiosko"), QStringLiteral("w%1").arg(w), QStringLiteral("0000")));
            rejected += outcome == QLatin1String("rejected");
            throttled += outcome == QLatin1String("throttled");
            ASSERT_NE(outcome, QStringLiteral("accepted"));
        }
    }
    // The free failures, then a delay that never runs out here.
    EXPECT_EQ(rejected, PinAttemptService::kDeviceFreeFailures);
    EXPECT_EQ(rejected + throttled, 150);
    const QCborMap right = pinLogin(peer, QStringLiteral("kiosko"), QStringLiteral("w7"), kPin);
    EXPECT_EQ(outcomeOf(right), QStringLiteral("throttled"));
    EXPECT_GT(resultOf(right).value(QLatin1StringView("retryAfterMs")).toInteger(), 0);
    EXPECT_TRUE(identityWorker(right).isEmpty());
    // Nor does a fresh connection of the same device get around it.
    Peer again(still.url());
    again.hello(device);
    EXPECT_EQ(outcomeOf(pinLogin(again, QStringLiteral("kiosko"), QStringLiteral("w7"), kPin)),
              QStringLiteral("throttled"));

    Peer other(still.url());
    other.hello(newDevice());
    const QCborMap elsewhere = pinLogin(other, QStringLiteral("kiosko"), QStringLiteral("w7"), kPin);
    EXPECT_EQ(outcomeOf(elsewhere), QStringLiteral("accepted"));
    EXPECT_EQ(identityWorker(elsewhere), QStringLiteral("w7"));

    // A script presenting a new device token on every try: the company's
    // budget holds every device once it is spent.
    seedCompany(QStringLiteral("kiosko2"), 30);
    int changingRejected = 0;
    for (int i = 0; i < 45; ++i) {
        Peer hop(still.url());
        hop.hello(newDevice());
        changingRejected += outcomeOf(pinLogin(hop, QStringLiteral("kiosko2"), QStringLiteral("w%1").arg(i % 30),
                                               QStringLiteral("1111")))
                            == QLatin1String("rejected");
    }
    EXPECT_EQ(changingRejected, PinAttemptService::kCompanyFreeFailures);
    Peer last(still.url());
    last.hello(newDevice());
    EXPECT_EQ(outcomeOf(pinLogin(last, QStringLiteral("kiosko2"), QStringLiteral("w3"), kPin)),
              QStringLiteral("throttled"));

    // A PIN login needs a device token: without one nothing is checked.
    Peer anonymous(still.url());
    anonymous.hello();
    EXPECT_EQ(errorCodeOf(pinLogin(anonymous, QStringLiteral("kiosko"), QStringLiteral("w1"), kPin)),
              QStringLiteral("failed-precondition"));
}

// Whatever a client asks, a worker's stored PIN hash is not in the answer:
// reads, queries, commit answers, change pushes and the program's own
// client; and no query may filter or order on it.
// Devices still check PINs against the stored hash themselves: a server
// started neither withholding PINs nor under the rules sends the hash as
// stored, and the right PIN goes on being accepted on the device.
// Devices check PINs through the server: a server started with no option at
// all, even one opened to every holder of the key for the store's tests,
// sends the hash to nobody.
TEST_F(ServerIdentityTest, AServerStartedTheDefaultWaySendsNoPinHash)
{
    seedCompany(QStringLiteral("plainpins"), 1);
    auto plain = startServer();
    auto db = cloud::Database::create(remoteAt(plain->url()));
    const QString path = QStringLiteral("empresas/plainpins/trabajadores/w0");
    const QString pin = run(db->doc(path).get()).value(QStringLiteral("pin")).toString();
    EXPECT_EQ(pin, QStringLiteral("kvpin:") + path);
    EXPECT_FALSE(PinHasher::verify(kPin, pin));
}

TEST_F(ServerIdentityTest, APinHashNeverAppearsInAnyAnswer)
{
    seedCompany(QStringLiteral("acme"), 3);
    Peer peer;
    peer.hello(newDevice());
    QCborMap listen;
    listen.insert(QLatin1StringView("from"), 0);
    EXPECT_EQ(errorCodeOf(peer.call(QStringLiteral("listen"), listen)), QString());

    const QString path = QStringLiteral("empresas/acme/trabajadores/w1");
    auto queryOn = [](const QString& parent, const QString& collection, QCborArray filters = {}, QCborArray order = {},
                      bool group = false) {
        QCborMap q = fields({{"parent", parent}, {"collection", collection}, {"group", group}});
        if (!filters.isEmpty())
            q.insert(QLatin1StringView("filters"), filters);
        if (!order.isEmpty())
            q.insert(QLatin1StringView("order"), order);
        return fields({{"query", q}});
    };
    QCborMap write = fields(
        {{"kind", QStringLiteral("set")},
         {"path", QStringLiteral("empresas/acme/trabajadores/w9")},
         {"data", fields({{"nombre", QStringLiteral("Nuevo")}, {"pin", PinHasher::hash(QStringLiteral("9999"))}})}});
    QCborMap merge = fields({{"kind", QStringLiteral("merge")},
                             {"path", path},
                             {"data", fields({{"nombre", QStringLiteral("Cambiado")}})}});

    const struct {
        const char* what;
        const char* op;
        QCborMap body;
        const char* error;
    } cases[] = {
        {"a read of the worker", "get", fields({{"path", path}}), ""},
        {"the company's workers", "query", queryOn(QStringLiteral("empresas/acme"), QStringLiteral("trabajadores")),
         ""},
        {"every company's workers", "query", queryOn(QString(), QStringLiteral("trabajadores"), {}, {}, true), ""},
        {"a commit that writes a PIN", "commit", fields({{"writes", QCborArray{write}}, {"reads", QCborArray{}}}), ""},
        {"a commit that merges a name", "commit", fields({{"writes", QCborArray{merge}}, {"reads", QCborArray{}}}), ""},
        {"a filter on the hash", "query",
         queryOn(
             QStringLiteral("empresas/acme"), QStringLiteral("trabajadores"),
             QCborArray{QCborArray{QStringLiteral("pin"), QStringLiteral(">="), QStringLiteral("$argon2id$v=19$m")}}),
         "permission-denied"},
        {"an order on the hash", "query",
         queryOn(QStringLiteral("empresas/acme"), QStringLiteral("trabajadores"), {},
                 QCborArray{QCborArray{QStringLiteral("pin"), false}}),
         "permission-denied"},
        {"a count by the hash", "count",
         queryOn(QString(), QStringLiteral("trabajadores"),
                 QCborArray{QCborArray{QStringLiteral("pin"), QStringLiteral("=="), QStringLiteral("4821")}}, {}, true),
         "permission-denied"},
        {"a PIN login", "pinLogin",
         fields({{"empresaId", QStringLiteral("acme")}, {"workerId", QStringLiteral("w2")}, {"pin", kPin}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QCborMap a = peer.call(QString::fromLatin1(c.op), c.body);
        EXPECT_EQ(errorCodeOf(a), QString::fromLatin1(c.error)) << errorMessageOf(a).toStdString();
    }
    // The pushes of the two commits arrive too.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        int pushes = 0;
        for (const QCborMap& m : peer.raw().received())
            pushes += m.value(QLatin1StringView("op")).toString() == QLatin1String("changes");
        return pushes >= 1;
    }));

    // Every byte that reached the client, answers and pushes alike.
    QByteArray everything;
    for (const QCborMap& m : peer.raw().received())
        everything += m.toCborValue().toCbor();
    everything += peer.call(QStringLiteral("get"), fields({{"path", path}})).toCborValue().toCbor();
    const QCborMap listed =
        peer.call(QStringLiteral("query"), queryOn(QStringLiteral("empresas/acme"), QStringLiteral("trabajadores")));
    EXPECT_EQ(resultOf(listed).value(QLatin1StringView("docs")).toArray().size(), 4);
    everything += listed.toCborValue().toCbor();
    EXPECT_FALSE(everything.contains("$argon2id$"));
    EXPECT_FALSE(everything.contains(pinHash_.toUtf8()));
    EXPECT_TRUE(everything.contains("Cambiado"));

    // The program's own client sees a reference in its place...
    const auto doc = run(db_->doc(path).get());
    ASSERT_TRUE(doc.exists());
    EXPECT_EQ(doc.value(QStringLiteral("pin")).toString(), QStringLiteral("kvpin:") + path);
    // ...which it may write back whole, or into the worker's copy in another
    // company, as the worker editor and the company switch do: the server
    // puts the hash it holds in its place. A reference to another worker is
    // refused.
    QVariantMap whole = doc.data();
    whole.insert(QStringLiteral("nombre"), QStringLiteral("Reescrito"));
    run(db_->doc(path).set(whole));
    run(db_->doc(QStringLiteral("empresas/otra/trabajadores/w1")).set(doc.data()));
    EXPECT_EQ(errorCode([&] { run(db_->doc(QStringLiteral("empresas/otra/trabajadores/w2")).set(doc.data())); }),
              QStringLiteral("invalid-argument"));
    EXPECT_FALSE(run(db_->doc(QStringLiteral("empresas/otra/trabajadores/w2")).get()).exists());
    for (const QString& copy : {path, QStringLiteral("empresas/otra/trabajadores/w1")}) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_FALSE(cluster()
                         .sql(QStringLiteral("SELECT data::text FROM kv_documents WHERE path = %1").arg(sqlText(copy)))
                         .contains(QLatin1String("kvpin:")));
        Peer kiosk;
        kiosk.hello(newDevice());
        EXPECT_EQ(outcomeOf(pinLogin(kiosk, copy.section(QLatin1Char('/'), 1, 1), QStringLiteral("w1"), kPin)),
                  QStringLiteral("accepted"));
    }
    // The server still holds the hash: a merge by a client that never saw
    // it keeps it, and the PIN still opens a session.
    EXPECT_TRUE(cluster()
                    .sql(QStringLiteral("SELECT data::text FROM kv_documents WHERE path = %1").arg(sqlText(path)))
                    .contains(QLatin1String("argon2id")));
    Peer kiosk;
    kiosk.hello(newDevice());
    EXPECT_EQ(outcomeOf(pinLogin(kiosk, QStringLiteral("acme"), QStringLiteral("w1"), kPin)),
              QStringLiteral("accepted"));
}

// A PIN is changed, and the biometric hand-off turned on, only by the worker
// himself and only with his current PIN; the hand-off then opens his session
// on that device alone.
TEST_F(ServerIdentityTest, PinChangeAndBiometricHandOffAreTheWorkersOwn)
{
    const auto [uid, token] = newAccount(uniqueEmail(QStringLiteral("eli")));
    const auto [strangerUid, strangerToken] = newAccount(uniqueEmail(QStringLiteral("fer")));
    seedCompany(QStringLiteral("acme"), 2, uid);
    const QString phone = newDevice();
    auto change = [](Peer& p, const QString& worker, const QString& current, const QString& next) {
        return p.call(
            QStringLiteral("pinChange"),
            fields({{"empresaId", QStringLiteral("acme")}, {"workerId", worker}, {"pin", current}, {"newPin", next}}));
    };

    Peer stranger;
    stranger.hello(newDevice(), strangerToken);
    Peer nobody;
    nobody.hello(newDevice());
    Peer himself;
    himself.hello(phone, token);
    const struct {
        const char* what;
        Peer* peer;
        QString worker;
        QString current;
        QString next;
        const char* error;
        const char* outcome;
    } cases[] = {
        {"another account", &stranger, QStringLiteral("w0"), kPin, QStringLiteral("1357"), "permission-denied", ""},
        {"a connection of nobody", &nobody, QStringLiteral("w0"), kPin, QStringLiteral("1357"), "permission-denied",
         ""},
        {"himself, for another worker", &himself, QStringLiteral("w1"), kPin, QStringLiteral("1357"),
         "permission-denied", ""},
        {"himself, a new PIN too short", &himself, QStringLiteral("w0"), kPin, QStringLiteral("13"), "invalid-argument",
         ""},
        {"himself, a wrong current PIN", &himself, QStringLiteral("w0"), QStringLiteral("0000"), QStringLiteral("1357"),
         "", "rejected"},
        {"himself, the right PIN", &himself, QStringLiteral("w0"), kPin, QStringLiteral("1357"), "", "accepted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QCborMap a = change(*c.peer, c.worker, c.current, c.next);
        EXPECT_EQ(errorCodeOf(a), QString::fromLatin1(c.error)) << errorMessageOf(a).toStdString();
        if (!*c.error) {
            EXPECT_EQ(outcomeOf(a), QString::fromLatin1(c.outcome));
        }
    }
    {
        Peer kiosk;
        kiosk.hello(newDevice());
        EXPECT_EQ(outcomeOf(pinLogin(kiosk, QStringLiteral("acme"), QStringLiteral("w0"), kPin)),
                  QStringLiteral("rejected"));
        EXPECT_EQ(outcomeOf(pinLogin(kiosk, QStringLiteral("acme"), QStringLiteral("w0"), QStringLiteral("1357"))),
                  QStringLiteral("accepted"));
    }

    auto handOff = [](Peer& p) {
        return p.call(QStringLiteral("biometricLogin"),
                      fields({{"empresaId", QStringLiteral("acme")}, {"workerId", QStringLiteral("w0")}}));
    };
    {
        Peer before;
        before.hello(phone);
        EXPECT_EQ(errorCodeOf(handOff(before)), QStringLiteral("permission-denied"));
    }
    const QCborMap enabled =
        himself.call(QStringLiteral("biometricEnable"), fields({{"empresaId", QStringLiteral("acme")},
                                                                {"workerId", QStringLiteral("w0")},
                                                                {"pin", QStringLiteral("1357")}}));
    EXPECT_EQ(outcomeOf(enabled), QStringLiteral("accepted"));
    EXPECT_EQ(
        errorCodeOf(stranger.call(QStringLiteral("biometricEnable"), fields({{"empresaId", QStringLiteral("acme")},
                                                                             {"workerId", QStringLiteral("w0")},
                                                                             {"pin", QStringLiteral("1357")}}))),
        QStringLiteral("permission-denied"));
    Peer samePhone;
    samePhone.hello(phone);
    const QCborMap in = handOff(samePhone);
    EXPECT_EQ(outcomeOf(in), QStringLiteral("accepted"));
    EXPECT_EQ(identityWorker(in), QStringLiteral("w0"));
    Peer otherPhone;
    otherPhone.hello(newDevice());
    EXPECT_EQ(errorCodeOf(handOff(otherPhone)), QStringLiteral("permission-denied"));
}

// A PIN still stored plain, or hashed with weaker settings, is stored again
// as a current hash once it is proved, by a PIN login or by turning on the
// biometric hand-off; a wrong PIN leaves the stored value alone, and the
// answers carry neither the PIN nor the hash.
TEST_F(ServerIdentityTest, AnAcceptedOutdatedPinIsStoredAgainAsACurrentHash)
{
    const auto [uid, token] = newAccount(uniqueEmail(QStringLiteral("ines")));
    ASSERT_GE(sodium_init(), 0);
    char weak[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(weak, "4821", 4, 1, 8u << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
    ASSERT_TRUE(PinHasher::needsRehash(QString::fromLatin1(weak)));

    const struct {
        const char* what;
        const char* op;
        QString stored;
    } cases[] = {
        {"a PIN login over a plain PIN", "pinLogin", kPin},
        {"a PIN login over a weak hash", "pinLogin", QString::fromLatin1(weak)},
        {"the biometric hand-off over a plain PIN", "biometricEnable", kPin},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString workerId = QStringLiteral("old%1").arg(n++);
        const QString path = QStringLiteral("empresas/legado/trabajadores/") + workerId;
        run(db_->doc(QStringLiteral("empresas/legado")).set({{QStringLiteral("nombre"), QStringLiteral("legado")}}));
        run(db_->doc(path).set({{QStringLiteral("nombre"), workerId},
                                {QStringLiteral("pin"), c.stored},
                                {QStringLiteral("activo"), true},
                                {QStringLiteral("uid"), uid}}));
        ASSERT_EQ(storedPin(path), c.stored);

        Peer peer;
        peer.hello(newDevice(),
                   QString::fromLatin1(c.op) == QLatin1String("biometricEnable") ? QCborValue(token) : QCborValue());
        const auto attempt = [&](const QString& pin) {
            const QCborMap a =
                peer.call(QString::fromLatin1(c.op),
                          fields({{"empresaId", QStringLiteral("legado")}, {"workerId", workerId}, {"pin", pin}}));
            const QString told = QCborValue(a).toDiagnosticNotation();
            EXPECT_FALSE(told.contains(QLatin1String("argon2"))) << told.toStdString();
            EXPECT_FALSE(told.contains(QLatin1Char('"') + kPin + QLatin1Char('"'))) << told.toStdString();
            return outcomeOf(a);
        };

        EXPECT_EQ(attempt(QStringLiteral("0000")), QStringLiteral("rejected"));
        EXPECT_EQ(storedPin(path), c.stored);

        EXPECT_EQ(attempt(kPin), QStringLiteral("accepted"));
        const QString renewed = storedPin(path);
        EXPECT_TRUE(PinHasher::isHashed(renewed)) << renewed.toStdString();
        EXPECT_FALSE(PinHasher::needsRehash(renewed));
        EXPECT_TRUE(PinHasher::verify(kPin, renewed));
        EXPECT_FALSE(PinHasher::verify(QStringLiteral("0000"), renewed));

        // A current hash is left as it is.
        EXPECT_EQ(attempt(kPin), QStringLiteral("accepted"));
        EXPECT_EQ(storedPin(path), renewed);
        Peer kiosk;
        kiosk.hello(newDevice());
        EXPECT_EQ(outcomeOf(pinLogin(kiosk, QStringLiteral("legado"), workerId, kPin)), QStringLiteral("accepted"));
    }
}

// A PIN login makes the connection the worker's session; an account signed
// in on it stays only when the worker's document names it (the same
// person), and the session token carries both.
TEST_F(ServerIdentityTest, APinLoginKeepsOnlyTheAccountTheWorkersDocumentNames)
{
    const auto [uid, token] = newAccount(uniqueEmail(QStringLiteral("gil")));
    const auto [strangerUid, strangerToken] = newAccount(uniqueEmail(QStringLiteral("hugo")));
    seedCompany(QStringLiteral("taller"), 2, uid);
    const struct {
        const char* what;
        QString token;
        const char* worker;
        QString keptUid;
    } cases[] = {
        {"his own account", token, "w0", uid},
        {"his account, another worker's PIN", token, "w1", QString()},
        {"another account", strangerToken, "w0", QString()},
        {"nobody signed in", QString(), "w0", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString device = newDevice();
        Peer peer;
        peer.hello(device, c.token.isEmpty() ? QCborValue() : QCborValue(c.token));
        const QCborMap in = pinLogin(peer, QStringLiteral("taller"), QString::fromLatin1(c.worker), kPin);
        ASSERT_EQ(outcomeOf(in), QStringLiteral("accepted"));
        EXPECT_EQ(identityWorker(in), QString::fromLatin1(c.worker));
        EXPECT_EQ(identityUid(in), c.keptUid);
        Peer again;
        const QCborMap resumed = again.hello(device, resultOf(in).value(QLatin1StringView("token")).toString());
        EXPECT_EQ(identityWorker(resumed), QString::fromLatin1(c.worker));
        EXPECT_EQ(identityUid(resumed), c.keptUid);
    }
}

// The company switch a worker may not write himself: the server creates his
// document in a company his own company assigned him, with the PIN it holds.
TEST_F(ServerIdentityTest, SelfAssignCreatesTheWorkerInAnAssignedCompanyOnly)
{
    const auto [uid, token] = newAccount(uniqueEmail(QStringLiteral("gil")));
    const auto [strangerUid, strangerToken] = newAccount(uniqueEmail(QStringLiteral("hugo")));
    seedCompany(QStringLiteral("origen"), 1, uid, {QStringLiteral("origen"), QStringLiteral("destino")});
    run(db_->doc(QStringLiteral("empresas/destino")).set({{QStringLiteral("nombre"), QStringLiteral("Destino")}}));
    run(db_->doc(QStringLiteral("empresas/destino/categorias/c1"))
            .set({{QStringLiteral("nombre"), QStringLiteral("Caja")}}));
    run(db_->doc(QStringLiteral("empresas/ajena")).set({{QStringLiteral("nombre"), QStringLiteral("Ajena")}}));
    run(db_->doc(QStringLiteral("empresas/ajena/categorias/c1"))
            .set({{QStringLiteral("nombre"), QStringLiteral("Caja")}}));

    auto request = [](const QString& target, const QString& category) {
        return fields({{"sourceEmpresaId", QStringLiteral("origen")},
                       {"targetEmpresaId", target},
                       {"workerId", QStringLiteral("w0")},
                       {"categoryId", category},
                       {"categoryName", QStringLiteral("Caja")},
                       {"workerPin", QStringLiteral("plain-text-from-a-client")}});
    };
    Peer nobody;
    nobody.hello();
    Peer stranger;
    stranger.hello(QString(), strangerToken);
    Peer himself;
    himself.hello(QString(), token);
    const struct {
        const char* what;
        Peer* peer;
        QString target;
        QString category;
        const char* error;
    } cases[] = {
        {"nobody signed in", &nobody, QStringLiteral("destino"), QStringLiteral("c1"), "unauthenticated"},
        {"another account", &stranger, QStringLiteral("destino"), QStringLiteral("c1"), "permission-denied"},
        {"a company not assigned to him", &himself, QStringLiteral("ajena"), QStringLiteral("c1"), "permission-denied"},
        {"a category the company lacks", &himself, QStringLiteral("destino"), QStringLiteral("c9"), "not-found"},
        {"himself, to an assigned company", &himself, QStringLiteral("destino"), QStringLiteral("c1"), ""},
        {"the same again", &himself, QStringLiteral("destino"), QStringLiteral("c1"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QCborMap a = c.peer->call(QStringLiteral("selfAssignWorkerToCompany"), request(c.target, c.category));
        EXPECT_EQ(errorCodeOf(a), QString::fromLatin1(c.error)) << errorMessageOf(a).toStdString();
    }
    EXPECT_FALSE(run(db_->doc(QStringLiteral("empresas/ajena/trabajadores/w0")).get()).exists());
    const auto copy = run(db_->doc(QStringLiteral("empresas/destino/trabajadores/w0")).get());
    ASSERT_TRUE(copy.exists());
    EXPECT_EQ(copy.value(QStringLiteral("categoria")).toString(), QStringLiteral("Caja"));
    EXPECT_EQ(copy.value(QStringLiteral("uid")).toString(), uid);
    // The copy's PIN is the one the server held, not the client's value:
    // the worker logs in there with his PIN.
    Peer kiosk;
    kiosk.hello(newDevice());
    EXPECT_EQ(outcomeOf(pinLogin(kiosk, QStringLiteral("destino"), QStringLiteral("w0"), kPin)),
              QStringLiteral("accepted"));
}

// The program's own remote engine: the session a sign-in opens is kept in
// the keychain and presented again by every later connection; one the
// server no longer takes is forgotten and the device goes on as nobody.
TEST_F(ServerIdentityTest, TheDeviceKeepsItsSessionInTheKeychainAndForgetsARefusedOne)
{
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    const cloud::RemoteSession session(secrets);
    auto connect = [&] {
        cloud::RemoteDocumentStore::Options options =
            testsupport::remoteOptions(shared().url(), shared().credentials());
        session.attachTo(options);
        auto store = std::make_shared<cloud::RemoteDocumentStore>(std::move(options));
        run(store->open());
        run(store->call(QStringLiteral("ping"), QCborMap()));
        return store;
    };
    auto stored = [&](const QString& entry) {
        return QString::fromLatin1(run(secrets->read(entry)).value_or(QByteArray()));
    };

    auto first = connect();
    EXPECT_TRUE(first->identity().isEmpty());
    const QString device = stored(cloud::RemoteSession::kDeviceEntry);
    EXPECT_GE(device.size(), 40);
    const QString email = uniqueEmail(QStringLiteral("ines"));
    const QCborMap made = run(cloud::RemoteSession(secrets).open(
        *first, QStringLiteral("signUp"), fields({{"email", email}, {"password", QStringLiteral("correct horse")}})));
    const QString uid = made.value(QLatin1StringView("uid")).toString();
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_FALSE(made.contains(QLatin1StringView("token")));
    EXPECT_EQ(first->identity().value(QLatin1StringView("uid")).toString(), uid);
    const QString token = stored(cloud::RemoteSession::kSessionEntry);
    EXPECT_TRUE(token.startsWith(QLatin1String("kvs1.")));

    // A later connection (another start of the program) is the same account.
    auto second = connect();
    EXPECT_EQ(second->identity().value(QLatin1StringView("uid")).toString(), uid);
    EXPECT_EQ(stored(cloud::RemoteSession::kDeviceEntry), device);

    // Revoked elsewhere: the next start is refused once, forgets the token
    // and connects as nobody.
    cluster().sql(QStringLiteral("UPDATE kv_sessions SET revoked = true WHERE encode(token_hash, 'hex') = %1")
                      .arg(sqlText(tokenHashHex(token))));
    auto third = connect();
    EXPECT_TRUE(third->identity().isEmpty());
    EXPECT_TRUE(stored(cloud::RemoteSession::kSessionEntry).isEmpty());

    // Signing out revokes on the server too.
    run(cloud::RemoteSession(secrets).open(*third, QStringLiteral("signIn"),
                                           fields({{"email", email}, {"password", QStringLiteral("correct horse")}})));
    const QString again = stored(cloud::RemoteSession::kSessionEntry);
    ASSERT_FALSE(again.isEmpty());
    run(cloud::RemoteSession(secrets).signOut(*third));
    EXPECT_TRUE(third->identity().isEmpty());
    EXPECT_TRUE(stored(cloud::RemoteSession::kSessionEntry).isEmpty());
    Peer peer;
    EXPECT_EQ(errorCodeOf(peer.hello(QString(), again)), QStringLiteral("unauthenticated"));
}

// Sessions that can open nothing any more do not pile up in the database;
// live ones stay.
TEST_F(ServerIdentityTest, ExpiredAndRevokedSessionsArePruned)
{
    auto pruning = startServer({QStringLiteral("--prune-interval-ms"), QStringLiteral("20")});
    const auto [uid, live] = newAccount(uniqueEmail(QStringLiteral("juan")));
    const auto [uid2, expired] = newAccount(uniqueEmail(QStringLiteral("kim")));
    const auto [uid3, revoked] = newAccount(uniqueEmail(QStringLiteral("leo")));
    cluster().sql(QStringLiteral("UPDATE kv_sessions SET expires_ms = 1000 WHERE encode(token_hash, 'hex') = %1")
                      .arg(sqlText(tokenHashHex(expired))));
    {
        Peer peer;
        peer.hello(QString(), revoked);
        peer.call(QStringLiteral("signOut"));
    }
    auto count = [&](const QString& token) {
        return cluster().sql(QStringLiteral("SELECT count(*) FROM kv_sessions WHERE encode(token_hash, 'hex') = %1")
                                 .arg(sqlText(tokenHashHex(token))));
    };
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return count(expired) == QLatin1String("0") && count(revoked) == QLatin1String("0"); }));
    EXPECT_EQ(count(live), QStringLiteral("1"));
    Peer peer;
    EXPECT_EQ(identityUid(peer.hello(QString(), live)), uid);
}

// With the rules on, the changes pushed to a connection's live lists stop
// with its session too: a revoked session hears no more of them.
class SessionPushesTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        startOwnServer({QStringLiteral("--enforce-rules")});
    }
};

TEST_F(SessionPushesTest, ARevokedSessionGetsNoMorePushes)
{
    RawClient listener(server_->url());
    ASSERT_TRUE(listener.hello(shared().credentials().accessKey));
    const QCborMap made = listener.reply(listener.request(
        QStringLiteral("signUp"),
        fields({{"email", uniqueEmail(QStringLiteral("olga"))}, {"password", QStringLiteral("correct horse")}})));
    const QString uid = resultOf(made).value(QLatin1StringView("uid")).toString();
    const QString token = resultOf(made).value(QLatin1StringView("token")).toString();
    ASSERT_FALSE(uid.isEmpty()) << errorMessageOf(made).toStdString();
    seed(QStringLiteral("empresas/suya"), {{QStringLiteral("nombre"), QStringLiteral("Suya")},
                                           {QStringLiteral("ownerUid"), uid},
                                           {QStringLiteral("superAdminUid"), uid}});
    ASSERT_TRUE(listener.reply(listener.request(QStringLiteral("listen"))).contains(QLatin1StringView("result")));
    // The company's document pushed so far with this name. By name, not by
    // count: the write made before the listen may be pushed too, late.
    const auto pushed = [&](const char* nombre) {
        int n = 0;
        for (const QCborMap& m : listener.received())
            for (const QCborMap& d : testsupport::documentsIn(m))
                n += d.value(QLatin1StringView("path")).toString() == QLatin1String("empresas/suya")
                     && d.toCborValue().toCbor().contains(QByteArray(nombre));
        return n;
    };
    seed(QStringLiteral("empresas/suya"), {{QStringLiteral("nombre"), QStringLiteral("Suya antes")},
                                           {QStringLiteral("ownerUid"), uid},
                                           {QStringLiteral("superAdminUid"), uid}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return pushed("Suya antes") > 0; })) << "her lists are followed";

    cluster().sql(QStringLiteral("UPDATE kv_sessions SET revoked = true WHERE encode(token_hash, 'hex') = %1")
                      .arg(sqlText(tokenHashHex(token))));
    // Revoked behind this server's back: seen once the second it trusts a
    // session it saw holding has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    seed(QStringLiteral("empresas/suya"), {{QStringLiteral("nombre"), QStringLiteral("Suya despues")},
                                           {QStringLiteral("ownerUid"), uid},
                                           {QStringLiteral("superAdminUid"), uid}});
    EXPECT_TRUE(listener.waitClosed());
    EXPECT_EQ(listener.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(pushed("Suya despues"), 0);
}

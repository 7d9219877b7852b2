#include "support/ids.h"
#include "server_fixture.h"

#include "platform/async/report_failures.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/store/remote_connectivity.h"
#include "services/home_screen_controller.h"
#include "services/registro_sync_service.h"
#include "session/auth_provider.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"

#include <libpq-fe.h>

#include <QMap>
#include <QSslSocket>

#include <csignal>

using namespace cloud;

namespace {

// The engine under test, counting the queries live lists make of it.
class CountingQueries final : public DocumentBackend {
public:
    explicit CountingQueries(std::shared_ptr<DocumentBackend> inner) : inner_(std::move(inner)) {}
    int queries = 0;

    QCoro::Task<> open() override
    {
        return inner_->open();
    }
    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override
    {
        return inner_->getDocument(std::move(path));
    }
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override
    {
        ++queries;
        return inner_->runQuery(std::move(query));
    }
    QCoro::Task<qint64> runCount(QuerySpec query) override
    {
        return inner_->runCount(std::move(query));
    }
    QCoro::Task<> commit(QList<WriteOp> writes, QList<ReadVersion> reads) override
    {
        return inner_->commit(std::move(writes), std::move(reads));
    }
    void setChangeHandler(std::function<void(const ChangeNotice&)> handler) override
    {
        inner_->setChangeHandler(std::move(handler));
    }
    void setWatchingExternalChanges(bool watching) override
    {
        inner_->setWatchingExternalChanges(watching);
    }

private:
    std::shared_ptr<DocumentBackend> inner_;
};

// A connection of the test's own that holds a lock until it is let go.
class LockHolder {
public:
    LockHolder(const QString& conninfo, const QString& statement)
    {
        conn_ = PQconnectdb(conninfo.toUtf8().constData());
        exec("BEGIN");
        exec(statement.toUtf8());
    }
    ~LockHolder()
    {
        release();
    }
    void release()
    {
        if (!conn_)
            return;
        exec("ROLLBACK");
        PQfinish(conn_);
        conn_ = nullptr;
    }

private:
    void exec(const QByteArray& sql)
    {
        PGresult* r = PQexec(conn_, sql.constData());
        EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
            << sql.toStdString() << ": " << PQresultErrorMessage(r);
        PQclear(r);
    }
    PGconn* conn_ = nullptr;
};

QStringList idsOf(const QuerySnapshot& s)
{
    QStringList out;
    for (const auto& d : s.docs())
        out << d.id();
    return out;
}

// How an increment started on its own ended.
struct Outcome {
    bool done = false;
    QString error;
};

// Adds one to n of `ref`, in a transaction or as a plain write; notes how
// it ended.
QCoro::Task<> incrementOnce(std::shared_ptr<Database> db, DocumentReference ref, bool transaction,
                            std::shared_ptr<Outcome> outcome)
{
    try {
        if (transaction) {
            std::function<QCoro::Task<>(Transaction&)> body = [ref](Transaction& tx) -> QCoro::Task<> {
                const DocumentSnapshot s = co_await tx.get(ref);
                tx.update(ref, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
            };
            co_await db->runTransaction(body);
        } else {
            QVariantMap fields{{QStringLiteral("n"), FieldValue::increment(1)}};
            co_await ref.update(fields);
        }
    } catch (const StoreError& e) {
        outcome->error = e.code();
    }
    outcome->done = true;
}

}  // namespace

// The server dies while a commit waits in the database, before it wrote
// anything or after it wrote everything but its end. The database keeps all
// of the commit or none of it, and the client, which sends it again once a
// server answers on the address, sees it applied once.
TEST_F(ServerTest, AServerKilledDuringACommitLeavesAllOrNothingAndTheRetryAppliesItOnce)
{
    struct Case {
        const char* name;
        const char* lock;
        bool transaction;
    };
    const Case cases[] = {
        {"a transaction waiting for its turn at the document",
         "SELECT pg_advisory_xact_lock(hashtextextended('c/n', 0))", true},
        {"a transaction that wrote, waiting to end", "LOCK TABLE kv_commits IN SHARE MODE", true},
        {"a plain write that wrote, waiting to end", "LOCK TABLE kv_commits IN SHARE MODE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared().wipe();
        auto server = startServer();
        auto backend = remoteAt(server->url());
        auto db = Database::create(backend);
        const DocumentReference ref = db->doc(QStringLiteral("c/n"));
        run(ref.set({{QStringLiteral("n"), i64(0)}}));

        auto lock = std::make_unique<LockHolder>(cluster().conninfo(), QString::fromLatin1(c.lock));
        auto outcome = std::make_shared<Outcome>();
        async::reportingFailures(incrementOnce(db, ref, c.transaction, outcome));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return cluster().sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"))
                   == QLatin1String("1");
        }));
        const quint16 port = server->port();
        server->kill(SIGKILL);
        lock->release();

        // Whatever the orphaned database session did, it did all or nothing.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return cluster().sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%kv_%' "
                                                "AND state <> 'idle' AND pid <> pg_backend_pid()"))
                   == QLatin1String("0");
        }));
        const int n = cluster().sql(QStringLiteral("SELECT data ->> 'n' FROM kv_documents WHERE path = 'c/n'")).toInt();
        EXPECT_TRUE(n == 0 || n == 1);
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'c/n'")).toInt(), 1 + n);
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_commits")).toInt(), 1 + n);
        if (c.lock == cases[0].lock) {
            EXPECT_EQ(n, 0);
        }

        ASSERT_TRUE(server->start(port)) << server->errors().toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->done && !backend->hasPendingWrites(); }));
        EXPECT_EQ(outcome->error, QString());
        EXPECT_EQ(run(ref.get()).value(QStringLiteral("n")), i64(1));
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'c/n'")).toInt(), 2);
    }
}

// PostgreSQL goes away and comes back: the server's reads say "unavailable"
// meanwhile, then it follows the change log again, and a live list sees
// every change made after the restart, however soon.
TEST_F(ServerTest, AfterPostgresRestartsLiveListsMissNoChange)
{
    auto watcher = openRemote();
    auto writer = openRemote();
    QStringList seen;
    ListenerRegistration reg =
        watcher->collection(QStringLiteral("r")).snapshots([&](const QuerySnapshot& s) { seen = idsOf(s); });
    run(writer->doc(QStringLiteral("r/before")).set({{QStringLiteral("i"), i64(0)}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1; }));

    cluster().stop("fast");
    EXPECT_EQ(errorCode([&] { run(writer->doc(QStringLiteral("r/before")).get()); }), QStringLiteral("unavailable"));
    cluster().start();
    for (int i = 1; i <= 30; ++i) {
        const DocumentReference ref = writer->doc(QStringLiteral("r/after%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return errorCode([&] { run(ref.set({{QStringLiteral("i"), i64(i)}})); }).isEmpty();
        }));
    }
    EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 31; })) << seen.join(',').toStdString();
}

// A client whose server died comes back on a new server process and listens
// from the last change it saw: the changes made meanwhile through another
// server arrive as changes, with no list read again. When the log no longer
// reaches back that far, the lists are read again and still miss nothing.
TEST_F(ServerTest, AClientResumesItsListsFromTheLastChangeItSaw)
{
    struct Case {
        const char* name;
        bool prunedMeanwhile;
        int queries;
    };
    const Case cases[] = {
        {"the log reaches back", false, 1},
        {"the log was pruned meanwhile", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared().wipe();
        auto readerServer = startServer();
        auto writerServer = startServer();
        auto counting = std::make_shared<CountingQueries>(remoteAt(readerServer->url()));
        auto reader = Database::create(counting);
        auto writer = Database::create(remoteAt(writerServer->url()));
        QStringList seen;
        ListenerRegistration reg =
            reader->collection(QStringLiteral("r")).snapshots([&](const QuerySnapshot& s) { seen = idsOf(s); });
        run(writer->doc(QStringLiteral("r/0")).set({{QStringLiteral("i"), i64(0)}}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 1; }));

        const quint16 port = readerServer->port();
        readerServer->kill(SIGKILL);
        for (int i = 1; i <= 5; ++i)
            run(writer->doc(QStringLiteral("r/%1").arg(i)).set({{QStringLiteral("i"), i64(i)}}));
        if (c.prunedMeanwhile) {
            // A server that keeps no log prunes it while the reader is away.
            auto pruner = startServer({QStringLiteral("--keep-changes"), QStringLiteral("0"),
                                       QStringLiteral("--prune-interval-ms"), QStringLiteral("20")});
            ASSERT_TRUE(testsupport::waitUntil([&] {
                return cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes")) == QLatin1String("0");
            }));
        }
        ASSERT_TRUE(readerServer->start(port));
        EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 6; })) << seen.join(',').toStdString();
        EXPECT_EQ(counting->queries, c.queries);
    }
}

// Two commits end in the other order than they took their place in the
// change sequence: the first one wrote its document and waits in the
// database to end, while a later one is applied and answered. The later
// change may reach a list only with the earlier one or after it: a list that
// went on from the later one, live or resumed after its server went away,
// would never see the earlier one.
TEST_F(ServerTest, AChangeThatEndsAfterALaterOneStillReachesTheLists)
{
    struct Case {
        const char* name;
        bool resumed;
    };
    const Case cases[] = {
        {"a live list", false},
        {"a list resumed on a new server process", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared().wipe();
        auto readerServer = startServer();
        auto reader = Database::create(remoteAt(readerServer->url()));
        QMap<QString, qint64> seen;
        ListenerRegistration reg = reader->collection(QStringLiteral("r")).snapshots([&](const QuerySnapshot& s) {
            seen.clear();
            for (const auto& d : s.docs())
                seen.insert(d.id(), d.value(QStringLiteral("n")).toLongLong());
        });
        auto writer = openRemote();
        const DocumentReference held = writer->doc(QStringLiteral("r/held"));
        run(held.set({{QStringLiteral("n"), i64(0)}}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return seen.value(QStringLiteral("held"), -1) == 0; }));

        // The first commit blocks at recording its id, after its document.
        auto lock =
            std::make_unique<LockHolder>(cluster().conninfo(), QStringLiteral("LOCK TABLE kv_commits IN SHARE MODE"));
        auto outcome = std::make_shared<Outcome>();
        async::reportingFailures(incrementOnce(writer, held, false, outcome));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return cluster().sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"))
                   == QLatin1String("1");
        }));
        // The later one records no id, and ends.
        RawClient later(shared().url());
        ASSERT_TRUE(later.hello(shared().credentials().accessKey));
        QCborMap write;
        write.insert(QLatin1StringView("kind"), QStringLiteral("set"));
        write.insert(QLatin1StringView("path"), QStringLiteral("r/later"));
        write.insert(QLatin1StringView("data"), QCborMap{{QStringLiteral("n"), 1}});
        QCborMap body;
        body.insert(QLatin1StringView("writes"), QCborArray{write});
        body.insert(QLatin1StringView("reads"), QCborArray());
        ASSERT_TRUE(later.reply(later.request(QStringLiteral("commit"), body)).contains(QLatin1StringView("result")));
        // Time for a server that passes the later change on at once to do so.
        testsupport::waitUntil([&] { return seen.contains(QStringLiteral("later")); }, 1000);

        const quint16 port = readerServer->port();
        if (c.resumed)
            readerServer->kill(SIGKILL);
        lock->release();
        ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->error, QString());
        if (c.resumed) {
            ASSERT_TRUE(readerServer->start(port)) << readerServer->errors().toStdString();
        }
        const QMap<QString, qint64> expected{{QStringLiteral("held"), 1}, {QStringLiteral("later"), 1}};
        EXPECT_TRUE(testsupport::waitUntil([&] { return seen == expected; }))
            << "held " << seen.value(QStringLiteral("held"), -1) << ", later " << seen.value(QStringLiteral("later"), -1);
    }
}

// Clients that vanish in the middle of a message or of a stream of changes
// cost the server nothing but their connection.
TEST_F(ServerTest, ClientsCutOffMidStreamLeaveTheServerServingOthers)
{
    auto writer = openRemote();
    const QByteArray key = shared().credentials().accessKey;

    // One listens and goes away while the changes pour in.
    {
        RawClient listener(shared().url());
        ASSERT_TRUE(listener.hello(key));
        listener.reply(listener.request(QStringLiteral("listen")));
        WriteBatch batch = writer->batch();
        for (int i = 0; i < 300; ++i)
            batch.set(writer->doc(QStringLiteral("s/%1").arg(i)), {{QStringLiteral("t"), QString(2000, 'x')}});
        run(batch.commit());
        testsupport::waitUntil([&] { return !listener.received().isEmpty(); });
        listener.socket().abort();
    }
    // One asks for a lot and goes away before the answer.
    {
        RawClient asker(shared().url());
        ASSERT_TRUE(asker.hello(key));
        QCborMap q;
        q.insert(QLatin1StringView("parent"), QString());
        q.insert(QLatin1StringView("collection"), QStringLiteral("s"));
        QCborMap body;
        body.insert(QLatin1StringView("query"), q);
        for (int i = 0; i < 20; ++i)
            asker.request(QStringLiteral("query"), body);
        asker.socket().flush();
        asker.socket().abort();
    }
    // One stops half-way through a large frame.
    {
        QSslSocket raw;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromData(shared().credentials().caPem));
        raw.setSslConfiguration(tls);
        raw.connectToHostEncrypted(shared().url().host(), quint16(shared().url().port()));
        ASSERT_TRUE(raw.waitForEncrypted(30000)) << raw.errorString().toStdString();
        raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        ASSERT_TRUE(raw.waitForReadyRead(30000));
        raw.readAll();
        // A masked binary frame announcing 1 MB, with 100 bytes of it.
        QByteArray frame("\x82\xff", 2);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(1) << 20) >> shift));
        frame.append("\x11\x22\x33\x44", 4);
        frame.append(QByteArray(100, 'z'));
        raw.write(frame);
        raw.flush();
        raw.abort();
    }
    // Everyone else is served as before.
    auto other = openRemote();
    run(other->doc(QStringLiteral("s/after")).set({{QStringLiteral("ok"), true}}));
    EXPECT_EQ(run(other->collection(QStringLiteral("s")).count()), 301);
}

// Writes made while the server is away wait on the device, in a file that
// outlives the program, and arrive once when the server is back; reads and
// transactions fail at once with "unavailable" meanwhile.
TEST_F(ServerTest, WritesMadeWhileTheServerIsAwayArriveOnceWhenItComesBack)
{
    QTemporaryDir device;
    const QString pending = device.filePath(QStringLiteral("server-pending.cbor"));
    auto server = startServer();
    const quint16 port = server->port();
    {
        auto backend = remoteAt(server->url(), pending);
        auto db = Database::create(backend);
        run(db->doc(QStringLiteral("c/a")).set({{QStringLiteral("n"), i64(0)}}));
        server->kill(SIGKILL);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !backend->reachable(); }));

        const struct {
            const char* name;
            std::function<void()> call;
        } refused[] = {
            {"a read", [&] { run(db->doc(QStringLiteral("c/a")).get()); }},
            {"a query", [&] { run(db->collection(QStringLiteral("c")).get()); }},
            {"a count", [&] { run(db->collection(QStringLiteral("c")).count()); }},
            {"a transaction",
             [&] {
                 run(db->runTransaction(
                     [&](Transaction& tx) -> QCoro::Task<> { co_await tx.get(db->doc(QStringLiteral("c/a"))); }));
             }},
        };
        for (const auto& r : refused)
            EXPECT_EQ(errorCode(r.call), QStringLiteral("unavailable")) << r.name;

        run(db->doc(QStringLiteral("c/a")).update({{QStringLiteral("n"), FieldValue::increment(1)}}));
        run(db->doc(QStringLiteral("c/b")).set({{QStringLiteral("x"), true}}));
        EXPECT_TRUE(db->hasPendingWrites());
        EXPECT_TRUE(QFile::exists(pending));
    }
    // The program ended before the server came back; it starts again.
    ASSERT_TRUE(server->start(port));
    auto backend = remoteAt(server->url(), pending);
    auto db = Database::create(backend);
    run(db->initialize());
    run(db->waitForPendingWrites());
    EXPECT_FALSE(QFile::exists(pending));
    EXPECT_EQ(run(db->doc(QStringLiteral("c/a")).get()).value(QStringLiteral("n")), i64(1));
    EXPECT_TRUE(run(db->doc(QStringLiteral("c/b")).get()).exists());
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'c/a'")).toInt(), 2);
}

// The program's idea of "online" follows the server: a device with a
// network but no server is offline for the clock's queue, and hears when the
// server is back.
TEST_F(ServerTest, ConnectivityFollowsTheServer)
{
    auto server = startServer();
    const quint16 port = server->port();
    auto device = std::make_shared<platform::FakeConnectivity>();
    auto backend = remoteAt(server->url());
    ServerAwareConnectivity connectivity(device, backend);
    QList<QList<platform::ConnectionKind>> heard;
    QObject::connect(&connectivity, &platform::Connectivity::connectivityChanged,
                     [&](const QList<platform::ConnectionKind>& kinds) { heard.append(kinds); });
    auto db = Database::create(backend);
    run(db->doc(QStringLiteral("c/a")).get());
    EXPECT_EQ(run(connectivity.checkConnectivity()), QList<platform::ConnectionKind>{platform::ConnectionKind::wifi});

    heard.clear();
    server->kill(SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard, QList<QList<platform::ConnectionKind>>{{platform::ConnectionKind::none}});
    EXPECT_EQ(run(connectivity.checkConnectivity()), QList<platform::ConnectionKind>{platform::ConnectionKind::none});

    ASSERT_TRUE(server->start(port));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return heard.last() == QList<platform::ConnectionKind>{platform::ConnectionKind::wifi}; }));
    EXPECT_EQ(run(connectivity.checkConnectivity()), QList<platform::ConnectionKind>{platform::ConnectionKind::wifi});
}

// The clock's queue of records written offline, on the server: while the
// server is away the program counts as offline, the worker's clock-in is
// queued with its record, and the flush leaves the queue alone; when the
// server is back, one flush marks the record as synchronised, once.
TEST_F(ServerTest, TheClocksQueueWaitsForTheServerAndIsDeliveredOnceOnReturn)
{
    auto server = startServer();
    const quint16 port = server->port();
    auto backend = remoteAt(server->url());
    auto db = Database::create(backend);
    run(db->doc(QStringLiteral("empresas/e1")).set({{QStringLiteral("nombre"), QStringLiteral("Uno")}}));
    run(db->doc(QStringLiteral("empresas/e1/trabajadores/w1")).set({{QStringLiteral("activo"), true}}));
    platform::ScopedService<Database> data(db);
    platform::ScopedService<platform::PreferencesStore> prefs(std::make_shared<platform::MemoryPreferencesStore>());
    // The worker's session on this device.
    AuthProvider::resetForTesting();
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    auto connectivity =
        std::make_shared<ServerAwareConnectivity>(std::make_shared<platform::FakeConnectivity>(), backend);
    HomeScreenController home(db, connectivity);
    RegistroSyncService sync(db, connectivity);
    EXPECT_FALSE(run(home.fetchActiveRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::workerId(QStringLiteral("w1")))));

    server->kill(SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !backend->reachable(); }));
    EXPECT_FALSE(run(sync.hasConnection()));
    const HomeRegistroEntradaResult in =
        run(home.registrarEntrada(testsupport::empresaId(QStringLiteral("e1")), false, std::nullopt, testsupport::workerId(QStringLiteral("w1"))));
    EXPECT_TRUE(in.registro.syncPendiente);
    run(home.flushPendingSync());  // offline: nothing to do, nothing thrown

    ASSERT_TRUE(server->start(port));
    ASSERT_TRUE(testsupport::waitUntil([&] { return run(sync.hasConnection()); }));
    run(home.flushPendingSync());
    const DocumentReference registro = db->doc(QStringLiteral("empresas/e1/registros/") + in.registro.id);
    const DocumentSnapshot synced = run(registro.get());
    EXPECT_EQ(synced.value(QStringLiteral("syncStatus")), QStringLiteral("synced"));
    EXPECT_EQ(synced.value(QStringLiteral("syncPendiente")), false);
    EXPECT_EQ(run(db->collection(RegistroSyncService::kQueueCollection).count()), 0);
    // A second flush finds nothing left to deliver.
    run(home.flushPendingSync());
    EXPECT_EQ(run(registro.get()).version(), synced.version());
    AuthProvider::resetForTesting();
}

#include "server_fixture.h"

#include "platform/store/value_codec.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace cloud;

namespace {

// Runs this test program again as a second client of the shared server.
std::unique_ptr<QProcess> startClient(const QString& job, int count)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : testsupport::SharedTestServer::instance().childEnvironment())
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("KALVENTO_SERVER_CHILD"), QStringLiteral("%1|%2").arg(job).arg(count));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ServerChildProcess.*")});
    return p;
}

}  // namespace

// What the clients started above do; skipped in a normal run.
TEST(ServerChildProcess, Job)
{
    const QStringList spec = qEnvironmentVariable("KALVENTO_SERVER_CHILD").split(QLatin1Char('|'));
    if (spec.size() != 2)
        GTEST_SKIP() << "run as a child by the tests of several processes";
    auto db = testsupport::openTestDatabase();
    const int count = spec[1].toInt();
    int gaveUp = 0;
    if (spec[0] == QLatin1String("increment")) {
        const DocumentReference ref = db->doc(QStringLiteral("counters/c"));
        for (int i = 0; i < count; ++i) {
            // An increment that gave up is tried again: what counts is that
            // every one that succeeded is applied exactly once.
            for (bool done = false; !done;) {
                try {
                    testsupport::run(db->runTransaction([ref](Transaction& tx) -> QCoro::Task<> {
                        const DocumentSnapshot s = co_await tx.get(ref);
                        tx.update(ref, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
                    }));
                    done = true;
                } catch (const StoreError& e) {
                    ASSERT_EQ(e.code(), QStringLiteral("aborted")) << e.what();
                    ++gaveUp;
                }
            }
        }
    } else if (spec[0] == QLatin1String("write")) {
        for (int i = 1; i <= count; ++i)
            testsupport::run(db->doc(QStringLiteral("shared/child%1").arg(i)).set({{QStringLiteral("i"), i64(i)}}));
    }
    std::printf("gave-up %d\n", gaveUp);
}

TEST_F(ServerTest, AWriteOfOneClientReachesTheLiveListOfAnother)
{
    auto db = openRemote();
    QStringList seen;
    ListenerRegistration reg = db->collection(QStringLiteral("shared")).snapshots([&](const QuerySnapshot& s) {
        seen.clear();
        for (const auto& d : s.docs())
            seen << d.id();
    });
    auto child = startClient(QStringLiteral("write"), 3);
    ASSERT_TRUE(child->waitForFinished(120000));
    EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
    EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 3; })) << seen.join(',').toStdString();
    EXPECT_EQ(seen, (QStringList{"child1", "child2", "child3"}));
}

// Clients of one or two server processes on one database, all writing at
// once: every list, on either process, ends with the last value of every
// document, whichever process committed it. The commits of one process's
// clients run side by side and may finish out of their order; on one
// process alone no other process's notice sends it to the log.
TEST_F(ServerTest, ListsOnTwoServersSeeTheCommitsOfBoth)
{
    struct Case {
        int servers;
        int clientsPerServer;
    };
    for (const Case c : {Case{1, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.servers);
        const QString collection = QStringLiteral("mixed%1").arg(c.servers);
        std::unique_ptr<testsupport::ServerProcess> second;
        if (c.servers > 1)
            second = startServer();
        std::vector<std::shared_ptr<Database>> dbs;
        for (int s = 0; s < c.servers; ++s)
            for (int k = 0; k < c.clientsPerServer; ++k)
                dbs.push_back(s == 0 ? openRemote() : Database::create(remoteAt(second->url())));
        std::vector<QMap<QString, qint64>> seen(dbs.size());
        std::vector<ListenerRegistration> lists;
        for (size_t i = 0; i < dbs.size(); ++i) {
            lists.push_back(dbs[i]->collection(collection).snapshots([&seen, i](const QuerySnapshot& s) {
                seen[i].clear();
                for (const auto& d : s.docs())
                    seen[i].insert(d.id(), d.value(QStringLiteral("n")).toLongLong());
            }));
        }
        constexpr int kRounds = 30;
        constexpr int kDocuments = 5;
        QMap<QString, qint64> expected;
        std::vector<DocumentReference> refs;
        refs.reserve(size_t(kRounds) * dbs.size());
        std::vector<QCoro::Task<>> writes;
        // Sent before any is awaited, so that the commits of the clients
        // interleave.
        for (int n = 1; n <= kRounds; ++n) {
            for (size_t i = 0; i < dbs.size(); ++i) {
                // Each client writes documents of its own.
                const QString id = QStringLiteral("s%1d%2").arg(i).arg(n % kDocuments);
                expected.insert(id, n);
                refs.push_back(dbs[i]->doc(collection + QLatin1Char('/') + id));
                writes.push_back(refs.back().set({{QStringLiteral("n"), i64(n)}}));
            }
        }
        for (QCoro::Task<>& w : writes)
            run(std::move(w));
        for (size_t i = 0; i < dbs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(testsupport::waitUntil([&] { return seen[i] == expected; }))
                << QStringList(seen[i].keys()).join(',').toStdString();
        }
    }
}

// Processes tell each other of their commits only once they know of each
// other: each one greets the others when it begins to listen, and each one
// that hears a greeting answers it. On a database of their own, with the
// log read as good as never, a list on either of two processes started one
// after the other sees the other's commit only by its notice, so only if
// the greetings went both ways; and a commit handed on without reading the
// log must not pass over one that its notice never told of.
TEST_F(ServerTest, ProcessesStartedOneAfterTheOtherHearOfEachOthersCommits)
{
    testsupport::PostgresCluster own;
    own.start();
    ASSERT_TRUE(own.running());
    std::vector<std::unique_ptr<testsupport::ServerProcess>> servers;
    for (int i = 0; i < 2; ++i) {
        servers.push_back(std::make_unique<testsupport::ServerProcess>(own.conninfo(), shared().credentials(),
                                                                       QStringList{QStringLiteral("--no-enforce-rules"),
                                                                                   QStringLiteral("--log-read-ms"),
                                                                                   QStringLiteral("600000")}));
        servers.back()->setProgram(testsupport::testingServerProgram());
        ASSERT_TRUE(servers.back()->start()) << servers.back()->errors().toStdString();
    }
    struct Case {
        size_t writer;
        size_t reader;
    };
    // The later process writes first: it knows of the earlier one only from
    // the answer to its greeting.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.writer << " to " << c.reader);
        const QString collection = QStringLiteral("heard%1%2").arg(c.writer).arg(c.reader);
        auto reader = Database::create(remoteAt(servers[c.reader]->url()));
        QStringList seen;
        bool listed = false;
        ListenerRegistration list = reader->collection(collection).snapshots([&](const QuerySnapshot& s) {
            listed = true;
            seen.clear();
            for (const auto& d : s.docs())
                seen << d.id();
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return listed; }));
        auto writer = Database::create(remoteAt(servers[c.writer]->url()));
        for (int n = 1; n <= 3; ++n)
            run(writer->doc(collection + QStringLiteral("/d%1").arg(n)).set({{QStringLiteral("n"), i64(n)}}));
        EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 3; })) << seen.join(',').toStdString();
        EXPECT_EQ(seen, (QStringList{"d1", "d2", "d3"}));
    }

    // A commit of a process that went down before its notice is in the log
    // when the next commit of a listening process ends: that one cannot be
    // handed on alone, or the lists would never see the first.
    auto db = Database::create(remoteAt(servers[0]->url()));
    QStringList seen;
    ListenerRegistration list = db->collection(QStringLiteral("unnoticed")).snapshots([&](const QuerySnapshot& s) {
        seen.clear();
        for (const auto& d : s.docs())
            seen << d.id() + QLatin1Char('=') + QString::number(d.value(QStringLiteral("n")).toLongLong());
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.isEmpty(); }));
    run(db->doc(QStringLiteral("unnoticed/a")).set({{QStringLiteral("n"), i64(1)}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen == QStringList{"a=1"}; })) << seen.join(',').toStdString();
    own.sql(QStringLiteral("WITH d AS (INSERT INTO kv_documents (path, parent, collection, data, version, update_time) "
                           "VALUES ('unnoticed/b', '', 'unnoticed', '{\"n\": 2}', kv_seq(1), 0) RETURNING version) "
                           "INSERT INTO kv_changes (seq, path, data, update_time) "
                           "SELECT version, 'unnoticed/b', '{\"n\": 2}', 0 FROM d"));
    run(db->doc(QStringLiteral("unnoticed/c")).set({{QStringLiteral("n"), i64(3)}}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return seen.size() == 3; })) << seen.join(',').toStdString();
    EXPECT_EQ(seen, (QStringList{"a=1", "b=2", "c=3"}));

    for (auto& server : servers)
        EXPECT_TRUE(server->running()) << server->errors().toStdString();
}

// One server process serving on several threads: its clients land on any
// of them, and each commit, whichever thread made it, reaches the live list
// of every client, and is counted once in a transaction made on another.
TEST_F(ServerTest, ClientsOnTheThreadsOfOneServerSeeEachOthersCommits)
{
    auto server = startServer({QStringLiteral("--threads"), QStringLiteral("4")});
    constexpr int kClients = 12;
    std::vector<std::shared_ptr<Database>> dbs;
    std::vector<QStringList> seen(kClients);
    std::vector<ListenerRegistration> lists;
    for (int i = 0; i < kClients; ++i) {
        dbs.push_back(Database::create(remoteAt(server->url())));
        lists.push_back(dbs.back()->collection(QStringLiteral("threads")).snapshots([&seen, i](const QuerySnapshot& s) {
            seen[size_t(i)].clear();
            for (const auto& d : s.docs())
                seen[size_t(i)] << d.id();
        }));
    }
    const DocumentReference counter = dbs.front()->doc(QStringLiteral("threads/counter"));
    run(counter.set({{QStringLiteral("n"), i64(0)}}));
    std::vector<QCoro::Task<>> increments;
    for (int i = 0; i < kClients; ++i) {
        const DocumentReference ref = dbs[size_t(i)]->doc(QStringLiteral("threads/counter"));
        increments.push_back(dbs[size_t(i)]->runTransaction(
            [ref](Transaction& tx) -> QCoro::Task<> {
                const DocumentSnapshot s = co_await tx.get(ref);
                tx.update(ref, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
            },
            50));
    }
    for (QCoro::Task<>& t : increments)
        run(std::move(t));
    QStringList expected;
    for (int i = 0; i < kClients; ++i) {
        const QString id = QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
        run(dbs[size_t(i)]->doc(QStringLiteral("threads/") + id).set({{QStringLiteral("i"), i64(i)}}));
        expected << id;
    }
    expected << QStringLiteral("counter");
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(testsupport::waitUntil([&] { return seen[size_t(i)] == expected; }))
            << seen[size_t(i)].join(',').toStdString();
    }
    EXPECT_EQ(run(dbs.back()->doc(QStringLiteral("threads/counter")).get()).value(QStringLiteral("n")), i64(kClients));
}

// A server with one connection to the database: after each commit the log
// is read on that same connection, so every request that follows (a
// refused commit, its rollback, a read, the next commit) takes its turn
// with that read. Each request must get its own answer, and the live list
// of another client every change once, in order.
TEST_F(ServerTest, RequestsAfterACommitOnTheOnlyConnectionGetTheirOwnAnswers)
{
    auto server =
        startServer({QStringLiteral("--pool"), QStringLiteral("1"), QStringLiteral("--threads"), QStringLiteral("1")});
    auto writer = Database::create(remoteAt(server->url()));
    auto other = Database::create(remoteAt(server->url()));
    auto watcher = Database::create(remoteAt(server->url()));
    QList<QMap<QString, qint64>> states;
    ListenerRegistration list = watcher->collection(QStringLiteral("turns")).snapshots([&](const QuerySnapshot& s) {
        QMap<QString, qint64> state;
        for (const auto& d : s.docs())
            state.insert(d.id(), d.value(QStringLiteral("n")).toLongLong());
        if (states.isEmpty() || states.constLast() != state)
            states.append(state);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !states.isEmpty(); }));
    const auto doc = [&](const QString& id) { return writer->doc(QStringLiteral("turns/") + id); };
    const auto n = [](qint64 v) { return QVariantMap{{QStringLiteral("n"), i64(v)}}; };
    bool interfered = false;
    struct Step {
        const char* what;
        std::function<void()> act;
        QString error;  // the code the step fails with, "" when it succeeds
        QMap<QString, qint64> after;  // the collection afterwards
    };
    const std::vector<Step> steps = {
        {"a set", [&] { run(doc("a").set(n(1))); }, "", {{"a", 1}}},
        {"a create of a document that exists", [&] { run(doc("a").create(n(2))); }, "already-exists", {{"a", 1}}},
        {"an update of a missing document", [&] { run(doc("x").update(n(3))); }, "not-found", {{"a", 1}}},
        {"an update, read first", [&] { run(doc("a").update(n(4))); }, "", {{"a", 4}}},
        {"a transaction overtaken once, then applied",
         [&] {
             run(writer->runTransaction([&](Transaction& tx) -> QCoro::Task<> {
                 const DocumentSnapshot s = co_await tx.get(doc("a"));
                 if (!std::exchange(interfered, true))
                     co_await other->doc(QStringLiteral("turns/a")).set(n(5));
                 tx.set(doc("a"), n(s.value(QStringLiteral("n")).toLongLong() + 10));
             }));
         },
         "",
         {{"a", 15}}},
        {"a create", [&] { run(doc("b").create(n(6))); }, "", {{"a", 15}, {"b", 6}}},
        {"a delete", [&] { run(doc("a").remove()); }, "", {{"b", 6}}},
        {"a set after the delete", [&] { run(doc("a").set(n(7))); }, "", {{"a", 7}, {"b", 6}}},
    };
    QList<QMap<QString, qint64>> expected = states;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(errorCode(step.act).toStdString(), step.error.toStdString());
        // A read right after it, on the same connection.
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            const DocumentSnapshot s = run(doc(id).get());
            EXPECT_EQ(s.exists(), step.after.contains(id)) << id.toStdString();
            if (s.exists()) {
                EXPECT_EQ(s.value(QStringLiteral("n")).toLongLong(), step.after.value(id)) << id.toStdString();
            }
        }
        if (expected.constLast() != step.after)
            expected.append(step.after);
    }
    // The overtaking write is a change of its own, between the two states.
    expected.insert(expected.indexOf(QMap<QString, qint64>{{"a", 15}}), QMap<QString, qint64>{{"a", 5}});
    EXPECT_TRUE(testsupport::waitUntil([&] { return states.constLast() == expected.constLast(); }));
    // Changes that reach the list together may show as one state, so the
    // list sees these states in this order, each at most once, none other.
    qsizetype next = 0;
    for (const auto& state : std::as_const(states)) {
        const qsizetype at = expected.indexOf(state, next);
        EXPECT_GE(at, next) << "a state out of order, repeated or never written";
        next = at + 1;
    }
}

TEST_F(ServerTest, TransactionsFromSeveralProcessesCountExactly)
{
    for (const int processes : {2, 4}) {
        SCOPED_TRACE(processes);
        auto db = openRemote();
        run(db->doc(QStringLiteral("counters/c")).set({{QStringLiteral("n"), i64(0)}}));
        std::vector<std::unique_ptr<QProcess>> children;
        for (int p = 0; p < processes; ++p)
            children.push_back(startClient(QStringLiteral("increment"), 200));
        int gaveUp = 0;
        for (auto& child : children) {
            ASSERT_TRUE(child->waitForFinished(300000));
            EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
            const QByteArray out = child->readAllStandardOutput();
            const qsizetype at = out.indexOf("gave-up ");
            ASSERT_GE(at, 0) << out.toStdString();
            gaveUp += out.mid(at + 8).split('\n').first().toInt();
        }
        const DocumentSnapshot counter = run(db->doc(QStringLiteral("counters/c")).get());
        EXPECT_EQ(counter.value(QStringLiteral("n")), i64(200 * processes))
            << "counted " << counter.value(QStringLiteral("n")).toLongLong();
        RecordProperty(QStringLiteral("gave_up_%1").arg(processes).toStdString(), gaveUp);
    }
}

// The database orders values with kv_key() in SQL; the client with its sort
// keys. Both must give the same bytes for every value, or the engines sort
// and match differently.
TEST_F(ServerTest, TheDatabasesSortKeysAreTheClientsForEveryKindOfValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<QVariant> values = {
        nullValue(),
        true,
        false,
        i64(0),
        i64(-1),
        i64(9007199254740992),
        i64(9007199254740993),
        i64(-9007199254740993),
        i64(std::numeric_limits<qint64>::max()),
        i64(std::numeric_limits<qint64>::min()),
        i64(4611686018427387905),
        0.0,
        -0.0,
        0.1,
        -2.5,
        1e17,
        1e300,
        -1.7976931348623157e308,
        5e-324,
        -1e-310,
        nan,
        inf,
        -inf,
        QVariant::fromValue(Timestamp(-1)),
        QVariant::fromValue(Timestamp(1700000000123456)),
        QString(),
        QStringLiteral("ñandú €"),
        QString::fromUcs4(U"\U0001F600 \uE000 \uFFFF"),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QVariantList{},
        QVariantList{i64(1), QStringLiteral("a"), QVariantList{QString(QChar(0))}},
        QVariantMap{},
        QVariantMap{{QString(QChar(0xE000)), i64(1)},
                    {QString::fromUcs4(U"\U00010000"), i64(2)},
                    {QStringLiteral("b"), i64(3)}},
        QVariantMap{
            {QStringLiteral("$ts"), i64(5)}, {QStringLiteral("$$x"), i64(6)}, {QStringLiteral("k") + QChar(0), true}},
        QVariantMap{{QStringLiteral("m"), QVariantMap{{QStringLiteral("n"), QVariantList{nan, -0.0}}}}},
    };
    auto db = openRemote();
    WriteBatch batch = db->batch();
    for (qsizetype i = 0; i < values.size(); ++i)
        batch.set(db->doc(QStringLiteral("keys/%1").arg(i, 3, 10, QLatin1Char('0'))),
                  {{QStringLiteral("v"), values[i]}});
    run(batch.commit());
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const QString key = cluster().sql(
            QStringLiteral("SELECT encode(kv_key(data -> 'v'), 'hex') FROM kv_documents WHERE path = 'keys/%1'")
                .arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(key.toLatin1(), codec::sortKey(values[i]).toHex());
        // And the value comes back as it went.
        const QVariant back =
            run(db->doc(QStringLiteral("keys/%1").arg(i, 3, 10, QLatin1Char('0'))).get()).value(QStringLiteral("v"));
        EXPECT_TRUE(identical(back, codec::normalizeValue(values[i])));
    }
}

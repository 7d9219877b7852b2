/*
 * Exercises the file engine with real files, several connections and child processes: reopening,
 * unusable files, conflicting transactions, listeners, registration, a killed process and index
 * checks. The tests open their own databases on a path in a temporary folder and judge the outcome
 * through a second connection, the file's bytes or the error code. For work in several processes,
 * the program starts itself again with a job in an environment variable and a filter that leaves
 * only the job test to run. That child prints how many transactions gave up, and the parent reads
 * this along with the stored result.
 */
#include "store_fixture.h"

#include "platform/app_info/data_location.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/sqlite_document_store.h"
#include "support/server_test_env.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>

using namespace cloud;
using testsupport::waitUntil;

namespace {

// The inherited db is a separate database; the tests built on this class open theirs on file().
// The folder belongs to the fixture object, so each test gets a new one, and it outlives the
// databases declared in the test body.
class FileStoreTest : public StoreTest {
protected:
    QTemporaryDir dir;
    // Only builds the path. The file does not exist until a store or the test itself creates it.
    QString file() const
    {
        return dir.filePath(QStringLiteral("kalvento.db"));
    }
};

// Opens the file anew on each call, so the result is what the disk holds at that moment. A file
// that cannot be opened reads as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace

TEST_F(FileStoreTest, DataSurvivesReopening)
{
    {
        // The inner block drops this database before the second one opens, so the values read
        // below have to come from the file.
        auto first = Database::openFile(file());
        run(first->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}, {QStringLiteral("w"), 1.0}}));
    }
    auto second = Database::openFile(file());
    const DocumentSnapshot snap = run(second->doc(QStringLiteral("c/d")).get());
    EXPECT_TRUE(identical(snap.data(), QVariantMap{{QStringLiteral("v"), i64(1)}, {QStringLiteral("w"), 1.0}}));
}

TEST_F(FileStoreTest, DamagedOrForeignFileIsReportedAndLeftUntouched)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    // An SQLite file starts with these 15 characters and a zero byte. The constructor stops at the
    // literal's end, so the zero is appended by hand. The filler after it is no valid header,
    // which means a check of the first 16 bytes alone would accept this file.
    QByteArray damagedHeader("SQLite format 3");
    damagedHeader.append('\0');
    damagedHeader.append(QByteArray(4096, '\x7f'));
    const Case cases[] = {
        {"text file", QByteArray("these are my notes, not a database\n").repeated(200)},
        {"damaged header", damagedHeader},
    };
    for (const Case& c : cases) {
        // Both cases use the same path; Truncate clears what the case before left there.
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        auto db2 = Database::openFile(file());  // opening does not touch the file
        try {
            run(db2->initialize());
            // Reached only when initialize returns without an error, which would mean the file was
            // accepted.
            ADD_FAILURE() << c.name;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss") << c.name;
            EXPECT_TRUE(e.message().contains(file())) << e.message().toStdString();
        }
        // The refusal has to last beyond the first call: a write after the failed initialize must
        // fail too, and not start a new database over the user's file.
        EXPECT_EQ(errorCode([&] {
                      run(db2->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}}));
                  }),
                  "data-loss");
        EXPECT_EQ(readAll(file()), c.content) << c.name;
    }
}

TEST_F(FileStoreTest, ForeignSqliteDatabaseIsRefused)
{
    // This is a sound SQLite file with another program's table in it. SQLite opens it without
    // complaint, so the refusal has to come from the store looking at what the file contains.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_exec(raw, "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('Ana');", nullptr, nullptr,
                 nullptr);
    sqlite3_close(raw);
    const QByteArray before = readAll(file());
    EXPECT_EQ(errorCode([&] { run(Database::openFile(file())->initialize()); }), "data-loss");
    EXPECT_EQ(readAll(file()), before);
}

TEST_F(FileStoreTest, TransactionsConflictAcrossConnectionsAndRetry)
{
    auto a = Database::openFile(file());
    auto b = Database::openFile(file());
    run(a->doc(QStringLiteral("locks/run")).set({{QStringLiteral("n"), i64(0)}}));

    int attempts = 0;
    // The first attempt reads 0, then b adds 10, so the commit conflicts and the body runs again.
    // The second attempt reads 10 and writes 11. If the conflict went unnoticed, the result would
    // be 1 and b's 10 would be lost.
    run(a->runTransaction([&](Transaction& tx) -> QCoro::Task<> {
        ++attempts;
        const DocumentSnapshot s = co_await tx.get(a->doc(QStringLiteral("locks/run")));
        // Only the first attempt is disturbed; a bump in each one would make them all conflict.
        if (attempts == 1)  // another connection commits between our read and our commit
        {
            const QVariantMap bump{{QStringLiteral("n"), FieldValue::increment(10)}};
            co_await b->doc(QStringLiteral("locks/run")).update(bump);
        }
        tx.update(a->doc(QStringLiteral("locks/run")),
                  {{QStringLiteral("n"), s.value(QStringLiteral("n")).toLongLong() + 1}});
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(run(b->doc(QStringLiteral("locks/run")).get()).value(QStringLiteral("n")), i64(11));

    // A run lock: only one of two racing creators wins.
    auto claim = [&](std::shared_ptr<Database> db, std::shared_ptr<Database> rival) {
        // The body keeps its own shared pointers, because claim can return its task before the
        // transaction has finished, and claim's parameters end with that return.
        return db->runTransaction<bool>(
            [db, rival](Transaction& tx) -> QCoro::Task<bool> {
                const DocumentSnapshot s = co_await tx.get(db->doc(QStringLiteral("locks/month")));
                if (s.exists())
                    co_return false;
                if (rival) {
                    const QVariantMap owner{{QStringLiteral("owner"), QStringLiteral("b")}};
                    co_await rival->doc(QStringLiteral("locks/month")).create(owner);
                }
                tx.set(db->doc(QStringLiteral("locks/month")), {{QStringLiteral("owner"), QStringLiteral("a")}});
                co_return true;
            },
            3);
    };
    // The first attempt finds no lock, and the rival then creates it, so the commit fails. The
    // second attempt sees the rival's lock and returns false before it reaches create or set.
    EXPECT_FALSE(run(claim(a, b)));
    EXPECT_EQ(run(a->doc(QStringLiteral("locks/month")).get()).value(QStringLiteral("owner")), "b");

    // Conflicts every time: gives up with "aborted" after the bound.
    int tries = 0;
    EXPECT_EQ(errorCode([&] {
                  run(a->runTransaction(
                      [&](Transaction& tx) -> QCoro::Task<> {
                          ++tries;
                          co_await tx.get(a->doc(QStringLiteral("locks/run")));
                          const QVariantMap bump{{QStringLiteral("n"), FieldValue::increment(1)}};
                          co_await b->doc(QStringLiteral("locks/run")).update(bump);
                          tx.update(a->doc(QStringLiteral("locks/run")), {{QStringLiteral("x"), i64(1)}});
                      },
                      3));
              }),
              "aborted");
    // The bound of 3 counts attempts, the first one included, not retries after it.
    EXPECT_EQ(tries, 3);
    // No attempt of a left its write behind. The three bumps by b are commits of their own and
    // stay, taking n from 11 to 14.
    EXPECT_FALSE(run(a->doc(QStringLiteral("locks/run")).get()).contains(QStringLiteral("x")));
}

TEST_F(FileStoreTest, ListenerSeesChangesFromAnotherConnection)
{
    auto a = Database::openFile(file());
    auto b = Database::openFile(file());
    run(a->initialize());
    QList<QuerySnapshot> seen;
    ListenerRegistration reg =
        a->collection(QStringLiteral("c")).snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    // Waiting for the snapshot of the still empty collection makes b's write arrive as a second
    // one, not as part of the first.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    run(b->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}}));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 30000));
    EXPECT_EQ(ids(seen[1]), QStringList{"d"});
}

// A store does not look again for changes after its own commits, yet a
// commit of another connection that follows one of its own at once, or
// comes between two of them, still reaches its listeners.
TEST_F(FileStoreTest, ListenerSeesAnotherConnectionsWriteBetweenItsOwn)
{
    auto a = Database::openFile(file());
    auto b = Database::openFile(file());
    run(a->initialize());
    // Holds the latest value per id. Several commits may reach the listener in one snapshot, so
    // the test compares end states and does not count calls.
    std::map<QString, qint64> seen;
    // The first snapshot is of an empty collection and leaves the map empty, so the map alone
    // cannot show that it came.
    bool listed = false;
    ListenerRegistration reg = a->collection(QStringLiteral("c")).snapshots([&](const QuerySnapshot& s) {
        listed = true;
        for (const DocumentSnapshot& d : s.docs())
            seen[d.id()] = d.value(QStringLiteral("v")).toLongLong();
    });
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    // Which connection writes, in turn (true: the listener's own), before
    // the listener is waited for.
    const QList<QList<bool>> rounds = {{true, false}, {true, false, true}, {true, true, false}, {false, true}};
    // Carried over from round to round, with values that only grow. After {true, false, true} it
    // holds own 5 and other 4; if b's write in the middle were missed, other would stay at 2 from
    // the round before and the wait would run out.
    std::map<QString, qint64> expected;
    qint64 value = 0;
    for (const QList<bool>& writers : rounds) {
        for (bool own : writers) {
            const QString id = own ? QStringLiteral("own") : QStringLiteral("other");
            run((own ? a : b)->doc(QStringLiteral("c/") + id).set({{QStringLiteral("v"), i64(++value)}}));
            expected[id] = value;
        }
        ASSERT_TRUE(waitUntil([&] { return seen == expected; }, 30000)) << "round ending with " << value;
    }
}

namespace {

// How many descriptors of this process are open on `path`.
int descriptorsOn(const QString& path)
{
    // The links under /proc/self/fd name resolved paths, so the path is resolved before comparing.
    // A missing file resolves to an empty string and counts 0, so a 0 proves release only while
    // the file exists.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    // Whole paths are compared, so a journal file beside the database is not counted.
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        count += !target.isEmpty() && fd.symLinkTarget() == target ? 1 : 0;
    return count;
}

}  // namespace

// The registration starts opening the file on the store's thread, or takes
// the store the program began opening before Qt started; the first call
// that needs it (Database::initialize at start-up) answers with that
// opening's outcome. A damaged file is reported there, as any opening
// reports it, and left as it was. Once the services are gone, nothing holds
// the file: the store begun ahead is the one registered, not a second one.
TEST_F(FileStoreTest, RegistrationStartsOpeningTheFileAndItsFirstUseAnswers)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> content;  // none: a new data folder
        bool ahead;  // opening begun by startOpeningDataFileAhead
    };
    const Case cases[] = {
        {"new folder", std::nullopt, false},
        {"damaged file", QByteArray("these are my notes, not a database\n").repeated(200), false},
        {"new folder, opened ahead", std::nullopt, true},
        {"damaged file, opened ahead", QByteArray("these are my notes, not a database\n").repeated(200), true},
    };
    // The variable belongs to the whole process, so its value is put back after the cases. Unset
    // and empty look alike here, and both end as unset.
    const QByteArray previous = qgetenv("KALVENTO_DATA_DIR");
    for (const Case& c : cases) {
        QTemporaryDir folder;
        // Set before the path is computed and before any opening starts, so that both use this
        // case's folder.
        qputenv("KALVENTO_DATA_DIR", folder.path().toUtf8());
        const QString path = platform::dataFilePath(QStringLiteral("kalvento.db"));
        if (c.content) {
            // The destructor closes the file at the end of this block, so the content is written
            // before an opening begins.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*c.content);
        }
        if (c.ahead) {
            platform::startOpeningDataFileAhead();
            // Made before any registration.
            if (!c.content)
                EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); })) << c.name;
        }
        platform::PluginRegistrar registrar(QStringLiteral("SqliteDocumentStore"),
                                            platform::PluginKind::CloudDocumentDatabase);
        platform::registerSqliteDocumentStore(registrar);
        // Registration succeeds for a damaged file as well; the error comes later, from the first
        // call that needs the store.
        EXPECT_TRUE(registrar.providedService()) << c.name;
        if (!c.content) {
            // Made without any call to the store.
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(path); })) << c.name;
            run(Database::instance().initialize());
            run(Database::instance().doc(QStringLiteral("app_config/bootstrap")).set({{QStringLiteral("ok"), true}}));
            // What was written through instance() is read back through sharedInstance(), so both
            // must lead to the same store.
            EXPECT_TRUE(run(Database::sharedInstance()->doc(QStringLiteral("app_config/bootstrap")).get()).exists());
        } else {
            try {
                run(Database::instance().initialize());
                ADD_FAILURE() << c.name;
            } catch (const StoreError& e) {
                EXPECT_EQ(e.code(), "data-loss") << c.name;
                EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
            }
            // A later use tries the file again, and finds it as damaged.
            EXPECT_EQ(errorCode([&] {
                          run(Database::instance().doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}}));
                      }),
                      "data-loss")
                << c.name;
            EXPECT_EQ(readAll(path), *c.content) << c.name;
        }
        // The database and its backend are registered as two services. Both go, so the descriptor
        // count below can reach 0 and the next case registers into an empty locator.
        platform::ServiceLocator::remove<Database>();
        platform::ServiceLocator::remove<DocumentBackend>();
        EXPECT_EQ(descriptorsOn(path), 0) << c.name;
    }
    if (previous.isEmpty())
        qunsetenv("KALVENTO_DATA_DIR");
    else
        qputenv("KALVENTO_DATA_DIR", previous);
}

TEST_F(FileStoreTest, CommittedBatchSurvivesAKilledProcess)
{
    {
        // The temporary store creates the file and closes it within this block. An SQLite
        // connection must not be carried across fork, so the child opens one of its own.
        SqliteDocumentStore(file()).openNow();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child commits and dies at once: no close, no checkpoint.
        SqliteDocumentStore store(file());
        QList<WriteOp> ops;
        for (int i = 0; i < 50; ++i)
            ops.append({WriteOp::Kind::Set, QStringLiteral("c/d%1").arg(i), {{QStringLiteral("i"), i}}});
        // The kill comes straight after this call returns, with no destructor in between, so the
        // batch must already be recoverable from disk at that point.
        store.commitNow(ops);
        ::kill(::getpid(), SIGKILL);
        // Runs only if the signal could not be sent. It keeps the child from going on into the
        // parent's checks, and WIFSIGNALED is then false, which fails the test.
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto db2 = Database::openFile(file());
    // All 50 documents belong to one batch, so a smaller count would mean that it was kept in
    // part.
    EXPECT_EQ(run(db2->collection(QStringLiteral("c")).count()), 50);
}

namespace {

// Runs this test program again as a child doing `job` on the file, or, for
// the file "remote", on the shared test server of this program.
std::unique_ptr<QProcess> startChild(const QString& job, const QString& file, int count)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The job test splits this at the bars and wants exactly three parts, as in
    // increment|remote|200, so a path must not contain a bar.
    env.insert(QStringLiteral("KALVENTO_STORE_CHILD"), QStringLiteral("%1|%2|%3").arg(job, file).arg(count));
    // Each entry has the form NAME=value. It is cut at the first equals sign, so the value may
    // contain more of them.
    if (file == QLatin1String("remote"))
        for (const QString& e : testsupport::SharedTestServer::instance().childEnvironment())
            env.insert(e.section(QLatin1Char('='), 0, 0), e.mid(e.indexOf(QLatin1Char('=')) + 1));
    p->setProcessEnvironment(env);
    // The parent searches standard output for the gave-up line and shows standard error when that
    // fails, so the two must not be mixed.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    // Without the filter the child would run the whole program, including the tests that start
    // children.
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StoreChildProcess.*")});
    return p;
}

}  // namespace

// What the children started above do; skipped in a normal run.
TEST(StoreChildProcess, Job)
{
    const QStringList spec = qEnvironmentVariable("KALVENTO_STORE_CHILD").split(QLatin1Char('|'));
    // In a normal run the variable is unset, and splitting an empty string gives one part, so the
    // test is skipped.
    if (spec.size() != 3)
        GTEST_SKIP() << "run as a child by the tests of several processes";
    auto db = spec[1] == QLatin1String("remote") ? Database::create(std::make_shared<RemoteDocumentStore>(
                  testsupport::remoteOptions(testsupport::SharedTestServer::instance().url(),
                                             testsupport::SharedTestServer::instance().credentials())))
                                                 : Database::openFile(spec[1]);
    const int count = spec[2].toInt();
    int gaveUp = 0;
    if (spec[0] == QLatin1String("increment")) {
        const DocumentReference ref = db->doc(QStringLiteral("counters/c"));
        for (int i = 0; i < count; ++i) {
            try {
                testsupport::run(db->runTransaction([ref](Transaction& tx) -> QCoro::Task<> {
                    const DocumentSnapshot s = co_await tx.get(ref);
                    // A millisecond of work between the read and the commit.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                    // The wait widens the gap in which another process can commit, which makes
                    // conflicts likely instead of rare.
                    while (std::chrono::steady_clock::now() < until) {}
                    tx.update(ref, {{QStringLiteral("n"), i64(s.value(QStringLiteral("n")).toLongLong() + 1)}});
                }));
            } catch (const StoreError&) {
                // The loop goes on after a failure, so the parent learns how many increments were
                // lost and not merely that one was.
                ++gaveUp;
            }
        }
    } else if (spec[0] == QLatin1String("write")) {
        // Counts from 1, so the last value written equals count, and the parent can wait for that
        // number.
        for (int i = 1; i <= count; ++i)
            testsupport::run(db->doc(QStringLiteral("c/fromchild")).set({{QStringLiteral("i"), i64(i)}}));
    }
    // The parent looks for the text "gave-up 0". A count such as 10 prints "gave-up 10", which
    // does not contain it.
    std::printf("gave-up %d\n", gaveUp);
}

// The same with either engine: the file's processes, or clients of one
// server process, each retrying as the store's transactions do.
TEST_F(StoreTest, TransactionsFromSeveralProcessesNeverGiveUpAndCountExactly)
{
    QTemporaryDir dir;
    const QString target =
        testsupport::remoteEngineChosen() ? QStringLiteral("remote") : dir.filePath(QStringLiteral("kalvento.db"));
    // On the server this is the fixture's own database; on the file each call opens a new
    // connection.
    const auto open = [&] { return target == QLatin1String("remote") ? db : Database::openFile(target); };
    for (const int processes : {2, 4}) {
        SCOPED_TRACE(processes);
        if (target != QLatin1String("remote"))
            QFile::remove(target);
        // The counter must exist before a child starts, since the children update it. On the
        // server, where no file is removed, this also clears the total of the previous round.
        run(open()->doc(QStringLiteral("counters/c")).set({{QStringLiteral("n"), i64(0)}}));
        // All children are started before the first is waited for, so that they compete for the
        // same document.
        std::vector<std::unique_ptr<QProcess>> children;
        for (int p = 0; p < processes; ++p)
            children.push_back(startChild(QStringLiteral("increment"), target, 200));
        for (auto& child : children) {
            ASSERT_TRUE(child->waitForFinished(60000));
            EXPECT_EQ(child->exitCode(), 0);
            EXPECT_TRUE(child->readAllStandardOutput().contains("gave-up 0"))
                << child->readAllStandardError().toStdString();
        }
        const DocumentSnapshot counter = run(open()->doc(QStringLiteral("counters/c")).get());
        // Two processes must reach 400 and four must reach 800. An update written over another's
        // would leave the total lower, even with no transaction giving up.
        EXPECT_EQ(counter.value(QStringLiteral("n")), i64(200 * processes));
    }
}

TEST_F(FileStoreTest, ListenerSeesEveryChangeOfAnotherProcess)
{
    auto db = Database::openFile(file());
    run(db->initialize());
    qint64 last = 0;
    ListenerRegistration reg = db->doc(QStringLiteral("c/fromchild")).snapshots([&](const DocumentSnapshot& s) {
        last = s.value(QStringLiteral("i")).toLongLong();
    });
    auto child = startChild(QStringLiteral("write"), file(), 20);
    // This blocks the thread, so the child may have finished all its writes before the listener is
    // called again.
    ASSERT_TRUE(child->waitForFinished(30000));
    // Waits for the final value, since earlier ones may be folded into one snapshot.
    ASSERT_TRUE(waitUntil([&] { return last == 20; }, 30000));
}

TEST_F(FileStoreTest, IntegrityCheckSeesTheExpressionIndexes)
{
    {
        auto db = Database::openFile(file());
        run(db->doc(QStringLiteral("empresas/e/registros/r"))
                .set({{QStringLiteral("workerUid"), QStringLiteral("w")},
                      {QStringLiteral("fecha"), QStringLiteral("2026-01-01")}}));
    }
    SqliteDocumentStore store(file());
    EXPECT_EQ(store.integrityCheck(), QStringList{QStringLiteral("ok")});

    // Change a row behind the indexes' back: a connection whose key function
    // disagrees leaves index entries that no longer match their row.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &raw), SQLITE_OK);
    // The store above still has the file open, so this connection waits up to five seconds for a
    // lock instead of failing at once.
    sqlite3_busy_timeout(raw, 5000);
    // Writing to documents computes the index keys through kv_key, so this connection has to
    // define it, and SQLite accepts only deterministic functions in an index. This one returns 0
    // for any input, so the new row z is indexed under 0, while the store's own function computes
    // another key when it checks.
    sqlite3_create_function_v2(
        raw, "kv_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); }, nullptr, nullptr, nullptr);
    ASSERT_EQ(sqlite3_exec(raw,
                           "INSERT INTO documents(path, parent, collection, data, version, update_time) "
                           "VALUES('empresas/e/registros/z', 'empresas/e', 'registros', "
                           "'{\"workerUid\":\"z\",\"fecha\":\"x\"}', 99, 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    // The store has been open since before the insert, so the check must take in a commit made by
    // another connection.
    const QStringList lines = store.integrityCheck();
    EXPECT_NE(lines, QStringList{QStringLiteral("ok")});
    // An empty list would also differs from "ok", so this separately requires the check to report
    // something.
    EXPECT_FALSE(lines.isEmpty());
}

#include "store_fixture.h"

#include "platform/app_info/data_location.h"
#include "platform/registry/plugin_registry.h"
#include "platform/store/sqlite_document_store.h"

#include <sqlite3.h>

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>

using namespace cloud;
using testsupport::waitUntil;

namespace {

class FileStoreTest : public StoreTest {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("kalvento.db")); }
};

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
    QByteArray damagedHeader("SQLite format 3");
    damagedHeader.append('\0');
    damagedHeader.append(QByteArray(4096, '\x7f'));
    const Case cases[] = {
        {"text file", QByteArray("these are my notes, not a database\n").repeated(200)},
        {"damaged header", damagedHeader},
    };
    for (const Case& c : cases) {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        auto db2 = Database::openFile(file());  // opening does not touch the file
        try {
            run(db2->initialize());
            ADD_FAILURE() << c.name;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss") << c.name;
            EXPECT_TRUE(e.message().contains(file())) << e.message().toStdString();
        }
        EXPECT_EQ(errorCode([&] { run(db2->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}})); }), "data-loss");
        EXPECT_EQ(readAll(file()), c.content) << c.name;
    }
}

TEST_F(FileStoreTest, ForeignSqliteDatabaseIsRefused)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('Ana');", nullptr, nullptr, nullptr);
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
    run(a->runTransaction([&](Transaction& tx) -> QCoro::Task<> {
        ++attempts;
        const DocumentSnapshot s = co_await tx.get(a->doc(QStringLiteral("locks/run")));
        if (attempts == 1)  // another connection commits between our read and our commit
        {
            const QVariantMap bump{{QStringLiteral("n"), FieldValue::increment(10)}};
            co_await b->doc(QStringLiteral("locks/run")).update(bump);
        }
        tx.update(a->doc(QStringLiteral("locks/run")), {{QStringLiteral("n"), s.value(QStringLiteral("n")).toLongLong() + 1}});
    }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(run(b->doc(QStringLiteral("locks/run")).get()).value(QStringLiteral("n")), i64(11));

    // A run lock: only one of two racing creators wins.
    auto claim = [&](std::shared_ptr<Database> db, std::shared_ptr<Database> rival) {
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
    EXPECT_EQ(tries, 3);
    EXPECT_FALSE(run(a->doc(QStringLiteral("locks/run")).get()).contains(QStringLiteral("x")));
}

TEST_F(FileStoreTest, ListenerSeesChangesFromAnotherConnection)
{
    auto a = Database::openFile(file());
    auto b = Database::openFile(file());
    run(a->initialize());
    QList<QuerySnapshot> seen;
    ListenerRegistration reg = a->collection(QStringLiteral("c")).snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    run(b->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}}));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }, 3000));
    EXPECT_EQ(ids(seen[1]), QStringList{"d"});
}

TEST_F(FileStoreTest, RegistrationProvidesTheDatabaseAndOpensTheFileOnFirstUse)
{
    const QByteArray previous = qgetenv("KALVENTO_DATA_DIR");
    qputenv("KALVENTO_DATA_DIR", dir.path().toUtf8());
    platform::PluginRegistrar registrar(QStringLiteral("SqliteDocumentStore"), platform::PluginKind::CloudDocumentDatabase);
    platform::registerSqliteDocumentStore(registrar);
    EXPECT_TRUE(registrar.providedService());
    const QString path = platform::dataFilePath(QStringLiteral("kalvento.db"));
    EXPECT_FALSE(QFile::exists(path));
    run(Database::instance().initialize());
    EXPECT_TRUE(QFile::exists(path));
    run(Database::instance().doc(QStringLiteral("app_config/bootstrap")).set({{QStringLiteral("ok"), true}}));
    EXPECT_TRUE(run(Database::sharedInstance()->doc(QStringLiteral("app_config/bootstrap")).get()).exists());
    platform::ServiceLocator::remove<Database>();
    platform::ServiceLocator::remove<DocumentBackend>();
    if (previous.isEmpty())
        qunsetenv("KALVENTO_DATA_DIR");
    else
        qputenv("KALVENTO_DATA_DIR", previous);
}

TEST_F(FileStoreTest, CommittedBatchSurvivesAKilledProcess)
{
    { SqliteDocumentStore(file()).openNow(); }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child commits and dies at once: no close, no checkpoint.
        SqliteDocumentStore store(file());
        QList<WriteOp> ops;
        for (int i = 0; i < 50; ++i)
            ops.append({WriteOp::Kind::Set, QStringLiteral("c/d%1").arg(i), {{QStringLiteral("i"), i}}});
        store.commitNow(ops);
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto db2 = Database::openFile(file());
    EXPECT_EQ(run(db2->collection(QStringLiteral("c")).count()), 50);
}

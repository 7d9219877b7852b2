#include "store_fixture.h"

#include "async/report_failures.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/store_worker.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace cloud;
using testsupport::waitUntil;

namespace {

class StoreThreadTest : public StoreTest {
protected:
    QTemporaryDir dir;
    QString file() const
    {
        return dir.filePath(QStringLiteral("kalvento.db"));
    }

    // A second connection to the file, as another program would hold it.
    struct RawConnection {
        sqlite3* db = nullptr;
        explicit RawConnection(const QString& file)
        {
            sqlite3_open(file.toUtf8().constData(), &db);
            SqliteDocumentStore::registerFunctions(db);
        }
        ~RawConnection()
        {
            sqlite3_close(db);
        }
        int exec(const char* sql) const
        {
            return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
        QString text(const char* sql) const
        {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            QString out;
            if (stmt && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
                out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
            return out;
        }
    };
};

// What became of an operation started and not awaited.
struct Outcome {
    bool done = false;
    QString error;  // the store error code, "" on success
};

template <class T> QCoro::Task<> track(QCoro::Task<T> task, Outcome* out)
{
    try {
        co_await task;
    } catch (const StoreError& e) {
        out->error = e.code();
    }
    out->done = true;
}

}  // namespace

// The store's work waits here for another connection's write lock, which only
// a timer of this event loop releases: the store can finish only if the loop
// keeps turning while it works.
TEST_F(StoreThreadTest, EventLoopKeepsTurningWhileTheStoreWorks)
{
    auto db = Database::openFile(file());
    QList<WriteOp> rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(
            {WriteOp::Kind::Set, QStringLiteral("c/d%1").arg(i, 4, 10, QLatin1Char('0')), {{QStringLiteral("i"), i}}});
    run(db->backend().commit(rows, {}));

    RawConnection other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);

    int ticks = 0;
    int ticksWhenAnswered = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            other.exec("COMMIT");
    });
    timer.start(1);

    Outcome write;
    async::reportingFailures(track(db->doc(QStringLiteral("c/new")).set({{QStringLiteral("i"), -1}}), &write));
    std::optional<QuerySnapshot> all;
    auto query = [&]() -> QCoro::Task<> {
        all = co_await db->collection(QStringLiteral("c")).orderBy(QStringLiteral("i"), true).get();
        ticksWhenAnswered = ticks;
    };
    async::reportingFailures(query());
    EXPECT_FALSE(write.done);
    ASSERT_TRUE(waitUntil([&] { return write.done && all.has_value(); }, 30000));
    EXPECT_EQ(write.error, QString());
    EXPECT_GE(ticksWhenAnswered, 3);
    ASSERT_EQ(all->size(), 2001);
    EXPECT_EQ(all->docs().first().id(), "d1999");
    EXPECT_EQ(all->docs().last().id(), "new");
}

// A read started while the store's thread is idle may begin where it was
// started; one that reads every document of a large collection (a filter
// no index holds) does not finish there: the loop keeps turning until its
// answer comes.
TEST_F(StoreThreadTest, EventLoopKeepsTurningWhileALongReadRuns)
{
    auto db = Database::openFile(file());
    QList<WriteOp> rows;
    for (int i = 0; i < 40000; ++i)
        rows.append({WriteOp::Kind::Set,
                     QStringLiteral("c/d%1").arg(i, 5, 10, QLatin1Char('0')),
                     {{QStringLiteral("i"), i}, {QStringLiteral("nota"), QStringLiteral("texto %1").arg(i)}}});
    run(db->backend().commit(rows, {}));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    int ticksWhenAnswered = -1;
    std::optional<QuerySnapshot> found;
    auto query = [&]() -> QCoro::Task<> {
        found =
            co_await db->collection(QStringLiteral("c")).where(QStringLiteral("i"), QStringLiteral(">="), 39998).get();
        ticksWhenAnswered = ticks;
    };
    const int ticksBefore = ticks;
    async::reportingFailures(query());
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 30000));
    EXPECT_GE(ticksWhenAnswered - ticksBefore, 3);
    EXPECT_EQ(ids(*found), QStringList({"d39998", "d39999"}));
}

// A store closed with jobs queued carries out the writes (their callers hear
// of success) and refuses the reads; every caller hears back, and nothing
// touches the closed store afterwards.
TEST_F(StoreThreadTest, ClosingWithQueuedJobsFinishesWritesAndRefusesReads)
{
    constexpr int kJobs = 40;
    std::vector<Outcome> writes(kJobs);
    std::vector<Outcome> reads(kJobs);
    {
        auto store = std::make_shared<SqliteDocumentStore>(file());
        for (int i = 0; i < kJobs; ++i) {
            QList<WriteOp> ops{{WriteOp::Kind::Set, QStringLiteral("c/d%1").arg(i), {{QStringLiteral("i"), i}}}};
            async::reportingFailures(track(store->commit(ops, {}), &writes[size_t(i)]));
            QuerySpec spec;
            spec.collectionId = QStringLiteral("c");
            async::reportingFailures(track(store->runQuery(spec), &reads[size_t(i)]));
        }
        // A live query over the database keeps a refresh in flight too.
        auto db = Database::create(store);
        auto reg = db->collection(QStringLiteral("c")).snapshots([](const QuerySnapshot&) {});
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < kJobs; ++i)
            if (!writes[size_t(i)].done || !reads[size_t(i)].done)
                return false;
        return true;
    }));
    int refused = 0;
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(writes[size_t(i)].error, QString()) << i;
        const QString& e = reads[size_t(i)].error;
        EXPECT_TRUE(e.isEmpty() || e == QLatin1String("cancelled")) << e.toStdString();
        refused += e.isEmpty() ? 0 : 1;
    }
    RecordProperty("reads_refused", refused);

    auto reopened = Database::openFile(file());
    const QuerySnapshot all = run(reopened->collection(QStringLiteral("c")).get());
    EXPECT_EQ(all.size(), kJobs);
}

TEST_F(StoreThreadTest, SchemaWorkRunsOnlyWhenTheDeclaredSchemaChanged)
{
    {
        SqliteDocumentStore(file()).openNow();
    }
    const char* indexCount = "SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE 'kv\\_%' ESCAPE '\\'";
    QString declared;
    QString indexes;
    {
        RawConnection raw(file());
        declared = raw.text("SELECT value FROM store_meta WHERE key='schema'");
        indexes = raw.text(indexCount);
        EXPECT_FALSE(declared.isEmpty());
        // Someone removes an index behind the store's back.
        ASSERT_EQ(raw.exec("DROP INDEX kv_registros_fecha"), SQLITE_OK);
    }
    {
        SqliteDocumentStore(file()).openNow();
    }
    {
        RawConnection raw(file());
        EXPECT_EQ(raw.text(indexCount).toInt(), indexes.toInt() - 1) << "a matching schema is not built again";
        raw.exec("UPDATE store_meta SET value='older' WHERE key='schema'");
    }
    {
        SqliteDocumentStore(file()).openNow();
    }
    RawConnection raw(file());
    EXPECT_EQ(raw.text(indexCount), indexes);
    EXPECT_EQ(raw.text("SELECT value FROM store_meta WHERE key='schema'"), declared);
}

// A new file is made whole before it takes its name: stores opening the same
// new file at once all end up on one database (what one writes, another
// reads), in write-ahead mode with the schema recorded, and a building file
// left by a start that was cut short changes nothing.
TEST_F(StoreThreadTest, NewFileIsMadeWholeOnceForEveryoneOpeningIt)
{
    const QString stray = file() + QStringLiteral(".new-1-0");
    {
        QFile half(stray);
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("SQLite format 3\0 cut short", 26);
    }
    constexpr int kStores = 4;
    std::vector<std::shared_ptr<SqliteDocumentStore>> stores;
    std::vector<Outcome> opened(kStores);
    for (int i = 0; i < kStores; ++i) {
        stores.push_back(std::make_shared<SqliteDocumentStore>(file()));
        async::reportingFailures(track(stores.back()->open(), &opened[size_t(i)]));
    }
    ASSERT_TRUE(
        waitUntil([&] { return std::all_of(opened.begin(), opened.end(), [](const Outcome& o) { return o.done; }); }));
    for (const Outcome& o : opened)
        EXPECT_EQ(o.error, QString());

    auto writer = Database::create(stores.front());
    run(writer->doc(QStringLiteral("c/shared")).set({{QStringLiteral("i"), 1}}));
    for (int i = 1; i < kStores; ++i) {
        auto reader = Database::create(stores[size_t(i)]);
        EXPECT_TRUE(run(reader->doc(QStringLiteral("c/shared")).get()).exists()) << i;
    }

    RawConnection raw(file());
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_FALSE(raw.text("SELECT value FROM store_meta WHERE key='schema'").isEmpty());
    EXPECT_EQ(raw.text("SELECT value FROM store_meta WHERE key='format'"), QStringLiteral("kalvento-documents-1"));
    const QStringList building = QDir(dir.path()).entryList({QStringLiteral("kalvento.db.new-*")}, QDir::Files);
    EXPECT_EQ(building, QStringList{QFileInfo(stray).fileName()}) << "only the stray one is left";
}

// A new file is a copy of the empty file the program carries, which the
// build made with the store's own schema code: byte for byte what that code
// makes now, but for the identity, which every new file has of its own.
TEST_F(StoreThreadTest, NewFileIsTheCarriedEmptyFileWithAnIdentityOfItsOwn)
{
    const QString made = dir.filePath(QStringLiteral("made.db"));
    ASSERT_TRUE(SqliteDocumentStore::writeEmptyFile(made));
    EXPECT_FALSE(SqliteDocumentStore::writeEmptyFile(made)) << "a file already there is left alone";
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray carried = bytes(QStringLiteral(":/store/empty.kvdb"));
    ASSERT_FALSE(carried.isEmpty());
    EXPECT_EQ(carried, bytes(made));

    const QString other = dir.filePath(QStringLiteral("other.db"));
    for (const QString& path : {file(), other, made})
        SqliteDocumentStore(path).openNow();
    // Everything SQLite and the store record, the identity aside.
    const auto described = [](const QString& path) {
        RawConnection raw(path);
        QStringList out;
        for (const char* sql : {"SELECT group_concat(type || ' ' || name || ' ' || ifnull(sql, ''), char(10)) FROM "
                                "(SELECT * FROM sqlite_master ORDER BY name)",
                                "SELECT group_concat(key || '=' || value, ' ') FROM "
                                "(SELECT * FROM store_meta WHERE key <> 'file-id' ORDER BY key)",
                                "PRAGMA user_version", "PRAGMA application_id", "PRAGMA page_size",
                                "PRAGMA journal_mode", "PRAGMA encoding", "PRAGMA auto_vacuum", "PRAGMA page_count",
                                "PRAGMA freelist_count", "SELECT count(*) FROM documents"})
            out << raw.text(sql);
        return out;
    };
    const QStringList copy = described(file());
    EXPECT_EQ(copy, described(made));
    EXPECT_EQ(copy, described(other));
    EXPECT_TRUE(copy.at(1).contains(QStringLiteral("key-order=")));
    const auto identity = [](const QString& path) {
        return RawConnection(path).text("SELECT value FROM store_meta WHERE key='file-id'");
    };
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    EXPECT_TRUE(hex.match(identity(file())).hasMatch()) << identity(file()).toStdString();
    EXPECT_NE(identity(file()), identity(other));
    EXPECT_NE(identity(file()), identity(made));
    EXPECT_NE(identity(other), identity(made));
}

// A new file comes with everything its first opening looks for (the key
// order its indexes were made in included): that opening writes nothing, so
// the log stays empty and the first quit has nothing to copy into the file.
TEST_F(StoreThreadTest, ANewFilesFirstOpeningWritesNothing)
{
    SqliteDocumentStore store(file());
    store.openNow();
    EXPECT_EQ(QFileInfo(file() + QStringLiteral("-wal")).size(), 0);
    RawConnection raw(file());
    EXPECT_EQ(raw.text("SELECT value FROM store_meta WHERE key='key-order'"), QStringLiteral("utf8-map-keys"));
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), QStringLiteral("ok"));
}

namespace {

QCoro::Task<> twoSteps(std::shared_ptr<Database> db, int n, QStringList* started, QStringList* finished)
{
    // Each operation named before its await (GCC 12 and temporaries).
    const DocumentReference ref = db->doc(QStringLiteral("c/d%1").arg(n % 7));
    const QVariantMap data{{QStringLiteral("i"), i64(n)}};
    const Query all = db->collection(QStringLiteral("c"));
    for (int stage = 1; stage <= 2; ++stage) {
        const QString name = QStringLiteral("%1.%2").arg(n).arg(stage);
        started->append(name);
        if (n == 0 && stage == 1) {
            // A long first job: the next ones queue behind it.
            WriteBatch batch = db->batch();
            for (int i = 0; i < 500; ++i)
                batch.set(db->doc(QStringLiteral("big/d%1").arg(i)),
                          {{QStringLiteral("text"), QString(4000, QLatin1Char('x'))}});
            QCoro::Task<> write = batch.commit();
            co_await write;
        } else if ((n + stage) % 3 == 0) {
            QCoro::Task<> write = ref.set(data);
            co_await write;
        } else if ((n + stage) % 3 == 1) {
            QCoro::Task<DocumentSnapshot> read = ref.get();
            co_await read;
        } else {
            QCoro::Task<QuerySnapshot> list = all.get();
            co_await list;
        }
        finished->append(name);
    }
}

}  // namespace

// Operations started while the store's thread is busy with a long job queue
// behind it; as their outcomes come back, each coroutine starts another one
// on a thread that is idle again. Every outcome comes back in the order its
// operation was started, whether it was taken at once or came back on the
// event loop.
TEST_F(StoreThreadTest, OutcomesComeBackInTheOrderTheJobsRan)
{
    auto* store = dynamic_cast<SqliteDocumentStore*>(&db->backend());
    ASSERT_NE(store, nullptr);
    for (int round = 0; round < 8; ++round) {
        QStringList started;
        QStringList finished;
        std::vector<QCoro::Task<>> running;
        for (int i = 0; i < 40; ++i)
            running.push_back(twoSteps(db, i, &started, &finished));
        // Every first step has run and waits to be handed back: the second
        // steps find the thread idle while earlier outcomes are still on
        // their way.
        store->getDocumentNow(QStringLiteral("c/d0"));
        ASSERT_TRUE(waitUntil([&] { return finished.size() == 80; }));
        ASSERT_EQ(finished, started) << "round " << round;
    }
}

namespace {

// The default VFS with its sleeps counted: SQLite sleeps only while it waits
// for another connection's lock (its busy handler), on the waiting thread.
class SleepCountingVfs {
public:
    SleepCountingVfs() : real_(sqlite3_vfs_find(nullptr))
    {
        self() = this;
        vfs_ = *real_;
        vfs_.zName = "sleep-counting";
        vfs_.xSleep = &sleep;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SleepCountingVfs()
    {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        self() = nullptr;
    }
    SleepCountingVfs(const SleepCountingVfs&) = delete;
    SleepCountingVfs& operator=(const SleepCountingVfs&) = delete;

    std::atomic<int> ownerSleeps{0};  // on the thread that made this
    std::atomic<int> otherSleeps{0};

private:
    static SleepCountingVfs*& self()
    {
        static SleepCountingVfs* current = nullptr;
        return current;
    }
    static int sleep(sqlite3_vfs*, int micros)
    {
        SleepCountingVfs* s = self();
        ++(std::this_thread::get_id() == s->owner_ ? s->ownerSleeps : s->otherSleeps);
        return s->real_->xSleep(s->real_, micros);
    }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace

// A write started while the store's thread is idle is tried where it is
// called, but never waits there for another connection's lock: it goes to
// the thread, which waits, and the lock is let go only from this event loop.
TEST_F(StoreThreadTest, AWriteTriedWhereItIsCalledNeverWaitsForALock)
{
    SleepCountingVfs vfs;
    {
        auto store = Database::openFile(file());
        run(store->doc(QStringLiteral("c/first")).set({{QStringLiteral("i"), 1}}));
        RawConnection other(file());
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
        // The lock goes once the store's thread has waited for it.
        QTimer release;
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (vfs.otherSleeps > 0 && release.isActive()) {
                release.stop();
                other.exec("COMMIT");
            }
        });
        release.start(1);
        Outcome write;
        async::reportingFailures(track(store->doc(QStringLiteral("c/second")).set({{QStringLiteral("i"), 2}}), &write));
        EXPECT_FALSE(write.done);
        ASSERT_TRUE(waitUntil([&] { return write.done; }, 30000));
        EXPECT_EQ(write.error, QString());
        EXPECT_EQ(vfs.ownerSleeps, 0);
        EXPECT_GT(vfs.otherSleeps, 0);
        EXPECT_TRUE(run(store->doc(QStringLiteral("c/second")).get()).exists());
    }
}

// Work aside (the log's copy into the file) never touches what the owner
// borrows: it starts while the owner borrows, the owner borrows while it
// runs, and every other job still waits until the owner gives the thread's
// things back.
TEST(StoreWorkerTest, WorkAsideGoesOnBesideABorrowAndHoldsNothingElseBack)
{
    detail::StoreWorker worker;
    std::atomic<int> asideRuns{0};
    std::atomic<bool> releaseAside{false};
    std::atomic<bool> plainRan{false};
    const auto postAside = [&] {
        detail::StoreWorker::Job job;
        job.aside = true;
        job.run = [&] {
            ++asideRuns;
            while (!releaseAside)
                std::this_thread::yield();
        };
        worker.post(std::move(job));
    };
    const auto waitFor = [](const std::atomic<int>& n, int value) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (n < value && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return n >= value;
    };

    // Posted during a borrow, it starts without waiting for the borrow.
    ASSERT_TRUE(worker.borrow());
    postAside();
    ASSERT_TRUE(waitFor(asideRuns, 1));
    worker.giveBack(std::nullopt);

    // While it runs, the owner borrows again; a job posted meanwhile waits
    // for the borrow, not only for the work aside.
    ASSERT_TRUE(worker.borrow());
    detail::StoreWorker::Job plain;
    plain.run = [&] { plainRan = true; };
    worker.post(std::move(plain));
    releaseAside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(plainRan) << "a job ran while the owner held the thread's things";
    worker.giveBack(std::nullopt);
    worker.runAndWait([] {});
    EXPECT_TRUE(plainRan);

    // A job queued behind work aside comes before the owner's next borrow.
    releaseAside = false;
    plainRan = false;
    postAside();
    ASSERT_TRUE(waitFor(asideRuns, 2));
    detail::StoreWorker::Job next;
    next.run = [&] { plainRan = true; };
    worker.post(std::move(next));
    if (worker.borrow()) {
        ADD_FAILURE() << "the owner borrowed ahead of a queued job";
        worker.giveBack(std::nullopt);
    }
    releaseAside = true;
    worker.runAndWait([] {});
    EXPECT_TRUE(plainRan);
    // The thread lets go of its things a moment after the job it ran.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool borrowed = false;
    while (!(borrowed = worker.borrow()) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(borrowed);
    worker.giveBack(std::nullopt);
}

// The first job (a store's opening at start) is work its poster goes on
// beside: it starts off the poster's processor. Later jobs may run on any
// processor the program may use.
TEST(StoreWorkerTest, FirstJobRunsOffThePostersProcessorAndLaterOnesAnywhere)
{
    const auto allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        return set;
    };
    const cpu_set_t program = allowed();
    if (CPU_COUNT(&program) < 2)
        GTEST_SKIP() << "one processor: there is no other to go to";
    detail::StoreWorker worker;
    cpu_set_t first;
    cpu_set_t second;
    detail::StoreWorker::Job job;
    job.run = [&] { first = allowed(); };
    worker.post(std::move(job));
    worker.runAndWait([&] { second = allowed(); });

    cpu_set_t firstWithinProgram;
    CPU_AND(&firstWithinProgram, &first, &program);
    EXPECT_TRUE(CPU_EQUAL(&firstWithinProgram, &first)) << "only processors the program may use";
    EXPECT_EQ(CPU_COUNT(&first), CPU_COUNT(&program) - 1) << "every one but the poster's";
    EXPECT_TRUE(CPU_EQUAL(&second, &program)) << "back to every processor after the first job";

    // A thread started by a caller that waits for it has nothing to keep
    // away from.
    detail::StoreWorker waited;
    cpu_set_t firstWaited;
    waited.runAndWait([&] { firstWaited = allowed(); });
    EXPECT_TRUE(CPU_EQUAL(&firstWaited, &program));
}

// Writes made one at a time where they are called fill the log past the
// point where it is copied into the file; the copy, left to the store's
// thread, keeps the log from growing with every write, and nothing written
// is lost to it.
TEST_F(StoreThreadTest, WritesMadeWhereTheyAreCalledKeepTheLogShort)
{
    constexpr int kWrites = 3000;
    const QString filler(400, QLatin1Char('x'));
    {
        auto store = Database::openFile(file());
        for (int i = 0; i < kWrites; ++i)
            run(store->doc(QStringLiteral("c/d%1").arg(i, 4, 10, QLatin1Char('0')))
                    .set({{QStringLiteral("i"), i}, {QStringLiteral("texto"), filler}}));
        RawConnection other(file());
        EXPECT_EQ(other.text("SELECT count(*) FROM documents WHERE collection='c'"), QString::number(kWrites));
        EXPECT_EQ(other.text("PRAGMA integrity_check"), QStringLiteral("ok"));
        // Every write adds four or five pages to the log; without copies
        // that let it start over, it would hold over 12,000 of them by now.
        const qint64 frame = 24 + other.text("PRAGMA page_size").toLongLong();
        EXPECT_LT(QFileInfo(file() + QStringLiteral("-wal")).size(), 3000 * frame);
    }
    auto reopened = Database::openFile(file());
    const QuerySnapshot all = run(reopened->collection(QStringLiteral("c")).get());
    ASSERT_EQ(all.size(), kWrites);
    EXPECT_EQ(all.docs().last().value(QStringLiteral("i")).toInt(), kWrites - 1);
}

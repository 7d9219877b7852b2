/*
 * Leaves a database file and its write-ahead log in states that a crash, a restore or a stray copy
 * can produce, then opens the file and checks whether the log was applied, set aside, held in
 * place or left alone. writeDocsAndClose puts documents into the file itself, leaveLogOf leaves
 * them in the log by killing a child process, and replaceFile copies either one between two
 * folders. The opening under test then runs in the parent, where document counts, raw bytes,
 * folder listings and RepairNotices show the outcome. Those notices are shared by the whole
 * process, so they are emptied between preparing and opening.
 */
#include "store_fixture.h"

#include "platform/notices/repair_notices.h"
#include "platform/store/sqlite_document_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

using namespace cloud;

namespace {

// Runs `work` in a child process that dies by SIGKILL right after it: what it
// committed stays in the write-ahead log, as after a crash or a power cut.
// Connections `work` opens must outlive it (openDying), or their clean close
// would write the log into the file first.
void inKilledChild(const std::function<void()>& work)
{
    // The child is a copy of the whole test process, so it must end in here and not return into
    // the test run. Failures recorded in it would not reach the parent; the way it dies is what
    // the parent reads.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            work();
        } catch (const std::exception& e) {
            // _exit skips normal cleanup, and leaving with a code keeps WIFSIGNALED false below,
            // so a failed preparation is noticed.
            std::fprintf(stderr, "child failed: %s\n", e.what());
            _exit(2);
        }
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A fatal assertion returns from this helper alone and its callers carry on, so the log's
    // presence is tested again later.
    ASSERT_TRUE(WIFSIGNALED(status));
}

// The store stays on the heap without an owner: its destructor would close the connection, and the
// last clean close copies the log into the file and deletes it. Call this inside inKilledChild,
// where the kill ends the connection.
SqliteDocumentStore& openDying(const QString& file)
{
    return *new SqliteDocumentStore(file);
}

// Has the same lifetime as openDying, for a plain SQLite handle that runs hand-written SQL such as
// a checkpoint or an open read transaction. SQLite registers functions per connection, so the
// store's are registered on this one too.
sqlite3* rawDying(const QString& file)
{
    sqlite3* raw = nullptr;
    sqlite3_open(file.toUtf8().constData(), &raw);
    SqliteDocumentStore::registerFunctions(raw);
    return raw;
}

// Makes one commit per document. The range runs from `from` to from + count - 1, so count 30 from
// 20 writes d20 to d49. Content depends on the index alone: repeating a range adds to the log but
// adds no documents.
void commitDocs(SqliteDocumentStore& store, const QString& collection, int count, int from = 0)
{
    for (int i = from; i < from + count; ++i)
        store.commitNow({{WriteOp::Kind::Set,
                          QStringLiteral("%1/d%2").arg(collection).arg(i),
                          {{QStringLiteral("i"), i64(i)}, {QStringLiteral("text"), QString(200, QLatin1Char('x'))}}}});
}

// A clean close: the log goes into the file and away.
void writeDocsAndClose(const QString& file, const QString& collection, int count, int from = 0)
{
    {
        // The inner block closes the store before the check below; while the connection is open
        // the log still exists.
        SqliteDocumentStore store(file);
        commitDocs(store, collection, count, from);
    }
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

// The file is opened inside the child, so the parent holds no connection whose close could fold
// the log into the file.
void leaveLogOf(const QString& file, const QString& collection, int count, int from = 0)
{
    inKilledChild([&] { commitDocs(openDying(file), collection, count, from); });
    ASSERT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
}

// A file that cannot be opened and an empty one both give an empty array, so the tests assert that
// a log has content before they compare it.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QFile::copy refuses to overwrite, hence the removal first. Its result is ignored because the
// target may not exist yet.
void replaceFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to));
}

// Gives bare names, so callers join them with the folder again before reading a file.
QStringList setAside(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("kalvento.db-wal.set-aside-*")}, QDir::Files);
}

// Opens the file anew and closes it on return, so the count comes from what is stored and not from
// a connection the test held before.
qint64 countIn(const QString& file, const QString& collection)
{
    SqliteDocumentStore store(file);
    QuerySpec q;
    q.collectionId = collection;
    return store.runCountNow(q);
}

// Both folders hold a database of the same name, so a log copied from one lies beside the other's
// file under the name SQLite looks for.
class LeftoverLogTest : public StoreTest {
protected:
    // Notices outlive a single test, so those left by an earlier one are dropped here and this
    // test's own in TearDown.
    void SetUp() override
    {
        platform::RepairNotices::take();
    }
    void TearDown() override
    {
        platform::RepairNotices::take();
    }

public:
    // Public because the case lambdas reach these through a LeftoverLogTest&. A test body is a
    // class derived from it, and C++ denies such a class protected members through a reference to
    // the base.
    QTemporaryDir dir;
    QTemporaryDir other;
    QString file() const
    {
        return dir.filePath(QStringLiteral("kalvento.db"));
    }
    QString otherFile() const
    {
        return other.filePath(QStringLiteral("kalvento.db"));
    }
};

}  // namespace

// The company's data stays as the file has it, nothing of the other
// database appears, and the person is told where the log went.
TEST_F(LeftoverLogTest, ALogWrittenForAnotherFileIsSetAsideUnapplied)
{
    // Documents in 'registros' belong to the file and 'ajenos' comes from the leftover log, so
    // counting both tells whether the log was applied. ownDocs is the 'registros' count that must
    // survive.
    struct Case {
        const char* name;
        std::function<void(LeftoverLogTest&)> leaveForeignLog;
        int ownDocs;
    };
    const Case cases[] = {
        {"another company's database, grown by its log",
         [](LeftoverLogTest& t) {
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 300);
             writeDocsAndClose(t.otherFile(), QStringLiteral("registros"), 50);
             leaveLogOf(t.otherFile(), QStringLiteral("ajenos"), 300);
             replaceFile(t.otherFile() + QStringLiteral("-wal"), t.file() + QStringLiteral("-wal"));
         },
         300},
        {"a database made the same way, a few documents that fit in its pages",
         [](LeftoverLogTest& t) {
             // With one document in each, the two files look alike in structure, so the page
             // numbers in the log do not reveal whose it is.
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 1);
             writeDocsAndClose(t.otherFile(), QStringLiteral("registros"), 1);
             leaveLogOf(t.otherFile(), QStringLiteral("ajenos"), 2);
             replaceFile(t.otherFile() + QStringLiteral("-wal"), t.file() + QStringLiteral("-wal"));
         },
         1},
        {"this file's own log from before changes it already holds",
         [](LeftoverLogTest& t) {
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 20);
             // This log holds d0 to d4 of 'ajenos'. It is copied away before the next opening
             // folds those five into the file.
             leaveLogOf(t.file(), QStringLiteral("ajenos"), 5);
             const QString old = t.other.filePath(QStringLiteral("old-wal"));
             replaceFile(t.file() + QStringLiteral("-wal"), old);
             // The next start applies the log, goes on writing and closes.
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 30, 20);
             // The temporary store closes at the end of this statement, so the deletions are in
             // the file before the old log returns. Applying that log would undo them; what must
             // remain is d0 to d49 of 'registros' and no 'ajenos'.
             SqliteDocumentStore(t.file()).commitNow({{WriteOp::Kind::Delete, QStringLiteral("ajenos/d0"), {}},
                                                      {WriteOp::Kind::Delete, QStringLiteral("ajenos/d1"), {}},
                                                      {WriteOp::Kind::Delete, QStringLiteral("ajenos/d2"), {}},
                                                      {WriteOp::Kind::Delete, QStringLiteral("ajenos/d3"), {}},
                                                      {WriteOp::Kind::Delete, QStringLiteral("ajenos/d4"), {}}});
             replaceFile(old, t.file() + QStringLiteral("-wal"));
         },
         50},
        {"another database's log beside garbage in the -shm",
         [](LeftoverLogTest& t) {
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 30);
             writeDocsAndClose(t.otherFile(), QStringLiteral("registros"), 30);
             leaveLogOf(t.otherFile(), QStringLiteral("ajenos"), 20);
             replaceFile(t.otherFile() + QStringLiteral("-wal"), t.file() + QStringLiteral("-wal"));
             // The -shm is an index over the log that SQLite can rebuild, so its content must not
             // sway the decision about whose log this is.
             QFile shm(t.file() + QStringLiteral("-shm"));
             ASSERT_TRUE(shm.open(QIODevice::WriteOnly | QIODevice::Truncate));
             shm.write(QByteArray(32768, '\x5a'));
         },
         30},
        {"a log of pages of another size",
         [](LeftoverLogTest& t) {
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 10);
             inKilledChild([&] {
                 // The page size has to be set before the first table and before write-ahead mode,
                 // because it is fixed from then on. No store opens this file, so its log holds
                 // none of the store's own tables.
                 sqlite3_exec(rawDying(t.otherFile()),
                              "PRAGMA page_size=8192; PRAGMA journal_mode=WAL; CREATE TABLE ajenos(x);"
                              "INSERT INTO ajenos VALUES(1);",
                              nullptr, nullptr, nullptr);
             });
             replaceFile(t.otherFile() + QStringLiteral("-wal"), t.file() + QStringLiteral("-wal"));
         },
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folders live as long as the fixture. A log or set-aside file from the previous case
        // would spoil the checks of the next one.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        for (const QString& f : QDir(other.path()).entryList(QDir::Files))
            QFile::remove(other.filePath(f));
        c.leaveForeignLog(*this);
        const QByteArray foreignLog = contentOf(file() + QStringLiteral("-wal"));
        // Catches a preparation that left no log, since an assertion inside the lambda ends just
        // the lambda.
        ASSERT_FALSE(foreignLog.isEmpty());
        // Preparing opens stores in this process as well, and notices from that must not be
        // counted below.
        platform::RepairNotices::take();

        {
            auto db2 = Database::openFile(file());
            run(db2->initialize());
            EXPECT_EQ(run(db2->collection(QStringLiteral("registros")).count()), c.ownDocs);
            EXPECT_EQ(run(db2->collection(QStringLiteral("ajenos")).count()), 0);
            // Shows that the file accepts commits once the foreign log is out of the way. This is
            // the one extra document in the later count, 301 in the first case.
            run(db2->doc(QStringLiteral("registros/after")).set({{QStringLiteral("ok"), true}}));
        }
        // Closed and opened again: the foreign log never reached the file.
        EXPECT_EQ(countIn(file(), QStringLiteral("registros")), c.ownDocs + 1);
        EXPECT_EQ(countIn(file(), QStringLiteral("ajenos")), 0);
        EXPECT_EQ(SqliteDocumentStore(file()).integrityCheck(), QStringList{QStringLiteral("ok")});

        const QStringList aside = setAside(dir.path());
        // Still one file after several openings: the later ones found no foreign log to move.
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contentOf(dir.filePath(aside.first())), foreignLog);
        const QList<platform::RepairNotice> notices = platform::RepairNotices::take();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().kind, platform::RepairNotice::Kind::ForeignLogSetAside);
        EXPECT_EQ(notices.first().setAsideAs, dir.filePath(aside.first()));
    }
}

// Whatever state a crash leaves this file's own log in, every committed
// change is there at the next start and nothing is set aside.
TEST_F(LeftoverLogTest, ThisFilesOwnLogIsAppliedInEveryStateACrashLeaves)
{
    // A connection finds the file in write-ahead mode with its first read;
    // a checkpoint before that copies nothing.
    const auto checkpoint = [](const QString& file) {
        // PASSIVE copies what it can without waiting for others, so an open read transaction can
        // stop it half way. The connection stays open, which is why this runs in the child about
        // to be killed.
        sqlite3_exec(rawDying(file), "SELECT count(*) FROM sqlite_master; PRAGMA wal_checkpoint(PASSIVE)", nullptr,
                     nullptr, nullptr);
    };
    struct Case {
        const char* name;
        std::function<void(const QString& file)> crash;  // leaves 'registros' 0..99 committed
    };
    const Case cases[] = {
        {"killed after its commits", [](const QString& file) { leaveLogOf(file, QStringLiteral("registros"), 100); }},
        {"killed after a checkpoint that a reader held back half way",
         [&checkpoint](const QString& file) {
             inKilledChild([&] {
                 SqliteDocumentStore& store = openDying(file);
                 commitDocs(store, QStringLiteral("registros"), 50);
                 // The open transaction pins this reader to the first 50 documents. The checkpoint
                 // can copy no frames past that point, so the later commits stay in the log alone.
                 sqlite3_exec(rawDying(file), "BEGIN; SELECT count(*) FROM documents;", nullptr, nullptr, nullptr);
                 commitDocs(store, QStringLiteral("registros"), 50, 50);
                 checkpoint(file);
             });
         }},
        {"killed after a complete checkpoint, before the log started over",
         [&checkpoint](const QString& file) {
             inKilledChild([&] {
                 commitDocs(openDying(file), QStringLiteral("registros"), 100);
                 // No reader is in the way, so the whole log is copied, but a passive checkpoint
                 // does not reset it; the next write would. The child dies with a log whose frames
                 // the file already holds.
                 checkpoint(file);
             });
         }},
        {"killed after a checkpoint of part of the log, the log starting with commits that kept the size",
         [&checkpoint](const QString& file) {
             // d0 to d39 are in the file before this log begins. The child adds d40 to d69 and
             // then d70 to d99, which makes 100.
             writeDocsAndClose(file, QStringLiteral("registros"), 40);
             inKilledChild([&] {
                 SqliteDocumentStore& store = openDying(file);
                 // Written again as they were: no page is added, page 1 is
                 // not written.
                 commitDocs(store, QStringLiteral("registros"), 10);
                 commitDocs(store, QStringLiteral("registros"), 30, 40);
                 // A reader of this state keeps the log from starting over
                 // after the checkpoint copied all of it.
                 sqlite3_exec(rawDying(file), "BEGIN; SELECT count(*) FROM documents;", nullptr, nullptr, nullptr);
                 checkpoint(file);
                 // The reader still uses the log, so these commits go behind frames that were
                 // already copied. The next start has to take in this tail.
                 commitDocs(store, QStringLiteral("registros"), 30, 70);
             });
         }},
        {"killed after the log started over, frames of the old one behind its new ones",
         [&checkpoint](const QString& file) {
             inKilledChild([&] {
                 SqliteDocumentStore& store = openDying(file);
                 commitDocs(store, QStringLiteral("registros"), 80);
                 checkpoint(file);
                 // All frames were copied and nobody reads them, so this write restarts the log
                 // from its beginning with new salts. Twenty commits overwrite part of what eighty
                 // had filled; the frames behind them carry the old salts and must not count as
                 // current.
                 commitDocs(store, QStringLiteral("registros"), 20, 80);
             });
         }},
        {"killed after the log started over and a checkpoint a reader held back",
         [&checkpoint](const QString& file) {
             inKilledChild([&] {
                 SqliteDocumentStore& store = openDying(file);
                 commitDocs(store, QStringLiteral("registros"), 60);
                 checkpoint(file);
                 // Rewriting d0 to d9 starts the log over without adding documents, so the total
                 // is 60 + 20 + 20 = 100.
                 commitDocs(store, QStringLiteral("registros"), 10);
                 commitDocs(store, QStringLiteral("registros"), 20, 60);
                 // Holds the second checkpoint back before d80 to d99, so the restarted log is
                 // copied in part.
                 sqlite3_exec(rawDying(file), "BEGIN; SELECT count(*) FROM documents;", nullptr, nullptr, nullptr);
                 commitDocs(store, QStringLiteral("registros"), 20, 80);
                 checkpoint(file);
             });
         }},
        {"killed after its commits, garbage left in the -shm",
         [](const QString& file) {
             leaveLogOf(file, QStringLiteral("registros"), 100);
             QFile shm(file + QStringLiteral("-shm"));
             ASSERT_TRUE(shm.open(QIODevice::WriteOnly | QIODevice::Truncate));
             QByteArray garbage(32768, '\0');
             // A fixed formula gives the same garbage in every run; the first bytes are 13, 252
             // and 235.
             for (qsizetype i = 0; i < garbage.size(); ++i)
                 garbage[i] = char((i * 7919 + 13) & 0xff);
             shm.write(garbage);
         }},
        {"a file made before it kept an identity, killed after its first start that records one",
         [](const QString& file) {
             writeDocsAndClose(file, QStringLiteral("registros"), 40);
             sqlite3* raw = nullptr;
             sqlite3_open(file.toUtf8().constData(), &raw);
             // Takes the file back to having no identity. The child's opening records a new one,
             // which may then exist in the log alone, and that difference must not make the log
             // look foreign.
             sqlite3_exec(raw, "DELETE FROM store_meta WHERE key='file-id'", nullptr, nullptr, nullptr);
             // Closing cleanly puts the deletion into the file itself, so the child starts without
             // a log.
             sqlite3_close(raw);
             leaveLogOf(file, QStringLiteral("registros"), 60, 40);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        c.crash(file());
        ASSERT_TRUE(QFile::exists(file() + QStringLiteral("-wal")));
        {
            static int k = 0;
            ++k;
            QString d = QString("/tmp/i58/keep%1").arg(k);
            QDir().mkpath(d);
            QFile::copy(file(), d + "/kalvento.db");
            QFile::copy(file() + "-wal", d + "/kalvento.db-wal");
        }
        platform::RepairNotices::take();
        auto db2 = Database::openFile(file());
        // The count is the first operation on this database, so the log is taken in by an ordinary
        // opening. 100 means d0 to d99 survived, whether the crash left them in the file or in the
        // log.
        EXPECT_EQ(run(db2->collection(QStringLiteral("registros")).count()), 100);
        EXPECT_TRUE(setAside(dir.path()).isEmpty());
        EXPECT_FALSE(platform::RepairNotices::pending());
    }
}

// A log of this database that does not continue the file as it stands may
// still hold the only copy of acknowledged changes: it is neither applied nor
// moved, the file stays closed and as it was, and the person is told that the
// operator decides.
TEST_F(LeftoverLogTest, ALogThatMayBeTheFilesOwnIsHeldAndNothingMoves)
{
    struct Case {
        const char* name;
        std::function<void(LeftoverLogTest&)> leave;
    };
    const Case cases[] = {
        {"the file put back from an older copy of itself, a newer log beside it",
         [](LeftoverLogTest& t) {
             const QString older = t.other.filePath(QStringLiteral("older.db"));
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 20);
             replaceFile(t.file(), older);
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 30, 20);
             // This log builds on d0 to d49, while the file put back next holds d0 to d19.
             // Applying it would mix pages of two states, and discarding it could lose d50 to d59.
             leaveLogOf(t.file(), QStringLiteral("registros"), 10, 50);
             replaceFile(older, t.file());
         }},
        {"a copy of the database that went its own way",
         [](LeftoverLogTest& t) {
             writeDocsAndClose(t.file(), QStringLiteral("registros"), 20);
             // From this copy on the two files share a past and any identity stored in it. Then
             // they part: 'propios' is added here, d20 to d39 there.
             replaceFile(t.file(), t.otherFile());
             writeDocsAndClose(t.file(), QStringLiteral("propios"), 5);
             writeDocsAndClose(t.otherFile(), QStringLiteral("registros"), 10, 20);
             leaveLogOf(t.otherFile(), QStringLiteral("registros"), 10, 30);
             replaceFile(t.otherFile() + QStringLiteral("-wal"), t.file() + QStringLiteral("-wal"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QTemporaryDir* d : {&dir, &other})
            for (const QString& f : QDir(d->path()).entryList(QDir::Files))
                QFile::remove(QDir(d->path()).filePath(f));
        c.leave(*this);
        const QByteArray log = contentOf(file() + QStringLiteral("-wal"));
        const QByteArray data = contentOf(file());
        ASSERT_FALSE(log.isEmpty());
        platform::RepairNotices::take();

        // Tried twice because a refusal must leave things so that the next start is refused in the
        // same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto db2 = Database::openFile(file());
            try {
                run(db2->initialize());
                ADD_FAILURE() << "opened";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.code(), QLatin1String(errc::FailedPrecondition));
                // The message has to let a person act on it: it names the log and the two commands
                // to choose between.
                EXPECT_TRUE(e.message().contains(file() + QStringLiteral("-wal"))) << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QStringLiteral("kalvento-store apply-log")));
                EXPECT_TRUE(e.message().contains(QStringLiteral("kalvento-store set-aside-log")));
            }
        }
        // Compared after both attempts have closed their database, so a change made on closing
        // would show up too.
        EXPECT_EQ(contentOf(file() + QStringLiteral("-wal")), log);
        EXPECT_EQ(contentOf(file()), data);
        EXPECT_TRUE(setAside(dir.path()).isEmpty());
        const QList<platform::RepairNotice> notices = platform::RepairNotices::take();
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.first().kind, platform::RepairNotice::Kind::LeftoverLogHeld);
        // Nothing was moved, so setAsideAs gives the path where the log still lies.
        EXPECT_EQ(notices.first().setAsideAs, file() + QStringLiteral("-wal"));
    }
}

// A log another process is writing right now is its own: looking at it as a
// leftover would take it away from under that process.
TEST_F(LeftoverLogTest, ALogInUseIsLeftAlone)
{
    // Stays open to the end of the test, which keeps the log in use and on disk.
    auto first = Database::openFile(file());
    run(first->doc(QStringLiteral("registros/a")).set({{QStringLiteral("v"), i64(1)}}));
    ASSERT_TRUE(QFile::exists(file() + QStringLiteral("-wal")));
    auto second = Database::openFile(file());
    // The document was committed through the log, so finding it shows that the second connection
    // joined that log.
    EXPECT_EQ(run(second->collection(QStringLiteral("registros")).count()), 1);
    run(second->doc(QStringLiteral("registros/b")).set({{QStringLiteral("v"), i64(2)}}));
    // The same in the other direction: if the two no longer shared one log, the first would miss
    // this document.
    EXPECT_EQ(run(first->collection(QStringLiteral("registros")).count()), 2);
    EXPECT_TRUE(setAside(dir.path()).isEmpty());
}

// An empty database file is a new one only in a folder the program never
// used; beside its other data it is a file that lost its content, and a fresh
// schema written over it would hide that.
TEST_F(LeftoverLogTest, AnEmptyFileBesideTheProgramsDataIsDamagedAndKept)
{
    struct Case {
        const char* name;
        const char* sibling;  // "" none; a trailing '/' makes a folder
        bool damaged;
    };
    const Case cases[] = {
        {"preferences", "preferences.ini", true},
        {"accounts", "accounts.json", true},
        {"the running program's lock", "kalvento.lock", true},
        {"stored files", "storage/", true},
        {"its own write-ahead log", "kalvento.db-wal", true},
        {"nothing else: a new install", "", false},
        {"an unrelated file", "notes.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, since what lies beside the file decides the result.
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("kalvento.db"));
        // Opening for writing creates a file of zero bytes, and the temporary object closes it at
        // once.
        QFile(db).open(QIODevice::WriteOnly);
        const QString sibling = QString::fromLatin1(c.sibling);
        if (sibling.endsWith(QLatin1Char('/')))
            QDir(folder.path()).mkpath(sibling);
        else if (!sibling.isEmpty()) {
            QFile f(folder.filePath(sibling));
            f.open(QIODevice::WriteOnly);
            // One byte makes no usable log even for the -wal sibling, so that case rests on the
            // file being there.
            f.write("x");
        }
        auto opened = Database::openFile(db);
        if (c.damaged) {
            try {
                // The refusal is expected from initialize; openFile stands outside the try and has
                // to succeed.
                run(opened->initialize());
                ADD_FAILURE() << "opened";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.code(), QLatin1String(errc::DataLoss));
                EXPECT_TRUE(e.message().contains(db)) << e.message().toStdString();
            }
            // Still zero bytes, so the refusal came before a schema was written to the file.
            EXPECT_EQ(QFileInfo(db).size(), 0);
        } else {
            run(opened->doc(QStringLiteral("c/d")).set({{QStringLiteral("v"), i64(1)}}));
            EXPECT_TRUE(run(opened->doc(QStringLiteral("c/d")).get()).exists());
            // A second connection meets the file while the first one keeps
            // its schema in the log: in use, not damaged.
            auto again = Database::openFile(db);
            EXPECT_TRUE(run(again->doc(QStringLiteral("c/d")).get()).exists());
        }
    }
}

#include "platform/store/sqlite_document_store.h"

#include "platform/clock/clock.h"
#include "platform/notices/repair_notices.h"
#include "platform/store/document_writes.h"
#include "platform/store/leftover_log.h"
#include "platform/store/query_matcher.h"
#include "platform/store/query_sql_walker.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_indexes.h"
#include "platform/store/store_values.h"
#include "platform/store/store_worker.h"
#include "platform/store/value_codec.h"

#include <sodium.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QRandomGenerator>
#include <QResource>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>
#include <mutex>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cloud {

namespace {

constexpr const char* kFormatTag = "kalvento-documents-1";
// How kv_key orders values. Index entries made under another one no longer
// match their rows: a file that records another is re-indexed once.
constexpr const char* kKeyOrder = "utf8-map-keys";

// The empty file the build makes (SqliteDocumentStore::writeEmptyFile),
// carried as a resource, and the identity it is made with: a new file is a
// copy with an identity of its own in that one's place.
constexpr const char* kEmptyFileResource = ":/store/empty.kvdb";
constexpr const char* kEmptyFileId = "0000000000000000000000000000000e";

constexpr const char* kTablesSql = "CREATE TABLE IF NOT EXISTS documents("
                                   " id INTEGER PRIMARY KEY,"
                                   " path TEXT NOT NULL UNIQUE,"
                                   " parent TEXT NOT NULL,"
                                   " collection TEXT NOT NULL,"
                                   " data TEXT NOT NULL,"
                                   " version INTEGER NOT NULL,"
                                   " update_time INTEGER NOT NULL);"
                                   "CREATE INDEX IF NOT EXISTS kvs_scope ON documents(collection, parent, path);"
                                   "CREATE TABLE IF NOT EXISTS store_meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;";

QString codeForSqlite(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PROTOCOL:
        return QString::fromLatin1(errc::Unavailable);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QString::fromLatin1(errc::DataLoss);
    case SQLITE_FULL:
        return QStringLiteral("resource-exhausted");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QString::fromLatin1(errc::PermissionDenied);
    case SQLITE_CONSTRAINT:
        return QString::fromLatin1(errc::FailedPrecondition);
    default:
        return QString::fromLatin1(errc::Internal);
    }
}

// The sort key of a JSON value as SQLite's json_type/json_extract see it.
void kvKeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* type = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    QByteArray key;
    try {
        switch (type[0]) {
        case 'n':
            key = codec::sortKey(nullValue());
            break;  // null
        case 't':
            if (type[1] == 'r')
                key = codec::sortKey(QVariant(true));
            else {  // text
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
                key.reserve(sqlite3_value_bytes(argv[1]) + 1);
                key.append(char(codec::RankString));
                key.append(text, sqlite3_value_bytes(argv[1]));
            }
            break;
        case 'f':
            key = codec::sortKey(QVariant(false));
            break;
        case 'i':
            key = codec::sortKey(QVariant::fromValue<qint64>(sqlite3_value_int64(argv[1])));
            break;
        case 'r':
            key = codec::sortKey(QVariant(sqlite3_value_double(argv[1])));
            break;
        default: {  // array, object
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
            key = codec::sortKey(codec::decodeValue(text, sqlite3_value_bytes(argv[1])));
        }
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return;
    }
    sqlite3_result_blob(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

int createFunctions(sqlite3* db)
{
    return sqlite3_create_function_v2(db, "kv_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      &kvKeyFunction, nullptr, nullptr, nullptr);
}

// Identifiers of our own constants (collection names of the index list),
// checked before they appear in SQL text.
bool isPlainIdentifier(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    return true;
}

QString literalKeyExpression(const QString& fieldPath)
{
    const QString jp = codec::jsonPath(fieldPath.split(QLatin1Char('.')));
    QString quoted = jp;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("kv_key(json_type(data,'%1'),json_extract(data,'%1'))").arg(quoted);
}

QString indexName(const IndexDefinition& def)
{
    QString base = QString::fromLatin1(def.collection) + (def.group ? QStringLiteral("_g_") : QStringLiteral("_"))
                   + def.fields.join(QLatin1Char('_'));
    base.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("kv_") + base;
}

// Holds one bound value of a compiled query.
struct Bound {
    enum Kind { Text, Blob, Int } kind = Text;
    QByteArray bytes;
    qint64 number = 0;
};

struct CompiledQuery {
    QString sql;
    sqlite3_stmt* stmt = nullptr;  // prepared for the connection's cache
    QList<Bound> params;
    bool reverse = false;
};

// The file is left as it is: the person decides what to do with it.
StoreError damagedFile(const QString& path, const QString& detail)
{
    return StoreError(QString::fromLatin1(errc::DataLoss),
                      QStringLiteral("El archivo de datos %1 no es una base de datos de Kalvento o está "
                                     "dañado; se ha dejado intacto. Para empezar con datos nuevos, "
                                     "muévelo a otra carpeta (o indica otra carpeta de datos con "
                                     "KALVENTO_DATA_DIR) y vuelve a abrir Kalvento. Detalle: %2")
                          .arg(path, detail));
}

}  // namespace

struct SqliteDocumentStore::Private {
    QString path;
    sqlite3* db = nullptr;
    // Why an opening begun ahead (startOpening) failed, for the next job
    // that needs the file to answer with; touched only where the jobs run.
    std::exception_ptr failedAhead;
    QHash<QString, sqlite3_stmt*> statements;
    // A query shape's SQL text and its prepared statement (one of
    // `statements`, forgotten with them).
    struct ShapePlan {
        QString sql;
        sqlite3_stmt* stmt = nullptr;
    };
    QHash<QString, ShapePlan> shapes;
    std::function<void(const ChangeNotice&)> onChange;
    std::unique_ptr<QTimer> settleTimer;
    int settleStep = 0;
    bool watching = false;
    std::unique_ptr<QFileSystemWatcher> watcher;
    int turnFd = -1;  // holds the transaction turn (an flock on FILE-txturn)
    int turnProbeFd = -1;  // looks whether someone holds it
    qint64 dataVersion = -1;
    QSet<QString> indexedCollections;
    QHash<QString, QSet<QString>> indexedFields;  // collection -> fields with a literal expression
    // The connection and everything above it that touches it live on the
    // worker's thread; the members below belong to the owner thread.
    detail::StoreWorker worker;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // false once the store is going
    bool pollInFlight = false;
    // Work the owner thread runs itself stops when it passes this moment.
    std::chrono::steady_clock::time_point hereDeadline;
    int checkpointDue = 0;  // the log's pages after a commit made here that filled it
    // The thread's own connection for the checkpoints that commits made on
    // the owner thread leave to it, and whether one is on its way.
    sqlite3* checkpointDb = nullptr;
    std::atomic<bool> checkpointAsked{false};

    // The header of the log's shared index as SQLite keeps it in memory
    // shared by every connection to the file: any commit, of any process,
    // changes it. A look that found the index as it was after the last look
    // at the file (ours, or a commit of our own with nobody else's in
    // between) needs no job on the store's thread.
    using LogHeader = std::array<quint32, 12>;
    std::atomic<const quint32*> logIndex{nullptr};  // mapped by the connection, set on the worker
    std::atomic<bool> watchingAtomic{false};  // `watching`, for the worker
    std::mutex lookedMutex;
    LogHeader lookedHeader{};
    bool lookedKnown = false;  // under lookedMutex, as lookedHeader

    ~Private()
    {
        close();
        if (turnFd >= 0)
            ::close(turnFd);
        if (turnProbeFd >= 0)
            ::close(turnProbeFd);
    }

    // The turn is an advisory lock on a file next to the database, so the
    // system drops it with a process that dies holding it.
    int openTurnFile()
    {
        if (path == QLatin1String(":memory:"))
            return -1;
        const QByteArray file = (path + QStringLiteral("-txturn")).toLocal8Bit();
        return ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }

    void close()
    {
        if (checkpointDb)
            sqlite3_close_v2(checkpointDb);
        checkpointDb = nullptr;
        forgetLastLook();
        logIndex = nullptr;  // unmapped with the connection
        for (sqlite3_stmt* s : std::as_const(statements))
            sqlite3_finalize(s);
        statements.clear();
        shapes.clear();
        if (db) {
            detail::noteConnectionClosed(db);
            sqlite3_close_v2(db);
        }
        db = nullptr;
    }

    // Copies the whole log into the file and empties it, waiting at most
    // `patience` for readers of older states (and another copy under way)
    // to finish; what they still hold stays for a later copy.
    void emptyLog(std::chrono::milliseconds patience)
    {
        if (!db || path == QLatin1String(":memory:"))
            return;
        sqlite3_busy_timeout(db, int(patience.count()));
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db, 5000);
    }

    // Work the owner thread runs itself (StoreWorker::borrow) must leave
    // its event loop free: it gives up after kHereBudget and never waits
    // for another connection's lock, and then runs on the store's thread,
    // where it may take as long as it needs. Whatever fails here is tried
    // there again: a commit that fails has rolled back, and the thread's
    // attempt gives the error its caller sees.
    static constexpr std::chrono::microseconds kHereBudget{2000};
    static int overBudget(void* self)
    {
        return std::chrono::steady_clock::now() >= static_cast<Private*>(self)->hereDeadline ? 1 : 0;
    }
    template <class F> auto guarded(F&& work) -> decltype(work())
    {
        if (!worker.borrowed())
            return work();
        if (!db)
            throw detail::RunOnThread{};  // opening may take long
        hereDeadline = std::chrono::steady_clock::now() + kHereBudget;
        sqlite3_progress_handler(db, 500, &overBudget, this);
        sqlite3_busy_timeout(db, 0);
        struct Restore {
            Private* self;
            ~Restore()
            {
                sqlite3_progress_handler(self->db, 0, nullptr, nullptr);
                sqlite3_busy_timeout(self->db, 5000);
                if (const int pages = std::exchange(self->checkpointDue, 0))
                    self->checkpointOnThread(pages);
            }
        } restore{this};
        try {
            return work();
        } catch (...) {
            throw detail::RunOnThread{};
        }
    }

    // A query may run here; one declared to cover many rows would seldom
    // finish within the budget, and its rows read here would be thrown
    // away: it runs on the thread, and this thread waits for it as long as
    // it would have tried it here, so that a short one still comes back
    // with whatever this turn hands back.
    template <class T> static void placeQuery(detail::JobAwaiter<T>& job, const QuerySpec& query)
    {
        if (query.manyRows)
            job.waitHere(kHereBudget);
        else
            job.mayRunHere();
    }

    // SQLite's own checkpoint of a full log, except in a commit made on the
    // owner thread: the thread does it after.
    static constexpr int kLogPagesToCopy = 1000;
    static int walFilled(void* self, sqlite3* db, const char* name, int pages)
    {
        auto* p = static_cast<Private*>(self);
        if (pages < kLogPagesToCopy)
            return SQLITE_OK;
        if (p->worker.borrowed())
            p->checkpointDue = pages;
        else
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // The copy runs on a connection of the thread's own, so the owner may
    // go on writing through `db` meanwhile instead of waiting for the copy.
    // One at a time: a commit that fills the log while one runs asks again
    // with the next commit. The log starts over only once a copy has caught
    // up with it; when writes come faster than that and the log keeps
    // growing, the copy runs on `db` instead, which holds the next writes
    // back until it is done.
    static constexpr int kLogPagesHoldingWrites = 2 * kLogPagesToCopy;
    void checkpointOnThread(int pages)
    {
        const auto onDb = [this] {
            detail::StoreWorker::Job job;
            job.run = [this] {
                if (db)
                    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            };
            worker.post(std::move(job));
        };
        if (pages >= kLogPagesHoldingWrites)
            return onDb();
        if (checkpointAsked.exchange(true))
            return;
        detail::StoreWorker::Job job;
        job.aside = true;
        job.run = [this, onDb] {
            if (!checkpointBeside())
                onDb();
            checkpointAsked = false;
        };
        worker.post(std::move(job));
    }
    // On the thread; touches neither `db` nor what hangs on it. False when
    // no connection of its own could be opened.
    bool checkpointBeside()
    {
        if (!checkpointDb) {
            sqlite3* c = nullptr;
            const QByteArray file = path.toUtf8();
            const bool opened =
                sqlite3_open_v2(file.constData(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
                && createFunctions(c) == SQLITE_OK;
            // A connection finds the file in write-ahead mode with its first
            // read; a checkpoint before that would find no log to copy.
            if (!opened || sqlite3_busy_timeout(c, 5000) != SQLITE_OK
                || sqlite3_exec(c, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK
                || sqlite3_exec(c, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close_v2(c);
                return false;
            }
            checkpointDb = c;
        }
        sqlite3_wal_checkpoint_v2(checkpointDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return true;
    }

    // On the worker: the index as SQLite maps it for this connection (the
    // VFS's own mapping, so that no other handle on the file is opened: a
    // closed handle would drop the process's locks on it).
    bool readLogHeader(LogHeader& out)
    {
        const quint32* index = logIndex.load(std::memory_order_acquire);
        if (!index && db && path != QLatin1String(":memory:")) {
            sqlite3_file* file = nullptr;
            void volatile* region = nullptr;
            if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file
                && file->pMethods && file->pMethods->iVersion >= 2
                && file->pMethods->xShmMap(file, 0, 32768, 0, &region) == SQLITE_OK && region) {
                index = static_cast<const quint32*>(const_cast<const void*>(region));
                logIndex.store(index, std::memory_order_release);
            }
        }
        return copyLogHeader(index, out);
    }
    // Any thread: a copy that a writer may tear, which then only differs.
    static bool copyLogHeader(const quint32* index, LogHeader& out)
    {
        if (!index)
            return false;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = __atomic_load_n(index + i, __ATOMIC_RELAXED);
        return true;
    }
    void noteLastLook(const std::optional<LogHeader>& header)
    {
        std::lock_guard lock(lookedMutex);
        lookedKnown = header.has_value();
        if (header)
            lookedHeader = *header;
    }
    void forgetLastLook()
    {
        noteLastLook(std::nullopt);
    }
    // On the owner thread: true when no commit reached the file since the
    // last look that left nothing unreported.
    bool logUnchangedSinceLastLook()
    {
        LogHeader now;
        if (!copyLogHeader(logIndex.load(std::memory_order_acquire), now))
            return false;
        std::lock_guard lock(lookedMutex);
        return lookedKnown && now == lookedHeader;
    }
    // On the worker, right after a commit of ours: the index is taken as
    // looked at when no other connection committed since the last look (its
    // change must still be reported). Never throws: the commit is done.
    void noteOwnCommit() noexcept
    {
        if (!watchingAtomic.load(std::memory_order_relaxed))
            return forgetLastLook();
        try {
            // The header first: another commit that lands after it moves the
            // data version too, or else changes the header seen later.
            LogHeader header;
            if (readLogHeader(header) && readDataVersion() == dataVersion)
                return noteLastLook(header);
        } catch (...) {}
        forgetLastLook();
    }

    [[noreturn]] void fail(int rc, const QString& what)
    {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        throw StoreError(codeForSqlite(rc), what + QStringLiteral(": ") + detail);
    }

    void exec(const char* sql)
    {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
            sqlite3_free(err);
            throw StoreError(codeForSqlite(rc), msg);
        }
    }

    sqlite3_stmt* prepare(const QString& sql)
    {
        auto it = statements.constFind(sql);
        if (it != statements.cend())
            return it.value();
        sqlite3_stmt* stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        const int rc =
            sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("Consulta no válida"));
        statements.insert(sql, stmt);
        return stmt;
    }

    void open()
    {
        if (db)
            return;
        if (std::exception_ptr failure = std::exchange(failedAhead, nullptr))
            std::rethrow_exception(failure);
        const auto opening = detail::lockStoreOpening();
        if (!path.isEmpty() && path != QLatin1String(":memory:"))
            checkBeforeOpening();
        const QByteArray file = path.toUtf8();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
        if (db)
            detail::noteConnectionOpened(path, db);
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            close();
            throw StoreError(codeForSqlite(rc),
                             QStringLiteral("No se puede abrir la base de datos %1: %2").arg(path, msg));
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        rc = createFunctions(db);
        try {
            if (rc != SQLITE_OK)
                fail(rc, QStringLiteral("kv_key"));
            const QString storedSchema = checkFileIsOurs();
            if (path != QLatin1String(":memory:")) {
                exec("PRAGMA journal_mode=WAL");
                sqlite3_wal_hook(db, &walFilled, this);
            }
            exec("PRAGMA synchronous=NORMAL");
            // Reads go through memory maps and a larger page cache instead of
            // one system call per page.
            exec("PRAGMA cache_size=-32768");
            exec("PRAGMA mmap_size=1073741824");
            exec("PRAGMA temp_store=MEMORY");
            // The tables and indexes are made or changed only when the file
            // was made by a store that declared other ones (or none).
            const QList<QPair<QString, QString>> indexes = planIndexes();
            const QString schema = schemaVersion(indexes);
            if (storedSchema != schema)
                createSchema(indexes, schema, newFileIdentity(), false);
            keepFileIdentity();
            keepKeyOrder();
            dataVersion = readDataVersion();
        } catch (const StoreError& e) {
            close();
            if (e.code() == QLatin1String(errc::DataLoss))
                throw damagedFile(path, e.message());
            throw;
        }
    }

    // What lies next to the file is looked at before SQLite sees it: an
    // empty file beside the program's other data lost its content (SQLite
    // would take it for a new one), and a leftover log written for another
    // file must not be applied to this one.
    void checkBeforeOpening()
    {
        detail::LeftoverCheck leftovers(path);
        if (leftovers.emptyBesideProgramData())
            throw damagedFile(path,
                              QStringLiteral("el archivo está vacío y la carpeta guarda otros datos de Kalvento"));
        if (!QFileInfo::exists(path))
            buildNewFile();
        const detail::LeftoverLog log = leftovers.lookAtLog();
        switch (log.outcome) {
        case detail::LeftoverLog::Outcome::Applies:
            break;
        case detail::LeftoverLog::Outcome::SetAside:
            platform::RepairNotices::post({platform::RepairNotice::Kind::ForeignLogSetAside, log.movedTo, {}});
            break;
        case detail::LeftoverLog::Outcome::NotMoved:
            throw StoreError(QString::fromLatin1(errc::PermissionDenied),
                             QStringLiteral("El registro de cambios %1-wal no pertenece a la base de datos y no se "
                                            "pudo apartar; no se abre para no aplicarlo. Detalle: %2")
                                 .arg(path, log.reason));
        case detail::LeftoverLog::Outcome::Held:
            platform::RepairNotices::post(
                {platform::RepairNotice::Kind::LeftoverLogHeld, path + QStringLiteral("-wal"), {}});
            throw StoreError(QString::fromLatin1(errc::FailedPrecondition),
                             QStringLiteral("No se puede saber si el registro de cambios %1-wal pertenece a la base "
                                            "de datos: no se ha aplicado ni movido, y la base de datos no se abre "
                                            "hasta que se decida con kalvento-store apply-log (aplicarlo) o "
                                            "kalvento-store set-aside-log (apartarlo sin aplicarlo). Detalle: %2")
                                 .arg(path, log.reason));
        }
    }

    // The mark a commit leaves in store_meta: the mark of the commit before
    // it, then a new random one of its own. A leftover log is this file's
    // continuation only when the file's mark is one its commits left or the
    // one its first commit found: a copy of the same database that went its
    // own way, or a file put back from an older copy, carries another.
    static QByteArray nextCommitMark(const QByteArray& previous)
    {
        const quint64 own = QRandomGenerator::global()->generate64();
        QByteArray mark =
            previous.size() == 2 * int(sizeof own) ? previous.right(sizeof own) : QByteArray(sizeof own, '\0');
        mark.append(reinterpret_cast<const char*>(&own), sizeof own);
        return mark;
    }

    // A random identity recorded in the file. Every commit rewrites the
    // store_meta page, so every transaction in the file's log carries it:
    // that is how a leftover log is known to be this file's.
    static QByteArray newFileIdentity()
    {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    }

    // Rebuilds the expression indexes of a file whose entries were made with
    // another order of keys (or with no recorded order: a new file's are
    // empty). A file that cannot be written is left as it is.
    void keepKeyOrder()
    {
        if (path == QLatin1String(":memory:"))
            return;
        sqlite3_stmt* stmt = nullptr;
        QByteArray stored;
        if (sqlite3_prepare_v2(db, "SELECT value FROM store_meta WHERE key='key-order'", -1, &stmt, nullptr)
                == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            stored = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (stored == kKeyOrder)
            return;
        QStringList names;
        if (sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'kv\\_%' ESCAPE '\\'",
                               -1, &stmt, nullptr)
            == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        bool done = true;
        for (const QString& name : std::as_const(names))
            if (isPlainIdentifier(name))
                done = done
                       && sqlite3_exec(db, QStringLiteral("REINDEX %1").arg(name).toUtf8().constData(), nullptr,
                                       nullptr, nullptr)
                              == SQLITE_OK;
        done = done && sqlite3_exec(db, keyOrderRecord().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_exec(db, done ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    }

    static QByteArray keyOrderRecord()
    {
        return QByteArray("INSERT INTO store_meta(key, value) VALUES('key-order', '") + kKeyOrder
               + "') ON CONFLICT(key) DO UPDATE SET value=excluded.value";
    }

    // Files made before identities were kept get one; a file that cannot be
    // written keeps working without.
    void keepFileIdentity()
    {
        if (path == QLatin1String(":memory:"))
            return;
        sqlite3_stmt* stmt = nullptr;
        bool present = false;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM store_meta WHERE key='file-id'", -1, &stmt, nullptr) == SQLITE_OK)
            present = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        if (present)
            return;
        const QByteArray sql =
            "INSERT OR IGNORE INTO store_meta(key, value) VALUES('file-id', '" + newFileIdentity() + "')";
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }

    // A new database is built whole under a name of its own, with no journal
    // and no disk sync per step, then synced once and put in place under its
    // real name only if nothing is there yet. A start cut short leaves a
    // stray building file, never a half-made database; two processes making
    // the same new file share the first one put in place. Anything that goes
    // wrong here leaves the making to the ordinary open, and its errors.
    void buildNewFile()
    {
        static std::atomic<int> serial{0};
        const QByteArray building =
            QFile::encodeName(QStringLiteral("%1.new-%2-%3").arg(path).arg(::getpid()).arg(serial++));
        const auto removeBuilding = [&building] {
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                ::unlink((building + suffix).constData());
        };
        removeBuilding();
        const bool built = copyEmptyFile(building, newFileIdentity()) || makeEmptyFile(building, newFileIdentity());
        const auto sync = [](const QByteArray& name, int flags) {
            const int fd = ::open(name.constData(), flags | O_CLOEXEC);
            if (fd < 0)
                return false;
            const bool synced = ::fsync(fd) == 0;
            ::close(fd);
            return synced;
        };
        if (built && sync(building, O_RDONLY)) {
            // A hard link puts it in place only where no file is yet; where the
            // file system has no hard links, a rename does, unless one came.
            const QByteArray target = QFile::encodeName(path);
            if (::link(building.constData(), target.constData()) != 0 && errno != EEXIST && !QFileInfo::exists(path))
                ::rename(building.constData(), target.constData());
            sync(QFile::encodeName(QFileInfo(path).absolutePath()), O_RDONLY | O_DIRECTORY);
        }
        removeBuilding();
    }

    // Makes the tables, indexes and records of a new, empty file at `file`
    // through SQLite, with `fileId` as its identity. Its indexes are empty,
    // so they hold no entry made under another order of keys: the order is
    // recorded with them.
    bool makeEmptyFile(const QByteArray& file, const QByteArray& fileId)
    {
        bool built = false;
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
                == SQLITE_OK
            && createFunctions(db) == SQLITE_OK) {
            try {
                exec("PRAGMA journal_mode=OFF");
                exec("PRAGMA synchronous=OFF");
                const QList<QPair<QString, QString>> indexes = planIndexes();
                createSchema(indexes, schemaVersion(indexes), fileId, true);
                // Recorded in the file: every later connection works through
                // the write-ahead log.
                exec("PRAGMA journal_mode=WAL");
                built = true;
            } catch (const StoreError&) {}
        }
        close();
        return built;
    }

    // Writes the empty file the build made with makeEmptyFile (a resource
    // of the program) at `file`, with `fileId` in place of the identity it
    // was made with: the same bytes SQLite would write, without parsing
    // the schema's statements on the way. False where the program carries
    // no such file or it is not as expected.
    static bool copyEmptyFile(const QByteArray& file, const QByteArray& fileId)
    {
        const QResource empty(QString::fromLatin1(kEmptyFileResource));
        if (!empty.isValid())
            return false;
        const QByteArray bytes = empty.uncompressedData();
        const QByteArrayView marker(kEmptyFileId);
        const qsizetype at = bytes.indexOf(marker);
        if (at < 0 || bytes.indexOf(marker, at + 1) >= 0 || fileId.size() != marker.size()
            || !bytes.startsWith("SQLite format 3"))
            return false;
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const auto writeAll = [fd](const char* data, qsizetype size) {
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size_t(size));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                data += n;
                size -= n;
            }
            return true;
        };
        const qsizetype after = at + marker.size();
        const bool written = writeAll(bytes.constData(), at) && writeAll(fileId.constData(), fileId.size())
                             && writeAll(bytes.constData() + after, bytes.size() - after);
        return ::close(fd) == 0 && written;
    }

    // Reads the schema before anything writes, so that a file that is not a
    // database, is damaged or belongs to another program is left as it is.
    // Returns the schema version the file records ("" for a new file).
    QString checkFileIsOurs()
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("Lectura del esquema"));
        QStringList tables;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            fail(rc, QStringLiteral("Lectura del esquema"));
        if (tables.isEmpty())
            return {};
        if (!tables.contains(QStringLiteral("documents")) || !tables.contains(QStringLiteral("store_meta")))
            throw StoreError(QString::fromLatin1(errc::DataLoss),
                             QStringLiteral("el archivo es una base de datos de otro programa"));
        rc = sqlite3_prepare_v2(db, "SELECT value FROM store_meta WHERE key='format'", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("Lectura del formato"));
        QString format;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            format = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (format != QLatin1String(kFormatTag))
            throw StoreError(QString::fromLatin1(errc::DataLoss),
                             QStringLiteral("formato de datos desconocido \"%1\"").arg(format));
        QString schema;
        rc = sqlite3_prepare_v2(db, "SELECT value FROM store_meta WHERE key='schema'", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("Lectura del esquema"));
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
            schema = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return schema;
    }

    // The expression indexes the store declares, as (name, CREATE INDEX
    // statement); notes which collections and fields they cover.
    QList<QPair<QString, QString>> planIndexes()
    {
        QList<QPair<QString, QString>> out;
        indexedCollections.clear();
        indexedFields.clear();
        for (const IndexDefinition& def : storeIndexes()) {
            const QString collection = QString::fromLatin1(def.collection);
            if (!isPlainIdentifier(collection))
                continue;
            QStringList columns;
            if (!def.group)
                columns << QStringLiteral("parent");
            bool ok = true;
            for (const QString& f : def.fields) {
                for (const QString& seg : f.split(QLatin1Char('.')))
                    ok = ok && isPlainIdentifier(seg);
                columns << literalKeyExpression(f);
            }
            if (!ok)
                continue;
            columns << QStringLiteral("path");
            const QString name = indexName(def);
            indexedCollections.insert(collection);
            for (const QString& f : def.fields)
                indexedFields[collection].insert(f);
            out.append({name, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON documents(%2) WHERE collection='%3'")
                                  .arg(name, columns.join(QLatin1Char(',')), collection)});
        }
        return out;
    }

    // Names the tables and indexes this build of the store declares: any
    // change to them gives another version.
    // The same SHA-256 as ever, from libsodium: Qt's own took a quarter of
    // a million instructions over these few kilobytes at every opening.
    static QString schemaVersion(const QList<QPair<QString, QString>>& indexes)
    {
        crypto_hash_sha256_state hash;
        crypto_hash_sha256_init(&hash);
        const auto add = [&hash](QByteArrayView bytes) {
            crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<unsigned long long>(bytes.size()));
        };
        add(kTablesSql);
        for (const auto& index : indexes)
            add(index.second.toUtf8());
        QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
        crypto_hash_sha256_final(&hash, reinterpret_cast<unsigned char*>(digest.data()));
        return QString::fromLatin1(digest.toHex().left(32));
    }

    // `newFile`: every index is made here, empty, under the current order
    // of keys, which is recorded with them.
    void createSchema(const QList<QPair<QString, QString>>& indexes, const QString& schema, const QByteArray& fileId,
                      bool newFile)
    {
        exec("BEGIN IMMEDIATE");
        try {
            exec(kTablesSql);
            exec("INSERT OR IGNORE INTO store_meta(key, value) VALUES('format', 'kalvento-documents-1')");
            exec("INSERT OR IGNORE INTO store_meta(key, value) VALUES('seq', 0)");
            exec(("INSERT OR IGNORE INTO store_meta(key, value) VALUES('file-id', '" + fileId + "')").constData());
            if (newFile)
                exec(keyOrderRecord().constData());
            QSet<QString> wanted;
            for (const auto& [name, sql] : indexes) {
                wanted.insert(name);
                exec(sql.toUtf8().constData());
            }
            // Indexes dropped from the list go away.
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'kv\\_%' ESCAPE '\\'",
                               -1, &stmt, nullptr);
            QStringList stale;
            while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
                const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
                if (!wanted.contains(name) && isPlainIdentifier(name))
                    stale << name;
            }
            sqlite3_finalize(stmt);
            for (const QString& name : stale)
                exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(name).toUtf8().constData());
            sqlite3_stmt* version = nullptr;
            const int rc = sqlite3_prepare_v2(db,
                                              "INSERT INTO store_meta(key, value) VALUES('schema', ?1) "
                                              "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                                              -1, &version, nullptr);
            if (rc != SQLITE_OK)
                fail(rc, QStringLiteral("Esquema"));
            const QByteArray v = schema.toUtf8();
            sqlite3_bind_text(version, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            const int stepped = sqlite3_step(version);
            sqlite3_finalize(version);
            if (stepped != SQLITE_DONE)
                fail(stepped, QStringLiteral("Esquema"));
            exec("COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Called only between operations, when no cached statement is in use.
    void trimStatementCache()
    {
        if (statements.size() <= 256)
            return;
        for (sqlite3_stmt* s : std::as_const(statements))
            sqlite3_finalize(s);
        statements.clear();
        shapes.clear();
    }

    qint64 readDataVersion()
    {
        sqlite3_stmt* stmt = prepare(QStringLiteral("PRAGMA data_version"));
        qint64 v = -1;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            v = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        return v;
    }

    // The values are bound where they are, without a copy: every caller
    // clears the bindings before `params` goes.
    void bind(sqlite3_stmt* stmt, const QList<Bound>& params)
    {
        for (int i = 0; i < params.size(); ++i) {
            const Bound& b = params[i];
            switch (b.kind) {
            case Bound::Text:
                sqlite3_bind_text(stmt, i + 1, b.bytes.constData(), int(b.bytes.size()), SQLITE_STATIC);
                break;
            case Bound::Blob:
                sqlite3_bind_blob(stmt, i + 1, b.bytes.constData(), int(b.bytes.size()), SQLITE_STATIC);
                break;
            case Bound::Int:
                sqlite3_bind_int64(stmt, i + 1, b.number);
                break;
            }
        }
    }

    // ---- query compilation ----

    // SQLite's dialect of the statement: values bound as ?n, keys as blobs,
    // field values read with the JSON functions; an indexed field is read by
    // the exact text of its index expression so that the index serves.
    class Builder : public QuerySqlWalker {
    public:
        Builder(Private* owner, const QuerySpec& q, bool writeSql) : QuerySqlWalker(q, writeSql), self(owner)
        {
            // Scope, a value or two per filter, the limit: one allocation.
            params.reserve(3 + 2 * q.filters.size());
        }

        CompiledQuery compile(bool countOnly)
        {
            const QuerySpec& q = query();
            if (!q.collectionGroup && !q.parentPath.isEmpty())
                paths::checkedDocumentPath(q.parentPath);
            checkNameValues(q);
            // The collection and field names are part of the shape: a known
            // shape's names were checked when its SQL was written.
            if (writesSql())
                paths::checkSegment(q.collectionId);
            QStringList scope;
            if (literalCollection() && isPlainIdentifier(q.collectionId)) {
                if (writesSql())
                    scope << QStringLiteral("collection = '%1'").arg(q.collectionId);
            } else {
                const QString c = bindText(q.collectionId);
                if (writesSql())
                    scope << QStringLiteral("collection = %1").arg(c);
            }
            if (!q.collectionGroup) {
                const QString p = bindText(q.parentPath);
                if (writesSql())
                    scope << QStringLiteral("parent = %1").arg(p);
            }
            const Clauses clauses = walk(std::move(scope));
            CompiledQuery out;
            const QString limit = param({Bound::Int, {}, q.limit});
            if (!writesSql()) {
            } else if (countOnly) {
                out.sql = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM documents WHERE %1 LIMIT %2)")
                              .arg(clauses.where.join(QLatin1String(" AND ")), limit);
            } else {
                out.sql =
                    QStringLiteral(
                        "SELECT path, data, version, update_time FROM documents WHERE %1 ORDER BY %2 LIMIT %3")
                        .arg(clauses.where.join(QLatin1String(" AND ")), clauses.orderBy.join(QLatin1Char(',')), limit);
            }
            out.params = std::move(params);
            out.reverse = clauses.reverse;
            return out;
        }

    protected:
        QString bindText(const QString& s) override
        {
            return param({Bound::Text, s.toUtf8(), 0});
        }
        QString bindKey(const QByteArray& b) override
        {
            return param({Bound::Blob, b, 0});
        }
        QString rankKey(int rank) const override
        {
            return QStringLiteral("x'%1'").arg(rank, 2, 16, QLatin1Char('0'));
        }
        QString fieldKey(const QString& field) override
        {
            if (literalField(field))
                return writesSql() ? literalKeyExpression(field) : QString();  // a name of ours
            const QString p = bindText(codec::jsonPath(segments(field)));
            return writesSql() ? QStringLiteral("kv_key(json_type(data,%1),json_extract(data,%1))").arg(p) : QString();
        }
        QString pathKey(const QString& path) const override
        {
            return QStringLiteral("kv_key('text',%1)").arg(path);
        }
        // The field's JSON path: json_type and json_each read the value.
        QString arrayOperand(const QString& field) override
        {
            return bindText(codec::jsonPath(segments(field)));
        }
        QString arrayHolds(const QString& path, const QString& keys) const override
        {
            return QStringLiteral("json_type(data,%1)='array' AND EXISTS(SELECT 1 FROM json_each(data,%1) AS je "
                                  "WHERE kv_key(je.type, je.value) IN (%2))")
                .arg(path, keys);
        }
        QString matchesNothing() const override
        {
            return QStringLiteral("0");
        }
        QString groupPath() const override
        {
            return QStringLiteral("replace(path,'/',char(1))");
        }

    private:
        QString param(Bound b)
        {
            params.append(std::move(b));
            return writesSql() ? QStringLiteral("?%1").arg(params.size()) : QString();
        }
        bool literalCollection() const
        {
            return self->indexedCollections.contains(query().collectionId);
        }
        bool literalField(const QString& field) const
        {
            const auto fields = self->indexedFields.constFind(query().collectionId);
            return fields != self->indexedFields.cend() && fields->contains(field) && literalCollection();
        }
        QStringList segments(const QString& field) const
        {
            return writesSql() ? paths::checkedFieldPath(field) : paths::fieldSegments(field);
        }

        Private* self;
        QList<Bound> params;
    };

    // What decides the text of a query's SQL, apart from its bound values.
    static QString queryShape(const QuerySpec& q, bool countOnly)
    {
        QString k;
        k.reserve(96);
        k += QLatin1Char(countOnly ? 'c' : 's');
        k += QLatin1Char(q.collectionGroup ? 'g' : 'p');
        k += q.collectionId;
        for (const FieldFilter& f : q.filters) {
            k += QChar(0x1F);
            k += f.field;
            k += QChar(0x1E);
            k += QChar(ushort('a' + int(f.op)));
            switch (f.op) {
            case FilterOp::Less:
            case FilterOp::LessOrEqual:
            case FilterOp::Greater:
            case FilterOp::GreaterOrEqual:
                k += QChar(ushort(0x100 + codec::typeRank(f.value)));  // one character per rank
                break;
            case FilterOp::In:
            case FilterOp::NotIn:
            case FilterOp::ArrayContainsAny: {
                const QVariantList list = f.value.toList();
                k += QString::number(list.size());
                for (const QVariant& v : list)
                    if (isNullValue(v)) {
                        k += QLatin1Char('n');
                        break;
                    }
                break;
            }
            default:
                break;
            }
        }
        for (const OrderBy& o : q.orderBy) {
            k += QChar(0x1D);
            k += o.field;
            k += QLatin1Char(o.descending ? 'd' : 'a');
        }
        k += QChar(0x1C);
        k += QLatin1Char(q.limitToLast ? 'l' : 'f');
        k += QLatin1Char(q.limit >= 0 ? 'n' : '-');
        for (const std::optional<QueryCursor>* c : {&q.startAt, &q.endAt}) {
            k += QChar(0x1B);
            if (*c) {
                k += QLatin1Char((*c)->inclusive ? 'i' : 'x');
                k += QString::number((*c)->values.size());
            }
        }
        return k;
    }

    // A query of a shape compiled before only gathers its bound values and
    // runs the statement prepared for the shape: writing and looking up the
    // SQL text is most of a small query's own work.
    CompiledQuery compile(const QuerySpec& q, bool countOnly)
    {
        const QString shape = queryShape(q, countOnly);
        const auto known = shapes.constFind(shape);
        const bool writeSql = known == shapes.cend();
        Builder b(this, q, writeSql);
        CompiledQuery out = b.compile(countOnly);
        if (!writeSql) {
            out.sql = known->sql;
            out.stmt = known->stmt;
        } else {
            out.stmt = prepare(out.sql);
            if (shapes.size() >= 256)
                shapes.clear();
            shapes.insert(shape, {out.sql, out.stmt});
        }
        return out;
    }

    StoredDocument rowToDocument(sqlite3_stmt* stmt)
    {
        StoredDocument doc;
        doc.path = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                     sqlite3_column_bytes(stmt, 0));
        doc.data = codec::decodeDocument(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                         sqlite3_column_bytes(stmt, 1));
        doc.version = sqlite3_column_int64(stmt, 2);
        doc.updateTimeMicros = sqlite3_column_int64(stmt, 3);
        return doc;
    }

    QList<StoredDocument> runSelect(sqlite3_stmt* stmt, const QList<Bound>& params, qsizetype expectedRows = 0)
    {
        bind(stmt, params);
        QList<StoredDocument> out;
        out.reserve(expectedRows);
        int rc;
        try {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                out.append(rowToDocument(stmt));
        } catch (...) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            throw;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE)
            fail(rc, QStringLiteral("Lectura"));
        return out;
    }

    std::optional<StoredDocument> readDocument(const QString& docPath)
    {
        sqlite3_stmt* stmt =
            prepare(QStringLiteral("SELECT path, data, version, update_time FROM documents WHERE path = ?1"));
        QList<StoredDocument> rows = runSelect(stmt, {{Bound::Text, docPath.toUtf8(), 0}});
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    }

    qint64 readVersion(const QString& docPath)
    {
        sqlite3_stmt* stmt = prepare(QStringLiteral("SELECT version FROM documents WHERE path = ?1"));
        const QList<Bound> params{{Bound::Text, docPath.toUtf8(), 0}};
        bind(stmt, params);
        qint64 v = 0;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            v = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc, QStringLiteral("Lectura"));
        return v;
    }

    void step(sqlite3_stmt* stmt, const QList<Bound>& params, const char* what)
    {
        bind(stmt, params);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            fail(rc, QString::fromLatin1(what));
    }

    void begin()
    {
        // busy_timeout already waits for another writer; a few more tries
        // cover a writer that holds the lock for longer.
        for (int attempt = 0;; ++attempt) {
            const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                return;
            if ((rc & 0xff) != SQLITE_BUSY || attempt >= 3)
                fail(rc, QStringLiteral("La base de datos está ocupada"));
        }
    }

    // Returns the new state of every document written (version 0: deleted).
    QList<StoredDocument> commit(const QList<WriteOp>& writes, const QList<ReadVersion>& reads, qint64 now)
    {
        for (const WriteOp& op : writes) {
            paths::checkedDocumentPath(op.path);
            writes::validate(op);
        }
        begin();
        QStringList touched;
        QList<StoredDocument> written;
        try {
            for (const ReadVersion& r : reads)
                if (readVersion(r.path) != r.version)
                    throw StoreError(QString::fromLatin1(errc::Aborted),
                                     QStringLiteral("El documento %1 cambió durante la transacción").arg(r.path));
            QHash<QString, std::optional<QVariantMap>> pending;
            // Documents that are exactly the data of a set or create
            // validated above (same path, same map): validate measured their
            // size then, so a second measure cannot fail.
            QSet<QString> measured;
            for (const WriteOp& op : writes) {
                std::optional<QVariantMap> existing;
                auto it = pending.constFind(op.path);
                if (it != pending.cend()) {
                    existing = it.value();
                } else if (op.kind != WriteOp::Kind::Set && op.kind != WriteOp::Kind::Delete) {
                    if (auto stored = readDocument(op.path))
                        existing = stored->data;
                }
                if (it == pending.cend())
                    touched << op.path;
                std::optional<QVariantMap> result = writes::apply(existing, op, now);
                if ((op.kind == WriteOp::Kind::Set || op.kind == WriteOp::Kind::Create) && result
                    && result->isSharedWith(op.data))
                    measured.insert(op.path);
                else
                    measured.remove(op.path);
                pending.insert(op.path, std::move(result));
            }
            sqlite3_stmt* seqRead =
                prepare(QStringLiteral("SELECT key, value FROM store_meta WHERE key IN ('seq', 'commit')"));
            qint64 seq = 0;
            QByteArray mark;
            int read = SQLITE_ROW;
            while ((read = sqlite3_step(seqRead)) == SQLITE_ROW) {
                const QByteArray key(reinterpret_cast<const char*>(sqlite3_column_text(seqRead, 0)));
                if (key == "seq")
                    seq = sqlite3_column_int64(seqRead, 1);
                else if (sqlite3_column_type(seqRead, 1) == SQLITE_BLOB)
                    mark = QByteArray(static_cast<const char*>(sqlite3_column_blob(seqRead, 1)),
                                      sqlite3_column_bytes(seqRead, 1));
            }
            sqlite3_reset(seqRead);
            // A read cut short (the owner thread's time ran out in it) would
            // number the documents from 0 again: versions seen before would
            // come back, and a transaction that read one would not see the
            // change.
            if (read != SQLITE_DONE)
                fail(read, QStringLiteral("Escritura"));
            sqlite3_stmt* upsert = prepare(QStringLiteral(
                "INSERT INTO documents(path, parent, collection, data, version, update_time) VALUES(?1,?2,?3,?4,?5,?6) "
                "ON CONFLICT(path) DO UPDATE SET data=excluded.data, version=excluded.version, "
                "update_time=excluded.update_time"));
            sqlite3_stmt* remove = prepare(QStringLiteral("DELETE FROM documents WHERE path = ?1"));
            for (const QString& p : std::as_const(touched)) {
                const std::optional<QVariantMap>& result = pending[p];
                if (!result) {
                    step(remove, {{Bound::Text, p.toUtf8(), 0}}, "Borrado");
                    written.append({p, {}, 0, now});
                    continue;
                }
                const QString collectionPath = paths::parentOf(p);
                if (!measured.contains(p))
                    writes::checkedDocumentSize(p, *result);
                const QByteArray json = codec::encodeDocument(*result);
                step(upsert,
                     {{Bound::Text, p.toUtf8(), 0},
                      {Bound::Text, paths::parentOf(collectionPath).toUtf8(), 0},
                      {Bound::Text, paths::lastSegment(collectionPath).toUtf8(), 0},
                      {Bound::Text, json, 0},
                      {Bound::Int, {}, ++seq},
                      {Bound::Int, {}, now}},
                     "Escritura");
                written.append({p, *result, seq, now});
            }
            sqlite3_stmt* seqWrite =
                prepare(QStringLiteral("INSERT INTO store_meta(key, value) VALUES('seq', ?1), ('commit', ?2) "
                                       "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
            step(seqWrite, {{Bound::Int, {}, seq}, {Bound::Blob, nextCommitMark(mark), 0}}, "Escritura");
            exec("COMMIT");
        } catch (...) {
            // Nothing may cut the rollback short.
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return written;
    }

    void notify(const ChangeNotice& notice)
    {
        if (onChange)
            onChange(notice);
    }

    // On the worker: whether another connection changed the file since the
    // last look.
    bool externalChangeSeen()
    {
        if (!db)
            return false;
        LogHeader header;
        const bool known = readLogHeader(header);
        const qint64 v = readDataVersion();
        noteLastLook(known && v >= 0 ? std::optional<LogHeader>(header) : std::nullopt);
        if (v == dataVersion)
            return false;
        dataVersion = v;
        return true;
    }

    // The work of each operation, run on the worker.
    std::optional<StoredDocument> getDocumentJob(const QString& docPath)
    {
        open();
        return readDocument(paths::checkedDocumentPath(docPath));
    }

    QList<StoredDocument> queryJob(const QuerySpec& query)
    {
        open();
        trimStatementCache();
        const CompiledQuery c = compile(query, false);
        // A small limit is room enough for the rows; a large one is not
        // taken at its word.
        const qsizetype expected = query.limit >= 0 ? std::min<qsizetype>(query.limit, 64) : 0;
        QList<StoredDocument> rows = runSelect(c.stmt, c.params, expected);
        if (c.reverse)
            std::reverse(rows.begin(), rows.end());
        return rows;
    }

    qint64 countJob(const QuerySpec& query)
    {
        open();
        trimStatementCache();
        const CompiledQuery c = compile(query, true);
        sqlite3_stmt* stmt = c.stmt;
        bind(stmt, c.params);
        qint64 n = 0;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (rc != SQLITE_ROW)
            fail(rc, QStringLiteral("Recuento"));
        return n;
    }

    ChangeNotice commitJob(const QList<WriteOp>& writes, const QList<ReadVersion>& reads, qint64 now)
    {
        open();
        ChangeNotice notice;
        if (writes.isEmpty() && reads.isEmpty())
            return notice;
        notice.documents = commit(writes, reads, now);
        noteOwnCommit();
        for (const StoredDocument& doc : std::as_const(notice.documents))
            notice.paths << doc.path;
        return notice;
    }

    // On the owner thread. Our own commit moves data_version for other
    // connections only, so the poll will not report it again.
    void announce(const ChangeNotice& notice)
    {
        if (*alive && !notice.paths.isEmpty())
            notify(notice);
    }

    // On the owner thread: one look at a time for other processes' changes.
    void pollSoon()
    {
        if (pollInFlight || !*alive || logUnchangedSinceLastLook())
            return;
        pollInFlight = true;
        auto seen = std::make_shared<bool>(false);
        std::shared_ptr<bool> living = alive;
        detail::StoreWorker::Job job;
        job.run = [this, seen] {
            try {
                *seen = externalChangeSeen();
            } catch (const std::exception&) {
                // A failed look is repeated at the next tick.
            }
        };
        job.deliver = [this, seen, living] {
            if (!*living)
                return;
            pollInFlight = false;
            if (*seen)
                notify({{}, true, {}});
        };
        worker.post(std::move(job));
    }
};

namespace {
std::atomic<bool> g_ownThread{true};
}  // namespace

void SqliteDocumentStore::setDefaultOwnThread(bool ownThread)
{
    g_ownThread = ownThread;
}

bool SqliteDocumentStore::defaultOwnThread()
{
    return g_ownThread;
}

SqliteDocumentStore::SqliteDocumentStore(QString filePath) : d(std::make_unique<Private>())
{
    d->worker.setInline(!g_ownThread);
    d->path = std::move(filePath);
}

bool SqliteDocumentStore::writeEmptyFile(const QString& filePath)
{
    if (QFileInfo::exists(filePath))
        return false;
    Private maker;
    maker.path = filePath;
    return maker.makeEmptyFile(QFile::encodeName(filePath), kEmptyFileId);
}

SqliteDocumentStore::~SqliteDocumentStore()
{
    *d->alive = false;
    d->settleTimer.reset();
    d->watcher.reset();
    Private* p = d.get();
    // Queued writes are carried out and queued reads refused before the
    // connection closes on its own thread.
    d->worker.stop([p] { p->close(); });
}

void SqliteDocumentStore::registerFunctions(sqlite3* db)
{
    const int rc = createFunctions(db);
    if (rc != SQLITE_OK)
        throw StoreError(codeForSqlite(rc), QStringLiteral("kv_key: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

const QString& SqliteDocumentStore::filePath() const
{
    return d->path;
}

void SqliteDocumentStore::startOpening()
{
    Private* p = d.get();
    if (p->worker.runsInline())
        return;
    detail::StoreWorker::Job job;
    job.run = [p] {
        try {
            p->open();
        } catch (...) {
            p->failedAhead = std::current_exception();
        }
    };
    p->worker.post(std::move(job));
}

void SqliteDocumentStore::openNow()
{
    Private* p = d.get();
    p->worker.runAndWait([p] { p->open(); });
}

std::optional<StoredDocument> SqliteDocumentStore::getDocumentNow(const QString& path)
{
    Private* p = d.get();
    return p->worker.runAndWait([p, &path] { return p->getDocumentJob(path); });
}

QList<StoredDocument> SqliteDocumentStore::runQueryNow(const QuerySpec& query)
{
    Private* p = d.get();
    return p->worker.runAndWait([p, &query] { return p->queryJob(query); });
}

qint64 SqliteDocumentStore::runCountNow(const QuerySpec& query)
{
    Private* p = d.get();
    return p->worker.runAndWait([p, &query] { return p->countJob(query); });
}

void SqliteDocumentStore::commitNow(const QList<WriteOp>& writes, const QList<ReadVersion>& reads)
{
    Private* p = d.get();
    const qint64 now = platform::Clock::current().nowMicros();
    const ChangeNotice notice = p->worker.runAndWait([&] { return p->commitJob(writes, reads, now); });
    p->announce(notice);
}

QList<StoredDocument> SqliteDocumentStore::allDocuments(const QString& underPath)
{
    Private* d = this->d.get();
    return d->worker.runAndWait([d, &underPath] {
        d->open();
        if (underPath.isEmpty()) {
            return d->runSelect(
                d->prepare(QStringLiteral("SELECT path, data, version, update_time FROM documents ORDER BY path")), {});
        }
        paths::splitChecked(underPath);
        const QByteArray lo = (underPath + QLatin1Char('/')).toUtf8();
        const QByteArray hi = (underPath + QLatin1Char('0')).toUtf8();  // '0' follows '/'
        return d->runSelect(d->prepare(QStringLiteral("SELECT path, data, version, update_time FROM documents "
                                                      "WHERE path = ?1 OR (path >= ?2 AND path < ?3) ORDER BY path")),
                            {{Bound::Text, underPath.toUtf8(), 0}, {Bound::Text, lo, 0}, {Bound::Text, hi, 0}});
    });
}

namespace {

// SQLite's integrity check on a connection; {"ok"} when sound.
QStringList integrityLines(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    QStringList lines;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        lines << QString::fromUtf8(sqlite3_errstr(rc));
    return lines;
}

// Copies the whole log into the file as SQLite alone would: "" when done,
// else what stopped it.
QString copyLogIntoFile(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr);
    int busy = 0;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        busy = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return busy ? QStringLiteral("another connection is reading") : QString();
}

// Opens the file as SQLite alone would, applying whatever log lies beside it.
sqlite3* openApplyingLog(const QString& file)
{
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK || createFunctions(db) != SQLITE_OK) {
        const QString why = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw StoreError(codeForSqlite(rc), QStringLiteral("No se puede abrir %1: %2").arg(file, why));
    }
    sqlite3_busy_timeout(db, 5000);
    // A connection finds the file in write-ahead mode, and the log, with its
    // first read.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return db;
}

// Held while the operator's choice runs: nobody else connects meanwhile.
void requireLeftoverLog(const detail::LeftoverCheck& check, const QString& filePath)
{
    if (!check.unused())
        throw StoreError(
            QString::fromLatin1(errc::Unavailable),
            QStringLiteral("La base de datos %1 está abierta en otro programa; ciérralo primero").arg(filePath));
    if (!QFileInfo::exists(filePath + QStringLiteral("-wal")))
        throw StoreError(QString::fromLatin1(errc::NotFound),
                         QStringLiteral("No hay registro de cambios %1-wal").arg(filePath));
}

}  // namespace

QStringList SqliteDocumentStore::integrityCheck()
{
    Private* d = this->d.get();
    return d->worker.runAndWait([d] {
        d->open();
        return integrityLines(d->db);
    });
}

void SqliteDocumentStore::applyLeftoverLog(const QString& filePath)
{
    const auto opening = detail::lockStoreOpening();
    {
        detail::LeftoverCheck leftovers(filePath);
        requireLeftoverLog(leftovers, filePath);
        // A log that does not fit the file leaves it damaged once copied in:
        // it is tried on a copy first, beside the file, where there is room.
        QTemporaryDir trial(QFileInfo(filePath).absoluteFilePath() + QStringLiteral(".apply-XXXXXX"));
        const QString copy = trial.filePath(QStringLiteral("trial.db"));
        if (!trial.isValid() || !QFile::copy(filePath, copy)
            || !QFile::copy(filePath + QStringLiteral("-wal"), copy + QStringLiteral("-wal")))
            throw StoreError(QStringLiteral("resource-exhausted"),
                             QStringLiteral("No se pudo copiar %1 para probar el registro de cambios").arg(filePath));
        // Checked once the log is in the copied file: while it is only in the
        // log, SQLite reads as many pages as the file's header names, and a
        // log that does not fit may go unseen.
        sqlite3* trialDb = openApplyingLog(copy);
        const QString stopped = copyLogIntoFile(trialDb);
        const QStringList problems = stopped.isEmpty() ? integrityLines(trialDb) : QStringList{stopped};
        sqlite3_close_v2(trialDb);
        if (problems != QStringList{QStringLiteral("ok")})
            throw StoreError(QString::fromLatin1(errc::DataLoss),
                             QStringLiteral("Con el registro de cambios aplicado, la base de datos %1 quedaría dañada; "
                                            "no se ha cambiado nada. Detalle: %2")
                                 .arg(filePath, problems.join(QStringLiteral("; "))));
    }
    // SQLite's own connection cannot connect while the check holds its lock.
    sqlite3* db = openApplyingLog(filePath);
    const QString stopped = copyLogIntoFile(db);
    sqlite3_close_v2(db);
    if (!stopped.isEmpty())
        throw StoreError(QString::fromLatin1(errc::Unavailable),
                         QStringLiteral("El registro de cambios no se terminó de aplicar a %1; vuelve a intentarlo "
                                        "cuando ningún otro programa lo tenga abierto. Detalle: %2")
                             .arg(filePath, stopped));
}

QString SqliteDocumentStore::setLeftoverLogAside(const QString& filePath)
{
    const auto opening = detail::lockStoreOpening();
    detail::LeftoverCheck leftovers(filePath);
    requireLeftoverLog(leftovers, filePath);
    const QString aside = leftovers.setLogAside();
    if (aside.isEmpty())
        throw StoreError(QString::fromLatin1(errc::PermissionDenied),
                         QStringLiteral("No se pudo apartar el registro de cambios %1-wal").arg(filePath));
    return aside;
}

QString SqliteDocumentStore::explainQuery(const QuerySpec& query, bool counting)
{
    Private* d = this->d.get();
    return d->worker.runAndWait([d, &query, counting] {
        d->open();
        const CompiledQuery c = d->compile(query, counting);
        sqlite3_stmt* stmt = d->prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + c.sql);
        d->bind(stmt, c.params);
        QStringList lines{c.sql};
        while (sqlite3_step(stmt) == SQLITE_ROW)
            lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return lines.join(QLatin1Char('\n'));
    });
}

// Each operation runs on the worker; the coroutine resumes on the owner's
// event loop. Nothing here touches the store after the wait: a store
// destroyed meanwhile has carried out or refused the job already. The
// awaited jobs are named locals: GCC 12 destroys temporaries of a co_await
// expression twice.
QCoro::Task<> SqliteDocumentStore::open()
{
    Private* p = d.get();
    detail::JobAwaiter<bool> job(p->worker, false, [p] {
        p->open();
        return true;
    });
    co_await job;
}

QCoro::Task<std::optional<StoredDocument>> SqliteDocumentStore::getDocument(QString path)
{
    Private* p = d.get();
    detail::JobAwaiter<std::optional<StoredDocument>> job(
        p->worker, false, [p, path] { return p->guarded([&] { return p->getDocumentJob(path); }); });
    job.mayRunHere();
    co_return co_await job;
}

QCoro::Task<QList<StoredDocument>> SqliteDocumentStore::runQuery(QuerySpec query)
{
    Private* p = d.get();
    detail::JobAwaiter<QList<StoredDocument>> job(
        p->worker, false, [p, query] { return p->guarded([&] { return p->queryJob(query); }); });
    p->placeQuery(job, query);
    co_return co_await job;
}

QCoro::Task<std::any> SqliteDocumentStore::runQueryShaped(QuerySpec query, RowShaper shape)
{
    Private* p = d.get();
    detail::JobAwaiter<std::any> job(
        p->worker, false, [p, query, shape] { return p->guarded([&] { return shape(p->queryJob(query)); }); });
    p->placeQuery(job, query);
    co_return co_await job;
}

bool SqliteDocumentStore::answersOnLaterTurn() const
{
    // Inline, a job is handed back before its call returns.
    return !d->worker.runsInline();
}

QCoro::Task<qint64> SqliteDocumentStore::runCount(QuerySpec query)
{
    Private* p = d.get();
    detail::JobAwaiter<qint64> job(p->worker, false,
                                   [p, query] { return p->guarded([&] { return p->countJob(query); }); });
    job.mayRunHere();
    co_return co_await job;
}

QCoro::Task<qint64> SqliteDocumentStore::runCountOfMany(QuerySpec query)
{
    Private* p = d.get();
    detail::JobAwaiter<qint64> job(p->worker, false, [p, query] { return p->countJob(query); });
    co_return co_await job;
}

QCoro::Task<> SqliteDocumentStore::commit(QList<WriteOp> writes, QList<ReadVersion> reads)
{
    Private* p = d.get();
    const qint64 now = platform::Clock::current().nowMicros();
    std::shared_ptr<bool> living = p->alive;
    // A few documents are written where the call is made when the thread is
    // idle; a large batch always goes to the thread.
    const bool small = writes.size() <= 32;
    detail::JobAwaiter<ChangeNotice> job(
        p->worker, true,
        [p, writes, reads, now] { return p->guarded([&] { return p->commitJob(writes, reads, now); }); },
        [p, living](ChangeNotice& notice) {
            if (*living)
                p->announce(notice);
        });
    job.mayRunHere(small);
    co_await job;
}

QCoro::Task<> SqliteDocumentStore::checkpoint()
{
    Private* p = d.get();
    // Short: the store's other work waits behind it on the thread.
    detail::JobAwaiter<bool> job(p->worker, true, [p] {
        p->emptyLog(std::chrono::milliseconds(250));
        return true;
    });
    co_await job;
}

void SqliteDocumentStore::terminate()
{
    *d->alive = false;
    d->settleTimer.reset();
    d->watcher.reset();
    Private* p = d.get();
    d->worker.stop([p] {
        p->emptyLog(std::chrono::seconds(5));
        p->close();
    });
}

void SqliteDocumentStore::setChangeHandler(std::function<void(const ChangeNotice&)> handler)
{
    d->onChange = std::move(handler);
}

bool SqliteDocumentStore::takeTransactionTurn()
{
    if (d->turnFd < 0)
        d->turnFd = d->openTurnFile();
    if (d->turnFd < 0)
        return false;
    return ::flock(d->turnFd, LOCK_EX | LOCK_NB) == 0;
}

void SqliteDocumentStore::releaseTransactionTurn()
{
    if (d->turnFd >= 0)
        ::flock(d->turnFd, LOCK_UN);
}

bool SqliteDocumentStore::transactionTurnTaken()
{
    if (d->turnProbeFd < 0)
        d->turnProbeFd = d->openTurnFile();
    if (d->turnProbeFd < 0)
        return false;
    if (::flock(d->turnProbeFd, LOCK_SH | LOCK_NB) != 0)
        return true;
    ::flock(d->turnProbeFd, LOCK_UN);
    return false;
}

void SqliteDocumentStore::setWatchingExternalChanges(bool watching)
{
    if (!watching) {
        if (d->settleTimer)
            d->settleTimer->stop();
        d->watcher.reset();
        d->watching = false;
        d->watchingAtomic = false;
        return;
    }
    // Every new listener says so: only the first starts the watch, so a
    // change not looked at yet is never taken for old news.
    if (d->watching)
        return;
    d->watching = true;
    d->watchingAtomic = true;
    Private* priv = d.get();
    if (!d->settleTimer) {
        // A write of another process is seen when its log changes; the
        // change may become visible a moment after the last write to the
        // log, so a few more looks follow, further and further apart.
        d->settleTimer = std::make_unique<QTimer>();
        d->settleTimer->setSingleShot(true);
        QObject::connect(d->settleTimer.get(), &QTimer::timeout, [priv] {
            priv->pollSoon();
            if (++priv->settleStep < int(std::size(kExternalSettleMs)))
                priv->settleTimer->start(kExternalSettleMs[priv->settleStep]);
        });
    }
    if (!d->watcher && d->path != QLatin1String(":memory:")) {
        d->watcher = std::make_unique<QFileSystemWatcher>();
        const QString wal = d->path + QStringLiteral("-wal");
        auto watchLog = [priv, wal] {
            if (priv->watcher && !priv->watcher->files().contains(wal) && QFileInfo::exists(wal))
                priv->watcher->addPath(wal);
        };
        auto onChange = [priv, watchLog] {
            watchLog();  // the log comes and goes with the connections
            priv->pollSoon();
            priv->settleStep = 0;
            priv->settleTimer->start(kExternalSettleMs[0]);
        };
        QObject::connect(d->watcher.get(), &QFileSystemWatcher::fileChanged, onChange);
        QObject::connect(d->watcher.get(), &QFileSystemWatcher::directoryChanged, onChange);
        d->watcher->addPath(QFileInfo(d->path).absolutePath());
        watchLog();
    }
    // Changes from before the first look are not news.
    detail::StoreWorker::Job baseline;
    baseline.run = [priv] {
        try {
            if (priv->db)
                priv->dataVersion = priv->readDataVersion();
        } catch (const std::exception&) {}
    };
    d->worker.post(std::move(baseline));
}

}  // namespace cloud

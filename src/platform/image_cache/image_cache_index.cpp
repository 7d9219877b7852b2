/*
 * Keeps one row per cached address in an SQLite table and turns SQLite's result codes into plain
 * answers. A method prepares a statement, binds and steps it, and passes failures to check(),
 * which logs them and records damage in damaged_. On a closed index, queries come back empty or
 * zero. The class does not repair itself: its owner has to look at damaged() and start the file
 * again.
 */
#include "platform/image_cache/image_cache_index.h"

#include <sqlite3.h>

#include <QLoggingCategory>

#include <memory>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcIndex, "kalvento.imagecache")

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because utf8 is gone when this
// function returns. Parameters count from 1, while result columns count from 0.
void bindText(sqlite3_stmt* s, int i, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* s, int i)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
}

// Reads columns by position, so the SELECT lists in find() and leastRecentlyUsed() must keep this
// order.
ImageCacheIndex::Entry rowEntry(sqlite3_stmt* s)
{
    ImageCacheIndex::Entry e;
    e.url = columnText(s, 0);
    e.file = columnText(s, 1);
    e.size = sqlite3_column_int64(s, 2);
    e.fetchedMs = sqlite3_column_int64(s, 3);
    e.lastUsedMs = sqlite3_column_int64(s, 4);
    return e;
}

}  // namespace

ImageCacheIndex::ImageCacheIndex(QString path) : path_(std::move(path)) {}

ImageCacheIndex::~ImageCacheIndex()
{
    close();
}

bool ImageCacheIndex::open()
{
    close();
    damaged_ = false;
    const QByteArray file = path_.toUtf8();
    // SQLite usually hands out a connection even when opening fails, so the failure path has to
    // close it too.
    if (!check(sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr))) {
        damaged_ = true;
        close();
        return false;
    }
    // A statement that meets another connection's lock retries for up to 2000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(db_, 2000);
    // The index can always be rebuilt from nothing, so a commit need not wait
    // for the disk; WAL keeps readers of other processes out of the way.
    const bool ok = exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL")
        && exec("CREATE TABLE IF NOT EXISTS entries ("
                " url TEXT PRIMARY KEY NOT NULL,"
                " file TEXT NOT NULL,"
                " size INTEGER NOT NULL,"
                " fetched_ms INTEGER NOT NULL,"
                " last_used_ms INTEGER NOT NULL)")
        && exec("CREATE INDEX IF NOT EXISTS entries_last_used ON entries(last_used_ms)");
    if (!ok) {
        // Anything that stops the table from being read is treated as damage:
        // the cache only loses downloads it can fetch again.
        damaged_ = true;
        close();
        return false;
    }
    return true;
}

void ImageCacheIndex::close()
{
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool ImageCacheIndex::check(int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR. Other failures, such as a busy database, are logged but leave
    // damaged_ alone; only open() clears it.
    const int primary = rc & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR)
        damaged_ = true;
    qCWarning(lcIndex) << "image cache index:" << sqlite3_errstr(rc);
    return false;
}

bool ImageCacheIndex::exec(const char* sql)
{
    if (!db_)
        return false;
    return check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

// The caller owns the statement and wraps it in Statement, which finalizes it.
sqlite3_stmt* ImageCacheIndex::prepare(const char* sql)
{
    if (!db_)
        return nullptr;
    sqlite3_stmt* s = nullptr;
    if (!check(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr)))
        return nullptr;
    return s;
}

// An absent address and a failed query both give nullopt; damaged() tells whether the file is at
// fault.
std::optional<ImageCacheIndex::Entry> ImageCacheIndex::find(const QString& url)
{
    Statement s(prepare("SELECT url, file, size, fetched_ms, last_used_ms FROM entries WHERE url = ?1"));
    if (!s)
        return std::nullopt;
    bindText(s.get(), 1, url);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW)
        return rowEntry(s.get());
    check(rc);
    return std::nullopt;
}

bool ImageCacheIndex::put(const Entry& e)
{
    Statement s(prepare("INSERT OR REPLACE INTO entries (url, file, size, fetched_ms, last_used_ms)"
                        " VALUES (?1, ?2, ?3, ?4, ?5)"));
    if (!s)
        return false;
    bindText(s.get(), 1, e.url);
    bindText(s.get(), 2, e.file);
    sqlite3_bind_int64(s.get(), 3, e.size);
    sqlite3_bind_int64(s.get(), 4, e.fetchedMs);
    sqlite3_bind_int64(s.get(), 5, e.lastUsedMs);
    return check(sqlite3_step(s.get()));
}

// Deleting an address that has no row also counts as success.
bool ImageCacheIndex::remove(const QString& url)
{
    Statement s(prepare("DELETE FROM entries WHERE url = ?1"));
    if (!s)
        return false;
    bindText(s.get(), 1, url);
    return check(sqlite3_step(s.get()));
}

bool ImageCacheIndex::touch(const QList<QString>& urls, qint64 whenMs)
{
    if (urls.isEmpty())
        return true;
    if (!exec("BEGIN"))
        return false;
    Statement s(prepare("UPDATE entries SET last_used_ms = ?2 WHERE url = ?1"));
    bool ok = bool(s);
    for (const QString& url : urls) {
        if (!ok)
            break;
        // A statement that has been stepped must be reset before it takes new values. An address
        // without a row updates nothing and is no error.
        sqlite3_reset(s.get());
        bindText(s.get(), 1, url);
        sqlite3_bind_int64(s.get(), 2, whenMs);
        ok = check(sqlite3_step(s.get()));
    }
    // Finalized first, so no statement is still active when the transaction ends. One failed
    // update rolls back the whole batch.
    s.reset();
    return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

qint64 ImageCacheIndex::totalSize()
{
    // SUM over an empty table is NULL; COALESCE turns that into 0.
    Statement s(prepare("SELECT COALESCE(SUM(size), 0) FROM entries"));
    if (!s)
        return 0;
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(s.get(), 0);
    check(rc);
    return 0;
}

QList<ImageCacheIndex::Entry> ImageCacheIndex::leastRecentlyUsed(int limit)
{
    QList<Entry> out;
    Statement s(prepare("SELECT url, file, size, fetched_ms, last_used_ms FROM entries"
                        " ORDER BY last_used_ms ASC LIMIT ?1"));
    if (!s)
        return out;
    sqlite3_bind_int(s.get(), 1, limit);
    int rc;
    // An error part way ends the loop, and the rows read so far are still returned.
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        out.append(rowEntry(s.get()));
    check(rc);
    return out;
}

QList<QString> ImageCacheIndex::files()
{
    QList<QString> out;
    Statement s(prepare("SELECT file FROM entries"));
    if (!s)
        return out;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        out.append(columnText(s.get(), 0));
    check(rc);
    return out;
}

}  // namespace platform

#pragma once

#include "platform/export.h"

#include <QList>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// The on-disk index of the image cache, in an SQLite file of its own: which
// address is kept in which file, its size, when it was fetched and when it
// was last shown. Only the cache's own folder depends on it, so a damaged
// index can be thrown away and started again without touching other data.
class KALVENTO_EXPORT ImageCacheIndex {
public:
    struct Entry {
        QString url;
        QString file;          // a name inside the cache folder
        qint64 size = 0;
        qint64 fetchedMs = 0;  // milliseconds since the epoch
        qint64 lastUsedMs = 0;
    };

    explicit ImageCacheIndex(QString path);
    ~ImageCacheIndex();
    ImageCacheIndex(const ImageCacheIndex&) = delete;
    ImageCacheIndex& operator=(const ImageCacheIndex&) = delete;

    // Opens the file and creates the table when missing. False when the file
    // is not a usable index (damaged); damaged() then holds.
    bool open();
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Set once SQLite reported the file damaged or unreadable; the owner then
    // closes the index, deletes the file and opens a new one.
    bool damaged() const { return damaged_; }

    std::optional<Entry> find(const QString& url);
    bool put(const Entry& entry);
    bool remove(const QString& url);
    // Marks the addresses as shown at `whenMs`, in one transaction.
    bool touch(const QList<QString>& urls, qint64 whenMs);
    qint64 totalSize();
    // The entries shown longest ago first.
    QList<Entry> leastRecentlyUsed(int limit);
    QList<QString> files();

private:
    bool exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    bool check(int rc);

    QString path_;
    sqlite3* db_ = nullptr;
    bool damaged_ = false;
};

}  // namespace platform

#pragma once

#include "platform/image_cache/image_cache.h"
#include "platform/image_cache/image_cache_index.h"
#include "platform/image_cache/image_cache_settings.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace platform {

// How an address may be loaded: from the network (https, or http on this
// machine's loopback interface), from an allowed local folder, or not at all.
// A bare path is never a local file: a stored value that is not an address
// could otherwise name any file on the machine.
enum class ImageSource { Invalid, Network, LocalFile, StoredFile };
ImageSource classifyImageUrl(const QString& url, const QStringList& localFolders, QString* localPath = nullptr);

// The cache behind ImageCache: decoded images in memory (bounded by bytes),
// downloads kept under settings.folder with an SQLite index, least recently
// shown evicted past the disk budget. One download serves every caller of the
// same address; decoding runs on the cache's own worker threads and results
// come back on the event loop.
class NetworkImageCache final : public QObject, public ImageCache {
    Q_OBJECT

public:
    explicit NetworkImageCache(ImageCacheSettings settings, QObject* parent = nullptr);
    ~NetworkImageCache() override;

    QImage cachedImage(const QString& url, QSize size = {}) const override;
    ImageLoad* load(const QString& url, QSize size, ImageKind kind, QObject* parent) override;

    const ImageCacheSettings& settings() const
    {
        return settings_;
    }
    // Drops the decoded images, as a new start of the program would.
    void clearMemory();
    int downloadsInFlight() const;
    // The bytes the index accounts for; opens the index when needed.
    qint64 diskUsage();
    QString indexPath() const;

private:
    struct Waiter {
        QPointer<ImageLoad> handle;
        QSize size;
    };
    struct Job {
        quint64 id = 0;
        QString url;  // the cache's key: the address, and the owner of a stored file
        QString address;
        ImageKind kind = ImageKind::Photo;
        ImageSource source = ImageSource::Invalid;
        QString localPath;  // a local file, or the cached download
        bool fromDisk = false;  // localPath is a cache file
        QList<Waiter> waiters;
        QNetworkReply* reply = nullptr;
        QTimer* deadline = nullptr;
        QByteArray body;
        bool decoding = false;
    };
    struct Decoded;

    // The key an address is kept under.
    QString cacheKey(const QString& url, ImageSource source) const;
    void startJob(Job& job);
    void startDownload(Job& job);
    void fetchStored(Job& job);
    // The bytes from where they live: the network or the program's storage.
    void startFetch(Job& job);
    void decodeLater(Job& job, QByteArray bytes);
    void onDecoded(quint64 jobId, std::shared_ptr<Decoded> decoded);
    void onDownloadFinished(quint64 jobId);
    void failJob(const QString& url, ImageFailure failure, bool remember);
    void dropJob(const QString& url);
    void waiterGone(const QString& url);
    Job* jobFor(quint64 id);

    bool ensureIndex();
    void afterIndexUse();
    void rebuildIndex();
    void storeDownload(const QString& url, const QByteArray& bytes);
    void evictOverBudget(const QString& keep);
    void flushTouches();
    QString cacheFilePath(const QString& name) const;

    QNetworkAccessManager* network();

    ImageCacheSettings settings_;
    ImageCacheIndex index_;
    bool diskEnabled_ = true;
    qint64 diskTotal_ = -1;
    QStringList pendingTouches_;
    bool touchScheduled_ = false;

    QCache<QString, QImage> memory_;
    QHash<QString, std::pair<ImageFailure, qint64>> failures_;  // url -> failure, until (ms)
    QHash<QString, Job> jobs_;
    quint64 nextJobId_ = 1;

    QNetworkAccessManager* network_ = nullptr;
    QThreadPool decoders_;
};

}  // namespace platform

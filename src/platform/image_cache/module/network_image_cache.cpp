/*
 * Loads images from local files, the network or the program's storage, keeping decoded copies in
 * memory and fetched bytes on disk. Callers who want the same key share one Job: load() creates
 * it, startJob() looks on disk, startFetch() gets what is missing, decodeLater() decodes on a
 * worker thread and onDecoded() hands out the result. A job can be dropped at any wait, so later
 * steps find it again by id. Workers handle only bytes and images; the index, job table and memory
 * cache stay with the object's own thread.
 */
#include "platform/image_cache/module/network_image_cache.h"

#include "platform/map/map_settings.h"
#include "platform/net/loopback_host.h"
#include "platform/storage/file_storage.h"

#include "platform/app_info/data_location.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

const QString kIndexName = QStringLiteral("index.sqlite");
constexpr int kMaxRedirects = 5;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// One address has a separate entry for each decoded size, such as "a.png#64x48". An empty size
// means the whole image and uses the bare key.
QString memoryKey(const QString& url, QSize size)
{
    return size.isEmpty() ? url
                          : url + QLatin1Char('#') + QString::number(size.width()) + QLatin1Char('x')
                                + QString::number(size.height());
}

// Plain http is accepted only for a loopback host. Redirect targets go through this same test.
bool isNetworkUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme() == QLatin1String("https")
           || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
}

// Matches the SHA-256 names storeDownload() gives: 64 lowercase hex digits. A name read from the
// index or the folder must pass before its file is opened or deleted, so it can never hold a path
// separator.
bool isCacheFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(name).hasMatch();
}

bool acceptedFormat(const QByteArray& format)
{
    static const QList<QByteArray> formats = {"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    return formats.contains(format.toLower());
}

QString failureText(const ImageFailure& f)
{
    return f.detail.isEmpty() ? f.code : f.code + QStringLiteral(": ") + f.detail;
}

}  // namespace

ImageSource classifyImageUrl(const QString& text, const QStringList& localFolders, QString* localPath)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return ImageSource::Invalid;
    if (isNetworkUrl(url))
        return ImageSource::Network;
    if (url.scheme() == kStoredFileScheme)
        return storedFilePath(text).isEmpty() ? ImageSource::Invalid : ImageSource::StoredFile;
    if (url.scheme() != QLatin1String("file") || !url.host().isEmpty() || url.hasFragment())
        return ImageSource::Invalid;
    // The storage marks each new version of a file with "?v=<number>" (the
    // address changes, so no stale copy shows); any other query is refused.
    static const QRegularExpression version(QStringLiteral("^v=[0-9]{1,20}$"));
    if (url.hasQuery() && !version.match(url.query(QUrl::FullyEncoded)).hasMatch())
        return ImageSource::Invalid;
    // A local file is shown only when it really lies inside an allowed folder
    // once links are resolved, so neither ".." nor a planted link leads out.
    const QString real = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (real.isEmpty())
        return ImageSource::Invalid;
    for (const QString& folder : localFolders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash makes the match end at a folder boundary: with root "/data/img",
        // "/data/img2/a.png" is not inside.
        if (!root.isEmpty() && real.startsWith(root + QLatin1Char('/'))) {
            if (localPath)
                *localPath = real;
            return ImageSource::LocalFile;
        }
    }
    return ImageSource::Invalid;
}

// What one worker hands back. When failure is set, images may still hold sizes decoded before it,
// and onDecoded() ignores them.
struct NetworkImageCache::Decoded {
    QList<std::pair<QSize, QImage>> images;
    std::optional<ImageFailure> failure;
    QByteArray downloaded;  // bytes to keep on disk once they proved to be an image
};

namespace {

// Reads one image scaled down to cover `size`, refusing formats we do not
// show and pictures whose decoded pixels would exceed the limit.
QImage decodeOne(const QByteArray& bytes, QSize size, qint64 maxPixels, ImageFailure* failure)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is judged by the bytes, so a misleading file name or address ending does not
    // matter.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead() || !acceptedFormat(reader.format())) {
        *failure = {QStringLiteral("not-an-image"), QString()};
        return {};
    }
    const QSize whole = reader.size();
    if (!whole.isValid()) {
        *failure = {QStringLiteral("not-an-image"), QStringLiteral("no size")};
        return {};
    }
    // Checked from the header before any pixels are decoded. The product is taken in 64 bits so
    // large sides cannot overflow; with the default limit 8000x5000 just passes and 8001x5000 is
    // refused.
    if (qint64(whole.width()) * whole.height() > maxPixels) {
        *failure = {QStringLiteral("too-large"), QStringLiteral("%1x%2 pixels").arg(whole.width()).arg(whole.height())};
        return {};
    }
    if (!size.isEmpty()) {
        // The larger ratio makes the result cover the wanted size on both sides. A 4000x3000
        // picture for 200x200 has ratios 0.05 and 0.067, so it is read at 267x200. A ratio of 1 or
        // more leaves the picture whole, as nothing is scaled up.
        const double scale = std::max(double(size.width()) / whole.width(), double(size.height()) / whole.height());
        if (scale < 1.0)
            reader.setScaledSize(
                QSize(std::max(1, qRound(whole.width() * scale)), std::max(1, qRound(whole.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull())
        *failure = {QStringLiteral("not-an-image"), reader.errorString()};
    return image;
}

}  // namespace

NetworkImageCache::NetworkImageCache(ImageCacheSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), index_(QDir(settings_.folder).filePath(kIndexName))
{
    // Costs are counted in KiB, so the default 64 MiB gives 65536.
    memory_.setMaxCost(std::max<qint64>(1, settings_.memoryBudgetBytes / 1024));
    decoders_.setMaxThreadCount(2);
    decoders_.setExpiryTimeout(5000);
    qRegisterMetaType<platform::ImageFailure>();
}

NetworkImageCache::~NetworkImageCache()
{
    // Decoders post their results to this object; none may outlive it.
    decoders_.waitForDone();
    for (Job& job : jobs_) {
        if (job.reply) {
            // abort() emits finished() at once, so the reply is disconnected first to keep
            // onDownloadFinished() from running during destruction.
            job.reply->disconnect(this);
            job.reply->abort();
        }
    }
    jobs_.clear();
    // Last chance to save the use times, while the index is still open.
    flushTouches();
}

QString NetworkImageCache::indexPath() const
{
    return QDir(settings_.folder).filePath(kIndexName);
}

QString NetworkImageCache::cacheFilePath(const QString& name) const
{
    return QDir(settings_.folder).filePath(name);
}

QString NetworkImageCache::cacheKey(const QString& url, ImageSource source) const
{
    QString key = url.trimmed();
    // Stored files get a digest of the current identity in their key, so another identity finds
    // neither the memory nor the disk copy. The index holds the digest and not the identity
    // itself. The same key also names jobs and remembered failures.
    if (source == ImageSource::StoredFile && settings_.storedFilesOwner) {
        const QByteArray owner = settings_.storedFilesOwner().toUtf8();
        key += QStringLiteral("#owner=")
               + QString::fromLatin1(QCryptographicHash::hash(owner, QCryptographicHash::Sha256).toHex().left(32));
    }
    return key;
}

QImage NetworkImageCache::cachedImage(const QString& url, QSize size) const
{
    // The class of the address is needed only to build the same key load() uses. A miss starts no
    // load.
    const ImageSource source = classifyImageUrl(url, settings_.localFolders);
    if (const QImage* image = memory_.object(memoryKey(cacheKey(url, source), size)))
        return *image;
    return {};
}

// Remembered failures go as well, so a failed address may be asked again at once. Running jobs and
// the disk cache are left alone.
void NetworkImageCache::clearMemory()
{
    memory_.clear();
    failures_.clear();
}

int NetworkImageCache::downloadsInFlight() const
{
    // Only network downloads have a reply; stored-file fetches and jobs being decoded are not
    // counted.
    return int(std::count_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.reply != nullptr; }));
}

qint64 NetworkImageCache::diskUsage()
{
    if (!ensureIndex())
        return 0;
    return diskTotal_;
}

ImageLoad* NetworkImageCache::load(const QString& url, QSize size, ImageKind kind, QObject* parent)
{
    auto* handle = new ImageLoad(parent);
    // The caller may delete the handle before a queued answer runs; the guard then reads null and
    // nothing is emitted.
    const QPointer<ImageLoad> guard(handle);
    // Answers known at once are still queued, so the caller has the handle and can connect to it
    // before a signal comes.
    auto failLater = [guard](ImageFailure failure) {
        QMetaObject::invokeMethod(
            guard,
            [guard, failure] {
                if (guard)
                    emit guard->failed(failure);
            },
            Qt::QueuedConnection);
    };

    QString localPath;
    const ImageSource source = classifyImageUrl(url, settings_.localFolders, &localPath);
    if (source == ImageSource::Invalid || (source == ImageSource::StoredFile && !settings_.storedFiles)) {
        failLater({QStringLiteral("invalid-url"), QString()});
        return handle;
    }
    const QString key = cacheKey(url, source);
    if (auto it = failures_.find(key); it != failures_.end()) {
        // The second value is the time until which the failure holds. Until then callers get the
        // same failure again without a new fetch.
        if (it->second > nowMs()) {
            failLater(it->first);
            return handle;
        }
        failures_.erase(it);
    }
    if (const QImage* image = memory_.object(memoryKey(key, size))) {
        const QImage copy = *image;
        QMetaObject::invokeMethod(
            handle,
            [guard, copy] {
                if (guard)
                    emit guard->finished(copy);
            },
            Qt::QueuedConnection);
        return handle;
    }

    // Connected only for handles that wait on a job; the answers above have nothing to cancel.
    connect(handle, &QObject::destroyed, this, [this, key] { waiterGone(key); });
    auto it = jobs_.find(key);
    if (it != jobs_.end()) {
        // decodeLater() collects the sizes when decoding starts, so a caller who joins during the
        // fetch still gets its own size.
        it->waiters.append({guard, size});
        return handle;
    }
    Job& job = jobs_[key];
    job.id = nextJobId_++;
    job.url = key;
    job.address = url.trimmed();
    job.kind = kind;
    job.source = source;
    job.localPath = localPath;
    job.waiters.append({guard, size});
    startJob(job);
    return handle;
}

void NetworkImageCache::startJob(Job& job)
{
    if (job.source == ImageSource::LocalFile) {
        decodeLater(job, {});
        return;
    }
    if (ensureIndex()) {
        const std::optional<ImageCacheIndex::Entry> entry = index_.find(job.url);
        afterIndexUse();
        // The row alone is not enough: its file may have been deleted from the folder since.
        if (entry && isCacheFileName(entry->file) && QFileInfo::exists(cacheFilePath(entry->file))) {
            job.localPath = cacheFilePath(entry->file);
            job.fromDisk = true;
            // Use times are gathered and written on the next turn of the event loop, so a screen
            // of 40 images costs one transaction instead of 40.
            pendingTouches_.append(job.url);
            if (!touchScheduled_) {
                touchScheduled_ = true;
                QTimer::singleShot(0, this, [this] { flushTouches(); });
            }
            decodeLater(job, {});
            return;
        }
        // The row names a file that cannot be used. It goes, and its size leaves the running
        // total, before the address is fetched afresh.
        if (entry && index_.isOpen()) {
            diskTotal_ -= entry->size;
            index_.remove(job.url);
            afterIndexUse();
        }
    }
    startFetch(job);
}

void NetworkImageCache::startFetch(Job& job)
{
    if (job.source == ImageSource::StoredFile)
        fetchStored(job);
    else
        startDownload(job);
}

void NetworkImageCache::fetchStored(Job& job)
{
    const quint64 id = job.id;
    // Stored files have the photo limit, whatever kind the caller gave.
    const qint64 limit = settings_.maxPhotoBytes;
    const QPointer<NetworkImageCache> self(this);
    settings_.storedFiles(storedFilePath(job.address), [self, id, limit](QByteArray bytes, QString error) {
        // Always on a later turn of the event loop, as a download's end.
        QMetaObject::invokeMethod(
            self,
            [self, id, limit, bytes = std::move(bytes), error]() mutable {
                Job* j = self ? self->jobFor(id) : nullptr;
                if (!j)
                    return;
                if (!error.isEmpty())
                    self->failJob(j->url, {QStringLiteral("network"), error}, true);
                else if (bytes.size() > limit)
                    self->failJob(j->url, {QStringLiteral("too-large"), QString()}, true);
                else
                    self->decodeLater(*j, std::move(bytes));
            },
            Qt::QueuedConnection);
    });
}

QNetworkAccessManager* NetworkImageCache::network()
{
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // With this policy a redirect waits until redirectAllowed() is emitted, which
        // startDownload() does after checking the target.
        network_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        // The manager must not outlive the application object it works with.
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QObject::destroyed, this, [this] {
                // Downloads die with the manager: forget them, so nothing
                // reaches for a deleted reply later.
                for (Job& job : jobs_)
                    if (job.reply)
                        job.reply->disconnect(this);
                jobs_.clear();
                delete network_;
                network_ = nullptr;
            });
    }
    return network_;
}

void NetworkImageCache::startDownload(Job& job)
{
    QNetworkRequest request{QUrl(job.address)};
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Tile services ask every client to name itself; the application's
    // identifier from the deployment settings does.
    request.setHeader(QNetworkRequest::UserAgentHeader, MapSettings::current().userAgent);
    QNetworkReply* reply = network()->get(request);
    job.reply = reply;
    // The handlers below keep the id and not the job itself, because the job may be dropped before
    // they run.
    const quint64 id = job.id;
    const qint64 limit = job.kind == ImageKind::MapTile ? settings_.maxTileBytes : settings_.maxPhotoBytes;

    // As a child of the reply the timer goes away with it. It is started once and never extended,
    // so it limits the whole download: a slow but steady one also ends after downloadTimeoutMs.
    job.deadline = new QTimer(reply);
    job.deadline->setSingleShot(true);
    connect(job.deadline, &QTimer::timeout, this, [this, id] {
        if (Job* j = jobFor(id))
            failJob(j->url, {QStringLiteral("timeout"), QString()}, true);
    });
    job.deadline->start(settings_.downloadTimeoutMs);

    connect(reply, &QNetworkReply::redirected, this, [this, id, reply](const QUrl& target) {
        // A redirect must keep to the same rule as the first address, so an
        // https address cannot be bent to plain http elsewhere.
        if (isNetworkUrl(target))
            emit reply->redirectAllowed();
        else if (Job* j = jobFor(id))
            failJob(j->url, {QStringLiteral("invalid-url"), QStringLiteral("redirect")}, true);
    });
    // Refuses early when the server announces too much. The header may be missing or wrong, so the
    // bytes are counted as well.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id, reply, limit] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            if (Job* j = jobFor(id))
                failJob(j->url, {QStringLiteral("too-large"), QString()}, true);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, id, reply, limit] {
        Job* j = jobFor(id);
        if (!j)
            return;
        // Reads at most one byte past the limit, enough to prove the body too large without
        // holding more. For a tile limit of 1048576 with 1048000 bytes here, up to 577 more are
        // read.
        j->body += reply->read(limit + 1 - j->body.size());
        if (j->body.size() > limit)
            failJob(j->url, {QStringLiteral("too-large"), QString()}, true);
    });
    connect(reply, &QNetworkReply::finished, this, [this, id] { onDownloadFinished(id); });
}

void NetworkImageCache::onDownloadFinished(quint64 id)
{
    Job* job = jobFor(id);
    if (!job)
        return;
    QNetworkReply* reply = job->reply;
    // Cleared first, so that failJob() and dropJob() do not abort a reply that has already ended.
    // deleteLater() keeps it usable for the rest of this function.
    job->reply = nullptr;
    reply->deleteLater();
    job->deadline->stop();
    job->deadline = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status >= 300) {
        const QString detail =
            reply->error() != QNetworkReply::NoError ? reply->errorString() : QStringLiteral("HTTP %1").arg(status);
        failJob(job->url, {QStringLiteral("network"), detail}, true);
        return;
    }
    // Takes what arrived after the last readyRead(), which is why the limit is tested once more.
    job->body += reply->readAll();
    const qint64 limit = job->kind == ImageKind::MapTile ? settings_.maxTileBytes : settings_.maxPhotoBytes;
    if (job->body.size() > limit) {
        failJob(job->url, {QStringLiteral("too-large"), QString()}, true);
        return;
    }
    decodeLater(*job, std::exchange(job->body, {}));
}

void NetworkImageCache::decodeLater(Job& job, QByteArray bytes)
{
    job.decoding = true;
    QList<QSize> sizes;
    // Waiters who want the same size share one decode: 64x64, 64x64 and 256x256 make two.
    for (const Waiter& w : job.waiters)
        if (w.handle && !sizes.contains(w.size))
            sizes.append(w.size);
    const quint64 id = job.id;
    const QString path = job.localPath;
    // Without bytes and with a path, the worker reads the file. Without either, an empty fetch
    // still counts as downloaded and fails as "not-an-image" instead of opening an empty path.
    const bool downloaded = !bytes.isEmpty() || path.isEmpty();
    // Files read from disk may be four times the photo limit, 20 MiB by default.
    const qint64 maxFile = 4 * settings_.maxPhotoBytes;
    const qint64 maxPixels = settings_.maxDecodedPixels;
    // The worker gets copies of all it needs and uses this object only to post the result back.
    decoders_.start([this, id, bytes = std::move(bytes), path, downloaded, sizes, maxFile, maxPixels]() mutable {
        auto decoded = std::make_shared<Decoded>();
        if (!downloaded) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                decoded->failure = ImageFailure{QStringLiteral("not-an-image"), file.errorString()};
            else if (file.size() > maxFile)
                decoded->failure = ImageFailure{QStringLiteral("too-large"), QString()};
            else
                bytes = file.readAll();
        }
        for (const QSize& size : sizes) {
            if (decoded->failure)
                break;
            ImageFailure failure;
            QImage image = decodeOne(bytes, size, maxPixels, &failure);
            if (image.isNull())
                decoded->failure = failure;
            else
                decoded->images.append({size, std::move(image)});
        }
        // Only fetched bytes that decoded at each wanted size are handed back for the disk; those
        // read from a file are not stored again.
        if (downloaded && !decoded->failure)
            decoded->downloaded = std::move(bytes);
        QMetaObject::invokeMethod(
            this, [this, id, decoded] { onDecoded(id, decoded); }, Qt::QueuedConnection);
    });
}

void NetworkImageCache::onDecoded(quint64 id, std::shared_ptr<Decoded> decoded)
{
    // A job dropped during decoding leaves its result unused.
    Job* job = jobFor(id);
    if (!job)
        return;
    const QString url = job->url;
    if (decoded->failure) {
        if (job->fromDisk) {
            // A damaged cache file is forgotten and the address fetched again.
            QFile::remove(job->localPath);
            if (ensureIndex()) {
                if (const auto entry = index_.find(url)) {
                    diskTotal_ -= entry->size;
                    index_.remove(url);
                }
                afterIndexUse();
            }
            // With fromDisk cleared, a second failure goes to failJob(), so the address is fetched
            // again only once. The waiters stay on the job and notice nothing.
            job->fromDisk = false;
            job->decoding = false;
            job->localPath.clear();
            startFetch(*job);
            return;
        }
        // Failures of local files are not remembered, so the next load reads the file again.
        failJob(url, *decoded->failure, job->source != ImageSource::LocalFile);
        return;
    }
    if (!decoded->downloaded.isEmpty())
        storeDownload(url, decoded->downloaded);
    // The cache owns the new image and may drop it at once if it exceeds the budget. The waiters
    // are therefore served from decoded->images and not from memory_.
    for (auto& [size, image] : decoded->images)
        memory_.insert(memoryKey(url, size), new QImage(image), std::max<qint64>(1, image.sizeInBytes() / 1024));

    const ImageKind kind = job->kind;
    const ImageSource source = job->source;
    const QString localPath = job->source == ImageSource::LocalFile ? job->localPath : QString();
    QList<Waiter> waiters = std::move(job->waiters);
    // The job leaves the table before any signal goes out, because a slot may delete handles or
    // call load() for the same address. Its values were copied above for that reason.
    jobs_.remove(url);
    QList<Waiter> unserved;
    for (const Waiter& w : waiters) {
        if (!w.handle)
            continue;
        const auto found = std::find_if(decoded->images.cbegin(), decoded->images.cend(),
                                        [&](const auto& p) { return p.first == w.size; });
        if (found != decoded->images.cend())
            emit w.handle->finished(found->second);
        else
            unserved.append(w);  // joined while the image was decoded at other sizes
    }
    if (!unserved.isEmpty() && jobs_.contains(url)) {
        jobs_[url].waiters.append(unserved);
    } else if (!unserved.isEmpty()) {
        Job& again = jobs_[url];
        again.id = nextJobId_++;
        again.url = url;
        again.kind = kind;
        again.source = source;
        again.localPath = localPath;
        again.waiters = unserved;
        startJob(again);
    }
}

// Ids are not reused, so a late result of a dropped job cannot reach a newer job for the same
// address.
NetworkImageCache::Job* NetworkImageCache::jobFor(quint64 id)
{
    for (Job& job : jobs_)
        if (job.id == id)
            return &job;
    return nullptr;
}

void NetworkImageCache::failJob(const QString& url, ImageFailure failure, bool remember)
{
    auto it = jobs_.find(url);
    if (it == jobs_.end())
        return;
    if (remember && settings_.failureMemoryMs > 0)
        failures_.insert(url, {failure, nowMs() + settings_.failureMemoryMs});
    qDebug("image %s not shown: %s", qPrintable(url), qPrintable(failureText(failure)));
    QList<Waiter> waiters = std::move(it->waiters);
    // url may refer to the string inside the job, so nothing may read it after this call. The
    // waiters were moved out before, and hear of the failure only once the job is gone.
    dropJob(url);
    for (const Waiter& w : waiters)
        if (w.handle)
            emit w.handle->failed(failure);
}

void NetworkImageCache::dropJob(const QString& url)
{
    auto it = jobs_.find(url);
    if (it == jobs_.end())
        return;
    QNetworkReply* reply = it->reply;
    // Erased and disconnected before abort(), whose finished() signal would otherwise come back
    // into this object. A decode already running is not stopped; its result finds no job.
    jobs_.erase(it);
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Runs when a waiting handle is destroyed. After the job has ended there is no entry, and nothing
// happens.
void NetworkImageCache::waiterGone(const QString& url)
{
    auto it = jobs_.find(url);
    if (it == jobs_.end())
        return;
    // A handle reads as null by the time its destroyed() signal arrives.
    it->waiters.removeIf([](const Waiter& w) { return !w.handle; });
    const bool anyoneLeft = !it->waiters.isEmpty();
    if (!anyoneLeft)
        dropJob(url);
}

// Opens the index on first use. Once the disk cache is switched off here or in rebuildIndex(), it
// stays off and images come without it.
bool NetworkImageCache::ensureIndex()
{
    if (!diskEnabled_)
        return false;
    if (index_.isOpen())
        return true;
    if (!QDir().mkpath(settings_.folder)) {
        diskEnabled_ = false;
        return false;
    }
    if (!index_.open()) {
        rebuildIndex();
        return index_.isOpen();
    }
    // Summed once on opening; from then on each put and remove must adjust diskTotal_ by hand.
    diskTotal_ = index_.totalSize();
    afterIndexUse();
    return index_.isOpen();
}

// Belongs after index calls, since damage shows only in a flag that the index does not act on
// itself.
void NetworkImageCache::afterIndexUse()
{
    if (index_.damaged())
        rebuildIndex();
}

void NetworkImageCache::rebuildIndex()
{
    // The index and the downloads it names are only a cache: start both again
    // from nothing. Only files the cache itself named are removed, so nothing
    // else in the folder is touched.
    qWarning("image cache index %s is damaged; starting it again", qPrintable(indexPath()));
    index_.close();
    // These name rows that are about to disappear.
    pendingTouches_.clear();
    // The side files must go with the main one, or SQLite could apply an old log to the new
    // database.
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(indexPath() + suffix);
    const QDir dir(settings_.folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (isCacheFileName(name))
            QFile::remove(dir.filePath(name));
    diskTotal_ = 0;
    if (!index_.open()) {
        // Still unusable (a read-only folder, a full disk): images keep
        // loading from the network without a disk cache.
        index_.close();
        diskEnabled_ = false;
    }
}

void NetworkImageCache::storeDownload(const QString& url, const QByteArray& bytes)
{
    // A download larger than the whole disk budget is not kept, as nothing could make room for it.
    if (!ensureIndex() || bytes.size() > settings_.diskBudgetBytes)
        return;
    // The name comes from the key, so a new download of the same key replaces its old file.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
    // QSaveFile writes beside the target and renames on commit(), so an interrupted write leaves
    // no half file under the real name.
    QSaveFile file(cacheFilePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    const std::optional<ImageCacheIndex::Entry> previous = index_.find(url);
    const qint64 now = nowMs();
    if (index_.put({url, name, bytes.size(), now, now})) {
        // Only the difference counts when a row is replaced: 500000 bytes in place of 300000 add
        // 200000.
        diskTotal_ += bytes.size() - (previous ? previous->size : 0);
        evictOverBudget(url);
    }
    afterIndexUse();
}

void NetworkImageCache::evictOverBudget(const QString& keep)
{
    // Written first, so images shown just now do not count as the oldest.
    flushTouches();
    // Removes the longest unused files in batches of 32 until the total fits. With 201 MiB against
    // a 200 MiB budget and oldest files of 0.6 and 0.7 MiB, both go and 199.7 MiB remain.
    while (diskTotal_ > settings_.diskBudgetBytes && index_.isOpen()) {
        const QList<ImageCacheIndex::Entry> oldest = index_.leastRecentlyUsed(32);
        bool removedAny = false;
        for (const ImageCacheIndex::Entry& e : oldest) {
            if (diskTotal_ <= settings_.diskBudgetBytes)
                break;
            if (e.url == keep)
                continue;
            // The row goes before the file, so when the removal fails both are still there.
            if (!index_.remove(e.url))
                break;
            if (isCacheFileName(e.file))
                QFile::remove(cacheFilePath(e.file));
            diskTotal_ -= e.size;
            removedAny = true;
        }
        // Ends the loop when only the entry to keep is left or a removal failed; otherwise it
        // would ask for the same rows forever.
        if (!removedAny)
            break;
    }
}

void NetworkImageCache::flushTouches()
{
    touchScheduled_ = false;
    if (pendingTouches_.isEmpty() || !index_.isOpen())
        return;
    // The whole batch gets the time of this write. If it fails the marks are lost, which affects
    // only the order of eviction.
    index_.touch(std::exchange(pendingTouches_, {}), nowMs());
    afterIndexUse();
}

}  // namespace platform

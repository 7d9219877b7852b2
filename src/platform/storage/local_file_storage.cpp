/*
 * Keeps each stored image as a plain file under one root folder, with a JSON sidecar in a parallel
 * ".meta" tree, and chooses at registration between this disk storage and the server's. A path is
 * first split and checked by validateStoragePath, then resolve() turns the segments into an
 * absolute file and refuses one whose real location is outside the root. The coroutine methods
 * never suspend: they do their disk work on the calling thread, and a StorageError reaches the
 * caller when the task is awaited. Nothing is cached between calls, so the disk is the only shared
 * state.
 */
#include "platform/storage/local_file_storage.h"

#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/remote_file_storage.h"
#include "platform/store/remote_document_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

namespace platform {

namespace {

// Applies to the segment as given. The sidecar of a 200-character name has 205 characters with
// ".json", so a higher limit must still fit the file system's own.
constexpr int kMaxSegmentLength = 200;
constexpr int kMaxPathLength = 1024;
// The leading dot matters: isAllowedSegment refuses such names, so no caller's path can reach the
// sidecars and listNow skips the folder.
const QString kMetaFolder = QStringLiteral(".meta");

// The test for a leading dot also covers "." and "..", while dots further in are accepted:
// "a..b.png" passes.
bool isAllowedSegment(const QString& segment)
{
    if (segment.isEmpty() || segment.size() > kMaxSegmentLength || segment.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : segment) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-' || u == '.' || u == '@';
        if (!ok)
            return false;
    }
    return true;
}

// The slash is part of the comparison so that "/data/storage2" does not count as being under
// "/data/storage". Both paths must be canonical, or a link could hide where the candidate really
// is.
bool isUnder(const QString& candidate, const QString& root)
{
    return candidate == root || candidate.startsWith(root + QLatin1Char('/'));
}

// canonicalFilePath() resolves links and answers an empty text when nothing exists at the path;
// callers use that as their test for absence.
QString canonicalOrAbsent(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Decodes the bytes completely and answers the content type of their format.
QString decodedContentType(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Asked before read(), while the buffer still stands at the image's header.
    const QByteArray format = reader.format();
    const QString type = contentTypeForImageFormat(format);
    if (type.isEmpty())
        throw StorageError(QStringLiteral("invalid-image"), QStringLiteral("The file is not an accepted image"));
    // A recognised header is not enough, so the pixels are decoded too and then dropped; only the
    // success of the decoding counts.
    const QImage image = reader.read();
    if (image.isNull())
        throw StorageError(QStringLiteral("invalid-image"),
                           QStringLiteral("The file does not decode as an image: %1").arg(reader.errorString()));
    return type;
}

// QSaveFile writes to a temporary file that commit() renames over the target, so a failure leaves
// the earlier file in place. The order of the conditions matters: after a short write commit() is
// never reached, and the temporary file is discarded.
void writeAtomically(const QString& file, const QByteArray& bytes)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw StorageError(QStringLiteral("io-error"),
                           QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
}

QByteArray sidecarJson(const StoredFileInfo& info)
{
    // Pairs are kept as two-element arrays because a JSON object would sort the keys and hold each
    // once. The entries (b, 1), (a, 2), (b, 3) come back in that order, with both b's.
    QJsonArray custom;
    for (const auto& entry : info.customMetadata)
        custom.append(QJsonArray{entry.first, entry.second});
    QJsonObject o;
    o.insert(QStringLiteral("contentType"), info.contentType);
    o.insert(QStringLiteral("size"), info.size);
    o.insert(QStringLiteral("updated"), info.updated.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("customMetadata"), custom);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

QStringList validateStoragePath(const QString& path, bool allowRoot)
{
    if (path.isEmpty()) {
        // The root is an empty list, which resolve() cannot take because it removes the last
        // segment. A caller that allows the root has to handle the empty list itself, as listNow
        // does.
        if (allowRoot)
            return {};
        throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Empty storage path"));
    }
    if (path.size() > kMaxPathLength)
        throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Storage path too long"));
    // The split keeps empty parts, so "/a", "a/" and "a//b" each yield an empty segment and are
    // refused below.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (!isAllowedSegment(segment))
            throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Invalid storage path: %1").arg(path));
    }
    return segments;
}

// Both a filter and a lookup: an empty answer makes an upload fail as "invalid-image", while
// metadataNow falls back to a generic type.
QString contentTypeForImageFormat(const QByteArray& format)
{
    const QByteArray f = format.toLower();
    if (f == "png")
        return QStringLiteral("image/png");
    if (f == "jpeg" || f == "jpg")
        return QStringLiteral("image/jpeg");
    if (f == "webp")
        return QStringLiteral("image/webp");
    if (f == "gif")
        return QStringLiteral("image/gif");
    if (f == "bmp")
        return QStringLiteral("image/bmp");
    return {};
}

// The path is made absolute once, so a later change of working directory does not move the
// storage. A folder that cannot be created is not reported here; canonicalRoot() tries again and
// throws.
LocalFileStorage::LocalFileStorage(QString rootDirectory, qint64 maxBytes)
    : root_(QDir(rootDirectory).absolutePath()), maxBytes_(maxBytes)
{
    QDir().mkpath(root_);
}

// Worked out on each call, so a root deleted while the program runs is created again. It must be
// canonical because the root may itself be reached through a link, and isUnder() compares it with
// canonical paths.
QString LocalFileStorage::canonicalRoot() const
{
    QDir().mkpath(root_);
    const QString canonical = canonicalOrAbsent(root_);
    if (canonical.isEmpty())
        throw StorageError(QStringLiteral("io-error"), QStringLiteral("Storage root unavailable: %1").arg(root_));
    return canonical;
}

// Expects validated, non-empty segments. The folder is checked before the file, since a link
// anywhere along the way shows in the folder's canonical path: empresas, e1, logo.png gives the
// folder "empresas/e1" under the root and the name "logo.png".
QString LocalFileStorage::resolve(const QStringList& segments, bool createParents) const
{
    const QString root = canonicalRoot();
    QStringList parentSegments = segments;
    const QString name = parentSegments.takeLast();
    const QString parent =
        parentSegments.isEmpty() ? root : root + QLatin1Char('/') + parentSegments.join(QLatin1Char('/'));
    if (createParents && !QDir().mkpath(parent))
        throw StorageError(QStringLiteral("io-error"), QStringLiteral("Cannot create folder for %1").arg(name));
    // Empty when the folder does not exist, as in a lookup without createParents. The path is then
    // returned unchecked, and existingFile reports "object-not-found" rather than an invalid path.
    const QString canonicalParent = canonicalOrAbsent(parent);
    if (canonicalParent.isEmpty())
        return parent + QLatin1Char('/') + name;  // nothing there yet, so nothing can point outside
    if (!isUnder(canonicalParent, root))
        throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Storage path leaves the storage root"));
    const QString file = canonicalParent + QLatin1Char('/') + name;
    const QFileInfo info(file);
    // A link in the last place is refused wherever it points. isSymLink() is asked first because
    // exists() follows links and answers false for a dangling one.
    if (info.isSymLink() || (info.exists() && !isUnder(info.canonicalFilePath(), root)))
        throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Storage path leaves the storage root"));
    return file;
}

// Maps empresas, e1, logo.png to ".meta/empresas/e1/logo.png.json". The full name is kept before
// ".json" so that logo.png and logo.webp have separate sidecars. Validation has to happen before
// this step, as the ".meta" segment would not pass it.
QString LocalFileStorage::sidecarFor(const QStringList& segments, bool createParents) const
{
    QStringList metaSegments = segments;
    metaSegments.prepend(kMetaFolder);
    metaSegments.last() += QStringLiteral(".json");
    return resolve(metaSegments, createParents);
}

// The common entry for reading, describing and deleting. A path that names a folder counts as not
// found, and segmentsOut is filled only on success.
QString LocalFileStorage::existingFile(const QString& path, QStringList* segmentsOut) const
{
    const QStringList segments = validateStoragePath(path);
    const QString file = resolve(segments, false);
    if (!QFileInfo(file).isFile())
        throw StorageError(QStringLiteral("object-not-found"), QStringLiteral("No object exists at %1").arg(path));
    if (segmentsOut)
        *segmentsOut = segments;
    return file;
}

StoredFileInfo LocalFileStorage::uploadNow(const QString& path, const QByteArray& bytes,
                                           const FileMetadataEntries& customMetadata)
{
    const QStringList segments = validateStoragePath(path);
    // Checked before decoding, so an oversized upload costs no decoding. A file of exactly
    // maxBytes_ is accepted.
    if (bytes.size() > maxBytes_)
        throw StorageError(QStringLiteral("quota-exceeded"), QStringLiteral("The file is larger than allowed"));
    StoredFileInfo info;
    info.contentType = decodedContentType(bytes);
    info.fullPath = segments.join(QLatin1Char('/'));
    info.name = segments.last();
    info.size = bytes.size();
    info.updated = Clock::current().nowUtc();
    info.customMetadata = customMetadata;

    // Both targets are resolved before either is written, so a refused sidecar path leaves the
    // stored file untouched.
    const QString file = resolve(segments, true);
    const QString sidecar = sidecarFor(segments, true);
    // The file goes first: if this write fails, the previous file and its sidecar still belong
    // together.
    writeAtomically(file, bytes);
    writeAtomically(sidecar, sidecarJson(info));
    return info;
}

// Starts from what the file system knows and lets the sidecar refine it. The size comes from the
// file itself; the sidecar's copy is not read.
StoredFileInfo LocalFileStorage::metadataNow(const QString& path) const
{
    QStringList segments;
    const QString file = existingFile(path, &segments);
    const QFileInfo fileInfo(file);
    StoredFileInfo info;
    info.fullPath = segments.join(QLatin1Char('/'));
    info.name = segments.last();
    info.size = fileInfo.size();
    info.updated = fileInfo.lastModified().toUTC();

    QFile sidecar(sidecarFor(segments, false));
    if (sidecar.open(QIODevice::ReadOnly)) {
        // Text that is not valid JSON gives an empty object, so a damaged sidecar acts like a
        // missing one: the file's own time stays and the type is worked out below.
        const QJsonObject o = QJsonDocument::fromJson(sidecar.readAll()).object();
        info.contentType = o.value(QStringLiteral("contentType")).toString();
        const QDateTime updated =
            QDateTime::fromString(o.value(QStringLiteral("updated")).toString(), Qt::ISODateWithMs);
        if (updated.isValid())
            info.updated = updated.toUTC();
        for (const QJsonValue& entry : o.value(QStringLiteral("customMetadata")).toArray()) {
            const QJsonArray pair = entry.toArray();
            if (pair.size() == 2)
                info.customMetadata.append({pair.at(0).toString(), pair.at(1).toString()});
        }
    }
    if (info.contentType.isEmpty()) {
        // A file without its sidecar (copied in by hand): its own bytes decide.
        QImageReader reader(file);
        info.contentType = contentTypeForImageFormat(reader.format());
        if (info.contentType.isEmpty())
            info.contentType = QStringLiteral("application/octet-stream");
    }
    return info;
}

StorageListResult LocalFileStorage::listNow(const QString& folder) const
{
    const QStringList segments = validateStoragePath(folder, true);
    const QString root = canonicalRoot();
    const QString dirPath = segments.isEmpty() ? root : root + QLatin1Char('/') + segments.join(QLatin1Char('/'));
    StorageListResult result;
    // A missing folder, or a path that names a file, gives an empty listing rather than an error.
    const QString canonical = canonicalOrAbsent(dirPath);
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return result;
    if (!isUnder(canonical, root))
        throw StorageError(QStringLiteral("invalid-path"), QStringLiteral("Storage path leaves the storage root"));
    // Entries are returned as full storage paths: e1 in "empresas" becomes "empresas/e1". At the
    // root the prefix stays empty, since a leading slash would make paths that validateStoragePath
    // refuses.
    const QString prefix = segments.isEmpty() ? QString() : segments.join(QLatin1Char('/')) + QLatin1Char('/');
    // One walk sorted by name feeds both lists, so each keeps that order.
    const QFileInfoList entries =
        QDir(canonical).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!isAllowedSegment(entry.fileName()))
            continue;  // our own hidden metadata and anything we did not write
        if (entry.isDir())
            result.prefixes.append(prefix + entry.fileName());
        else
            result.items.append(prefix + entry.fileName());
    }
    return result;
}

// The file must go, but the sidecar's removal is not checked, because a file copied in by hand has
// none. Emptied folders stay on disk and still show up as prefixes in listNow.
void LocalFileStorage::removeNow(const QString& path)
{
    QStringList segments;
    const QString file = existingFile(path, &segments);
    if (!QFile::remove(file))
        throw StorageError(QStringLiteral("io-error"), QStringLiteral("Cannot delete %1").arg(path));
    QFile::remove(sidecarFor(segments, false));
}

QCoro::Task<StoredFileInfo> LocalFileStorage::upload(QString path, QByteArray bytes, QString contentType,
                                                     FileMetadataEntries customMetadata)
{
    Q_UNUSED(contentType);
    co_return uploadNow(path, bytes, customMetadata);
}

QCoro::Task<QString> LocalFileStorage::downloadUrl(QString path)
{
    // Going through existingFile makes a missing file an error here instead of an address that
    // fails later. The encoding is for the root folder, whose path may hold spaces or other
    // characters that a storage path cannot.
    co_return QUrl::fromLocalFile(existingFile(path)).toString(QUrl::FullyEncoded);
}

QCoro::Task<StoredFileInfo> LocalFileStorage::metadata(QString path)
{
    co_return metadataNow(path);
}

QCoro::Task<QByteArray> LocalFileStorage::read(QString path)
{
    QFile file(existingFile(path));
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("io-error"), QStringLiteral("Cannot read %1").arg(path));
    co_return file.readAll();
}

QCoro::Task<StorageListResult> LocalFileStorage::listAll(QString folder)
{
    co_return listNow(folder);
}

QCoro::Task<> LocalFileStorage::remove(QString path)
{
    removeNow(path);
    co_return;
}

// The choice is made once, when this runs, so a remote document store has to be registered before
// it; one added later would not change the storage.
void registerLocalFileStorage(PluginRegistrar& registrar)
{
    // With the data on kalvento-server the files are there too, so that
    // every device shows the same photos and logos.
    if (std::shared_ptr<cloud::RemoteDocumentStore> remote = ServiceLocator::shared<cloud::RemoteDocumentStore>()) {
        registrar.provide<FileStorage>(std::make_shared<RemoteFileStorage>(std::move(remote)));
        return;
    }
    registrar.provide<FileStorage>(std::make_shared<LocalFileStorage>(dataFilePath(QStringLiteral("storage"))));
}

}  // namespace platform

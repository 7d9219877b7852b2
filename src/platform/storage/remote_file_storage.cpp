/*
 * Carries out the storage operations as requests to the server over the shared document store,
 * with a CBOR map sent and a CBOR map read back. Paths pass the same check as in the local storage
 * before anything is sent, so a malformed one fails without a round trip. What the store throws is
 * translated into StorageError, apart from permission refusals. Looking up an address, the details
 * or the bytes goes through fetch(), and nothing is cached, so each call asks the server again.
 */
#include "platform/storage/remote_file_storage.h"

#include "platform/storage/local_file_storage.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/store_error.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QTimeZone>

namespace platform {

namespace {

// The storage's own error for what the server answered; a refusal stays
// the store's "permission-denied", as the services' own refusals are.
[[noreturn]] void rethrowAsStorage(const cloud::StoreError& e, const QString& path, bool upload)
{
    const QString code = e.code();
    // The bare throw passes on the exception being handled, so this function may only be called
    // from inside a catch block; elsewhere it would end the program.
    if (code == QLatin1String(cloud::errc::PermissionDenied))
        throw;
    // The server uses one code for bad arguments. An upload's path has already passed the local
    // check, so there the bytes are blamed; for the other calls it is the path.
    if (code == QLatin1String(cloud::errc::InvalidArgument))
        throw StorageError(upload ? QStringLiteral("invalid-image") : QStringLiteral("invalid-path"),
                           QStringLiteral("The server refused %1: %2").arg(path, e.message()));
    if (code == QLatin1String(cloud::errc::NotFound))
        throw StorageError(QStringLiteral("object-not-found"), QStringLiteral("No object exists at %1").arg(path));
    // Any other code becomes "io-error", with the store's own code kept in the message.
    throw StorageError(QStringLiteral("io-error"), QStringLiteral("%1: %2").arg(path, e.code()));
}

QCborMap pathBody(QLatin1StringView key, const QString& path)
{
    QCborMap body;
    body.insert(key, path);
    return body;
}

// "empresas/e1/logo.png" gives "logo.png"; a path without a slash is returned whole.
QString lastSegment(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

}  // namespace

RemoteFileStorage::RemoteFileStorage(std::shared_ptr<cloud::RemoteDocumentStore> store) : store_(std::move(store)) {}

QCoro::Task<StoredFileInfo> RemoteFileStorage::upload(QString path, QByteArray bytes, QString contentType,
                                                      FileMetadataEntries customMetadata)
{
    Q_UNUSED(contentType);
    Q_UNUSED(customMetadata);
    const QStringList segments = validateStoragePath(path);
    // The coroutine holds its own reference, so the store outlives the wait even if this storage
    // is destroyed meanwhile. After the wait only locals and by-value parameters are used, not
    // members.
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    QCborMap body = pathBody(QLatin1StringView("path"), path);
    body.insert(QLatin1StringView("bytes"), bytes);
    QCborMap result;
    try {
        QCborMap answered = co_await store->call(QStringLiteral("putFile"), std::move(body));
        result = std::move(answered);
    } catch (const cloud::StoreError& e) {
        rethrowAsStorage(e, path, true);
    }
    StoredFileInfo info;
    info.fullPath = segments.join(QLatin1Char('/'));
    info.name = segments.last();
    // Type and size are the server's findings, not the caller's claims; a missing value reads as
    // an empty text or 0.
    info.contentType = result.value(QLatin1StringView("contentType")).toString();
    info.size = result.value(QLatin1StringView("size")).toInteger();
    // Taken from this device's clock, not from the answer, so it can differ from the time
    // metadata() reports later.
    info.updated = QDateTime::currentDateTimeUtc();
    co_return info;
}

// Works in one round trip: the server's "file" entry fills a Found, from which each caller takes
// the part it needs. Without bytes, only that field stays empty.
QCoro::Task<RemoteFileStorage::Found> RemoteFileStorage::fetch(QString path, bool withBytes)
{
    validateStoragePath(path);
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    QCborMap result;
    try {
        QCborMap answered = co_await store->call(withBytes ? QStringLiteral("getFile") : QStringLiteral("statFile"),
                                                 pathBody(QLatin1StringView("path"), path));
        result = std::move(answered);
    } catch (const cloud::StoreError& e) {
        rethrowAsStorage(e, path, false);
    }
    // A missing entry reads as undefined, so an answer without a file and one with null are both
    // reported as not found.
    const QCborValue file = result.value(QLatin1StringView("file"));
    if (!file.isMap())
        throw StorageError(QStringLiteral("object-not-found"), QStringLiteral("No object exists at %1").arg(path));
    const QCborMap m = file.toMap();
    Found found;
    found.bytes = m.value(QLatin1StringView("bytes")).toByteArray();
    // Kept at full precision for the address, while the date below divides it by 1000 to get
    // milliseconds: 1700000000123456 becomes 1700000000123. Two versions within one millisecond
    // therefore still get different addresses.
    found.version = m.value(QLatin1StringView("time")).toInteger();
    found.info.fullPath = path;
    found.info.name = lastSegment(path);
    found.info.contentType = m.value(QLatin1StringView("contentType")).toString();
    // When the answer has no size, the number of bytes received stands in, which is 0 if none were
    // asked for.
    found.info.size = m.value(QLatin1StringView("size")).toInteger(found.bytes.size());
    found.info.updated = QDateTime::fromMSecsSinceEpoch(found.version / 1000, QTimeZone::utc());
    co_return found;
}

QCoro::Task<QString> RemoteFileStorage::downloadUrl(QString path)
{
    const Found found = co_await fetch(path, false);
    // The version is part of the address, so the server has to be asked even though the path is
    // already known.
    co_return storedFileAddress(path, found.version);
}

QCoro::Task<StoredFileInfo> RemoteFileStorage::metadata(QString path)
{
    const Found found = co_await fetch(path, false);
    co_return found.info;
}

QCoro::Task<QByteArray> RemoteFileStorage::read(QString path)
{
    const Found found = co_await fetch(path);
    co_return found.bytes;
}

QCoro::Task<StorageListResult> RemoteFileStorage::listAll(QString folder)
{
    validateStoragePath(folder);
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    QCborMap result;
    try {
        QCborMap answered =
            co_await store->call(QStringLiteral("listFiles"), pathBody(QLatin1StringView("folder"), folder));
        result = std::move(answered);
    } catch (const cloud::StoreError& e) {
        rethrowAsStorage(e, folder, false);
    }
    // Paths and their order are taken as the server sends them; a missing list simply stays empty.
    StorageListResult listing;
    for (const QCborValue& item : result.value(QLatin1StringView("items")).toArray())
        listing.items.append(item.toString());
    for (const QCborValue& prefix : result.value(QLatin1StringView("prefixes")).toArray())
        listing.prefixes.append(prefix.toString());
    co_return listing;
}

// The answer's content is not used: finishing without an exception is the success, and a NotFound
// from the store arrives as "object-not-found".
QCoro::Task<> RemoteFileStorage::remove(QString path)
{
    validateStoragePath(path);
    std::shared_ptr<cloud::RemoteDocumentStore> store = store_;
    try {
        co_await store->call(QStringLiteral("removeFile"), pathBody(QLatin1StringView("path"), path));
    } catch (const cloud::StoreError& e) {
        rethrowAsStorage(e, path, false);
    }
}

}  // namespace platform

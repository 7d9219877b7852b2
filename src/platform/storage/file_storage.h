#pragma once

#include "platform/export.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace platform {

// Custom metadata of a stored file, in the order it was given.
using FileMetadataEntries = QList<QPair<QString, QString>>;

// What the storage knows about one stored file.
struct StoredFileInfo {
    QString fullPath;  // "empresas/e1/logo_light.png"
    QString name;  // "logo_light.png"
    QString contentType;  // from the decoded image, never from the caller
    qint64 size = 0;
    QDateTime updated;  // UTC
    FileMetadataEntries customMetadata;

    QString customValue(const QString& key) const;
};

// The files and sub-folders directly under a folder.
struct StorageListResult {
    QStringList items;  // full paths of files, sorted
    QStringList prefixes;  // full paths of sub-folders, sorted
};

// A storage failure. Codes: "invalid-path", "invalid-image", "object-not-found",
// "io-error", "quota-exceeded".
class StorageError : public std::runtime_error {
public:
    StorageError(QString code, const QString& message);
    const QString& code() const
    {
        return code_;
    }

private:
    QString code_;
};

// Cloud file storage for images: photos and logos under slash-separated paths.
class FileStorage {
public:
    virtual ~FileStorage() = default;

    // Stores `bytes` under `path`, replacing any file there. The bytes must be
    // an image; the stored content type is that of the decoded format, and
    // `contentType` is only a hint that a mismatch does not override.
    virtual QCoro::Task<StoredFileInfo> upload(QString path, QByteArray bytes, QString contentType,
                                               FileMetadataEntries customMetadata) = 0;
    // An address the image cache can fetch the file from.
    virtual QCoro::Task<QString> downloadUrl(QString path) = 0;
    virtual QCoro::Task<StoredFileInfo> metadata(QString path) = 0;
    virtual QCoro::Task<QByteArray> read(QString path) = 0;
    // Files and sub-folders directly under `folder` ("" is the root).
    virtual QCoro::Task<StorageListResult> listAll(QString folder) = 0;
    virtual QCoro::Task<> remove(QString path) = 0;

    // The registered storage; throws ServiceUnavailable when there is none.
    static FileStorage& instance();
};

// Addresses of files kept on kalvento-server: "kalvento-file:<path>", with
// "?v=<update time>" so that a replaced file gets a new address and no stale
// copy shows. The image cache fetches them through the registered storage,
// over the connection and with its identity.
inline constexpr QLatin1StringView kStoredFileScheme("kalvento-file");
QString storedFileAddress(const QString& path, qint64 version);
// The path an address names, or "" when it is not such an address (another
// scheme, a host, a fragment, a query other than the version, a path the
// storage would refuse).
KALVENTO_EXPORT QString storedFilePath(const QString& address);

}  // namespace platform

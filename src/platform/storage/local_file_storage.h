#pragma once

#include "platform/export.h"
#include "platform/storage/file_storage.h"

#include <QString>
#include <QStringList>

namespace platform {

class PluginRegistrar;

// Splits a storage path into its segments, refusing anything that could
// leave the storage root or hide a file: empty, absolute or "." / ".."
// segments, separators other than "/", percent signs (encoded tricks),
// control or non-ASCII characters, and names starting with a dot.
// Throws StorageError "invalid-path". An empty path is the root only when
// `allowRoot` is set.
QStringList validateStoragePath(const QString& path, bool allowRoot = false);

// The content type of an image format as QImageReader names it ("png",
// "jpeg"), or an empty text for formats that are not accepted.
QString contentTypeForImageFormat(const QByteArray& format);

// Keeps stored files on the local disk under one root folder, each with a
// JSON sidecar (content type, size, time, custom metadata) in a hidden
// ".meta" tree beside them. Download addresses are file:// URLs.
class LocalFileStorage final : public FileStorage {
public:
    static constexpr qint64 kDefaultMaxBytes = 20 * 1024 * 1024;

    explicit LocalFileStorage(QString rootDirectory, qint64 maxBytes = kDefaultMaxBytes);

    const QString& rootDirectory() const { return root_; }

    QCoro::Task<StoredFileInfo> upload(QString path, QByteArray bytes, QString contentType,
                                       FileMetadataEntries customMetadata) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<StoredFileInfo> metadata(QString path) override;
    QCoro::Task<QByteArray> read(QString path) override;
    QCoro::Task<StorageListResult> listAll(QString folder) override;
    QCoro::Task<> remove(QString path) override;

    // The same operations without the coroutine wrapper.
    StoredFileInfo uploadNow(const QString& path, const QByteArray& bytes, const FileMetadataEntries& customMetadata);
    StoredFileInfo metadataNow(const QString& path) const;
    StorageListResult listNow(const QString& folder) const;
    void removeNow(const QString& path);

private:
    QString canonicalRoot() const;
    // The absolute file for a validated path; refuses a result outside the root
    // (a symbolic link planted in the tree). `createParents` makes the folders.
    QString resolve(const QStringList& segments, bool createParents) const;
    QString sidecarFor(const QStringList& segments, bool createParents) const;
    QString existingFile(const QString& path, QStringList* segments = nullptr) const;

    QString root_;
    qint64 maxBytes_;
};

// Registers LocalFileStorage over dataDirectory()/storage.
KALVENTO_EXPORT void registerLocalFileStorage(PluginRegistrar& registrar);

}  // namespace platform

/*
 * Converts between storage paths and the addresses that stand for stored files, and holds small
 * helpers of the storage interface. storedFileAddress() writes the path and a version into a URL,
 * and storedFilePath() reads the path back, giving an empty string for anything it does not
 * accept.
 */
#include "platform/storage/file_storage.h"

#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"

#include <QRegularExpression>
#include <QUrl>

namespace platform {

// Returns the first match if a key occurs twice.
QString StoredFileInfo::customValue(const QString& key) const
{
    for (const auto& entry : customMetadata) {
        if (entry.first == key)
            return entry.second;
    }
    return {};
}

// The base class is initialised first, so the text is built before code is moved away.
StorageError::StorageError(QString code, const QString& message)
    : std::runtime_error(QStringLiteral("[storage/%1] %2").arg(code, message).toStdString()), code_(std::move(code))
{}

FileStorage& FileStorage::instance()
{
    return ServiceLocator::require<FileStorage>();
}

QString storedFileAddress(const QString& path, qint64 version)
{
    QUrl url;
    url.setScheme(kStoredFileScheme.toString());
    url.setPath(path);
    url.setQuery(QStringLiteral("v=") + QString::number(version));
    return url.toString(QUrl::FullyEncoded);
}

QString storedFilePath(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kStoredFileScheme || url.hasFragment() || !url.authority().isEmpty())
        return {};
    static const QRegularExpression version(QStringLiteral("^v=[0-9]{1,20}$"));
    if (url.hasQuery() && !version.match(url.query(QUrl::FullyEncoded)).hasMatch())
        return {};
    // Decoded before validation, so an escaped "%2E%2E" is examined as "..".
    const QString path = url.path(QUrl::FullyDecoded);
    try {
        validateStoragePath(path);
    } catch (const StorageError&) {
        return {};
    }
    return path;
}

}  // namespace platform

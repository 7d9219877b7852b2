#include "platform/storage/file_storage.h"

#include "platform/registry/service_locator.h"

namespace platform {

QString StoredFileInfo::customValue(const QString& key) const
{
    for (const auto& entry : customMetadata) {
        if (entry.first == key)
            return entry.second;
    }
    return {};
}

StorageError::StorageError(QString code, const QString& message)
    : std::runtime_error(QStringLiteral("[storage/%1] %2").arg(code, message).toStdString())
    , code_(std::move(code))
{
}

FileStorage& FileStorage::instance()
{
    return ServiceLocator::require<FileStorage>();
}

}  // namespace platform

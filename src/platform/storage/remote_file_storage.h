#pragma once

#include "platform/storage/file_storage.h"

#include <memory>

namespace cloud {
class RemoteDocumentStore;
}

namespace platform {

class PluginRegistrar;

// Files kept by kalvento-server, over the remote store's connection: the
// server decides with the connection's identity who reads and stores each
// one. Download addresses are "kalvento-file:" addresses (storedFileAddress).
// The server keeps no custom metadata: it is dropped, and metadata() answers
// without it.
class RemoteFileStorage final : public FileStorage {
public:
    explicit RemoteFileStorage(std::shared_ptr<cloud::RemoteDocumentStore> store);

    QCoro::Task<StoredFileInfo> upload(QString path, QByteArray bytes, QString contentType,
                                       FileMetadataEntries customMetadata) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<StoredFileInfo> metadata(QString path) override;
    QCoro::Task<QByteArray> read(QString path) override;
    QCoro::Task<StorageListResult> listAll(QString folder) override;
    QCoro::Task<> remove(QString path) override;

private:
    struct Found {
        StoredFileInfo info;
        QByteArray bytes;
        qint64 version = 0;
    };
    // The file with its bytes ("getFile"), or only what the server knows of
    // it ("statFile"): an address or its details need no bytes.
    QCoro::Task<Found> fetch(QString path, bool withBytes = true);

    std::shared_ptr<cloud::RemoteDocumentStore> store_;
};

}  // namespace platform

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

struct ImageCacheSettings {
    QString folder;  // downloaded files and index.sqlite
    QStringList localFolders;  // folders whose file:// addresses may be shown
    qint64 maxPhotoBytes = 5 * 1024 * 1024;
    qint64 maxTileBytes = 1024 * 1024;
    int downloadTimeoutMs = 15000;
    qint64 diskBudgetBytes = 200 * 1024 * 1024;
    qint64 memoryBudgetBytes = 64 * 1024 * 1024;
    int failureMemoryMs = 30000;  // a failed address is not asked again before this
    qint64 maxDecodedPixels = 40'000'000;
    // Fetches a file the program's storage keeps ("kalvento-file:" addresses,
    // platform/storage/file_storage.h) by its path and calls `done` once,
    // with its bytes or an error text. None: such addresses are refused.
    std::function<void(QString path, std::function<void(QByteArray bytes, QString error)> done)> storedFiles;
    // Who stored files are fetched as now (the connection's identity). A
    // stored file is kept, in memory and on disk, for that identity only:
    // the next person at the device may not be allowed to see it. None: the
    // files are everybody's alike.
    std::function<QString()> storedFilesOwner;
};

}  // namespace platform

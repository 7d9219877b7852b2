#pragma once

#include "services/registro_sync_queue_item.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>

namespace cloud {
class Database;
}
namespace platform {
class Connectivity;
class PreferencesStore;
}

// Remembers the time records written while offline and marks them as
// synchronised once they reached the server. The queue is one document per
// entry in the collection kQueueCollection of the store's database (named by
// RegistroSyncQueueItem::key), so every copy of the program on a data folder
// adds and removes its own rows without rewriting anyone else's.
class RegistroSyncService {
public:
    static const QString kQueueCollection;
    // Where older versions kept the whole queue in one preference; its
    // entries move into the store the first time the queue is used.
    static const QString kQueueKey;

    // The registered database and connectivity when none are given.
    explicit RegistroSyncService(std::shared_ptr<cloud::Database> db = {},
                                 std::shared_ptr<platform::Connectivity> connectivity = {});

    QCoro::Task<bool> hasConnection();
    QCoro::Task<> enqueuePendingRegistro(QString empresaId, QString registroId);
    QCoro::Task<> clearPendingRegistro(QString empresaId, QString registroId);
    // Marks the queued records that exist as synchronised and forgets them,
    // and forgets those whose record was deleted. Entries queued or queued
    // again while it runs are kept for the next flush. Asked for while a flush
    // runs, it returns at once and the running flush goes round once more.
    QCoro::Task<> flushPendingRegistros();

private:
    // The entries in the order they were first queued.
    QCoro::Task<QList<RegistroSyncQueueItem>> _loadQueueItems();
    QCoro::Task<> _put(RegistroSyncQueueItem item);
    QCoro::Task<> _importLegacyQueue();
    QCoro::Task<> flushOnce();

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<platform::Connectivity> connectivity_;
};

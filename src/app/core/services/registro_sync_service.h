#pragma once

#include "services/registro_sync_queue_item.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <memory>

namespace cloud {
class Database;
class WriteBatch;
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
    // Queues, or forgets, the record of the worker `workerId` (his document
    // id). Only the worker himself, and only his own record: an existing
    // record that carries another worker's id is refused
    // ("permission-denied", nothing queued). The entry keeps the ids the
    // worker's records carry, which the flush checks again.
    QCoro::Task<> enqueuePendingRegistro(QString empresaId, QString registroId, QString workerId);
    QCoro::Task<> clearPendingRegistro(QString empresaId, QString registroId, QString workerId);
    // The entry of a record written while the data server does not answer,
    // added to the batch that writes it: nothing is read, and the entry
    // travels with the event. The caller has asked the access policy that
    // the record is the worker's own; `claves` are his ids.
    void enqueueInBatch(cloud::WriteBatch& batch, const QString& empresaId, const QString& registroId,
                        const QStringList& claves) const;
    // Marks the queued records that exist as synchronised and forgets them,
    // and forgets those whose record was deleted or belongs to another
    // worker than the one who queued it. Entries queued or queued again
    // while it runs are kept for the next flush. Asked for while a flush
    // runs, it returns at once and the running flush goes round once more.
    QCoro::Task<> flushPendingRegistros();

private:
    struct Fila {
        RegistroSyncQueueItem item;
        // The ids of the queuing worker; empty for an entry written before
        // entries named their worker.
        QStringList claves;
    };
    // The entries in the order they were first queued.
    QCoro::Task<QList<Fila>> _loadQueueItems();
    QCoro::Task<> _put(RegistroSyncQueueItem item, QStringList claves);
    // The ids of the worker's records, once the acting identity proved to be
    // that worker; "permission-denied" otherwise.
    QCoro::Task<QStringList> clavesPropias(QString empresaId, QString workerId);
    QCoro::Task<> _importLegacyQueue();
    QCoro::Task<> flushOnce();

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<platform::Connectivity> connectivity_;
};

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
// synchronised once they reached the server. The queue lives in the device
// preferences, shared by every instance of the process.
class RegistroSyncService {
public:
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
    QCoro::Task<QList<RegistroSyncQueueItem>> _loadQueueItems(platform::PreferencesStore& prefs);
    QCoro::Task<> _saveQueueItems(platform::PreferencesStore& prefs, QList<RegistroSyncQueueItem> items);
    QCoro::Task<> flushOnce();

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<platform::Connectivity> connectivity_;
};

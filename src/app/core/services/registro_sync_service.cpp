#include "services/registro_sync_service.h"

#include "async/with_timeout.h"

#include "platform/clock/clock.h"
#include "platform/connectivity/connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "services/firestore_paths.h"

#include <QHash>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <deque>

const QString RegistroSyncService::kQueueKey = QStringLiteral("kalvento_pending_registro_sync_v1");

namespace {

// Every change of the stored queue is a read-change-write of the whole list;
// these run one at a time across all instances, so none overwrites another's
// entry. Waiters are let in in arrival order.
class QueueLock {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : owns_(std::exchange(other.owns_, false)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (owns_)
                QueueLock::release();
        }

    private:
        friend class QueueLock;
        explicit Guard(bool owns) : owns_(owns) {}
        bool owns_ = false;
    };

    static QCoro::Task<Guard> acquire()
    {
        if (!held_) {
            held_ = true;
            co_return Guard(true);
        }
        auto gate = std::make_shared<async::TaskGate>();
        waiters_.push_back(gate);
        if (!gate->finished)
            co_await qCoro(gate.get(), &async::TaskGate::settled);
        co_return Guard(true);  // handed over by release(), still held
    }

private:
    static void release()
    {
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        auto next = waiters_.front();
        waiters_.pop_front();
        // Let the next one in from the event loop, not from inside our caller.
        QTimer::singleShot(0, next.get(), [next] { next->settle(nullptr); });
    }

    static inline bool held_ = false;
    static inline std::deque<std::shared_ptr<async::TaskGate>> waiters_;
};

// One flush at a time; a request during a flush makes it run once more.
bool g_flushing = false;
bool g_flushAgain = false;

// The keys a flush writes, and no other: the record's state, times and
// approval are not touched.
QVariantMap syncedFields()
{
    return {{QStringLiteral("syncStatus"), QStringLiteral("synced")},
            {QStringLiteral("syncPendiente"), false},
            {QStringLiteral("fechaUltimaSync"), cloud::FieldValue::serverTimestamp()},
            {QStringLiteral("fechaSyncPendiente"), cloud::nullValue()}};
}

}  // namespace

RegistroSyncService::RegistroSyncService(std::shared_ptr<cloud::Database> db,
                                         std::shared_ptr<platform::Connectivity> connectivity)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
    , connectivity_(connectivity ? std::move(connectivity) : platform::ServiceLocator::shared<platform::Connectivity>())
{
}

QCoro::Task<bool> RegistroSyncService::hasConnection()
{
    // Without a way to tell, try: the database itself waits for the network.
    if (!connectivity_)
        co_return true;
    const auto kinds = co_await connectivity_->checkConnectivity();
    co_return platform::Connectivity::hasRealConnection(kinds);
}

QCoro::Task<QList<RegistroSyncQueueItem>> RegistroSyncService::_loadQueueItems(platform::PreferencesStore& prefs)
{
    QList<RegistroSyncQueueItem> items;
    const QStringList stored = prefs.getStringList(kQueueKey).value_or(QStringList());
    for (const QString& text : stored) {
        if (auto item = RegistroSyncQueueItem::fromJson(text))
            items.append(*item);
    }
    co_return items;
}

QCoro::Task<> RegistroSyncService::_saveQueueItems(platform::PreferencesStore& prefs,
                                                   QList<RegistroSyncQueueItem> items)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts.append(item.toJson());
    prefs.setStringList(kQueueKey, texts);
    prefs.sync();
    co_return;
}

QCoro::Task<> RegistroSyncService::enqueuePendingRegistro(QString empresaId, QString registroId)
{
    auto guard = co_await QueueLock::acquire();
    auto& prefs = platform::PreferencesStore::instance();
    const auto loaded = co_await _loadQueueItems(prefs);

    QList<RegistroSyncQueueItem> ordered;
    QHash<QString, qsizetype> position;
    const auto put = [&](const RegistroSyncQueueItem& item) {
        const auto it = position.constFind(item.key());
        if (it != position.constEnd()) {
            ordered[*it] = item;
        } else {
            position.insert(item.key(), ordered.size());
            ordered.append(item);
        }
    };
    for (const auto& item : loaded)
        put(item);
    put(RegistroSyncQueueItem{empresaId, registroId, platform::Clock::current().nowMicros()});
    co_await _saveQueueItems(prefs, ordered);
}

QCoro::Task<> RegistroSyncService::clearPendingRegistro(QString empresaId, QString registroId)
{
    auto guard = co_await QueueLock::acquire();
    auto& prefs = platform::PreferencesStore::instance();
    const auto loaded = co_await _loadQueueItems(prefs);
    QList<RegistroSyncQueueItem> kept;
    for (const auto& item : loaded) {
        if (item.empresaId != empresaId || item.registroId != registroId)
            kept.append(item);
    }
    co_await _saveQueueItems(prefs, kept);
}

QCoro::Task<> RegistroSyncService::flushPendingRegistros()
{
    if (g_flushing) {
        g_flushAgain = true;
        co_return;
    }
    g_flushing = true;
    std::exception_ptr error;
    do {
        g_flushAgain = false;
        try {
            co_await flushOnce();
        } catch (...) {
            error = std::current_exception();
        }
    } while (g_flushAgain && !error);
    g_flushing = false;
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> RegistroSyncService::flushOnce()
{
    if (!co_await hasConnection())
        co_return;

    auto& prefs = platform::PreferencesStore::instance();
    cloud::Database& db = db_ ? *db_ : cloud::Database::instance();
    QList<RegistroSyncQueueItem> snapshot;
    {
        auto guard = co_await QueueLock::acquire();
        snapshot = co_await _loadQueueItems(prefs);
    }
    if (snapshot.isEmpty())
        co_return;

    // The queue is not locked while we wait on the network: clock events go
    // on being queued meanwhile.
    bool confirmed = true;
    try {
        co_await db.waitForPendingWrites();
    } catch (const std::exception&) {
        confirmed = false;
    }
    if (!confirmed)
        co_return;  // tried again at the next flush

    // Entries settled by this flush, with the queuedAt they had when read: one
    // queued again in the meantime is a new entry and stays.
    QHash<QString, qint64> settled;
    for (const auto& item : snapshot) {
        if (!FirestorePaths::isSegment(item.empresaId) || !FirestorePaths::isSegment(item.registroId)) {
            settled.insert(item.key(), item.queuedAtMicros);  // names no record: it can never sync
            continue;
        }
        const auto ref = db.doc(QStringLiteral("empresas/%1/registros/%2").arg(item.empresaId, item.registroId));
        try {
            const auto snap = co_await ref.get();
            if (!snap.exists()) {
                // Every local write has reached the server, so the record was
                // deleted there: nothing will ever mark it.
                settled.insert(item.key(), item.queuedAtMicros);
                continue;
            }
            co_await ref.update(syncedFields());
            settled.insert(item.key(), item.queuedAtMicros);
        } catch (const cloud::StoreError& e) {
            if (e.code() == QLatin1String(cloud::errc::NotFound))
                settled.insert(item.key(), item.queuedAtMicros);  // deleted between read and update
        } catch (const std::exception&) {
            // kept for the next flush
        }
    }

    auto guard = co_await QueueLock::acquire();
    const auto current = co_await _loadQueueItems(prefs);
    QList<RegistroSyncQueueItem> kept;
    for (const auto& item : current) {
        const auto it = settled.constFind(item.key());
        if (it == settled.constEnd() || *it != item.queuedAtMicros)
            kept.append(item);
    }
    co_await _saveQueueItems(prefs, kept);
}

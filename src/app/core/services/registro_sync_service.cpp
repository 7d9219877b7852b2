#include "services/registro_sync_service.h"

#include "platform/clock/clock.h"
#include "platform/connectivity/connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/write_batch.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"

#include <QHash>

#include <algorithm>
#include <functional>

const QString RegistroSyncService::kQueueCollection = QStringLiteral("registro_sync_queue");
const QString RegistroSyncService::kQueueKey = QStringLiteral("kalvento_pending_registro_sync_v1");

namespace {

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
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()),
      connectivity_(connectivity ? std::move(connectivity) : platform::ServiceLocator::shared<platform::Connectivity>())
{}

QCoro::Task<bool> RegistroSyncService::hasConnection()
{
    // Without a way to tell, try: the database itself waits for the network.
    if (!connectivity_)
        co_return true;
    const auto kinds = co_await connectivity_->checkConnectivity();
    co_return platform::Connectivity::hasRealConnection(kinds);
}

QCoro::Task<> RegistroSyncService::_importLegacyQueue()
{
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    if (!prefs || !prefs->contains(kQueueKey))
        co_return;
    const QStringList stored = prefs->getStringList(kQueueKey).value_or(QStringList());
    for (const QString& text : stored) {
        if (auto item = RegistroSyncQueueItem::fromJson(text))
            co_await _put(*item, {});
    }
    // Removed only once every entry is in the store: a failure above keeps
    // the preference for the next try.
    prefs->remove(kQueueKey);
    prefs->sync();
}

QCoro::Task<QList<RegistroSyncService::Fila>> RegistroSyncService::_loadQueueItems()
{
    co_await _importLegacyQueue();
    auto db = db_;
    const cloud::QuerySnapshot rows = co_await db->collection(kQueueCollection).get();
    QList<QPair<qint64, Fila>> ordered;
    for (const cloud::DocumentSnapshot& doc : rows.docs()) {
        const QVariant empresa = doc.value(QStringLiteral("empresaId"));
        const QVariant registro = doc.value(QStringLiteral("registroId"));
        if (empresa.typeId() != QMetaType::QString || registro.typeId() != QMetaType::QString)
            continue;
        Fila fila{RegistroSyncQueueItem{empresa.toString(), registro.toString(),
                                        doc.value(QStringLiteral("queuedAt")).toLongLong()},
                  {}};
        for (const QVariant& c : doc.value(QStringLiteral("claves")).toList())
            if (c.typeId() == QMetaType::QString && !c.toString().isEmpty())
                fila.claves.append(c.toString());
        ordered.append({doc.value(QStringLiteral("orden")).toLongLong(), fila});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.item.key() < b.second.item.key();
    });
    QList<Fila> items;
    for (const auto& [orden, fila] : ordered)
        items.append(fila);
    co_return items;
}

QCoro::Task<> RegistroSyncService::_put(RegistroSyncQueueItem item, QStringList claves)
{
    auto db = db_;
    const cloud::DocumentReference ref = db->collection(kQueueCollection).doc(item.key());
    // Queued again: the new time, the old place in the queue.
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot current = co_await tx.get(ref);
        const QVariant orden = current.value(QStringLiteral("orden"));
        QVariantMap row;
        row.insert(QStringLiteral("empresaId"), item.empresaId);
        row.insert(QStringLiteral("registroId"), item.registroId);
        row.insert(QStringLiteral("queuedAt"), item.queuedAtMicros);
        row.insert(QStringLiteral("orden"),
                   current.exists() && orden.isValid() ? orden.toLongLong() : item.queuedAtMicros);
        if (!claves.isEmpty())
            row.insert(QStringLiteral("claves"), claves);
        tx.set(ref, row);
    };
    co_await db->runTransaction(body);
}

QCoro::Task<QStringList> RegistroSyncService::clavesPropias(QString empresaId, QString workerId)
{
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(workerId))
        AccessPolicy::deny();
    const bool himself = co_await AccessPolicy::isWorkerHimself(empresaId, workerId);
    if (!himself)
        AccessPolicy::deny();
    auto db = db_;
    const cloud::DocumentSnapshot worker =
        co_await db->doc(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + workerId).get();
    co_return AccessPolicy::workerRecordKeys(workerId, worker.data(), true);
}

// Whether an existing record carries one of the worker's ids; a record not
// written yet (queued first while offline) names nobody else.
static QCoro::Task<bool> registroAjeno(cloud::Database& db, QString empresaId, QString registroId, QStringList claves)
{
    const cloud::DocumentSnapshot registro =
        co_await db.doc(QStringLiteral("empresas/%1/registros/%2").arg(empresaId, registroId)).get();
    if (!registro.exists())
        co_return false;
    const QVariant dueno = registro.value(QStringLiteral("workerUid"));
    co_return dueno.typeId() != QMetaType::QString || !claves.contains(dueno.toString());
}

QCoro::Task<> RegistroSyncService::enqueuePendingRegistro(QString empresaId, QString registroId, QString workerId)
{
    const QStringList claves = co_await clavesPropias(empresaId, workerId);
    if (!FirestorePaths::isSegment(registroId))
        AccessPolicy::deny();
    auto db = db_;
    const bool ajeno = co_await registroAjeno(*db, empresaId, registroId, claves);
    if (ajeno)
        AccessPolicy::deny();
    co_await _importLegacyQueue();
    // Built before the await: an aggregate made inside a co_await
    // expression is destroyed twice by this compiler.
    RegistroSyncQueueItem item;
    item.empresaId = empresaId;
    item.registroId = registroId;
    item.queuedAtMicros = platform::Clock::current().nowMicros();
    co_await _put(item, claves);
}

QCoro::Task<> RegistroSyncService::clearPendingRegistro(QString empresaId, QString registroId, QString workerId)
{
    const QStringList claves = co_await clavesPropias(empresaId, workerId);
    if (!FirestorePaths::isSegment(registroId))
        AccessPolicy::deny();
    auto db = db_;
    const bool ajeno = co_await registroAjeno(*db, empresaId, registroId, claves);
    if (ajeno)
        AccessPolicy::deny();
    co_await _importLegacyQueue();
    RegistroSyncQueueItem item;
    item.empresaId = empresaId;
    item.registroId = registroId;
    const cloud::DocumentReference row = db->collection(kQueueCollection).doc(item.key());
    co_await row.remove();
}

void RegistroSyncService::enqueueInBatch(cloud::WriteBatch& batch, const QString& empresaId, const QString& registroId,
                                         const QStringList& claves) const
{
    RegistroSyncQueueItem item;
    item.empresaId = empresaId;
    item.registroId = registroId;
    item.queuedAtMicros = platform::Clock::current().nowMicros();
    QVariantMap row{{QStringLiteral("empresaId"), empresaId},
                    {QStringLiteral("registroId"), registroId},
                    {QStringLiteral("queuedAt"), item.queuedAtMicros},
                    {QStringLiteral("orden"), item.queuedAtMicros}};
    if (!claves.isEmpty())
        row.insert(QStringLiteral("claves"), claves);
    batch.set(db_->collection(kQueueCollection).doc(item.key()), row);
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
    const bool online = co_await hasConnection();
    if (!online)
        co_return;

    cloud::Database& db = db_ ? *db_ : cloud::Database::instance();
    const QList<Fila> snapshot = co_await _loadQueueItems();
    if (snapshot.isEmpty())
        co_return;

    // Clock events go on being queued while we wait on the network.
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
    for (const Fila& fila : snapshot) {
        const RegistroSyncQueueItem& item = fila.item;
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
            // Another worker's record: the entry is dropped, the record left
            // as it is.
            const QVariant dueno = snap.value(QStringLiteral("workerUid"));
            if (!fila.claves.isEmpty()
                && (dueno.typeId() != QMetaType::QString || !fila.claves.contains(dueno.toString()))) {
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

    // Each settled row goes only if nobody queued it again meanwhile (its
    // time is still the one this flush read).
    for (auto it = settled.constBegin(); it != settled.constEnd(); ++it) {
        const cloud::DocumentReference row = db.collection(kQueueCollection).doc(it.key());
        const qint64 queuedAt = it.value();
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
            const cloud::DocumentSnapshot current = co_await tx.get(row);
            if (current.exists() && current.value(QStringLiteral("queuedAt")).toLongLong() == queuedAt)
                tx.remove(row);
        };
        try {
            co_await db.runTransaction(body);
        } catch (const std::exception&) {
            // kept for the next flush
        }
    }
}

#pragma once

#include "platform/export.h"
#include "platform/store/document_backend.h"
#include "platform/store/field_value.h"
#include "platform/store/listener_registration.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/transaction.h"
#include "platform/store/write_batch.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace cloud {

namespace detail {
class ListenerHub;
}

// The client of the cloud document database, in the style of the hosted
// database's client library. Create one over any engine; the host registers
// one over the SQLite file and App reaches it with Database::instance().
class Database : public std::enable_shared_from_this<Database> {
    struct Private;

public:
    static std::shared_ptr<Database> create(std::shared_ptr<DocumentBackend> backend);
    // A fresh private database in memory (tests).
    static std::shared_ptr<Database> openInMemory();
    // The SQLite file at path, opened on first use.
    static std::shared_ptr<Database> openFile(const QString& path);

    // The registered database; raises platform::ServiceUnavailable when none is.
    static Database& instance();
    static std::shared_ptr<Database> sharedInstance();

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the storage now, so start-up reports a damaged or foreign file
    // (StoreError "data-loss") before any screen reads. Idempotent.
    QCoro::Task<> initialize();

    CollectionReference collection(const QString& path);
    DocumentReference doc(const QString& path);
    Query collectionGroup(const QString& collectionId);
    WriteBatch batch();

    // Runs fn until its writes commit, at most maxAttempts times when the
    // commit finds a document it read changed ("aborted"); other errors end
    // it at once. fn must not have effects beyond the transaction's writes.
    template <class T>
    QCoro::Task<T> runTransaction(std::function<QCoro::Task<T>(Transaction&)> fn, int maxAttempts = 5);
    QCoro::Task<> runTransaction(std::function<QCoro::Task<>(Transaction&)> fn, int maxAttempts = 5);

    // The offline queue's controls. The embedded engine is always online and
    // its writes are never pending, so these complete at once.
    QCoro::Task<> disableNetwork();
    QCoro::Task<> enableNetwork();
    QCoro::Task<> waitForPendingWrites();
    bool hasPendingWrites() const;
    bool networkEnabled() const;

    // The embedded engine's write-ahead log copied into its file and emptied
    // (a session ends); nothing for a server's. Best effort.
    QCoro::Task<> checkpoint();
    // The program ends: queued writes are carried out, the log goes into the
    // file and the storage closes; every later operation fails.
    // The program calls it at its end, from outside App.
    KALVENTO_EXPORT void terminate();

    // For tests: the next `count` operations (reads, queries, commits) fail
    // with StoreError(code, message) without touching the data.
    void failNextOperations(const QString& code, int count = 1, const QString& message = {});
    // For tests: every operation fails with code until cleared ("" clears).
    void failAllOperations(const QString& code, const QString& message = {});

    DocumentBackend& backend() const;

    // Internal: used by references, batches and transactions.
    void throwIfFailureInjected();
    QCoro::Task<> commitWrites(QList<WriteOp> writes, QList<ReadVersion> reads);
    detail::ListenerHub& listeners();

private:
    explicit Database(std::shared_ptr<DocumentBackend> backend);

    std::unique_ptr<Private> d;
};

namespace detail {
template <class T>
QCoro::Task<T> runTypedTransaction(std::shared_ptr<Database> db,
                                   std::shared_ptr<std::function<QCoro::Task<T>(Transaction&)>> fn, int maxAttempts)
{
    auto result = std::make_shared<std::optional<T>>();
    auto wrapped = std::function<QCoro::Task<>(Transaction&)>([fn, result](Transaction& tx) -> QCoro::Task<> {
        T value = co_await (*fn)(tx);
        result->emplace(std::move(value));
    });
    co_await db->runTransaction(std::move(wrapped), maxAttempts);
    co_return std::move(**result);
}
}  // namespace detail

// Not a coroutine itself: GCC 12 destroys a by-value std::function argument
// of a coroutine twice when it was converted from a lambda at the call.
template <class T>
QCoro::Task<T> Database::runTransaction(std::function<QCoro::Task<T>(Transaction&)> fn, int maxAttempts)
{
    return detail::runTypedTransaction<T>(shared_from_this(),
                                          std::make_shared<std::function<QCoro::Task<T>(Transaction&)>>(std::move(fn)),
                                          maxAttempts);
}

}  // namespace cloud

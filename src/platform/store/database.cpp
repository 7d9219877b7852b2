/*
 * Puts one object in front of a document backend: it builds references, queries and batches tied
 * to the database, passes change notices to the listener hub and runs transactions with retries.
 * Writes of a transaction end in commitWrites, where simulated failures are raised before the
 * backend is reached. Coroutines hold a shared pointer to the database, so it must be owned by
 * one, as create() arranges. Teardown has its own order and may have to move to the thread that
 * opened the database.
 */
#include "platform/store/database.h"

#include "platform/registry/service_locator.h"
#include "platform/store/listener_hub.h"
#include "platform/store/resource_path.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/threads/background_release.h"
#include "platform/async/timer_wait.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

namespace cloud {

namespace {
// The first pause between transaction attempts; each further one doubles.
constexpr int kTransactionBackoffMs = 4;
// How long a first attempt waits at most for a retried transaction's turn.
constexpr int kTransactionTurnWaitMs = 500;
}  // namespace

struct Database::Private {
    std::shared_ptr<DocumentBackend> backend;
    std::unique_ptr<detail::ListenerHub> hub;
    // These three describe a failure that wears off after a number of operations; the failAll pair
    // below lasts until its code is emptied.
    QString injectedCode;
    QString injectedMessage;
    int injectedCount = 0;
    QString failAllCode;
    QString failAllMessage;
    bool networkEnabled = true;
    // The thread the database was opened on; its backend and listeners
    // belong to it.
    QPointer<QThread> home = QThread::currentThread();
};

Database::Database(std::shared_ptr<DocumentBackend> backend) : d(std::make_unique<Private>())
{
    d->backend = std::move(backend);
    d->hub = std::make_unique<detail::ListenerHub>(this);
    detail::ListenerHub* hub = d->hub.get();
    // The handler holds a plain pointer to the hub, which is valid only because the destructor
    // clears the handler before the hub goes.
    d->backend->setChangeHandler([hub](const ChangeNotice& notice) { hub->onChange(notice); });
}

// The backend is shared and may outlive this object, so it is detached first; resetting the hub
// earlier would leave the handler with a dangling pointer.
Database::~Database()
{
    d->backend->setChangeHandler({});
    d->backend->setWatchingExternalChanges(false);
    d->hub.reset();
}

std::shared_ptr<Database> Database::create(std::shared_ptr<DocumentBackend> backend)
{
    // Documents of a large answer are freed on the release thread with their
    // database references, so the last one can go there; the database then
    // closes on its own thread, at that thread's next turn.
    return std::shared_ptr<Database>(new Database(std::move(backend)), [](Database* db) {
        if (platform::onReleaseThread()) {
            const QPointer<QThread> home = db->d->home;
            // The dispatcher lives on the home thread, so a call queued to it runs there. If that
            // thread is gone or has no dispatcher, nothing could run the call, and the database is
            // deleted right here.
            if (QAbstractEventDispatcher* loop = home ? QAbstractEventDispatcher::instance(home) : nullptr) {
                QMetaObject::invokeMethod(loop, [db] { delete db; }, Qt::QueuedConnection);
                return;
            }
        }
        delete db;
    });
}

std::shared_ptr<Database> Database::openInMemory()
{
    return create(std::make_shared<SqliteDocumentStore>(QStringLiteral(":memory:")));
}

std::shared_ptr<Database> Database::openFile(const QString& path)
{
    return create(std::make_shared<SqliteDocumentStore>(path));
}

Database& Database::instance()
{
    return platform::ServiceLocator::require<Database>();
}

std::shared_ptr<Database> Database::sharedInstance()
{
    return platform::ServiceLocator::shared<Database>();
}

QCoro::Task<> Database::initialize()
{
    // This reference lives in the coroutine, so the database survives the wait even if the caller
    // drops its last one. The other waiting methods do the same.
    auto self = shared_from_this();
    co_await self->d->backend->open();
}

QCoro::Task<> Database::checkpoint()
{
    auto self = shared_from_this();
    co_await self->d->backend->checkpoint();
}

void Database::terminate()
{
    d->backend->terminate();
}

CollectionReference Database::collection(const QString& path)
{
    return CollectionReference(shared_from_this(), paths::checkedCollectionPath(path));
}

DocumentReference Database::doc(const QString& path)
{
    return DocumentReference(shared_from_this(), paths::checkedDocumentPath(path));
}

Query Database::collectionGroup(const QString& collectionId)
{
    // A group is named by a single segment, not by a path, hence a different check from
    // collection().
    paths::checkSegment(collectionId);
    QuerySpec spec;
    spec.collectionId = collectionId;
    spec.collectionGroup = true;
    return Query(shared_from_this(), std::move(spec));
}

WriteBatch Database::batch()
{
    return WriteBatch(shared_from_this());
}

// Polls with pauses of at least a millisecond, so waitMs is a count of pauses and the real wait
// can be longer. With 0 it tries once. After true the caller owns the turn and must release it.
QCoro::Task<bool> DocumentBackend::awaitTransactionTurn(int waitMs)
{
    for (int waited = 0;; ++waited) {
        if (takeTransactionTurn())
            co_return true;
        if (waited >= waitMs)
            co_return false;
        co_await async::sleepFor(std::chrono::milliseconds(1));
    }
}

namespace {
// Half of the pause is fixed and half random. Attempt 1 waits 2 to 4 ms, attempt 3 waits 8 to 16,
// and from attempt 7 on it stays at 128 to 256. Attempts count from 1, as a lower number would
// make the shift negative.
std::chrono::milliseconds transactionBackoff(int attempt)
{
    const int ceiling = kTransactionBackoffMs << std::min(attempt - 1, 6);
    return std::chrono::milliseconds(ceiling / 2 + int(QRandomGenerator::global()->bounded(ceiling / 2 + 1)));
}

// Holds the transaction turn of a retried transaction until it ends.
struct TransactionTurn {
    DocumentBackend* backend = nullptr;
    bool held = false;
    // Being a destructor, it gives the turn back on success, on an exception and when the waiting
    // coroutine is destroyed.
    ~TransactionTurn()
    {
        if (held)
            backend->releaseTransactionTurn();
    }
};

// Database and function are parameters so that the coroutine itself keeps them alive across its
// waits. One pass is one attempt: wait for the turn, run the function, commit.
QCoro::Task<> transactionLoop(std::shared_ptr<Database> db,
                              std::shared_ptr<std::function<QCoro::Task<>(Transaction&)>> fn, int maxAttempts)
{
    if (maxAttempts <= 0)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Una transacción necesita al menos un intento"));
    TransactionTurn turn{&db->backend()};
    for (int attempt = 1;; ++attempt) {
        // A first attempt only lets a retried transaction finish and never takes the turn. A retry
        // takes it and keeps it for its remaining attempts. Running out of time is no error in
        // either case: the attempt goes ahead without the turn.
        if (attempt == 1) {
            for (int waited = 0; waited < kTransactionTurnWaitMs && db->backend().transactionTurnTaken(); ++waited)
                co_await async::sleepFor(std::chrono::milliseconds(1));
        } else {
            // Retried attempts take the turn one after the other.
            if (!turn.held)
                turn.held = co_await db->backend().awaitTransactionTurn(kTransactionTurnWaitMs);
        }
        // A catch block cannot contain co_await, so this flag carries the decision to the pause
        // after it.
        bool retry = false;
        try {
            // Each attempt starts with a fresh transaction, so nothing read or written by a failed
            // one is carried over. The function itself may run several times, and any effects it
            // has outside the transaction repeat.
            Transaction tx(db);
            co_await (*fn)(tx);
            co_await db->commitWrites(tx.writes(), tx.reads());
        } catch (const StoreError& e) {
            // A conflict seen by a read of the attempt is the same conflict
            // its commit would find.
            if (e.code() != QLatin1String(errc::Aborted) || attempt >= maxAttempts)
                throw;
            retry = true;
        }
        if (!retry)
            co_return;
        // Spread the contenders apart: a growing, jittered pause.
        co_await async::sleepFor(transactionBackoff(attempt));
    }
}
}  // namespace

// Not a coroutine itself: it moves the function to the heap and hands the loop everything it
// needs, so this object is not used after the call.
QCoro::Task<> Database::runTransaction(std::function<QCoro::Task<>(Transaction&)> fn, int maxAttempts)
{
    return transactionLoop(shared_from_this(),
                           std::make_shared<std::function<QCoro::Task<>(Transaction&)>>(std::move(fn)), maxAttempts);
}

QCoro::Task<> Database::disableNetwork()
{
    auto self = shared_from_this();
    co_await self->d->backend->disableNetwork();
    // Set after the wait, so a backend that throws leaves the flag as it was.
    self->d->networkEnabled = false;
}

QCoro::Task<> Database::enableNetwork()
{
    auto self = shared_from_this();
    co_await self->d->backend->enableNetwork();
    self->d->networkEnabled = true;
}

QCoro::Task<> Database::waitForPendingWrites()
{
    auto self = shared_from_this();
    co_await self->d->backend->waitForPendingWrites();
}

bool Database::hasPendingWrites() const
{
    return d->backend->hasPendingWrites();
}

bool Database::networkEnabled() const
{
    return d->networkEnabled;
}

// A new call replaces what was left of the previous count instead of adding to it.
void Database::failNextOperations(const QString& code, int count, const QString& message)
{
    d->injectedCode = code;
    d->injectedCount = count;
    d->injectedMessage = message.isEmpty() ? QStringLiteral("Fallo simulado") : message;
}

// An empty code switches the lasting failure off.
void Database::failAllOperations(const QString& code, const QString& message)
{
    d->failAllCode = code;
    d->failAllMessage = message.isEmpty() ? QStringLiteral("Fallo simulado") : message;
}

// The lasting failure comes first and does not use up the counted ones.
void Database::throwIfFailureInjected()
{
    if (!d->failAllCode.isEmpty())
        throw StoreError(d->failAllCode, d->failAllMessage);
    if (d->injectedCount > 0) {
        --d->injectedCount;
        throw StoreError(d->injectedCode, d->injectedMessage);
    }
}

DocumentBackend& Database::backend() const
{
    return *d->backend;
}

QCoro::Task<> Database::commitWrites(QList<WriteOp> writes, QList<ReadVersion> reads)
{
    auto self = shared_from_this();
    // Raised before the backend sees the writes, so a simulated failure stores nothing. With the
    // Aborted code it reaches transactionLoop like a real conflict and is retried.
    self->throwIfFailureInjected();
    co_await self->d->backend->commit(std::move(writes), std::move(reads));
}

detail::ListenerHub& Database::listeners()
{
    return *d->hub;
}

}  // namespace cloud

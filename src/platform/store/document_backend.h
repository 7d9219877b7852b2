#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <any>
#include <functional>
#include <optional>

namespace cloud {

// What the client facade (cloud::Database) asks of a storage engine. The
// embedded engine is SqliteDocumentStore; a shared-server engine implements
// the same calls. Paths and field paths arrive already validated.

struct StoredDocument {
    QString path;  // full document path
    QVariantMap data;
    qint64 version = 0;  // changes on every write of the document; 0 = never existed
    qint64 updateTimeMicros = 0;
};

enum class FilterOp {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    ArrayContains,
    ArrayContainsAny,
    In,
    NotIn,
};

struct FieldFilter {
    QString field;  // dotted path or "__name__"
    FilterOp op = FilterOp::Equal;
    QVariant value;  // a list for In / NotIn / ArrayContainsAny
};

struct OrderBy {
    QString field;
    bool descending = false;
};

struct QueryCursor {
    QVariantList values;  // one per order-by, the document path last when given
    bool inclusive = true;  // startAt/endAt vs startAfter/endBefore
};

struct QuerySpec {
    QString parentPath;  // document holding the collection; "" at the root
    QString collectionId;
    bool collectionGroup = false;  // every collection named collectionId, any parent
    QList<FieldFilter> filters;
    QList<OrderBy> orderBy;  // explicit; the engine appends the document path
    qint64 limit = -1;  // -1: none
    bool limitToLast = false;
    std::optional<QueryCursor> startAt;
    std::optional<QueryCursor> endAt;
    // Declared by a caller that knows the rows are many (a whole day's
    // records): an engine that runs short work where it is asked (when its
    // own thread is idle) runs this one where long work runs from its first
    // run, rather than trying it here and giving up. What the query
    // matches does not depend on it.
    bool manyRows = false;
};

// The order a query's results follow before the final document-path order:
// its order-by fields, or else the field of its first inequality filter.
QList<OrderBy> effectiveOrderBy(const QuerySpec& query);

struct WriteOp {
    enum class Kind { Set, Merge, Update, Create, Delete };
    Kind kind = Kind::Set;
    QString path;
    QVariantMap data;  // for Update, keys are dotted field paths
};

// A document read in a transaction and the version it had (0 = missing).
struct ReadVersion {
    QString path;
    qint64 version = 0;
};

// What changed after a commit. external means another process or connection
// changed the file and the changed paths are unknown.
struct ChangeNotice {
    QStringList paths;
    bool external = false;
    // When known, the new state of each changed document (version 0: it was
    // deleted), so listeners can update without reading again.
    QList<StoredDocument> documents;
};

class DocumentBackend {
public:
    virtual ~DocumentBackend() = default;

    // Opens the storage; raises StoreError when it cannot (a file that is not
    // a database: "data-loss"). Every other call opens on demand.
    virtual QCoro::Task<> open() = 0;

    virtual QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) = 0;
    virtual QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) = 0;
    virtual QCoro::Task<qint64> runCount(QuerySpec query) = 0;
    // The same count for a caller that knows it covers many rows: an engine
    // that runs short work where it is asked (when its own thread is idle)
    // sends this one straight to where long work runs, rather than trying
    // it here first and giving up.
    virtual QCoro::Task<qint64> runCountOfMany(QuerySpec query)
    {
        co_return co_await runCount(std::move(query));
    }

    // The query's rows turned by `shape` into what the caller keeps, where
    // the engine holds them: an engine with a thread of its own shapes them
    // there, so that thousands of rows cost the caller's thread nothing.
    // `shape` runs once, on any thread, and may use only what it holds.
    using RowShaper = std::function<std::any(QList<StoredDocument> rows)>;
    virtual QCoro::Task<std::any> runQueryShaped(QuerySpec query, RowShaper shape)
    {
        QList<StoredDocument> rows = co_await runQuery(std::move(query));
        co_return shape(std::move(rows));
    }

    // A live query gained its first listener (true) or lost its last one.
    // An engine whose server judges who may listen sends the query with the
    // listen at once, so that a list its caller may not have is refused as
    // the query would be, whenever the first results are asked for.
    virtual void watchQuery(const QuerySpec& /*query*/, bool /*watching*/) {}
    // A live query's first results: those its listen was answered with,
    // where the engine sent one, else the query's run.
    virtual QCoro::Task<std::any> runWatchedQueryShaped(QuerySpec query, RowShaper shape)
    {
        return runQueryShaped(std::move(query), std::move(shape));
    }
    // Whether a query run started now answers, or fails, only on a later
    // turn of the caller's event loop: a live query's first run may then
    // start as its first listener joins, rather than on the next turn, after
    // whatever else that turn paints.
    virtual bool answersOnLaterTurn() const
    {
        return false;
    }

    // Applies all writes atomically, or none. When `reads` is not empty, fails
    // with "aborted" if any of those documents changed since it was read.
    virtual QCoro::Task<> commit(QList<WriteOp> writes, QList<ReadVersion> reads) = 0;

    // Called on the owning thread's event loop after changes commit.
    virtual void setChangeHandler(std::function<void(const ChangeNotice&)> handler) = 0;
    // Whether some listener is interested in changes from other processes.
    virtual void setWatchingExternalChanges(bool watching) = 0;

    // Fairness between processes for transactions. An attempt retried after
    // a conflict takes the turn (false when another process holds it); a
    // first attempt waits, for a while, while the turn is taken, so that a
    // retried transaction is not overtaken for ever by fresh ones.
    virtual bool takeTransactionTurn()
    {
        return true;
    }
    // Takes the turn, waiting up to `waitMs` for it; false when it could not
    // be had. By default takeTransactionTurn is asked until it gives the
    // turn; an engine whose turn is kept by its server asks the server once.
    virtual QCoro::Task<bool> awaitTransactionTurn(int waitMs);
    virtual void releaseTransactionTurn() {}
    virtual bool transactionTurnTaken()
    {
        return false;
    }

    virtual QCoro::Task<> disableNetwork()
    {
        co_return;
    }
    virtual QCoro::Task<> enableNetwork()
    {
        co_return;
    }
    virtual QCoro::Task<> waitForPendingWrites()
    {
        co_return;
    }
    virtual bool hasPendingWrites() const
    {
        return false;
    }

    // Copies what the engine keeps beside its file into the file, so that a
    // stop right after leaves nothing to apply at the next start. Best
    // effort: what others still read stays for a later copy. An engine that
    // keeps nothing beside a file does nothing.
    virtual QCoro::Task<> checkpoint()
    {
        co_return;
    }
    // The program ends: writes still queued are carried out, everything goes
    // into the file and the storage closes. Later calls fail. Idempotent.
    virtual void terminate() {}
};

}  // namespace cloud

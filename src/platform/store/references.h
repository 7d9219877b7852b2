#pragma once

#include "platform/store/document_backend.h"
#include "platform/store/field_value.h"
#include "platform/store/listener_registration.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <any>
#include <functional>
#include <memory>
#include <type_traits>

namespace cloud {

class Database;
class CollectionReference;
class DocumentSnapshot;
class QuerySnapshot;
class StoreError;

using DocumentListener = std::function<void(const DocumentSnapshot&)>;
using QueryListener = std::function<void(const QuerySnapshot&)>;
using ErrorListener = std::function<void(const StoreError&)>;
// A live query's snapshot turned into what its listener keeps, and what takes it.
using SnapshotPreparer = std::function<std::any(const QuerySnapshot&)>;
using PreparedListener = std::function<void(std::any&)>;

// A document's address. Cheap to copy; keeps its database alive. All
// operations are asynchronous and raise StoreError.
class DocumentReference {
public:
    DocumentReference() = default;
    DocumentReference(std::shared_ptr<Database> db, QString checkedPath);

    QString id() const;
    const QString& path() const
    {
        return path_;
    }
    CollectionReference parent() const;
    CollectionReference collection(const QString& relativePath) const;
    bool isValid() const
    {
        return db_ != nullptr;
    }
    Database& database() const
    {
        return *db_;
    }

    QCoro::Task<DocumentSnapshot> get() const;
    // Replaces the document, or deep-merges maps into it with SetOptions::merge().
    QCoro::Task<> set(const QVariantMap& data, SetOptions options = {}) const;
    // Keys are dotted field paths; "not-found" when the document is missing.
    QCoro::Task<> update(const QVariantMap& fields) const;
    // Writes a new document; "already-exists" when it exists.
    QCoro::Task<> create(const QVariantMap& data) const;
    // Deletes the document (no error when it is missing). Sub-collections stay.
    QCoro::Task<> remove() const;

    // The current snapshot at once (on the event loop), then one after every
    // committed change of the document.
    ListenerRegistration snapshots(DocumentListener onNext, ErrorListener onError = {}) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b)
    {
        return a.db_ == b.db_ && a.path_ == b.path_;
    }

private:
    std::shared_ptr<Database> db_;
    QString path_;
};

// A query over one collection or a collection group. Builder calls return a
// new query; a malformed query raises StoreError "invalid-argument" at once.
class Query {
public:
    Query() = default;
    Query(std::shared_ptr<Database> db, QuerySpec spec);

    // op: "==", "!=", "<", "<=", ">", ">=", "array-contains",
    // "array-contains-any", "in", "not-in".
    // A temporary (a chain of calls) is extended in place rather than copied.
    Query where(const QString& fieldPath, const QString& op, const QVariant& value) const&;
    Query where(const QString& fieldPath, const QString& op, const QVariant& value) &&;
    Query where(const QString& fieldPath, FilterOp op, const QVariant& value) const&;
    Query where(const QString& fieldPath, FilterOp op, const QVariant& value) &&;
    Query whereEqualTo(const QString& fieldPath, const QVariant& value) const&
    {
        return where(fieldPath, FilterOp::Equal, value);
    }
    Query whereEqualTo(const QString& fieldPath, const QVariant& value) &&
    {
        return std::move(*this).where(fieldPath, FilterOp::Equal, value);
    }
    Query orderBy(const QString& fieldPath, bool descending = false) const&;
    Query orderBy(const QString& fieldPath, bool descending = false) &&;
    Query limit(qint64 n) const&;
    Query limit(qint64 n) &&;
    Query limitToLast(qint64 n) const&;
    Query limitToLast(qint64 n) &&;
    // The same query, declared to cover many rows (QuerySpec::manyRows): the
    // store reads it, and every later run of its live list, where it runs
    // long work.
    Query ofManyRows() const&;
    Query ofManyRows() &&;
    // Cursor values follow the order-by fields in order.
    Query startAt(const QVariantList& values) const;
    Query startAfter(const QVariantList& values) const;
    Query endAt(const QVariantList& values) const;
    Query endBefore(const QVariantList& values) const;
    // Cursors at a document: its values for the order-by fields, then its path.
    Query startAt(const DocumentSnapshot& doc) const;
    Query startAfter(const DocumentSnapshot& doc) const;
    Query endAt(const DocumentSnapshot& doc) const;
    Query endBefore(const DocumentSnapshot& doc) const;

    QCoro::Task<QuerySnapshot> get() const;
    // The same read, its snapshot turned by `prepare` into what the caller
    // keeps. When the store reads the rows on a thread of its own, `prepare`
    // runs there, so that decoding many documents costs the caller's thread
    // nothing: it may run on any thread and may use only what it holds. One
    // that throws there runs again on the caller's thread, where its failure
    // reaches the caller as get()'s would.
    template <class Prepare>
    QCoro::Task<std::decay_t<std::invoke_result_t<Prepare&, const QuerySnapshot&>>> getPrepared(Prepare prepare) const
    {
        using T = std::decay_t<std::invoke_result_t<Prepare&, const QuerySnapshot&>>;
        SnapshotPreparer erased = [prepare = std::move(prepare)](const QuerySnapshot& snap) mutable {
            return std::any(prepare(snap));
        };
        std::any value = co_await preparedGet(std::move(erased));
        co_return std::any_cast<T&&>(std::move(value));
    }
    QCoro::Task<std::any> preparedGet(SnapshotPreparer prepare) const;
    // Counted by the engine without reading the documents.
    QCoro::Task<qint64> count() const;
    // The same count, for one known to cover many rows: the store runs it
    // where it runs long work, without trying it on the caller's thread
    // first.
    QCoro::Task<qint64> countOfMany() const;
    ListenerRegistration snapshots(QueryListener onNext, ErrorListener onError = {}) const;
    // The same live list, each snapshot first turned by `prepare` into what
    // `onNext` takes (by reference, to keep or move from). When the store
    // reads the rows on a thread of its own, `prepare` runs there, so that
    // copying or sorting thousands of rows costs the caller's thread
    // nothing: it may run on any thread and may use only what it holds.
    // Snapshots, their changes, their order and errors are those of
    // snapshots().
    template <class Prepare, class OnNext>
    ListenerRegistration snapshotsPrepared(Prepare prepare, OnNext onNext, ErrorListener onError = {}) const
    {
        using T = std::decay_t<std::invoke_result_t<Prepare&, const QuerySnapshot&>>;
        return preparedSnapshots(
            [prepare = std::move(prepare)](const QuerySnapshot& snap) mutable { return std::any(prepare(snap)); },
            [onNext = std::move(onNext)](std::any& value) mutable { onNext(*std::any_cast<T>(&value)); },
            std::move(onError));
    }
    ListenerRegistration preparedSnapshots(SnapshotPreparer prepare, PreparedListener onNext,
                                           ErrorListener onError = {}) const;

    const QuerySpec& spec() const
    {
        return spec_;
    }
    Database& database() const
    {
        return *db_;
    }
    // A readable form for logs, e.g. "empresas/x/registros where fecha >= ...".
    QString describe() const;

protected:
    std::shared_ptr<Database> db_;
    QuerySpec spec_;

private:
    // Each checks its arguments first, so a refusal leaves the query unchanged.
    void addFilter(const QString& fieldPath, FilterOp op, const QVariant& value);
    void addOrderBy(const QString& fieldPath, bool descending);
    void setLimit(qint64 n, bool toLast);
    Query withCursor(bool start, const QVariantList& values, bool inclusive) const;
    Query withCursor(bool start, const DocumentSnapshot& doc, bool inclusive) const;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;
    CollectionReference(std::shared_ptr<Database> db, QString checkedPath);

    QString id() const
    {
        return spec_.collectionId;
    }
    const QString& path() const
    {
        return path_;
    }
    // The document holding this collection; invalid for a top-level collection.
    DocumentReference parent() const;
    // A new document with a fresh 20-character id; nothing is written.
    DocumentReference doc() const;
    DocumentReference doc(const QString& relativePath) const;
    // Writes a new document with a fresh id.
    QCoro::Task<DocumentReference> add(const QVariantMap& data) const;

private:
    QString path_;
};

// A fresh document id: 20 characters from [A-Za-z0-9], system RNG.
QString newDocumentId();

}  // namespace cloud

/*
 * Builds query specs and carries out the reads, writes, counts and listeners of document, query
 * and collection references. A reference holds the shared database with a path or a spec; reads go
 * to the backend, writes to commitWrites() and listeners to the listener hub. Builder calls check
 * their input at once, so a bad filter or limit throws there and not when the query runs. The
 * coroutines take their arguments by value, since they may still be running when the reference
 * that started them is gone.
 */
#include "platform/store/references.h"

#include "platform/store/database.h"
#include "platform/store/document_writes.h"
#include "platform/store/listener_hub.h"
#include "platform/store/resource_path.h"
#include "platform/store/value_codec.h"

#include <QRandomGenerator>

#include <cmath>
#include <utility>

namespace cloud {

namespace {

// Being noreturn, it lets parseOp() end in a call to it without a return value.
[[noreturn]] void invalidQuery(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), why);
}

QCoro::Task<DocumentSnapshot> fetchDocument(std::shared_ptr<Database> db, DocumentReference ref)
{
    db->throwIfFailureInjected();
    std::optional<StoredDocument> doc = co_await db->backend().getDocument(ref.path());
    // A missing document is no error: the caller gets a snapshot that says it does not exist, with
    // no data and version 0.
    if (!doc)
        co_return DocumentSnapshot(ref, false, {}, 0);
    co_return DocumentSnapshot(ref, true, doc->data, doc->version);
}

// A query's rows as its snapshot, every document added.
QuerySnapshot snapshotOf(const std::shared_ptr<Database>& db, const Query& query, QList<StoredDocument> docs)
{
    QList<DocumentSnapshot> snaps;
    QList<DocumentChange> changes;
    snaps.reserve(docs.size());
    changes.reserve(docs.size());
    for (StoredDocument& d : docs) {
        snaps.append(DocumentSnapshot(DocumentReference(db, std::move(d.path)), true, std::move(d.data), d.version));
        // The old index is -1 because nothing came before. The new one is read after the append
        // above, so the third row gets 3 - 1 = 2; swapping the two lines would shift every index.
        changes.append({DocumentChange::Type::Added, snaps.last(), -1, int(snaps.size() - 1)});
    }
    return QuerySnapshot(query, std::move(snaps), std::move(changes));
}

QCoro::Task<QuerySnapshot> fetchQuery(std::shared_ptr<Database> db, Query query)
{
    db->throwIfFailureInjected();
    // The snapshot is made where the rows are read (the store's thread), from
    // paths the store itself gave.
    DocumentBackend::RowShaper shape = [db, query](QList<StoredDocument> docs) -> std::any {
        return snapshotOf(db, query, std::move(docs));
    };
    // The shaper stays in this coroutine's frame, so it outlives the wait.
    std::any shaped = co_await db->backend().runQueryShaped(query.spec(), shape);
    // The cast to an rvalue moves the snapshot out of the any instead of copying its lists.
    co_return std::any_cast<QuerySnapshot&&>(std::move(shaped));
}

// What a read's snapshot was prepared into where its rows were read.
struct PreparedRead {
    // The wrapper keeps the two outcomes apart. A std::any returned as a std::any does not nest,
    // so a prepared value that was itself a QuerySnapshot would look like the fallback below.
    std::any value;
};

QCoro::Task<std::any> fetchQueryPrepared(std::shared_ptr<Database> db, Query query, SnapshotPreparer prepare)
{
    db->throwIfFailureInjected();
    // prepare is captured by copy because the coroutine may need its own again after the wait.
    DocumentBackend::RowShaper shape = [db, query, prepare](QList<StoredDocument> docs) mutable -> std::any {
        QuerySnapshot snap = snapshotOf(db, query, std::move(docs));
        try {
            return PreparedRead{prepare(snap)};
        } catch (...) {
            // Prepared again below, where its failure reaches the caller.
            return snap;
        }
    };
    std::any shaped = co_await db->backend().runQueryShaped(query.spec(), shape);
    // The pointer form of any_cast gives null on another type instead of throwing, which here
    // means that preparing failed.
    if (auto* prepared = std::any_cast<PreparedRead>(&shaped))
        co_return std::move(prepared->value);
    // This second call runs where the coroutine resumes, on the same rows. A preparer must
    // therefore bear being called twice for one read, and an exception it throws now leaves
    // through the task.
    co_return prepare(std::any_cast<const QuerySnapshot&>(shaped));
}

QCoro::Task<qint64> countQuery(std::shared_ptr<Database> db, QuerySpec spec, bool many)
{
    db->throwIfFailureInjected();
    if (many)
        co_return co_await db->backend().runCountOfMany(std::move(spec));
    co_return co_await db->backend().runCount(std::move(spec));
}

QCoro::Task<DocumentReference> addDocument(std::shared_ptr<Database> db, DocumentReference ref, QVariantMap data)
{
    QList<WriteOp> ops;
    ops.append(WriteOp{WriteOp::Kind::Create, ref.path(), std::move(data)});
    // A failed commit throws here, so the caller gets the reference only once the document is
    // written.
    co_await db->commitWrites(std::move(ops), QList<ReadVersion>());
    co_return ref;
}

FilterOp parseOp(const QString& op)
{
    // A short list compared in place: hashing the text cost more than the
    // comparisons.
    static const std::pair<QLatin1String, FilterOp> ops[] = {
        {QLatin1String("=="), FilterOp::Equal},
        {QLatin1String("!="), FilterOp::NotEqual},
        {QLatin1String("<"), FilterOp::Less},
        {QLatin1String("<="), FilterOp::LessOrEqual},
        {QLatin1String(">"), FilterOp::Greater},
        {QLatin1String(">="), FilterOp::GreaterOrEqual},
        {QLatin1String("array-contains"), FilterOp::ArrayContains},
        {QLatin1String("arrayContains"), FilterOp::ArrayContains},
        {QLatin1String("array-contains-any"), FilterOp::ArrayContainsAny},
        {QLatin1String("arrayContainsAny"), FilterOp::ArrayContainsAny},
        {QLatin1String("in"), FilterOp::In},
        {QLatin1String("whereIn"), FilterOp::In},
        {QLatin1String("not-in"), FilterOp::NotIn},
        {QLatin1String("whereNotIn"), FilterOp::NotIn},
    };
    // The match is exact, case included. Two spellings can lead to one op, and opText() gives back
    // only the hyphenated or short one: arrayContains reads as array-contains, whereIn as in.
    for (const auto& [text, value] : ops)
        if (op == text)
            return value;
    invalidQuery(QStringLiteral("Operador de consulta desconocido: \"%1\"").arg(op));
}

const char* opText(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal:
        return "==";
    case FilterOp::NotEqual:
        return "!=";
    case FilterOp::Less:
        return "<";
    case FilterOp::LessOrEqual:
        return "<=";
    case FilterOp::Greater:
        return ">";
    case FilterOp::GreaterOrEqual:
        return ">=";
    case FilterOp::ArrayContains:
        return "array-contains";
    case FilterOp::ArrayContainsAny:
        return "array-contains-any";
    case FilterOp::In:
        return "in";
    case FilterOp::NotIn:
        return "not-in";
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new op is not handled above.
    return "?";
}

QString valueText(const QVariant& v)
{
    return QString::fromUtf8(codec::encodeValue(v));
}

}  // namespace

QString newDocumentId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    QRandomGenerator* rng = QRandomGenerator::system();
    // bounded(62) gives 0 to 61, one index per letter or digit, and never reaches the string's
    // closing zero. Twenty draws make about 7e35 possible ids; whether one is already taken is not
    // looked up.
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(alphabet[rng->bounded(62)]));
    return id;
}

// ---- DocumentReference ----

DocumentReference::DocumentReference(std::shared_ptr<Database> db, QString checkedPath)
    : db_(std::move(db)), path_(std::move(checkedPath))
{}

QString DocumentReference::id() const
{
    return paths::lastSegment(path_);
}

CollectionReference DocumentReference::parent() const
{
    return CollectionReference(db_, paths::parentOf(path_));
}

CollectionReference DocumentReference::collection(const QString& relativePath) const
{
    // The check needs the joined path, as the relative part may hold several segments and only the
    // whole shows where it ends.
    return CollectionReference(db_, paths::checkedCollectionPath(path_ + QLatin1Char('/') + relativePath));
}

QCoro::Task<DocumentSnapshot> DocumentReference::get() const
{
    // Not a coroutine itself: the task gets copies of the database pointer and the reference, so
    // this may be called on a temporary.
    return fetchDocument(db_, *this);
}

QCoro::Task<> DocumentReference::set(const QVariantMap& data, SetOptions options) const
{
    // Like the three writes below, a commit of one operation. The empty second list says that it
    // depends on no earlier read.
    return db_->commitWrites({WriteOp{options.mergeData ? WriteOp::Kind::Merge : WriteOp::Kind::Set, path_, data}}, {});
}

QCoro::Task<> DocumentReference::update(const QVariantMap& fields) const
{
    return db_->commitWrites({WriteOp{WriteOp::Kind::Update, path_, fields}}, {});
}

QCoro::Task<> DocumentReference::create(const QVariantMap& data) const
{
    return db_->commitWrites({WriteOp{WriteOp::Kind::Create, path_, data}}, {});
}

QCoro::Task<> DocumentReference::remove() const
{
    return db_->commitWrites({WriteOp{WriteOp::Kind::Delete, path_, {}}}, {});
}

ListenerRegistration DocumentReference::snapshots(DocumentListener onNext, ErrorListener onError) const
{
    auto state = std::make_shared<detail::ListenerState>();
    // The state holds its own copy of the reference, so the listener does not need this object to
    // stay alive.
    state->ref = *this;
    state->onDocument = std::move(onNext);
    state->onError = std::move(onError);
    return ListenerRegistration(db_->listeners().add(std::move(state)));
}

// ---- Query ----

Query::Query(std::shared_ptr<Database> db, QuerySpec spec) : db_(std::move(db)), spec_(std::move(spec)) {}

Query Query::where(const QString& fieldPath, const QString& op, const QVariant& value) const&
{
    return where(fieldPath, parseOp(op), value);
}

Query Query::where(const QString& fieldPath, const QString& op, const QVariant& value) &&
{
    // Inside a && method *this is still an lvalue; without the move the const& overload would be
    // chosen and the whole spec copied.
    return std::move(*this).where(fieldPath, parseOp(op), value);
}

Query Query::where(const QString& fieldPath, FilterOp op, const QVariant& value) const&
{
    // Only the first call on a named query copies: in q.where(a).where(b) the second works on the
    // temporary and moves it on, and q stays as it was.
    Query q = *this;
    q.addFilter(fieldPath, op, value);
    return q;
}

Query Query::where(const QString& fieldPath, FilterOp op, const QVariant& value) &&
{
    addFilter(fieldPath, op, value);
    return std::move(*this);
}

// The filter is appended last, after every check, so a call that throws leaves the spec unchanged.
void Query::addFilter(const QString& fieldPath, FilterOp op, const QVariant& value)
{
    paths::checkFieldPath(fieldPath);
    writes::checkValueDepth(value);
    QVariant v = codec::normalizeValue(value);
    if (op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny) {
        if (valueType(v) != ValueType::Array)
            invalidQuery(QStringLiteral("El filtro \"%1\" necesita una lista").arg(QLatin1String(opText(op))));
        QVariantList list;
        for (const QVariant& e : v.toList())
            list.append(codec::normalizeValue(e));
        // An 11th value is too many for not-in, while in and array-contains-any take up to 30. An
        // empty list is refused for all three.
        const int max = op == FilterOp::NotIn ? 10 : 30;
        if (list.isEmpty() || list.size() > max)
            invalidQuery(
                QStringLiteral("El filtro \"%1\" admite de 1 a %2 valores").arg(QLatin1String(opText(op))).arg(max));
        v = list;
    }
    // Runs after the list is rebuilt, so it sees the normalized elements and not the caller's.
    codec::checkComparable(v);
    if (op == FilterOp::Less || op == FilterOp::LessOrEqual || op == FilterOp::Greater
        || op == FilterOp::GreaterOrEqual) {
        // Nothing orders below or above null and NaN: such a range is a mistake.
        const ValueType t = valueType(v);
        // NaN has the type Double and would pass a check by type alone. Equality and list filters
        // are not held to this rule.
        if (t == ValueType::Null || (t == ValueType::Double && std::isnan(v.toDouble())))
            invalidQuery(QStringLiteral("El filtro \"%1\" no admite null ni NaN").arg(QLatin1String(opText(op))));
    }
    spec_.filters.append(FieldFilter{fieldPath, op, std::move(v)});
}

Query Query::orderBy(const QString& fieldPath, bool descending) const&
{
    Query q = *this;
    q.addOrderBy(fieldPath, descending);
    return q;
}

Query Query::orderBy(const QString& fieldPath, bool descending) &&
{
    addOrderBy(fieldPath, descending);
    return std::move(*this);
}

void Query::addOrderBy(const QString& fieldPath, bool descending)
{
    paths::checkFieldPath(fieldPath);
    // Calls add up, and the first field given sorts first; a later one only decides between
    // documents equal on those before it.
    spec_.orderBy.append(OrderBy{fieldPath, descending});
}

Query Query::limit(qint64 n) const&
{
    Query q = *this;
    q.setLimit(n, false);
    return q;
}

Query Query::limit(qint64 n) &&
{
    setLimit(n, false);
    return std::move(*this);
}

Query Query::limitToLast(qint64 n) const&
{
    Query q = *this;
    q.setLimit(n, true);
    return q;
}

Query Query::limitToLast(qint64 n) &&
{
    setLimit(n, true);
    return std::move(*this);
}

Query Query::ofManyRows() const&
{
    Query q = *this;
    q.spec_.manyRows = true;
    return q;
}

Query Query::ofManyRows() &&
{
    spec_.manyRows = true;
    return std::move(*this);
}

// Limit and side are set together, so the last call wins: limit(5) followed by limitToLast(3) asks
// for the last 3.
void Query::setLimit(qint64 n, bool toLast)
{
    if (n <= 0)
        invalidQuery(QStringLiteral("El límite debe ser mayor que cero"));
    // Only an explicit orderBy counts, not one implied by a range filter, and it has to be given
    // before limitToLast is called.
    if (toLast && spec_.orderBy.isEmpty())
        invalidQuery(QStringLiteral("limitToLast necesita al menos un orderBy"));
    spec_.limit = n;
    spec_.limitToLast = toLast;
}

Query Query::withCursor(bool start, const QVariantList& values, bool inclusive) const
{
    // The one value more than there are order fields is the document path. Ordered by age alone, a
    // cursor may hold an age and a path. Values are matched to fields by position, so filters that
    // imply an order and orderBy calls belong before the cursor.
    if (values.isEmpty() || values.size() > effectiveOrderBy(spec_).size() + 1)
        invalidQuery(QStringLiteral("El cursor tiene más valores que campos de orden"));
    QVariantList normalized;
    for (const QVariant& v : values) {
        writes::checkValueDepth(v);
        normalized.append(codec::normalizeValue(v));
    }
    Query q = *this;
    (start ? q.spec_.startAt : q.spec_.endAt) = QueryCursor{normalized, inclusive};
    return q;
}

Query Query::withCursor(bool start, const DocumentSnapshot& doc, bool inclusive) const
{
    if (!doc.exists())
        invalidQuery(QStringLiteral("Cursor sobre un documento inexistente"));
    QVariantList values;
    // The cursor takes the document's value for each order field and then its path, so that it
    // points at this one document even among ties: for users/u1 with age 30, ordered by age, the
    // values are 30 and users/u1.
    for (const OrderBy& o : effectiveOrderBy(spec_)) {
        if (o.field == QLatin1String("__name__")) {
            // The path is added again at the end. Comparing it a second time changes nothing,
            // since the first comparison already decides.
            values.append(doc.reference().path());
            continue;
        }
        const QVariant v = doc.value(o.field);
        // A document without an order field has no place in the results, so no cursor can stand on
        // it.
        if (!v.isValid())
            invalidQuery(QStringLiteral("El documento del cursor no tiene el campo \"%1\"").arg(o.field));
        values.append(v);
    }
    values.append(doc.reference().path());
    Query q = *this;
    (start ? q.spec_.startAt : q.spec_.endAt) = QueryCursor{values, inclusive};
    return q;
}

// The eight forms from here on differ only in side and in whether the cursor's own position
// counts. Over the values 1, 2, 2, 3, startAt(2) gives 2, 2, 3, startAfter(2) gives 3, endAt(2)
// gives 1, 2, 2 and endBefore(2) gives 1. A second cursor on the same side replaces the first.
Query Query::startAt(const QVariantList& values) const
{
    return withCursor(true, values, true);
}
Query Query::startAfter(const QVariantList& values) const
{
    return withCursor(true, values, false);
}
Query Query::endAt(const QVariantList& values) const
{
    return withCursor(false, values, true);
}
Query Query::endBefore(const QVariantList& values) const
{
    return withCursor(false, values, false);
}
Query Query::startAt(const DocumentSnapshot& doc) const
{
    return withCursor(true, doc, true);
}
Query Query::startAfter(const DocumentSnapshot& doc) const
{
    return withCursor(true, doc, false);
}
Query Query::endAt(const DocumentSnapshot& doc) const
{
    return withCursor(false, doc, true);
}
Query Query::endBefore(const DocumentSnapshot& doc) const
{
    return withCursor(false, doc, false);
}

QCoro::Task<QuerySnapshot> Query::get() const
{
    return fetchQuery(db_, *this);
}

// prepare is first called on the store's thread, so it must not touch state that belongs to the
// caller's thread.
QCoro::Task<std::any> Query::preparedGet(SnapshotPreparer prepare) const
{
    return fetchQueryPrepared(db_, *this, std::move(prepare));
}

QCoro::Task<qint64> Query::count() const
{
    return countQuery(db_, spec_, false);
}

QCoro::Task<qint64> Query::countOfMany() const
{
    return countQuery(db_, spec_, true);
}

ListenerRegistration Query::snapshots(QueryListener onNext, ErrorListener onError) const
{
    auto state = std::make_shared<detail::ListenerState>();
    // Document listeners leave this flag at its default and set ref instead of query.
    state->isQuery = true;
    state->query = *this;
    state->onQuery = std::move(onNext);
    state->onError = std::move(onError);
    return ListenerRegistration(db_->listeners().add(std::move(state)));
}

ListenerRegistration Query::preparedSnapshots(SnapshotPreparer prepare, PreparedListener onNext,
                                              ErrorListener onError) const
{
    auto state = std::make_shared<detail::ListenerState>();
    state->isQuery = true;
    state->query = *this;
    // Set together with onPrepared; onQuery stays empty, so results reach this listener only in
    // prepared form.
    state->prepare = std::move(prepare);
    state->onPrepared = std::move(onNext);
    state->onError = std::move(onError);
    return ListenerRegistration(db_->listeners().add(std::move(state)));
}

// Cursors and an order implied by a filter are left out, so two pages of one query give the same
// text. It is a description, not a key that identifies a query.
QString Query::describe() const
{
    QString text = spec_.collectionGroup
                       ? QStringLiteral("collectionGroup(%1)").arg(spec_.collectionId)
                       : (spec_.parentPath.isEmpty() ? spec_.collectionId
                                                     : spec_.parentPath + QLatin1Char('/') + spec_.collectionId);
    QStringList parts;
    for (const FieldFilter& f : spec_.filters)
        parts << QStringLiteral("%1 %2 %3").arg(f.field, QLatin1String(opText(f.op)), valueText(f.value));
    if (!parts.isEmpty())
        text += QStringLiteral(" where ") + parts.join(QStringLiteral(" and "));
    for (const OrderBy& o : spec_.orderBy)
        text += QStringLiteral(" orderBy %1%2").arg(o.field, o.descending ? QStringLiteral(" desc") : QString());
    // A negative limit means none was set; setLimit() itself accepts only values above zero.
    if (spec_.limit >= 0)
        text += QStringLiteral(" %1 %2")
                    .arg(spec_.limitToLast ? QStringLiteral("limitToLast") : QStringLiteral("limit"))
                    .arg(spec_.limit);
    return text;
}

// ---- CollectionReference ----

CollectionReference::CollectionReference(std::shared_ptr<Database> db, QString checkedPath)
    : Query(std::move(db), {}), path_(std::move(checkedPath))
{
    // Read from path_, because checkedPath has already been moved from. The base starts with an
    // empty spec, so these two fields are what ties the query to its collection.
    spec_.parentPath = paths::parentOf(path_);
    spec_.collectionId = paths::lastSegment(path_);
}

DocumentReference CollectionReference::parent() const
{
    // A top-level collection lies under no document, so the caller gets a default reference, which
    // has to be told apart before it is used.
    if (spec_.parentPath.isEmpty())
        return {};
    return DocumentReference(db_, spec_.parentPath);
}

DocumentReference CollectionReference::doc() const
{
    // No check is needed: path_ was checked before, and a new id holds only letters and digits, so
    // it cannot add a segment.
    return DocumentReference(db_, path_ + QLatin1Char('/') + newDocumentId());
}

DocumentReference CollectionReference::doc(const QString& relativePath) const
{
    return DocumentReference(db_, paths::checkedDocumentPath(path_ + QLatin1Char('/') + relativePath));
}

QCoro::Task<DocumentReference> CollectionReference::add(const QVariantMap& data) const
{
    // The id is chosen here, before the write starts, and the same reference comes back when the
    // task ends.
    return addDocument(db_, doc(), data);
}

}  // namespace cloud

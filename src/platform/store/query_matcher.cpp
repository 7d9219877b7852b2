/*
 * Tests documents against a query in memory and works out how a sorted result list changes between
 * two states. Values become byte keys through codec::sortKey, so filters and ordering come down to
 * byte comparisons. The QueryMatcher constructor prepares the filter keys and order fields once;
 * matches(), key() and compare() then read them for each document. listChanges() builds on key()
 * and compare() to replay the step from one list to the next as removals, additions and
 * modifications. Document names need their own handling throughout, because a name may be given as
 * a bare id or as a full path.
 */
#include "platform/store/query_matcher.h"

#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/value_codec.h"

#include <QHash>

#include <algorithm>

namespace cloud {

namespace {

QStringList segmentsOf(const QString& field)
{
    try {
        return paths::fieldSegments(field);
    } catch (const StoreError&) {
        return {};  // matches no document
    }
}

// A value whose sort key depends on nothing but what identical() compares,
// so that identical values have the same key.
bool keyedByValue(const QVariant& v)
{
    // Types not listed go the slower way, through their sort keys. The isValid() test keeps a
    // missing field from passing as a value, whatever type valueType() reports for it.
    switch (valueType(v)) {
    case ValueType::Null:
    case ValueType::Boolean:
    case ValueType::Integer:
    case ValueType::Timestamp:
    case ValueType::String:
        return v.isValid();
    default:
        return false;
    }
}

// A false result does not prove the values differ, since a may simply be of a type that is not
// keyed by value. Callers must then compare sort keys.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return keyedByValue(a) && identical(a, b);
}

}  // namespace

// Throws InvalidArgument when a collection group query compares __name__ with something other than
// a full document path. Other queries are let through unchecked, because nameSortKey() can
// complete a bare id with their one collection path, which a group does not have.
void checkNameValues(const QuerySpec& query)
{
    if (!query.collectionGroup)
        return;
    const auto check = [&query](const QVariant& v) {
        // A value that is not a string leaves the text empty and is rejected like a malformed
        // path.
        const QString text = v.metaType().id() == QMetaType::QString ? v.toString() : QString();
        bool whole = !text.isEmpty();
        if (whole) {
            try {
                paths::checkedDocumentPath(text);
            } catch (const StoreError&) {
                whole = false;
            }
        }
        if (!whole)
            throw StoreError(
                QString::fromLatin1(errc::InvalidArgument),
                QStringLiteral("Consulta no válida: en el grupo de colecciones \"%1\", __name__ se compara "
                               "con la ruta completa de un documento, no con \"%2\"")
                    .arg(query.collectionId, v.toString()));
    };
    for (const FieldFilter& f : query.filters) {
        if (f.field != QLatin1String("__name__"))
            continue;
        // List operators carry several names, so each element is checked; an empty list passes.
        if (f.op == FilterOp::In || f.op == FilterOp::NotIn || f.op == FilterOp::ArrayContainsAny)
            for (const QVariant& v : f.value.toList())
                check(v);
        else
            check(f.value);
    }
    // Cursor values are matched by position with the effective order, not just the order fields
    // written in the query.
    const QList<OrderBy> order = effectiveOrderBy(query);
    for (const std::optional<QueryCursor>* cursor : {&query.startAt, &query.endAt}) {
        if (!*cursor)
            continue;
        const QVariantList& values = (*cursor)->values;
        // The size test comes first so that order[i] is not read past the end. Values beyond the
        // last order field are checked as names too.
        for (qsizetype i = 0; i < values.size(); ++i)
            if (i >= order.size() || order[i].field == QLatin1String("__name__"))
                check(values[i]);
    }
}

QueryMatcher::QueryMatcher(const QuerySpec& spec) : spec_(spec)
{
    // matches() does not look at cursors, so a query with either one is marked as not evaluable.
    evaluable_ = !spec.startAt && !spec.endAt;
    for (const OrderBy& o : effectiveOrderBy(spec)) {
        OrderField f;
        f.name = o.field == QLatin1String("__name__");
        f.descending = o.descending;
        if (f.name) {
            // The first __name__ entry sets the direction for the path; later ones don't change
            // it.
            if (!byName_)
                nameDescending_ = o.descending;
            byName_ = true;
        } else {
            f.segments = segmentsOf(o.field);
        }
        order_.append(std::move(f));
    }
    for (const FieldFilter& ff : spec.filters) {
        Filter f;
        f.op = ff.op;
        f.name = ff.field == QLatin1String("__name__");
        if (!f.name)
            f.segments = segmentsOf(ff.field);
        // Reads f.name through a reference, so f.name must be set before the first call. Name
        // operands go through nameKey(), as the document path does in passes(), so both sides have
        // the same form.
        auto keyOf = [&](const QVariant& x) { return f.name ? nameKey(x) : codec::sortKey(x); };
        switch (ff.op) {
        case FilterOp::In:
        case FilterOp::NotIn:
            for (const QVariant& e : ff.value.toList()) {
                f.keys.append(keyOf(e));
                // Remembered because a null in the list makes NotIn reject every document.
                f.listHasNull = f.listHasNull || isNullValue(e);
            }
            break;
        case FilterOp::ArrayContains:
            f.keys.append(codec::sortKey(ff.value));
            break;
        case FilterOp::ArrayContainsAny:
            for (const QVariant& e : ff.value.toList())
                f.keys.append(codec::sortKey(e));
            break;
        default:
            f.key = keyOf(ff.value);
            // Keeps the raw value so that passes() can settle an equality without encoding the
            // document's value. Names are left out, since a bare id and a full path can mean the
            // same document.
            if (!f.name && keyedByValue(ff.value))
                f.plain = ff.value;
            break;
        }
        filters_.append(std::move(f));
    }
}

// Replacing the slash makes a shorter segment sort before a longer one that starts with it. As raw
// bytes "a-b/x" comes before "a/x", because '-' is 0x2D and '/' is 0x2F; with 0x01 as separator
// "a/x" comes first.
QByteArray QueryMatcher::pathKey(const QString& path)
{
    QByteArray key = path.toUtf8();
    key.replace('/', '\x01');
    return key;
}

// For "a/b/c/d" the collection path is "a/b/c", its id "c" and its parent "a/b". A group query
// needs only the id to match, others the parent too. A path without a slash gives an empty
// collection path.
bool QueryMatcher::inScope(const QString& path) const
{
    // paths::parentOf and paths::lastSegment, on views of the path: every
    // list asks this of every changed document.
    const QStringView whole(path);
    const qsizetype docSlash = whole.lastIndexOf(QLatin1Char('/'));
    const QStringView collectionPath = docSlash < 0 ? QStringView() : whole.left(docSlash);
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    if ((slash < 0 ? collectionPath : collectionPath.mid(slash + 1)) != spec_.collectionId)
        return false;
    return spec_.collectionGroup || (slash < 0 ? QStringView() : collectionPath.left(slash)) == spec_.parentPath;
}

QByteArray QueryMatcher::nameKey(const QVariant& v) const
{
    return nameSortKey(spec_, v);
}

// Completes a bare id first: with parent "users/ana" and collection "notes", "n1" becomes
// "users/ana/notes/n1". A value that already has a slash is taken as a full path. Group queries
// span collections, so their separators are replaced as in pathKey() to keep both orders in step.
QByteArray nameSortKey(const QuerySpec& query, const QVariant& value)
{
    QString s = value.toString();
    if (!s.contains(QLatin1Char('/')) && !query.collectionGroup) {
        const QString coll =
            query.parentPath.isEmpty() ? query.collectionId : query.parentPath + QLatin1Char('/') + query.collectionId;
        s = coll + QLatin1Char('/') + s;
    }
    if (query.collectionGroup)
        s.replace(QLatin1Char('/'), QChar(1));
    return codec::sortKey(QVariant(s));
}

bool QueryMatcher::passes(const Filter& f, const QString& path, const QVariantMap& data) const
{
    // A missing field fails here for every operator, NotEqual and NotIn included.
    const QVariant v = f.name ? QVariant(path) : valueAtSegments(data, f.segments);
    if (!v.isValid())
        return false;
    // Only a shortcut for a positive answer; otherwise the keys decide below.
    if (f.op == FilterOp::Equal && f.plain.isValid() && sameValue(v, f.plain))
        return true;
    if (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny) {
        if (f.name || valueType(v) != ValueType::Array)
            return false;
        for (const QVariant& have : v.toList()) {
            const QByteArray k = codec::sortKey(have);
            for (const QByteArray& w : f.keys)
                if (k == w)
                    return true;
        }
        return false;
    }
    const QByteArray kv = f.name ? nameKey(v) : codec::sortKey(v);
    // The first byte of a sort key is the rank of its type, which is enough to recognise null.
    const bool isNull = !kv.isEmpty() && static_cast<unsigned char>(kv.at(0)) == codec::RankNull;
    switch (f.op) {
    case FilterOp::Equal:
        return kv == f.key;
    case FilterOp::NotEqual:
        return !isNull && kv != f.key;
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        const QByteArray& kx = f.key;
        // The empty tests must come before at(0).
        if (kv.isEmpty() || kx.isEmpty() || kv.at(0) != kx.at(0))
            return false;  // ranges match values of the filter value's type only
        switch (f.op) {
        case FilterOp::Less:
            return kv < kx;
        case FilterOp::LessOrEqual:
            return kv <= kx;
        case FilterOp::Greater:
            return kv > kx;
        default:
            return kv >= kx;
        }
    }
    case FilterOp::In:
        return f.keys.contains(kv);
    case FilterOp::NotIn:
        return !isNull && !f.listHasNull && !f.keys.contains(kv);
    default:
        return false;
    }
}

bool QueryMatcher::matches(const QString& path, const QVariantMap& data) const
{
    if (!inScope(path))
        return false;
    for (const Filter& f : filters_)
        if (!passes(f, path, data))
            return false;
    // A document without one of the ordered fields is left out of the result, even if it passes
    // every filter.
    for (const OrderField& o : order_)
        if (!o.name && !valueAtSegments(data, o.segments).isValid())
            return false;
    return true;
}

// Builds one part per order field up to __name__, then the path. Anything ordered after the name
// could not decide, as paths are unique. A missing value still adds an empty part, so that
// parts[i] stays aligned with order_[i] in compare().
QueryMatcher::Key QueryMatcher::key(const QString& path, const QVariantMap& data) const
{
    Key k;
    k.parts.reserve(order_.size() + 1);
    for (const OrderField& o : order_) {
        if (o.name)
            break;
        const QVariant v = valueAtSegments(data, o.segments);
        k.parts.append(v.isValid() ? codec::sortKey(v) : QByteArray());
    }
    k.parts.append(pathKey(path));
    return k;
}

// True when both versions of a document would get equal keys, so the change does not move it. Sort
// keys are computed only where sameValue() cannot confirm equality.
bool QueryMatcher::samePlace(const QVariantMap& before, const QVariantMap& after) const
{
    // The path, the last part of both keys, is the same.
    for (const OrderField& o : order_) {
        if (o.name)
            break;
        const QVariant a = valueAtSegments(before, o.segments);
        const QVariant b = valueAtSegments(after, o.segments);
        if (sameValue(a, b))
            continue;
        if ((a.isValid() ? codec::sortKey(a) : QByteArray()) != (b.isValid() ? codec::sortKey(b) : QByteArray()))
            return false;
    }
    return true;
}

// Both keys must come from this matcher. The first differing part decides, and its direction flips
// the sign. If order_ holds just a descending "age", the parts are {age, path}: at i = 1 there is
// no order field left, so the path also runs descending.
int QueryMatcher::compare(const Key& a, const Key& b) const
{
    const qsizetype n = std::min(a.parts.size(), b.parts.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int c = a.parts[i] < b.parts[i] ? -1 : (b.parts[i] < a.parts[i] ? 1 : 0);
        if (c == 0)
            continue;
        // The last part is the path, in the direction of the last order
        // field (or of the id when the id is ordered explicitly).
        bool descending = false;
        if (i < order_.size() && !order_[i].name)
            descending = order_[i].descending;
        else if (byName_)
            descending = nameDescending_;
        else if (!order_.isEmpty())
            descending = order_.last().descending;
        return descending ? -c : c;
    }
    return 0;
}

// The changes must be applied in the order returned, since each position refers to the list as the
// earlier changes left it. Both lists are expected in the matcher's order. In each entry the
// number after the type indexes before for a removal and after otherwise; then come the old and
// new positions, -1 where there is none.
QList<ListChange> listChanges(const QueryMatcher& matcher, const QList<StoredDocument>& before,
                              const QList<StoredDocument>& after)
{
    QHash<QString, int> beforeIndex;
    beforeIndex.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        beforeIndex.insert(before[i].path, i);
    QHash<QString, int> afterIndex;
    afterIndex.reserve(after.size());
    for (int i = 0; i < after.size(); ++i)
        afterIndex.insert(after[i].path, i);

    struct Entry {
        QString path;
        QueryMatcher::Key key;
    };
    std::vector<Entry> current;
    current.reserve(size_t(std::max(before.size(), after.size())));
    auto insertSorted = [&](Entry e) {
        // The binary search relies on current being sorted by key, and so on before being sorted.
        auto it = std::lower_bound(current.begin(), current.end(), e,
                                   [&](const Entry& a, const Entry& b) { return matcher.compare(a.key, b.key) < 0; });
        const int index = int(it - current.begin());
        current.insert(it, std::move(e));
        return index;
    };
    auto indexOf = [&](const QString& path) {
        for (size_t i = 0; i < current.size(); ++i)
            if (current[i].path == path)
                return int(i);
        return -1;
    };

    QList<ListChange> out;
    int removed = 0;
    for (int i = 0; i < before.size(); ++i) {
        if (afterIndex.contains(before[i].path)) {
            current.push_back({before[i].path, matcher.key(before[i].path, before[i].data)});
            continue;
        }
        // Earlier removals have shifted the rest: removing A and B from [A, B, C] gives position 0
        // both times, as B is at i = 1 with one already removed.
        out.append({ListChange::Type::Removed, i, i - removed, -1});
        ++removed;
    }
    for (int j = 0; j < after.size(); ++j) {
        if (beforeIndex.contains(after[j].path))
            continue;
        const int at = insertSorted({after[j].path, matcher.key(after[j].path, after[j].data)});
        out.append({ListChange::Type::Added, j, -1, at});
    }
    for (int j = 0; j < after.size(); ++j) {
        auto it = beforeIndex.constFind(after[j].path);
        if (it == beforeIndex.cend())
            continue;
        const StoredDocument& old = before[it.value()];
        // An equal version skips the deeper comparison; a new version with identical data is not
        // reported either.
        if (old.version == after[j].version || identical(old.data, after[j].data))
            continue;
        // The path is in both lists, so the first loop put it in current and indexOf() finds it.
        const int from = indexOf(after[j].path);
        current.erase(current.begin() + from);
        // The old entry is erased first, so the new position is counted without it: if A moves to
        // the end of [A, B, C], from is 0 and to is 2. Documents not yet reached keep their old
        // keys, which keeps current sorted meanwhile.
        const int to = insertSorted({after[j].path, matcher.key(after[j].path, after[j].data)});
        out.append({ListChange::Type::Modified, j, from, to});
    }
    return out;
}

}  // namespace cloud

#include "pg_query.h"

#include "platform/store/query_matcher.h"

#include "platform/store/resource_path.h"
#include "platform/store/store_values.h"
#include "platform/store/value_codec.h"

#include <QHash>
#include <QSet>

namespace kvserver {

using namespace cloud;

namespace {

// Builds the statement with its parameters, the way the embedded engine
// builds its own (sqlite_document_store.cpp): every comparison is between
// sort keys, so both engines order and match values alike.
class Builder {
public:
    explicit Builder(const QuerySpec& q) : q_(q) {}

    CompiledQuery compile(bool countOnly);

private:
    QString param(PgParam p)
    {
        params_.append(std::move(p));
        return QStringLiteral("$%1").arg(params_.size());
    }
    QString text(const QString& s)
    {
        return param(PgParam::text(s));
    }
    QString bytes(const QByteArray& b)
    {
        return param(PgParam::bytea(b));
    }
    static QString rankBytes(int rank)
    {
        return QStringLiteral("'\\x%1'::bytea").arg(rank, 2, 16, QLatin1Char('0'));
    }

    // The field's value in the document, or NULL where a segment is missing
    // or not a map. `#>` would also step into lists by position, so a path
    // that could name one goes through a strict JSON path instead.
    QString fieldExpr(const QString& field)
    {
        const QStringList segments = paths::checkedFieldPath(field);
        codec::jsonPath(segments);  // the fields the embedded engine cannot query are refused alike
        bool numeric = false;
        for (qsizetype i = 1; i < segments.size(); ++i)
            for (QChar c : segments[i])
                numeric = numeric || c.isDigit();
        if (!numeric) {
            QStringList items;
            for (const QString& s : segments)
                items << text(codec::escapeKey(s));
            return QStringLiteral("(data #> ARRAY[%1]::text[])").arg(items.join(QLatin1Char(',')));
        }
        QString path = QStringLiteral("strict $");
        for (const QString& s : segments) {
            QString key = codec::escapeKey(s);
            key.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            key.replace(QLatin1Char('"'), QLatin1String("\\\""));
            path += QLatin1String(".\"") + key + QLatin1Char('"');
        }
        return QStringLiteral("jsonb_path_query_first(data, %1::jsonpath, '{}'::jsonb, true)").arg(text(path));
    }

    // Documents order by path segment by segment ("e/x" before "e-1/x"):
    // within one collection the plain text does; across a group the
    // separator becomes a character below any a segment may hold.
    QString pathOrder() const
    {
        return q_.collectionGroup ? QStringLiteral("replace(path, '/', chr(1))") : QStringLiteral("path");
    }

    QString keyExpr(const QString& field)
    {
        if (field == QLatin1String("__name__"))
            return QStringLiteral("('\\x40'::bytea || convert_to(%1, 'UTF8'))").arg(pathOrder());
        return QStringLiteral("kv_key(%1)").arg(fieldExpr(field));
    }

    QByteArray nameKey(const QVariant& v) const
    {
        QString s = v.toString();
        if (!s.contains(QLatin1Char('/')) && !q_.collectionGroup) {
            const QString coll =
                q_.parentPath.isEmpty() ? q_.collectionId : q_.parentPath + QLatin1Char('/') + q_.collectionId;
            s = coll + QLatin1Char('/') + s;
        }
        if (q_.collectionGroup)
            s.replace(QLatin1Char('/'), QChar(1));
        return codec::sortKey(QVariant(s));
    }

    QByteArray valueKey(const QString& field, const QVariant& v) const
    {
        return field == QLatin1String("__name__") ? nameKey(v) : codec::sortKey(v);
    }

    QString filterSql(const FieldFilter& f);
    QString cursorSql(const QList<OrderBy>& order, const QueryCursor& c, bool start);

    const QuerySpec& q_;
    QList<PgParam> params_;
    QSet<QPair<QString, int>> closedRanges_;
};

QString Builder::filterSql(const FieldFilter& f)
{
    const QString nullKey = rankBytes(codec::RankNull);
    switch (f.op) {
    case FilterOp::Equal: {
        const QString e = keyExpr(f.field);
        return QStringLiteral("%1 = %2").arg(e, bytes(valueKey(f.field, f.value)));
    }
    case FilterOp::NotEqual: {
        const QString e = keyExpr(f.field);
        return QStringLiteral("%1 <> %2 AND %1 <> %3").arg(e, bytes(valueKey(f.field, f.value)), nullKey);
    }
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        const QString e = keyExpr(f.field);
        const QByteArray key = valueKey(f.field, f.value);
        const int rank = static_cast<unsigned char>(key.at(0));
        const char* op = f.op == FilterOp::Less          ? "<"
                         : f.op == FilterOp::LessOrEqual ? "<="
                         : f.op == FilterOp::Greater     ? ">"
                                                         : ">=";
        // Range filters match only values of the filter's type: the open
        // side is bounded by the type's first or last key, unless another
        // filter bounds it with a value of that type.
        const bool upward = f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual;
        if (closedRanges_.contains(qMakePair(f.field, rank)))
            return QStringLiteral("%1 %2 %3").arg(e, QLatin1String(op), bytes(key));
        return QStringLiteral("%1 %2 %3 AND %1 %4 %5")
            .arg(e, QLatin1String(op), bytes(key), QLatin1String(upward ? "<" : ">="),
                 rankBytes(upward ? rank + 1 : rank));
    }
    case FilterOp::In:
    case FilterOp::NotIn: {
        const QVariantList list = f.value.toList();
        const QString e = keyExpr(f.field);
        QStringList items;
        for (const QVariant& v : list)
            items << bytes(valueKey(f.field, v));
        if (f.op == FilterOp::In)
            return items.isEmpty() ? QStringLiteral("false")
                                   : QStringLiteral("%1 IN (%2)").arg(e, items.join(QLatin1Char(',')));
        // Every document would have to differ from null, which no value is
        // known to: not-in with null matches nothing.
        for (const QVariant& v : list)
            if (isNullValue(v))
                return QStringLiteral("false");
        if (items.isEmpty())
            return QStringLiteral("%1 <> %2").arg(e, nullKey);
        return QStringLiteral("%1 NOT IN (%2) AND %1 <> %3").arg(e, items.join(QLatin1Char(',')), nullKey);
    }
    case FilterOp::ArrayContains:
    case FilterOp::ArrayContainsAny: {
        const QString value = fieldExpr(f.field);
        QStringList items;
        if (f.op == FilterOp::ArrayContains)
            items << bytes(codec::sortKey(f.value));
        else
            for (const QVariant& v : f.value.toList())
                items << bytes(codec::sortKey(v));
        if (items.isEmpty())
            return QStringLiteral("false");
        return QStringLiteral("jsonb_typeof(%1) = 'array' AND EXISTS (SELECT 1 FROM jsonb_array_elements(%1) AS je "
                              "WHERE kv_key(je.value) IN (%2))")
            .arg(value, items.join(QLatin1Char(',')));
    }
    }
    return QStringLiteral("false");
}

// Rows on the far side of a cursor: a tuple comparison over the order,
// honouring each field's direction.
QString Builder::cursorSql(const QList<OrderBy>& order, const QueryCursor& c, bool start)
{
    QList<QPair<QString, bool>> cols;  // expression, descending
    QList<QByteArray> keys;
    for (int i = 0; i < c.values.size(); ++i) {
        if (i < order.size()) {
            cols.append({keyExpr(order[i].field), order[i].descending});
            keys.append(valueKey(order[i].field, c.values[i]));
        } else {
            const bool desc = order.isEmpty() ? false : order.last().descending;
            cols.append({keyExpr(QStringLiteral("__name__")), desc});
            keys.append(nameKey(c.values[i]));
        }
    }
    if (cols.isEmpty())
        return {};
    QStringList keyParams;
    for (const QByteArray& k : keys)
        keyParams << bytes(k);
    QStringList ors;
    for (int i = 0; i < cols.size(); ++i) {
        QStringList ands;
        for (int j = 0; j < i; ++j)
            ands << QStringLiteral("%1 = %2").arg(cols[j].first, keyParams[j]);
        const bool greater = start != cols[i].second;
        ands << QStringLiteral("%1 %2 %3").arg(cols[i].first, QLatin1String(greater ? ">" : "<"), keyParams[i]);
        ors << QLatin1Char('(') + ands.join(QLatin1String(" AND ")) + QLatin1Char(')');
    }
    if (c.inclusive) {
        QStringList ands;
        for (int j = 0; j < cols.size(); ++j)
            ands << QStringLiteral("%1 = %2").arg(cols[j].first, keyParams[j]);
        ors << QLatin1Char('(') + ands.join(QLatin1String(" AND ")) + QLatin1Char(')');
    }
    return QLatin1Char('(') + ors.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

CompiledQuery Builder::compile(bool countOnly)
{
    QStringList where;
    where << QStringLiteral("collection = %1").arg(text(q_.collectionId));
    if (!q_.collectionGroup)
        where << QStringLiteral("parent = %1").arg(text(q_.parentPath));
    // Fields bounded on both sides by values of one type.
    QHash<QPair<QString, int>, int> sides;
    for (const FieldFilter& f : q_.filters) {
        const bool lower = f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual;
        const bool upper = f.op == FilterOp::Less || f.op == FilterOp::LessOrEqual;
        if (lower || upper)
            sides[qMakePair(f.field, int(codec::typeRank(f.value)))] |= lower ? 1 : 2;
    }
    for (auto it = sides.cbegin(); it != sides.cend(); ++it)
        if (it.value() == 3)
            closedRanges_.insert(it.key());
    QSet<QString> filtered;
    for (const FieldFilter& f : q_.filters) {
        where << QLatin1Char('(') + filterSql(f) + QLatin1Char(')');
        if (f.op != FilterOp::ArrayContains && f.op != FilterOp::ArrayContainsAny)
            filtered.insert(f.field);
    }
    const QList<OrderBy> order = effectiveOrderBy(q_);
    QStringList orderSql;
    const bool reverse = q_.limitToLast && q_.limit >= 0;
    bool byName = false;
    for (const OrderBy& o : order) {
        if (o.field == QLatin1String("__name__")) {
            // The id orders where it was given; fields after it cannot
            // change an order that is already total.
            if (!byName)
                orderSql << pathOrder() + QLatin1String((o.descending != reverse) ? " DESC" : "");
            byName = true;
            continue;
        }
        const QString e = keyExpr(o.field);
        if (!filtered.contains(o.field))  // a filter already requires the field
            where << QStringLiteral("%1 IS NOT NULL").arg(e);
        if (!byName)
            orderSql << e + QLatin1String((o.descending != reverse) ? " DESC" : "");
    }
    const bool lastDesc = order.isEmpty() ? false : order.last().descending;
    if (!byName)
        orderSql << pathOrder() + QLatin1String((lastDesc != reverse) ? " DESC" : "");
    if (q_.startAt) {
        const QString c = cursorSql(order, *q_.startAt, true);
        if (!c.isEmpty())
            where << c;
    }
    if (q_.endAt) {
        const QString c = cursorSql(order, *q_.endAt, false);
        if (!c.isEmpty())
            where << c;
    }
    const QString limit = param(q_.limit >= 0 ? PgParam::integer(q_.limit) : PgParam::null());
    QString sql;
    if (countOnly) {
        sql = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM kv_documents WHERE %1 LIMIT %2) AS counted")
                  .arg(where.join(QLatin1String(" AND ")), limit);
    } else {
        sql = QStringLiteral("SELECT path, data, version, update_time FROM kv_documents WHERE %1 ORDER BY %2 LIMIT %3")
                  .arg(where.join(QLatin1String(" AND ")), orderSql.join(QLatin1Char(',')), limit);
    }
    CompiledQuery out;
    out.statement.sql = sql.toUtf8();
    out.statement.params = std::move(params_);
    out.reverse = reverse;
    return out;
}

}  // namespace

CompiledQuery compileQuery(const QuerySpec& query, bool countOnly)
{
    // The same refusals as the embedded engine, before any SQL is built.
    checkNameValues(query);
    Builder b(query);
    return b.compile(countOnly);
}

}  // namespace kvserver

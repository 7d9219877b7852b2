/*
 * Turns a query's filters, order and cursors into SQL conditions and sort terms that compare sort
 * keys instead of raw values. walk() drives it: it notes which ranges are closed on both sides,
 * then handles filters, order and cursors, adding to the conditions it was given. closedRanges_
 * has to be filled before the first filter is written, because filterSql() reads it. Without SQL
 * text the same bind calls still run in the same order, so each early return sits after the binds
 * of its branch.
 */
#include "platform/store/query_sql_walker.h"

#include "platform/store/query_matcher.h"
#include "platform/store/store_values.h"
#include "platform/store/value_codec.h"

#include <QVarLengthArray>

#include <algorithm>

namespace cloud {

QString QuerySqlWalker::pathOrder() const
{
    return q_.collectionGroup ? groupPath() : QStringLiteral("path");
}

QString QuerySqlWalker::keyExpr(const QString& field)
{
    if (field == QLatin1String("__name__"))
        return writeSql_ ? pathKey(pathOrder()) : QString();
    // Runs even when no text is wanted, since it also refuses field paths the engine cannot query.
    return fieldKey(field);
}

QByteArray QuerySqlWalker::nameKey(const QVariant& v) const
{
    return nameSortKey(q_, v);
}

QByteArray QuerySqlWalker::valueKey(const QString& field, const QVariant& v) const
{
    // A __name__ value may be a bare id, so its key is made from the path it stands for in this
    // query, to compare with pathKey().
    return field == QLatin1String("__name__") ? nameKey(v) : codec::sortKey(v);
}

QString QuerySqlWalker::filterSql(const FieldFilter& f)
{
    switch (f.op) {
    case FilterOp::Equal: {
        const QString e = keyExpr(f.field);
        const QString v = bindKey(valueKey(f.field, f.value));
        return writeSql_ ? QStringLiteral("%1 = %2").arg(e, v) : QString();
    }
    case FilterOp::NotEqual: {
        const QString e = keyExpr(f.field);
        const QString v = bindKey(valueKey(f.field, f.value));
        // A missing field gives NULL, for which <> is not true, so those rows drop out by
        // themselves. A stored null has a key of its own and needs the second condition.
        return writeSql_ ? QStringLiteral("%1 <> %2 AND %1 <> %3").arg(e, v, rankKey(codec::RankNull)) : QString();
    }
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        const QString e = keyExpr(f.field);
        const QByteArray key = valueKey(f.field, f.value);
        // A key starts with its type's rank. The cast keeps a byte of 128 or more from turning
        // negative.
        const int rank = static_cast<unsigned char>(key.at(0));
        const char* op = f.op == FilterOp::Less          ? "<"
                         : f.op == FilterOp::LessOrEqual ? "<="
                         : f.op == FilterOp::Greater     ? ">"
                                                         : ">=";
        // Range filters only match values of the same type: the open side
        // is bounded by the type's first or last key, unless another filter
        // bounds it with a value of that type.
        const bool upward = f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual;
        const QString v = bindKey(key);
        if (!writeSql_)
            return {};
        if (closedRanges_.contains(qMakePair(f.field, rank)))
            return QStringLiteral("%1 %2 %3").arg(e, QLatin1String(op), v);
        // With rank r, > 5 alone becomes key > key(5) AND key < first key of r+1, and < 5 alone
        // becomes key < key(5) AND key >= first key of r. Without the second half, values of other
        // types would match too.
        return QStringLiteral("%1 %2 %3 AND %1 %4 %5")
            .arg(e, QLatin1String(op), v, QLatin1String(upward ? "<" : ">="), rankKey(upward ? rank + 1 : rank));
    }
    case FilterOp::In:
    case FilterOp::NotIn: {
        const QVariantList list = f.value.toList();
        const QString e = keyExpr(f.field);
        QStringList items;
        for (const QVariant& v : list)
            items << bindKey(valueKey(f.field, v));
        if (!writeSql_)
            return {};
        // An empty IN list is not valid in standard SQL, so it gets the dialect's own false
        // condition.
        if (f.op == FilterOp::In)
            return items.isEmpty() ? matchesNothing()
                                   : QStringLiteral("%1 IN (%2)").arg(e, items.join(QLatin1Char(',')));
        // Every document would have to differ from null, which no value is
        // known to: not-in with null matches nothing.
        for (const QVariant& v : list)
            if (isNullValue(v))
                return matchesNothing();
        const QString nullKey = rankKey(codec::RankNull);
        if (items.isEmpty())
            return QStringLiteral("%1 <> %2").arg(e, nullKey);
        // NOT IN is not true for a NULL key either, so documents without the field drop out here
        // as well.
        return QStringLiteral("%1 NOT IN (%2) AND %1 <> %3").arg(e, items.join(QLatin1Char(',')), nullKey);
    }
    case FilterOp::ArrayContains:
    case FilterOp::ArrayContainsAny: {
        const QString operand = arrayOperand(f.field);
        QStringList items;
        // The whole value is one key here, even when it is itself a list; only array-contains-any
        // splits its list into elements.
        if (f.op == FilterOp::ArrayContains)
            items << bindKey(codec::sortKey(f.value));
        else
            for (const QVariant& v : f.value.toList())
                items << bindKey(codec::sortKey(v));
        if (!writeSql_)
            return {};
        if (items.isEmpty())
            return matchesNothing();
        return arrayHolds(operand, items.join(QLatin1Char(',')));
    }
    }
    return matchesNothing();
}

// Rows on the far side of a cursor: a tuple comparison over the order,
// honouring each field's direction.
QString QuerySqlWalker::cursorSql(const QList<OrderBy>& order, const QueryCursor& c, bool start)
{
    QList<QPair<QString, bool>> cols;  // expression, descending
    QList<QByteArray> keys;
    for (int i = 0; i < c.values.size(); ++i) {
        // A value past the last order field stands for the document path and takes the last
        // field's direction, the same tie-break that walk() adds to the order.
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
    // Each key is bound once, yet its placeholder can appear in several of the groups below, so a
    // dialect's placeholders must allow reuse.
    QStringList keyParams;
    for (const QByteArray& k : std::as_const(keys))
        keyParams << bindKey(k);
    if (!writeSql_)
        return {};
    // For order a, b descending and a start cursor at 1, 2 this writes (a > 1) OR (a = 1 AND b <
    // 2). An inclusive cursor adds OR (a = 1 AND b = 2).
    QStringList ors;
    for (int i = 0; i < cols.size(); ++i) {
        QStringList ands;
        for (int j = 0; j < i; ++j)
            ands << QStringLiteral("%1 = %2").arg(cols[j].first, keyParams[j]);
        // A start cursor on an ascending field and an end cursor on a descending one both keep the
        // greater keys; the other two pairs keep the lesser.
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
    // The outer parentheses matter: the result is joined to the other conditions with AND, which
    // binds tighter than OR.
    return QLatin1Char('(') + ors.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

QuerySqlWalker::Clauses QuerySqlWalker::walk(QStringList where)
{
    // Fields bounded on both sides by values of one type (a query has a few
    // filters: a list looked through serves). Only the SQL text needs them.
    QVarLengthArray<std::pair<QPair<QString, int>, int>, 4> sides;
    for (const FieldFilter& f : q_.filters) {
        if (!writeSql_)
            break;
        const bool lower = f.op == FilterOp::Greater || f.op == FilterOp::GreaterOrEqual;
        const bool upper = f.op == FilterOp::Less || f.op == FilterOp::LessOrEqual;
        if (!lower && !upper)
            continue;
        const QPair<QString, int> key = qMakePair(f.field, int(codec::typeRank(f.value)));
        auto it = std::find_if(sides.begin(), sides.end(), [&](const auto& s) { return s.first == key; });
        // Bit 1 marks a lower bound and bit 2 an upper one. Both > 5 and < 10 on one field give 3,
        // a closed range, while > 5 and >= 7 stay at 1.
        if (it != sides.end())
            it->second |= lower ? 1 : 2;
        else
            sides.append({key, lower ? 1 : 2});
    }
    for (const auto& [key, bounds] : sides)
        if (bounds == 3)
            closedRanges_.insert(key);
    for (const FieldFilter& f : q_.filters) {
        const QString sql = filterSql(f);
        if (writeSql_)
            where << sql;
    }
    // Whether a filter already requires the field.
    const auto filtered = [this](const QString& field) {
        return std::any_of(q_.filters.cbegin(), q_.filters.cend(), [&field](const FieldFilter& f) {
            return f.field == field && f.op != FilterOp::ArrayContains && f.op != FilterOp::ArrayContainsAny;
        });
    };
    const QList<OrderBy> order = effectiveOrderBy(q_);
    Clauses out;
    // Flipping every direction lets a plain limit take the final rows: for the last 2 of 1 to 5 in
    // ascending order, the rows read are 5, 4.
    out.reverse = q_.limitToLast && q_.limit >= 0;
    bool byName = false;
    for (const OrderBy& o : order) {
        if (o.field == QLatin1String("__name__")) {
            // The id orders where it was given; fields after it cannot
            // change an order that is already total.
            if (!byName && writeSql_)
                out.orderBy << pathOrder() + QLatin1String((o.descending != out.reverse) ? " DESC" : "");
            byName = true;
            continue;
        }
        const QString e = keyExpr(o.field);
        if (!writeSql_)
            continue;
        // A document without an order field is no result. This holds even for a field after
        // __name__, which no longer sorts but still has to exist.
        if (!filtered(o.field))
            where << QStringLiteral("%1 IS NOT NULL").arg(e);
        if (!byName)
            out.orderBy << e + QLatin1String((o.descending != out.reverse) ? " DESC" : "");
    }
    // The path breaks ties, so the order is total and cursors and limits cut at a definite row. A
    // query by age descending also takes its paths descending.
    const bool lastDesc = order.isEmpty() ? false : order.last().descending;
    if (!byName && writeSql_)
        out.orderBy << pathOrder() + QLatin1String((lastDesc != out.reverse) ? " DESC" : "");
    for (const auto& [cursor, start] : {std::pair{&q_.startAt, true}, std::pair{&q_.endAt, false}}) {
        if (!*cursor)
            continue;
        const QString c = cursorSql(order, **cursor, start);
        if (!c.isEmpty())
            where << c;
    }
    out.where = std::move(where);
    return out;
}

}  // namespace cloud

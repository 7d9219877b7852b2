#pragma once

#include "platform/store/document_backend.h"

#include <QByteArray>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace cloud {

// Writes a query's filters, order and cursors as SQL over the documents'
// sort keys (codec::sortKey), so that every SQL engine orders and matches
// values alike. An engine supplies its dialect: how a value is bound, how a
// field's key and value are read, how an array is searched.
class QuerySqlWalker {
public:
    struct Clauses {
        QStringList where;  // joined with AND
        QStringList orderBy;
        bool reverse = false;  // limitToLast: the rows come last first
    };

    // Without SQL, only the bound values are gathered, in the same order as
    // when it is written: for an engine that knows the statement of this
    // query's shape already.
    QuerySqlWalker(const QuerySpec& query, bool writeSql) : q_(query), writeSql_(writeSql) {}
    virtual ~QuerySqlWalker() = default;
    QuerySqlWalker(const QuerySqlWalker&) = delete;
    QuerySqlWalker& operator=(const QuerySqlWalker&) = delete;

    // Adds the query's own conditions after `where` (the engine's conditions
    // on collection and parent, whose values are bound first).
    Clauses walk(QStringList where);

    const QuerySpec& query() const
    {
        return q_;
    }
    bool writesSql() const
    {
        return writeSql_;
    }
    // Documents order by path segment by segment ("e/x" before "e-1/x"):
    // within one collection the plain text does; across a group the
    // separator becomes a character below any a segment may hold.
    QString pathOrder() const;

protected:
    // Each returns the placeholder of the value it binds.
    virtual QString bindText(const QString& text) = 0;
    virtual QString bindKey(const QByteArray& key) = 0;
    // The first key of a type's rank, written in the statement.
    virtual QString rankKey(int rank) const = 0;
    // The key of the field's value; NULL where the document lacks it. Also
    // refuses a field path the engine cannot query.
    virtual QString fieldKey(const QString& field) = 0;
    // The key of a document path expression.
    virtual QString pathKey(const QString& path) const = 0;
    // What arrayHolds() searches for the field (its value, or its path).
    virtual QString arrayOperand(const QString& field) = 0;
    // True where the field named by `operand` is a list holding an element
    // whose key is one of `keys`.
    virtual QString arrayHolds(const QString& operand, const QString& keys) const = 0;
    virtual QString matchesNothing() const = 0;
    // `path` with its separators replaced by character 1.
    virtual QString groupPath() const = 0;

private:
    QString keyExpr(const QString& field);
    QByteArray nameKey(const QVariant& v) const;
    QByteArray valueKey(const QString& field, const QVariant& v) const;
    QString filterSql(const FieldFilter& f);
    QString cursorSql(const QList<OrderBy>& order, const QueryCursor& c, bool start);

    const QuerySpec& q_;
    const bool writeSql_;
    QSet<QPair<QString, int>> closedRanges_;
};

}  // namespace cloud

/*
 * Turns a QuerySpec into one SELECT over kv_documents together with the parameters it binds.
 * compileQuery checks the query first, then compile binds the collection scope and hands it to the
 * inherited walk, which gives back the WHERE and ORDER BY clauses that compile joins. The
 * overrides supply PostgreSQL's spelling of each fragment. Values pass through param, which
 * appends to params_ and returns the matching placeholder, so the order of binding sets the
 * numbering.
 */
#include "pg_query.h"

#include "platform/store/query_matcher.h"
#include "platform/store/query_sql_walker.h"

#include "platform/store/resource_path.h"
#include "platform/store/store_values.h"
#include "platform/store/value_codec.h"

namespace kvserver {

using namespace cloud;

namespace {

// PostgreSQL's dialect of the statement: values bound as $n, keys as bytea,
// field values read from the jsonb document.
class PgQueryWalker : public QuerySqlWalker {
public:
    explicit PgQueryWalker(const QuerySpec& q) : QuerySqlWalker(q, true) {}

    CompiledQuery compile(bool countOnly);

protected:
    QString bindText(const QString& s) override
    {
        return param(PgParam::text(s));
    }
    QString bindKey(const QByteArray& b) override
    {
        return param(PgParam::bytea(b));
    }
    QString rankKey(int rank) const override
    {
        // Two hex digits make one byte, so rank 5 gives '\x05'::bytea; a rank must stay within 0
        // to 255.
        return QStringLiteral("'\\x%1'::bytea").arg(rank, 2, 16, QLatin1Char('0'));
    }
    QString fieldKey(const QString& field) override
    {
        return QStringLiteral("kv_key(%1)").arg(fieldValue(field));
    }
    QString pathKey(const QString& path) const override
    {
        return QStringLiteral("('\\x40'::bytea || convert_to(%1, 'UTF8'))").arg(path);
    }
    QString arrayOperand(const QString& field) override
    {
        return fieldValue(field);
    }
    QString arrayHolds(const QString& array, const QString& keys) const override
    {
        return QStringLiteral("jsonb_typeof(%1) = 'array' AND EXISTS (SELECT 1 FROM jsonb_array_elements(%1) AS je "
                              "WHERE kv_key(je.value) IN (%2))")
            .arg(array, keys);
    }
    QString matchesNothing() const override
    {
        return QStringLiteral("false");
    }
    QString groupPath() const override
    {
        // In byte order '-' (0x2D) sorts before '/' (0x2F), which would put "a-b" ahead of "a/b";
        // chr(1) in place of the separator puts "a/b" first.
        return QStringLiteral("replace(path, '/', chr(1))");
    }

private:
    // The field's value in the document, or NULL where a segment is missing
    // or not a map. `#>` would also step into lists by position, so a path
    // that could name one goes through a strict JSON path instead.
    QString fieldValue(const QString& field)
    {
        const QStringList segments = paths::checkedFieldPath(field);
        codec::jsonPath(segments);  // the fields the embedded engine cannot query are refused alike
        bool numeric = false;
        // The first segment is skipped because it applies to the document itself, which is a map.
        // For segments "a" and "0" over {"a":[5]}, `#>` would yield 5; the strict path yields
        // NULL.
        for (qsizetype i = 1; i < segments.size(); ++i)
            for (QChar c : segments[i])
                numeric = numeric || c.isDigit();
        if (!numeric) {
            QStringList items;
            for (const QString& s : segments)
                items << bindText(codec::escapeKey(s));
            return QStringLiteral("(data #> ARRAY[%1]::text[])").arg(items.join(QLatin1Char(',')));
        }
        QString path = QStringLiteral("strict $");
        for (const QString& s : segments) {
            QString key = codec::escapeKey(s);
            // Backslashes are doubled before quotes are escaped; the other way round, the
            // backslash added for a quote would be doubled too and the quote would end the key
            // early.
            key.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            key.replace(QLatin1Char('"'), QLatin1String("\\\""));
            path += QLatin1String(".\"") + key + QLatin1Char('"');
        }
        // The last argument silences the errors strict mode raises for a missing key or a non-map,
        // giving NULL instead of a failed statement.
        return QStringLiteral("jsonb_path_query_first(data, %1::jsonpath, '{}'::jsonb, true)").arg(bindText(path));
    }

    QString param(PgParam p)
    {
        params_.append(std::move(p));
        return QStringLiteral("$%1").arg(params_.size());
    }

    QList<PgParam> params_;
};

CompiledQuery PgQueryWalker::compile(bool countOnly)
{
    QStringList scope;
    scope << QStringLiteral("collection = %1").arg(bindText(query().collectionId));
    if (!query().collectionGroup)
        scope << QStringLiteral("parent = %1").arg(bindText(query().parentPath));
    const Clauses clauses = walk(std::move(scope));
    // A negative limit binds NULL, which PostgreSQL takes as no limit.
    const QString limit = param(query().limit >= 0 ? PgParam::integer(query().limit) : PgParam::null());
    const QString where = clauses.where.join(QLatin1String(" AND "));
    QString sql;
    if (countOnly) {
        // The limit sits inside the subquery so that it caps the rows counted; outside, it would
        // only apply to the single row count(*) returns.
        sql = QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM kv_documents WHERE %1 LIMIT %2) AS counted")
                  .arg(where, limit);
    } else {
        sql = QStringLiteral("SELECT path, data, version, update_time FROM kv_documents WHERE %1 ORDER BY %2 LIMIT %3")
                  .arg(where, clauses.orderBy.join(QLatin1Char(',')), limit);
    }
    CompiledQuery out;
    out.statement.sql = sql.toUtf8();
    // The parameters are moved out, so a walker compiles one statement only.
    out.statement.params = std::move(params_);
    out.reverse = clauses.reverse;
    return out;
}

}  // namespace

CompiledQuery compileQuery(const QuerySpec& query, bool countOnly)
{
    // The same refusals as the embedded engine, before any SQL is built.
    checkNameValues(query);
    PgQueryWalker walker(query);
    return walker.compile(countOnly);
}

}  // namespace kvserver

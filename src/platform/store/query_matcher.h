#pragma once

#include "platform/store/document_backend.h"

#include <QByteArray>
#include <QList>

namespace cloud {

// A query evaluated on documents in memory, with the engine's own value
// order (sort keys), so that a live query can tell from a changed document
// whether its result changes and place it without asking the engine again.
// Field paths and the filters' own keys are worked out once, when it is
// made; a matcher is read-only after that, so any thread may use it.
class QueryMatcher {
public:
    explicit QueryMatcher(const QuerySpec& spec);

    // Whether the document at path belongs to the queried collection(s).
    bool inScope(const QString& path) const;
    // Whether the document passes every filter and holds every order field.
    bool matches(const QString& path, const QVariantMap& data) const;
    // The document's position key: negative, zero or positive as a sorts
    // before, with or after b in the query's results.
    struct Key {
        QList<QByteArray> parts;
    };
    Key key(const QString& path, const QVariantMap& data) const;
    int compare(const Key& a, const Key& b) const;
    // Whether two states of one document (one path) sort at the same place:
    // compare(key(path, before), key(path, after)) == 0, without writing
    // the keys when the order fields hold the very same values.
    bool samePlace(const QVariantMap& before, const QVariantMap& after) const;

    // Cursors are left to the engine.
    bool evaluable() const
    {
        return evaluable_;
    }

    // The path as the engine orders it: segment by segment.
    static QByteArray pathKey(const QString& path);

private:
    // A filter with its field's segments (empty for the document id) and
    // the keys of its value (one per list element for in, not-in and
    // array-contains-any).
    struct Filter {
        FilterOp op;
        bool name = false;
        QStringList segments;
        QByteArray key;
        // The value itself when its key follows from it alone (a string, an
        // integer, a boolean, a timestamp or null): a document holding the
        // very same value passes an equality without writing its key.
        QVariant plain;
        QList<QByteArray> keys;
        bool listHasNull = false;
    };
    struct OrderField {
        bool name = false;
        bool descending = false;
        QStringList segments;
    };

    QByteArray nameKey(const QVariant& v) const;
    bool passes(const Filter& f, const QString& path, const QVariantMap& data) const;

    QuerySpec spec_;
    QList<Filter> filters_;
    QList<OrderField> order_;
    bool byName_ = false;
    bool nameDescending_ = false;
    bool evaluable_ = true;
};

// Refuses, as the cloud database does, a collection-group query that
// compares __name__ (in a filter or a cursor) with anything but a whole
// document path: a bare id names no one document across a group. Every
// engine runs it before a query.
void checkNameValues(const QuerySpec& query);

// The sort key of a __name__ value in `query`: an id in the queried
// collection or a full path, ordered segment by segment.
QByteArray nameSortKey(const QuerySpec& query, const QVariant& value);

// What a list model must do, one step after the other, to go from the
// previous results to the new ones: removals (in old order), then additions,
// then modifications (in new order); each index counts in the list as the
// earlier steps of the same snapshot left it.
struct ListChange {
    enum class Type { Added, Modified, Removed };
    Type type;
    int docIndex;  // in the new list (Added, Modified) or the old one (Removed)
    int oldIndex;
    int newIndex;
};
QList<ListChange> listChanges(const QueryMatcher& matcher, const QList<StoredDocument>& before,
                              const QList<StoredDocument>& after);

}  // namespace cloud

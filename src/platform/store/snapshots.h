#pragma once

#include "platform/store/references.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace cloud {

// A document as read: exists() is false for a missing document, whose data()
// is empty.
class DocumentSnapshot {
    friend void releaseInBackground(QuerySnapshot&& snapshot);

public:
    DocumentSnapshot() = default;
    DocumentSnapshot(DocumentReference ref, bool exists, QVariantMap data, qint64 version = 0);

    bool exists() const { return exists_; }
    QString id() const { return ref_.id(); }
    const DocumentReference& reference() const { return ref_; }
    const QVariantMap& data() const { return data_; }
    // The value at a dotted field path; an invalid QVariant when missing.
    QVariant value(const QString& fieldPath) const;
    QVariant get(const QString& fieldPath) const { return value(fieldPath); }
    bool contains(const QString& fieldPath) const { return value(fieldPath).isValid(); }

    // The embedded store never serves from a cache and never holds pending
    // writes; a server engine with offline persistence may.
    bool hasPendingWrites() const { return false; }
    bool isFromCache() const { return false; }

    // Changes with every write of the document (for change detection).
    qint64 version() const { return version_; }

private:
    DocumentReference ref_;
    bool exists_ = false;
    QVariantMap data_;
    qint64 version_ = 0;
};

struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    DocumentSnapshot doc;
    int oldIndex = -1; // -1 for Added
    int newIndex = -1; // -1 for Removed
};

class QuerySnapshot {
    friend void releaseInBackground(QuerySnapshot&& snapshot);

public:
    QuerySnapshot() = default;
    QuerySnapshot(Query query, QList<DocumentSnapshot> docs, QList<DocumentChange> changes);

    const QList<DocumentSnapshot>& docs() const { return docs_; }
    int size() const { return int(docs_.size()); }
    bool empty() const { return docs_.isEmpty(); }
    bool isEmpty() const { return docs_.isEmpty(); }
    // Against the previous snapshot of the same listener; for the first
    // snapshot (and for get()) every document is Added.
    const QList<DocumentChange>& docChanges() const { return changes_; }
    const Query& query() const { return query_; }

private:
    Query query_;
    QList<DocumentSnapshot> docs_;
    QList<DocumentChange> changes_;
};

// Lets go of an answer without spending the caller's turn on freeing it:
// large answers are freed on a background thread. The answer's database
// references are let go here first, so that when one of them is the last,
// the database closes on the thread that uses it. A copy of the answer still
// held elsewhere keeps it whole.
void releaseInBackground(QuerySnapshot&& snapshot);

}  // namespace cloud

#pragma once

#include "platform/store/references.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

namespace cloud {

// A document as read: exists() is false for a missing document, whose data()
// is empty.
class DocumentSnapshot {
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

// An answer. Copies share its documents; the last one to go lets go of
// them, and when they are many (a busy month, a whole company) they are
// freed on the background release thread instead of the thread letting go,
// which is often the UI thread: freeing 200,000 documents takes longer than
// many frames, and the hand-over costs that thread the same few steps
// whatever their number. When their database references are its last, the
// database closes on its own thread after they are freed. Lists of its
// documents copied out by a caller are the caller's.
class QuerySnapshot {
public:
    QuerySnapshot() = default;
    QuerySnapshot(Query query, QList<DocumentSnapshot> docs, QList<DocumentChange> changes);
    QuerySnapshot(const QuerySnapshot&) = default;
    QuerySnapshot(QuerySnapshot&&) noexcept = default;
    // The value replaced goes as a last copy does.
    QuerySnapshot& operator=(const QuerySnapshot& other);
    QuerySnapshot& operator=(QuerySnapshot&& other) noexcept;
    ~QuerySnapshot();

    const QList<DocumentSnapshot>& docs() const { return docs_; }
    int size() const { return int(docs_.size()); }
    bool empty() const { return docs_.isEmpty(); }
    bool isEmpty() const { return docs_.isEmpty(); }
    // Against the previous snapshot of the same listener; for the first
    // snapshot (and for get()) every document is Added.
    const QList<DocumentChange>& docChanges() const { return changes_; }
    const Query& query() const { return query_; }

private:
    void letGo() noexcept;

    Query query_;
    QList<DocumentSnapshot> docs_;
    QList<DocumentChange> changes_;
};

}  // namespace cloud

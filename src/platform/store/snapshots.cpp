#include "platform/store/snapshots.h"

#include "platform/store/store_values.h"

#include "platform/threads/background_release.h"

namespace cloud {

DocumentSnapshot::DocumentSnapshot(DocumentReference ref, bool exists, QVariantMap data, qint64 version)
    : ref_(std::move(ref)), exists_(exists), data_(std::move(data)), version_(version)
{}

QVariant DocumentSnapshot::value(const QString& fieldPath) const
{
    return valueAtPath(data_, fieldPath);
}

QuerySnapshot::QuerySnapshot(Query query, QList<DocumentSnapshot> docs, QList<DocumentChange> changes)
    : query_(std::move(query)), docs_(std::move(docs)), changes_(std::move(changes))
{}

namespace {

// Below this many documents freeing costs less than handing them over.
constexpr qsizetype kFreedHereBelow = 1000;

// Whether a list this holder is about to drop is a large one it alone holds
// (a list shared with a copy is only unshared by dropping it: cheap, and the
// copy keeps its documents whole).
template <class T> bool freedInBackground(const QList<T>& list)
{
    return list.size() >= kFreedHereBelow && list.isDetached();
}

}  // namespace

QuerySnapshot& QuerySnapshot::operator=(const QuerySnapshot& other)
{
    if (this != &other) {
        QuerySnapshot copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QuerySnapshot& QuerySnapshot::operator=(QuerySnapshot&& other) noexcept
{
    if (this != &other) {
        letGo();
        query_ = std::move(other.query_);
        docs_ = std::move(other.docs_);
        changes_ = std::move(other.changes_);
    }
    return *this;
}

QuerySnapshot::~QuerySnapshot()
{
    letGo();
}

void QuerySnapshot::letGo() noexcept
{
    // Handing over moves the lists: the documents, their data and their
    // database references are not touched on this thread.
    QList<DocumentSnapshot> docs;
    QList<DocumentChange> changes;
    if (freedInBackground(docs_))
        docs.swap(docs_);
    if (freedInBackground(changes_))
        changes.swap(changes_);
    if (docs.isEmpty() && changes.isEmpty())
        return;
    try {
        platform::releaseInBackground([docs = std::move(docs), changes = std::move(changes)]() mutable {
            docs = {};
            changes = {};
        });
    } catch (...) {
        // Not handed over (no memory for the hand-over): freed here.
    }
}

}  // namespace cloud

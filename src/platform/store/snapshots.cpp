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

// Below this many documents freeing costs less than handing the answer over.
constexpr qsizetype kFreedHereBelow = 1000;

}  // namespace

void releaseInBackground(QuerySnapshot&& snapshot)
{
    QuerySnapshot answer = std::move(snapshot);
    // A list still shared with a copy held elsewhere is only unshared here:
    // cheap, and the copy must keep its documents' database references.
    const bool ownsDocs = answer.docs_.isDetached() || answer.docs_.isEmpty();
    const bool ownsChanges = answer.changes_.isDetached() || answer.changes_.isEmpty();
    if (!ownsDocs || !ownsChanges || answer.docs_.size() + answer.changes_.size() < kFreedHereBelow)
        return;
    for (DocumentSnapshot& doc : answer.docs_)
        doc.ref_.db_.reset();
    for (DocumentChange& change : answer.changes_)
        change.doc.ref_.db_.reset();
    std::function<void()> release = [docs = std::move(answer.docs_), changes = std::move(answer.changes_)]() mutable {
        docs = {};
        changes = {};
    };
    platform::releaseInBackground(std::move(release));
}

}  // namespace cloud

#include "platform/store/snapshots.h"

#include "platform/store/store_values.h"

namespace cloud {

DocumentSnapshot::DocumentSnapshot(DocumentReference ref, bool exists, QVariantMap data, qint64 version)
    : ref_(std::move(ref)), exists_(exists), data_(std::move(data)), version_(version)
{
}

QVariant DocumentSnapshot::value(const QString& fieldPath) const
{
    return valueAtPath(data_, fieldPath);
}

QuerySnapshot::QuerySnapshot(Query query, QList<DocumentSnapshot> docs, QList<DocumentChange> changes)
    : query_(std::move(query)), docs_(std::move(docs)), changes_(std::move(changes))
{
}

}  // namespace cloud

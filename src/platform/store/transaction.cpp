/*
 * Gathers what one transaction attempt read and what it wants to write. Reads go to the backend at
 * once and leave the version they saw in readVersions_, while writes are only validated and queued
 * in call order. Nothing is committed here: writes() and reads() hand both lists over for that.
 */
#include "platform/store/transaction.h"

#include "platform/store/database.h"
#include "platform/store/document_writes.h"

namespace cloud {

namespace {
// db and ref are taken by value so that they live in the coroutine's frame across the co_await.
// versions points into the Transaction, which must therefore outlive the task.
QCoro::Task<DocumentSnapshot> readInTransaction(std::shared_ptr<Database> db, DocumentReference ref,
                                                QHash<QString, qint64>* versions)
{
    db->throwIfFailureInjected();
    std::optional<StoredDocument> doc = co_await db->backend().getDocument(ref.path());
    // A missing document is recorded as version 0, so its absence is also part of what the attempt
    // read.
    const qint64 version = doc ? doc->version : 0;
    // A second read of the same document must still see the first version
    // at commit, or the commit aborts.
    if (!versions->contains(ref.path()))
        versions->insert(ref.path(), version);
    else if (versions->value(ref.path()) != version)
        throw StoreError(QString::fromLatin1(errc::Aborted), QStringLiteral("El documento cambió durante la transacción"));
    if (!doc)
        co_return DocumentSnapshot(ref, false, {}, 0);
    co_return DocumentSnapshot(ref, true, doc->data, version);
}
}  // namespace

Transaction::Transaction(std::shared_ptr<Database> db) : db_(std::move(db)) {}

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& ref)
{
    // get() is not a coroutine itself, so this throws at the call and not when the task is
    // awaited.
    if (!writes_.isEmpty())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Una transacción debe leer antes de escribir"));
    return readInTransaction(db_, ref, &readVersions_);
}

Transaction& Transaction::set(const DocumentReference& ref, const QVariantMap& data, SetOptions options)
{
    WriteOp op{options.mergeData ? WriteOp::Kind::Merge : WriteOp::Kind::Set, ref.path(), data};
    writes::validate(op);  // a refused write must not stay queued
    writes_.append(std::move(op));
    return *this;
}

Transaction& Transaction::update(const DocumentReference& ref, const QVariantMap& fields)
{
    WriteOp op{WriteOp::Kind::Update, ref.path(), fields};
    writes::validate(op);
    writes_.append(std::move(op));
    return *this;
}

Transaction& Transaction::create(const DocumentReference& ref, const QVariantMap& data)
{
    WriteOp op{WriteOp::Kind::Create, ref.path(), data};
    writes::validate(op);
    writes_.append(std::move(op));
    return *this;
}

Transaction& Transaction::remove(const DocumentReference& ref)
{
    writes_.append(WriteOp{WriteOp::Kind::Delete, ref.path(), {}});
    return *this;
}

// One entry per path, in the hash's arbitrary order.
QList<ReadVersion> Transaction::reads() const
{
    QList<ReadVersion> out;
    for (auto it = readVersions_.cbegin(); it != readVersions_.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}

}  // namespace cloud

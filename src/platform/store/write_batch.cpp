/*
 * Queues document writes in call order and hands them to the database as one list. Set, update and
 * create validate an operation before queuing it, so a refused one leaves the queue unchanged.
 * Commit then moves the queue into a coroutine, once per batch.
 */
#include "platform/store/write_batch.h"

#include "platform/store/database.h"
#include "platform/store/document_writes.h"

namespace cloud {

namespace {
// Both parameters are taken by value so the coroutine frame owns them while suspended, even if the
// batch is destroyed meanwhile.
QCoro::Task<> commitBatch(std::shared_ptr<Database> db, QList<WriteOp> ops)
{
    // Thrown inside the coroutine, so it surfaces when the task is awaited: 500 writes pass, 501
    // do not.
    if (ops.size() > WriteBatch::kMaxOperations)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                         QStringLiteral("Un lote admite como máximo %1 escrituras").arg(WriteBatch::kMaxOperations));
    if (ops.isEmpty())
        co_return;
    co_await db->commitWrites(std::move(ops), {});
}
}  // namespace

WriteBatch::WriteBatch(std::shared_ptr<Database> db) : db_(std::move(db)) {}

WriteBatch& WriteBatch::set(const DocumentReference& ref, const QVariantMap& data, SetOptions options)
{
    WriteOp op{options.mergeData ? WriteOp::Kind::Merge : WriteOp::Kind::Set, ref.path(), data};
    writes::validate(op);  // a refused write must not stay queued
    ops_.append(std::move(op));
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& ref, const QVariantMap& fields)
{
    WriteOp op{WriteOp::Kind::Update, ref.path(), fields};
    writes::validate(op);
    ops_.append(std::move(op));
    return *this;
}

WriteBatch& WriteBatch::create(const DocumentReference& ref, const QVariantMap& data)
{
    WriteOp op{WriteOp::Kind::Create, ref.path(), data};
    writes::validate(op);
    ops_.append(std::move(op));
    return *this;
}

WriteBatch& WriteBatch::remove(const DocumentReference& ref)
{
    ops_.append(WriteOp{WriteOp::Kind::Delete, ref.path(), {}});
    return *this;
}

QCoro::Task<> WriteBatch::commit()
{
    if (committed_)
        throw StoreError(QString::fromLatin1(errc::FailedPrecondition), QStringLiteral("El lote ya se confirmó"));
    // Set before the outcome is known, so a failed commit cannot be repeated either.
    committed_ = true;
    return commitBatch(db_, std::move(ops_));
}

}  // namespace cloud

#pragma once

#include "platform/store/document_backend.h"
#include "platform/store/field_value.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace cloud {

class Database;
class DocumentReference;

// Writes applied atomically by commit(): all or none. At most kMaxOperations.
class WriteBatch {
public:
    static constexpr int kMaxOperations = 500;

    explicit WriteBatch(std::shared_ptr<Database> db);

    WriteBatch& set(const DocumentReference& ref, const QVariantMap& data, SetOptions options = {});
    WriteBatch& update(const DocumentReference& ref, const QVariantMap& fields);
    WriteBatch& create(const DocumentReference& ref, const QVariantMap& data);
    WriteBatch& remove(const DocumentReference& ref);

    int size() const { return int(ops_.size()); }
    // Raises "invalid-argument" for more than kMaxOperations, and the first
    // failing write's error (e.g. "not-found" for an update) with nothing applied.
    QCoro::Task<> commit();

private:
    std::shared_ptr<Database> db_;
    QList<WriteOp> ops_;
    bool committed_ = false;
};

}  // namespace cloud

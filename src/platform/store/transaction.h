#pragma once

#include "platform/store/document_backend.h"
#include "platform/store/field_value.h"

#include <qcoro/qcorotask.h>

#include <QHash>

#include <memory>

namespace cloud {

class Database;
class DocumentReference;
class DocumentSnapshot;

// One attempt of Database::runTransaction. Every get() must come before the
// first write; writes are buffered and committed at the end, and the commit
// fails with "aborted" (and the attempt is retried) if a document read here
// changed in the meantime, in this process or another.
class Transaction {
public:
    explicit Transaction(std::shared_ptr<Database> db);

    QCoro::Task<DocumentSnapshot> get(const DocumentReference& ref);
    Transaction& set(const DocumentReference& ref, const QVariantMap& data, SetOptions options = {});
    Transaction& update(const DocumentReference& ref, const QVariantMap& fields);
    Transaction& create(const DocumentReference& ref, const QVariantMap& data);
    Transaction& remove(const DocumentReference& ref);

    // Used by Database::runTransaction.
    const QList<WriteOp>& writes() const { return writes_; }
    QList<ReadVersion> reads() const;

private:
    std::shared_ptr<Database> db_;
    QHash<QString, qint64> readVersions_;
    QList<WriteOp> writes_;
};

}  // namespace cloud

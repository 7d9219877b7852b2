#pragma once

#include "platform/store/document_backend.h"

#include <QVariantMap>

#include <optional>

// Applying one write to a document, shared by every engine so that merge,
// dotted updates and sentinels behave the same everywhere.
namespace cloud::writes {

// Checks a write before it reaches an engine: field names, value types,
// sentinels where they are allowed. Raises "invalid-argument".
void validate(const WriteOp& op);

// The document after `op`, given the stored one (nullopt = missing); nullopt
// when the write deletes it. Raises "not-found" (update of a missing
// document) and "already-exists" (create over an existing one).
std::optional<QVariantMap> apply(const std::optional<QVariantMap>& existing, const WriteOp& op,
                                 qint64 nowMicros);

}  // namespace cloud::writes

#pragma once

#include "platform/store/document_backend.h"

#include <QVariantMap>

#include <optional>

// Applying one write to a document, shared by every engine so that merge,
// dotted updates and sentinels behave the same everywhere.
namespace cloud::writes {

// The hosted database's limits for one document.
inline constexpr int kMaxDepth = 20;                     // map/array levels below the document
inline constexpr qsizetype kMaxFieldNameBytes = 1500;
inline constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;

// The size a document counts against kMaxDocumentBytes: its path, 32 bytes,
// and each value's own bytes (strings and field names as UTF-8 plus one,
// numbers and timestamps 8, booleans and null 1). Raises "invalid-argument"
// when the document is deeper than kMaxDepth or holds a field name over
// kMaxFieldNameBytes. Works without recursion, so a deep value cannot
// exhaust the stack.
qsizetype checkedDocumentSize(const QString& path, const QVariantMap& data);

// Raises "invalid-argument" when a value nests deeper than kMaxDepth levels
// (for filter and cursor values, which are compared recursively).
void checkValueDepth(const QVariant& value);

// Checks a write before it reaches an engine: field names, value types,
// sentinels where they are allowed. Raises "invalid-argument".
void validate(const WriteOp& op);

// The document after `op`, given the stored one (nullopt = missing); nullopt
// when the write deletes it. Raises "not-found" (update of a missing
// document) and "already-exists" (create over an existing one).
std::optional<QVariantMap> apply(const std::optional<QVariantMap>& existing, const WriteOp& op,
                                 qint64 nowMicros);

}  // namespace cloud::writes

#pragma once

#include "platform/store/timestamp.h"

#include <QVariant>
#include <QVariantMap>

#include <cstddef>

namespace cloud {

// The stored null, which is different from a missing key.
inline QVariant nullValue() { return QVariant::fromValue(nullptr); }
// True for the stored null (and for an invalid QVariant, which writes as null).
bool isNullValue(const QVariant& v);

enum class ValueType { Null, Boolean, Integer, Double, Timestamp, String, Array, Map, Unsupported };
ValueType valueType(const QVariant& v);

// Equality with the database's rules: types must match except that integers
// and doubles compare as numbers (1 == 1.0); maps and lists recursively.
bool valuesEqual(const QVariant& a, const QVariant& b);
// Exact equality: also the integer/double distinction must match. What a
// round trip through the store preserves.
bool identical(const QVariant& a, const QVariant& b);
// Ordering with the database's rules (null < bool < number < timestamp <
// string < array < map); negative, zero or positive.
int compareValues(const QVariant& a, const QVariant& b);

// The value at a dotted field path ("a.b.c") in a document, or an invalid
// QVariant when a segment is missing.
QVariant valueAtPath(const QVariantMap& data, const QString& fieldPath);
// The same for a path already split into segments (a parsed query keeps
// them, so matching does not split the path for every document).
QVariant valueAtSegments(const QVariantMap& data, const QStringList& segments);

}  // namespace cloud

#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

// Documents as PostgreSQL jsonb keeps them. jsonb holds numbers as exact
// decimals and refuses the NUL character, so values that would not come
// back as they went in are written in forms it keeps:
//   integers       digits, no point                       5
//   doubles        fixed notation, always with a point    5.0  0.1  1000000000000000000000.0
//   -0, NaN, ±inf  {"$num": "-0" | "NaN" | "Infinity" | "-Infinity"}
//   timestamps     {"$ts": microseconds since the epoch}
//   text with NUL  {"$strb": base64 of its UTF-8}
//   map keys that start with '$' get one more '$'; a key holding NUL is
//   "$b:" and the base64 of its UTF-8.
// kv_key() in the database reads the same forms (pg_schema.cpp).
namespace kvserver::pgjson {

QByteArray encodeDocument(const QVariantMap& data);
QByteArray encodeValue(const QVariant& value);
// Raises StoreError "data-loss" for text that is not such a document.
QVariantMap decodeDocument(const char* json, qsizetype size);

}  // namespace kvserver::pgjson

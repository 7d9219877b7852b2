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

// The wire's CBOR of the stored document (remote::encodeDocumentBytes of
// it, without "seq"), written straight from its row: a read passes most
// documents on as they are stored, and decoding them into maps only to
// write them out again cost more than the rest of the answer. Empty
// unless the text is plain: printable ASCII keys without a '$' (but a
// timestamp's), strings without \u escapes, nesting a few levels deep;
// anything else, damage included, is left to decodeDocument, which gives
// its document or its error.
QByteArray wireDocument(const QString& path, qint64 version, qint64 updateTimeMicros, const char* json, qsizetype size);

}  // namespace kvserver::pgjson

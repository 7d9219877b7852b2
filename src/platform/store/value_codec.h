#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// How documents are stored and compared by the embedded engine. Internal to
// the store; App uses database.h.
namespace cloud::codec {

// Documents are JSON in which every value keeps its type: integers are written
// without a point, doubles always with one (or an exponent), timestamps as
// {"$ts": micros}, non-finite doubles as {"$num": "NaN"}, strings holding a NUL
// as {"$str": "..."}, and a map key that
// starts with '$' gets one more '$' in front.
QByteArray encodeDocument(const QVariantMap& data);
QByteArray encodeValue(const QVariant& value);
QVariantMap decodeDocument(const char* json, qsizetype size);
QVariant decodeValue(const char* json, qsizetype size);
// The same form typed by a person (the operator's tool): strict JSON, valid
// UTF-8, no lone surrogate, integers within 64 bits, type tags with their
// exact content. Anything else is refused with "invalid-argument" naming the
// line and column, never stored as some other value.
QVariant decodeInput(const char* json, qsizetype size);
// The offset of the first byte that is not well-formed UTF-8, or -1.
qsizetype firstInvalidUtf8(const char* text, qsizetype size);

// The value as the store keeps it: int/uint/qint64 -> qint64, float -> double,
// QDateTime -> Timestamp, QStringList -> list, invalid -> null. Raises
// "invalid-argument" for sentinels and types the store cannot hold.
QVariant normalizeValue(const QVariant& value);

// The key of a stored map field name inside the JSON.
QString escapeKey(const QString& key);
QString unescapeKey(const QString& key);
// A JSON path for SQLite's json functions: $."seg1"."seg2" (segments checked).
QString jsonPath(const QStringList& segments);

// A byte string whose memcmp order is the database's value order: type rank
// first (null < bool < number < timestamp < string < array < map), numbers
// compared as numbers whether integer or double.
QByteArray sortKey(const QVariant& value);
// Raises what sortKey raises for the value, without building the key.
void checkComparable(const QVariant& value);

enum TypeRank : unsigned char {
    RankNull = 0x05,
    RankBool = 0x10,
    RankNumber = 0x20,
    RankTimestamp = 0x30,
    RankString = 0x40,
    RankArray = 0x60,
    RankMap = 0x70,
};
// The first byte of a value's sort key.
unsigned char typeRank(const QVariant& value);

}  // namespace cloud::codec

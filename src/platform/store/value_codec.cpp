/*
 * Turns field values into two byte forms: tagged JSON text, written through jsontext with the
 * hooks of CodecForms, and sort keys whose plain byte order is the order of the values. For keys,
 * normalizeValue first folds the many C++ types into the few that valueType names; appendKey then
 * writes a rank byte and a payload, and comes back through appendNested for the contents of lists
 * and maps. compareValues and valuesEqual are defined by these keys, while identical looks at the
 * values themselves and is stricter. Refused values are reported by throwing StoreError, and no
 * state is kept between calls.
 */
#include "platform/store/value_codec.h"

#include "platform/store/field_value.h"
#include "platform/store/json_text.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace cloud {

namespace {

[[noreturn]] void invalidValue(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), why);
}

[[noreturn]] void corrupt()
{
    throw StoreError(QString::fromLatin1(errc::DataLoss), QStringLiteral("Documento almacenado ilegible"));
}

// The embedded engine's forms: SQLite keeps numbers as doubles of its own
// text, so a double is written in its shortest form; its JSON functions cut
// a string at an escaped NUL, so such a string travels tagged and is
// compared through the decoder.
class CodecForms final : public jsontext::JsonForms {
public:
    void writeDouble(QByteArray& out, double d) const override
    {
        // JSON has no literal for NaN or the infinities, so they travel as a tagged name.
        if (std::isnan(d)) {
            out.append("{\"$num\":\"NaN\"}");
        } else if (std::isinf(d)) {
            out.append(d > 0 ? "{\"$num\":\"Infinity\"}" : "{\"$num\":\"-Infinity\"}");
        } else {
            // The shortest text that reads back as the same double has at most 24 characters, so
            // to_chars cannot run out of room.
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            std::string_view text(buf, size_t(res.ptr - buf));
            out.append(text.data(), qsizetype(text.size()));
            // to_chars writes 3.0 as "3", which would read back as an integer; ".0" keeps it a
            // double. Texts such as "0.5" or "1e+20" already show what they are.
            if (text.find_first_of(".eEn") == std::string_view::npos)
                out.append(".0");
        }
    }
    void writeText(QByteArray& out, const QString& s) const override
    {
        const bool hasNul = s.contains(QChar(0));
        if (hasNul)
            out.append("{\"$str\":");
        jsontext::writeString(out, s.toUtf8());
        if (hasNul)
            out.append('}');
    }
    void writeKey(QByteArray& out, const QString& key) const override
    {
        // A field really named "$ts" goes out as "$$ts", which readKey does not take for a tag.
        jsontext::writeString(out, codec::escapeKey(key).toUtf8());
    }
    // A bare "$ts", "$num" or "$str" key can only be a type tag.
    KeyForm readKey(QString& key) const override
    {
        return key == QLatin1String("$ts") || key == QLatin1String("$num") || key == QLatin1String("$str")
                   ? KeyForm::Tag
                   : KeyForm::Key;
    }
    // A type tag holds exactly the form the encoder writes; any other
    // content would read as some unrelated value.
    QVariant untag(QVariantMap object, QString& refusal) const override
    {
        if (object.size() != 1)
            return object;
        auto it = object.cbegin();
        if (it.key() == QLatin1String("$ts")) {
            if (valueType(it.value()) != ValueType::Integer)
                refusal = QStringLiteral("{\"$ts\": ...} takes an integer number of microseconds");
            return QVariant::fromValue(Timestamp(it.value().toLongLong()));
        }
        if (it.key() == QLatin1String("$str")) {
            if (it.value().metaType().id() != QMetaType::QString)
                refusal = QStringLiteral("{\"$str\": ...} takes a string");
            return it.value();
        }
        // "$num" is the only tag left of the three readKey knows, so its key is not tested; a
        // further tag would need its own branch above.
        const QString s = it.value().metaType().id() == QMetaType::QString ? it.value().toString() : QString();
        if (const std::optional<double> d = jsontext::namedDouble(s))
            return QVariant(*d);
        refusal = QStringLiteral("{\"$num\": ...} takes \"NaN\", \"Infinity\" or \"-Infinity\"");
        return {};
    }
};

const CodecForms kForms;

// The offset of the first byte that is not well-formed UTF-8 (overlong
// forms, encoded surrogates and code points past U+10FFFF included), or -1.
qsizetype firstInvalidUtf8(const char* text, qsizetype size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        // lo and hi narrow only the first continuation byte, where the bad ranges show: after e0
        // and f0 they shut out overlong forms, after ed surrogates, after f4 code points past
        // U+10FFFF. For example ed a0 80 would be U+D800; a0 is above 9f, so the offset of the ed
        // is returned.
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            if (c == 0xe0)
                lo = 0xa0;
            else if (c == 0xed)
                hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0)
                lo = 0x90;
            else if (c == 0xf4)
                hi = 0x8f;
        } else {
            // A stray continuation byte, c0 or c1 (which could only start overlong forms), or
            // anything above f4.
            return i;
        }
        // The text ends inside the sequence: for e2 82 alone, extra is 2 and 0 + 2 >= 2. The
        // offset given is that of the lead byte, as for a bad continuation byte below.
        if (i + extra >= size)
            return i;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char b = s[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xbf))
                return i;
        }
        i += extra + 1;
    }
    return -1;
}

// The most significant byte goes first so that comparing bytes compares the numbers.
void appendBigEndian(QByteArray& out, quint64 v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

void appendDoubleKey(QByteArray& out, double d)
{
    // Eight zero bytes put NaN below every other number, since even -Infinity becomes
    // 000fffffffffffff.
    if (std::isnan(d)) {
        appendBigEndian(out, 0);
        return;
    }
    if (d == 0)
        d = 0.0;  // -0 and +0 are the same number
    quint64 bits = std::bit_cast<quint64>(d);
    // Setting the sign bit of positives lifts them above all negatives; inverting negatives makes
    // a larger magnitude sort lower. 1.0 becomes bff0000000000000, -1.0 becomes 400fffffffffffff
    // and -2.0 becomes 3fffffffffffffff.
    bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
    appendBigEndian(out, bits);
}

void appendKey(QByteArray& out, const QVariant& v);

// Inside arrays and maps each element's key is escaped (0x00 -> 0x00 0xff)
// and ends with 0x00 0x01, so that a shorter element sorts first.
void appendNested(QByteArray& out, const QVariant& v)
{
    // The escape keeps a zero byte in the data apart from the end mark. "a" continues after 61
    // with 00 01, "a" plus a NUL with 00 ff and "ab" with 62, so they sort in that order.
    QByteArray inner;
    appendKey(inner, v);
    for (char c : inner) {
        out.append(c);
        if (c == 0)
            out.append(char(0xff));
    }
    out.append(char(0));
    out.append(char(1));
}

void appendKey(QByteArray& out, const QVariant& raw)
{
    // Normalizing at every level of the recursion lets an int and a qint64 of the same value, or a
    // QStringList and a QVariantList, give the same key.
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null:
        out.append(char(codec::RankNull));
        return;
    case ValueType::Boolean:
        out.append(char(codec::RankBool));
        out.append(char(v.toBool() ? 1 : 0));
        return;
    case ValueType::Integer: {
        out.append(char(codec::RankNumber));
        const qint64 i = v.toLongLong();
        // An integer's key is the largest double not above it, then what is left over, so that
        // integers a double cannot hold still sort exactly among doubles. 9007199254740995 rounds
        // up to ...996, is stepped down to ...994 and leaves a rest of 1. The comparison relies on
        // long double holding every qint64 exactly.
        double d = double(i);
        if (static_cast<long double>(d) > static_cast<long double>(i))
            d = std::nextafter(d, -std::numeric_limits<double>::infinity());
        appendDoubleKey(out, d);
        const long double rest = static_cast<long double>(i) - static_cast<long double>(d);
        // Without a rest nothing is added, so 3 and 3.0 have the same key and count as equal. With
        // one, the key is longer and sorts just after that of the double it extends.
        if (rest > 0)
            appendBigEndian(out, quint64(rest));
        return;
    }
    case ValueType::Double:
        out.append(char(codec::RankNumber));
        appendDoubleKey(out, v.toDouble());
        return;
    case ValueType::Timestamp:
        out.append(char(codec::RankTimestamp));
        // Flipping the sign bit puts instants before 1970 first: -1 becomes 7fffffffffffffff and 0
        // becomes 8000000000000000.
        appendBigEndian(out, quint64(v.value<Timestamp>().micros()) ^ 0x8000000000000000ULL);
        return;
    case ValueType::String:
        out.append(char(codec::RankString));
        out.append(v.toString().toUtf8());
        return;
    case ValueType::Array:
        out.append(char(codec::RankArray));
        // Elements are compared in turn, and [1] sorts before [1, 2] because its key is a prefix
        // of the other's.
        for (const QVariant& e : v.toList())
            appendNested(out, e);
        return;
    case ValueType::Map: {
        out.append(char(codec::RankMap));
        const QVariantMap m = v.toMap();
        // Keys order by their UTF-8 bytes, as the database's do. QMap's
        // UTF-16 order differs from it only where a key holds a character
        // past U+FFFF (a surrogate pair sorts below U+E000..U+FFFF there).
        const bool beyondBmp = std::any_of(m.keyBegin(), m.keyEnd(), [](const QString& k) {
            return std::any_of(k.cbegin(), k.cend(), [](QChar c) { return c.isSurrogate(); });
        });
        if (!beyondBmp) {
            // Key and value alternate, so the first difference in key order decides, whether it
            // lies in a name or in a value.
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                appendNested(out, QVariant(it.key()));
                appendNested(out, it.value());
            }
            return;
        }
        QList<std::pair<QByteArray, QVariantMap::const_iterator>> entries;
        // The iterators point into m, which must stay unchanged until the entries are written.
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            entries.append({it.key().toUtf8(), it});
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [utf8, it] : entries) {
            appendNested(out, QVariant(it.key()));
            appendNested(out, it.value());
        }
        return;
    }
    case ValueType::Unsupported:
        break;
    }
    // Only unsupported types get here; the other cases have returned.
    invalidValue(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

}  // namespace

namespace codec {

QByteArray encodeDocument(const QVariantMap& data)
{
    QByteArray out;
    out.reserve(256);
    jsontext::writeMap(out, data, kForms);
    return out;
}

QByteArray encodeValue(const QVariant& value)
{
    QByteArray out;
    jsontext::writeValue(out, value, kForms);
    return out;
}

QVariantMap decodeDocument(const char* json, qsizetype size)
{
    const QVariant v = jsontext::read(json, size, kForms, false);
    // Readable JSON is not enough: a list or a scalar at the top level is reported as data loss as
    // well.
    if (v.metaType().id() != QMetaType::QVariantMap)
        corrupt();
    return v.toMap();
}

QVariant decodeValue(const char* json, qsizetype size)
{
    return jsontext::read(json, size, kForms, false);
}

QVariant decodeInput(const char* json, qsizetype size)
{
    return jsontext::read(json, size, kForms, true);
}

qsizetype firstInvalidUtf8(const char* text, qsizetype size)
{
    // The qualified name reaches the function of the unnamed namespace; unqualified, this would
    // call itself.
    return cloud::firstInvalidUtf8(text, size);
}

// Works on one level only: a QVariantList or QVariantMap comes back as it is, and callers that
// walk into it normalize each element themselves. Types not listed pass through for valueType to
// judge.
QVariant normalizeValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return nullValue();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 u = value.toULongLong();
        // A larger number would wrap to a negative one: 2^63 would turn into -2^63.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            invalidValue(QStringLiteral("Entero fuera de rango"));
        return QVariant::fromValue<qint64>(qint64(u));
    }
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // An invalid date has no instant to store, so it counts as null.
        if (!dt.isValid())
            return nullValue();
        return QVariant::fromValue(Timestamp::fromDateTime(dt));
    }
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    default:
        break;
    }
    if (FieldValue::isSentinel(value))
        invalidValue(QStringLiteral("Un valor especial solo puede usarse en el primer nivel de una escritura"));
    return value;
}

QString escapeKey(const QString& key)
{
    // Only a leading '$' matters: "$a" becomes "$$a", while "a$" stays as it is.
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString unescapeKey(const QString& key)
{
    // Takes off the one '$' that escapeKey added; a key with a single leading '$' is left alone.
    return key.startsWith(QLatin1String("$$")) ? key.mid(1) : key;
}

QString jsonPath(const QStringList& segments)
{
    // The segments "a" and "$b" give $."a"."$$b"; an empty list gives "$", the whole document.
    QString path = QStringLiteral("$");
    for (const QString& s : segments) {
        // SQLite's paths end a quoted label at the next quote and compare
        // it with the key as escaped in the JSON text.
        if (s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\\')))
            throw StoreError(
                QString::fromLatin1(errc::InvalidArgument),
                QStringLiteral("Un campo con comillas o barras inversas no se puede consultar: \"%1\"").arg(s));
        path += QLatin1String(".\"");
        path += escapeKey(s);
        path += QLatin1Char('"');
    }
    return path;
}

// Two keys compared byte by byte give the order of their values, across types too, because the
// rank byte comes first. Throws for a value that has no place in that order.
QByteArray sortKey(const QVariant& value)
{
    QByteArray out;
    appendKey(out, value);
    return out;
}

void checkComparable(const QVariant& value)
{
    // Refuses what sortKey refuses, at any depth, without building a key. normalizeValue already
    // throws for special values and integers out of range.
    const QVariant v = normalizeValue(value);
    switch (valueType(v)) {
    case ValueType::Array:
        for (const QVariant& e : v.toList())
            checkComparable(e);
        return;
    case ValueType::Map: {
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            checkComparable(it.value());
        return;
    }
    case ValueType::Unsupported:
        // invalidValue does not return, so control never runs on into the default case.
        invalidValue(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
    default:
        return;
    }
}

unsigned char typeRank(const QVariant& value)
{
    // The first byte of the sort key; a scalar's is known from its type
    // without writing the key, and lists and maps are refused as sortKey
    // refuses them.
    const QVariant v = normalizeValue(value);
    switch (valueType(v)) {
    case ValueType::Null:
        return RankNull;
    case ValueType::Boolean:
        return RankBool;
    case ValueType::Integer:
    case ValueType::Double:
        return RankNumber;
    case ValueType::Timestamp:
        return RankTimestamp;
    case ValueType::String:
        return RankString;
    default:
        // Lists, maps and unsupported types. A key that was built has at least its rank byte, so
        // at(0) is in range.
        return static_cast<unsigned char>(sortKey(v).at(0));
    }
}

}  // namespace codec

// ---- store_values.h ----

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

// Knows only the forms normalizeValue produces: a plain int is Unsupported here until it has been
// normalized.
ValueType valueType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return ValueType::Null;
    case QMetaType::Bool:
        return ValueType::Boolean;
    case QMetaType::LongLong:
        return ValueType::Integer;
    case QMetaType::Double:
        return ValueType::Double;
    case QMetaType::QString:
        return ValueType::String;
    case QMetaType::QVariantList:
        return ValueType::Array;
    case QMetaType::QVariantMap:
        return ValueType::Map;
    default:
        break;
    }
    // The id of a custom type is assigned at run time, so it cannot be a case label above.
    if (v.metaType() == QMetaType::fromType<Timestamp>())
        return ValueType::Timestamp;
    return ValueType::Unsupported;
}

// Follows the keys, so 1 equals 1.0, -0 equals +0 and NaN equals itself; throws for values sortKey
// refuses.
int compareValues(const QVariant& a, const QVariant& b)
{
    const QByteArray ka = codec::sortKey(a);
    const QByteArray kb = codec::sortKey(b);
    return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

bool valuesEqual(const QVariant& a, const QVariant& b)
{
    return codec::sortKey(a) == codec::sortKey(b);
}

// Stricter than valuesEqual: 1 and 1.0 differ by type, and nothing is normalized first.
bool identical(const QVariant& a, const QVariant& b)
{
    const ValueType ta = valueType(a);
    if (ta != valueType(b))
        return false;
    switch (ta) {
    case ValueType::Null:
        return true;
    case ValueType::Boolean:
        return a.toBool() == b.toBool();
    case ValueType::Integer:
        return a.toLongLong() == b.toLongLong();
    case ValueType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // NaNs count as the same whatever their bits; other doubles must match bit for bit, which
        // tells -0 from +0.
        return (std::isnan(x) && std::isnan(y)) || std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
    }
    case ValueType::Timestamp:
        return a.value<Timestamp>() == b.value<Timestamp>();
    case ValueType::String:
        return a.toString() == b.toString();
    case ValueType::Array: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i]))
                return false;
        return true;
    }
    case ValueType::Map: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        // Both maps iterate in the same key order and have the same size, so walking them in step
        // finds any difference.
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !identical(it.value(), jt.value()))
                return false;
        return true;
    }
    case ValueType::Unsupported:
        return a == b;
    }
    return false;
}

QVariant valueAtPath(const QVariantMap& data, const QString& fieldPath)
{
    QStringList segments;
    try {
        segments = paths::fieldSegments(fieldPath);
    } catch (const StoreError&) {
        // A malformed path reads like an absent field: the caller gets an invalid QVariant, not an
        // error.
        return {};
    }
    return valueAtSegments(data, segments);
}

QVariant valueAtSegments(const QVariantMap& data, const QStringList& segments)
{
    const QVariantMap* current = &data;
    QVariant holder;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto it = current->constFind(segments[i]);
        if (it == current->cend())
            return {};
        if (i + 1 == segments.size())
            return it.value();
        // A scalar or list on the way down has no fields, so the path leads nowhere.
        if (it.value().metaType().id() != QMetaType::QVariantMap)
            return {};
        // The value is copied out before holder changes, because it still points into the map that
        // holder keeps alive. current is taken from holder only after the move, since it must
        // point at the map's new place.
        QVariant next = it.value();
        holder = std::move(next);
        current = static_cast<const QVariantMap*>(holder.constData());
    }
    // Reached only when there are no segments: an empty path yields no value, not the whole
    // document.
    return {};
}

}  // namespace cloud

#include "platform/store/value_codec.h"

#include "platform/store/field_value.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"

#include <QDateTime>
#include <QHash>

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

void writeString(QByteArray& out, const QString& s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out.append(buf);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void writeValue(QByteArray& out, const QVariant& v);

void writeMap(QByteArray& out, const QVariantMap& map)
{
    out.append('{');
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        writeString(out, codec::escapeKey(it.key()));
        out.append(':');
        writeValue(out, it.value());
    }
    out.append('}');
}

void writeValue(QByteArray& out, const QVariant& raw)
{
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null: out.append("null"); return;
    case ValueType::Boolean: out.append(v.toBool() ? "true" : "false"); return;
    case ValueType::Integer: out.append(QByteArray::number(v.toLongLong())); return;
    case ValueType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d)) {
            out.append("{\"$num\":\"NaN\"}");
        } else if (std::isinf(d)) {
            out.append(d > 0 ? "{\"$num\":\"Infinity\"}" : "{\"$num\":\"-Infinity\"}");
        } else {
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            std::string_view text(buf, size_t(res.ptr - buf));
            out.append(text.data(), qsizetype(text.size()));
            if (text.find_first_of(".eEn") == std::string_view::npos)
                out.append(".0");
        }
        return;
    }
    case ValueType::Timestamp:
        out.append("{\"$ts\":");
        out.append(QByteArray::number(v.value<Timestamp>().micros()));
        out.append('}');
        return;
    case ValueType::String: {
        // SQLite's JSON functions cut a string at an escaped NUL, so such a
        // string travels tagged and is compared through the decoder.
        const QString s = v.toString();
        const bool hasNul = s.contains(QChar(0));
        if (hasNul)
            out.append("{\"$str\":");
        writeString(out, s);
        if (hasNul)
            out.append('}');
        return;
    }
    case ValueType::Array: {
        out.append('[');
        bool first = true;
        for (const QVariant& e : v.toList()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, e);
        }
        out.append(']');
        return;
    }
    case ValueType::Map: writeMap(out, v.toMap()); return;
    case ValueType::Unsupported: break;
    }
    invalidValue(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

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
            return i;
        }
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

// A small strict JSON reader that keeps integers apart from doubles. Stored
// documents are read as written by the encoder: anything else in them is
// damage. Input a person typed is read strictly: anything JSON or the
// store's value forms do not allow is refused where it stands, never turned
// into another value.
class Reader {
public:
    Reader(const char* p, qsizetype n, bool input = false) : begin_(p), p_(p), end_(p + n), input_(input) {}

    QVariant readTop()
    {
        if (input_) {
            const qsizetype bad = firstInvalidUtf8(begin_, end_ - begin_);
            if (bad >= 0) {
                p_ = begin_ + bad;
                fail(QStringLiteral("invalid UTF-8 (byte 0x%1)")
                         .arg(uint(static_cast<unsigned char>(*p_)), 2, 16, QLatin1Char('0')));
            }
        }
        QVariant v = readValue(0);
        skipWs();
        if (p_ != end_)
            fail(QStringLiteral("unexpected text after the value"));
        return v;
    }

private:
    // Stored text: damage. Typed input: refused, saying where.
    [[noreturn]] void fail(const QString& what) const
    {
        if (!input_)
            corrupt();
        const char* at = std::min(p_, end_);
        int line = 1;
        int column = 1;
        for (const char* q = begin_; q < at; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(*q) & 0xc0) != 0x80) {
                ++column;  // one per character, not per byte
            }
        }
        invalidValue(QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what));
    }
    [[noreturn]] void malformed() const
    {
        fail(QStringLiteral("malformed JSON"));
    }

    void skipWs()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (size_t(end_ - p_) >= n && std::memcmp(p_, word, n) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }

    QVariant readValue(int depth)
    {
        // Writes hold documents to 20 levels (a few more with type tags);
        // anything deeper is damage, refused before it can exhaust the stack.
        if (depth > 64)
            fail(QStringLiteral("nested too deeply"));
        skipWs();
        if (p_ >= end_)
            fail(QStringLiteral("a value is missing"));
        switch (*p_) {
        case '{': return readObject(depth);
        case '[': return readArray(depth);
        case '"': return readString();
        case 't':
            if (literal("true"))
                return QVariant(true);
            malformed();
        case 'f':
            if (literal("false"))
                return QVariant(false);
            malformed();
        case 'n':
            if (literal("null"))
                return nullValue();
            malformed();
        default: return readNumber();
        }
    }

    // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool jsonNumber(const char* s, const char* e)
    {
        const auto digits = [&s, e] {
            const char* from = s;
            while (s < e && *s >= '0' && *s <= '9')
                ++s;
            return s > from;
        };
        if (s < e && *s == '-')
            ++s;
        if (s < e && *s == '0')
            ++s;
        else if (!digits())
            return false;
        if (s < e && *s == '.') {
            ++s;
            if (!digits())
                return false;
        }
        if (s < e && (*s == 'e' || *s == 'E')) {
            ++s;
            if (s < e && (*s == '+' || *s == '-'))
                ++s;
            if (!digits())
                return false;
        }
        return s == e;
    }

    QVariant readNumber()
    {
        const char* start = p_;
        bool isDouble = false;
        while (p_ < end_ && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == '+'
                             || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
            if (*p_ == '.' || *p_ == 'e' || *p_ == 'E')
                isDouble = true;
            ++p_;
        }
        if (start == p_ || (input_ && !jsonNumber(start, p_))) {
            p_ = start;
            malformed();
        }
        if (!isDouble) {
            qint64 i = 0;
            auto res = std::from_chars(start, p_, i);
            if (res.ec == std::errc() && res.ptr == p_)
                return QVariant::fromValue<qint64>(i);
            // Typed as an integer, it stays one or is refused: a near
            // double would be another number.
            if (input_) {
                p_ = start;
                fail(QStringLiteral("integer out of range (%1 to %2)")
                         .arg(std::numeric_limits<qint64>::min())
                         .arg(std::numeric_limits<qint64>::max()));
            }
        }
        double d = 0;
        auto res = std::from_chars(start, p_, d);
        if (res.ec != std::errc() || res.ptr != p_) {
            p_ = start;
            fail(QStringLiteral("number out of range"));
        }
        return QVariant(d);
    }

    // Object keys repeat from document to document; sharing one QString per
    // distinct key saves decoding and allocating it again.
    QString readKey()
    {
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && *q != '"' && *q != '\\')
            ++q;
        if (q >= end_ || *q != '"' || q - start > 64 || input_)
            return readString();
        thread_local QHash<QByteArray, QString> keys;
        const QByteArray raw = QByteArray::fromRawData(start, q - start);
        auto it = keys.constFind(raw);
        p_ = q + 1;
        if (it != keys.cend())
            return it.value();
        QString key = QString::fromUtf8(start, q - start);
        if (keys.size() < 4096)
            keys.insert(QByteArray(start, q - start), key);
        return key;
    }

    QString readString()
    {
        ++p_;  // opening quote
        if (input_) {
            for (const char* q = p_; q < end_ && *q != '"'; ++q) {
                if (*q == '\\' && q + 1 < end_) {
                    ++q;
                } else if (static_cast<unsigned char>(*q) < 0x20) {
                    p_ = q;
                    fail(QStringLiteral("a control character in a string must be escaped"));
                }
            }
        }
        {
            const char* q = p_;
            while (q < end_ && *q != '"' && *q != '\\')
                ++q;
            if (q < end_ && *q == '"') {
                QString plain = QString::fromUtf8(p_, q - p_);
                p_ = q + 1;
                return plain;
            }
        }
        QByteArray bytes;
        while (true) {
            if (p_ >= end_)
                fail(QStringLiteral("a string is not closed"));
            const char c = *p_++;
            if (c == '"')
                break;
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (p_ >= end_)
                fail(QStringLiteral("a string is not closed"));
            const char e = *p_++;
            switch (e) {
            case '"': bytes.append('"'); break;
            case '\\': bytes.append('\\'); break;
            case '/': bytes.append('/'); break;
            case 'b': bytes.append('\b'); break;
            case 'f': bytes.append('\f'); break;
            case 'n': bytes.append('\n'); break;
            case 'r': bytes.append('\r'); break;
            case 't': bytes.append('\t'); break;
            case 'u': {
                const char* escape = p_ - 2;
                auto hex4 = [this]() {
                    if (end_ - p_ < 4)
                        malformed();
                    unsigned v = 0;
                    auto res = std::from_chars(p_, p_ + 4, v, 16);
                    if (res.ptr != p_ + 4)
                        malformed();
                    p_ += 4;
                    return char32_t(v);
                };
                char32_t cp = hex4();
                // A surrogate stands only as the first half of a pair
                // followed by its second half; alone it is no character.
                const auto loneSurrogate = [this, escape] {
                    p_ = escape;
                    fail(QStringLiteral("a lone UTF-16 surrogate (\\u%1) is not a character")
                             .arg(QString::fromLatin1(escape + 2, 4)));
                };
                if (cp >= 0xD800 && cp < 0xDC00) {
                    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u')
                        loneSurrogate();
                    p_ += 2;
                    const char32_t lo = hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        loneSurrogate();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    loneSurrogate();
                }
                bytes.append(QString::fromUcs4(&cp, 1).toUtf8());
                break;
            }
            default:
                p_ -= 2;
                fail(QStringLiteral("unknown escape in a string"));
            }
        }
        return QString::fromUtf8(bytes);
    }

    QVariant readArray(int depth)
    {
        ++p_;
        QVariantList list;
        skipWs();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return list;
        }
        while (true) {
            list.append(readValue(depth + 1));
            skipWs();
            if (p_ >= end_)
                fail(QStringLiteral("an array is not closed"));
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return list;
            }
            malformed();
        }
    }

    QVariant readObject(int depth)
    {
        ++p_;
        QVariantMap map;
        skipWs();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return map;
        }
        // Stored keys that start with '$' carry one extra '$'; a bare "$ts"
        // or "$num" key can only be a type tag.
        bool tagged = false;
        const char* opening = p_ - 1;
        while (true) {
            skipWs();
            if (p_ >= end_ || *p_ != '"')
                malformed();
            QString key = readKey();
            if (key.startsWith(QLatin1Char('$'))) {
                if (key.startsWith(QLatin1String("$$")))
                    key.remove(0, 1);
                else if (key == QLatin1String("$ts") || key == QLatin1String("$num") || key == QLatin1String("$str"))
                    tagged = true;
            }
            skipWs();
            if (p_ >= end_ || *p_ != ':')
                malformed();
            ++p_;
            map.insert(key, readValue(depth + 1));
            skipWs();
            if (p_ >= end_)
                fail(QStringLiteral("an object is not closed"));
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                break;
            }
            malformed();
        }
        if (tagged && map.size() == 1) {
            // A type tag holds exactly the form the encoder writes; any
            // other content would read as some unrelated value.
            const char* closing = p_;
            p_ = opening;
            auto it = map.cbegin();
            if (it.key() == QLatin1String("$ts")) {
                if (valueType(it.value()) != ValueType::Integer)
                    fail(QStringLiteral("{\"$ts\": ...} takes an integer number of microseconds"));
                p_ = closing;
                return QVariant::fromValue(Timestamp(it.value().toLongLong()));
            }
            if (it.key() == QLatin1String("$str")) {
                if (it.value().metaType().id() != QMetaType::QString)
                    fail(QStringLiteral("{\"$str\": ...} takes a string"));
                p_ = closing;
                return it.value();
            }
            const QString s = it.value().metaType().id() == QMetaType::QString ? it.value().toString() : QString();
            p_ = closing;
            if (s == QLatin1String("NaN"))
                return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (s == QLatin1String("Infinity"))
                return QVariant(std::numeric_limits<double>::infinity());
            if (s == QLatin1String("-Infinity"))
                return QVariant(-std::numeric_limits<double>::infinity());
            p_ = opening;
            fail(QStringLiteral("{\"$num\": ...} takes \"NaN\", \"Infinity\" or \"-Infinity\""));
        }
        return map;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    bool input_;
};

void appendBigEndian(QByteArray& out, quint64 v)
{
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

void appendDoubleKey(QByteArray& out, double d)
{
    if (std::isnan(d)) {
        appendBigEndian(out, 0);
        return;
    }
    if (d == 0)
        d = 0.0;  // -0 and +0 are the same number
    quint64 bits = std::bit_cast<quint64>(d);
    bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
    appendBigEndian(out, bits);
}

void appendKey(QByteArray& out, const QVariant& v);

// Inside arrays and maps each element's key is escaped (0x00 -> 0x00 0xff)
// and ends with 0x00 0x01, so that a shorter element sorts first.
void appendNested(QByteArray& out, const QVariant& v)
{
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
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null: out.append(char(codec::RankNull)); return;
    case ValueType::Boolean:
        out.append(char(codec::RankBool));
        out.append(char(v.toBool() ? 1 : 0));
        return;
    case ValueType::Integer: {
        out.append(char(codec::RankNumber));
        const qint64 i = v.toLongLong();
        double d = double(i);
        if (static_cast<long double>(d) > static_cast<long double>(i))
            d = std::nextafter(d, -std::numeric_limits<double>::infinity());
        appendDoubleKey(out, d);
        const long double rest = static_cast<long double>(i) - static_cast<long double>(d);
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
        appendBigEndian(out, quint64(v.value<Timestamp>().micros()) ^ 0x8000000000000000ULL);
        return;
    case ValueType::String: out.append(char(codec::RankString)); out.append(v.toString().toUtf8()); return;
    case ValueType::Array:
        out.append(char(codec::RankArray));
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
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                appendNested(out, QVariant(it.key()));
                appendNested(out, it.value());
            }
            return;
        }
        QList<std::pair<QByteArray, QVariantMap::const_iterator>> entries;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            entries.append({it.key().toUtf8(), it});
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [utf8, it] : entries) {
            appendNested(out, QVariant(it.key()));
            appendNested(out, it.value());
        }
        return;
    }
    case ValueType::Unsupported: break;
    }
    invalidValue(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

}  // namespace

namespace codec {

QByteArray encodeDocument(const QVariantMap& data)
{
    QByteArray out;
    out.reserve(256);
    writeMap(out, data);
    return out;
}

QByteArray encodeValue(const QVariant& value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QVariantMap decodeDocument(const char* json, qsizetype size)
{
    const QVariant v = Reader(json, size).readTop();
    if (v.metaType().id() != QMetaType::QVariantMap)
        corrupt();
    return v.toMap();
}

QVariant decodeValue(const char* json, qsizetype size)
{
    return Reader(json, size).readTop();
}

QVariant decodeInput(const char* json, qsizetype size)
{
    return Reader(json, size, true).readTop();
}

qsizetype firstInvalidUtf8(const char* text, qsizetype size)
{
    return cloud::firstInvalidUtf8(text, size);
}

QVariant normalizeValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType: return nullValue();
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
        if (u > quint64(std::numeric_limits<qint64>::max()))
            invalidValue(QStringLiteral("Entero fuera de rango"));
        return QVariant::fromValue<qint64>(qint64(u));
    }
    case QMetaType::Float: return QVariant(double(value.toFloat()));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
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
    default: break;
    }
    if (FieldValue::isSentinel(value))
        invalidValue(QStringLiteral("Un valor especial solo puede usarse en el primer nivel de una escritura"));
    return value;
}

QString escapeKey(const QString& key)
{
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString unescapeKey(const QString& key)
{
    return key.startsWith(QLatin1String("$$")) ? key.mid(1) : key;
}

QString jsonPath(const QStringList& segments)
{
    QString path = QStringLiteral("$");
    for (const QString& s : segments) {
        // SQLite's paths end a quoted label at the next quote and compare
        // it with the key as escaped in the JSON text.
        if (s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\\')))
            throw StoreError(QString::fromLatin1(errc::InvalidArgument),
                             QStringLiteral("Un campo con comillas o barras inversas no se puede consultar: \"%1\"").arg(s));
        path += QLatin1String(".\"");
        path += escapeKey(s);
        path += QLatin1Char('"');
    }
    return path;
}

QByteArray sortKey(const QVariant& value)
{
    QByteArray out;
    appendKey(out, value);
    return out;
}

unsigned char typeRank(const QVariant& value)
{
    return static_cast<unsigned char>(sortKey(value).at(0));
}

}  // namespace codec

// ---- store_values.h ----

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.metaType().id() == QMetaType::Nullptr;
}

ValueType valueType(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return ValueType::Null;
    case QMetaType::Bool: return ValueType::Boolean;
    case QMetaType::LongLong: return ValueType::Integer;
    case QMetaType::Double: return ValueType::Double;
    case QMetaType::QString: return ValueType::String;
    case QMetaType::QVariantList: return ValueType::Array;
    case QMetaType::QVariantMap: return ValueType::Map;
    default: break;
    }
    if (v.metaType() == QMetaType::fromType<Timestamp>())
        return ValueType::Timestamp;
    return ValueType::Unsupported;
}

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

bool identical(const QVariant& a, const QVariant& b)
{
    const ValueType ta = valueType(a);
    if (ta != valueType(b))
        return false;
    switch (ta) {
    case ValueType::Null: return true;
    case ValueType::Boolean: return a.toBool() == b.toBool();
    case ValueType::Integer: return a.toLongLong() == b.toLongLong();
    case ValueType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
    }
    case ValueType::Timestamp: return a.value<Timestamp>() == b.value<Timestamp>();
    case ValueType::String: return a.toString() == b.toString();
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
        for (auto it = x.cbegin(), jt = y.cbegin(); it != x.cend(); ++it, ++jt)
            if (it.key() != jt.key() || !identical(it.value(), jt.value()))
                return false;
        return true;
    }
    case ValueType::Unsupported: return a == b;
    }
    return false;
}

QVariant valueAtPath(const QVariantMap& data, const QString& fieldPath)
{
    QStringList segments;
    try {
        segments = paths::fieldSegments(fieldPath);
    } catch (const StoreError&) {
        return {};
    }
    const QVariantMap* current = &data;
    QVariant holder;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto it = current->constFind(segments[i]);
        if (it == current->cend())
            return {};
        if (i + 1 == segments.size())
            return it.value();
        if (it.value().metaType().id() != QMetaType::QVariantMap)
            return {};
        QVariant next = it.value();
        holder = std::move(next);
        current = static_cast<const QVariantMap*>(holder.constData());
    }
    return {};
}

}  // namespace cloud

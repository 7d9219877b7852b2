#include "pg_json.h"

#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/value_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvserver::pgjson {

using cloud::StoreError;

namespace {

[[noreturn]] void corrupt()
{
    throw StoreError(QString::fromLatin1(cloud::errc::DataLoss), QStringLiteral("Documento almacenado ilegible"));
}

void writeString(QByteArray& out, const QByteArray& utf8)
{
    out.append('"');
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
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

void writeValue(QByteArray& out, const QVariant& raw);

// jsonb refuses NUL in keys too: such a key travels as "$b:" and the base64
// of its UTF-8, a form no stored key can take (those with '$' get another).
void writeKey(QByteArray& out, const QString& key)
{
    const QByteArray utf8 = key.toUtf8();
    if (utf8.contains('\0'))
        writeString(out, "$b:" + utf8.toBase64());
    else
        writeString(out, cloud::codec::escapeKey(key).toUtf8());
}

void writeMap(QByteArray& out, const QVariantMap& map)
{
    out.append('{');
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        writeKey(out, it.key());
        out.append(':');
        writeValue(out, it.value());
    }
    out.append('}');
}

void writeDouble(QByteArray& out, double d)
{
    if (std::isnan(d)) {
        out.append("{\"$num\":\"NaN\"}");
        return;
    }
    if (std::isinf(d)) {
        out.append(d > 0 ? "{\"$num\":\"Infinity\"}" : "{\"$num\":\"-Infinity\"}");
        return;
    }
    if (d == 0 && std::signbit(d)) {
        out.append("{\"$num\":\"-0\"}");
        return;
    }
    // The shortest fixed notation that reads back as the same double; the
    // largest and smallest doubles take a few hundred digits.
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    const std::string_view text(buf, size_t(res.ptr - buf));
    out.append(text.data(), qsizetype(text.size()));
    if (text.find('.') == std::string_view::npos)
        out.append(".0");
}

void writeValue(QByteArray& out, const QVariant& raw)
{
    const QVariant v = cloud::codec::normalizeValue(raw);
    switch (cloud::valueType(v)) {
    case cloud::ValueType::Null:
        out.append("null");
        return;
    case cloud::ValueType::Boolean:
        out.append(v.toBool() ? "true" : "false");
        return;
    case cloud::ValueType::Integer:
        out.append(QByteArray::number(v.toLongLong()));
        return;
    case cloud::ValueType::Double:
        writeDouble(out, v.toDouble());
        return;
    case cloud::ValueType::Timestamp:
        out.append("{\"$ts\":");
        out.append(QByteArray::number(v.value<cloud::Timestamp>().micros()));
        out.append('}');
        return;
    case cloud::ValueType::String: {
        const QByteArray utf8 = v.toString().toUtf8();
        if (utf8.contains('\0')) {
            out.append("{\"$strb\":\"");
            out.append(utf8.toBase64());
            out.append("\"}");
        } else {
            writeString(out, utf8);
        }
        return;
    }
    case cloud::ValueType::Array: {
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
    case cloud::ValueType::Map:
        writeMap(out, v.toMap());
        return;
    case cloud::ValueType::Unsupported:
        break;
    }
    throw StoreError(QString::fromLatin1(cloud::errc::InvalidArgument),
                     QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

// A strict reader of the JSON text PostgreSQL gives for jsonb.
class Reader {
public:
    Reader(const char* p, qsizetype n) : p_(p), end_(p + n) {}

    QVariant readTop()
    {
        QVariant v = readValue(0);
        skipWs();
        if (p_ != end_)
            corrupt();
        return v;
    }

private:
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
        if (depth > 64)
            corrupt();
        skipWs();
        if (p_ >= end_)
            corrupt();
        switch (*p_) {
        case '{':
            return readObject(depth);
        case '[':
            return readArray(depth);
        case '"':
            return readString();
        case 't':
            if (literal("true"))
                return QVariant(true);
            corrupt();
        case 'f':
            if (literal("false"))
                return QVariant(false);
            corrupt();
        case 'n':
            if (literal("null"))
                return cloud::nullValue();
            corrupt();
        default:
            return readNumber();
        }
    }

    QVariant readNumber()
    {
        const char* start = p_;
        bool isDouble = false;
        while (p_ < end_
               && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e'
                   || *p_ == 'E')) {
            if (*p_ == '.' || *p_ == 'e' || *p_ == 'E')
                isDouble = true;
            ++p_;
        }
        if (start == p_)
            corrupt();
        if (!isDouble) {
            qint64 i = 0;
            const auto res = std::from_chars(start, p_, i);
            if (res.ec != std::errc() || res.ptr != p_)
                corrupt();
            return QVariant::fromValue<qint64>(i);
        }
        double d = 0;
        const auto res = std::from_chars(start, p_, d);
        if (res.ec != std::errc() || res.ptr != p_)
            corrupt();
        return QVariant(d);
    }

    QString readString()
    {
        ++p_;
        const char* q = p_;
        while (q < end_ && *q != '"' && *q != '\\')
            ++q;
        if (q < end_ && *q == '"') {
            QString plain = QString::fromUtf8(p_, q - p_);
            p_ = q + 1;
            return plain;
        }
        QByteArray bytes(p_, q - p_);
        p_ = q;
        while (true) {
            if (p_ >= end_)
                corrupt();
            const char c = *p_++;
            if (c == '"')
                break;
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (p_ >= end_)
                corrupt();
            const char e = *p_++;
            switch (e) {
            case '"':
                bytes.append('"');
                break;
            case '\\':
                bytes.append('\\');
                break;
            case '/':
                bytes.append('/');
                break;
            case 'b':
                bytes.append('\b');
                break;
            case 'f':
                bytes.append('\f');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 'r':
                bytes.append('\r');
                break;
            case 't':
                bytes.append('\t');
                break;
            case 'u': {
                char32_t cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    p_ += 2;
                    const char32_t lo = hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        corrupt();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                bytes.append(QString::fromUcs4(&cp, 1).toUtf8());
                break;
            }
            default:
                corrupt();
            }
        }
        return QString::fromUtf8(bytes);
    }

    char32_t hex4()
    {
        if (end_ - p_ < 4)
            corrupt();
        unsigned v = 0;
        const auto res = std::from_chars(p_, p_ + 4, v, 16);
        if (res.ptr != p_ + 4)
            corrupt();
        p_ += 4;
        return char32_t(v);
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
                corrupt();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return list;
            }
            corrupt();
        }
    }

    QVariant readObject(int depth)
    {
        ++p_;
        QVariantMap map;
        bool tagged = false;
        skipWs();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return map;
        }
        while (true) {
            skipWs();
            if (p_ >= end_ || *p_ != '"')
                corrupt();
            QString key = readString();
            if (key.startsWith(QLatin1Char('$'))) {
                if (key.startsWith(QLatin1String("$$"))) {
                    key.remove(0, 1);
                } else if (key.startsWith(QLatin1String("$b:"))) {
                    const auto decoded =
                        QByteArray::fromBase64Encoding(key.mid(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    if (!decoded)
                        corrupt();
                    key = QString::fromUtf8(*decoded);
                } else {
                    tagged = true;
                }
            }
            skipWs();
            if (p_ >= end_ || *p_ != ':')
                corrupt();
            ++p_;
            map.insert(key, readValue(depth + 1));
            skipWs();
            if (p_ >= end_)
                corrupt();
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                break;
            }
            corrupt();
        }
        if (!tagged)
            return map;
        if (map.size() != 1)
            corrupt();
        const QString tag = map.firstKey();
        const QVariant body = map.first();
        if (tag == QLatin1String("$ts") && body.metaType().id() == QMetaType::LongLong)
            return QVariant::fromValue(cloud::Timestamp(body.toLongLong()));
        if (tag == QLatin1String("$strb") && body.metaType().id() == QMetaType::QString) {
            const auto decoded =
                QByteArray::fromBase64Encoding(body.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                corrupt();
            return QString::fromUtf8(*decoded);
        }
        if (tag == QLatin1String("$num") && body.metaType().id() == QMetaType::QString) {
            const QString s = body.toString();
            if (s == QLatin1String("NaN"))
                return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (s == QLatin1String("Infinity"))
                return QVariant(std::numeric_limits<double>::infinity());
            if (s == QLatin1String("-Infinity"))
                return QVariant(-std::numeric_limits<double>::infinity());
            if (s == QLatin1String("-0"))
                return QVariant(-0.0);
        }
        corrupt();
    }

    const char* p_;
    const char* end_;
};

}  // namespace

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

}  // namespace kvserver::pgjson

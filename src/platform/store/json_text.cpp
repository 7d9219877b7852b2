/*
 * Turns document values into JSON text and back through one shared set of rules, leaving special
 * doubles, text and keys starting with '$' to the engine's JsonForms. The writer appends to a byte
 * array, with writeValue and writeMap calling each other for nested data. The reader moves a
 * single cursor over the caller's buffer by recursive descent, and its input flag chooses between
 * stored text, where failures raise data-loss, and typed text, where they raise invalid-argument
 * with a line and column. Both directions must change together, or stored documents stop reading
 * back.
 */
#include "platform/store/json_text.h"

#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/value_codec.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace cloud::jsontext {

namespace {

[[noreturn]] void refused(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), why);
}

[[noreturn]] void damaged()
{
    throw StoreError(QString::fromLatin1(errc::DataLoss), QStringLiteral("Documento almacenado ilegible"));
}

// A small strict JSON reader that keeps integers apart from doubles. Stored
// documents are read as written by the encoder: anything else in them is
// damage. Input a person typed is read strictly: anything JSON or the
// store's value forms do not allow is refused where it stands, never turned
// into another value.
class JsonReader {
public:
    // Keeps only pointers into the caller's buffer and a reference to the forms, so both must
    // outlive the reader.
    JsonReader(const char* p, qsizetype n, const JsonForms& forms, bool input)
        : begin_(p), p_(p), end_(p + n), forms_(forms), input_(input)
    {}

    QVariant readTop()
    {
        // Typed bytes are checked before parsing because QString::fromUtf8 would quietly replace
        // bad sequences with U+FFFD. Moving the cursor to the bad byte makes fail() report that
        // place.
        if (input_) {
            const qsizetype bad = codec::firstInvalidUtf8(begin_, end_ - begin_);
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
        // The position is worked out from p_ only when a failure is reported, so callers that
        // already moved past the culprit set p_ back to it first.
        if (!input_)
            damaged();
        const char* at = std::min(p_, end_);
        int line = 1;
        int column = 1;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. With "é" (bytes C3 A9)
        // before the cursor, the column grows by one, not two.
        for (const char* q = begin_; q < at; ++q) {
            if (*q == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(*q) & 0xc0) != 0x80) {
                ++column;  // one per character, not per byte
            }
        }
        refused(QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(what));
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

    // Moves the cursor only on a full match and does not look at what follows. In "truex" the word
    // is accepted and the leftover "x" is rejected by the caller, as text after the value or as a
    // missing comma or bracket.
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
        // The first byte decides the kind of value. Anything unknown goes to readNumber, which
        // consumes nothing and reports malformed JSON, so "[1,]" fails there at the closing
        // bracket.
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
            malformed();
        case 'f':
            if (literal("false"))
                return QVariant(false);
            malformed();
        case 'n':
            if (literal("null"))
                return nullValue();
            malformed();
        default:
            return readNumber();
        }
    }

    // JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool jsonNumber(const char* s, const char* e)
    {
        // Moves s over a run of digits and tells whether there was at least one, which is what
        // rejects "-", "1." and "1e".
        const auto digits = [&s, e] {
            const char* from = s;
            while (s < e && *s >= '0' && *s <= '9')
                ++s;
            return s > from;
        };
        if (s < e && *s == '-')
            ++s;
        // A leading zero must stand alone: for "01" the zero is taken, the "1" is left over, and
        // the final s == e test fails.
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
        // Takes every character that could belong to a number without checking their order;
        // jsonNumber or from_chars judges the whole run afterwards. A '.', 'e' or 'E' alone
        // decides that the value is a double, so 1 reads as an integer and 1.0 as a double.
        while (p_ < end_
               && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e'
                   || *p_ == 'E')) {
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
            // Requiring res.ptr == p_ rejects runs parsed only in part, such as "1-2", where
            // from_chars stops after the 1. In stored text an integer outside the qint64 range
            // goes on to the double parse below.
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
        // from_chars also reports values beyond a double's range, so 1e999 is refused instead of
        // becoming infinity.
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
        // Looks ahead without moving p_, so falling back to readString still starts at the opening
        // quote. Keys with escapes, keys over 64 bytes and all typed keys take that route; typed
        // ones need its control character check.
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && *q != '"' && *q != '\\')
            ++q;
        if (q >= end_ || *q != '"' || q - start > 64 || input_)
            return readString();
        // One cache per thread, so no lock is needed. The lookup key borrows the input buffer to
        // avoid an allocation.
        thread_local QHash<QByteArray, QString> keys;
        const QByteArray raw = QByteArray::fromRawData(start, q - start);
        auto it = keys.constFind(raw);
        p_ = q + 1;
        if (it != keys.cend())
            return it.value();
        QString key = QString::fromUtf8(start, q - start);
        // The cache stops growing at 4096 keys, and later new keys are simply decoded each time.
        // The inserted QByteArray is a real copy, because a borrowed one would dangle once the
        // caller's buffer is gone.
        if (keys.size() < 4096)
            keys.insert(QByteArray(start, q - start), key);
        return key;
    }

    QString readString()
    {
        ++p_;  // opening quote
        if (input_) {
            // Stepping over the character after a backslash keeps an escaped quote from ending
            // this scan early.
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
            // Fast path: with no backslash before the closing quote, the bytes are decoded in one
            // go. An unclosed string also falls through to the loop below, which reports it.
            const char* q = p_;
            while (q < end_ && *q != '"' && *q != '\\')
                ++q;
            if (q < end_ && *q == '"') {
                QString plain = QString::fromUtf8(p_, q - p_);
                p_ = q + 1;
                return plain;
            }
        }
        // Collects UTF-8 bytes and decodes them once at the end, so a character of several bytes,
        // copied byte by byte, is never split.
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
                // Points at the backslash, two bytes back, so that a surrogate error shows where
                // the escape begins.
                const char* escape = p_ - 2;
                auto hex4 = [this]() {
                    if (end_ - p_ < 4)
                        malformed();
                    unsigned v = 0;
                    auto res = std::from_chars(p_, p_ + 4, v, 16);
                    // from_chars stops at the first character that is not a hex digit, so anything
                    // short of four digits is malformed.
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
                // Steps back over the backslash and the letter so the reported position is the
                // start of the escape.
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
            // The depth grows by one per level here and in readObject, which is what makes the
            // limit in readValue work. After a comma a value is required.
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
        // Stored keys that start with '$' carry one extra '$'; other keys
        // that start with it are the engine's forms.
        bool tagged = false;
        const char* opening = p_ - 1;
        while (true) {
            skipWs();
            // Also reached after a comma, so a trailing comma before '}' is malformed.
            if (p_ >= end_ || *p_ != '"')
                malformed();
            const char* keyAt = p_;
            QString key = readKey();
            if (key.startsWith(QLatin1Char('$'))) {
                if (key.startsWith(QLatin1String("$$"))) {
                    // "$$ts" is a document's own field "$ts": it loses one '$' and does not mark
                    // the object as tagged. The key shares data with the cache in readKey, but
                    // changing it detaches this copy and leaves the cached one intact.
                    key.remove(0, 1);
                } else {
                    const JsonForms::KeyForm form = forms_.readKey(key);
                    if (form == JsonForms::KeyForm::Refused) {
                        p_ = keyAt;
                        fail(QStringLiteral("a key in a form this store does not write"));
                    }
                    tagged = tagged || form == JsonForms::KeyForm::Tag;
                }
            }
            skipWs();
            if (p_ >= end_ || *p_ != ':')
                malformed();
            ++p_;
            // A key that appears twice keeps its last value, since insert replaces the earlier
            // one.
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
        // Untagging waits for the closing brace because the forms need the whole object. Inner
        // objects are already converted by then, as their readValue calls have returned.
        if (tagged) {
            QString refusal;
            QVariant value = forms_.untag(std::move(map), refusal);
            if (refusal.isEmpty())
                return value;
            p_ = opening;
            fail(refusal);
        }
        return map;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    const JsonForms& forms_;
    bool input_;
};

}  // namespace

// The match is exact, including case; any other name gives nullopt, so the caller can tell an
// unknown name from a number.
std::optional<double> namedDouble(const QString& name)
{
    if (name == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (name == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (name == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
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

// QVariantMap iterates in key order, so the text does not depend on the order in which fields were
// inserted.
void writeMap(QByteArray& out, const QVariantMap& map, const JsonForms& forms)
{
    out.append('{');
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        forms.writeKey(out, it.key());
        out.append(':');
        writeValue(out, it.value(), forms);
    }
    out.append('}');
}

// Appends to out as it goes, so when an unsupported value deep inside throws, out already holds
// part of the text and must be discarded.
void writeValue(QByteArray& out, const QVariant& raw, const JsonForms& forms)
{
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null:
        out.append("null");
        return;
    case ValueType::Boolean:
        out.append(v.toBool() ? "true" : "false");
        return;
    case ValueType::Integer:
        out.append(QByteArray::number(v.toLongLong()));
        return;
    case ValueType::Double:
        // The reader tells doubles from integers by spelling, so the engine's form must contain
        // '.', 'e' or 'E', or be a tagged object; a bare 1 would come back as an integer.
        forms.writeDouble(out, v.toDouble());
        return;
    case ValueType::Timestamp:
        // Written directly and not through writeKey, which is for document keys. On reading, "$ts"
        // has a single '$' and goes to forms.readKey, so each engine must treat it as a tag for
        // timestamps to come back.
        out.append("{\"$ts\":");
        out.append(QByteArray::number(v.value<Timestamp>().micros()));
        out.append('}');
        return;
    case ValueType::String:
        forms.writeText(out, v.toString());
        return;
    case ValueType::Array: {
        out.append('[');
        bool first = true;
        for (const QVariant& e : v.toList()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, e, forms);
        }
        out.append(']');
        return;
    }
    case ValueType::Map:
        writeMap(out, v.toMap(), forms);
        return;
    case ValueType::Unsupported:
        break;
    }
    refused(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

// The result owns its strings, so the buffer at json need only last for the call.
QVariant read(const char* json, qsizetype size, const JsonForms& forms, bool input)
{
    return JsonReader(json, size, forms, input).readTop();
}

}  // namespace cloud::jsontext

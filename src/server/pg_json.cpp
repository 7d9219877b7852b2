#include "pg_json.h"

#include "platform/store/cbor_bytes.h"
#include "platform/store/json_text.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/value_codec.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace kvserver::pgjson {

using cloud::StoreError;

namespace {

// Text of printable ASCII without a quote or a backslash, as nearly every
// name and value is, written as JSON in one go: the same as
// jsontext::writeString writes it, without its character by character.
bool writePlain(QByteArray& out, const QString& s)
{
    const qsizetype n = s.size();
    const QChar* chars = s.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (const char16_t c = chars[i].unicode(); c < 0x20 || c > 0x7e || c == u'"' || c == u'\\')
            return false;
    const qsizetype at = out.size();
    out.resize(at + n + 2);
    char* to = out.data() + at;
    *to++ = '"';
    for (qsizetype i = 0; i < n; ++i)
        *to++ = char(chars[i].unicode());
    *to = '"';
    return true;
}

// PostgreSQL's forms: jsonb holds numbers as exact decimals and refuses the
// NUL character anywhere.
class PgForms final : public cloud::jsontext::JsonForms {
public:
    void writeDouble(QByteArray& out, double d) const override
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
    void writeText(QByteArray& out, const QString& s) const override
    {
        if (writePlain(out, s))
            return;
        const QByteArray utf8 = s.toUtf8();
        if (utf8.contains('\0')) {
            out.append("{\"$strb\":\"");
            out.append(utf8.toBase64());
            out.append("\"}");
        } else {
            cloud::jsontext::writeString(out, utf8);
        }
    }
    // A key holding NUL travels as "$b:" and the base64 of its UTF-8, a form
    // no stored key can take (those with '$' get another).
    void writeKey(QByteArray& out, const QString& key) const override
    {
        if (!key.startsWith(QLatin1Char('$')) && writePlain(out, key))
            return;
        const QByteArray utf8 = key.toUtf8();
        if (utf8.contains('\0'))
            cloud::jsontext::writeString(out, "$b:" + utf8.toBase64());
        else
            cloud::jsontext::writeString(out, cloud::codec::escapeKey(key).toUtf8());
    }
    KeyForm readKey(QString& key) const override
    {
        if (!key.startsWith(QLatin1String("$b:")))
            return KeyForm::Tag;
        const auto decoded =
            QByteArray::fromBase64Encoding(key.mid(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return KeyForm::Refused;
        key = QString::fromUtf8(*decoded);
        return KeyForm::Key;
    }
    QVariant untag(QVariantMap object, QString& refusal) const override
    {
        refusal = QStringLiteral("not a value form");
        if (object.size() != 1)
            return {};
        const QString tag = object.firstKey();
        const QVariant body = object.first();
        if (tag == QLatin1String("$ts") && body.metaType().id() == QMetaType::LongLong) {
            refusal.clear();
            return QVariant::fromValue(cloud::Timestamp(body.toLongLong()));
        }
        if (tag == QLatin1String("$strb") && body.metaType().id() == QMetaType::QString) {
            const auto decoded =
                QByteArray::fromBase64Encoding(body.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return {};
            refusal.clear();
            return QString::fromUtf8(*decoded);
        }
        if (tag == QLatin1String("$num") && body.metaType().id() == QMetaType::QString) {
            const QString s = body.toString();
            if (const std::optional<double> d = cloud::jsontext::namedDouble(s)) {
                refusal.clear();
                return QVariant(*d);
            }
            if (s == QLatin1String("-0")) {
                refusal.clear();
                return QVariant(-0.0);
            }
        }
        return {};
    }
};

const PgForms kPgForms;

}  // namespace

QByteArray encodeDocument(const QVariantMap& data)
{
    QByteArray out;
    out.reserve(256);
    cloud::jsontext::writeMap(out, data, kPgForms);
    return out;
}

QByteArray encodeValue(const QVariant& value)
{
    QByteArray out;
    cloud::jsontext::writeValue(out, value, kPgForms);
    return out;
}

QVariantMap decodeDocument(const char* json, qsizetype size)
{
    const QVariant v = cloud::jsontext::read(json, size, kPgForms, false);
    if (v.metaType().id() != QMetaType::QVariantMap)
        throw StoreError(QString::fromLatin1(cloud::errc::DataLoss), QStringLiteral("Documento almacenado ilegible"));
    return v.toMap();
}

// ---- stored text straight to the wire ----

namespace {

// One value of a plain stored document, as the straight reading finds it:
// where its text lies, and for a list or a map how many items follow it.
struct PlainItem {
    enum class Kind : unsigned char { Null, True, False, Integer, Double, Text, Timestamp, List, Map, Key };
    Kind kind = Kind::Null;
    // Text and keys: every byte below 0x80; text: holds escapes.
    bool ascii = true;
    bool escaped = false;
    const char* at = nullptr;
    qsizetype size = 0;
    qint64 integer = 0;  // also a timestamp's microseconds
    double real = 0;
    qsizetype count = 0;  // a list's items, a map's entries
    qsizetype end = 0;  // the index after the item and all it holds
};

using PlainItems = QVarLengthArray<PlainItem, 64>;

// Reads the stored text as the general reader does, item by item, but only
// as far as it is plain: at anything else it gives up (returns false), and
// the general reader decides. Whatever it takes, the general reader takes
// alike.
class PlainReader {
public:
    PlainReader(const char* json, qsizetype size, PlainItems& items) : p_(json), end_(json + size), items_(items) {}

    bool readTop()
    {
        skipWs();
        if (p_ >= end_ || *p_ != '{' || !readMap(0) || items_[0].kind != PlainItem::Kind::Map)
            return false;
        skipWs();
        return p_ == end_;
    }

private:
    // Far below what a write may nest and what the wire refuses.
    static constexpr int kMaxDepth = 16;

    void skipWs()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word)
    {
        if (size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    bool readValue(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        skipWs();
        if (p_ >= end_)
            return false;
        PlainItem item;
        switch (*p_) {
        case '{':
            return readMap(depth);
        case '[':
            return readList(depth);
        case '"':
            return readText(PlainItem::Kind::Text);
        case 't':
            item.kind = PlainItem::Kind::True;
            if (!literal("true"))
                return false;
            break;
        case 'f':
            item.kind = PlainItem::Kind::False;
            if (!literal("false"))
                return false;
            break;
        case 'n':
            if (!literal("null"))
                return false;
            break;
        default:
            if (!readNumber(item))
                return false;
            break;
        }
        item.end = items_.size() + 1;
        items_.append(item);
        return true;
    }

    // The general reader's numbers: integers while they fit, doubles
    // otherwise; what neither reads is left to it.
    bool readNumber(PlainItem& item)
    {
        const char* start = p_;
        bool isDouble = false;
        while (p_ < end_
               && ((*p_ >= '0' && *p_ <= '9') || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
            if (*p_ == '.' || *p_ == 'e' || *p_ == 'E')
                isDouble = true;
            ++p_;
        }
        if (start == p_)
            return false;
        if (!isDouble) {
            const auto res = std::from_chars(start, p_, item.integer);
            if (res.ec == std::errc() && res.ptr == p_) {
                item.kind = PlainItem::Kind::Integer;
                return true;
            }
        }
        const auto res = std::from_chars(start, p_, item.real);
        if (res.ec != std::errc() || res.ptr != p_)
            return false;
        item.kind = PlainItem::Kind::Double;
        return true;
    }

    // Text (its escapes one character each at most), or a key (printable
    // ASCII without escapes).
    bool readText(PlainItem::Kind kind)
    {
        const char* from = p_ + 1;
        const char* q = from;
        unsigned char seen = 0;
        for (;;) {
            while (q < end_ && kByteClass[static_cast<unsigned char>(*q)] == 0)
                ++q;
            if (q >= end_)
                return false;
            const unsigned char c = kByteClass[static_cast<unsigned char>(*q)];
            if (c == kQuote)
                break;
            seen |= c;
            if (c == kBackslash) {
                // \u is left to the general reader.
                if (q + 1 >= end_ || !oneCharacterEscape(q[1]))
                    return false;
                ++q;
            }
            ++q;
        }
        PlainItem item;
        item.kind = kind;
        item.at = from;
        item.size = q - from;
        item.ascii = !(seen & kHigh);
        item.escaped = seen & kBackslash;
        if (kind == PlainItem::Kind::Key
            && (seen != 0 || (item.size > 0 && *from == '$' && std::string_view(from, size_t(item.size)) != "$ts")))
            return false;
        p_ = q + 1;
        item.end = items_.size() + 1;
        items_.append(item);
        return true;
    }

    // What a byte of text may call for: nothing (printable ASCII but the
    // quote and the backslash), or a look.
    static constexpr unsigned char kQuote = 1;
    static constexpr unsigned char kBackslash = 2;
    static constexpr unsigned char kControl = 4;
    static constexpr unsigned char kHigh = 8;
    static constexpr std::array<unsigned char, 256> kByteClass = [] {
        std::array<unsigned char, 256> classes{};
        for (int c = 0; c < 256; ++c)
            classes[size_t(c)] = c < 0x20 ? kControl : c >= 0x80 ? kHigh : 0;
        classes['"'] = kQuote;
        classes['\\'] = kBackslash;
        return classes;
    }();

    static bool oneCharacterEscape(char c)
    {
        switch (c) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        default:
            return false;
        }
    }

    bool readList(int depth)
    {
        ++p_;
        const qsizetype at = items_.size();
        items_.append(PlainItem{});
        items_[at].kind = PlainItem::Kind::List;
        skipWs();
        qsizetype count = 0;
        if (p_ < end_ && *p_ == ']') {
            ++p_;
        } else {
            for (;;) {
                if (!readValue(depth + 1))
                    return false;
                ++count;
                skipWs();
                if (p_ >= end_)
                    return false;
                if (*p_ == ']') {
                    ++p_;
                    break;
                }
                if (*p_ != ',')
                    return false;
                ++p_;
            }
        }
        items_[at].count = count;
        items_[at].end = items_.size();
        return true;
    }

    // A map, or a timestamp's form {"$ts": microseconds}.
    bool readMap(int depth)
    {
        ++p_;
        const qsizetype at = items_.size();
        items_.append(PlainItem{});
        items_[at].kind = PlainItem::Kind::Map;
        skipWs();
        qsizetype count = 0;
        bool tagged = false;
        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                skipWs();
                if (p_ >= end_ || *p_ != '"' || !readText(PlainItem::Kind::Key))
                    return false;
                tagged = tagged || items_.last().at[0] == '$';
                skipWs();
                if (p_ >= end_ || *p_ != ':')
                    return false;
                ++p_;
                if (!readValue(depth + 1))
                    return false;
                ++count;
                skipWs();
                if (p_ >= end_)
                    return false;
                if (*p_ == '}') {
                    ++p_;
                    break;
                }
                if (*p_ != ',')
                    return false;
                ++p_;
            }
        }
        if (tagged) {
            // The form holds its one key and an integer: the whole map
            // stands for the timestamp.
            if (count != 1 || depth == 0 || items_[at + 2].kind != PlainItem::Kind::Integer)
                return false;
            items_[at].kind = PlainItem::Kind::Timestamp;
            items_[at].integer = items_[at + 2].integer;
            items_.resize(at + 1);
            items_[at].end = at + 1;
            return true;
        }
        items_[at].count = count;
        items_[at].end = items_.size();
        return true;
    }

    const char* p_;
    const char* end_;
    PlainItems& items_;
};

// Text as the general reader reads it and the general writer writes it.
void writeText(cloud::remote::CborBytes& out, const PlainItem& item)
{
    if (!item.escaped && item.ascii) {
        out.text(item.at, item.size);
        return;
    }
    if (item.escaped) {
        // Few texts hold escapes: the general reader undoes them, as it
        // would in the whole document (the straight reading let through
        // only those it takes).
        out.text(cloud::jsontext::read(item.at - 1, item.size + 2, kPgForms, false).toString());
        return;
    }
    // Through a QString, as the general writer writes text from one.
    out.text(QString::fromUtf8(item.at, item.size));
}

// Whether key `a` comes before `b` in a QMap: ASCII orders byte by byte.
bool keyBefore(const PlainItem& a, const PlainItem& b)
{
    const qsizetype n = std::min(a.size, b.size);
    for (qsizetype i = 0; i < n; ++i)
        if (a.at[i] != b.at[i])
            return static_cast<unsigned char>(a.at[i]) < static_cast<unsigned char>(b.at[i]);
    return a.size < b.size;
}

// Writes the item at `at`; false for a map whose keys repeat, which the
// general reader reads otherwise.
bool writeItem(cloud::remote::CborBytes& out, const PlainItems& items, qsizetype at)
{
    const PlainItem& item = items[at];
    switch (item.kind) {
    case PlainItem::Kind::Null:
        out.simple(22);
        return true;
    case PlainItem::Kind::True:
        out.simple(21);
        return true;
    case PlainItem::Kind::False:
        out.simple(20);
        return true;
    case PlainItem::Kind::Integer:
        out.integer(item.integer);
        return true;
    case PlainItem::Kind::Double:
        out.real(item.real);
        return true;
    case PlainItem::Kind::Text:
    case PlainItem::Kind::Key:
        writeText(out, item);
        return true;
    case PlainItem::Kind::Timestamp: {
        qint64 seconds = item.integer / 1000000;
        qint64 rest = item.integer % 1000000;
        if (rest < 0) {
            rest += 1000000;
            --seconds;
        }
        out.head(6, cloud::remote::kTimestampTag);
        out.head(5, 2);
        out.integer(1);
        out.integer(seconds);
        out.integer(-6);
        out.integer(rest);
        return true;
    }
    case PlainItem::Kind::List: {
        out.head(4, quint64(item.count));
        for (qsizetype next = at + 1; next < item.end; next = items[next].end)
            if (!writeItem(out, items, next))
                return false;
        return true;
    }
    case PlainItem::Kind::Map: {
        // jsonb orders keys by length first; a map, as QMap orders them.
        QVarLengthArray<qsizetype, 16> keys;
        for (qsizetype key = at + 1; key < item.end; key = items[key + 1].end)
            keys.append(key);
        const auto before = [&items](qsizetype a, qsizetype b) { return keyBefore(items[a], items[b]); };
        if (keys.size() <= 16) {
            // Most maps are a few keys: an insertion sort, compared in place.
            for (qsizetype i = 1; i < keys.size(); ++i) {
                const qsizetype key = keys[i];
                qsizetype j = i;
                for (; j > 0 && before(key, keys[j - 1]); --j)
                    keys[j] = keys[j - 1];
                keys[j] = key;
            }
        } else {
            // A document may hold a map of many thousand keys, which an
            // insertion sort would make every read of it pay for squared.
            std::sort(keys.begin(), keys.end(), before);
        }
        out.head(5, quint64(keys.size()));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0 && !keyBefore(items[keys[i - 1]], items[keys[i]]))
                return false;
            out.text(items[keys[i]].at, items[keys[i]].size);
            if (!writeItem(out, items, keys[i] + 1))
                return false;
        }
        return true;
    }
    }
    return false;
}

}  // namespace

QByteArray wireDocument(const QString& path, qint64 version, qint64 updateTimeMicros, const char* json, qsizetype size)
{
    PlainItems items;
    if (version == 0 || !PlainReader(json, size, items).readTop())
        return {};
    // As remote::encodeDocumentBytes writes a document.
    QByteArray bytes;
    bytes.reserve(size + path.size() + 48);
    cloud::remote::CborBytes out(bytes);
    out.head(5, 4);
    out.text(QLatin1StringView("path"));
    out.text(path);
    out.text(QLatin1StringView("version"));
    out.integer(version);
    out.text(QLatin1StringView("time"));
    out.integer(updateTimeMicros);
    out.text(QLatin1StringView("data"));
    if (!writeItem(out, items, 0))
        return {};
    out.finish();
    return bytes;
}

}  // namespace kvserver::pgjson

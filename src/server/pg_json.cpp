#include "pg_json.h"

#include "platform/store/json_text.h"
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

}  // namespace kvserver::pgjson

/*
 * Typed access to the values of a stored document map. Each opt reader looks the key up, gives
 * nothing for an absent or null value and throws TypeError through wrongKind for another kind; the
 * variants with a fallback and the expect checks are built on these readers. Kinds are compared
 * strictly instead of relying on QVariant's own conversions, which would turn a number into text.
 * Dates are moved to the time zone of the current platform clock.
 */
#include "models/stored_value.h"

#include "errors/app_exception.h"
#include "platform/clock/clock.h"
#include "platform/store/timestamp.h"

#include <QMetaType>

namespace stored {

namespace {

QVariant lookup(const QVariantMap& data, const QString& key)
{
    const auto it = data.constFind(key);
    // A missing key becomes an invalid QVariant, which isNull reports as null, so the readers
    // treat absent and null alike.
    return it == data.constEnd() ? QVariant() : it.value();
}

// Being noreturn lets optMap end with this call and no return statement. The three texts go into
// one arg() call, so a "%1" inside a key is not replaced in turn.
[[noreturn]] void wrongKind(const QString& key, const char* expected, const QVariant& value)
{
    throw TypeError(QStringLiteral("Valor de tipo %1 en \"%2\"; se esperaba %3")
                        .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "desconocido"), key,
                             QString::fromLatin1(expected)));
}

}  // namespace

bool isNull(const QVariant& value)
{
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

bool isInteger(const QVariant& value)
{
    // The stored kind decides, not the value: a boolean, the text "5" and the double 3.0 are not
    // integers.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant& value)
{
    const int t = value.typeId();
    return isInteger(value) || t == QMetaType::Double || t == QMetaType::Float;
}

bool isDateTime(const QVariant& value)
{
    return toLocalDateTime(value).has_value();
}

std::optional<QDateTime> toLocalDateTime(const QVariant& value)
{
    // Converting changes the zone, not the instant: 23:30 UTC reads as 01:30 of the next day in a
    // zone two hours ahead. The calendar day of a result therefore depends on the clock's zone.
    const QTimeZone zone = platform::Clock::current().timeZone();
    if (value.typeId() == qMetaTypeId<cloud::Timestamp>())
        return value.value<cloud::Timestamp>().toDateTime().toTimeZone(zone);
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid())
            return dt.toTimeZone(zone);
    }
    return std::nullopt;
}

std::optional<QString> optText(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        wrongKind(key, "texto", v);
    return v.toString();
}

QString text(const QVariantMap& data, const QString& key, const QString& fallback)
{
    return optText(data, key).value_or(fallback);
}

std::optional<double> optNumber(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    if (!isNumber(v))
        wrongKind(key, "número", v);
    // Integers are accepted and widened, so a stored 8 reads as 8.0.
    return v.toDouble();
}

double number(const QVariantMap& data, const QString& key, double fallback)
{
    return optNumber(data, key).value_or(fallback);
}

std::optional<qint64> optInteger(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    if (!isInteger(v))
        wrongKind(key, "entero", v);
    return v.toLongLong();
}

std::optional<bool> optBoolean(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() != QMetaType::Bool)
        wrongKind(key, "booleano", v);
    return v.toBool();
}

bool boolean(const QVariantMap& data, const QString& key, bool fallback)
{
    // The fallback covers only an absent or null value; another kind still throws.
    return optBoolean(data, key).value_or(fallback);
}

bool isTrue(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    // The kind is checked first because toBool() would also convert numbers and texts; a stored 1
    // gives false here.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<QDateTime> optDateTime(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    auto dt = toLocalDateTime(v);
    // toLocalDateTime reports failure by giving nothing; since null was handled above, that means
    // a value that is not a usable date.
    if (!dt)
        wrongKind(key, "fecha", v);
    return dt;
}

QStringList textList(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return {};
    // A list can arrive as a QStringList, taken whole, or as a QVariantList, whose elements need
    // checking one by one.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        wrongKind(key, "lista de textos", v);
    QStringList out;
    for (const QVariant& element : v.toList()) {
        // One element that is not text, null included, rejects the whole list; the error names the
        // list's key and the element's type.
        if (element.typeId() != QMetaType::QString)
            wrongKind(key, "lista de textos", element);
        out.append(element.toString());
    }
    return out;
}

std::optional<QVariantMap> optMap(const QVariantMap& data, const QString& key)
{
    const QVariant v = lookup(data, key);
    if (isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    // A hash is copied into a map so that callers handle a single type.
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    wrongKind(key, "mapa", v);
}

// The expect functions run the matching reader and drop the result, so absent and null values pass
// and a wrong kind throws.
void expectText(const QVariantMap& data, const QString& key)
{
    (void)optText(data, key);
}

void expectNumber(const QVariantMap& data, const QString& key)
{
    (void)optNumber(data, key);
}

void expectDateTime(const QVariantMap& data, const QString& key)
{
    (void)optDateTime(data, key);
}

void expectMap(const QVariantMap& data, const QString& key)
{
    (void)optMap(data, key);
}

void expectTextList(const QVariantMap& data, const QString& key)
{
    (void)textList(data, key);
}

}  // namespace stored

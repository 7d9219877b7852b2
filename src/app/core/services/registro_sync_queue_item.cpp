/*
 * Converts a queued record reference between its fields, a lookup key, a map and JSON text.
 * Reading JSON goes through fromMap, which checks the field types, and parseIso, which turns the
 * stored time into microseconds since the epoch. Malformed JSON or a field of the wrong type gives
 * no item, while an unreadable time is replaced by the current one.
 */
#include "services/registro_sync_queue_item.h"

#include "errors/app_exception.h"
#include "utils/local_iso_time.h"

#include "platform/clock/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

namespace {

// Lets Qt do the escaping by writing a one-element array and cutting off its brackets: ["a\"b"]
// becomes "a\"b", quotes included.
QString jsonString(const QString& value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A missing or null field reads as empty text. Another type throws, which fromJson turns into no
// item but a direct caller of fromMap has to handle.
QString textField(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr)
        return {};
    if (v.typeId() != QMetaType::QString)
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'String?' (%2)")
                            .arg(QString::fromLatin1(v.typeName()), key));
    return v.toString();
}

}  // namespace

// Encoding turns ":" into "%3A", so the separator cannot occur inside an id: "a:" with "b" gives
// "a%3A::b", "a" with ":b" gives "a::%3Ab".
QString RegistroSyncQueueItem::key() const
{
    return QString::fromLatin1(QUrl::toPercentEncoding(empresaId)) + QStringLiteral("::")
           + QString::fromLatin1(QUrl::toPercentEncoding(registroId));
}

QVariantMap RegistroSyncQueueItem::toMap() const
{
    return {{QStringLiteral("empresaId"), empresaId},
            {QStringLiteral("registroId"), registroId},
            {QStringLiteral("queuedAt"), formatLocalIso(queuedAtMicros)}};
}

QString RegistroSyncQueueItem::toJson() const
{
    // The three-argument arg() replaces all markers in one pass, so an id containing "%2" stays
    // intact; chained calls would substitute inside it.
    return QStringLiteral("{\"empresaId\":%1,\"registroId\":%2,\"queuedAt\":%3}")
        .arg(jsonString(empresaId), jsonString(registroId), jsonString(formatLocalIso(queuedAtMicros)));
}

RegistroSyncQueueItem RegistroSyncQueueItem::fromMap(const QVariantMap& map)
{
    RegistroSyncQueueItem item;
    item.empresaId = textField(map, QStringLiteral("empresaId"));
    item.registroId = textField(map, QStringLiteral("registroId"));
    const auto queuedAt = parseIso(textField(map, QStringLiteral("queuedAt")));
    item.queuedAtMicros = queuedAt ? *queuedAt : platform::Clock::current().nowMicros();
    return item;
}

std::optional<RegistroSyncQueueItem> RegistroSyncQueueItem::fromJson(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    try {
        return fromMap(doc.object().toVariantMap());
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

QString RegistroSyncQueueItem::formatLocalIso(qint64 micros)
{
    return formatLocalIsoMicros(micros);
}

std::optional<qint64> RegistroSyncQueueItem::parseIso(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})-(\\d{2})-(\\d{2})(?:[T ](\\d{2})(?::(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?)?"
        "\\s*(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Pads or cuts the fraction to six digits: "5" becomes 500000 microseconds, and digits past
    // the sixth are dropped.
    const QString fraction = (m.captured(7) + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    const QTime time(hour, minute, second, micros / 1000);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    // Applies when the text names no zone, so such a time is read in the clock's zone.
    QTimeZone zone = platform::Clock::current().timeZone();
    const QString designator = m.captured(8);
    if (designator.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
        zone = QTimeZone::utc();
    } else if (!designator.isEmpty()) {
        const QString digits = QString(designator.mid(1)).remove(QLatin1Char(':'));
        // "-03:30" becomes "0330", 3 * 3600 + 30 * 60 = 12600 seconds, negated below.
        const int offset = digits.left(2).toInt() * 3600 + (digits.size() > 2 ? digits.mid(2, 2).toInt() * 60 : 0);
        zone = QTimeZone(designator.startsWith(QLatin1Char('-')) ? -offset : offset);
    }
    const QDateTime dt(date, time, zone);
    if (!dt.isValid())
        return std::nullopt;
    // QDateTime holds milliseconds, so the rest is added back: of 123456 microseconds, 123 ms are
    // in dt and 456 come from here.
    return dt.toMSecsSinceEpoch() * 1000 + micros % 1000;
}

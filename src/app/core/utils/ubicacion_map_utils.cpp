/*
 * Prepares clock positions for drawing on a map: checks their coordinates, shifts markers by type
 * and joins entries with exits. Pairing groups positions by a text key, sorts each group by its
 * date and time text, then walks it with a queue of open entries. No state is kept between calls.
 */
#include "utils/ubicacion_map_utils.h"

#include "utils/ubicacion_tipo.h"

#include <QHash>
#include <QQueue>

#include <algorithm>
#include <cmath>

namespace {

std::optional<QString> tipoOf(const QVariantMap& position)
{
    const QVariant v = position.value(QStringLiteral("tipo"));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

QString textOf(const QVariantMap& position, const char* key)
{
    const QVariant v = position.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

}  // namespace

std::pair<double, double> UbicacionMapUtils::visualPoint(const QVariantMap& position)
{
    const double offset = UbicacionTipo::visualOffset(tipoOf(position));
    // A missing coordinate reads as 0 here, so validity must be checked separately with
    // hasValidCoordinates. An entry at 40.0, -3.0 is drawn at 40.00002, -2.99998.
    return {position.value(QStringLiteral("latitud")).toDouble() + offset,
            position.value(QStringLiteral("longitud")).toDouble() + offset};
}

bool UbicacionMapUtils::hasValidCoordinates(const QVariantMap& position)
{
    const QVariant la = position.value(QStringLiteral("latitud"));
    const QVariant lo = position.value(QStringLiteral("longitud"));
    bool okLa = false;
    bool okLo = false;
    const double lat = la.toDouble(&okLa);
    const double lon = lo.toDouble(&okLo);
    // NaN compares false with both bounds, so the range test below would let it through.
    if (!okLa || !okLo || !std::isfinite(lat) || !std::isfinite(lon))
        return false;
    if (lat < -90 || lat > 90 || lon < -180 || lon > 180)
        return false;
    return !(lat == 0 && lon == 0);
}

QString UbicacionMapUtils::_pairingKey(const QVariantMap& position)
{
    const QString registroId = textOf(position, "registroId");
    // The two prefixes keep a record id from ever equalling a worker-and-day key.
    if (!registroId.isEmpty())
        return QStringLiteral("registro:") + registroId;
    return QStringLiteral("worker:") + textOf(position, "workerUid") + QStringLiteral("|fecha:")
        + textOf(position, "fecha");
}

int UbicacionMapUtils::_compareByDateTime(const QVariantMap& a, const QVariantMap& b)
{
    // Text order is time order only while the fields are zero-padded, largest unit first: "9:00"
    // would sort after "10:00".
    const QString ta = textOf(a, "fecha") + QLatin1Char(' ') + textOf(a, "hora");
    const QString tb = textOf(b, "fecha") + QLatin1Char(' ') + textOf(b, "hora");
    return QString::compare(ta, tb, Qt::CaseSensitive);
}

QList<UbicacionMapPair> UbicacionMapUtils::buildPairs(const QList<QVariantMap>& positions)
{
    // QHash iterates in no fixed order; this list keeps the groups in the order first seen.
    QStringList order;
    QHash<QString, QList<const QVariantMap*>> groups;
    for (const QVariantMap& p : positions) {
        const QString key = _pairingKey(p);
        auto it = groups.find(key);
        if (it == groups.end()) {
            order.append(key);
            it = groups.insert(key, {});
        }
        it->append(&p);
    }

    QList<UbicacionMapPair> pairs;
    for (const QString& key : order) {
        QList<const QVariantMap*> group = groups.value(key);
        // Stable, so positions with the same date and time keep the caller's order.
        std::stable_sort(group.begin(), group.end(), [](const QVariantMap* a, const QVariantMap* b) {
            return _compareByDateTime(*a, *b) < 0;
        });
        QQueue<const QVariantMap*> open;
        for (const QVariantMap* p : group) {
            const auto tipo = tipoOf(*p);
            if (UbicacionTipo::isInicio(tipo)) {
                open.enqueue(p);
            } else if (UbicacionTipo::isFin(tipo) && !open.isEmpty()) {
                // Entries at 08:00 and 09:00 with exits at 12:00 and 13:00 pair as 08:00-12:00 and
                // 09:00-13:00. An exit with no open entry is skipped, and an entry still queued at
                // the end gives no pair.
                pairs.append(UbicacionMapPair{open.dequeue(), p});
            }
        }
    }
    return pairs;
}

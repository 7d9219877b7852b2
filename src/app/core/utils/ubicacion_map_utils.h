#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <utility>

// One entry/exit pair of positions; both point into the caller's list, which
// must outlive the pair.
struct UbicacionMapPair {
    const QVariantMap* entrada = nullptr;
    const QVariantMap* salida = nullptr;
};

// Helpers the three maps of clock positions share. A position is a map with
// "id", "registroId", "workerUid", "fecha", "hora", "latitud", "longitud" and
// "tipo".
class UbicacionMapUtils {
public:
    UbicacionMapUtils() = delete;

    // Where a position is drawn (latitude, longitude): nudged by its type so
    // an entry and an exit taken at one place stay apart on the map.
    static std::pair<double, double> visualPoint(const QVariantMap& position);

    // Entries matched with exits of the same record (or, without a record, of
    // the same worker and day): each exit takes the oldest open entry.
    static QList<UbicacionMapPair> buildPairs(const QList<QVariantMap>& positions);

    // True when the position has finite coordinates within -90..90 and
    // -180..180 and is not the 0,0 an absent value reads as: a sample
    // without a fix must not put a marker in the ocean nor pull the camera
    // there.
    static bool hasValidCoordinates(const QVariantMap& position);

private:
    static QString _pairingKey(const QVariantMap& position);
    static int _compareByDateTime(const QVariantMap& a, const QVariantMap& b);
};

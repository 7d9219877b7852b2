#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One record written while offline and waiting to be marked as synchronised.
struct RegistroSyncQueueItem {
    QString empresaId;
    QString registroId;
    qint64 queuedAtMicros = 0;  // microseconds since the epoch

    // One name per (company, record), usable as a document id: each id
    // percent-encoded (":" and "/" included) and joined by "::", so
    // ("A::B", "C") and ("A", "B::C") are two entries.
    QString key() const;

    // "empresaId", "registroId", "queuedAt" (device-local ISO-8601 without zone).
    QVariantMap toMap() const;
    // The stored form: one compact JSON object, keys in the order above.
    QString toJson() const;

    // Absent or null ids read as empty; an unreadable "queuedAt" takes the
    // current time. A value of another kind raises TypeError.
    static RegistroSyncQueueItem fromMap(const QVariantMap& map);
    // Nothing for text that is not a JSON object or fails fromMap.
    static std::optional<RegistroSyncQueueItem> fromJson(const QString& json);

    // "2025-03-07T14:05:09.123" plus three more digits when the microseconds
    // are not zero, in the device's time zone.
    static QString formatLocalIso(qint64 micros);
    // ISO-8601 date-time, with or without zone designator (none means the
    // device's zone), up to six decimals of the second.
    static std::optional<qint64> parseIso(const QString& text);

    friend bool operator==(const RegistroSyncQueueItem&, const RegistroSyncQueueItem&) = default;
};

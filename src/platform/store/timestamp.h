#pragma once

#include <QDateTime>
#include <QMetaType>

#include <compare>

namespace cloud {

// A stored instant: microseconds since the Unix epoch, UTC.
class Timestamp {
public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(qint64 micros) : micros_(micros) {}

    static Timestamp fromMicros(qint64 micros) { return Timestamp(micros); }
    static Timestamp fromMillis(qint64 millis) { return Timestamp(millis * 1000); }
    static Timestamp fromDateTime(const QDateTime& dt);
    // The current instant from platform::Clock::current().
    static Timestamp now();

    constexpr qint64 micros() const { return micros_; }
    constexpr qint64 millis() const { return micros_ >= 0 ? micros_ / 1000 : -((-micros_ + 999) / 1000); }
    // The instant in UTC, at millisecond precision.
    QDateTime toDateTime() const;

    friend constexpr bool operator==(Timestamp a, Timestamp b) = default;
    friend constexpr auto operator<=>(Timestamp a, Timestamp b) = default;

private:
    qint64 micros_ = 0;
};

}  // namespace cloud

Q_DECLARE_METATYPE(cloud::Timestamp)

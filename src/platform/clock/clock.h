#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace platform {

// Where App reads the current time and the device's time zone. Tests install
// a ManualClock to move time without sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // The current instant in UTC.
    virtual QDateTime nowUtc() const = 0;
    // Microseconds since the epoch, for stored timestamps.
    virtual qint64 nowMicros() const { return nowUtc().toMSecsSinceEpoch() * 1000; }
    // The device's time zone.
    virtual QTimeZone timeZone() const = 0;

    // The current instant in the device's time zone.
    QDateTime nowLocal() const { return nowUtc().toTimeZone(timeZone()); }

    // The clock App uses: the registered one, else the system clock.
    static const Clock& current();
};

class SystemClock final : public Clock {
public:
    QDateTime nowUtc() const override;
    qint64 nowMicros() const override;
    QTimeZone timeZone() const override;
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime startUtc, QTimeZone zone = QTimeZone::utc());

    QDateTime nowUtc() const override { return now_; }
    qint64 nowMicros() const override { return now_.toMSecsSinceEpoch() * 1000 + extraMicros_; }
    QTimeZone timeZone() const override { return zone_; }

    void setNow(QDateTime utc);
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }
    void advanceMicros(qint64 micros);
    void setTimeZone(QTimeZone zone) { zone_ = std::move(zone); }

private:
    QDateTime now_;
    qint64 extraMicros_ = 0;
    QTimeZone zone_;
};

}  // namespace platform

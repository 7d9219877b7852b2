/*
 * Provides the system clock and one moved by hand, and chooses what the program reads: a
 * registered clock wins over the system one.
 */
#include "platform/clock/clock.h"

#include "platform/registry/service_locator.h"

#include <chrono>

namespace platform {

const Clock& Clock::current()
{
    if (auto* registered = ServiceLocator::find<Clock>())
        return *registered;
    static const SystemClock system;
    return system;
}

QDateTime SystemClock::nowUtc() const
{
    return QDateTime::currentDateTimeUtc();
}

qint64 SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QTimeZone SystemClock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

ManualClock::ManualClock(QDateTime startUtc, QTimeZone zone)
    : now_(startUtc.toUTC()), zone_(std::move(zone))
{
}

void ManualClock::setNow(QDateTime utc)
{
    now_ = utc.toUTC();
    extraMicros_ = 0;
}

void ManualClock::advanceMicros(qint64 micros)
{
    // Whole milliseconds move now_ and the rest is carried over: 700 left plus 1500 makes 2200, so
    // 2 ms are added and 200 stay.
    const qint64 total = extraMicros_ + micros;
    now_ = now_.addMSecs(total / 1000);
    extraMicros_ = total % 1000;
}

}  // namespace platform

/*
 * Converts stored microsecond instants to and from QDateTime and reads the current clock;
 * toDateTime rounds down to the whole millisecond, before 1970 too.
 */
#include "platform/store/timestamp.h"

#include "platform/clock/clock.h"

#include <QTimeZone>

namespace cloud {

Timestamp Timestamp::fromDateTime(const QDateTime& dt)
{
    return Timestamp(dt.toMSecsSinceEpoch() * 1000);
}

Timestamp Timestamp::now()
{
    return Timestamp(platform::Clock::current().nowMicros());
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), QTimeZone::utc());
}

}  // namespace cloud

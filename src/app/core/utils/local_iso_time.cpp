/*
 * Splits an instant into whole milliseconds, which QDateTime formats in the clock's time zone, and
 * leftover microseconds appended as three digits.
 */
#include "utils/local_iso_time.h"

#include "platform/clock/clock.h"

#include <QDateTime>

QString formatLocalIsoMicros(qint64 micros)
{
    qint64 millis = micros / 1000;
    // Division truncates toward zero, so -1 would leave a negative rest; with this step it gives
    // millis -1 and extra 999.
    if (micros % 1000 < 0)
        --millis;
    const qint64 extra = micros - millis * 1000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, platform::Clock::current().timeZone());
    QString out = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (extra != 0)
        out += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return out;
}

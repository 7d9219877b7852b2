#pragma once

#include <QString>

// An instant (microseconds since the epoch) as device-local ISO-8601 without
// zone designator: "2025-03-07T14:05:09.123", followed by three more digits
// when the microseconds are not zero ("2025-03-07T14:05:09.123456").
QString formatLocalIsoMicros(qint64 micros);

#pragma once

#include "platform/export.h"

#include <QString>

namespace platform {

// Whether `host` (as QUrl::host() gives it) names this machine's loopback
// interface: "localhost", 127.0.0.0/8 or ::1. Only addresses written as
// such count; no name is looked up.
KALVENTO_EXPORT bool isLoopbackHost(const QString& host);

}  // namespace platform

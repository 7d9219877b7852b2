#pragma once

#include <QString>

namespace platform {

// Whether `host` (as QUrl::host() gives it) names this machine's loopback
// interface: "localhost", 127.0.0.0/8 or ::1. Only addresses written as
// such count; no name is looked up.
bool isLoopbackHost(const QString& host);

}  // namespace platform

#pragma once

#include "server_config.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace kvserver {

// Reads the command line, starts the server and runs until it is stopped.
// `adjust` (may be empty) takes its own options out of the arguments and
// into the configuration before the rest is read; it returns an error to
// print when they are wrong.
using ConfigAdjust = std::function<std::optional<QString>(QStringList& arguments, ServerConfig& config)>;
int runServer(int argc, char** argv, const ConfigAdjust& adjust);

}  // namespace kvserver

#pragma once

#include <QLoggingCategory>

// What the worker list logs, whichever of its files it comes from.
Q_DECLARE_LOGGING_CATEGORY(lcGestion)

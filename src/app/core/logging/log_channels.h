#pragma once

#include <QLoggingCategory>
#include <QString>

// One category per log channel; the channel names are the ones operators
// filter on (QT_LOGGING_RULES="FirestoreTrace.debug=false" and so on).
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
Q_DECLARE_LOGGING_CATEGORY(lcMain)
Q_DECLARE_LOGGING_CATEGORY(lcFirestoreTrace)
Q_DECLARE_LOGGING_CATEGORY(lcAuthProvider)
Q_DECLARE_LOGGING_CATEGORY(lcAuthService)
Q_DECLARE_LOGGING_CATEGORY(lcAuthServiceGoogle)
Q_DECLARE_LOGGING_CATEGORY(lcLocationService)
Q_DECLARE_LOGGING_CATEGORY(lcAppUpdateService)
Q_DECLARE_LOGGING_CATEGORY(lcAppUpdateGate)
Q_DECLARE_LOGGING_CATEGORY(lcEmailService)
Q_DECLARE_LOGGING_CATEGORY(lcSchedulerService)
Q_DECLARE_LOGGING_CATEGORY(lcHomeScreen)
Q_DECLARE_LOGGING_CATEGORY(lcWorkerProfile)

// A category made on first use for a channel that has no constant above.
const QLoggingCategory& logChannel(const char* name);

// A console line: what the program prints to standard output rather than to
// the developer log.
void consoleLine(const QString& text);

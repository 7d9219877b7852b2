/*
 * Defines the fixed logging categories, creates further ones by name on demand, and writes plain
 * lines to standard output apart from the logging system. The categories made by name sit in a
 * table that is never emptied, so asking again for a name returns the same object.
 */
#include "logging/log_channels.h"

#include <QHash>
#include <QByteArray>

#include <cstdio>
#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "startup")
Q_LOGGING_CATEGORY(lcMain, "main")
Q_LOGGING_CATEGORY(lcFirestoreTrace, "FirestoreTrace")
Q_LOGGING_CATEGORY(lcAuthProvider, "AuthProvider")
Q_LOGGING_CATEGORY(lcAuthService, "AuthService")
Q_LOGGING_CATEGORY(lcAuthServiceGoogle, "AuthService.Google")
Q_LOGGING_CATEGORY(lcLocationService, "LocationService")
Q_LOGGING_CATEGORY(lcAppUpdateService, "AppUpdateService")
Q_LOGGING_CATEGORY(lcAppUpdateGate, "AppUpdateGate")
Q_LOGGING_CATEGORY(lcEmailService, "EmailService")
Q_LOGGING_CATEGORY(lcSchedulerService, "SchedulerService")
Q_LOGGING_CATEGORY(lcHomeScreen, "HomeScreen")
Q_LOGGING_CATEGORY(lcWorkerProfile, "WorkerProfile")

const QLoggingCategory& logChannel(const char* name)
{
    // Categories keep the pointer to their name, so each name is copied once
    // and lives as long as the process.
    static QHash<QByteArray, std::shared_ptr<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>> made;
    const QByteArray key(name);
    auto it = made.find(key);
    if (it == made.end()) {
        // The hash may move its values when it grows; the pair stays put on the heap, so the name
        // pointer and the returned reference remain valid.
        auto entry = std::make_shared<std::pair<QByteArray, std::unique_ptr<QLoggingCategory>>>();
        entry->first = key;
        entry->second = std::make_unique<QLoggingCategory>(entry->first.constData());
        it = made.insert(key, entry);
    }
    return *it.value()->second;
}

void consoleLine(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, so output shows at once even when stdout is a buffered pipe.
    std::fflush(stdout);
}

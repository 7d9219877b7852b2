#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

namespace platform {

// Crash reports: failures the program could not handle (fatal) and ones it
// chose to report (non-fatal).
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Records one report. `information` holds extra diagnostic lines.
    virtual QCoro::Task<> recordError(QString error, QString stack, QString reason, QStringList information,
                                      bool fatal) = 0;
    // A key-value pair attached to later reports (user id, screen, ...).
    virtual void setCustomKey(const QString& key, const QString& value) = 0;
    // A breadcrumb line attached to later reports; the newest are kept.
    virtual void log(const QString& message) = 0;

    // The registered reporter, or nullptr when there is none.
    static CrashReporter* find();
    // The registered reporter; throws ServiceUnavailable when there is none.
    static CrashReporter& instance();
};

// Removes what must never leave the device in a report: bearer and ID
// tokens, API keys, passwords, PINs, one-time codes and secrets written as
// "key=value", "key: value" or JSON pairs.
QString redactSecrets(const QString& text);

// True for a key name that suggests a secret ("password", "idToken", ...).
bool looksLikeSecretKey(const QString& key);

}  // namespace platform

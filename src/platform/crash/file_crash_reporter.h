#pragma once

#include "platform/crash/crash_reporter.h"
#include "platform/export.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

class PluginRegistrar;

// Writes each report as one JSON file in a folder of the data directory, for
// an operator to collect. Secrets are removed before anything is written, and
// only the owner may read the files.
class FileCrashReporter final : public CrashReporter {
public:
    static constexpr int kMaxBreadcrumbs = 50;

    explicit FileCrashReporter(QString directory);
    ~FileCrashReporter() override;
    FileCrashReporter(const FileCrashReporter&) = delete;
    FileCrashReporter& operator=(const FileCrashReporter&) = delete;

    const QString& directory() const { return directory_; }

    QCoro::Task<> recordError(QString error, QString stack, QString reason, QStringList information,
                              bool fatal) override;
    void setCustomKey(const QString& key, const QString& value) override;
    void log(const QString& message) override;

    // Writes a report at once and answers its file, or an empty text when it
    // could not be written. Safe to call from a terminate handler.
    QString writeReport(const QString& error, const QString& stack, const QString& reason,
                        const QStringList& information, bool fatal);

    // Report files, oldest first.
    QStringList reportFiles() const;

    // Makes an uncaught C++ exception leave a fatal report before the program
    // ends. The reporter is forgotten again when it is destroyed.
    void installTerminateHandler();

private:
    QString directory_;
    QList<QPair<QString, QString>> customKeys_;
    QStringList breadcrumbs_;
    int sequence_ = 0;
};

// Registers FileCrashReporter over dataDirectory()/crash.
KALVENTO_EXPORT void registerFileCrashReporter(PluginRegistrar& registrar);

}  // namespace platform

/*
 * Turns failures into redacted JSON files, one per report. Custom keys and breadcrumbs gather in
 * memory and are copied into each report that writeReport builds; recordError and the terminate
 * handler both go through that method. The handler finds its reporter through a file-wide pointer,
 * which installTerminateHandler sets and the destructor clears.
 */
#include "platform/crash/file_crash_reporter.h"

#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/registry/plugin_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSysInfo>

#include <exception>

namespace platform {

namespace {

FileCrashReporter* g_terminateReporter = nullptr;
// The handler that was in place before onTerminate; it still runs after the report is written.
std::terminate_handler g_previousTerminate = nullptr;

void onTerminate()
{
    if (g_terminateReporter) {
        QString what = QStringLiteral("Uncaught exception");
        try {
            // Rethrowing is the way to reach the exception's text. With no current exception, or
            // one not derived from std::exception, the general wording stays.
            if (auto current = std::current_exception())
                std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        FileCrashReporter* reporter = g_terminateReporter;
        g_terminateReporter = nullptr;  // a failure while reporting must not loop
        reporter->writeReport(what, {}, QStringLiteral("terminate"), {}, true);
    }
    if (g_previousTerminate)
        g_previousTerminate();
    // A terminate handler must not return; this ends the program when there is no previous handler
    // or it came back.
    std::abort();
}

QJsonArray redactedArray(const QStringList& lines)
{
    QJsonArray out;
    for (const QString& line : lines)
        out.append(redactSecrets(line));
    return out;
}

}  // namespace

FileCrashReporter::FileCrashReporter(QString directory) : directory_(QDir(directory).absolutePath()) {}

FileCrashReporter::~FileCrashReporter()
{
    // Another reporter may have been installed since; its registration is left alone.
    if (g_terminateReporter == this)
        g_terminateReporter = nullptr;
}

QCoro::Task<> FileCrashReporter::recordError(QString error, QString stack, QString reason, QStringList information,
                                             bool fatal)
{
    writeReport(error, stack, reason, information, fatal);
    co_return;
}

void FileCrashReporter::setCustomKey(const QString& key, const QString& value)
{
    // Each key is held once: setting "screen" a second time replaces its value instead of adding a
    // pair.
    for (auto& entry : customKeys_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    customKeys_.append({key, value});
}

void FileCrashReporter::log(const QString& message)
{
    breadcrumbs_.append(message);
    // Drops from the front: the 51st message pushes out the first, leaving 2 to 51.
    while (breadcrumbs_.size() > kMaxBreadcrumbs)
        breadcrumbs_.removeFirst();
}

QString FileCrashReporter::writeReport(const QString& error, const QString& stack, const QString& reason,
                                       const QStringList& information, bool fatal)
{
    if (!QDir().mkpath(directory_))
        return {};
    const QDateTime now = Clock::current().nowUtc();

    QJsonObject keys;
    // A telling name such as "idToken" hides the whole value, whatever it looks like; under other
    // names only the parts that redactSecrets recognises go.
    for (const auto& entry : customKeys_)
        keys.insert(entry.first, looksLikeSecretKey(entry.first) ? QStringLiteral("[redacted]") : redactSecrets(entry.second));

    QJsonObject report;
    report.insert(QStringLiteral("type"), fatal ? QStringLiteral("fatal") : QStringLiteral("nonFatal"));
    report.insert(QStringLiteral("time"), now.toString(Qt::ISODateWithMs));
    report.insert(QStringLiteral("error"), redactSecrets(error));
    report.insert(QStringLiteral("reason"), redactSecrets(reason));
    report.insert(QStringLiteral("stack"), redactSecrets(stack));
    report.insert(QStringLiteral("information"), redactedArray(information));
    report.insert(QStringLiteral("customKeys"), keys);
    // Breadcrumbs are kept in memory as they were logged and redacted here, on the way to the
    // file.
    report.insert(QStringLiteral("log"), redactedArray(breadcrumbs_));
    report.insert(QStringLiteral("application"), QCoreApplication::applicationName());
    report.insert(QStringLiteral("applicationVersion"), QCoreApplication::applicationVersion());
    report.insert(QStringLiteral("os"), QSysInfo::prettyProductName());
    report.insert(QStringLiteral("cpu"), QSysInfo::currentCpuArchitecture());

    // The UTC time comes first, so sorting by name sorts by time. The sequence number keeps apart
    // reports of one kind made in the same millisecond. A first, fatal report at 14:07:09.042 on 5
    // March 2024 becomes 20240305-140709-042-fatal-0001.json.
    const QString name = QStringLiteral("%1-%2-%3.json")
                             .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
                                  fatal ? QStringLiteral("fatal") : QStringLiteral("nonfatal"))
                             .arg(++sequence_, 4, 10, QLatin1Char('0'));
    const QString path = QDir(directory_).filePath(name);
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written report
    // never appears under its final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Narrowed before the first byte is written, so the contents are not exposed to other users in
    // between.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return {};
    return path;
}

QStringList FileCrashReporter::reportFiles() const
{
    QDir dir(directory_);
    QStringList files;
    // The name filter leaves out foreign files, and a missing folder simply gives an empty list.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

void FileCrashReporter::installTerminateHandler()
{
    g_terminateReporter = this;
    std::terminate_handler previous = std::set_terminate(&onTerminate);
    // On a second call set_terminate hands back onTerminate itself; storing that would make the
    // handler call itself without end.
    if (previous != &onTerminate)
        g_previousTerminate = previous;
}

void registerFileCrashReporter(PluginRegistrar& registrar)
{
    registrar.provide<CrashReporter>(std::make_shared<FileCrashReporter>(dataFilePath(QStringLiteral("crash"))));
}

}  // namespace platform

/*
 * Awaits a piece of work to its end and turns whatever it throws into a critical log line and an
 * entry in the crash reporter, if there is one.
 */
#include "async/report_failures.h"

#include "logging/log_channels.h"
#include "platform/crash/crash_reporter.h"

#include <exception>

namespace async {

namespace {

QCoro::Task<> record(QString error)
{
    platform::CrashReporter* reporter = platform::CrashReporter::find();
    if (!reporter)
        co_return;
    try {
        co_await reporter->recordError(error, QString(), QString(), {}, true);
    } catch (...) {
        // A report that cannot be written must not become a failure itself.
    }
}

}  // namespace

QCoro::Task<> reportingFailures(QCoro::Task<> work)
{
    // Kept outside the handlers because co_await is not allowed inside a catch block: they only
    // fill in the text, and the reporting follows.
    QString error;
    try {
        co_await work;
        co_return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Error desconocido");
    }
    qCCritical(lcMain).noquote() << "Error asíncrono no capturado:" << error;
    co_await record(error);
}

}  // namespace async

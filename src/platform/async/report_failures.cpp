#include "platform/async/report_failures.h"

#include "platform/crash/crash_reporter.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define KV_HAVE_BACKTRACE 1
#endif

namespace async {

namespace {

QString currentStack()
{
#ifdef KV_HAVE_BACKTRACE
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 2; i < count; ++i)  // leave out this function and its caller
        lines << QString::fromLocal8Bit(symbols[i]);
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return {};
#endif
}

QCoro::Task<> record(QString error, QString stack, QStringList information)
{
    try {
        platform::CrashReporter* reporter = platform::CrashReporter::find();
        if (!reporter)
            co_return;
        co_await reporter->recordError(error, stack, QString(), information, true);
    } catch (...) {
        // A report that cannot be written must not become a failure itself.
    }
}

}  // namespace

QString currentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

void reportUncaughtError(const QString& error, const QStringList& information)
{
    std::fprintf(stderr, "Error no capturado: %s\n", error.toLocal8Bit().constData());
    for (const QString& line : information)
        std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    record(error, currentStack(), information);
}

namespace {

QCoro::Task<> watchDetached(QCoro::Task<> work)
{
    QString error;
    try {
        co_await work;
        co_return;
    } catch (...) {
        error = currentExceptionText();
    }
    reportUncaughtError(error, {QStringLiteral("origen: trabajo asíncrono sin esperar")});
}

}  // namespace

void reportingFailures(QCoro::Task<> work)
{
    // The watcher's own task is dropped on purpose: its frame lives until the
    // work ends, and nothing can escape it.
    watchDetached(std::move(work));
}

}  // namespace async

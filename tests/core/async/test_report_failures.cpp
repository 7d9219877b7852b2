/*
 * Starts tasks through async::reportingFailures without awaiting them and checks where their
 * exceptions end up. A recording reporter, registered for the length of a test, takes the place of
 * the crash reporter; the test then runs the event loop until the report arrives.
 */
#include "async/report_failures.h"

#include "platform/crash/crash_reporter.h"
#include "platform/registry/service_locator.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

#include <QTimer>
#include <QVariant>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class RecordingReporter : public platform::CrashReporter {
public:
    // Both lists grow together, so errors and fatals at the same index belong to one report.
    QCoro::Task<> recordError(QString error, QString, QString, QStringList, bool fatal) override
    {
        errors << error;
        fatals << fatal;
        co_return;
    }
    void setCustomKey(const QString&, const QString&) override {}
    void log(const QString&) override {}
    QStringList errors;
    QList<bool> fatals;
};

QCoro::Task<> failsLater()
{
    // Suspends first, so the exception is thrown after the caller has moved on and nobody awaits
    // the task.
    co_await QCoro::sleepFor(5ms);
    throw std::runtime_error("permiso denegado");
}

QCoro::Task<> succeeds()
{
    co_return;
}

TEST(ReportingFailures, UncaughtFailureBecomesAFatalReportAndNothingElse)
{
    auto reporter = std::make_shared<RecordingReporter>();
    platform::ScopedService<platform::CrashReporter> scoped(reporter);
    async::reportingFailures(succeeds());
    async::reportingFailures(failsLater());  // not awaited, as the program does
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reporter->errors.isEmpty(); }, 30000));
    // A single entry also shows that the task that succeeded reported nothing.
    EXPECT_EQ(reporter->errors, QStringList{"permiso denegado"});
    EXPECT_EQ(reporter->fatals, QList<bool>{true});
}

// Writes through the pointer after its pause, so the flag has to outlive the task; the test waits
// for it before returning.
QCoro::Task<QVariant> answersLater(bool* done)
{
    co_await QCoro::sleepFor(5ms);
    *done = true;
    co_return QVariant(42);
}

TEST(ReportingFailures, WithoutReporterTheFailureIsOnlyLogged)
{
    bool after = false;
    async::reportingFailures(failsLater());
    // Fires well after the failure at 5 ms, so reaching it shows that the program went on past the
    // exception.
    QTimer::singleShot(50, [&] { after = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return after; }, 30000));
}

TEST(ReportingFailures, WorkWithAResultRunsToItsEndAndItsFailureIsReported)
{
    auto reporter = std::make_shared<RecordingReporter>();
    platform::ScopedService<platform::CrashReporter> scoped(reporter);
    bool done = false;
    async::reportingFailures(answersLater(&done));
    // The lambda object is gone once this statement ends, while its coroutine is still suspended.
    // That works because it captures nothing; a capture would dangle after the pause.
    async::reportingFailures([]() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(5ms);
        throw std::runtime_error("sin resultado");
    }());
    ASSERT_TRUE(testsupport::waitUntil([&] { return done && !reporter->errors.isEmpty(); }, 30000));
    EXPECT_EQ(reporter->errors, QStringList{"sin resultado"});
}

}  // namespace

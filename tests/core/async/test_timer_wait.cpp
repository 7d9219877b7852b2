#include "platform/async/report_failures.h"
#include "platform/async/timer_wait.h"
#include "support/async_test.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

QCoro::Task<> countAfterTimeout(QTimer* timer, int* counter)
{
    co_await async::TimerTimeout(*timer);
    ++*counter;
}

QCoro::Task<> countAfterSleep(std::chrono::milliseconds delay, int* counter)
{
    co_await async::sleepFor(delay);
    ++*counter;
}

}  // namespace

// The wait ends with the timer's timeout and not before; a timer that is not
// running ends it at once, as there is nothing to wait for.
TEST(TimerWait, ResumesOnTheTimeoutOrAtOnceWhenTheTimerIsStopped)
{
    struct Case {
        const char* name;
        bool started;
        int countBeforeTimeout;
    };
    for (const Case& c : {Case{"running", true, 0}, Case{"stopped", false, 1}}) {
        SCOPED_TRACE(c.name);
        int counter = 0;
        QTimer gate;
        gate.setSingleShot(true);
        // An hour: certainly still running while the test looks, however
        // slow the machine; the test then lets it fire.
        if (c.started)
            gate.start(std::chrono::hours(1));
        async::reportingFailures(countAfterTimeout(&gate, &counter));
        QCoreApplication::processEvents();
        EXPECT_EQ(counter, c.countBeforeTimeout);
        if (c.started)
            gate.start(0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return counter == 1; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(counter, 1) << "resumed once only";
    }
}

// Even a sleep of nothing gives the event loop a turn first: the caller goes
// on before the sleeper does.
TEST(TimerWait, ASleepResumesOnALaterTurnOfTheEventLoop)
{
    for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(1)}) {
        int counter = 0;
        async::reportingFailures(countAfterSleep(delay, &counter));
        EXPECT_EQ(counter, 0);
        EXPECT_TRUE(testsupport::waitUntil([&] { return counter == 1; }));
    }
    int counter = 0;
    testsupport::run(countAfterSleep(std::chrono::milliseconds(2), &counter));
    EXPECT_EQ(counter, 1);
}

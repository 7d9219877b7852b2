#include "async/with_timeout.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> finishesAfter(std::chrono::milliseconds delay, int* counter)
{
    co_await QCoro::sleepFor(delay);
    ++*counter;
    co_return 7;
}

// Finishes only when the test lets `gate` fire (it is started for an hour),
// so it is certainly still running when a shorter limit ends, however slow
// the machine.
QCoro::Task<int> finishesWhenOpened(QTimer* gate, int* counter)
{
    co_await qCoro(gate).waitForTimeout();
    ++*counter;
    co_return 7;
}

QCoro::Task<void> failsAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::runtime_error("fallo");
}

TEST(WaitAtMost, FinishedInTime)
{
    int counter = 0;
    EXPECT_TRUE(testsupport::run(async::waitAtMost(finishesAfter(5ms, &counter), 2000ms)));
    EXPECT_EQ(counter, 1);
}

TEST(WaitAtMost, LimitIsAWaitNotACancellation)
{
    int counter = 0;
    QTimer gate;
    gate.setSingleShot(true);
    gate.start(std::chrono::hours(1));
    EXPECT_FALSE(testsupport::run(async::waitAtMost(finishesWhenOpened(&gate, &counter), 10ms)));
    EXPECT_EQ(counter, 0);
    // The task goes on by itself and still changes state afterwards.
    gate.start(0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return counter == 1; }));
}

QCoro::Task<void> neverFinishes(QObject* never)
{
    co_await qCoro(never, &QObject::destroyed);
}

// A coarse timer may give up a few percent before the limit; the wait must
// never end early.
TEST(WaitAtMost, TimeOutNeverComesBeforeTheLimit)
{
    QObject never;
    for (const auto limit : {400ms, 700ms}) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(testsupport::run(async::waitAtMost(neverFinishes(&never), limit)));
        EXPECT_GE(clock.elapsed(), limit.count());
    }
}

TEST(WaitAtMost, FailureWithinTheLimitIsRethrown)
{
    EXPECT_THROW(testsupport::run(async::waitAtMost(failsAfter(1ms), 2000ms)), std::runtime_error);
}

}  // namespace

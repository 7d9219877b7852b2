#include "async/with_timeout.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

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
    EXPECT_FALSE(testsupport::run(async::waitAtMost(finishesAfter(200ms, &counter), 10ms)));
    EXPECT_EQ(counter, 0);
    // The task goes on by itself and still changes state afterwards.
    EXPECT_TRUE(testsupport::waitUntil([&] { return counter == 1; }, 3000));
}

TEST(WaitAtMost, FailureWithinTheLimitIsRethrown)
{
    EXPECT_THROW(testsupport::run(async::waitAtMost(failsAfter(1ms), 2000ms)), std::runtime_error);
}

}  // namespace

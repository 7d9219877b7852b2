#pragma once

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>

// Waits on a timer for a coroutine. QCoro's own timer support lives in a
// library of its own, which the program would load at every start for these
// few waits alone; the rest of QCoro it uses is headers.
namespace async {

// co_await async::TimerTimeout(timer): resumes when `timer` times out, or at
// once when it is not running.
class TimerTimeout {
public:
    explicit TimerTimeout(QTimer& timer) : timer_(&timer) {}

    bool await_ready() const noexcept
    {
        return !timer_ || !timer_->isActive();
    }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection_ = QObject::connect(timer_, &QTimer::timeout, timer_, [this, waiting] {
            QObject::disconnect(connection_);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QPointer<QTimer> timer_;
    QMetaObject::Connection connection_;
};

// Resumes after `delay`, on a later turn of the caller's event loop.
inline QCoro::Task<> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await TimerTimeout(timer);
}

}  // namespace async

#pragma once

#include <QObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>

namespace async {

// Settles once when a watched task ends.
class TaskGate : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    std::exception_ptr error;

    void settle(std::exception_ptr e)
    {
        finished = true;
        error = std::move(e);
        emit settled();
    }

signals:
    void settled();
};

namespace detail {
template <class T>
QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<TaskGate> gate)
{
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    gate->settle(error);
}
}  // namespace detail

// Waits for a task at most `limit`. The limit is a wait, not a cancellation:
// when it passes, the task goes on by itself and may still change state
// later. Returns true when the task finished in time; a failure of the task
// within the limit is rethrown to the caller.
template <class T>
QCoro::Task<bool> waitAtMost(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto gate = std::make_shared<TaskGate>();
    detail::watch(std::move(task), gate);  // runs on by itself if we stop waiting
    if (!gate->finished) {
        // A coarse timer may fire up to 5% early, which would turn a task that
        // ends just inside its limit into a time-out.
        QTimer limitTimer;
        limitTimer.setTimerType(Qt::PreciseTimer);
        limitTimer.setSingleShot(true);
        QObject::connect(&limitTimer, &QTimer::timeout, gate.get(), &TaskGate::settled);
        limitTimer.start(limit);
        co_await qCoro(gate.get(), &TaskGate::settled);
    }
    if (!gate->finished)
        co_return false;
    if (gate->error)
        std::rethrow_exception(gate->error);
    co_return true;
}

}  // namespace async

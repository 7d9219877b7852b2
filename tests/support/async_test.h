#pragma once

#include <qcoro/qcorotask.h>

#include <QEventLoop>
#include <QTest>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace testsupport {

namespace detail {
template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                    QEventLoop* loop)
{
    try {
        T value = co_await task;
        result->emplace(std::move(value));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr* error, bool* done, QEventLoop* loop)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
}  // namespace detail

// Runs a coroutine to its end on a nested event loop and returns its result;
// a failure of the coroutine is rethrown here.
template <class T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::driveVoid(std::move(task), &error, &done, &loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::drive(std::move(task), &result, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// How long a test waits for something that should happen: far beyond what a
// loaded two-core machine running the sanitized build needs, since a wait
// that succeeds ends as soon as its condition holds.
inline constexpr int kPatienceMs = 30000;

// Spins the event loop until `done` holds or `timeoutMs` passes.
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = kPatienceMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace testsupport

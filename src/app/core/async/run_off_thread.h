#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace async {

namespace detail {
// Lives on the calling thread; the worker posts "done" to it, so the signal
// can only arrive after the caller has started waiting.
class OffThreadSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};

template <class T>
QCoro::Task<T> runOffThreadImpl(std::shared_ptr<std::function<T()>> work);
}  // namespace detail

// Runs work on a thread of its own and resumes the caller on its own thread
// when it ends; work's exception is raised here. Work must not touch objects
// of the calling thread. Not a coroutine itself: GCC 12 destroys a by-value
// std::function argument of a coroutine twice when it came from a lambda.
template <class T>
QCoro::Task<T> runOffThread(std::function<T()> work)
{
    return detail::runOffThreadImpl<T>(std::make_shared<std::function<T()>>(std::move(work)));
}

namespace detail {
template <class T>
QCoro::Task<T> runOffThreadImpl(std::shared_ptr<std::function<T()>> work)
{
    struct State {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    auto signal = std::make_shared<detail::OffThreadSignal>();
    detail::OffThreadSignal* receiver = signal.get();
    std::unique_ptr<QThread> thread(QThread::create([state, work, receiver] {
        try {
            if constexpr (std::is_void_v<T>) {
                (*work)();
                state->value = true;
            } else {
                state->value.emplace((*work)());
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        QMetaObject::invokeMethod(receiver, [receiver] { emit receiver->done(); }, Qt::QueuedConnection);
    }));
    thread->start();
    co_await qCoro(signal.get(), &detail::OffThreadSignal::done);
    thread->wait();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}
}  // namespace detail

}  // namespace async

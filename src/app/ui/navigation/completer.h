#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

// A one-shot result that coroutines can await. Completing it resumes the
// waiter on the next turn of the event loop, never inside the call that
// completed it, so a screen closing itself is finished before its opener
// goes on.
template <class T>
class Completer {
public:
    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->done; }

    void complete(T value)
    {
        if (state_->done)
            return;
        state_->done = true;
        state_->value = std::move(value);
        if (!state_->waiter)
            return;
        auto state = state_;
        QTimer::singleShot(0, QCoreApplication::instance(), [state] {
            auto waiter = std::exchange(state->waiter, {});
            if (waiter)
                waiter.resume();
        });
    }

    struct Awaiter {
        std::shared_ptr<typename Completer::State> state;
        bool await_ready() const noexcept { return state->done && !state->waiter; }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            state->waiter = h;
            if (state->done) {
                auto s = state;
                QTimer::singleShot(0, QCoreApplication::instance(), [s] {
                    auto waiter = std::exchange(s->waiter, {});
                    if (waiter)
                        waiter.resume();
                });
            }
        }
        T await_resume() { return state->value; }
    };

    Awaiter operator co_await() const { return Awaiter{state_}; }

    struct State {
        bool done = false;
        T value{};
        std::coroutine_handle<> waiter;
    };

private:
    std::shared_ptr<State> state_;
};

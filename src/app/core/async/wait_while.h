#pragma once

#include "platform/async/timer_wait.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace async {

// Resumes once `condition` no longer holds or `guard` is gone, looking again
// every `intervalMs`.
inline QCoro::Task<> waitWhile(QPointer<QObject> guard, std::function<bool()> condition, int intervalMs)
{
    while (guard && condition()) {
        QTimer t;
        t.setSingleShot(true);
        t.start(intervalMs);
        co_await async::TimerTimeout(t);
    }
}

}  // namespace async

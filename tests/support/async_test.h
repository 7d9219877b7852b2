#pragma once

#include "platform/async/wait_for.h"

#include <qcoro/qcorotask.h>

#include <QTest>

#include <utility>

namespace testsupport {

// Runs a coroutine to its end on a nested event loop and returns its result;
// a failure of the coroutine is rethrown here.
template <class T> T run(QCoro::Task<T> task)
{
    return async::waitFor(std::move(task));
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

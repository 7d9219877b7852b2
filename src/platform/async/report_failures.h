#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

// House rule for every coroutine: an awaited value is named first, on its own
// statement (`const bool allowed = co_await f(x); if (allowed) ...`), never
// awaited inside a condition, a `?:`, an `&&`/`||` or another call's
// arguments. GCC 12 mis-compiles those forms when the awaited task really
// suspends (the store on its own thread, a dialog, the network): it frees
// the frame early or resumes a stale handle. For the same reason an object
// whose coroutine is awaited is a named local, never a temporary:
// `co_await Service().method()` destroys the service while the call is
// suspended (scripts/check_awaited_temporaries.py, run as a test, finds it).
// A screen that owns a service holds it as a `std::shared_ptr`, and each of
// its coroutines copies that pointer before its first wait: the service then
// outlives a screen closed while the call is suspended, and the screen checks
// its own `QPointer` after each wait before touching itself.
namespace async {

// The one way to start work that nobody awaits (a click handler, a timer, a
// load on first show): the work runs on by itself, and a failure that
// escapes it is an uncaught asynchronous error, printed and recorded as a
// fatal crash report while the program keeps running. A task started any
// other way drops its failure unseen; scripts/check_detached_work.py, run as
// a test, refuses those. A result the work gives is dropped.
void reportingFailures(QCoro::Task<> work);

namespace detail {
template <class T> QCoro::Task<> withoutResult(QCoro::Task<T> work)
{
    T value = co_await std::move(work);
    Q_UNUSED(value);
}
}  // namespace detail

template <class T> void reportingFailures(QCoro::Task<T> work)
{
    reportingFailures(detail::withoutResult(std::move(work)));
}

// An error that escaped every handler: printed to the console and recorded as
// a fatal crash report with the stack where it was caught and the given
// diagnostic lines. The program goes on; a report that cannot be written is
// dropped rather than becoming a failure of its own.
void reportUncaughtError(const QString& error, const QStringList& information = {});

// The text of the exception being handled ("Error desconocido" when it is not
// a std::exception). Call only inside a catch block.
QString currentExceptionText();

}  // namespace async

#pragma once

#include <qcoro/qcorotask.h>

namespace async {

// Runs work that nobody awaits. A failure that escapes it is an uncaught
// asynchronous error: it is recorded as a fatal crash report and the program
// keeps running.
QCoro::Task<> reportingFailures(QCoro::Task<> work);

}  // namespace async

#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// The question before a form with unsaved changes is left: "Cambios sin
// guardar", keep editing or leave without saving. Every form with a save
// button asks it from each way out (its back arrow, Escape, its cancel
// button, the page that embeds it).
namespace UnsavedChanges {

// True when the person chooses to leave the changes; false when he keeps
// editing or dismisses the question.
QCoro::Task<bool> mayLeave(QWidget* context);

// Whether a screen may go now: with `unsaved` it asks first. A way out taken
// while the question is open is dropped, which `asking` (the screen's own
// flag) remembers. False also when the screen went while asking.
QCoro::Task<bool> mayGo(QWidget* screen, bool unsaved, bool& asking);

}  // namespace UnsavedChanges

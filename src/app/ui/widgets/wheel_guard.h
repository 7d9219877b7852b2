#pragma once

class QCoreApplication;
class QWidget;

// A wheel turned over a value control (a drop-down, a spin box or date and
// time field, a slider) that does not have the keyboard focus scrolls the
// page under it and changes nothing: the pointer resting on a setting while
// a person scrolls must not change, nor store, that setting. A control with
// the focus (Tab or a click put it there) still takes the wheel. Installed
// once on the application by the appearance scope; nothing to call from a
// screen.
namespace WheelGuard {
// Idempotent.
void install(QCoreApplication* app);
// Whether the wheel over `widget` is kept from it while it lacks the focus.
bool guards(const QWidget* widget);
}  // namespace WheelGuard

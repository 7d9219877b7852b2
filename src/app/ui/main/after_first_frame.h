#pragma once

#include <functional>

class QWidget;

// Runs `work` once `widget` has been painted (its next frame), so set-up that
// the first screen does not need never delays that screen. A widget that is
// not shown still gets the work, after `fallbackMs`. The work is dropped when
// the widget goes first.
void afterFirstFrame(QWidget* widget, std::function<void()> work, int fallbackMs = 1000);

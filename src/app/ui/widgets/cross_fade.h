#pragma once

class QWidget;

// A short cross-fade between two looks of one widget: call `play` just
// before the widget changes; a picture of its old look lies over it and
// fades out, so the new look shows through. The picture takes no input, and
// the widget's own children and state change at once, whatever the fade.
namespace CrossFade {

void play(QWidget* widget, int ms);

// Off, `play` does nothing (tests that look at pixels; a calmer program).
void setEnabled(bool enabled);
bool enabled();

// Whether a fade is being drawn over `widget` now.
bool running(const QWidget* widget);

}  // namespace CrossFade

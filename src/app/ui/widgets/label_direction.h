#pragma once

class QCoreApplication;
class QLabel;

// Labels line up with the layout direction, whatever script their text is
// in. Qt places a label's start by its text: a Latin name in a right-to-left
// page hangs on the left, an Arabic one in a left-to-right page on the right.
// Installed once on the application (the appearance scope does it), a filter
// turns each label's logical start or end alignment into the absolute side
// the layout direction gives, when the label is shown or painted and when the
// direction changes. Centred, justified and absolute alignments a screen
// sets itself are left as they are.
namespace LabelDirection {
// Idempotent.
void install(QCoreApplication* app);
// Lines up one label now (the filter does it on show, paint and direction
// change).
void apply(QLabel* label);
}  // namespace LabelDirection

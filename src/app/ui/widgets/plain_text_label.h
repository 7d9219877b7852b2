#pragma once

class QColor;
class QLabel;
class QWidget;

// A label for data or our own words alike: plain text (never markup) at
// `pointSize` points, bold or not, wrapped unless told otherwise.
QLabel* plainTextLabel(QWidget* parent, int pointSize, bool bold, bool wrap = true);

// Gives `label` text `pixelSize` pixels high in `color`, and of `weight`
// when one is given: what a style sheet of those alone gives it, without a
// sheet of the label's own, which costs a parse and a polish of its own
// each time the screen is built or restyled.
void styleLabelText(QLabel* label, int pixelSize, const QColor& color, int weight = -1);

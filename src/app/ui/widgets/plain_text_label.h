#pragma once

class QLabel;
class QWidget;

// A label for data or our own words alike: plain text (never markup) at
// `pointSize` points, bold or not, wrapped unless told otherwise.
QLabel* plainTextLabel(QWidget* parent, int pointSize, bool bold, bool wrap = true);

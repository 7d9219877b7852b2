#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The scrolling list of a bottom sheet: no frame, no sideways scrolling, the
// sheet's own background showing through. Returns the area (owned by
// `parent`); `rows` receives the layout the rows go into, `spacing` apart.
QScrollArea* createSheetList(QWidget* parent, int spacing, QVBoxLayout** rows);

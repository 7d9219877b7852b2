#pragma once

class QLabel;
class QLineEdit;
class QWidget;

// The pieces every part of the worker editor's form is made of.
namespace editor_form {

// A section heading: bold, 13 px, plain text.
QLabel* seccion(QWidget* parent);
// A text field 44 px high named `name`.
QLineEdit* campo(QWidget* parent, const char* name);

}  // namespace editor_form

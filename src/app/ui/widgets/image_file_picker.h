#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks the person for an image file on this machine (the system's file
// dialog); the path chosen, or empty when cancelled. Tests put their own
// answer in, as a person would pick a file.
namespace ImageFilePicker {

using Picker = std::function<QString(QWidget* context, const QString& title)>;

QString pick(QWidget* context, const QString& title);
// An empty picker puts the system's file dialog back.
void setPicker(Picker picker);

}  // namespace ImageFilePicker

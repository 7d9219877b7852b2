#pragma once

#include <QColor>
#include <QString>

#include <exception>

// The tones of the administrators screen's toasts, and the sentence that
// tells one of its failures, whichever of its files tells it.
inline constexpr QRgb kAdminsRed = 0xFFEF4444;
inline constexpr QRgb kAdminsGreen = 0xFF22C55E;

QString adminsErrorText(const std::exception& e);

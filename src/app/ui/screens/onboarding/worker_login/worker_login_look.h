#pragma once

#include <QColor>

// The fixed tones of the worker login's toasts and rings.
namespace WorkerLoginLook {

inline const QColor violet = QColor::fromRgba(0xFF6D39D9);
inline const QColor red = QColor::fromRgba(0xFFEF4444);
inline const QColor green = QColor::fromRgba(0xFF22C55E);
inline const QColor amber = QColor::fromRgba(0xFFF59E0B);

}  // namespace WorkerLoginLook

#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The small pieces the worker's home and his profile page build their texts
// and colours from, so both draw a label or a tint the same way.
namespace ScreenStyle {

// The fixed tones both pages use beside the theme's: the brand violet, the
// green of a running or right state, the red of an exit or a failure, the
// grey of what is muted, the orange of a warning.
inline const QColor kViolet = QColor::fromRgba(0xFF6D39D9);
inline const QColor kGreen = QColor::fromRgba(0xFF22C55E);
inline const QColor kRed = QColor::fromRgba(0xFFEF4444);
inline const QColor kGrey = QColor::fromRgba(0xFF8E8E93);
inline const QColor kOrange = QColor::fromRgba(0xFFFF9500);

// A plain-text label of `pointSize` that wraps; `name` its object name.
QLabel* label(QWidget* parent, qreal pointSize, bool bold, const char* name = nullptr);

// `c` at opacity `alpha` (0 to 1).
QColor withAlpha(QColor c, qreal alpha);

// From `a` toward `b` by `t` (0 to 1), opaque.
QColor mix(const QColor& a, const QColor& b, qreal t);

// `c` as a style sheet colour, alpha included.
QString css(const QColor& c);

}  // namespace ScreenStyle

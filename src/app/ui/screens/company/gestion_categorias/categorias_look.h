#pragma once

#include <QColor>
#include <QLoggingCategory>

// The fixed tones of the categories screen and its cards: the red, green and
// amber of their buttons and toasts, and the two greys of their texts.
namespace CategoriasLook {

inline constexpr QRgb red = 0xFFEF4444;
inline constexpr QRgb green = 0xFF22C55E;
inline constexpr QRgb amber = 0xFFF59E0B;

inline QColor primaryText(bool dark)
{
    return dark ? QColor(Qt::white) : QColor(0xFF111827);
}

inline QColor secondaryText(bool dark)
{
    return dark ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
}

}  // namespace CategoriasLook

// What the categories screen logs, whichever of its files it comes from.
const QLoggingCategory& categoriasLog();

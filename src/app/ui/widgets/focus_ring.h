#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

// The keyboard focus ring of the kit's painted controls: shown after Tab,
// Shift+Tab or a shortcut, never after a mouse click.
namespace FocusRing {

bool isKeyboardReason(int focusReason);
// Whether `widget` has focus that arrived by keyboard (tracked by the
// application-wide filter installed with install()).
bool hasKeyboardFocus(const QWidget* widget);
void paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);
// Installs the filter that records how each widget got its focus and
// re-polishes standard buttons so the style sheet's ring follows it.
void install();

}  // namespace FocusRing

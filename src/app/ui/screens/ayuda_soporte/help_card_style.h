#pragma once

#include "help/help_content.h"
#include "widgets/app_icons.h"

#include <QColor>

class QLabel;

// What the help screen and its cards draw alike: the glyph of a help topic
// and labels styled so that a parent's style sheet cannot recolour them.
namespace helpcard {

inline const QColor kWarningRed = QColor::fromRgba(0xFFEF4444);
// The widest the screen's column of cards grows on wide windows.
constexpr int kColumnMaxWidth = 760;

AppIcon iconFor(HelpIcon icon);
QColor withAlpha(QColor c, qreal alpha);
void styleLabel(QLabel* label, const QColor& color, int px, int weight);
QLabel* plainLabel(int px, int weight, bool wrap = true);

}  // namespace helpcard

#pragma once

#include "appearance/app_skin_palette.h"

#include <QPalette>
#include <QString>

class QApplication;

// The standard controls' look for a brightness and a skin palette: the
// application palette and style sheet that screens build on.
namespace AppTheme {

QPalette palette(bool isDark, const AppSkinPalette& skin);
QString styleSheet(bool isDark, const AppSkinPalette& skin);
void apply(QApplication& app, bool isDark, const AppSkinPalette& skin);

// "#AARRGGBB" is not what style sheets read; this gives "rgba(r, g, b, a)".
QString css(const QColor& color);

// The brand font family when the bundled Open Sans is loaded, else the
// system's.
QString fontFamily();

// The families of the two bundled font files (Open Sans regular and
// semibold), registered once per process on first use; empty when a file is
// missing or unreadable. The window's text and generated PDFs share them.
QString regularFontFamily();
QString semiboldFontFamily();

}  // namespace AppTheme

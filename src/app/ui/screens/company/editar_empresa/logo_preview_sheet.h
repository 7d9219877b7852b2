#pragma once

#include <QWidget>

struct AppSkinPalette;

// The sheet that shows a chosen logo before it is used: on the background
// of its variant, with the recommended sizes; "Usar esta" answers true.
class LogoPreviewSheet : public QWidget {
public:
    LogoPreviewSheet(const QString& path, bool isDark, const AppSkinPalette& pal, bool darkTheme,
                     const QString& lang);
};

#pragma once

#include "appearance/app_skin_palette.h"

#include <QVariant>
#include <QWidget>

#include <optional>

class AppearanceScope;
class Navigator;

// Base of every screen: follows the appearance state so a change of
// language, brightness or skin reaches every shown screen at once.
// Subclasses build their widgets, then call retranslate() and applyTheme()
// once themselves; later calls come from the appearance signals.
class AppScreen : public QWidget {
    Q_OBJECT

public:
    explicit AppScreen(QWidget* parent = nullptr);

    AppearanceScope& appearance() const;
    QString languageCode() const;
    bool isDark() const;
    AppSkinPalette palette(const std::optional<QColor>& accentOverride = std::nullopt) const;

    Navigator* navigator() const;
    // Closes this screen's route with `result`.
    bool closeScreen(const QVariant& result = {});

protected:
    // Texts for the current language.
    virtual void retranslate() {}
    // Colours for the current brightness and skin.
    virtual void applyTheme() {}
};

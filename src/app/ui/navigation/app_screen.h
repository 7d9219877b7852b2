#pragma once

#include "appearance/app_skin_palette.h"

#include <QVariant>
#include <QWidget>

#include <optional>

class AppearanceScope;
class Navigator;

// Base of every screen: follows the appearance state so a change of
// language, brightness or skin reaches every screen at once, in place.
// Subclasses build their widgets, then call retranslate() and applyTheme()
// once themselves; later calls come from the appearance signals. Neither
// may rebuild the page: they set texts and colours on the widgets there.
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

    // The back action of Escape and Alt+Left: runs the back button of the
    // screen's AppBar when it shows one; false (nothing done) otherwise.
    // Screens with another way back override it.
    virtual bool goBack();

    // Whether the screen holds changes its save has not stored yet: whoever
    // closes it (its own back, the page that embeds it) asks first.
    virtual bool hasUnsavedChanges() const
    {
        return false;
    }

protected:
    // Texts for the current language.
    virtual void retranslate() {}
    // Colours for the current brightness and skin.
    virtual void applyTheme() {}

private:
    // The one rule for a change of appearance: the screen updates its
    // widgets in place (retranslate, applyTheme) and keeps its state; the
    // scroll positions are put back should a relayout have moved them.
    void onAppearanceChanged(bool language);
};

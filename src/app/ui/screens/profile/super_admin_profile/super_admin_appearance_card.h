#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

#include <QList>

class LanguageSelectorTile;
class QLabel;
class QPushButton;
class SkinSelectorTile;
enum class ThemeMode;

// The administrator's appearance settings: language, skin and the light,
// dark or automatic theme, each button storing its mode when pressed.
class SuperAdminAppearanceCard : public AppCard {
public:
    SuperAdminAppearanceCard(const AppSkinPalette& palette, QWidget* parent);

    QList<QPushButton*> themeButtons() const
    {
        return themeButtons_;
    }
    // Checks the button of `mode` alone.
    void setModo(ThemeMode mode);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, const QColor& primary, const QColor& secondary);

private:
    LanguageSelectorTile* languageTile_ = nullptr;
    SkinSelectorTile* skinTile_ = nullptr;
    QLabel* temaTitle_ = nullptr;
    QLabel* temaDescripcion_ = nullptr;
    QList<QPushButton*> themeButtons_;
    QList<QWidget*> dividers_;
};

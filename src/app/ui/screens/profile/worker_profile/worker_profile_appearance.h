#pragma once

#include "screens/profile/worker_profile/profile_section.h"

#include "providers/theme_provider.h"

class SkinSelectorTile;

// The look of the program, from the worker's profile page: the skin and
// the brightness (light, dark or the system's).
class WorkerProfileAppearance final : public ProfileSection {
    Q_OBJECT
public:
    WorkerProfileAppearance(const AppSkinPalette& p, QWidget* parent);

    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, bool dark, const QColor& text, const QColor& secondary);
    // Marks the brightness in use.
    void setModo(ThemeMode mode, const AppSkinPalette& p, bool dark);

private:
    SkinSelectorTile* skinTile_ = nullptr;
    QList<QPushButton*> themeButtons_;
};

#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

class QBoxLayout;
class QLabel;

// How many companies the administrator has and how many active workers they
// hold, side by side, one above the other on a page too narrow for both.
class SuperAdminStatsCard : public AppCard {
public:
    SuperAdminStatsCard(const QColor& accent, QWidget* parent);

    void setValores(int empresas, int trabajadores);
    void setCompact(bool compact);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, const QColor& secondary);

private:
    QBoxLayout* row_ = nullptr;
    QWidget* divider_ = nullptr;
    QLabel* empresasValue_ = nullptr;
    QLabel* empresasCaption_ = nullptr;
    QLabel* trabajadoresValue_ = nullptr;
    QLabel* trabajadoresCaption_ = nullptr;
};

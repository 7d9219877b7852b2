#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_icons.h"

#include <QList>
#include <QWidget>

class AppCard;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One section of the worker's profile page: its title after an icon, over a
// card whose rows carry tinted icon tiles and are parted by hairlines.
class ProfileSection : public QWidget {
    Q_OBJECT
public:
    // `surfaceCard`: the card takes the surface colour with the theme; a
    // section that paints its card itself passes false.
    ProfileSection(AppIcon icon, QWidget* parent, bool surfaceCard = true);

    QLabel* title() const
    {
        return title_;
    }
    AppCard* card() const
    {
        return card_;
    }
    QVBoxLayout* cardLayout() const;

    // A tappable row of the card: icon tile, title over subtitle, chevron.
    QPushButton* addRow(AppIcon icon, QLabel*& title, QLabel*& subtitle);
    // A hairline between rows (the page's style sheet colours it).
    QWidget* divider();
    // A tinted icon tile that follows the theme.
    QWidget* iconTile(AppIcon icon, QWidget* parent);

    // The card's fill, the tiles and the title's icon for this palette.
    void applyPalette(const AppSkinPalette& p, bool dark);

private:
    QLabel* title_ = nullptr;
    AppIconView* titleIcon_ = nullptr;
    AppCard* card_ = nullptr;
    bool surfaceCard_ = true;
    QList<AppIconView*> tiles_;
};

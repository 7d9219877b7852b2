#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

class AppIconButton;
class HomeScreenState;
class ProgressSpinner;
class ProximityBar;
class PulseDot;
class QLabel;
class StateChip;

// The work-zone card of the worker's home: its title and state badge, the
// live dot (a spinner while a position is awaited), the caption over the
// proximity bar, which source the positions come from, and a refresh.
class HomeZoneCard final : public AppCard {
    Q_OBJECT
public:
    HomeZoneCard(HomeScreenState& state, const QColor& accent, QWidget* parent);

    QLabel* caption() const
    {
        return zone_;
    }
    QLabel* source() const
    {
        return zoneSource_;
    }
    StateChip* badge() const
    {
        return zoneBadge_;
    }
    PulseDot* dot() const
    {
        return zoneDot_;
    }
    ProximityBar* proximityBar() const
    {
        return proximity_;
    }

    void retranslate(const QString& lang);
    void refresh(const QString& lang, const AppSkinPalette& p, bool dark);

private:
    void restyle(const AppSkinPalette& p, bool dark);

    HomeScreenState& state_;
    QLabel* zoneTitle_ = nullptr;
    QLabel* zone_ = nullptr;
    QLabel* zoneSource_ = nullptr;
    StateChip* zoneBadge_ = nullptr;
    QWidget* zoneIndicator_ = nullptr;
    PulseDot* zoneDot_ = nullptr;
    ProgressSpinner* zoneSpinner_ = nullptr;
    ProximityBar* proximity_ = nullptr;
    AppIconButton* refreshZone_ = nullptr;
};

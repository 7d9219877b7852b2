#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

class HomeScreenState;
class PulseDot;
class QLabel;
class StateChip;
class TimeChip;

// The session card of the worker's home, on the brand gradient: the state
// and the date, the counter, the mark of a record without a position, and
// the entry, exit and billed-today chips.
class HomeSessionCard final : public AppCard {
    Q_OBJECT
public:
    explicit HomeSessionCard(QWidget* parent);

    QLabel* counter() const
    {
        return counter_;
    }
    PulseDot* dot() const
    {
        return sessionDot_;
    }
    TimeChip* chip(int index) const
    {
        return chips_[index];
    }
    StateChip* sinUbicacionChip() const
    {
        return sinUbicacion_;
    }

    // The tighter spacing and smaller counter of the two-column dashboard.
    void setCompact(bool compact);
    void retranslate(const QString& lang);
    // Colours and contents for the state; `brand` is the company's colour.
    void refresh(const HomeScreenState& s, const QString& lang, const AppSkinPalette& p, AppSkin skin, bool dark,
                 const QColor& brand);

private:
    void restyle(const AppSkinPalette& p, AppSkin skin, bool dark, const QColor& brand);

    QLabel* sessionTitle_ = nullptr;
    QLabel* counter_ = nullptr;
    PulseDot* sessionDot_ = nullptr;
    QLabel* sessionDate_ = nullptr;
    QWidget* chipsPanel_ = nullptr;
    TimeChip* chips_[3] = {};
    StateChip* sinUbicacion_ = nullptr;
};

#pragma once

#include "appearance/app_skin_palette.h"

#include <QWidget>

class BrandButton;
class HomeScreenState;

// INICIAR and FINALIZAR side by side on the worker's home, each live only
// when it applies, and the one of the event under way saying what it does.
class HomeClockButtons final : public QWidget {
    Q_OBJECT
public:
    HomeClockButtons(HomeScreenState& state, QWidget* parent);

    BrandButton* startButton() const
    {
        return start_;
    }
    BrandButton* finishButton() const
    {
        return finish_;
    }

    void retranslate(const QString& lang);
    void refresh(const QString& lang, const AppSkinPalette& p, bool dark);

private:
    HomeScreenState& state_;
    BrandButton* start_ = nullptr;
    BrandButton* finish_ = nullptr;
};

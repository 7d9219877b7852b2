#pragma once

#include "widgets/app_card.h"

class HelpLook;

// The introduction at the head of the help screen: what the screen holds,
// the two roles it serves, and the link that folds it away.
class HelpHeroCard : public AppCard {
    Q_OBJECT

public:
    explicit HelpHeroCard(HelpLook& look, QWidget* parent = nullptr);

signals:
    void hideRequested();
};

// The introduction folded into one line, with the button that opens it again.
class HelpCollapsedBar : public AppCard {
    Q_OBJECT

public:
    explicit HelpCollapsedBar(HelpLook& look, QWidget* parent = nullptr);

signals:
    void showRequested();
};

#pragma once

#include "appearance/app_skin.h"

#include <QColor>
#include <QFrame>
#include <QPair>
#include <QString>

class EmpresaModel;

// A company's card on the administrator workspace: its logo (or initials) on
// a white tile, its name, and the quick actions its viewer may take. The
// card only says which action was chosen; the workspace opens the route.
class WelcomeEmpresaCard : public QFrame {
    Q_OBJECT

public:
    struct Look {
        QString lang;
        AppSkin skin = AppSkin::defaultSkin;
        bool dark = false;
        QColor color;      // the company's own colour
        QString initials;  // shown while the logo loads, or without one
    };

    // The settings action is on the card only when `puedeConfigurar`.
    WelcomeEmpresaCard(const EmpresaModel& empresa, const Look& look, bool puedeConfigurar, QWidget* parent = nullptr);

    // The card's background, top left to bottom right.
    static QPair<QColor, QColor> gradient(AppSkin skin, const QColor& color, bool dark);

signals:
    void gestionarPulsado();
    void accederPulsado();
    void configurarPulsado();
};

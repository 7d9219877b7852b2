#pragma once

#include "appearance/app_skin_palette.h"
#include "models/trabajador_model.h"

#include <QColor>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// How one worker's card looks: the page's colours and language, the colour
// of his category, the company's colour for its own buttons, the width
// class and the side lines end on.
struct TrabajadorCardLook {
    AppSkinPalette palette;
    QString lang;
    QColor categoria;
    QColor empresa;
    QColor secundario;
    bool escritorio = false;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qreal devicePixelRatio = 1.0;
};

// What the card's buttons do; a button shows only where it has an action.
struct TrabajadorCardActions {
    std::function<void()> reporte;
    std::function<void()> mapa;
    std::function<void()> toggle;
    std::function<void()> eliminar;
    // A handle for dragging the row, where the list can be reordered.
    bool arrastrable = false;
    // The card opens the editor when pressed.
    bool editable = false;
};

// One worker's card: his photo or initials with the state dot, his name as
// it fits, the category and deactivated chips, and the buttons (in a panel
// of their own on desktop widths). The buttons' actions run with `context`.
QWidget* buildTrabajadorCard(const TrabajadorModel& t, const TrabajadorCardLook& look,
                             const TrabajadorCardActions& actions, QObject* context);

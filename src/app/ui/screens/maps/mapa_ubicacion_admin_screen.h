#pragma once

#include "screens/maps/mapa_posiciones_screen.h"

// A worker's clock positions of one day for administrators, with a day card
// and a calendar to move to another day.
class MapaUbicacionAdminScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    MapaUbicacionAdminScreen(QString empresaId, QString trabajadorId, QString trabajadorNombre, QString fecha,
                             QString registroId = {}, QWidget* parent = nullptr);
    using MapaPosicionesScreen::_seleccionarFecha;

protected:
    void retranslate() override;

private:
    QString trabajadorNombre_;
};

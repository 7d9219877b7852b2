#pragma once

#include "screens/maps/mapa_posiciones_screen.h"

// A worker's clock positions of a day, or of one record when a record id is given.
class MapaUbicacionTrabajadorScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    MapaUbicacionTrabajadorScreen(QString empresaId, QString trabajadorId, QString trabajadorNombre, QString fecha,
                                  QString registroId = {}, QWidget* parent = nullptr);
};

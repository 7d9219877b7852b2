#pragma once

#include "screens/maps/mapa_posiciones_screen.h"

// A worker's clock positions of a day for administrators, or of one record.
class MapaUbicacionAdminScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    MapaUbicacionAdminScreen(QString empresaId, QString trabajadorId, QString trabajadorNombre, QString fecha, QString registroId = {},
         QWidget* parent = nullptr);
};

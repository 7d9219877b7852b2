#pragma once

#include "screens/maps/mapa_posiciones_screen.h"

// Every clock position of a company on a day (today when no day is given).
class MapaUbicacionesAdminScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    MapaUbicacionesAdminScreen(QString empresaId, QString fecha, QWidget* parent = nullptr);
};

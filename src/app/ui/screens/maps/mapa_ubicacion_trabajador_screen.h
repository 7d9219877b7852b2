#pragma once

#include "screens/maps/mapa_posiciones_screen.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"

// A worker's clock positions of a day, or the points of one record when the
// record has an id: its own coordinates when it carries them, else the
// day's positions stored with its id.
class MapaUbicacionTrabajadorScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    explicit MapaUbicacionTrabajadorScreen(const MapaUbicacionTrabajadorScreenArgs& args, QWidget* parent = nullptr);

    // The record's own entry and exit points (none outside detail mode): a
    // point needs both of its coordinates.
    static QList<QVariantMap> puntosDelRegistro(const MapaUbicacionTrabajadorScreenArgs& args);
};

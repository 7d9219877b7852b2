#pragma once

#include "screens/maps/mapa_posiciones_screen.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"

// A worker's clock positions of one day for administrators, with a day card
// and a calendar to move to another day.
class MapaUbicacionAdminScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    explicit MapaUbicacionAdminScreen(const MapaUbicacionAdminScreenArgs& args, QWidget* parent = nullptr);
    using MapaPosicionesScreen::_seleccionarFecha;

protected:
    void retranslate() override;

private:
    QString trabajadorNombre_;
};

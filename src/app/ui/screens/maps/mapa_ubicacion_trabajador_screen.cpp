#include "screens/maps/mapa_ubicacion_trabajador_screen.h"

#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"

MapaUbicacionTrabajadorScreen::MapaUbicacionTrabajadorScreen(QString empresaId, QString trabajadorId,
                                                             QString trabajadorNombre, QString fecha,
                                                             QString registroId, QWidget* parent)
    : MapaPosicionesScreen(Tipo::trabajador, fecha, registroId, 0.55, parent)
{
    setAccessibleDescription(trabajadorNombre);
    cargar([empresaId, trabajadorId, fecha]() {
        return UbicacionesMapaService::deTrabajador(empresaId, trabajadorId, trabajadorId, fecha);
    });
}

KALVENTO_ROUTE(Routes::mapaUbicacionTrabajador, [](const QVariantMap& a) {
    return new MapaUbicacionTrabajadorScreen(a.value("empresaId").toString(), a.value("trabajadorId").toString(),
                                             a.value("trabajadorNombre").toString(), a.value("fecha").toString(),
                                             a.value("registroId").toString());
});

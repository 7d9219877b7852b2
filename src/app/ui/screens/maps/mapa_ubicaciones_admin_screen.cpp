#include "screens/maps/mapa_ubicaciones_admin_screen.h"

#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"

#include <QDate>

namespace {
QString diaO(const QString& fecha)
{
    return fecha.isEmpty() ? QDate::currentDate().toString(Qt::ISODate) : fecha;
}
}  // namespace

MapaUbicacionesAdminScreen::MapaUbicacionesAdminScreen(QString empresaId, QString fecha, QWidget* parent)
    : MapaPosicionesScreen(diaO(fecha), QString(), 0.45, parent)
{
    const QString dia = diaO(fecha);
    cargar([empresaId, dia]() { return UbicacionesMapaService::deEmpresa(empresaId, dia); });
}

KALVENTO_ROUTE(Routes::mapaUbicacionesAdmin, [](const QVariantMap& a) {
    return new MapaUbicacionesAdminScreen(a.value("empresaId").toString(), a.value("fecha").toString());
});

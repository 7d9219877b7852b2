#include "screens/maps/mapa_ubicacion_admin_screen.h"

#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"
#include "widgets/app_bar.h"

#include <QDate>
#include <QPointer>

MapaUbicacionAdminScreen::MapaUbicacionAdminScreen(QString empresaId, QString trabajadorId, QString trabajadorNombre,
                                                   QString fecha, QString registroId, QWidget* parent)
    : MapaPosicionesScreen(Tipo::trabajadorDia, fecha, registroId, 0.55, parent),
      trabajadorNombre_(std::move(trabajadorNombre))
{
    // An empty or unreadable day shows today.
    if (!QDate::fromString(fecha, Qt::ISODate).isValid())
        setFecha(QDate::currentDate().toString(Qt::ISODate));
    setAccessibleDescription(trabajadorNombre_);
    conSelectorDeDia();
    QPointer<MapaUbicacionAdminScreen> self(this);
    cargar([self, empresaId, trabajadorId]() {
        return UbicacionesMapaService::deTrabajador(empresaId, trabajadorId, trabajadorId,
                                                    self ? self->fecha() : QString());
    });
}

void MapaUbicacionAdminScreen::retranslate()
{
    barra()->setTitle(QStringLiteral("📍 ") + trabajadorNombre_);
    MapaPosicionesScreen::retranslate();
}

KALVENTO_ROUTE(Routes::mapaUbicacionAdmin, [](const QVariantMap& a) {
    return new MapaUbicacionAdminScreen(a.value("empresaId").toString(), a.value("trabajadorId").toString(),
                                        a.value("trabajadorNombre").toString(), a.value("fecha").toString(),
                                        a.value("registroId").toString());
});

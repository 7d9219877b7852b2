/*
 * Shows where one worker clocked on one day, on top of MapaPosicionesScreen, which keeps the day
 * as ISO text. The constructor settles the day first, adds the day selector and then gives the
 * base a loader; retranslate sets the title with the worker's name before the base refreshes its
 * own texts.
 */
#include "screens/maps/mapa_ubicacion_admin_screen.h"

#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"
#include "widgets/app_bar.h"

#include <QDate>
#include <QPointer>

MapaUbicacionAdminScreen::MapaUbicacionAdminScreen(const MapaUbicacionAdminScreenArgs& args, QWidget* parent)
    : MapaPosicionesScreen(Tipo::trabajadorDia, args.fecha.isValid() ? args.fecha.toString(Qt::ISODate) : QString(),
                           QString(), 0.55, parent),
      trabajadorNombre_(args.workerName)
{
    // An empty or unreadable day shows today.
    if (!args.fecha.isValid())
        setFecha(QDate::currentDate().toString(Qt::ISODate));
    setAccessibleDescription(trabajadorNombre_);
    barra()->setSubtitle(args.empresaNombre);
    conSelectorDeDia();
    QPointer<MapaUbicacionAdminScreen> self(this);
    // The ids are copied into the loader, but the day is read on each run, so the same loader
    // serves another day. The guarded pointer covers a run after the screen is gone.
    cargar([self, empresaId = args.empresaId.value(), trabajadorId = args.trabajadorId.value(),
            workerUid = args.workerUid.value()]() {
        return UbicacionesMapaService::deTrabajador(empresaId, trabajadorId, workerUid,
                                                    self ? self->fecha() : QString());
    });
}

void MapaUbicacionAdminScreen::retranslate()
{
    barra()->setTitle(QStringLiteral("📍 ") + trabajadorNombre_);
    MapaPosicionesScreen::retranslate();
}

KALVENTO_ROUTE(MapaUbicacionAdminScreenArgs,
               [](const MapaUbicacionAdminScreenArgs& args) { return new MapaUbicacionAdminScreen(args); });

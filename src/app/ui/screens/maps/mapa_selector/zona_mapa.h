#pragma once

#include "screens/maps/mapa_selector/zona_modos.h"

#include "platform/map/web_mercator.h"

#include <QObject>
#include <QPointF>

#include <optional>

class MapView;

// How the picker's map shows the zone and answers drags on it.
namespace zonasel {

constexpr double kRadioMin = 0.5;
constexpr double kRadioMax = 20.0;

// The zone's circle, its border in the mode's colour, and the pin on its centre.
void dibujarZona(MapView* map, const platform::GeoPoint& centro, double radioKm, ModoMapa modo);

// The whole zoom level at which the circle's radius takes about a third of
// the map's shorter side.
double zoomParaRadio(const MapView* map, const platform::GeoPoint& centro, double radioKm);

// The radius after a vertical drag from `antes` to `ahora`: up grows it,
// down shrinks it, a kilometre every 200 px, within the allowed range.
double radioArrastrado(double radioKm, QPointF antes, QPointF ahora);

}  // namespace zonasel

// What a touch on the picker's map means in the chosen mode: a tap, or a pan
// by hand while the circle moves with the map, places the centre; in the
// radius mode the map takes no gesture and vertical drags on the circle size
// the zone.
class ZonaMapaGestos : public QObject {
    Q_OBJECT

public:
    ZonaMapaGestos(MapView* map, QObject* parent);

    void setModo(zonasel::ModoMapa modo);

signals:
    void centroTocado(const platform::GeoPoint& punto);
    void centroArrastrado(const platform::GeoPoint& punto);
    // One step of a drag on the circle, from `antes` to `ahora`.
    void radioArrastrado(QPointF antes, QPointF ahora);

private:
    MapView* map_;
    zonasel::ModoMapa modo_ = zonasel::ModoMapa::ajustarRadio;
    std::optional<QPointF> ultimo_;
};

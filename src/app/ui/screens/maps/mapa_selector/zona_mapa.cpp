/*
 * Draws the zone on the map, works out zoom and radius, and turns raw map events into what the
 * mode allows. `ZonaMapaGestos` emits signals and leaves both the centre and the radius to its
 * listener. The mode decides which events pass, and `ultimo_` holds the previous point of a drag
 * only while one is under way.
 */
#include "screens/maps/mapa_selector/zona_mapa.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "widgets/map/map_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zonasel {

void dibujarZona(MapView* map, const platform::GeoPoint& centro, double radioKm, ModoMapa modo)
{
    MapCircle circle;
    circle.center = centro;
    circle.radiusMetres = radioKm * 1000;
    circle.fill = QColor(0x21, 0x96, 0xF3, 51);
    circle.border = colorDeModo(modo);
    circle.borderWidth = modo == ModoMapa::moverRadio ? 3 : 2;
    map->setCircles({circle});
    map->setMarkers({{QStringLiteral("centro"), centro, kRojo, MapMarker::Glyph::Pin, 40}});
}

double zoomParaRadio(const MapView* map, const platform::GeoPoint& centro, double radioKm)
{
    // A 0.3 km zone is not hidden under the pin, a 20 km one still fits.
    constexpr double kMetrosPorPixelZoom0 = 156543.03392;  // 256-pixel tiles at the equator
    // A map not yet laid out has no useful width, so its size hint stands in for it.
    const QSize lado = map->size().isValid() && map->width() > 50 ? map->size() : map->sizeHint();
    const double pixeles = 0.3 * std::min(lado.width(), lado.height());
    // The floor of 50 m keeps a zero radius from dividing by zero.
    const double metros = std::max(radioKm, 0.05) * 1000.0;
    const double coseno = std::max(0.05, std::cos(centro.latitud * std::numbers::pi / 180.0));
    // At the equator, a 1 km radius on a 400 px square map aims at 120 px: log2(156543 * 120 /
    // 1000) is about 14.2, so zoom 14. Rounding down keeps the circle from coming out larger than
    // aimed at.
    const double zoom = std::log2(kMetrosPorPixelZoom0 * coseno * pixeles / metros);
    return std::clamp(std::floor(zoom), 3.0, 17.0);
}

double radioArrastrado(double radioKm, QPointF antes, QPointF ahora)
{
    // Screen y grows downwards, hence the minus: from y 300 to y 200 adds 0.5 km.
    return std::clamp(radioKm - (ahora.y() - antes.y()) / 200.0, kRadioMin, kRadioMax);
}

}  // namespace zonasel

ZonaMapaGestos::ZonaMapaGestos(MapView* map, QObject* parent) : QObject(parent), map_(map)
{
    using zonasel::ModoMapa;
    connect(map_, &MapView::tapped, this, [this](const platform::GeoPoint& p) {
        if (modo_ != ModoMapa::ajustarRadio)
            emit centroTocado(p);
    });
    connect(map_, &MapView::cameraChanged, this, [this](const platform::GeoPoint& c, double, bool byGesture) {
        // Camera moves made by the program are ignored, so recentring the map in code does not
        // come back as a new centre.
        if (modo_ == ModoMapa::moverRadio && byGesture)
            emit centroArrastrado(c);
    });
    connect(map_, &MapView::overlayDragged, this, [this](QPointF p) {
        if (modo_ != ModoMapa::ajustarRadio)
            return;
        // The first point of a drag only sets the start; each later one is measured from the point
        // before it, not from where the drag began.
        if (ultimo_)
            emit radioArrastrado(*ultimo_, p);
        ultimo_ = p;
    });
    connect(map_, &MapView::overlayReleased, this, [this] { ultimo_.reset(); });
}

void ZonaMapaGestos::setModo(zonasel::ModoMapa modo)
{
    modo_ = modo;
    // In the radius mode the map takes no gesture: vertical drags size the zone.
    map_->setInputLocked(modo == zonasel::ModoMapa::ajustarRadio);
    // A drag cut short by a mode change must not lend its last point to the next one.
    ultimo_.reset();
}

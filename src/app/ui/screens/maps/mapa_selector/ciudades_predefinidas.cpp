/*
 * Builds one clickable chip for each entry of a fixed table of cities. A click emits elegida()
 * with the city's name and coordinates and changes nothing else here.
 */
#include "screens/maps/mapa_selector/ciudades_predefinidas.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "widgets/app_icons.h"
#include "widgets/layout/flow_layout.h"

#include <QPushButton>

namespace {

struct CiudadPredefinida {
    const char* label;
    double latitud;
    double longitud;
};
// The order here is the order of the chips and of botones(). Coordinates are in degrees, with west
// negative, as in Madrid's -3.7038.
const CiudadPredefinida kCiudadesPredefinidas[] = {
    {"Gibraltar", 36.1408, -5.3536}, {"Madrid", 40.4168, -3.7038},   {"Barcelona", 41.3851, 2.1734},
    {"Alicante", 38.3452, -0.481},   {"Valencia", 39.4699, -0.3763}, {"Sevilla", 37.3891, -5.9845},
    {"Londres", 51.5074, -0.1278},   {"París", 48.8566, 2.3522},
};

}  // namespace

CiudadesPredefinidas::CiudadesPredefinidas(QWidget* parent) : QWidget(parent)
{
    auto* flow = new FlowLayout(this, 8);
    for (const CiudadPredefinida& c : kCiudadesPredefinidas) {
        // Labels are decoded as UTF-8 because of the accent in "París".
        auto* chip = new QPushButton(QString::fromUtf8(c.label));
        chip->setIcon(AppIcons::icon(AppIcon::pin, 16, zonasel::kAzul));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton{color:#1976D2;background:#E3F2FD;border:none;border-radius:14px;"
                           "padding:6px 12px;font-weight:600}"
                           "QPushButton:hover{background:#BBDEFB}"
                           "QPushButton:focus{outline:none;border:2px solid #1976D2}"));
        flow->addWidget(chip);
        botones_.append(chip);
        const QString label = QString::fromUtf8(c.label);
        const double lat = c.latitud, lon = c.longitud;
        // Name and position are captured by value, because the loop's reference c no longer exists
        // when the click comes.
        connect(chip, &QPushButton::clicked, this, [this, label, lat, lon] { emit elegida(label, lat, lon); });
    }
}

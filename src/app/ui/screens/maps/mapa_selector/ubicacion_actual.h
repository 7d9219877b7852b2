#pragma once

#include "platform/map/web_mercator.h"

#include <qcoro/qcorotask.h>

#include <optional>

class AppScreen;

// The device's position for the zone picker: asks for the permission and
// the position service, says on `screen` what is missing or failed, and
// what it is doing meanwhile. Nothing when no usable position came, or
// when the screen went while it waited.
QCoro::Task<std::optional<platform::GeoPoint>> ubicacionActualParaZona(AppScreen* screen);

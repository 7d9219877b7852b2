#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

// The work-zone picker of a company; closes with true when the zone on
// screen is the stored one.
struct MapaSelectorScreenArgs {
    static constexpr const char* route = Routes::mapaSelector;
    CompanyId empresaId;
    QString empresaNombre{};
};

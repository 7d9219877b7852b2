#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <optional>

// The company's positions with filters, opened from the worker list for one
// worker.
struct MapaUbicacionesAdminScreenArgs {
    static constexpr const char* route = Routes::mapaUbicacionesAdmin;
    CompanyId empresaId;
    QString empresaNombre{};
    // The worker filter at the start; none for every worker.
    std::optional<WorkerId> trabajadorId{};
};

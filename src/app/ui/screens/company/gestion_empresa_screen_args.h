#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

// The company hub, opened from a workspace card; closes with true when what
// it changed alters the workspace's companies.
struct GestionEmpresaScreenArgs {
    static constexpr const char* route = Routes::gestionEmpresa;
    CompanyId empresaId;
    QString empresaNombre{};
};

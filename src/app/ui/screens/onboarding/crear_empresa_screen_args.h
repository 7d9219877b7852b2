#pragma once

#include "navigation/route_names.h"

// The company creation; no arguments.
struct CrearEmpresaScreenArgs {
    static constexpr const char* route = Routes::crearEmpresa;
};

#pragma once

#include "navigation/route_names.h"

// The signed-in local account's password change; no arguments.
struct CambiarContrasenaScreenArgs {
    static constexpr const char* route = Routes::cambiarContrasena;
};

#pragma once

#include "models/trabajador_model.h"
#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <optional>

// The worker editor: a new worker of the company, an existing one, or the
// worker's own name and e-mail from his profile (`desdePerfilTrabajador`).
// Closes with true when it saved.
struct EditarTrabajadorScreenArgs {
    static constexpr const char* route = Routes::editarTrabajador;
    CompanyId empresaId;
    // None when creating.
    std::optional<TrabajadorModel> trabajador{};
    bool esCreacion = true;
    bool desdePerfilTrabajador = false;
};

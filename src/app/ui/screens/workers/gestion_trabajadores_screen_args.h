#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <functional>

// A company's workers, as a page of its own or as the workers tab of the
// company hub (`embedded`: no bar of its own).
struct GestionTrabajadoresScreenArgs {
    static constexpr const char* route = Routes::gestionTrabajadores;
    CompanyId empresaId;
    QString empresaNombre{};
    bool embedded = false;
    // A worker created from the list's own button, or deleted for good.
    std::function<void()> onTrabajadoresCambiados{};
};

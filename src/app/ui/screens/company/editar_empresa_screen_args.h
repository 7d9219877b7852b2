#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <functional>

// A company's settings, as a page of its own or as the settings tab of the
// company hub (`embedded`: no bar of its own).
struct EditarEmpresaScreenArgs {
    static constexpr const char* route = Routes::editarEmpresa;
    CompanyId empresaId;
    QString empresaNombre{};
    bool embedded = false;
    // A full save went through.
    std::function<void()> onGuardado{};
};

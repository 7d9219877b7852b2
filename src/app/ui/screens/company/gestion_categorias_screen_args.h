#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <functional>
#include <optional>

// A company's work categories, as a page of its own or as the categories tab
// of the company hub (`embedded`: no bar and no floating button; the hub
// offers "Nueva").
struct GestionCategoriasScreenArgs {
    static constexpr const char* route = Routes::gestionCategorias;
    // None: the categories of no company (the named route).
    std::optional<CompanyId> empresaId{};
    std::optional<QString> empresaNombre{};
    bool embedded = false;
    // A category created, changed, switched on or off, or deleted.
    std::function<void()> onCategoriasCambiadas{};
};

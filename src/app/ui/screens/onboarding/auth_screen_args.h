#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <optional>

// The administrator sign-in; a supervisor leaving a worker login names the
// company he came from.
struct AuthScreenArgs {
    static constexpr const char* route = Routes::adminSignIn;
    std::optional<CompanyId> empresaId{};
    std::optional<QString> empresaNombre{};
};

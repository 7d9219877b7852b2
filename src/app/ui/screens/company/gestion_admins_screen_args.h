#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <functional>

// A company's administrators and super users, as a page of its own or as the
// administrators tab of the company hub (`embedded`: no bar of its own).
struct GestionAdminsScreenArgs {
    static constexpr const char* route = Routes::gestionAdmins;
    CompanyId empresaId;
    bool embedded = false;
    // An administrator or super user added or removed, a promotion made or
    // cancelled.
    std::function<void()> onAdminsCambiados{};
};

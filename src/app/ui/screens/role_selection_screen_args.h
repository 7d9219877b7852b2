#pragma once

#include "navigation/route_names.h"

// The first choice between the worker and the administrator road; no arguments.
struct RoleSelectionScreenArgs {
    static constexpr const char* route = Routes::roleSelection;
};

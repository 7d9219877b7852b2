#pragma once

#include "navigation/route_names.h"

// The super administrator's own profile; no arguments.
struct SuperAdminProfileScreenArgs {
    static constexpr const char* route = Routes::superAdminProfile;
};

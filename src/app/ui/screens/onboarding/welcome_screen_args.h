#pragma once

#include "navigation/route_names.h"

// The administrator workspace; no arguments.
struct WelcomeScreenArgs {
    static constexpr const char* route = Routes::welcome;
};

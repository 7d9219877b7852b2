#pragma once

#include "navigation/route_names.h"

// Help and support; no arguments.
struct AyudaSoporteScreenArgs {
    static constexpr const char* route = Routes::ayudaSoporte;
};

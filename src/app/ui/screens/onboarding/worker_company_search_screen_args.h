#pragma once

#include "navigation/route_names.h"

// The worker's company search; no arguments.
struct WorkerCompanySearchScreenArgs {
    static constexpr const char* route = Routes::workerCompanySearch;
};

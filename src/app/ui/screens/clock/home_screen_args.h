#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <optional>

// The worker's home, opened by the first screen, the worker login and the
// company switch.
struct HomeScreenArgs {
    static constexpr const char* route = Routes::home;
    WorkerId workerId;
    // "Trabajador" when empty.
    QString workerName{};
    // None when the session has no company.
    std::optional<CompanyId> empresaId{};
};

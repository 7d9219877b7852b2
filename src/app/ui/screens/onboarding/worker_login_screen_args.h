#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

// A company's worker login, opened from the company search and after a PIN
// change.
struct WorkerLoginScreenArgs {
    static constexpr const char* route = Routes::workerLogin;
    CompanyId empresaId;
    QString empresaNombre{};
    bool fromWorkspace = false;
};

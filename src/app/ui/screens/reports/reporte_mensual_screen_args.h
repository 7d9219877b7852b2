#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>

#include <optional>

// One worker's report by payroll period: pushed from the worker list, or the
// second page of the worker's home (`embedded`: no back button, no warning).
struct ReporteMensualScreenArgs {
    static constexpr const char* route = Routes::reporteMensual;
    // None for a worker without a company: nothing to report.
    std::optional<CompanyId> empresaId{};
    WorkerId trabajadorId;
    // The account linked to the worker; his records may be stored under it.
    std::optional<AccountUid> trabajadorUid{};
    QString trabajadorNombre{};
    bool embedded = false;
    // Expected hours of a period.
    int objetivoMensual = 160;
};

#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QDate>
#include <QString>

#include <optional>

// The record review of one company, as a page or as the records tab of the
// company hub (`embedded`: no bar of its own).
struct GestionRegistrosScreenArgs {
    static constexpr const char* route = Routes::gestionRegistros;
    CompanyId empresaId;
    QString empresaNombre{};
    // The day shown first; today when none.
    std::optional<QDate> fecha{};
    bool embedded = false;
};

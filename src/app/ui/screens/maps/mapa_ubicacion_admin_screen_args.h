#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QDate>
#include <QString>

// A worker's clock positions of one day for administrators, opened from a
// record card of the record review.
struct MapaUbicacionAdminScreenArgs {
    static constexpr const char* route = Routes::mapaUbicacionAdmin;
    CompanyId empresaId;
    QString empresaNombre{};
    WorkerId trabajadorId;
    // The key the record the map was opened from is stored under.
    WorkerKey workerUid;
    QString workerName{};
    // The day shown first; today when invalid.
    QDate fecha{};
};

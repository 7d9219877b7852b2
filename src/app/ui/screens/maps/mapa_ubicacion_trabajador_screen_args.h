#pragma once

#include "navigation/route_names.h"
#include "utils/identity_types.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The time record a map shows in detail: its id, times and the coordinates
// it carries itself.
struct MapaRegistroDetalle {
    // Empty: the map shows the whole day.
    QString id{};
    QString horaEntrada{};
    QString horaSalida{};
    std::optional<double> entradaLatitud{};
    std::optional<double> entradaLongitud{};
    std::optional<double> salidaLatitud{};
    std::optional<double> salidaLongitud{};

    // A report row's record: each coordinate under its short or long key
    // ("entradaLat" or "entradaLatitud"...), the first that holds a number
    // other than 0; a 0 counts as absent.
    static MapaRegistroDetalle fromRow(const QVariantMap& row);
};

// One worker's clock positions of a day, or the points of one record; opened
// from a record row of the monthly report.
struct MapaUbicacionTrabajadorScreenArgs {
    static constexpr const char* route = Routes::mapaUbicacionTrabajador;
    CompanyId empresaId;
    WorkerId trabajadorId;
    // The key the record is stored under.
    WorkerKey workerUid;
    QString trabajadorNombre{};
    // "yyyy-MM-dd"; empty when the row has none.
    QString fecha{};
    MapaRegistroDetalle registro{};
};

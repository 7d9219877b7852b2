/*
 * Puts one worker's record on the map, or the day's stored positions when the record yields no
 * points. The constructor hands the base screen a loader that holds its own copy of the arguments.
 * The loader tries puntosDelRegistro first, which needs no request, and asks
 * UbicacionesMapaService only when that list is empty. fromRow prepares the record from a report
 * row, and a coordinate it leaves unset later removes the point that needs it.
 */
#include "screens/maps/mapa_ubicacion_trabajador_screen.h"

#include "navigation/app_routes.h"
#include "services/ubicaciones_mapa_service.h"
#include "utils/ubicacion_tipo.h"

#include <initializer_list>

namespace {

std::optional<double> coordenadaDeFila(const QVariantMap& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QVariant v = row.value(QLatin1String(key));
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            if (v.toDouble() != 0)
                return v.toDouble();
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

// Not a coroutine lambda: the screen may close while the load runs, and the
// arguments must live in the coroutine's own frame.
QCoro::Task<QList<QVariantMap>> cargarPosicionesTrabajador(MapaUbicacionTrabajadorScreenArgs args)
{
    const QList<QVariantMap> puntos = MapaUbicacionTrabajadorScreen::puntosDelRegistro(args);
    if (!puntos.isEmpty())
        co_return puntos;
    co_return co_await UbicacionesMapaService::deTrabajador(args.empresaId.value(), args.trabajadorId.value(),
                                                            args.workerUid.value(), args.fecha);
}

}  // namespace

MapaRegistroDetalle MapaRegistroDetalle::fromRow(const QVariantMap& row)
{
    MapaRegistroDetalle r;
    r.id = row.value(QStringLiteral("id")).toString();
    r.horaEntrada = row.value(QStringLiteral("horaEntrada")).toString();
    r.horaSalida = row.value(QStringLiteral("horaSalida")).toString();
    r.entradaLatitud = coordenadaDeFila(row, {"entradaLat", "entradaLatitud"});
    r.entradaLongitud = coordenadaDeFila(row, {"entradaLon", "entradaLongitud"});
    r.salidaLatitud = coordenadaDeFila(row, {"salidaLat", "salidaLatitud"});
    r.salidaLongitud = coordenadaDeFila(row, {"salidaLon", "salidaLongitud"});
    return r;
}

QList<QVariantMap> MapaUbicacionTrabajadorScreen::puntosDelRegistro(const MapaUbicacionTrabajadorScreenArgs& args)
{
    const MapaRegistroDetalle& r = args.registro;
    // An id of blanks alone counts as empty, and the trimmed form is the one written into the
    // points.
    const QString id = r.id.trimmed();
    QList<QVariantMap> puntos;
    if (id.isEmpty())
        return puntos;
    // The prefix keeps the two points of one record apart: record "a1" gives the ids
    // "detalle-entrada-a1" and "detalle-salida-a1", while both carry registroId "a1".
    const auto punto = [&](const char* prefijo, const QString& tipo, const QString& hora, double lat, double lon) {
        return QVariantMap{{QStringLiteral("id"), QLatin1String(prefijo) + id},
                           {QStringLiteral("registroId"), id},
                           {QStringLiteral("workerUid"), args.workerUid.value()},
                           {QStringLiteral("tipo"), tipo},
                           {QStringLiteral("hora"), hora},
                           {QStringLiteral("latitud"), lat},
                           {QStringLiteral("longitud"), lon},
                           {QStringLiteral("fecha"), args.fecha}};
    };
    // Testing both optionals is what permits the dereferences. Entry and exit are judged
    // separately, so a record still without an exit gives one point, and the entry comes first
    // when both exist.
    if (r.entradaLatitud && r.entradaLongitud)
        puntos.append(
            punto("detalle-entrada-", UbicacionTipo::inicio, r.horaEntrada, *r.entradaLatitud, *r.entradaLongitud));
    if (r.salidaLatitud && r.salidaLongitud)
        puntos.append(punto("detalle-salida-", UbicacionTipo::fin, r.horaSalida, *r.salidaLatitud, *r.salidaLongitud));
    return puntos;
}

MapaUbicacionTrabajadorScreen::MapaUbicacionTrabajadorScreen(const MapaUbicacionTrabajadorScreenArgs& args,
                                                             QWidget* parent)
    : MapaPosicionesScreen(Tipo::trabajador, args.fecha, args.registro.id, 0.55, parent)
{
    setAccessibleDescription(args.trabajadorNombre);
    // The loader copies args because it can run after the caller's reference has ended.
    cargar([args]() { return cargarPosicionesTrabajador(args); });
}

KALVENTO_ROUTE(MapaUbicacionTrabajadorScreenArgs,
               [](const MapaUbicacionTrabajadorScreenArgs& args) { return new MapaUbicacionTrabajadorScreen(args); });

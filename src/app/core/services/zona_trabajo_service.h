#pragma once

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

// A company's work zone as the zone picker reads and writes it.
class ZonaTrabajoService {
public:
    ZonaTrabajoService() = delete;

    // A radius above this is no work zone but a typing slip; the picker's
    // slider stops at 20 km, typed values may go further up to here.
    static constexpr double kRadioMaximoKm = 500.0;

    struct Configuracion {
        bool existe = false;           // the company document exists
        QString zonaTrabajo;           // "Zona principal" when absent
        double latitud = 36.1408;
        double longitud = -5.3536;
        double radioKm = 7.0;
        QString logoLightUrl;
        QString logoDarkUrl;
    };

    // The zone of a company; "permission-denied" for whoever may not edit its
    // settings; TypeError-like AppException for a key of the wrong type.
    static QCoro::Task<Configuracion> cargar(QString empresaId);
    // Active workers of the company (0 when the count fails).
    static QCoro::Task<int> contarTrabajadoresActivos(QString empresaId);

    // The text of a number field as a number: "," read as ".", blanks
    // ignored; nothing for text that is not a finite number.
    static std::optional<double> parseNumero(const QString& text);
    // Empty when the values make a zone, else the sentence saying why not.
    static UserText validar(double latitud, double longitud, double radioKm);

    // Updates the zone of an existing company (fails when it does not
    // exist) and forgets the location service's cached copy, so the next
    // clock event is tested against the new zone. Refuses invalid values and
    // callers without the right to edit company settings; nothing is written
    // then.
    static QCoro::Task<> guardar(QString empresaId, QString zonaTrabajo, double latitud, double longitud,
                                 double radioKm);
};

#pragma once

#include "models/registro_estado.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One time record of one worker in one company, as read from its document.
// Read-only: changes make a copy, and each writer writes its own keys.
class RegistroModel {
public:
    QString id;
    QString workerUid;
    QString empresaId;
    QString fecha;
    QString horaEntrada;
    std::optional<QString> horaSalida;
    std::optional<double> entradaLatitud;
    std::optional<double> entradaLongitud;
    std::optional<double> salidaLatitud;
    std::optional<double> salidaLongitud;
    double horasTrabajadas = 0.0;
    double horasReales = 0.0;
    double horasExtras = 0.0;
    bool fueraDeZona = false;
    // An event of the record was taken without a position ("sinUbicacion"):
    // the zone rule could not judge it, so it waits for a person.
    bool sinUbicacion = false;
    // Where each event's position came from ("sistema", "nmea", or "fija"
    // for the place an owner set for a kiosk device); none without one.
    std::optional<QString> entradaFuenteUbicacion;
    std::optional<QString> salidaFuenteUbicacion;
    QString syncStatus = QStringLiteral("synced");
    bool syncPendiente = false;
    std::optional<QDateTime> fechaSyncPendiente;
    std::optional<QDateTime> fechaUltimaSync;
    RegistroEstado estado = RegistroEstado::pendiente;
    std::optional<QString> notas;
    std::optional<QString> aprobadoPor;
    std::optional<QDateTime> fechaAprobacion;
    std::optional<QString> rechazadoPor;
    std::optional<QDateTime> fechaRechazo;
    std::optional<QString> editadoPor;
    std::optional<QDateTime> fechaEdicion;
    std::optional<QString> motivoEdicion;
    bool aprobacionMasiva = false;
    std::optional<QString> aprobadoDesde;
    std::optional<QString> createdByRole;
    bool isTestRecord = false;
    std::optional<QString> sourceType;
    QDateTime timestamp;
    qint64 version = 1;

    // Throws TypeError when a present value has the wrong kind.
    static RegistroModel fromMap(const QString& id, const QVariantMap& data);

    RegistroModel copyWith(std::optional<QString> empresaId = std::nullopt,
                           std::optional<double> horasTrabajadas = std::nullopt,
                           std::optional<double> horasReales = std::nullopt,
                           std::optional<double> horasExtras = std::nullopt) const;

    // Only approved and edited records count in totals.
    static bool cuentaEnResumenEstado(RegistroEstado estado);
    bool cuentaEnResumen() const
    {
        return cuentaEnResumenEstado(estado);
    }
    // Test, seed and administrators' internal records, and records missing
    // their worker, day or entry time: they never count.
    bool esRegistroInternoNoComputable() const;
    bool cuentaEnReporte() const
    {
        return cuentaEnResumen() && !esRegistroInternoNoComputable();
    }

    // A copy with worked, real and overtime hours derived from the entry and
    // exit times (whole minutes); the record itself when they cannot be read.
    // An exit earlier than the entry is a shift that ended after midnight.
    RegistroModel calcularHoras() const;

    // Minutes from an entry to an exit time of day ("H:mm[:ss]"), counting an
    // exit before the entry as the next day; nothing when either is unreadable.
    static std::optional<int> minutosEntre(const QString& horaEntrada, const QString& horaSalida);
};

#pragma once

#include "models/field_list.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentReference;
}  // namespace cloud

// The one place that decides which keys of a time record change with its
// approval state. The builders are pure; writers apply their maps (a plain
// set at clock-in, updates otherwise). Null values clear their keys.
class RegistroService {
public:
    // Records approved per transaction by the bulk approval, well below the
    // store's write limit per commit.
    static constexpr int kBulkChunkSize = 400;

    // The default database when none is given.
    explicit RegistroService(std::shared_ptr<cloud::Database> db = {});

    // "aprobado" by the zone rule inside the zone, else "pendiente"; always
    // the same ten keys, clearing earlier approval, rejection and edit marks.
    // A record whose position is unknown is never inside any zone: the rule
    // leaves it "pendiente" for a person to judge.
    static FieldList buildEstadoInicialData(bool fueraDeZona, bool sinUbicacion = false);

    static FieldList buildAprobacionData(const QString& accionManualDesde, const QString& aprobadoDesde,
                                         const QString& aprobadoPor, const QString& estadoAnterior,
                                         const QString& motivoCambioEstado, bool aprobacionMasiva = false);

    static FieldList buildRechazoData(const QString& estadoAnterior, const QString& motivo,
                                      const QString& rechazadoPor);

    static FieldList buildEdicionData(const QString& editadoPor, const std::optional<QString>& estadoAnterior,
                                      const QString& horaEntrada, const QString& horaSalida, bool minimoAplicado,
                                      double horasTrabajadas, double horasReales, const QString& nota);

    // A clock time typed as "H:mm" or "H:mm:ss" (hours 0-23, minutes and
    // seconds 0-59) written as "HH:mm:ss"; none for anything else.
    static std::optional<QString> normalizarHora(const QString& texto);

    // Hours worked between two clock times of one day, counted in whole
    // minutes; none when either is unreadable or the exit is not after the
    // entry.
    static std::optional<double> calcularHorasReales(const QString& horaEntrada, const QString& horaSalida);

    // Billed and worked hours of a stretch: billing rounding, then the
    // worker's minimum (when above 0) when the rounded hours fall below it.
    struct Horas {
        double horasTrabajadas = 0;  // billed
        double horasReales = 0;  // worked
        bool minimoAplicado = false;
    };
    static Horas horasFacturables(double horasReales, double minimoHoras);

    // Approves one record of the company (canApproveRecords). A rejected
    // record gets its hours back from its stored times and `minimoHoras`, as
    // its rejection set them to 0. `motivo` is the state change reason shown
    // in the history. Raises "not-found" for a missing record.
    QCoro::Task<> aprobarRegistro(QString empresaId, QString registroId, QString motivo, double minimoHoras = 0);

    // Rejects one record (canApproveRecords) with a reason; the worker's own
    // note stays as it was.
    QCoro::Task<> rechazarRegistro(QString empresaId, QString registroId, QString motivo);

    // Corrects the entry and exit of one record (canEditRecords): times
    // validated and stored as "HH:mm:ss", hours recomputed, state "editado".
    // Unreadable times or an exit not a minute after the entry raise
    // "invalid-argument" (revisaHoraEntradaSalida), writing nothing.
    QCoro::Task<Horas> corregirHoras(QString empresaId, QString registroId, QString horaEntrada, QString horaSalida,
                                     QString notas, double minimoHoras);

    // Approves the worker's records of the company from `fechaInicio` to
    // `fechaFin` (inclusive, "yyyy-MM-dd") that are still "pendiente" when the
    // approval commits: a record another administrator rejected or edited in
    // between is left alone. Needs canBulkApproveRecords in the company
    // (AppException "permission-denied", nothing written); "aprobadoPor" is
    // the acting identity (account uid, or "worker:{id}" for a supervisor's
    // worker session). Returns how many records it approved. Commits in
    // transactions of at most kBulkChunkSize records; a failure raises the
    // store's error, and chunks committed before it stay approved.
    QCoro::Task<int> aprobarPendientesPorTrabajador(QString empresaId, QString fechaFin, QString fechaInicio,
                                                    QStringList workerKeys);
    // How many records the same call would approve now: those stored as
    // "pendiente" for one of the keys in the range. Needs the same right.
    QCoro::Task<int> contarPendientesPorTrabajador(QString empresaId, QString fechaFin, QString fechaInicio,
                                                   QStringList workerKeys);

private:
    friend struct RegistroServiceTestAccess;

    // The two steps of the bulk approval. The first finds the candidates by
    // query; the second approves those still pending for one of the keys when
    // it commits.
    QCoro::Task<QList<cloud::DocumentReference>> pendientesDelTrabajador(CompanyId empresa, QString fechaFin,
                                                                         QString fechaInicio, QStringList workerKeys);
    QCoro::Task<int> aprobarSiSiguenPendientes(QString aprobadoPor, QList<cloud::DocumentReference> candidatos,
                                               QStringList workerKeys);

    std::shared_ptr<cloud::Database> db_;
};

#pragma once

#include "errors/app_exception.h"
#include "models/registro_model.h"
#include "models/trabajador_model.h"
#include "platform/geolocation/geolocation.h"
#include "services/access_policy.h"
#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
class ListenerRegistration;
class Transaction;
}  // namespace cloud
namespace platform {
class Connectivity;
}
class RegistroSyncService;

struct HomeActiveRegistroData {
    RegistroModel registro;
    std::optional<QDateTime> inicio;
    QString transcurrido;
};

struct HomeSummaryData {
    double horasHoy = 0;
    double horasMes = 0;
    QSet<int> diasTrabajados;
    QSet<int> diasFueraZona;
};

struct HomeRegistroEntradaResult {
    RegistroModel registro;
    QDateTime timestamp;
};

struct HomeRegistroSalidaResult {
    QDateTime timestamp;
    // The exit waits on the device to be sent when the data server answers.
    bool pendiente = false;
};

struct HomeWorkerData {
    QString nombre;
    QString categoria;
    std::optional<QString> fotoUrl;
};

struct HomeEmpresaData {
    QString nombre;
    QString zonaTrabajo;
    std::optional<QString> colorHex;
};

// The work zone of a company as the home screen judges it. `enZona` is none
// when the company names no zone (or cannot be read): such a company is never
// measured against a made-up place, and its clock events stay pending.
struct HomeZonaEstado {
    std::optional<bool> enZona;
    std::optional<double> distanciaKm;
    // The company could not be read (its data server does not answer) and
    // this device never learnt its zone: nothing says the company has none.
    bool sinConexion = false;
};

// The data service of the worker's home screen and the one writer of clock
// events: the record, its position sample and the offline queue. Every
// operation reads or writes the store; errors reach the caller.
//
// A clock event is taken offline when the data engine does not answer
// ("unavailable"), whatever the device's network says: it is then written
// without reading anything, with what this device last read (the worker, the
// open record, the company's zone), as writes the engine keeps on the device
// and delivers once when the server answers again, together with its entry
// in the offline queue.
class HomeScreenController {
public:
    using Position = platform::PositionSample;

    static const UserText kNoHayJornadaActiva;
    static const UserText kJornadaYaAbierta;
    // Marker of a worker's open shift, one per worker and company, read and
    // written in the clock-in transaction so two devices cannot both open one.
    static inline const QString kTurnosAbiertos = QStringLiteral("turnosAbiertos");
    // Why a record taken offline waits for a person although it has a
    // position: the device never learnt its company's zone
    // ("motivoPendiente").
    static inline const QString kMotivoZonaDesconocida = QStringLiteral("zonaDesconocidaSinConexion");

    // The registered database and connectivity when none are given.
    explicit HomeScreenController(std::shared_ptr<cloud::Database> db = {},
                                  std::shared_ptr<platform::Connectivity> connectivity = {});
    ~HomeScreenController();

    QCoro::Task<HomeRegistroEntradaResult> registrarEntrada(CompanyId empresa, bool fueraDeZona,
                                                            std::optional<Position> posicion, WorkerId worker);
    // "Identificador no válido" when the open record's id is none.
    QCoro::Task<HomeRegistroSalidaResult> registrarSalida(CompanyId empresa, bool fueraDeZona,
                                                          std::optional<Position> posicion,
                                                          RegistroModel registroActivo, WorkerId worker);
    // Reads of one worker's open shift, month and document: the worker
    // himself, or an identity that may see the company's records (the shift
    // and the month) or workers (the document). The model never carries
    // the stored PIN.
    QCoro::Task<std::optional<HomeActiveRegistroData>> fetchActiveRegistro(CompanyId empresa, WorkerId worker);
    QCoro::Task<HomeSummaryData> fetchResumenHoras(CompanyId empresa, WorkerId worker);
    // The worker's own records of one day, earliest entry first, whatever
    // their state.
    QCoro::Task<QList<RegistroModel>> fetchRegistrosDelDia(CompanyId empresa, WorkerId worker, QDate dia);
    QCoro::Task<std::optional<HomeWorkerData>> fetchWorker(CompanyId empresa, WorkerId worker);
    QCoro::Task<std::optional<HomeEmpresaData>> fetchEmpresa(CompanyId empresa);
    QCoro::Task<std::optional<TrabajadorModel>> fetchTrabajadorModel(CompanyId empresa, WorkerId worker);
    // The first company the session's account can see where the worker has
    // an active document.
    QCoro::Task<std::optional<CompanyId>> findEmpresaIdByWorker(WorkerId worker);
    QCoro::Task<> flushPendingSync();

    // The zone state of a position for a company: none for a company without
    // "latitud_centro", "longitud_centro" and a positive "radio_km", or one
    // that cannot be read. While its data server does not answer, the zone
    // this device last read (kept in its preferences) is used, and
    // `sinConexion` says when it never read one.
    QCoro::Task<HomeZonaEstado> estadoZona(CompanyId empresa, double latitud, double longitud);

    // Watches the record's document: `onChange` gets its data whenever it
    // changes and exists. Stops when the returned registration goes. Only
    // the worker's own record, unless the acting identity may see the
    // company's records ("permission-denied" otherwise).
    QCoro::Task<std::unique_ptr<cloud::ListenerRegistration>> vigilarRegistro(
        CompanyId empresa, WorkerId worker, RecordId registro, std::function<void(const QVariantMap&)> onChange);

    // Elapsed text: whole hours with at least two digits, then minutes and
    // seconds; "123:04:05" is possible, a negative span is 00:00:00.
    static QString formatearDuracion(qint64 milliseconds);
    // "fecha" and "horaEntrada" as a local date-time, or none.
    static std::optional<QDateTime> _parseFechaHoraEntrada(const QString& fecha, const QString& horaEntrada);
    // The end of a closed record: its day and exit time, the next day when the
    // exit is earlier than the entry (a shift past midnight).
    static std::optional<QDateTime> finDeRegistro(const QVariantMap& data);
    // Whether the record's state is still the one the zone rule set: no
    // person approved, rejected or edited it.
    static bool estadoEsDeReglaDeZona(const QVariantMap& data);
    // "#RRGGBB" or "AARRGGBB" as ARGB; the brand violet when not hexadecimal.
    static quint32 hexToColor(const QString& hex);

private:
    // The worker document of an operation: found by identity, or, with the
    // data server away, as this controller last found it for (company, worker
    // id); the id asked for, without data, when there is none.
    struct Trabajador {
        WorkerId docId;
        std::optional<QVariantMap> datos;  // the worker document, when found
    };
    QCoro::Task<Trabajador> _trabajador(CompanyId empresa, WorkerId worker, access_rules::Actor cuenta,
                                        bool sinServidor = false);
    QCoro::Task<std::optional<cloud::DocumentSnapshot>> _buscarTrabajadorActivo(CompanyId empresa, WorkerId worker,
                                                                               access_rules::Actor cuenta);
    // What an operation on one worker's data reaches: his document and the
    // ids his records carry. Raises "permission-denied" unless the acting
    // identity is that worker or, for a read, holds the right to see the
    // company's records (`registros`) or workers (`documento`); a clock event
    // (`propia`) is the worker's own alone.
    enum class Lectura { registros, documento, propia };
    struct Alcance {
        Trabajador trabajador;
        QStringList claves;
    };
    QCoro::Task<Alcance> _alcance(AccessPolicy::Facts access, WorkerId worker, Lectura lectura,
                                  bool sinServidor = false);
    // The same, for a worker document the operation has read.
    static Alcance _alcanceDe(const AccessPolicy::Facts& access, Trabajador trabajador, Lectura lectura);
    // The latest open record carrying one of `claves`.
    QCoro::Task<std::optional<cloud::DocumentSnapshot>> _registroAbierto(CompanyId empresa, QStringList claves);
    static double _hoursForHomeSummary(const QVariantMap& data);
    // How a clock event reaches the store: read and written in a transaction
    // with the sync fields by the connection, or, with the data server away,
    // written without reading (see the class comment).
    enum class Via { enLinea, colaLocal, sinServidor };
    struct Evento {
        CompanyId empresa;
        bool fueraDeZona = false;
        std::optional<Position> posicion;
        WorkerId worker;
        QDateTime now;
        RecordId registro;
        QString ubicacionId;
    };
    // `facts`: the event's, gathered by its first attempt.
    QCoro::Task<HomeRegistroEntradaResult> _entrada(Evento e, std::optional<AccessPolicy::Facts>* facts, Via via);
    QCoro::Task<HomeRegistroSalidaResult> _salida(Evento e, AccessPolicy::Facts access, RegistroModel registroActivo,
                                                  Via via);

    std::shared_ptr<cloud::Database> db_;
    std::unique_ptr<RegistroSyncService> sync_;
    QHash<QString, Trabajador> trabajadores_;
    // The open records this controller wrote or read, by id.
    QHash<QString, QVariantMap> abiertos_;
};

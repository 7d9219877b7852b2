#pragma once

#include "errors/app_exception.h"
#include "models/registro_model.h"
#include "models/trabajador_model.h"
#include "platform/geolocation/geolocation.h"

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

    QCoro::Task<HomeRegistroEntradaResult> registrarEntrada(QString empresaId, bool fueraDeZona,
                                                            std::optional<Position> posicion, QString workerId);
    QCoro::Task<HomeRegistroSalidaResult> registrarSalida(QString empresaId, bool fueraDeZona,
                                                          std::optional<Position> posicion,
                                                          RegistroModel registroActivo, QString workerId);
    // Reads of one worker's open shift, month and document: the worker
    // himself, or an identity that may see the company's records (the shift
    // and the month) or workers (the document). The model never carries
    // the stored PIN.
    QCoro::Task<std::optional<HomeActiveRegistroData>> fetchActiveRegistro(QString empresaId, QString workerId);
    QCoro::Task<HomeSummaryData> fetchResumenHoras(QString empresaId, QString workerId);
    // The worker's own records of one day, earliest entry first, whatever
    // their state.
    QCoro::Task<QList<RegistroModel>> fetchRegistrosDelDia(QString empresaId, QString workerId, QDate dia);
    QCoro::Task<std::optional<HomeWorkerData>> fetchWorker(QString empresaId, QString workerId);
    QCoro::Task<std::optional<HomeEmpresaData>> fetchEmpresa(QString empresaId);
    QCoro::Task<std::optional<TrabajadorModel>> fetchTrabajadorModel(QString empresaId, QString workerId);
    QCoro::Task<std::optional<QString>> findEmpresaIdByWorker(QString workerId);
    QCoro::Task<> flushPendingSync();

    // The zone state of a position for a company: none for a company without
    // "latitud_centro", "longitud_centro" and a positive "radio_km", or one
    // that cannot be read. While its data server does not answer, the zone
    // this device last read (kept in its preferences) is used, and
    // `sinConexion` says when it never read one.
    QCoro::Task<HomeZonaEstado> estadoZona(QString empresaId, double latitud, double longitud);

    // Watches the record's document: `onChange` gets its data whenever it
    // changes and exists. Stops when the returned registration goes. Only
    // the worker's own record, unless the acting identity may see the
    // company's records ("permission-denied" otherwise).
    QCoro::Task<std::unique_ptr<cloud::ListenerRegistration>> vigilarRegistro(
        QString empresaId, QString workerId, QString registroId, std::function<void(const QVariantMap&)> onChange);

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

    QStringList _buildWorkerLookupKeys(const QString& workerId) const;

private:
    // What a read of one worker's data reaches: his document, the ids his
    // records carry and whether the acting identity is that worker. Raises
    // "permission-denied" unless it is him or the identity holds the right
    // to see the company's records (or, for `documento`, its workers).
    enum class Lectura { registros, documento };
    struct Alcance {
        QString docId;  // the worker document's id, else the id asked for
        std::optional<QVariantMap> datos;  // the worker document, when found
        QStringList claves;
    };
    QCoro::Task<Alcance> _alcance(QString empresaId, QString workerId, Lectura lectura);
    QCoro::Task<std::optional<cloud::DocumentSnapshot>> _fetchActiveWorkerDocByIdentity(QString empresaId,
                                                                                        QString workerId);
    QCoro::Task<std::optional<cloud::DocumentSnapshot>> _buscarTrabajadorActivo(QString empresaId, QString workerId);
    static double _hoursForHomeSummary(const QVariantMap& data);
    // How a clock event reaches the store: read and written in a transaction
    // with the sync fields by the connection, or, with the data server away,
    // written without reading (see the class comment).
    enum class Via { enLinea, colaLocal, sinServidor };
    struct Evento {
        QString empresaId;
        bool fueraDeZona = false;
        std::optional<Position> posicion;
        QString workerId;
        QDateTime now;
        QString registroId;
        QString ubicacionId;
    };
    QCoro::Task<HomeRegistroEntradaResult> _entrada(Evento e, Via via);
    QCoro::Task<HomeRegistroSalidaResult> _salida(Evento e, RegistroModel registroActivo, Via via);
    // The worker document of an event: found by identity, or, offline, as
    // this controller last found it for (company, worker id); the id asked
    // for, without data, when there is none.
    struct TrabajadorConocido {
        QString docId;
        std::optional<QVariantMap> datos;
    };
    QCoro::Task<TrabajadorConocido> _trabajadorDelEvento(QString empresaId, QString workerId, bool sinServidor);

    std::shared_ptr<cloud::Database> db_;
    std::unique_ptr<RegistroSyncService> sync_;
    QHash<QString, TrabajadorConocido> trabajadores_;
    // The open records this controller wrote or read, by id.
    QHash<QString, QVariantMap> abiertos_;
};

#pragma once

#include "models/trabajador_model.h"
#include "services/company_permissions.h"
#include "utils/identity_types.h"

#include "platform/store/listener_registration.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace cloud {
class Database;
class StoreError;
}  // namespace cloud

// The reads of the record review: who may do what there, the company's
// colour and workers, the live records of one day and the states of each day
// of a month. Each asks the access policy for canViewRecords first.
class RegistroReviewService {
public:
    explicit RegistroReviewService(std::shared_ptr<cloud::Database> db = {});

    struct Contexto {
        CompanyPermissions permisos;
        QString colorHex;  // empty when the company has none
        QList<TrabajadorModel> trabajadores;  // active and inactive, in store order
    };

    struct Fila {
        QString id;
        QVariantMap data;
        // The state as the review counts it ("pendiente" for one it does not
        // know), read with the rows; empty in a row made elsewhere.
        QString estado{};
    };
    using FilasListener = std::function<void(const QList<Fila>&)>;
    using ErrorListener = std::function<void(const cloud::StoreError&)>;

    // The review's opening: the context and the live records of `fecha`
    // ("yyyy-MM-dd", as escucharDia), on one answer of the access policy.
    struct Apertura {
        Contexto contexto;
        cloud::ListenerRegistration dia;
    };
    QCoro::Task<Apertura> abrirDia(QString empresaId, QString fecha, FilasListener onFilas, ErrorListener onError);
    // The records of `fecha` ("yyyy-MM-dd"), now and after every change.
    QCoro::Task<cloud::ListenerRegistration> escucharDia(QString empresaId, QString fecha, FilasListener onFilas,
                                                         ErrorListener onError);

    // Per day of the month ("yyyy-MM-dd"), how many records are in each state.
    QCoro::Task<QHash<QString, QHash<QString, int>>> estadosDelMes(QString empresaId, int year, int month);

    // The same counts one day at a time, from the first day of the month:
    // `onDia` gets each day ("yyyy-MM-dd") with its counts (empty for a day
    // without records) and answers whether to go on. The rights are asked
    // once; the event loop runs between days, so the month of a busy company
    // never holds a frame, and the counts are counted by the store instead
    // of decoding every record.
    using DiaListener = std::function<bool(const QString& fecha, const QHash<QString, int>& estados)>;
    // With `workerKeys`, only the records stored under one of them count.
    QCoro::Task<> estadosPorDia(QString empresaId, int year, int month, DiaListener onDia, QStringList workerKeys = {});

    // The worker a record belongs to: the first active worker whose keys
    // match, else the first inactive one (shown as inactive); none for a
    // record of no worker at all (an administrator's).
    static const TrabajadorModel* trabajadorDe(const QString& workerUid, const QList<TrabajadorModel>& trabajadores);
    // The same answer for every key at once, for a list of many records:
    // each key a record may be stored under, to its worker in `trabajadores`
    // (which must outlive the index and stay unchanged).
    static QHash<QString, const TrabajadorModel*> trabajadoresPorClave(const QList<TrabajadorModel>& trabajadores);

private:
    // The live list of a day, once the caller has been allowed to read it.
    static cloud::ListenerRegistration escucharDiaPermitido(const std::shared_ptr<cloud::Database>& db,
                                                            const CompanyId& empresa, const QString& fecha,
                                                            FilasListener onFilas, ErrorListener onError);

    std::shared_ptr<cloud::Database> db_;
};

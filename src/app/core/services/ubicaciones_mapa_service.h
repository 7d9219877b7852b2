#pragma once

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>

// The clock positions the maps show, read from "empresas/{id}/ubicaciones"
// as position entries (see UbicacionMapUtils). A worker reads his own; every
// other reader needs the right to see the company's records.
class UbicacionesMapaService {
public:
    UbicacionesMapaService() = delete;

    // One worker's positions of a day (the worker found by his document id
    // or his uid), sorted by time.
    static QCoro::Task<QList<QVariantMap>> deTrabajador(QString empresaId, QString trabajadorId, QString workerUid,
                                                        QString fecha);
    // Every position of the company on a day, sorted by time.
    static QCoro::Task<QList<QVariantMap>> deEmpresa(QString empresaId, QString fecha);

    // The company's positions from a day on (every day without one), of one
    // worker when `trabajadorId` is given (found by his document id and, while
    // he is active, his uid) and of one type ("todos", "INICIO" or "FIN"),
    // newest first.
    static QCoro::Task<QList<QVariantMap>> deEmpresaFiltradas(QString empresaId, QString trabajadorId, QDate desde,
                                                              QString tipo);

    // A stored position document as a position entry.
    static QVariantMap entradaDe(const QString& id, const QVariantMap& data);
};

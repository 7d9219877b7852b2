#pragma once

#include <QDateTime>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A worker's document in one company. All of a worker's documents share one
// id and are kept as copies; `pin` holds the stored PIN value (see PinHasher)
// and is never shown or logged.
class TrabajadorModel {
public:
    QString id;
    QString uid;
    QString nombre;
    QString categoria;
    QString pin;
    bool activo = true;
    std::optional<QString> fotoUrl;
    QString creadoPor;
    QDateTime fechaCreacion;
    QStringList empresasAsignadas;
    std::optional<QVariantMap> config;
    double minimoHoras = 0.0;
    QMap<QString, QString> categoriaIdPorEmpresa;
    QMap<QString, QString> categoriaPorEmpresa;
    int sortOrder = 0;

    // Throws TypeError when a present value has the wrong kind.
    static TrabajadorModel fromMap(const QString& id, const QVariantMap& data);
    // The same for one of many workers read together: one stored without a
    // creation date takes `leidoEn`, the instant they were read, rather than
    // a reading of the clock of its own.
    static TrabajadorModel fromMap(const QString& id, const QVariantMap& data, const QDateTime& leidoEn);
    // A blank worker for the editor, active, created now.
    static TrabajadorModel empty();

    TrabajadorModel copyWith(std::optional<QString> pin = std::nullopt,
                             std::optional<std::optional<QString>> fotoUrl = std::nullopt,
                             std::optional<QStringList> empresasAsignadas = std::nullopt,
                             std::optional<int> sortOrder = std::nullopt) const;

    bool tieneFoto() const
    {
        return fotoUrl && !fotoUrl->isEmpty();
    }
    std::optional<QString> categoriaIdParaEmpresa(const QString& empresaId) const;
    // The company's own category when the map names the company (even as
    // ""), else the worker's global category.
    QString categoriaParaEmpresa(const QString& empresaId) const;
};

Q_DECLARE_METATYPE(TrabajadorModel)

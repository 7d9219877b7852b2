#pragma once

#include "errors/app_exception.h"
#include "models/categoria_empresa.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class Query;
}  // namespace cloud

// The work categories of one company (or of the top-level collection).
// Every write needs the right to manage categories in that company; the
// top-level collection belongs to no company and is the super
// administrator's (AccessPolicy::isSuperAdministrator). A refusal raises
// AppException "permission-denied" and writes nothing.
class CategoriaService {
public:
    static const UserText kSinPermiso;

    explicit CategoriaService(std::optional<QString> empresaId, std::shared_ptr<cloud::Database> db = {});

    const QString& path() const
    {
        return path_;
    }
    // The whole collection, unfiltered: sorting is done on the device.
    cloud::Query query() const;

    // Whether the acting identity may manage these categories (for screens).
    QCoro::Task<bool> puedeGestionar() const;

    // Writes the twin keys that disagree, for managers only (others: false,
    // nothing written). Batches stay under the store's limit.
    QCoro::Task<bool> ensureMetadata(QList<CategoriaEmpresa> delivered) const;
    // 1000, 2000, ... in the given order.
    QCoro::Task<> saveOrder(QStringList idsInOrder) const;
    QCoro::Task<> setActiva(QString id, bool activa) const;
    // Workers keep the category id and name they hold.
    QCoro::Task<> eliminar(QString id) const;
    // The new document's id; the name is trimmed and must not be empty.
    QCoro::Task<QString> crear(QString nombre, quint32 argb) const;
    // Only "nombre" and "color_hex"; fails for a document that is gone.
    QCoro::Task<> actualizar(QString id, QString nombre, quint32 argb) const;
    // The largest order value plus 1000 (1000 for an empty collection).
    QCoro::Task<qint64> nextSortOrder() const;

private:
    QCoro::Task<> requireManage() const;
    static QString validName(const QString& nombre);

    std::optional<QString> empresaId_;
    // The company as an id, when the text given names one.
    std::optional<CompanyId> empresa_;
    QString path_;
    cloud::Database& database() const;

    mutable std::shared_ptr<cloud::Database> db_;
};

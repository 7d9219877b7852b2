#pragma once

#include "services/workers/cambio_empresa_service.h"

#include <QWidget>

#include <functional>

class AppDropdown;
class QPushButton;
class SheetPanel;

// The worker's companies as a sheet: initial tile in the company colour,
// name (semi-bold for the current one), code and a check on the current one.
// Picking a row closes the sheet with that company's id.
class EmpresaSelectorSheet : public QWidget {
    Q_OBJECT
public:
    EmpresaSelectorSheet(const QList<CambioEmpresaService::Destino>& empresas, const QString& empresaActualId,
                         QWidget* parent = nullptr);

    // The ids in the order shown.
    QStringList ids() const
    {
        return ids_;
    }

private:
    QStringList ids_;
};

// The choice of the worker's category in the target company when none there
// has his category's name. Closes with the chosen category's id, or with
// nothing when cancelled. The "create" action is there only when
// `crearCategoria` is given (the acting identity may add categories).
class CategoriaDestinoSheet : public QWidget {
    Q_OBJECT
public:
    using Crear = std::function<QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>>()>;
    CategoriaDestinoSheet(QList<CambioEmpresaService::CategoriaDestino> categorias, const QString& categoriaOrigen,
                          bool puedeCrear, QWidget* parent = nullptr);

    AppDropdown* dropdown() const
    {
        return dropdown_;
    }
    QPushButton* verificar() const
    {
        return verificar_;
    }
    QPushButton* crear() const
    {
        return crear_;
    }
    // Replaces the list (after a category was created) and selects `id`.
    void setCategorias(QList<CambioEmpresaService::CategoriaDestino> categorias, const QString& id);

signals:
    void crearPedido();

private:
    QList<CambioEmpresaService::CategoriaDestino> categorias_;
    AppDropdown* dropdown_ = nullptr;
    QPushButton* verificar_ = nullptr;
    QPushButton* crear_ = nullptr;
};

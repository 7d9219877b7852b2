#pragma once

#include "appearance/app_skin_palette.h"
#include "services/workers/trabajador_admin_service.h"

#include <QWidget>

#include <optional>

class AppDropdown;
class QPushButton;

// The worker's category in another of his companies: that company's
// categories, a way to create some there, Cancel and Save. Its route closes
// with nothing (cancelled), the chosen category id (empty for none; the
// stored id when nothing was chosen), or kCrear to open the categories.
class CategoriaEmpresaSheet : public QWidget {
    Q_OBJECT

public:
    static inline const QString kCrear = QStringLiteral("__crear__");

    // `seleccion`: the stored category id in that company. `puedeCrear`:
    // whether the categories of that company can be opened from here.
    CategoriaEmpresaSheet(const QString& empresaNombre, const QList<TrabajadorAdminService::Categoria>& categorias,
                          std::optional<QString> seleccion, bool puedeCrear, const QString& lang,
                          const AppSkinPalette& palette, QWidget* parent = nullptr);

    AppDropdown* dropdown() const { return dropdown_; }
    // Absent when the categories cannot be opened from here.
    QPushButton* crearButton() const { return crear_; }
    QPushButton* cancelButton() const { return cancelar_; }
    QPushButton* saveButton() const { return guardar_; }

private:
    AppDropdown* dropdown_ = nullptr;
    QPushButton* crear_ = nullptr;
    QPushButton* cancelar_ = nullptr;
    QPushButton* guardar_ = nullptr;
    std::optional<QString> seleccion_;
};

#pragma once

#include "appearance/app_skin_palette.h"
#include "services/workers/trabajador_admin_service.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The worker's category in the company the editor was opened for: a
// drop-down of the company's categories (a read-only line on the worker's
// own form), the warning when the stored one is no longer the company's, and
// while the company has none, a box that says so with the way to create
// them. Its widgets go straight into the form's column, so the column's
// spacing between rows stays the form's own.
class EditorCategoriaSection : public QObject {
    Q_OBJECT

public:
    EditorCategoriaSection(QWidget* column, QVBoxLayout* col, bool soloLectura);

    QLabel* title() const
    {
        return title_;
    }
    QComboBox* combo() const
    {
        return combo_;
    }
    QPushButton* crearButton() const
    {
        return crear_;
    }
    QWidget* sinCategoriasBox() const
    {
        return sinCategorias_;
    }

    const std::optional<QString>& id() const
    {
        return id_;
    }
    const QString& nombre() const
    {
        return nombre_;
    }
    void setSeleccion(const std::optional<QString>& id, const QString& nombre);
    void setNombre(const QString& nombre);
    // Nothing chosen, the drop-down back on its first entry.
    void vaciar();
    void setCategorias(const QList<TrabajadorAdminService::Categoria>& categorias);
    void setPuedeCrear(bool puede);

    // Matches the selection with the loaded categories and fills the
    // drop-down (or the empty box with its link).
    void normalizar(const QString& lang, const AppSkinPalette& p);
    void retranslate(const QString& lang, const AppSkinPalette& p);
    void applyTheme(const AppSkinPalette& p, const QString& lang);

signals:
    // The link to create the company's categories was pressed.
    void crear();

private:
    void pintarLectura(const AppSkinPalette& p, const QString& lang);

    bool soloLectura_;
    bool puedeCrear_ = false;
    QList<TrabajadorAdminService::Categoria> categorias_;
    std::optional<QString> id_;
    QString nombre_;

    QLabel* title_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLabel* lectura_ = nullptr;
    QLabel* aviso_ = nullptr;
    QWidget* sinCategorias_ = nullptr;
    QLabel* sinCategoriasText_ = nullptr;
    QPushButton* crear_ = nullptr;
};

#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The companies a worker is assigned to, one row each with his category
// there; who manages them gets a button to choose the category in another
// company and one to take the worker out.
class EditorEmpresasList : public QWidget {
    Q_OBJECT

public:
    explicit EditorEmpresasList(QWidget* parent = nullptr);

    void vaciar();
    // `actual` is the company the editor was opened for.
    void mostrar(const QStringList& ids, const QMap<QString, QString>& categoriaPorEmpresa, const QString& actual,
                 bool gestiona, const std::function<QString(const QString&)>& nombreEmpresa, const QString& lang,
                 const QColor& accent);

signals:
    void elegirCategoria(const QString& empresaId);
    void quitar(const QString& empresaId);

private:
    QVBoxLayout* layout_ = nullptr;
};

#pragma once

#include <QWidget>

class AppIconButton;
class AppTextField;
class QLabel;

// The place search of the zone picker: a field, the search button (a ring
// while a search runs) and how to write a place. What was found is the
// picker's to apply.
class ZonaBusqueda : public QWidget {
    Q_OBJECT

public:
    explicit ZonaBusqueda(QWidget* parent = nullptr);

    AppTextField* campo() const
    {
        return campo_;
    }
    // The ring in place of the button while a search runs.
    void setBuscando(bool buscando);
    void retranslate(const QString& lang);
    void setColors(const QColor& texto, const QColor& apagado);

signals:
    // The button or Enter asks for the place typed.
    void buscar(const QString& texto);

private:
    QLabel* titulo_ = nullptr;
    AppTextField* campo_ = nullptr;
    AppIconButton* boton_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* ayuda_ = nullptr;
};

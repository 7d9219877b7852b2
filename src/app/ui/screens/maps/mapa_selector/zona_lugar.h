#pragma once

#include <QList>
#include <QWidget>

class AppTextField;
class BrandButton;
class CiudadesPredefinidas;
class QAction;
class QLabel;

// Where the zone is: its heading, the places it is often set to, the
// button that takes the device's position, the zone's name and the typed
// centre. The picker listens to the fields and decides what is saved.
class ZonaLugar : public QWidget {
public:
    explicit ZonaLugar(QWidget* parent = nullptr);

    CiudadesPredefinidas* ciudades() const
    {
        return ciudades_;
    }
    BrandButton* ubicacion() const
    {
        return ubicacion_;
    }
    AppTextField* nombre() const
    {
        return nombre_;
    }
    AppTextField* latitud() const
    {
        return latitud_;
    }
    AppTextField* longitud() const
    {
        return longitud_;
    }
    void retranslate(const QString& lang);
    void setColors(const QColor& texto, const QColor& apagado, const QColor& icono);

private:
    QLabel* titulo_ = nullptr;
    QLabel* subtitulo_ = nullptr;
    QLabel* ciudadesTitulo_ = nullptr;
    CiudadesPredefinidas* ciudades_ = nullptr;
    BrandButton* ubicacion_ = nullptr;
    AppTextField* nombre_ = nullptr;
    QAction* iconoNombre_ = nullptr;
    AppTextField* latitud_ = nullptr;
    AppTextField* longitud_ = nullptr;
};

#pragma once

#include "platform/map/web_mercator.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <functional>
#include <optional>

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
    bool buscando() const
    {
        return buscando_;
    }

    struct Lugar {
        QString nombre;
        platform::GeoPoint punto;
    };
    // Looks `texto` up and answers the first place found; when none comes
    // (an empty field, a failed or empty answer, no connection) it says why
    // over the page, in the language `idioma` answers then. From the look-up
    // on the ring shows; after a place is found it shows until the picker,
    // having applied it, calls setBuscando(false).
    QCoro::Task<std::optional<Lugar>> buscarLugar(QString texto, std::function<QString()> idioma);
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
    bool buscando_ = false;
};

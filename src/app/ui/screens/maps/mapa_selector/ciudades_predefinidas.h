#pragma once

#include <QList>
#include <QWidget>

class QPushButton;

// The chips of the places a zone is often set to; a chip chosen names its
// place and position, which the picker makes the zone.
class CiudadesPredefinidas : public QWidget {
    Q_OBJECT

public:
    explicit CiudadesPredefinidas(QWidget* parent = nullptr);

    QList<QPushButton*> botones() const
    {
        return botones_;
    }

signals:
    void elegida(const QString& nombre, double latitud, double longitud);

private:
    QList<QPushButton*> botones_;
};

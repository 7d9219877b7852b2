#pragma once

#include <QWidget>

class EmpresaLogoBadge;
class QLabel;
class StateChip;

// The head of the zone picker: the company's logo and name, a chip while
// a change is not stored, and the count of active workers.
class ZonaCabecera : public QWidget {
public:
    ZonaCabecera(const QString& empresaId, const QString& empresaNombre, QWidget* parent = nullptr);

    EmpresaLogoBadge* logo() const
    {
        return logo_;
    }
    void setSinGuardar(bool sinGuardar);
    void setTrabajadores(int trabajadores);
    void retranslate(const QString& lang);
    void setColors(const QColor& texto, const QColor& apagado);

private:
    EmpresaLogoBadge* logo_ = nullptr;
    QLabel* etiqueta_ = nullptr;
    QLabel* nombre_ = nullptr;
    StateChip* estado_ = nullptr;
    StateChip* trabajadores_ = nullptr;
};

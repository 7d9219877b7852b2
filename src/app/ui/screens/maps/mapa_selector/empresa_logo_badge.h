#pragma once

#include "widgets/network_image.h"

// The company's logo at the head of the zone picker: the logo for the
// current brightness, else the other one, else the building icon; a logo
// that does not load gives way to the next.
class EmpresaLogoBadge : public NetworkImage {
    Q_OBJECT

public:
    EmpresaLogoBadge(const QString& empresaId, const QString& empresaNombre, QWidget* parent = nullptr);

    void setLogos(const QString& claro, const QString& oscuro);
    // Shows the logo that suits `dark`.
    void mostrar(bool dark);
    // The address shown (empty: the building icon).
    QString mostrado() const
    {
        return mostrado_;
    }

private:
    void mostrarUrl(const QString& url, const QString& alternativo);

    QString empresaId_;
    QString empresaNombre_;
    QString claro_;
    QString oscuro_;
    QString mostrado_;
    QString alternativo_;
};

#pragma once

#include "utils/identity_types.h"
#include "widgets/app_card.h"

#include <qcoro/qcorotask.h>

#include <optional>

class AppTextField;
class BrandButton;
class QLabel;
class QPushButton;
class StateChip;
struct AppSkinPalette;

// The fixed position of this device for one company: an owner sets it on a
// kiosk that never moves, so its clock events use that place instead of a
// live source (and say so). Shown only to an owner of the company; each
// action is kept at once in the device preferences, not by the settings
// screen's save.
class DevicePositionCard : public AppCard {
    Q_OBJECT

public:
    explicit DevicePositionCard(CompanyId empresa, QWidget* parent = nullptr);

    // Shows the card to an owner of the company with the stored position;
    // hides it from anyone else.
    QCoro::Task<> cargar();
    // The company's zone centre, offered as the position; none hides the offer.
    void setZonaCentro(std::optional<double> latitud, std::optional<double> longitud);
    QCoro::Task<> guardar();
    QCoro::Task<> quitar();

    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& palette);

    AppTextField* campoLatitud() const
    {
        return latitud_;
    }
    AppTextField* campoLongitud() const
    {
        return longitud_;
    }
    QPushButton* botonCentroZona() const
    {
        return centro_;
    }
    BrandButton* botonGuardar() const
    {
        return guardar_;
    }
    QPushButton* botonQuitar() const
    {
        return quitar_;
    }
    StateChip* estado() const
    {
        return chip_;
    }
    QLabel* detalle() const
    {
        return detalle_;
    }

    // A typed coordinate: a point or a comma as the decimal mark; none when
    // it is not a number.
    static std::optional<double> leerCoordenada(const QString& text);

signals:
    // An outcome to report (the settings screen shows it in its snack bar).
    void mensaje(const QString& text, bool error);

private:
    void refrescar();

    CompanyId empresa_;
    QString empresaId_;
    QString lang_ = QStringLiteral("es");
    bool ocupado_ = false;
    std::optional<double> zonaLat_;
    std::optional<double> zonaLon_;
    QLabel* titulo_ = nullptr;
    QLabel* descripcion_ = nullptr;
    StateChip* chip_ = nullptr;
    QLabel* detalle_ = nullptr;
    AppTextField* latitud_ = nullptr;
    AppTextField* longitud_ = nullptr;
    QPushButton* centro_ = nullptr;
    BrandButton* guardar_ = nullptr;
    QPushButton* quitar_ = nullptr;
};

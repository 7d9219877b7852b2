#pragma once

#include "navigation/app_screen.h"
#include "screens/maps/mapa_selector/zona_modos.h"
#include "screens/maps/mapa_selector_screen_args.h"

#include "platform/map/web_mercator.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QTimer>

#include <optional>

class AppBar;
class AppIconButton;
class AppTextField;
class BrandButton;
class MapView;
class NetworkImage;
class QPushButton;
class QScrollArea;
class QSlider;
class ZonaBusqueda;
class ZonaCabecera;
class ZonaGuardado;
class ZonaLugar;
class ZonaMapaGestos;
class ZonaRadioControles;

// The administrator's picker of a company's work zone: a centre and a radius
// drawn on the map, a zone name, saved to the company as they change.
class MapaSelectorScreen : public AppScreen {
    Q_OBJECT

public:
    using ModoMapa = zonasel::ModoMapa;

    explicit MapaSelectorScreen(const MapaSelectorScreenArgs& args, QWidget* parent = nullptr);

    ModoMapa modo() const
    {
        return modo_;
    }
    void setModo(ModoMapa modo);
    bool autoGuardado() const
    {
        return autoGuardado_;
    }
    void setAutoGuardado(bool on);
    platform::GeoPoint centro() const
    {
        return centro_;
    }
    double radioKm() const
    {
        return radio_;
    }
    bool cargando() const
    {
        return cargando_;
    }
    // True while a change has not reached the company (a save failed or was
    // refused); the close button then answers false.
    bool sinGuardar() const;
    // Saves on their way, a typed value waiting for the pause included.
    int guardadosEnCurso() const;
    // Pause after the last keystroke before a typed value is saved.
    static constexpr int kPausaEscrituraMs = 700;
    MapView* mapa() const
    {
        return map_;
    }
    AppTextField* campoNombre() const
    {
        return nombre_;
    }
    AppTextField* campoLatitud() const
    {
        return latitud_;
    }
    AppTextField* campoLongitud() const
    {
        return longitud_;
    }
    AppTextField* campoRadio() const
    {
        return radioCampo_;
    }
    QSlider* deslizadorRadio() const
    {
        return slider_;
    }
    QPushButton* botonCerrar() const
    {
        return cerrar_;
    }
    AppTextField* campoBusqueda() const;
    bool buscando() const;
    QList<QPushButton*> ciudades() const;
    BrandButton* botonUbicacion() const;
    NetworkImage* logo() const;
    // The logo address the badge shows (empty: the building icon).
    QString logoMostrado() const;

    // A place by name becomes the zone; finishes when it is applied or refused.
    QCoro::Task<> _buscarCiudad(QString text);
    void _usarCiudadPredefinida(const QString& label, double latitud, double longitud);
    QCoro::Task<> _usarUbicacionActual();

    QCoro::Task<> cargado();

    // A change on screen is not the stored zone (see sinGuardar()).
    bool hasUnsavedChanges() const override;

protected:
    void retranslate() override;
    void resizeEvent(QResizeEvent* event) override;
    void applyTheme() override;

private:
    QCoro::Task<> _cargarConfiguracion();
    QCoro::Task<> _autoGuardar();
    void _confirmarRadio(std::optional<double> radio);
    void _onCoordenadaEditada();
    void _guardarSiPendiente();
    void _setCentro(const platform::GeoPoint& point);
    void _setRadio(double radio, bool escribirCampo);
    void _snack(const QString& text);
    void _mostrarError(const QString& text);
    void _redibujar();
    // Centre and the coordinate fields in one change, the map on it at zoom 13.
    void _centrarEn(const platform::GeoPoint& point, const QString& latTexto, const QString& lonTexto);
    QCoro::Task<> _cerrar();
    // The back arrow (`porCerrar` false) and the close button: once a zone
    // that is not stored may be left, close as each does.
    QCoro::Task<> _salir(bool porCerrar);
    bool saliendo_ = false;

    QString empresaId_;
    QString empresaNombre_;
    ModoMapa modo_ = ModoMapa::ajustarRadio;
    bool autoGuardado_ = true;
    bool cargando_ = true;
    int trabajadores_ = 0;
    platform::GeoPoint centro_{36.1408, -5.3536};
    double radio_ = 7.0;
    bool escribiendoCampos_ = false;

    AppBar* bar_ = nullptr;
    AppIconButton* autoBoton_ = nullptr;
    ZonaCabecera* cabecera_ = nullptr;
    ZonaModos* modos_ = nullptr;
    MapView* map_ = nullptr;
    ZonaMapaGestos* gestos_ = nullptr;
    ZonaBusqueda* busquedaSeccion_ = nullptr;
    ZonaLugar* lugar_ = nullptr;
    AppTextField* nombre_ = nullptr;
    AppTextField* latitud_ = nullptr;
    AppTextField* longitud_ = nullptr;
    ZonaRadioControles* radioControles_ = nullptr;
    QSlider* slider_ = nullptr;
    AppTextField* radioCampo_ = nullptr;
    ZonaGuardado* guardado_ = nullptr;
    QTimer* pausa_ = nullptr;
    QPushButton* cerrar_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cuerpo_ = nullptr;
    QWidget* cargandoVista_ = nullptr;
    std::shared_ptr<bool> cargaTerminada_ = std::make_shared<bool>(false);
};

#pragma once

#include "screens/maps/mapa_posiciones_screen.h"
#include "screens/maps/mapa_ubicaciones_admin_screen_args.h"

class AppDropdown;
class AppIconButton;
class QLabel;
class QPushButton;

// A company's clock positions for administrators, of the worker it was opened
// for (every worker without one), filtered by a first day and by entries or
// exits, newest first.
class MapaUbicacionesAdminScreen : public MapaPosicionesScreen {
    Q_OBJECT

public:
    explicit MapaUbicacionesAdminScreen(const MapaUbicacionesAdminScreenArgs& args, QWidget* parent = nullptr);

    QDate desde() const
    {
        return desde_;
    }
    QString tipoFiltro() const
    {
        return tipo_;
    }
    QPushButton* campoDesde() const
    {
        return desdeBoton_;
    }
    AppDropdown* selectorTipo() const
    {
        return tipoSelector_;
    }
    QLabel* contador() const
    {
        return contador_;
    }

    void setDesde(const QDate& desde);
    void setTipoFiltro(const QString& tipo);
    void _limpiarFiltros();
    QCoro::Task<> _seleccionarFecha();

protected:
    void retranslate() override;
    void alMostrar() override;

private:
    void refrescarFiltros();

    QString empresaNombre_;
    QString trabajadorId_;
    QDate desde_;
    QString tipo_ = QStringLiteral("todos");
    QPushButton* desdeBoton_ = nullptr;
    AppDropdown* tipoSelector_ = nullptr;
    AppIconButton* limpiar_ = nullptr;
    AppIconButton* refrescar_ = nullptr;
    QLabel* contador_ = nullptr;
};

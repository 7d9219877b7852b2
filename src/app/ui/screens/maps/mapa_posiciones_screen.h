#pragma once

#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QList>
#include <QVariantMap>

#include <functional>

class AppBar;
class AppCard;
class AppIconButton;
class EmptyState;
class MapView;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

// The body the three maps of clock positions share: loading, the error, the
// empty state or the map with a marker per position, a line per entry/exit
// pair and a card over it; a tap on a marker opens the position's sheet.
// Positions without valid coordinates are left out everywhere (no marker at
// 0,0, no camera pulled there).
class MapaPosicionesScreen : public AppScreen {
    Q_OBJECT

public:
    // Reads the positions as the screen's current day and filters say.
    using Loader = std::function<QCoro::Task<QList<QVariantMap>>()>;

    const QList<QVariantMap>& visibles() const
    {
        return visibles_;
    }
    bool cargando() const
    {
        return cargando_;
    }
    QString errorTexto() const
    {
        return error_;
    }
    MapView* mapa() const
    {
        return map_;
    }
    QString fecha() const
    {
        return fecha_;
    }
    EmptyState* vacio() const
    {
        return vacio_;
    }
    QLabel* resumen() const
    {
        return resumenTitulo_;
    }
    // Waits until no load is running.
    QCoro::Task<> cargado();
    // Opens the sheet of the position drawn with marker `key`; returns the
    // sheet (closed by its button), or null for an unknown key.
    QWidget* _mostrarInfoUbicacion(const QString& key);

    // "dd/MM/yyyy" for "yyyy-MM-dd", anything else unchanged.
    static QString _formatFecha(const QString& fecha);
    // "HH:mm" of "HH:mm:ss", "--:--" when empty.
    static QString _formatHora(const QString& hora);
    // The first day the date pickers of the maps offer.
    static QDate primerDia()
    {
        return {2024, 1, 1};
    }

    // What the screen is: the camera, the card over the map and the sheet's
    // date and labels follow from it.
    enum class Tipo { trabajador, trabajadorDia, empresa };
    // What a failed load says on each map: a missing index in the map's own
    // words, any other failure in its own.
    static QString textoDeError(Tipo tipo, const QString& code, const QString& message, const QString& lang);

protected:
    MapaPosicionesScreen(Tipo tipo, QString fecha, QString registroId, double lineOpacity, QWidget* parent = nullptr);
    // Starts the first load; recargar() starts another with the same loader,
    // which supersedes any still running.
    void cargar(Loader loader);
    void recargar();
    void setFecha(const QString& fecha)
    {
        fecha_ = fecha;
    }
    // A row of controls under the bar (the company map's filters).
    void setBarraFiltros(QWidget* barra);
    // Called after each load is shown.
    virtual void alMostrar() {}
    void retranslate() override;
    void applyTheme() override;
    AppBar* barra() const
    {
        return bar_;
    }
    QWidget* tarjetaFecha() const
    {
        return fechaCard_;
    }
    // The admin day map: a day card and a calendar action that change the day.
    void conSelectorDeDia();
    QCoro::Task<> _seleccionarFecha();

private:
    void mostrar();
    QCoro::Task<> _cargarUbicaciones();
    void camara();

    Tipo tipo_;
    QString fecha_;
    QString registroId_;
    double lineOpacity_;
    Loader loader_;
    bool cargando_ = true;
    quint64 generacion_ = 0;
    QString error_;
    QList<QVariantMap> cargadas_;
    QList<QVariantMap> visibles_;

    QVBoxLayout* outer_ = nullptr;
    AppBar* bar_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* cargandoVista_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    EmptyState* vacio_ = nullptr;
    QWidget* mapaVista_ = nullptr;
    MapView* map_ = nullptr;
    AppCard* resumen_ = nullptr;
    QLabel* resumenTitulo_ = nullptr;
    QLabel* resumenHoras_ = nullptr;
    QWidget* fechaCard_ = nullptr;
    QLabel* fechaTexto_ = nullptr;
    QPushButton* cambiar_ = nullptr;
    AppIconButton* calendario_ = nullptr;
};

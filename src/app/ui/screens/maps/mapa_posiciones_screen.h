#pragma once

#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QVariantMap>

#include <functional>

class AppBar;
class AppCard;
class EmptyState;
class MapView;
class QLabel;
class QStackedLayout;

// The body the three maps of clock positions share: loading, the error, the
// empty state or the map with a marker per position, a line per entry/exit
// pair and a summary card over it. Positions without valid coordinates are
// left out everywhere (no marker at 0,0, no camera pulled there).
class MapaPosicionesScreen : public AppScreen {
    Q_OBJECT

public:
    using Loader = std::function<QCoro::Task<QList<QVariantMap>>()>;

    const QList<QVariantMap>& visibles() const { return visibles_; }
    bool cargando() const { return cargando_; }
    QString errorTexto() const { return error_; }
    MapView* mapa() const { return map_; }
    QCoro::Task<> cargado();

    // "dd/MM/yyyy" for "yyyy-MM-dd", anything else unchanged.
    static QString _formatFecha(const QString& fecha);
    // "HH:mm" of "HH:mm:ss", "--:--" when empty.
    static QString _formatHora(const QString& hora);

protected:
    MapaPosicionesScreen(QString fecha, QString registroId, double lineOpacity, QWidget* parent = nullptr);
    // Starts the one load.
    void cargar(Loader loader);
    void retranslate() override;
    void applyTheme() override;

private:
    void mostrar();
    QCoro::Task<> _cargarUbicaciones(Loader loader);

    QString fecha_;
    QString registroId_;
    double lineOpacity_;
    bool cargando_ = true;
    QString error_;
    QList<QVariantMap> cargadas_;
    QList<QVariantMap> visibles_;
    std::shared_ptr<bool> terminado_ = std::make_shared<bool>(false);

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
};

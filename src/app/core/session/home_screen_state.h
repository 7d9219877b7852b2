#pragma once

#include "services/home_screen_controller.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QSet>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class ListenerRegistration;
}

// The worker's home: what it shows and how it changes, without widgets. The
// screen draws it, answers its questions (the out-of-zone dialogs) and shows
// its toasts; every write goes through the HomeScreenController.
class HomeScreenState : public QObject {
    Q_OBJECT
public:
    using Position = platform::PositionSample;

    static constexpr int kFallosMaximos = 5;
    static constexpr int kReintentoMs = 5'000;
    static constexpr int kRefrescoMs = 1'800'000;
    static constexpr int kFixLoopMs = 8'000;
    static constexpr int kFixFichajeMs = 6'000;
    // After a clock event ends, taps on INICIAR and FINALIZAR are ignored this
    // long: the rest of a double or triple click must not start another event.
    static constexpr int kPausaTrasFichajeMs = 1'200;
    static inline const QString kSinUbicacion = QStringLiteral("sinUbicacion");
    // The event waits on the device until the data server answers again.
    static inline const QString kSinConexion = QStringLiteral("sinConexion");
    static inline const QList<int> kOpcionesIntervalo = {0,   1,   5,   30,  60,  120, 180, 240,
                                                         300, 360, 420, 480, 540, 600, 660, 720};

    enum class Salida { ninguna, roleSelection, welcome };
    // What a running clock event is doing, for the button to say at once.
    enum class Fichaje { ninguno, ubicando, registrando };

    HomeScreenState(WorkerId worker, QString workerName, std::optional<CompanyId> empresa,
                    std::shared_ptr<HomeScreenController> controller = {}, QObject* parent = nullptr);
    ~HomeScreenState() override;

    // Dialogs the screen answers; without one, the answer is no.
    std::function<QCoro::Task<bool>(QString zona, double km, bool salida)> advertenciaFueraDeZona;
    std::function<QCoro::Task<bool>(bool salida)> confirmarFueraDeZona;
    // The company has no work zone: the event is recorded pending.
    std::function<QCoro::Task<bool>(bool salida)> confirmarSinZona;
    // The language the reminders and failures are written in, read when
    // they are shown.
    std::function<QString()> languageCode;

    // Start-up after the first frame: preferences, company and worker,
    // open record, summary; then the flush, the position loop and the session.
    QCoro::Task<> bootstrap();
    QCoro::Task<> cargarDatosIniciales();
    QCoro::Task<> buscarRegistroActivo();
    QCoro::Task<> cargarResumenHoras();
    // The worker's records of one day of the calendar; none without a company.
    QCoro::Task<QList<RegistroModel>> registrosDelDia(QDate dia);
    // The worker's whole document for his own editor; none without a company.
    QCoro::Task<std::optional<TrabajadorModel>> trabajadorParaEditar();
    QCoro::Task<> actualizarUbicacion();
    QCoro::Task<> recalcularEstadoZona();

    // The clock flows. A tap while a flow runs (waiting for a position or a
    // dialog, or writing) is ignored. Without any position source the event
    // does not wait for a fix: it is written without a position, pending.
    QCoro::Task<> registrarEntrada();
    QCoro::Task<> registrarSalida();
    // What the INICIAR and FINALIZAR buttons run: the flows above, unless a
    // flow runs or one ended a moment ago.
    QCoro::Task<> pulsarIniciar();
    QCoro::Task<> pulsarFinalizar();
    bool aceptaToques() const
    {
        return !flujoEnCurso() && !pausaToques_.isActive();
    }
    bool flujoEnCurso() const
    {
        return fichaje_ != Fichaje::ninguno;
    }
    Fichaje fichaje() const
    {
        return fichaje_;
    }
    // Whether the flow under way is a clock-out.
    bool fichajeDeSalida() const
    {
        return salidaEnCurso_;
    }

    // Logout after the user confirmed it; automatic exit without asking.
    QCoro::Task<> cerrarSesion();
    QCoro::Task<> salirModoTrabajadorAutomatico();

    // The application came back to the foreground.
    void onResumed();

    // The one-second counter tick (also driven by tests).
    void tick();
    // The reminder timer's tick (also driven by tests).
    void mostrarRecordatorio();
    void programarNotificaciones();
    void cancelarNotificaciones();
    void setNotificacionIntervalo(int minutos);
    void setObjetivoMensual(int horas);

    // What the screen shows.
    const QString& workerId() const
    {
        return worker_.value();
    }
    const WorkerId& worker() const
    {
        return worker_;
    }
    const QString& workerName() const
    {
        return workerName_;
    }
    std::optional<QString> empresaId() const
    {
        return empresa_ ? std::optional(empresa_->value()) : std::nullopt;
    }
    const std::optional<CompanyId>& empresa() const
    {
        return empresa_;
    }
    const std::optional<RegistroModel>& registroActivo() const
    {
        return registroActivo_;
    }
    const std::optional<QDateTime>& horaInicio() const
    {
        return horaInicio_;
    }
    const std::optional<QDateTime>& ultimaSalida() const
    {
        return ultimaSalida_;
    }
    const QString& tiempoTranscurrido() const
    {
        return tiempo_;
    }
    const QString& categoria() const
    {
        return categoria_;
    }
    const std::optional<QString>& fotoUrl() const
    {
        return fotoUrl_;
    }
    const QString& empresaNombre() const
    {
        return empresaNombre_;
    }
    const QString& zonaTrabajo() const
    {
        return zonaTrabajo_;
    }
    quint32 empresaColor() const
    {
        return empresaColor_;
    }
    double horasHoy() const
    {
        return horasHoy_;
    }
    double horasMes() const
    {
        return horasMes_;
    }
    const QSet<int>& diasTrabajados() const
    {
        return diasTrabajados_;
    }
    const QSet<int>& diasFueraZona() const
    {
        return diasFueraZona_;
    }
    int notificacionIntervalo() const
    {
        return intervalo_;
    }
    int objetivoMensual() const
    {
        return objetivo_;
    }
    const std::optional<Position>& posicionActual() const
    {
        return posicion_;
    }
    // The source positions come from (the device's fixed position, the
    // system service, an NMEA receiver, or none); unknown until first asked.
    std::optional<platform::PositionSource> fuenteUbicacion() const
    {
        return fuente_;
    }
    bool obteniendoUbicacion() const
    {
        return obteniendo_;
    }
    std::optional<bool> enZona() const
    {
        return enZona_;
    }
    std::optional<double> distanciaKm() const
    {
        return distanciaKm_;
    }
    int fallosUbicacion() const
    {
        return fallos_;
    }
    void reiniciarFallosUbicacion()
    {
        fallos_ = 0;
    }
    bool notificacionesActivas() const
    {
        return notificacionTimer_.isActive();
    }
    // The reminder cadence as scheduled, in milliseconds.
    int intervaloRecordatorioMs() const
    {
        return notificacionTimer_.interval();
    }
    bool contadorActivo() const
    {
        return contadorTimer_.isActive();
    }

signals:
    void changed();
    void tiempoChanged(const QString& tiempo);
    // kind: "inicio" (green), "fin" (red), "error" (red), "cierre" (red: the
    // session could not be ended; `message` is the failure, in the screen's
    // language). For "inicio" and "fin" the message lists, separated by
    // blanks, kSinUbicacion when the record has no position (it waits for
    // approval) and kSinConexion when the event waits to be sent; empty for
    // neither. For "error" the title is the failure's code ("already-exists",
    // "not-found", a store code) and the message its sentence in the
    // screen's language.
    void toast(const QString& kind, const QString& title, const QString& message);
    void snack(const QString& text);
    void salir(HomeScreenState::Salida destino);

private:
    QCoro::Task<> cargarPreferencias();
    QCoro::Task<> buscarEmpresaPorTrabajador();
    QCoro::Task<bool> puedeUsarEmpresaActual();
    QCoro::Task<bool> puedePermanecerEnModoSupervisor();
    static QCoro::Task<bool> esSuperAdmin();
    QCoro::Task<> guardarSesionActual();
    QCoro::Task<std::optional<Position>> asegurarUbicacionParaFichaje();
    // The device's fixed position for the company, else the live source.
    QCoro::Task<platform::PositionSource> fuenteParaEmpresa();
    void setFichaje(Fichaje fase);
    QCoro::Task<std::optional<bool>> zonaParaFichaje(std::optional<Position> posicion, bool salida);
    void iniciarContador();
    QCoro::Task<> vigilarRegistro(QString registroId);
    void dejarDeVigilar();
    void turnoCerradoFuera(const QVariantMap& data);
    // A failure as the screen shows it: a store failure in plain words.
    QString shownError(const std::exception& e) const;

    WorkerId worker_;
    QString workerName_;
    std::optional<CompanyId> empresa_;
    std::shared_ptr<HomeScreenController> controller_;

    std::optional<RegistroModel> registroActivo_;
    std::optional<QDateTime> horaInicio_;
    std::optional<QDateTime> ultimaSalida_;
    QString tiempo_ = QStringLiteral("00:00:00");
    QString categoria_;
    std::optional<QString> fotoUrl_;
    QString empresaNombre_;
    QString zonaTrabajo_ = QStringLiteral("Zona de trabajo");
    quint32 empresaColor_ = 0xFF6D39D9u;
    double horasHoy_ = 0;
    double horasMes_ = 0;
    QSet<int> diasTrabajados_;
    QSet<int> diasFueraZona_;
    int intervalo_ = 60;
    int objetivo_ = 160;
    std::optional<Position> posicion_;
    bool obteniendo_ = false;
    std::optional<bool> enZona_;
    std::optional<double> distanciaKm_;
    int fallos_ = 0;
    std::optional<platform::PositionSource> fuente_;
    Fichaje fichaje_ = Fichaje::ninguno;
    bool salidaEnCurso_ = false;
    bool salido_ = false;

    QTimer contadorTimer_;
    QTimer notificacionTimer_;
    QTimer ubicacionTimer_;
    QTimer pausaToques_;
    QString idiomaRecordatorio_;
    std::unique_ptr<cloud::ListenerRegistration> registroSubscription_;
    // Counts the watches started and stopped, so a watch whose rights check
    // finishes after a newer one (or after a stop) is dropped.
    int vigilancia_ = 0;
    QMetaObject::Connection connectivityConnection_;
};

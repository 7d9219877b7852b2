#pragma once

#include "models/empresa_model.h"
#include "models/trabajador_model.h"
#include "navigation/app_screen.h"
#include "services/workers/cambio_empresa_service.h"
#include "widgets/app_icons.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppAvatar;
class AppBar;
class AppIconButton;
class ProfileSection;
class ProgressSpinner;
class QLabel;
class QPushButton;
class QStackedLayout;
class WorkerProfileAppearance;
class WorkerProfileHeader;
class WorkerProfileSecurity;
class WorkerProfileService;
class WorkerProfileSettings;

// The worker's own page of the home screen: who he is, the home screen's
// target and reminder, biometrics, language, appearance, help, his PIN and
// photo, and logout. The target and the reminder belong to the home screen;
// picks are handed back through the callbacks.
class WorkerProfileScreen : public AppScreen {
    Q_OBJECT
public:
    struct Params {
        QString workerId;
        QString workerName;
        std::optional<QString> empresaId;
        int objetivoMensual = 160;
        int notificacionIntervalo = 60;
        QList<int> opcionesIntervalo;
        std::function<void(int)> onObjetivoMensualChanged;
        std::function<void(int)> onNotificacionIntervaloChanged;
        std::function<QString(int)> formatearIntervalo;
        // "Editar perfil": the home screen opens the worker's own editor and
        // reloads itself after it.
        std::function<void()> onEditarPerfil;
        // After the worker's own editor of the top bar closed, whatever it
        // answered.
        std::function<void()> onPerfilEditado;
    };

    explicit WorkerProfileScreen(Params params, QWidget* parent = nullptr);
    ~WorkerProfileScreen() override;

    QCoro::Task<> cargarDatos();
    // The company switch: lists the reachable companies and, when one other
    // than the current is picked, moves the worker there and reopens the home.
    QCoro::Task<> mostrarSelectorEmpresas();
    QCoro::Task<> cambiarEmpresa(CambioEmpresaService::Destino destino);
    // The worker editor in its personal-data mode; reloads when it saved.
    QCoro::Task<> editarPerfil();
    QCoro::Task<> cambiarPin();
    QCoro::Task<> cambiarBiometria(bool activar);
    QCoro::Task<> cambiarFoto();
    // After a picture was chosen: upload it and point every copy at it.
    QCoro::Task<> subirFoto(QString file);
    QCoro::Task<> eliminarFoto();
    // A still from the default camera saved at `path`; empty when none came.
    static QCoro::Task<QString> tomarFotoConCamara(QString path);

    // Takes over new values of the home screen.
    void setValores(int objetivoMensual, int notificacionIntervalo);

    static QString iniciales(const QString& name);
    static QList<int> opcionesObjetivo();

    // The header is compact on a window narrower than 390 or lower than 760.
    static constexpr int kAnchoCompacto = 390;
    static constexpr int kAltoCompacto = 760;

    const std::optional<TrabajadorModel>& trabajador() const
    {
        return trabajador_;
    }
    AppAvatar* avatar() const;
    AppIconButton* cameraBadge() const;
    bool headerCompacto() const
    {
        return compacto_;
    }
    // The lower sections show (one frame after a load that worked).
    bool seccionesListas() const
    {
        return seccionesListas_;
    }
    // The whole page is replaced by a spinner (first load, company switch).
    bool muestraSpinner() const;
    // Whether the check mark of PIN field 0 (current), 1 (new) or 2
    // (confirmation) shows.
    bool pinFieldMarked(int field) const;
    const std::optional<QString>& empresaId() const
    {
        return empresaId_;
    }
    const QList<CambioEmpresaService::Destino>& destinos() const
    {
        return destinos_;
    }
    bool ocupado() const
    {
        return cargando_;
    }
    // Loads finished so far (tests wait for one).
    int cargasTerminadas() const
    {
        return cargas_;
    }
    // The PIN dialog's answer in tests (none = cancelled).
    std::function<QCoro::Task<std::optional<QString>>()> pedirPin;
    // The sheets' answers (tests replace them): the picked company id, the
    // chosen category (none = cancelled).
    std::function<QCoro::Task<std::optional<QString>>(QList<CambioEmpresaService::Destino>)> elegirEmpresa;
    std::function<QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>>(
        QString destino, QList<CambioEmpresaService::CategoriaDestino>)>
        elegirCategoria;

protected:
    void retranslate() override;
    void applyTheme() override;

    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeHeader();
    QStringList empresas() const;
    void mostrarSelectorIdioma();
    QCoro::Task<std::optional<QString>> mostrarDialogPin();
    QCoro::Task<> cerrarSesion();
    void toastSesionCaida();
    QCoro::Task<std::optional<QString>> mostrarSheetEmpresas(QList<CambioEmpresaService::Destino> lista);
    QCoro::Task<std::optional<CambioEmpresaService::CategoriaDestino>> mostrarSheetCategoria(
        QString destino, QList<CambioEmpresaService::CategoriaDestino> lista);
    void snackError(const QString& message);
    void setOcupado(bool ocupado);

    Params p_;
    std::shared_ptr<WorkerProfileService> service_;
    std::shared_ptr<CambioEmpresaService> cambio_;
    QList<CambioEmpresaService::Destino> destinos_;
    bool cargando_ = false;
    int cargas_ = 0;
    std::optional<TrabajadorModel> trabajador_;
    std::optional<EmpresaModel> empresa_;
    std::optional<QString> empresaId_;
    std::optional<QString> fotoUrl_;
    bool biometriaDisponible_ = false;
    bool biometriaActiva_ = false;
    bool guardandoPin_ = false;
    bool seccionesListas_ = false;
    bool compacto_ = false;
    int cargaVersion_ = 0;

    QStackedLayout* stack_ = nullptr;
    ProgressSpinner* pageSpinner_ = nullptr;
    AppBar* bar_ = nullptr;
    QPushButton* editar_ = nullptr;
    WorkerProfileHeader* header_ = nullptr;
    WorkerProfileSettings* settings_ = nullptr;
    QWidget* lower_ = nullptr;
    ProgressSpinner* lowerSpinner_ = nullptr;
    ProfileSection* cambioSection_ = nullptr;
    QLabel* cambioTitle_ = nullptr;
    QLabel* cambioSub_ = nullptr;
    WorkerProfileAppearance* apariencia_ = nullptr;
    WorkerProfileSecurity* seguridad_ = nullptr;
    QPushButton* logout_ = nullptr;
};

#pragma once

#include "models/empresa_model.h"
#include "models/trabajador_model.h"
#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppAvatar;
class AppBar;
class AppDropdown;
class LanguageSelectorTile;
class SkinSelectorTile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class WorkerProfileService;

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
    };

    explicit WorkerProfileScreen(Params params, QWidget* parent = nullptr);
    ~WorkerProfileScreen() override;

    QCoro::Task<> cargarDatos();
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

    const std::optional<TrabajadorModel>& trabajador() const { return trabajador_; }
    const std::optional<QString>& empresaId() const { return empresaId_; }
    // The PIN dialog's answer in tests (none = cancelled).
    std::function<QCoro::Task<std::optional<QString>>()> pedirPin;

protected:
    void retranslate() override;
    void applyTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    QStringList empresas() const;
    QWidget* row(QWidget* parent, QLabel*& title, QLabel*& subtitle, const std::function<void()>& action);
    QCoro::Task<std::optional<QString>> mostrarDialogPin();
    QCoro::Task<> cerrarSesion();
    void toastSesionCaida();

    Params p_;
    std::shared_ptr<WorkerProfileService> service_;
    std::optional<TrabajadorModel> trabajador_;
    std::optional<EmpresaModel> empresa_;
    std::optional<QString> empresaId_;
    std::optional<QString> fotoUrl_;
    bool biometriaDisponible_ = false;
    bool biometriaActiva_ = false;
    bool guardandoPin_ = false;

    AppBar* bar_ = nullptr;
    AppAvatar* avatar_ = nullptr;
    QLabel* empresaChip_ = nullptr;
    QLabel* nombre_ = nullptr;
    QLabel* categoria_ = nullptr;
    QLabel* activo_ = nullptr;
    QLabel* ajustesTitle_ = nullptr;
    AppDropdown* objetivo_ = nullptr;
    AppDropdown* intervalo_ = nullptr;
    QWidget* bioRow_ = nullptr;
    QLabel* bioTitle_ = nullptr;
    QLabel* bioState_ = nullptr;
    QCheckBox* bioSwitch_ = nullptr;
    QWidget* helpRow_ = nullptr;
    QLabel* helpTitle_ = nullptr;
    QLabel* helpSub_ = nullptr;
    QLabel* aparienciaTitle_ = nullptr;
    QList<QPushButton*> themeButtons_;
    QLabel* seguridadTitle_ = nullptr;
    QLabel* cambiarPinTitle_ = nullptr;
    QLabel* pinLabels_[3] = {};
    QLineEdit* pinFields_[3] = {};
    QLabel* pinError_ = nullptr;
    QPushButton* actualizar_ = nullptr;
    QPushButton* logout_ = nullptr;
    QList<QWidget*> cards_;
    LanguageSelectorTile* languageTile_ = nullptr;
    SkinSelectorTile* skinTile_ = nullptr;
};

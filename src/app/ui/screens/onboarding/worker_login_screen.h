#pragma once

#include <QPixmap>

#include "navigation/app_screen.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "services/worker_login_service.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppBar;
class BrandButton;
class NetworkImage;
class QCheckBox;
class QComboBox;
class QLabel;
class WorkerLoginCard;
class WorkerPinField;
class QAction;
class QLineEdit;

// A worker of one company signs in on a shared device: pick the name, type
// the PIN (or use biometrics), and the session opens the worker's home.
class QScrollArea;
class QStackedWidget;

class WorkerLoginScreen : public AppScreen {
    Q_OBJECT
public:
    explicit WorkerLoginScreen(const WorkerLoginScreenArgs& args, QWidget* parent = nullptr);
    ~WorkerLoginScreen() override;

    QComboBox* workerList() const
    {
        return workers_;
    }
    QLineEdit* pinField() const;
    BrandButton* mainButton() const
    {
        return main_;
    }
    QLabel* inlineError() const
    {
        return error_;
    }
    const QString& empresaId() const
    {
        return empresaId_;
    }
    bool fromWorkspace() const
    {
        return fromWorkspace_;
    }
    QAction* pinEye() const
    {
        return pinEye_;
    }
    // The square check beside the PIN, which checks it like the main button.
    BrandButton* pinCheckButton() const
    {
        return pinCheck_;
    }
    BrandButton* biometricButton() const
    {
        return bio_;
    }
    // Finishes when the first loads are done (tests).
    QCoro::Task<> loaded();

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    QCoro::Task<> _cargarDatosEmpresa();
    QCoro::Task<> _cargarTrabajadores();
    QCoro::Task<> _checkBiometria();
    QCoro::Task<> _verificarPin();
    QCoro::Task<> _guardarSesionYRedirigir();
    QCoro::Task<std::optional<bool>> _preguntarModoAcceso(QString nombre);
    QCoro::Task<> _accederComoAdmin();
    QCoro::Task<> _actualizarEstadoSupervisorSeleccionado();
    QCoro::Task<> _activarBiometria();
    QCoro::Task<> _loginBiometria();
    void seleccionar(int index);
    void setBusy(bool busy);
    void setError(const std::optional<QString>& error);
    void refresh();
    std::optional<TrabajadorLoginEntry> selected() const;

    // The company as it entered, handed on to the screens opened from here.
    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    bool fromWorkspace_;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<WorkerLoginService> service_;
    QList<TrabajadorLoginEntry> lista_;
    std::optional<QString> recordadoId_;
    bool busy_ = false;
    bool recordar_ = false;
    bool bioDisponible_ = false;
    bool bioActivada_ = false;
    bool checkingSupervisor_ = false;
    EstadoSupervisor supervisor_;
    std::optional<QString> errorText_;
    QColor color_ = QColor::fromRgba(0xFF6D39D9);
    int pendingLoads_ = 0;

    AppBar* bar_ = nullptr;
    QLabel* badge_ = nullptr;
    NetworkImage* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    WorkerLoginCard* card_ = nullptr;
    QComboBox* workers_ = nullptr;
    QAction* pinEye_ = nullptr;
    BrandButton* pinCheck_ = nullptr;
    WorkerPinField* pin_ = nullptr;
    QLabel* error_ = nullptr;
    BrandButton* main_ = nullptr;
    BrandButton* bio_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QLabel* footer_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The main button's last look: a change of it fades.
    QString mainLook_;
};

#pragma once

#include "navigation/app_screen.h"
#include "screens/workers/editar_trabajador_screen_args.h"

#include "models/trabajador_model.h"
#include "services/workers/trabajador_admin_service.h"

#include <qcoro/qcorotask.h>

#include <QPixmap>

#include <memory>
#include <optional>

class AppAvatar;
class AppBar;
class AppIconView;
class BrandButton;
class ElidingLabel;
class QAction;
class StateChip;
class QCheckBox;
class QFrame;
class ToggleSwitch;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// Creates a worker, edits one in all his companies, or lets a worker change
// his own name and e-mail. The PIN of a new worker is stored only as its
// hash; an edit never writes back a PIN or creation facts.
class EditarTrabajadorScreen : public AppScreen {
    Q_OBJECT
public:
    explicit EditarTrabajadorScreen(const EditarTrabajadorScreenArgs& args, QWidget* parent = nullptr);
    ~EditarTrabajadorScreen() override;

    TrabajadorAdminService::Modo modo() const;
    QLineEdit* nombreField() const
    {
        return nombre_;
    }
    QLineEdit* emailField() const
    {
        return email_;
    }
    QLineEdit* pinField() const
    {
        return pin_;
    }
    QLineEdit* pinConfirmField() const
    {
        return pinConfirm_;
    }
    QComboBox* categoriaCombo() const
    {
        return categoria_;
    }
    BrandButton* saveButton() const
    {
        return guardar_;
    }
    // The link to the company's categories shown while it has none; absent
    // where they cannot be opened from here.
    QPushButton* crearCategoriasButton() const
    {
        return crearCategorias_;
    }
    QWidget* sinCategoriasBox() const
    {
        return sinCategorias_;
    }
    const QMap<QString, QString>& categoriaIdPorEmpresa() const
    {
        return datos_.categoriaIdPorEmpresa;
    }
    const QMap<QString, QString>& categoriaPorEmpresa() const
    {
        return datos_.categoriaPorEmpresa;
    }
    bool cargando() const
    {
        return cargando_;
    }
    bool esSuperAdmin() const
    {
        return esSuperAdmin_;
    }
    const QStringList& empresasAsignadas() const
    {
        return datos_.empresasAsignadas;
    }
    // What a pick hands the form: a new image file, applied at save.
    void setFotoSeleccionada(const QString& path);

    QCoro::Task<> _cargarDatos();
    QCoro::Task<> _guardar();
    QCoro::Task<> _seleccionarFoto();
    // The worker's category in another assigned company, chosen on a sheet
    // and stored at once in all his companies.
    QCoro::Task<> _editarCategoriaEmpresaAsignada(QString id);

    // What Save would store differs from the form as it loaded (or was
    // emptied for the next worker); writes made at once (another company's
    // category, a company taken away) do not count.
    bool hasUnsavedChanges() const override;

protected:
    void retranslate() override;
    void applyTheme() override;
    void changeEvent(QEvent* event) override;

private:
    QString formSnapshot() const;
    // The back arrow and Cancel: leave once unsaved changes, if any, may go.
    QCoro::Task<> salir();
    std::optional<QString> baseline_;
    bool saliendo_ = false;
    void buildForm();
    void refreshHeader();
    void pintarOjos();
    void pintarActivo();
    void pintarCategoriaLectura();
    QColor textoSecundario() const;
    // The photo control's words: the camera's where one is known to exist.
    QString textoFoto(const QString& lang) const;
    static std::optional<bool>& camaraDisponible();
    void rebuildEmpresas();
    // Matches the selection with the loaded categories and fills the
    // drop-down (or the empty box with its link).
    void normalizarCategorias();
    QCoro::Task<> _recargarCategoriasActuales();
    // Opens the categories of `empresaId` and returns when that page closes.
    QCoro::Task<> abrirCategorias(QString empresaId);
    QString nombreEmpresa(const QString& id) const;
    QCoro::Task<std::optional<QString>> _subirFoto(QString workerId, QString file);
    QCoro::Task<> _quitarEmpresaAsignada(QString id);
    QCoro::Task<std::optional<QString>> tomarFotoConCamara();
    void error(const QString& message);
    DatosTrabajador leerFormulario() const;
    void mostrarHoras(double horas);

    CompanyId empresa_;
    QString empresaId_;
    std::optional<TrabajadorModel> trabajador_;
    bool esCreacion_;
    bool desdePerfil_;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<TrabajadorAdminService> service_;
    DatosTrabajador datos_;
    QList<TrabajadorAdminService::Categoria> categorias_;
    QHash<QString, QString> nombresEmpresas_;
    std::optional<QString> categoriaId_;
    QString categoriaNombre_;
    bool cargando_ = true;
    bool guardando_ = false;
    bool esSuperAdmin_ = false;
    std::optional<QString> fotoSeleccionada_;
    std::optional<QString> fotoUrl_;
    bool eliminarFoto_ = false;
    // The picked file the header shows, and the stored address it asked for.
    QString fotoMostrada_;
    QString fotoPedida_;
    QColor colorEmpresa_ = QColor(0x6D39D9);

    AppBar* bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* photoButton_ = nullptr;
    AppAvatar* avatar_ = nullptr;
    QLabel* cameraBadge_ = nullptr;
    StateChip* modePill_ = nullptr;
    ElidingLabel* headerName_ = nullptr;
    ElidingLabel* headerEmail_ = nullptr;
    QLabel* headerCaption_ = nullptr;
    QLabel* datosTitle_ = nullptr;
    QLineEdit* nombre_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* categoriaTitle_ = nullptr;
    QComboBox* categoria_ = nullptr;
    QLabel* categoriaLectura_ = nullptr;
    QLabel* categoriaAviso_ = nullptr;
    QWidget* sinCategorias_ = nullptr;
    QLabel* sinCategoriasText_ = nullptr;
    QPushButton* crearCategorias_ = nullptr;
    bool puedeCrearCategorias_ = false;
    QLabel* empresasTitle_ = nullptr;
    QWidget* empresasBox_ = nullptr;
    QVBoxLayout* empresasLayout_ = nullptr;
    QLabel* horasTitle_ = nullptr;
    QLabel* horasDesc_ = nullptr;
    QLineEdit* horas_ = nullptr;
    // The minimum hours as shown when loaded: unchanged, they are not written.
    QString horasMostradas_;
    QLabel* seguridadTitle_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLineEdit* pinConfirm_ = nullptr;
    QAction* pinEye_ = nullptr;
    QAction* pinConfirmEye_ = nullptr;
    QFrame* activoCard_ = nullptr;
    AppIconView* activoIcon_ = nullptr;
    QLabel* activoTitle_ = nullptr;
    QLabel* activoSubtitle_ = nullptr;
    ToggleSwitch* activo_ = nullptr;
    QPushButton* cancelar_ = nullptr;
    BrandButton* guardar_ = nullptr;
};

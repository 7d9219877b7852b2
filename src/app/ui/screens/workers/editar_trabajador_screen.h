#pragma once

#include "navigation/app_screen.h"
#include "screens/workers/editar_trabajador_screen_args.h"

#include "models/trabajador_model.h"
#include "services/workers/trabajador_admin_service.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AppBar;
class BrandButton;
class EditorActivoCard;
class EditorCategoriaSection;
class EditorEmpresasList;
class EditorFotoCard;
class EditorHorasSection;
class EditorPinSection;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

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
    QComboBox* categoriaCombo() const;
    BrandButton* saveButton() const
    {
        return guardar_;
    }
    // The link to the company's categories shown while it has none; absent
    // where they cannot be opened from here.
    QPushButton* crearCategoriasButton() const;
    QWidget* sinCategoriasBox() const;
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
    QColor textoSecundario() const;
    // What the identity may see and change decides which parts show; the
    // companies' rows are laid out again.
    void rebuildEmpresas();
    QCoro::Task<> _recargarCategoriasActuales();
    // Opens the categories of `empresaId` and returns when that page closes.
    QCoro::Task<> abrirCategorias(QString empresaId);
    QString nombreEmpresa(const QString& id) const;
    QCoro::Task<std::optional<QString>> _subirFoto(QString workerId, QString file);
    QCoro::Task<> _quitarEmpresaAsignada(QString id);
    void error(const QString& message);
    DatosTrabajador leerFormulario() const;

    CompanyId empresa_;
    QString empresaId_;
    std::optional<TrabajadorModel> trabajador_;
    bool esCreacion_;
    bool desdePerfil_;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<TrabajadorAdminService> service_;
    DatosTrabajador datos_;
    QHash<QString, QString> nombresEmpresas_;
    bool cargando_ = true;
    bool guardando_ = false;
    bool esSuperAdmin_ = false;
    QColor colorEmpresa_ = QColor(0x6D39D9);

    AppBar* bar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    EditorFotoCard* foto_ = nullptr;
    QLabel* datosTitle_ = nullptr;
    QLineEdit* nombre_ = nullptr;
    QLineEdit* email_ = nullptr;
    EditorCategoriaSection* categoria_ = nullptr;
    QLabel* empresasTitle_ = nullptr;
    EditorEmpresasList* empresas_ = nullptr;
    EditorHorasSection* horas_ = nullptr;
    EditorPinSection* seguridad_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLineEdit* pinConfirm_ = nullptr;
    EditorActivoCard* activo_ = nullptr;
    QPushButton* cancelar_ = nullptr;
    BrandButton* guardar_ = nullptr;
};

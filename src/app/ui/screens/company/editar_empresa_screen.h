#pragma once

#include "navigation/app_screen.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "services/company/empresa_settings_service.h"
#include "services/reports/report_send_outcome.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <optional>

class AppBar;
class AppIconButton;
class AppTextField;
class CodigoCard;
class ColorCard;
class DevicePositionCard;
class EmptyState;
class EmpresaSettingsForm;
class LogoCard;
class RecordCleanupPanel;
class ReportCard;
class SettingsPages;
class ZonaCard;

// The settings of one company: logos, colour, name and administrator
// e-mail, access code, work zone and the automatic report settings. Opened
// as a page from the workspace or as the hub's settings tab (`embedded`,
// no app bar). Only who may edit this company's settings sees the form;
// everyone else a lock page. A full save needs a complete load first.
// Each card is a widget of its own (editar_empresa/); the screen composes
// them and keeps the load, the full save and leaving with unsaved changes.
class EditarEmpresaScreen : public AppScreen {
    Q_OBJECT

public:
    explicit EditarEmpresaScreen(const EditarEmpresaScreenArgs& args, QWidget* parent = nullptr);

    enum class Page { locked, loading, failed, form };
    Page page() const
    {
        return page_;
    }

    // The dirty-check text of the form as it is now.
    QString saveSnapshot() const;
    bool hasPendingChanges() const
    {
        return !baseline_ || saveSnapshot() != *baseline_;
    }
    // What only the full save stores (the name, e-mail, access code, colour
    // and logos) differs from the company as loaded or last saved; the report
    // settings are stored as they change and do not count.
    bool hasUnsavedChanges() const override;

    // Where a chosen logo comes from; tests replace the file dialog.
    using LogoPicker = std::function<QString(QWidget* context)>;
    static void setLogoPicker(LogoPicker picker);

    // The gate and the load, as on first show (tests await it).
    QCoro::Task<> load();
    QCoro::Task<> _guardar();
    QCoro::Task<> _seleccionarLogo(bool isDark);
    // The chosen file shown before it is used; true on "Usar esta".
    QCoro::Task<bool> _mostrarPreview(QString path, bool isDark);
    // A logo slot's tile (its remove badge is a child button) and what it
    // shows.
    QWidget* logoTile(bool isDark) const;
    enum class LogoShows { prompt, logo, loading, error };
    LogoShows logoShows(bool isDark) const;
    void _marcarLogoComoEliminado(bool isDark);
    QCoro::Task<> _guardarAdminSettings();

    // What the screen says after "send now": the reports sent, or that
    // nothing went and why; the colour is red when nothing went.
    static QString mensajeEnvio(const ReportSendOutcome& outcome, const QString& lang);
    QCoro::Task<> _enviarReportesAhora();

    AppTextField* nombreField() const
    {
        return nombre_;
    }
    AppTextField* emailField() const
    {
        return email_;
    }
    AppTextField* codigoField() const;
    QColor colorEmpresa() const
    {
        return color_;
    }
    void setColorEmpresa(const QColor& color);
    ReportSettings& reportSettings();
    void refreshForm()
    {
        updateForm();
    }
    // The cleanup and danger rows at the end of the administrator card.
    RecordCleanupPanel* cleanupPanel() const;
    // This device's fixed position for the company (owners only).
    DevicePositionCard* devicePositionCard() const
    {
        return devicePosition_;
    }

signals:
    // A full save went through (the hub closes with true on it).
    void guardado();

protected:
    void retranslate() override;
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _verificarPermiso();
    QCoro::Task<> _cargarDatosEmpresa();
    QCoro::Task<> _abrirColorPicker();
    QCoro::Task<> _abrirMapaSelector();
    void fillFrom(const EmpresaSettings& s);
    void layoutForWidth();
    void updateForm();
    void showPage(Page page);
    void snack(const QString& text, bool error);
    // The form's cards to the flows of this screen.
    void wireForm();

    // The company as it came in, handed on to the zone picker.
    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    bool embedded_;
    bool started_ = false;
    bool allowed_ = false;
    bool loaded_ = false;
    bool guardando_ = false;
    Page page_ = Page::locked;

    QColor color_ = QColor::fromRgba(0xFF6D39D9);
    std::optional<double> lat_;
    std::optional<double> lng_;
    std::optional<double> radio_;
    // Report settings changes made on this screen; a reload that began
    // before one keeps it.
    int reportEdits_ = 0;
    std::optional<QString> baseline_;
    // The part of the form only the full save stores, as loaded or saved.
    std::optional<QString> formBaseline_;
    QString formSnapshot() const;
    // The back arrow: leaves once unsaved changes, if any, may go.
    QCoro::Task<> salir();
    bool saliendo_ = false;

    AppBar* bar_ = nullptr;
    AppIconButton* barSave_ = nullptr;
    SettingsPages* stack_ = nullptr;
    EmpresaSettingsForm* sections_ = nullptr;
    QWidget* form_ = nullptr;
    LogoCard* logos_ = nullptr;
    AppTextField* nombre_ = nullptr;
    AppTextField* email_ = nullptr;
    CodigoCard* codigo_ = nullptr;
    ReportCard* report_ = nullptr;
    DevicePositionCard* devicePosition_ = nullptr;
};

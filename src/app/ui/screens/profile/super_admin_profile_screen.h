#pragma once

#include "navigation/app_screen.h"
#include "services/company/super_admin_profile_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppAvatar;
class AppBar;
class AppCard;
class AppTextField;
class EmptyState;
class GoogleAccountLinkTile;
class QBoxLayout;
class QPushButton;
class QStackedWidget;
class SuperAdminAppearanceCard;
class SuperAdminHeroCard;
class SuperAdminPersonalCard;
class SuperAdminStatsCard;

// The super administrator's own page: name, phone and photo of the account
// profile, the e-mail shown read-only, how many companies and active workers
// it administers, the appearance settings and the Google link. A save
// writes only after the profile was loaded, and then opens a fresh
// workspace in place of this page.
class SuperAdminProfileScreen : public AppScreen {
    Q_OBJECT

public:
    explicit SuperAdminProfileScreen(QWidget* parent = nullptr);

    enum class Page { loading, failed, form };
    Page page() const
    {
        return page_;
    }
    const SuperAdminProfile& perfil() const
    {
        return perfil_;
    }
    bool guardando() const
    {
        return guardando_;
    }

    QCoro::Task<> _cargarDatos();
    // The save button: writes when name or phone changed, then the workspace.
    QCoro::Task<> _guardarCambios();
    // Gives true when the profile was written.
    QCoro::Task<bool> _guardarPerfil(FotoPerfilCambio foto, std::optional<QString> fotoUrl = std::nullopt);
    QCoro::Task<> _cambiarFoto();
    // After a picture was chosen: shown at once, stored only with a URL.
    QCoro::Task<> subirFoto(QString file);
    QCoro::Task<> eliminarFoto();

    // Where a picked picture comes from; tests replace the file dialog.
    using PhotoPicker = std::function<QString(QWidget* context)>;
    static void setPhotoPicker(PhotoPicker picker);
    // Where a picked picture is stored (StorageService by default); tests
    // make it fail.
    using PhotoUploader = std::function<QCoro::Task<std::optional<QString>>(QString file)>;
    static void setPhotoUploader(PhotoUploader uploader);

    AppTextField* nombreField() const;
    AppTextField* telefonoField() const;
    AppTextField* emailField() const;
    QPushButton* saveButton() const
    {
        return save_;
    }
    AppAvatar* avatar() const;
    bool twoColumns() const
    {
        return twoColumns_;
    }
    QList<QPushButton*> themeButtons() const;

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage(Page page);
    void refresh();
    void relayout();

    std::shared_ptr<SuperAdminProfileService> service_;
    SuperAdminProfile perfil_;
    std::optional<QString> fotoSeleccionada_;
    bool loaded_ = false;
    bool guardando_ = false;
    bool twoColumns_ = false;
    Page page_ = Page::loading;

    AppBar* bar_ = nullptr;
    QPushButton* save_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    EmptyState* failed_ = nullptr;
    QWidget* body_ = nullptr;
    QBoxLayout* columns_ = nullptr;
    QList<AppCard*> cards_;
    SuperAdminHeroCard* hero_ = nullptr;
    SuperAdminStatsCard* stats_ = nullptr;
    SuperAdminPersonalCard* personal_ = nullptr;
    GoogleAccountLinkTile* google_ = nullptr;
    SuperAdminAppearanceCard* apariencia_ = nullptr;
};

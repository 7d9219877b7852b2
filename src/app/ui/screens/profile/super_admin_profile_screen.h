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
class LanguageSelectorTile;
class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class SkinSelectorTile;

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
    Page page() const { return page_; }
    const SuperAdminProfile& perfil() const { return perfil_; }
    bool guardando() const { return guardando_; }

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

    AppTextField* nombreField() const { return nombre_; }
    AppTextField* telefonoField() const { return telefono_; }
    AppTextField* emailField() const { return email_; }
    QPushButton* saveButton() const { return save_; }
    AppAvatar* avatar() const { return avatar_; }
    bool twoColumns() const { return twoColumns_; }
    QList<QPushButton*> themeButtons() const { return themeButtons_; }

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage(Page page);
    void refresh();
    void relayout();
    AppCard* card();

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
    AppAvatar* avatar_ = nullptr;
    QLabel* nombreLabel_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    QLabel* badge_ = nullptr;
    QBoxLayout* statsRow_ = nullptr;
    QWidget* statsDivider_ = nullptr;
    QLabel* empresasValue_ = nullptr;
    QLabel* empresasCaption_ = nullptr;
    QLabel* trabajadoresValue_ = nullptr;
    QLabel* trabajadoresCaption_ = nullptr;
    QLabel* personalTitle_ = nullptr;
    AppTextField* nombre_ = nullptr;
    AppTextField* telefono_ = nullptr;
    AppTextField* email_ = nullptr;
    QLabel* emailNote_ = nullptr;
    GoogleAccountLinkTile* google_ = nullptr;
    LanguageSelectorTile* languageTile_ = nullptr;
    SkinSelectorTile* skinTile_ = nullptr;
    QLabel* temaTitle_ = nullptr;
    QLabel* temaDescripcion_ = nullptr;
    QList<QPushButton*> themeButtons_;
    QList<QWidget*> dividers_;
    QList<QLabel*> secondary_;
};

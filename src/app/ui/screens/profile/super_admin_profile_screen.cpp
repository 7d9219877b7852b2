/*
 * Runs the administrator's profile page: it loads the profile, shows it in four cards and writes
 * back name, phone and photo. The state lives in perfil_, the last known stored values, in
 * fotoSeleccionada_, a local picture shown ahead of the stored one, and in the flags loaded_ and
 * guardando_. The work is done by coroutines that change this state, and refresh() then copies it
 * to the widgets. Text saves and photo changes both end in _guardarPerfil. As the screen can be
 * destroyed during a wait, each coroutine holds a QPointer and tests it before touching members
 * again.
 */
#include "screens/profile/super_admin_profile_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/profile/profile_photo_choice.h"
#include "screens/profile/super_admin_profile/super_admin_appearance_card.h"
#include "screens/profile/super_admin_profile/super_admin_hero_card.h"
#include "screens/profile/super_admin_profile/super_admin_personal_card.h"
#include "screens/profile/super_admin_profile/super_admin_stats_card.h"
#include "screens/profile/super_admin_profile_screen_args.h"
#include "services/storage_service.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {
Q_LOGGING_CATEGORY(lcProfileScreen, "SuperAdminProfileScreen")

const QColor kProfileRed = QColor::fromRgba(0xFFEF4444);
const QColor kProfileGreen = QColor::fromRgba(0xFF22C55E);
const QColor kProfileAmber = QColor::fromRgba(0xFFF59E0B);
const QColor kProfileViolet = QColor::fromRgba(0xFF6D39D9);
// The two-column arrangement from the desktop width classes up.
constexpr int kTwoColumnsFrom = 1024;

// One picker for all screens of this class, created on first use. It is returned by reference so
// that setPhotoPicker can replace it.
SuperAdminProfileScreen::PhotoPicker& photoPicker()
{
    static SuperAdminProfileScreen::PhotoPicker picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(context, AppTexts::fotoDePerfil(AppearanceScope::current().languageCode()),
                                            QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
    };
    return picker;
}

// Kept like the picker: a single replaceable function, by default the upload to the storage
// service.
SuperAdminProfileScreen::PhotoUploader& photoUploader()
{
    static SuperAdminProfileScreen::PhotoUploader uploader = [](QString file) {
        return StorageService::subirFotoPerfil(std::move(file));
    };
    return uploader;
}

QString superAdminErrorText(const std::exception& e)
{
    return userErrorText(e, AppearanceScope::current().languageCode());
}

// The signed-in account's e-mail, or an empty string when there is no account service or nobody is
// signed in.
QString accountEmail()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    const auto user = accounts ? accounts->currentUser() : std::nullopt;
    return user ? user->email : QString();
}

}  // namespace

void SuperAdminProfileScreen::setPhotoPicker(PhotoPicker picker)
{
    photoPicker() = std::move(picker);
}

// An empty function brings the default upload back, so a replacement can be undone.
void SuperAdminProfileScreen::setPhotoUploader(PhotoUploader uploader)
{
    photoUploader() =
        uploader ? std::move(uploader)
                 : PhotoUploader([](QString file) { return StorageService::subirFotoPerfil(std::move(file)); });
}

// Builds the bar, the three stacked pages and the cards, then gives them texts, colours and
// arrangement, and last starts the load. The order matters: retranslate, applyTheme and relayout
// reach into every card, so all of them must exist by then.
SuperAdminProfileScreen::SuperAdminProfileScreen(QWidget* parent)
    : AppScreen(parent), service_(std::make_shared<SuperAdminProfileService>())
{
    setObjectName(QStringLiteral("SuperAdminProfileScreen"));
    // The page colour behind the bar too (a widget subclass paints a style
    // sheet background only when asked).
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(true);
    save_ = new QPushButton(bar_);
    save_->setObjectName(QStringLiteral("guardar"));
    save_->setFlat(true);
    save_->setCursor(Qt::PointingHandCursor);
    connect(save_, &QPushButton::clicked, this, [this] { async::reportingFailures(_guardarCambios()); });
    bar_->addActionWidget(save_);
    outer->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    loading_ = new QWidget(stack_);
    auto* ll = new QVBoxLayout(loading_);
    ll->addWidget(new ProgressSpinner(loading_, palette().accentStrong, 36, 3), 0, Qt::AlignCenter);
    failed_ = new EmptyState(AppIcon::warning, QString(), QString(), stack_);
    failed_->setObjectName(QStringLiteral("loadFailed"));
    connect(failed_, &EmptyState::actionTriggered, this, [this] { async::reportingFailures(_cargarDatos()); });

    auto* scroll = new QScrollArea(stack_);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because scroll->setWidget below takes ownership of it.
    auto* centre = new QWidget();
    centre->setObjectName(QStringLiteral("profilePage"));
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(20, 0, 20, 40);
    body_ = new QWidget(centre);
    body_->setMaximumWidth(1140);
    centreRow->addStretch(1);
    // The weight of 1000 against 1 and 1 gives the body nearly the whole width. Once it reaches
    // its maximum of 1140 px, the two side stretches share the rest equally and keep it centred.
    centreRow->addWidget(body_, 1000);
    centreRow->addStretch(1);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom, body_);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(24);
    auto* left = new QVBoxLayout();
    left->setSpacing(24);
    auto* right = new QVBoxLayout();
    right->setSpacing(24);
    // Child 0 is the left column and child 1 the right one; relayout sets their stretch by these
    // indexes.
    columns_->addLayout(left, 5);
    columns_->addLayout(right, 7);
    scroll->setWidget(centre);

    // Hero: the avatar (a tap changes the photo), name, e-mail, the badge.
    hero_ = new SuperAdminHeroCard(body_);
    // Cards in this list get their surface and border from applyTheme; one left out would keep its
    // old fill when the skin changes.
    cards_ << hero_;
    // Taps and keys on the avatar are handled in eventFilter, which leads to the same photo change
    // as the button below.
    hero_->avatar()->installEventFilter(this);
    connect(hero_->cameraButton(), &QPushButton::clicked, this, [this] { async::reportingFailures(_cambiarFoto()); });
    left->addWidget(hero_);
    // Figures: companies and their active workers.
    stats_ = new SuperAdminStatsCard(palette().accentStrong, body_);
    cards_ << stats_;
    left->addWidget(stats_);
    left->addStretch(1);
    // Personal data: name and phone editable, the e-mail locked.
    personal_ = new SuperAdminPersonalCard(body_);
    cards_ << personal_;
    right->addWidget(personal_);

    google_ = new GoogleAccountLinkTile(QMargins(), body_);
    // Only where the deployment set Google up: otherwise its button could
    // only fail.
    google_->setVisible(platform::SignInMethods::fromDeployment().google);
    right->addWidget(google_);

    // Appearance: language, skin and theme.
    apariencia_ = new SuperAdminAppearanceCard(palette(), body_);
    cards_ << apariencia_;
    // The selected mode follows the stored one, also when changed elsewhere.
    connect(&AppearanceScope::current().theme(), &ThemeProvider::changed, this, &SuperAdminProfileScreen::refresh);
    right->addWidget(apariencia_);
    right->addStretch(1);

    // The stack's order, loading, failed, form, must match the numeric values of Page, since
    // showPage uses them as indexes.
    stack_->addWidget(loading_);
    stack_->addWidget(failed_);
    stack_->addWidget(scroll);
    outer->addWidget(stack_, 1);

    retranslate();
    applyTheme();
    relayout();
    showPage(Page::loading);
    async::reportingFailures(_cargarDatos());
}

// The screen reads nothing from its route arguments, so the factory ignores them and returns a
// screen without a parent.
KALVENTO_ROUTE(SuperAdminProfileScreenArgs,
               [](const SuperAdminProfileScreenArgs&) { return new SuperAdminProfileScreen; });

AppTextField* SuperAdminProfileScreen::nombreField() const
{
    return personal_->nombre();
}

AppTextField* SuperAdminProfileScreen::telefonoField() const
{
    return personal_->telefono();
}

AppTextField* SuperAdminProfileScreen::emailField() const
{
    return personal_->email();
}

AppAvatar* SuperAdminProfileScreen::avatar() const
{
    return hero_->avatar();
}

QList<QPushButton*> SuperAdminProfileScreen::themeButtons() const
{
    return apariencia_->themeButtons();
}

// Ends in refresh, so state changed just before a page switch is on the widgets when the page
// appears.
void SuperAdminProfileScreen::showPage(Page page)
{
    page_ = page;
    stack_->setCurrentIndex(int(page));
    refresh();
}

// Fetches the profile and fills the form. It serves both the first load and the retry button of
// the failure page. With a profile already loaded it shows no spinner, and a failure is only
// logged, which leaves the form as it was.
QCoro::Task<> SuperAdminProfileScreen::_cargarDatos()
{
    QPointer<SuperAdminProfileScreen> self(this);
    if (!loaded_)
        showPage(Page::loading);
    try {
        // The local copy keeps the service alive until the call ends, even if the screen and its
        // member are gone by then.
        const std::shared_ptr<SuperAdminProfileService> service = service_;
        const SuperAdminProfile perfil = co_await service->cargar();
        if (!self)
            co_return;
        perfil_ = perfil;
        // Opens the way for saving and photo changes, all of which refuse to write before the
        // first complete load.
        loaded_ = true;
        personal_->nombre()->setText(perfil_.nombre);
        personal_->telefono()->setText(perfil_.telefono);
        personal_->email()->setText(perfil_.email);
        showPage(Page::form);
    } catch (const std::exception& e) {
        qCWarning(lcProfileScreen).noquote() << "Error cargando perfil:" << e.what();
        if (!self)
            co_return;
        // Without the stored values a save would put blanks over them.
        if (!loaded_) {
            failed_->setMessage(superAdminErrorText(e));
            showPage(Page::failed);
        }
    }
}

// Saves the text fields if they differ from the stored profile, then leaves for the welcome
// screen. With nothing changed it leaves without writing; after a failed save it stays, so that
// the input is not lost.
QCoro::Task<> SuperAdminProfileScreen::_guardarCambios()
{
    if (!loaded_ || guardando_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    // Compared without outer spaces: a stored \"Ana\" and a typed \" Ana \" count as equal and
    // cause no write.
    const bool changed = personal_->nombre()->text().trimmed() != perfil_.nombre
                         || personal_->telefono()->text().trimmed() != perfil_.telefono;
    bool ok = true;
    if (changed)
        ok = co_await _guardarPerfil(FotoPerfilCambio::keep);
    // _guardarPerfil also returns true when the screen went away during the write, so self has to
    // be tested as well.
    if (self && ok)
        AppRoutes::pushReplacement(self, WelcomeScreenArgs{});
}

// The one place that writes the profile. It sends the current name and phone together with the
// photo change, so a photo change also stores text edited until then. fotoUrl matters only with
// FotoPerfilCambio::set. Returns whether the write succeeded, and reports the outcome in a toast
// if the screen still exists.
QCoro::Task<bool> SuperAdminProfileScreen::_guardarPerfil(FotoPerfilCambio foto, std::optional<QString> fotoUrl)
{
    if (!loaded_)
        co_return false;
    QPointer<SuperAdminProfileScreen> self(this);
    // Taken before the wait, so all messages of one save are in the same language.
    const QString lang = languageCode();
    // Disables the save button through refresh. Both the success and the failure path must clear
    // it again, or saving would stay blocked.
    guardando_ = true;
    refresh();
    HapticService::lightImpact();
    const QString mail = personal_->email()->text().trimmed();
    // Only a warning: the save goes on, and the e-mail is not among the values passed to guardar.
    if (!mail.isEmpty() && mail != accountEmail())
        ToastService::show(this, AppTexts::emailNoModificable(lang), AppTexts::contactaSoporteCambiarEmail(lang),
                           kProfileAmber, ToastService::defaultDuration, AppIcon::warning);
    try {
        const QString nombre = personal_->nombre()->text();
        const QString telefono = personal_->telefono()->text();
        const std::shared_ptr<SuperAdminProfileService> service = service_;
        const QString escrito = co_await service->guardar(nombre, telefono, foto, fotoUrl);
        if (!self)
            co_return true;
        // Takes the name that guardar returned rather than the field's text, so the hero card
        // shows what the service reports.
        perfil_.nombre = escrito;
        perfil_.telefono = personal_->telefono()->text().trimmed();
        // The local copy follows the photo only after the write succeeded; with keep it is left
        // untouched.
        if (foto == FotoPerfilCambio::set)
            perfil_.fotoUrl = fotoUrl;
        else if (foto == FotoPerfilCambio::remove)
            perfil_.fotoUrl.reset();
        guardando_ = false;
        refresh();
        const bool defaultSkin = appearance().skin().skin() == AppSkin::defaultSkin;
        ToastService::show(this, AppTexts::perfilActualizado(lang), AppTexts::cambiosAplicados(lang),
                           defaultSkin ? kProfileViolet : kProfileGreen);
        co_return true;
    } catch (const std::exception& e) {
        qCWarning(lcProfileScreen).noquote() << "Error guardando perfil:" << e.what();
        if (!self)
            co_return false;
        guardando_ = false;
        refresh();
        ToastService::show(this, AppTexts::error(lang), superAdminErrorText(e), kProfileRed,
                           ToastService::defaultDuration, AppIcon::warning);
        co_return false;
    }
}

// Lets the user choose a new photo or its removal and passes the choice on. A choice with neither
// a removal nor a file ends here without a change.
QCoro::Task<> SuperAdminProfileScreen::_cambiarFoto()
{
    if (!loaded_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    HapticService::lightImpact();
    // The picker is looked up when it is called, so a replacement set in the meantime is used.
    std::function<QString(QWidget*)> pickFile = [](QWidget* parent) { return photoPicker()(parent); };
    // The choice stays in this coroutine until subirFoto has finished. For a camera still it owns
    // the temporary folder, which would otherwise be deleted before the upload has read the file.
    const ProfilePhotoChoice choice =
        co_await chooseProfilePhoto(this, perfil_.fotoUrl || fotoSeleccionada_, kProfileRed, std::move(pickFile));
    if (!self)
        co_return;
    if (choice.eliminar)
        co_await eliminarFoto();
    else if (!choice.file.isEmpty())
        co_await subirFoto(choice.file);
}

// Shows the picture at once, uploads it and then stores its address in the profile. A failure of
// either step drops the preview, and the avatar falls back to the stored photo. The path is taken
// by value because it must outlive the waits.
QCoro::Task<> SuperAdminProfileScreen::subirFoto(QString file)
{
    if (!loaded_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    const QString lang = languageCode();
    fotoSeleccionada_ = file;
    refresh();
    // Stays empty when the upload throws and when the uploader itself returns nothing, so one
    // check below covers both.
    std::optional<QString> url;
    try {
        url = co_await photoUploader()(file);
    } catch (const std::exception& e) {
        qCWarning(lcProfileScreen).noquote() << "Error subiendo foto de perfil:" << e.what();
    }
    if (!self)
        co_return;
    if (!url) {
        // Nothing was stored: say so and show the photo there still is.
        fotoSeleccionada_.reset();
        refresh();
        ToastService::show(this, AppTexts::error(lang), AppTexts::errorCargarImagen(lang), kProfileRed,
                           ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    const bool saved = co_await _guardarPerfil(FotoPerfilCambio::set, url);
    // _guardarPerfil has already shown the error; only the preview is left to undo.
    if (!saved && self) {
        fotoSeleccionada_.reset();
        refresh();
    }
}

// Removes the stored photo. The local preview goes first but is remembered, so that a failed write
// can bring it back. perfil_.fotoUrl is cleared only after success, inside _guardarPerfil.
QCoro::Task<> SuperAdminProfileScreen::eliminarFoto()
{
    QPointer<SuperAdminProfileScreen> self(this);
    const std::optional<QString> seleccionada = fotoSeleccionada_;
    fotoSeleccionada_.reset();
    // A failed write keeps the stored photo, and the page keeps showing it.
    const bool saved = co_await _guardarPerfil(FotoPerfilCambio::remove);
    if (!saved && self) {
        fotoSeleccionada_ = seleccionada;
        refresh();
    }
}

// Makes the avatar act like a button: a mouse release, Return or Space starts the photo change,
// and the event is then consumed. All other events pass to the base class.
bool SuperAdminProfileScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hero_->avatar()) {
        // The type test comes first because the cast to QKeyEvent is valid only for key events.
        const bool keyed = event->type() == QEvent::KeyPress
                           && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                               || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        if (event->type() == QEvent::MouseButtonRelease || keyed) {
            async::reportingFailures(_cambiarFoto());
            return true;
        }
    }
    return AppScreen::eventFilter(watched, event);
}

void SuperAdminProfileScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    relayout();
}

// Chooses the arrangement from the screen's current width and runs on each resize. From 1024 px
// the columns stand side by side at 5 to 7: with margins of 40 and a gap of 24, about 960 px
// remain, or roughly 400 and 560.
void SuperAdminProfileScreen::relayout()
{
    const bool two = width() >= kTwoColumnsFrom;
    twoColumns_ = two;
    columns_->setDirection(two ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // When stacked, the same factors would divide the height 5 to 7; zero lets each column follow
    // its own content.
    columns_->setStretch(0, two ? 5 : 0);
    columns_->setStretch(1, two ? 7 : 0);
    // Figures side by side unless the page is too narrow for both.
    const bool compact = width() < 320 + 40;
    stats_->setCompact(compact);
}

void SuperAdminProfileScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::perfilSuperAdmin(lang));
    save_->setText(AppTexts::guardar(lang));
    failed_->setTitle(AppTexts::error(lang));
    failed_->setAction(AppTexts::reintentar(lang));
    hero_->retranslate(lang);
    stats_->retranslate(lang);
    personal_->retranslate(lang);
    apariencia_->retranslate(lang);
    refresh();
}

// Sets one style sheet for the whole page and then lets the cards add their own colours. The sheet
// gives labels the primary colour; a label with its own sheet, such as the e-mail, overrides it
// because a widget's own sheet wins over its ancestor's.
void SuperAdminProfileScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const bool dark = isDark();
    const QColor primary = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    const QColor secondary = dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    setStyleSheet(
        QStringLiteral(
            "SuperAdminProfileScreen,QWidget#profilePage{background:%1;}"
            "QLabel{color:%2;background:transparent;}"
            "QPushButton#guardar{color:%3;font-weight:600;border:none;padding:6px 12px;}"
            "QPushButton#guardar:disabled{color:%4;}"
            "QPushButton#cambiarFoto{color:%3;border:none;font-size:12px;}"
            "QPushButton[tema=\"true\"]{color:%5;border:1px solid %6;border-radius:16px;padding:8px 12px;"
            "font-size:11px;background:transparent;}"
            "QPushButton[tema=\"true\"]:checked{color:%7;border:1px solid %3;background:%3;font-weight:bold;}")
            .arg(p.background.name(QColor::HexArgb), primary.name(QColor::HexArgb),
                 p.accentStrong.name(QColor::HexArgb),
                 QColor(p.accent.red(), p.accent.green(), p.accent.blue(), 128).name(QColor::HexArgb),
                 dark ? QColor(255, 255, 255, 178).name(QColor::HexArgb) : QStringLiteral("#757575"),
                 QColor(p.border.red(), p.border.green(), p.border.blue(), 178).name(QColor::HexArgb),
                 p.onAccent.name(QColor::HexArgb)));
    hero_->applyTheme(p, secondary);
    stats_->applyTheme(p, secondary);
    personal_->applyTheme(p);
    apariencia_->applyTheme(p, primary, secondary);
    for (AppCard* c : cards_) {
        c->setFill(p.surface);
        c->setBorder(p.border);
    }
    // These icons got their colour when they were built and do not follow the style sheet. The
    // theme and companies icons take the new accent; the workers' icon keeps its green.
    for (AppIconView* icon : findChildren<AppIconView*>())
        if (icon->icon() == AppIcon::halfCircle || icon->icon() == AppIcon::building)
            icon->setColor(p.accentStrong);
    refresh();
}

// Copies the state to the widgets and can be called at any time and repeatedly. The hero card
// shows the stored name, not the one being typed, and the form's fields are left alone so that
// unsaved input survives.
void SuperAdminProfileScreen::refresh()
{
    // The appearance card is the last one built, so once it exists the widgets used below do too.
    if (!apariencia_)
        return;
    hero_->setDatos(perfil_.nombre, perfil_.email);
    stats_->setValores(perfil_.totalEmpresas, perfil_.totalTrabajadores);
    AppAvatar* avatar = hero_->avatar();
    avatar->setName(perfil_.nombre);
    // The local picture comes first, then a stored address that is not empty, and otherwise the
    // image is cleared.
    if (fotoSeleccionada_)
        avatar->setImage(QPixmap(*fotoSeleccionada_));
    else if (perfil_.fotoUrl && !perfil_.fotoUrl->isEmpty())
        avatar->setImageUrl(QUrl(*perfil_.fotoUrl));
    else
        avatar->clearImage();
    // Saving needs a complete load and one write at a time.
    save_->setEnabled(loaded_ && !guardando_);
    apariencia_->setModo(AppearanceScope::current().theme().themeMode());
}

#include "screens/profile/super_admin_profile_screen.h"

#include "appearance/app_skin.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/profile/super_admin_profile_screen_args.h"
#include "screens/profile/worker_profile_screen.h"
#include "services/media_permission_service.h"
#include "services/storage_service.h"
#include "texts/app_texts.h"
#include "widgets/media/camera_capture.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/empty_state.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/progress_spinner.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

namespace {
Q_LOGGING_CATEGORY(lcProfileScreen, "SuperAdminProfileScreen")

const QColor kProfileRed = QColor::fromRgba(0xFFEF4444);
const QColor kProfileGreen = QColor::fromRgba(0xFF22C55E);
const QColor kProfileAmber = QColor::fromRgba(0xFFF59E0B);
const QColor kProfileViolet = QColor::fromRgba(0xFF6D39D9);
// The two-column arrangement from the desktop width classes up.
constexpr int kTwoColumnsFrom = 1024;

SuperAdminProfileScreen::PhotoPicker& photoPicker()
{
    static SuperAdminProfileScreen::PhotoPicker picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(context, AppTexts::fotoDePerfil(AppearanceScope::current().languageCode()),
                                            QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
    };
    return picker;
}

SuperAdminProfileScreen::PhotoUploader& photoUploader()
{
    static SuperAdminProfileScreen::PhotoUploader uploader = [](QString file) {
        return StorageService::subirFotoPerfil(std::move(file));
    };
    return uploader;
}

QLabel* profileText(QWidget* parent, int px, QFont::Weight weight)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

QString profileErrorText(const std::exception& e)
{
    return userErrorText(e, AppearanceScope::current().languageCode());
}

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

void SuperAdminProfileScreen::setPhotoUploader(PhotoUploader uploader)
{
    photoUploader() = uploader ? std::move(uploader)
                               : PhotoUploader([](QString file) { return StorageService::subirFotoPerfil(std::move(file)); });
}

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
    auto* centre = new QWidget();
    centre->setObjectName(QStringLiteral("profilePage"));
    auto* centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(20, 0, 20, 40);
    body_ = new QWidget(centre);
    body_->setMaximumWidth(1140);
    centreRow->addStretch(1);
    centreRow->addWidget(body_, 1000);
    centreRow->addStretch(1);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom, body_);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(24);
    auto* left = new QVBoxLayout();
    left->setSpacing(24);
    auto* right = new QVBoxLayout();
    right->setSpacing(24);
    columns_->addLayout(left, 5);
    columns_->addLayout(right, 7);
    scroll->setWidget(centre);

    // Hero: the avatar (a tap changes the photo), name, e-mail, the badge.
    auto* hero = card();
    hero->setObjectName(QStringLiteral("heroCard"));
    hero->setPadding(24);
    hero->setRadius(20);
    auto* hl = hero->contentLayout();
    hl->setSpacing(4);
    avatar_ = new AppAvatar(88, hero);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->setFocusPolicy(Qt::StrongFocus);
    avatar_->installEventFilter(this);
    hl->addWidget(avatar_, 0, Qt::AlignHCenter);
    auto* camera = new QPushButton(hero);
    camera->setObjectName(QStringLiteral("cambiarFoto"));
    camera->setFlat(true);
    camera->setCursor(Qt::PointingHandCursor);
    connect(camera, &QPushButton::clicked, this, [this] { async::reportingFailures(_cambiarFoto()); });
    hl->addWidget(camera, 0, Qt::AlignHCenter);
    nombreLabel_ = profileText(hero, 22, QFont::Bold);
    nombreLabel_->setObjectName(QStringLiteral("nombre"));
    nombreLabel_->setAlignment(Qt::AlignCenter);
    hl->addWidget(nombreLabel_);
    emailLabel_ = profileText(hero, 14, QFont::Normal);
    emailLabel_->setAlignment(Qt::AlignCenter);
    secondary_ << emailLabel_;
    hl->addWidget(emailLabel_);
    hl->addSpacing(8);
    badge_ = profileText(hero, 11, QFont::Bold);
    badge_->setWordWrap(false);
    badge_->setObjectName(QStringLiteral("badge"));
    hl->addWidget(badge_, 0, Qt::AlignHCenter);
    left->addWidget(hero);

    // Figures: companies and their active workers.
    auto* stats = card();
    stats->setObjectName(QStringLiteral("statsCard"));
    statsRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    statsRow_->setSpacing(14);
    stats->contentLayout()->addLayout(statsRow_);
    const auto block = [&](AppIcon icon, const QColor& color, QLabel*& value, QLabel*& caption, const char* name) {
        auto* box = new QWidget(stats);
        box->setObjectName(QLatin1String(name));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(new AppIconView(icon, 24, color, box), 0, Qt::AlignHCenter);
        value = profileText(box, 24, QFont::ExtraBold);
        value->setObjectName(QStringLiteral("value"));
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
        caption = profileText(box, 12, QFont::Normal);
        caption->setAlignment(Qt::AlignCenter);
        secondary_ << caption;
        v->addWidget(value);
        v->addWidget(caption);
        return box;
    };
    statsRow_->addWidget(block(AppIcon::building, palette().accentStrong, empresasValue_, empresasCaption_,
                               "statEmpresas"), 1);
    statsDivider_ = new QWidget(stats);
    dividers_ << statsDivider_;
    statsRow_->addWidget(statsDivider_);
    statsRow_->addWidget(block(AppIcon::people, kProfileGreen, trabajadoresValue_, trabajadoresCaption_, "statTrabajadores"), 1);
    left->addWidget(stats);
    left->addStretch(1);

    // Personal data: name and phone editable, the e-mail locked.
    auto* personal = card();
    personal->setObjectName(QStringLiteral("personalCard"));
    auto* pl = personal->contentLayout();
    pl->setSpacing(12);
    personalTitle_ = profileText(personal, 11, QFont::Bold);
    // One line, tall enough for the fallback fonts' taller glyphs (Arabic).
    personalTitle_->setWordWrap(false);
    personalTitle_->setMinimumHeight(QFontMetrics(personalTitle_->font()).height() + 8);
    pl->addWidget(personalTitle_);
    nombre_ = new AppTextField(QString(), personal);
    nombre_->setObjectName(QStringLiteral("nombreField"));
    telefono_ = new AppTextField(QString(), personal);
    telefono_->setObjectName(QStringLiteral("telefonoField"));
    telefono_->lineEdit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    email_ = new AppTextField(QString(), personal);
    email_->setObjectName(QStringLiteral("emailField"));
    email_->lineEdit()->setReadOnly(true);
    email_->setEnabled(false);
    connect(nombre_, &AppTextField::submitted, this, [this] { telefono_->lineEdit()->setFocus(); });
    for (AppTextField* f : {nombre_, telefono_, email_})
        pl->addWidget(f);
    emailNote_ = profileText(personal, 11, QFont::Normal);
    emailNote_->setObjectName(QStringLiteral("emailNote"));
    emailNote_->setStyleSheet(QStringLiteral("QLabel{color:#F59E0B;background:rgba(245,158,11,26);border-radius:8px;"
                                             "padding:8px;}"));
    pl->addWidget(emailNote_);
    right->addWidget(personal);

    google_ = new GoogleAccountLinkTile(QMargins(), body_);
    // Only where the deployment set Google up: otherwise its button could
    // only fail.
    google_->setVisible(platform::SignInMethods::fromDeployment().google);
    right->addWidget(google_);

    // Appearance: language, skin and theme.
    auto* appearanceCard = card();
    appearanceCard->setObjectName(QStringLiteral("appearanceCard"));
    auto* al = appearanceCard->contentLayout();
    al->setSpacing(14);
    languageTile_ = new LanguageSelectorTile(QColor(), QColor(), appearanceCard);
    al->addWidget(languageTile_);
    const auto divider = [&] {
        auto* d = new QWidget(appearanceCard);
        d->setFixedHeight(1);
        dividers_ << d;
        al->addWidget(d);
    };
    divider();
    skinTile_ = new SkinSelectorTile(QColor(), QColor(), palette(), appearanceCard);
    al->addWidget(skinTile_);
    divider();
    auto* temaHead = new QHBoxLayout();
    temaHead->setSpacing(14);
    temaHead->addWidget(new AppIconView(AppIcon::halfCircle, 18, palette().accentStrong, appearanceCard));
    auto* temaTexts = new QVBoxLayout();
    temaTitle_ = profileText(appearanceCard, 15, QFont::Medium);
    temaDescripcion_ = profileText(appearanceCard, 12, QFont::Normal);
    secondary_ << temaDescripcion_;
    temaTexts->addWidget(temaTitle_);
    temaTexts->addWidget(temaDescripcion_);
    temaHead->addLayout(temaTexts, 1);
    al->addLayout(temaHead);
    auto* themes = new QHBoxLayout();
    themes->setSpacing(8);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        auto* b = new QPushButton(appearanceCard);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("tema", true);
        b->setObjectName(QStringLiteral("tema_") + ThemeProvider::storedName(mode));
        connect(b, &QPushButton::clicked, this, [mode] {
            HapticService::lightImpact();
            async::reportingFailures(AppearanceScope::current().theme().setThemeMode(mode));
        });
        themes->addWidget(b);
        themeButtons_ << b;
    }
    themes->addStretch(1);
    al->addLayout(themes);
    // The selected mode follows the stored one, also when changed elsewhere.
    connect(&AppearanceScope::current().theme(), &ThemeProvider::changed, this, &SuperAdminProfileScreen::refresh);
    right->addWidget(appearanceCard);
    right->addStretch(1);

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

KALVENTO_ROUTE(SuperAdminProfileScreenArgs,
               [](const SuperAdminProfileScreenArgs&) { return new SuperAdminProfileScreen; });

AppCard* SuperAdminProfileScreen::card()
{
    auto* c = new AppCard(body_);
    c->setRadius(16);
    c->setPadding(16);
    cards_ << c;
    return c;
}

void SuperAdminProfileScreen::showPage(Page page)
{
    page_ = page;
    stack_->setCurrentIndex(int(page));
    refresh();
}

QCoro::Task<> SuperAdminProfileScreen::_cargarDatos()
{
    QPointer<SuperAdminProfileScreen> self(this);
    if (!loaded_)
        showPage(Page::loading);
    try {
        const std::shared_ptr<SuperAdminProfileService> service = service_;
        const SuperAdminProfile perfil = co_await service->cargar();
        if (!self)
            co_return;
        perfil_ = perfil;
        loaded_ = true;
        nombre_->setText(perfil_.nombre);
        telefono_->setText(perfil_.telefono);
        email_->setText(perfil_.email);
        showPage(Page::form);
    } catch (const std::exception& e) {
        qCWarning(lcProfileScreen).noquote() << "Error cargando perfil:" << e.what();
        if (!self)
            co_return;
        // Without the stored values a save would put blanks over them.
        if (!loaded_) {
            failed_->setMessage(profileErrorText(e));
            showPage(Page::failed);
        }
    }
}

QCoro::Task<> SuperAdminProfileScreen::_guardarCambios()
{
    if (!loaded_ || guardando_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    const bool changed = nombre_->text().trimmed() != perfil_.nombre || telefono_->text().trimmed() != perfil_.telefono;
    bool ok = true;
    if (changed)
        ok = co_await _guardarPerfil(FotoPerfilCambio::keep);
    if (self && ok)
        AppRoutes::pushReplacement(self, WelcomeScreenArgs{});
}

QCoro::Task<bool> SuperAdminProfileScreen::_guardarPerfil(FotoPerfilCambio foto, std::optional<QString> fotoUrl)
{
    if (!loaded_)
        co_return false;
    QPointer<SuperAdminProfileScreen> self(this);
    const QString lang = languageCode();
    guardando_ = true;
    refresh();
    HapticService::lightImpact();
    const QString mail = email_->text().trimmed();
    if (!mail.isEmpty() && mail != accountEmail())
        ToastService::show(this, AppTexts::emailNoModificable(lang), AppTexts::contactaSoporteCambiarEmail(lang), kProfileAmber,
                           ToastService::defaultDuration, AppIcon::warning);
    try {
        const QString nombre = nombre_->text();
        const QString telefono = telefono_->text();
        const std::shared_ptr<SuperAdminProfileService> service = service_;
        const QString escrito = co_await service->guardar(nombre, telefono, foto, fotoUrl);
        if (!self)
            co_return true;
        perfil_.nombre = escrito;
        perfil_.telefono = telefono_->text().trimmed();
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
        ToastService::show(this, AppTexts::error(lang), profileErrorText(e), kProfileRed, ToastService::defaultDuration,
                           AppIcon::warning);
        co_return false;
    }
}

QCoro::Task<> SuperAdminProfileScreen::_cambiarFoto()
{
    if (!loaded_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    HapticService::lightImpact();
    const QString lang = languageCode();
    QList<AppDialog::Action> actions;
    // The camera only where the system has one.
    if (camera_capture::hasCamera(this, lang))
        actions.append({AppTexts::tomarFoto(lang), QStringLiteral("camera"), QColor()});
    actions.append({AppTexts::elegirGaleria(lang), QStringLiteral("gallery"), QColor()});
    if (perfil_.fotoUrl || fotoSeleccionada_)
        actions.append({AppTexts::eliminarFoto(lang), QStringLiteral("delete"), kProfileRed});
    actions.append({AppTexts::cancelar(lang), QStringLiteral("cancel"), QColor()});
    const QString title = AppTexts::fotoDePerfil(lang);
    const QVariant r = co_await AppDialog::show(this, title, QString(), actions);
    if (!self || !r.isValid())
        co_return;
    const QString choice = r.toString();
    if (choice == QLatin1String("delete")) {
        co_await eliminarFoto();
        co_return;
    }
    if (choice != QLatin1String("gallery") && choice != QLatin1String("camera"))
        co_return;
    const bool access = co_await MediaPermissionService::ensureImageAccess();
    if (!access || !self)
        co_return;
    if (choice == QLatin1String("camera")) {
        auto dir = std::make_shared<QTemporaryDir>();
        const QString file =
            co_await WorkerProfileScreen::tomarFotoConCamara(dir->filePath(QStringLiteral("camara.jpg")));
        if (self && !file.isEmpty())
            co_await subirFoto(file);
        co_return;
    }
    const QString file = photoPicker()(this);
    if (!self || file.isEmpty())
        co_return;
    co_await subirFoto(file);
}

QCoro::Task<> SuperAdminProfileScreen::subirFoto(QString file)
{
    if (!loaded_)
        co_return;
    QPointer<SuperAdminProfileScreen> self(this);
    const QString lang = languageCode();
    fotoSeleccionada_ = file;
    refresh();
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
    if (!saved && self) {
        fotoSeleccionada_.reset();
        refresh();
    }
}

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

bool SuperAdminProfileScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == avatar_) {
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

void SuperAdminProfileScreen::relayout()
{
    const bool two = width() >= kTwoColumnsFrom;
    twoColumns_ = two;
    columns_->setDirection(two ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    columns_->setStretch(0, two ? 5 : 0);
    columns_->setStretch(1, two ? 7 : 0);
    // Figures side by side unless the page is too narrow for both.
    const bool compact = width() < 320 + 40;
    statsRow_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (compact) {
        statsDivider_->setMinimumSize(0, 1);
        statsDivider_->setMaximumSize(QWIDGETSIZE_MAX, 1);
    } else {
        statsDivider_->setFixedSize(1, 50);
    }
}

void SuperAdminProfileScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::perfilSuperAdmin(lang));
    save_->setText(AppTexts::guardar(lang));
    failed_->setTitle(AppTexts::error(lang));
    failed_->setAction(AppTexts::reintentar(lang));
    badge_->setText(QStringLiteral("★  ") + AppTexts::superAdminTexto(lang));
    empresasCaption_->setText(AppTexts::empresas(lang));
    trabajadoresCaption_->setText(AppTexts::trabajadores(lang));
    personalTitle_->setText(AppTexts::datosPersonales(lang).toUpper());
    // Spaced capitals; a joined script (Arabic) keeps its letters together.
    QFont heading = personalTitle_->font();
    heading.setLetterSpacing(QFont::AbsoluteSpacing,
                             QLocale(lang).textDirection() == Qt::RightToLeft ? 0.0 : 0.8);
    personalTitle_->setFont(heading);
    nombre_->setLabel(AppTexts::nombreCompleto(lang));
    telefono_->setLabel(AppTexts::telefono(lang));
    email_->setLabel(AppTexts::email(lang));
    emailNote_->setText(QStringLiteral("ⓘ  ") + AppTexts::emailNoModificableAviso(lang));
    temaTitle_->setText(AppTexts::tema(lang));
    temaDescripcion_->setText(AppTexts::temaDescripcion(lang));
    themeButtons_[0]->setText(QStringLiteral("☀ ") + AppTexts::claro(lang));
    themeButtons_[1]->setText(QStringLiteral("☾ ") + AppTexts::oscuro(lang));
    themeButtons_[2]->setText(AppTexts::automatico(lang));
    avatar_->setAccessibleName(AppTexts::fotoDePerfil(lang));
    if (auto* camera = findChild<QPushButton*>(QStringLiteral("cambiarFoto"))) {
        camera->setText(AppTexts::fotoDePerfil(lang));
        camera->setAccessibleName(AppTexts::fotoDePerfil(lang));
    }
    refresh();
}

void SuperAdminProfileScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const bool dark = isDark();
    const QColor primary = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    const QColor secondary = dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    setStyleSheet(
        QStringLiteral("SuperAdminProfileScreen,QWidget#profilePage{background:%1;}"
                       "QLabel{color:%2;background:transparent;}"
                       "QPushButton#guardar{color:%3;font-weight:600;border:none;padding:6px 12px;}"
                       "QPushButton#guardar:disabled{color:%4;}"
                       "QPushButton#cambiarFoto{color:%3;border:none;font-size:12px;}"
                       "QPushButton[tema=\"true\"]{color:%5;border:1px solid %6;border-radius:16px;padding:8px 12px;"
                       "font-size:11px;background:transparent;}"
                       "QPushButton[tema=\"true\"]:checked{color:%7;border:1px solid %3;background:%3;font-weight:bold;}")
            .arg(p.background.name(QColor::HexArgb), primary.name(QColor::HexArgb), p.accentStrong.name(QColor::HexArgb),
                 QColor(p.accent.red(), p.accent.green(), p.accent.blue(), 128).name(QColor::HexArgb),
                 dark ? QColor(255, 255, 255, 178).name(QColor::HexArgb) : QStringLiteral("#757575"),
                 QColor(p.border.red(), p.border.green(), p.border.blue(), 178).name(QColor::HexArgb),
                 p.onAccent.name(QColor::HexArgb)));
    for (QLabel* l : secondary_)
        l->setStyleSheet(QStringLiteral("color:%1;").arg(secondary.name()));
    personalTitle_->setStyleSheet(QStringLiteral("color:%1;").arg(p.accentStrong.name()));
    badge_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;"
                                         "padding:5px 12px;}")
                              .arg(p.accentStrong.name(), p.accentSoft.name(QColor::HexArgb), p.border.name()));
    empresasValue_->setStyleSheet(QStringLiteral("color:%1;").arg(p.accentStrong.name()));
    for (QWidget* d : dividers_)
        d->setStyleSheet(QStringLiteral("background:%1;").arg(p.divider.name(QColor::HexArgb)));
    for (AppCard* c : cards_) {
        c->setFill(p.surface);
        c->setBorder(p.border);
    }
    languageTile_->setTextColors(primary, secondary);
    skinTile_->setColors(primary, secondary, p);
    for (AppIconView* icon : findChildren<AppIconView*>())
        if (icon->icon() == AppIcon::halfCircle || icon->icon() == AppIcon::building)
            icon->setColor(p.accentStrong);
    refresh();
}

void SuperAdminProfileScreen::refresh()
{
    if (!nombreLabel_)
        return;
    nombreLabel_->setText(perfil_.nombre);
    emailLabel_->setText(perfil_.email);
    emailLabel_->setVisible(!perfil_.email.isEmpty());
    empresasValue_->setText(QString::number(perfil_.totalEmpresas));
    trabajadoresValue_->setText(QString::number(perfil_.totalTrabajadores));
    avatar_->setName(perfil_.nombre);
    if (fotoSeleccionada_)
        avatar_->setImage(QPixmap(*fotoSeleccionada_));
    else if (perfil_.fotoUrl && !perfil_.fotoUrl->isEmpty())
        avatar_->setImageUrl(QUrl(*perfil_.fotoUrl));
    else
        avatar_->clearImage();
    // Saving needs a complete load and one write at a time.
    save_->setEnabled(loaded_ && !guardando_);
    const ThemeMode mode = AppearanceScope::current().theme().themeMode();
    const ThemeMode modes[3] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};
    for (int i = 0; i < 3; ++i)
        themeButtons_[i]->setChecked(modes[i] == mode);
}

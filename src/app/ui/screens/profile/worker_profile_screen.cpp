/*
 * Assembles the worker's profile page from section widgets and keeps them in step with one set of
 * fields held by the screen. A load fills those fields (worker, company, reachable companies,
 * biometrics) and refresh() pushes them into the sections. The sections answer with signals, which
 * the constructor wires to coroutines of the page or to the callbacks in its parameters.
 * retranslate() and applyTheme() also end in refresh(), so a change of language, colours or data
 * reaches the screen by the same path. The page can be destroyed during a wait, so cargarDatos()
 * and editarPerfil() hold a QPointer to it and test it before touching members again.
 */
#include "screens/profile/worker_profile_screen.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/theme_provider.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/profile/worker_profile/profile_section.h"
#include "screens/profile/worker_profile/worker_profile_appearance.h"
#include "screens/profile/worker_profile/worker_profile_header.h"
#include "screens/profile/worker_profile/worker_profile_security.h"
#include "screens/profile/worker_profile/worker_profile_settings.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "services/auth_service.h"
#include "services/worker_profile_service.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/progress_spinner.h"
#include "widgets/screen_style.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "utils/name_text.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>
// empresaId_ is copied from p_, not from the moved-from argument; p_ is declared earlier in the
// class, so it is already filled. cargando_ starts true so that the refresh() calls made during
// construction show the spinner page.
WorkerProfileScreen::WorkerProfileScreen(Params params, QWidget* parent)
    : AppScreen(parent),
      p_(std::move(params)),
      service_(std::make_shared<WorkerProfileService>()),
      cambio_(std::make_shared<CambioEmpresaService>()),
      cargando_(true),
      empresaId_(p_.empresaId)
{
    setObjectName(QStringLiteral("WorkerProfileScreen"));
    // Must run before the settings section is built, since that takes the list in its constructor.
    if (p_.opcionesIntervalo.isEmpty())
        p_.opcionesIntervalo = {0, 1, 5, 30, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600, 660, 720};
    // Until the first load ends, and during a company switch, the whole
    // page is a spinner.
    stack_ = new QStackedLayout(this);
    auto* spinnerPage = new QWidget(this);
    auto* sp = new QVBoxLayout(spinnerPage);
    pageSpinner_ = new ProgressSpinner(spinnerPage, palette().accentStrong, 36, 3);
    pageSpinner_->setObjectName(QStringLiteral("pageSpinner"));
    sp->addWidget(pageSpinner_, 0, Qt::AlignCenter);
    // The order of insertion fixes the indexes: the spinner becomes page 0 and the content page 1.
    // refresh() and muestraSpinner() rely on those numbers.
    stack_->addWidget(spinnerPage);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    stack_->addWidget(content);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), content);
    bar_->setBackVisible(false);
    // "Editar": the worker's own name and e-mail, where the editor exists.
    if (AppRoutes::has<EditarTrabajadorScreenArgs>()) {
        // Without the editor's route this pointer stays null, so each later use tests it first;
        // editarPerfil() also reads null as "no editor".
        editar_ = new QPushButton(bar_);
        editar_->setFlat(true);
        editar_->setObjectName(QStringLiteral("editar"));
        editar_->setCursor(Qt::PointingHandCursor);
        // Hidden until refresh() finds both a loaded worker and a company id, the two things the
        // editor is opened with.
        editar_->hide();
        // A signal handler cannot await, so the coroutine's task is handed to
        // async::reportingFailures; the other buttons do the same.
        connect(editar_, &QPushButton::clicked, this, [this] { async::reportingFailures(editarPerfil()); });
        bar_->addActionWidget(editar_);
    }
    outer->addWidget(bar_);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width the same when the lower sections
    // appear and the page grows taller than the window.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(20, 8, 20, 24);
    col->setSpacing(14);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // Header: avatar with its camera badge (a tap: photo actions), company,
    // name, category and the active state, in the form of the skin.
    header_ = new WorkerProfileHeader(page);
    connect(header_, &WorkerProfileHeader::fotoPedida, this, [this] { async::reportingFailures(cambiarFoto()); });
    col->addWidget(header_);

    // Settings: the target and the reminder belong to the home screen.
    settings_ = new WorkerProfileSettings(p_.opcionesIntervalo, AppRoutes::has<AyudaSoporteScreenArgs>(), page);
    // The pick goes into p_ before the callback runs. refresh() writes p_ back into the list, so
    // without this the next redraw would bring back the old target.
    connect(settings_, &WorkerProfileSettings::objetivoElegido, this, [this](int v) {
        p_.objetivoMensual = v;
        if (p_.onObjetivoMensualChanged)
            p_.onObjetivoMensualChanged(v);
    });
    connect(settings_, &WorkerProfileSettings::intervaloElegido, this, [this](int v) {
        p_.notificacionIntervalo = v;
        if (p_.onNotificacionIntervaloChanged)
            p_.onNotificacionIntervaloChanged(v);
    });
    connect(settings_, &WorkerProfileSettings::biometriaPedida, this,
            [this](bool on) { async::reportingFailures(cambiarBiometria(on)); });
    connect(settings_, &WorkerProfileSettings::idiomaPedido, this, [this] { mostrarSelectorIdioma(); });
    // The home screen's own editor has priority when it supplied one; otherwise the page opens the
    // editor itself, as the button in the top bar does.
    connect(settings_, &WorkerProfileSettings::editarPedido, this, [this] {
        HapticService::lightImpact();
        if (p_.onEditarPerfil)
            p_.onEditarPerfil();
        else
            async::reportingFailures(editarPerfil());
    });
    connect(settings_, &WorkerProfileSettings::ayudaPedida, this, [this] {
        // The coroutine lambda captures nothing and gets the page as a parameter. Parameters are
        // copied into the coroutine's frame, while captures would live in the lambda object, a
        // temporary that is gone once this statement ends.
        async::reportingFailures([](QPointer<WorkerProfileScreen> s) -> QCoro::Task<> {
            if (s)
                co_await AppRoutes::push(s, AyudaSoporteScreenArgs{});
        }(this));
    });
    col->addWidget(settings_);

    // The lower sections show one frame after the load; a small spinner
    // stands in their place until then.
    lowerSpinner_ = new ProgressSpinner(page, ScreenStyle::kViolet, 24, 2);
    lowerSpinner_->setObjectName(QStringLiteral("lowerSpinner"));
    col->addWidget(lowerSpinner_, 0, Qt::AlignHCenter);
    lower_ = new QWidget(page);
    lower_->setObjectName(QStringLiteral("lowerSections"));
    auto* lc = new QVBoxLayout(lower_);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(14);
    col->addWidget(lower_);
    lower_->hide();

    // The company switch.
    cambioSection_ = new ProfileSection(AppIcon::building, lower_);
    // addRow() also fills the two label pointers: retranslate() writes the title later and
    // refresh() the company name below it. The row still has to be added to the card's layout by
    // hand.
    QPushButton* cambioRow = cambioSection_->addRow(AppIcon::building, cambioTitle_, cambioSub_);
    connect(cambioRow, &QPushButton::clicked, this, [this] { async::reportingFailures(mostrarSelectorEmpresas()); });
    cambioRow->setObjectName(QStringLiteral("cambiarEmpresa"));
    cambioSection_->cardLayout()->addWidget(cambioRow);
    lc->addWidget(cambioSection_);

    apariencia_ = new WorkerProfileAppearance(palette(), lower_);
    // refresh() reads the theme mode afresh, so the appearance section follows a change made
    // elsewhere too. With the page as receiver, Qt drops the connection when the page is
    // destroyed.
    connect(&AppearanceScope::current().theme(), &ThemeProvider::changed, this, &WorkerProfileScreen::refresh);
    lc->addWidget(apariencia_);

    // Linking Google to the signed-in account, where Google sign-in is set
    // up and there is an account to link.
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    // Decided once, at construction: signing in or out later neither adds nor removes the tile
    // while this page lives. The service pointer is tested before currentUser() is called on it.
    if (platform::SignInMethods::fromDeployment().google && accounts && accounts->currentUser()) {
        auto* link = new GoogleAccountLinkTile(QMargins(), lower_);
        link->setObjectName(QStringLiteral("googleLink"));
        lc->addWidget(link);
    }

    seguridad_ = new WorkerProfileSecurity(lower_);
    connect(seguridad_, &WorkerProfileSecurity::editado, this, &WorkerProfileScreen::refresh);
    connect(seguridad_, &WorkerProfileSecurity::actualizarPedido, this,
            [this] { async::reportingFailures(cambiarPin()); });
    lc->addWidget(seguridad_);

    logout_ = new QPushButton(lower_);
    logout_->setFlat(true);
    logout_->setObjectName(QStringLiteral("cerrarSesion"));
    logout_->setIcon(AppIcons::icon(AppIcon::logout, 20, ScreenStyle::kRed));
    logout_->setCursor(Qt::PointingHandCursor);
    connect(logout_, &QPushButton::clicked, this, [this] { async::reportingFailures(cerrarSesion()); });
    lc->addWidget(logout_);
    col->addStretch(1);

    // These hooks start with the page's own dialogs. A replacement has to be set after
    // construction. The lists arrive by value and are moved on, so the sheet's coroutine owns its
    // data while it waits for the user.
    pedirPin = [this] { return mostrarDialogPin(); };
    elegirEmpresa = [this](QList<CambioEmpresaService::Destino> lista) {
        return mostrarSheetEmpresas(std::move(lista));
    };
    elegirCategoria = [this](QString destino, QList<CambioEmpresaService::CategoriaDestino> lista) {
        return mostrarSheetCategoria(std::move(destino), std::move(lista));
    };
    // All widgets must exist by this point: the next two calls end in refresh(), which uses every
    // section without a null check. The load comes last because a QCoro task starts running at
    // once, up to its first real wait, while still inside the constructor.
    placeHeader();
    retranslate();
    applyTheme();
    async::reportingFailures(cargarDatos());
}

WorkerProfileScreen::~WorkerProfileScreen() = default;

AppAvatar* WorkerProfileScreen::avatar() const
{
    return header_->avatar();
}

AppIconButton* WorkerProfileScreen::cameraBadge() const
{
    return header_->cameraBadge();
}

bool WorkerProfileScreen::muestraSpinner() const
{
    return stack_->currentIndex() == 0;
}

bool WorkerProfileScreen::pinFieldMarked(int field) const
{
    return seguridad_->marcado(field);
}

// Measures the window, not the page itself. Either side is enough: 380x800 and 420x700 are
// compact, while exactly 390x760 is not. applyTheme() calls this too, because the header's layout
// also depends on the skin.
void WorkerProfileScreen::placeHeader()
{
    const QSize win = window() ? window()->size() : size();
    compacto_ = win.width() < kAnchoCompacto || win.height() < kAltoCompacto;
    header_->place(compacto_, AppearanceScope::current().appSkin());
}

void WorkerProfileScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const QSize win = window() ? window()->size() : size();
    // The header is laid out again only when a limit is crossed: going from 420x800 to 400x800
    // does nothing, going on to 380x800 does.
    if ((win.width() < kAnchoCompacto || win.height() < kAltoCompacto) != compacto_)
        placeHeader();
}

QList<int> WorkerProfileScreen::opcionesObjetivo()
{
    return WorkerProfileSettings::opcionesObjetivo();
}

// A name that yields no initials gives "?", so the avatar always has a text to draw.
QString WorkerProfileScreen::iniciales(const QString& name)
{
    const QString out = NameText::initials(name);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

// The values come from the home screen, so they are stored without calling the change callbacks
// here.
void WorkerProfileScreen::setValores(int objetivoMensual, int notificacionIntervalo)
{
    p_.objetivoMensual = objetivoMensual;
    p_.notificacionIntervalo = notificacionIntervalo;
    refresh();
}

void WorkerProfileScreen::mostrarSelectorIdioma()
{
    // The confirmation speaks the language the sheet was opened in.
    const QString abierto = languageCode();
    LanguageSheetOptions options;
    options.highlightCurrent = true;
    options.showCodes = AppearanceScope::current().appSkin() == AppSkin::titanium;
    // Captures only the language code and shows the message on the widget passed in, so it does
    // not depend on this page still existing.
    options.confirm = [abierto](QWidget* openedBy, const QString& code) {
        SnackBarService::show(openedBy,
                              joinTextFragments(AppTexts::idiomaCambiado(abierto),
                                                LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                                                    + LanguageProvider::getNombreIdioma(code)),
                              ScreenStyle::kGreen, std::chrono::seconds(2), true);
    };
    LanguageSheet::open(this, options);
}

// Before a worker has been loaded, the service gets the current company id and an empty list.
QStringList WorkerProfileScreen::empresas() const
{
    return WorkerProfileService::empresasDelTrabajador(empresaId_,
                                                       trabajador_ ? trabajador_->empresasAsignadas : QStringList());
}

// Loads in two independent steps, first the profile with its reachable companies, then the
// biometric state, each with its own catch. A failure in one still lets the other finish, and the
// page leaves the spinner either way. Fields that a failed load did not reach keep their earlier
// values.
QCoro::Task<> WorkerProfileScreen::cargarDatos()
{
    QPointer<WorkerProfileScreen> self(this);
    const QString workerId = p_.workerId;
    qCInfo(lcWorkerProfile).noquote() << "Buscando trabajador con ID:" << workerId;
    qCInfo(lcWorkerProfile).noquote() << "empresaId actual:" << empresaId_.value_or(QString());
    // The service reads only what the acting identity may read.
    auto service = service_;
    // The local shared pointers keep both services alive through the waits, even if the page and
    // its own pointers are destroyed meanwhile.
    auto cambio = cambio_;
    seccionesListas_ = false;
    // Numbers this load so that a late timer can tell it is outdated. If load 1 has queued its
    // timer and load 2 starts, the counter is 2 and the timer of load 1 does nothing.
    const int version = ++cargaVersion_;
    bool cargado = false;
    try {
        // On a reload the uid found earlier is passed along; a blank one counts as unknown.
        const std::optional<QString> knownUid =
            trabajador_ && !trabajador_->uid.trimmed().isEmpty() ? std::optional(trabajador_->uid) : std::nullopt;
        WorkerProfileService::Perfil perfil = co_await service->cargarPerfil(empresaId_, workerId, knownUid);
        if (!self)
            co_return;
        // An answer without a worker leaves the previous one in place. With one, the company id
        // follows the answer too, as it can differ from the id asked for.
        if (perfil.trabajador) {
            trabajador_ = perfil.trabajador;
            fotoUrl_ = trabajador_->fotoUrl;
            empresaId_ = perfil.empresaId;
        }
        if (perfil.empresa)
            empresa_ = perfil.empresa;
        QList<CambioEmpresaService::Destino> destinos;
        // Without a worker or a company id there is nothing to ask, and the list of destinations
        // becomes empty.
        if (trabajador_ && empresaId_ && !empresaId_->isEmpty())
            destinos = co_await cambio->empresasAlcanzables(*empresaId_, trabajador_->id);
        if (!self)
            co_return;
        destinos_ = destinos;
        // Set only after both requests worked. If the second one throws, the new worker already
        // shows in the header, but the lower sections stay hidden.
        cargado = true;
    } catch (const std::exception& e) {
        // Only the log is used here, because the page may already be gone; the check of self
        // follows.
        qCWarning(lcWorkerProfile).noquote() << "Error cargando datos" << e.what();
    }
    if (!self)
        co_return;
    bool disponible = false;
    bool activa = false;
    try {
        AuthService authService;
        const auto methods = co_await authService.checkAvailableMethods();
        disponible = methods.value(QStringLiteral("hasBiometrics"));
        // The stored choice is read only where the device offers biometrics, so a saved "on" does
        // not show as active on a device without them. It is kept per worker, and no saved value
        // means off.
        if (disponible) {
            if (auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>())
                activa = prefs->getBool(AuthService::biometriaKey(workerId)).value_or(false);
        }
    } catch (const std::exception&) {
        // Resets both, since the exception may come after disponible was already set.
        disponible = activa = false;
    }
    if (!self)
        co_return;
    biometriaDisponible_ = disponible;
    biometriaActiva_ = activa;
    // Counts failed loads as well; only loads whose page was destroyed are left out.
    ++cargas_;
    cargando_ = false;
    // The header and the security card take the company's colour as soon
    // as it is known, not at the next change of theme.
    applyTheme();
    if (!cargado) {
        // The header and the settings show; the lower sections keep their
        // spinner until a later load works.
        refresh();
        co_return;
    }
    refresh();
    // The header and settings first; the lower sections a frame later.
    QTimer::singleShot(0, this, [this, version] {
        // The timer has the page as its context, so Qt does not run it after the page is destroyed
        // and no QPointer is needed. Only a newer load has to be ruled out.
        if (version != cargaVersion_)
            return;
        seccionesListas_ = true;
        refresh();
    });
}

void WorkerProfileScreen::snackError(const QString& message)
{
    SnackBarService::show(this, message, ScreenStyle::kRed, std::chrono::milliseconds(4000), true);
}

// Shares its flag with the load: a cargarDatos() that finishes also ends the busy state.
void WorkerProfileScreen::setOcupado(bool ocupado)
{
    cargando_ = ocupado;
    refresh();
}

QCoro::Task<> WorkerProfileScreen::editarPerfil()
{
    // Needs the editor's route, a company id and a loaded worker, and does nothing without one of
    // them.
    if (!editar_ || !empresaId_ || empresaId_->isEmpty() || !trabajador_)
        co_return;
    const std::optional<CompanyId> empresa = CompanyId::from(*empresaId_);
    if (!empresa)
        co_return;
    QPointer<WorkerProfileScreen> self(this);
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{
        .empresaId = *empresa, .trabajador = trabajador_, .esCreacion = false, .desdePerfilTrabajador = true};
    const QVariant r = co_await AppRoutes::push(this, std::move(args));
    if (!self)
        co_return;
    // The home shows the worker's name too: it reloads whatever the answer.
    if (p_.onPerfilEditado)
        p_.onPerfilEditado();
    // self is tested again because the callback above may have closed the page. An invalid answer
    // means that the editor returned nothing; only a true one leads to a reload.
    if (self && r.isValid() && r.toBool())
        co_await cargarDatos();
}

void WorkerProfileScreen::toastSesionCaida()
{
    const QString lang = languageCode();
    ToastService::show(this, AppTexts::sesionNoDisponibleTitulo(lang), AppTexts::sesionReabrirAppOLoGin(lang),
                       ScreenStyle::kRed, ToastService::defaultDuration, AppIcon::lockOff);
}

// Ends in refresh() because some texts set there depend on the language too, such as the name
// shown when there is no company.
void WorkerProfileScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::perfilYAjustes(lang));
    if (editar_)
        editar_->setText(AppTexts::editar(lang));
    header_->retranslate(lang);
    settings_->retranslate(lang, p_.formatearIntervalo);
    cambioSection_->title()->setText(AppTexts::cambiarEmpresa(lang));
    cambioTitle_->setText(AppTexts::cambiarEmpresa(lang));
    apariencia_->retranslate(lang);
    seguridad_->retranslate(lang);
    logout_->setText(AppTexts::cerrarSesion(lang));
    refresh();
}

void WorkerProfileScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const bool dark = isDark();
    const AppSkin skin = AppearanceScope::current().appSkin();
    const QColor textColor = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111827);
    const QColor secondary = dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x6B, 0x72, 0x80);
    // The rules find their widgets by object name or by the properties settingsRow and tema, so
    // renaming one of these in the code silently drops its style. The arguments fill %1 to %7 in
    // order: background, text, secondary text, border, accent, soft accent, and the accent at 6 %
    // opacity for hovered rows.
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#content,WorkerProfileScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;}"
                                 "QWidget#divider{background:%4;}"
                                 "QPushButton#cerrarSesion{color:#EF4444;font-weight:bold;text-align:left;"
                                 "padding:12px 8px;}"
                                 "QPushButton#editar{color:%5;font-weight:600;padding:6px 10px;}"
                                 "QPushButton[settingsRow=\"true\"]{border:none;border-radius:12px;text-align:left;}"
                                 "QPushButton[settingsRow=\"true\"]:hover{background:%7;}"
                                 "QPushButton[tema=\"true\"]{color:%3;border:1px solid %4;border-radius:12px;}"
                                 "QPushButton[tema=\"true\"]:checked{color:%5;border:1.5px solid %5;"
                                 "background:%6;font-weight:bold;}")
                      .arg(ScreenStyle::css(p.background), ScreenStyle::css(textColor), ScreenStyle::css(secondary),
                           ScreenStyle::css(p.border), ScreenStyle::css(p.accent), ScreenStyle::css(p.accentSoft),
                           ScreenStyle::css(ScreenStyle::withAlpha(p.accent, 0.06))));
    settings_->applyPalette(p, dark);
    settings_->title()->setStyleSheet(QStringLiteral("color:%1;").arg(ScreenStyle::css(textColor)));
    cambioSection_->applyPalette(p, dark);
    apariencia_->applyTheme(p, dark, textColor, secondary);
    pageSpinner_->setStyleSheet(QString());
    placeHeader();

    // The company's colour, violet without one.
    const QColor brand = [&] {
        if (!empresa_ || !empresa_->colorHex || empresa_->colorHex->trimmed().isEmpty())
            return ScreenStyle::kViolet;
        QString hex = *empresa_->colorHex;
        hex.remove(QLatin1Char('#'));
        hex = hex.trimmed();
        // Six digits carry no opacity, and fromRgba() would read them as fully transparent.
        // "#1E88E5" therefore becomes "FF1E88E5", which is opaque; eight digits are taken as
        // alpha, red, green, blue. Text that is not hexadecimal ends in violet.
        if (hex.size() == 6)
            hex.prepend(QStringLiteral("FF"));
        bool ok = false;
        const uint argb = hex.toUInt(&ok, 16);
        return ok ? QColor::fromRgba(argb) : ScreenStyle::kViolet;
    }();
    header_->applyTheme(p, dark, skin, brand, textColor);
    seguridad_->applyTheme(p, dark, skin, brand, textColor, secondary);
    // The logo and the biometric row depend on the brightness, so they are set again. refresh()
    // never calls applyTheme(), which keeps the two from looping.
    refresh();
}

// Copies the page's fields into the widgets and changes none of the fields, so it can be called
// after any change once the constructor has built the sections.
void WorkerProfileScreen::refresh()
{
    const QString lang = languageCode();
    const bool dark = isDark();
    const AppSkin skin = AppearanceScope::current().appSkin();
    // The name passed in by the home screen stands in until a loaded worker has one.
    const QString nombre = trabajador_ && !trabajador_->nombre.isEmpty() ? trabajador_->nombre : p_.workerName;
    stack_->setCurrentIndex(cargando_ ? 0 : 1);
    const QString empresaNombre =
        empresa_ && !empresa_->nombre.isEmpty() ? empresa_->nombre : AppTexts::sinEmpresa(lang);
    // The company's logo for this brightness, else the other one.
    std::optional<QString> logo;
    if (empresa_) {
        // A blank address counts as missing, so the other logo gets its turn. In dark mode with
        // only a light logo, the light one is used; with neither, the header gets none.
        const auto usable = [](const std::optional<QString>& u) {
            return u && !u->trimmed().isEmpty() ? std::optional(u->trimmed()) : std::nullopt;
        };
        const auto claro = usable(empresa_->logoLightUrl);
        const auto oscuro = usable(empresa_->logoDarkUrl);
        logo = dark ? (oscuro ? oscuro : claro) : (claro ? claro : oscuro);
    }
    header_->setDatos(nombre, iniciales(nombre), trabajador_ ? trabajador_->categoria : QString(), empresaNombre, logo,
                      fotoUrl_, skin);
    cambioSub_->setText(empresaNombre);
    // Same conditions as the guard in editarPerfil(), so the button shows only when that method
    // has its data.
    if (editar_)
        editar_->setVisible(trabajador_.has_value() && empresaId_ && !empresaId_->isEmpty());
    settings_->setValores(p_.objetivoMensual, p_.notificacionIntervalo);
    settings_->setBiometria(biometriaDisponible_, biometriaActiva_, lang, dark);
    settings_->setIdioma(lang);
    apariencia_->setModo(AppearanceScope::current().theme().themeMode(), palette(), dark);
    // Exactly one of the two is meant to show, so both follow the same flag.
    lowerSpinner_->setVisible(!seccionesListas_);
    lower_->setVisible(seccionesListas_);
    seguridad_->refresh(guardandoPin_);
}

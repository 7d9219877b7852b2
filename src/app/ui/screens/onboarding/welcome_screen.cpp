/*
 * Shows the account's companies as cards below a fixed top bar and opens the routes reached from
 * them. WorkspaceData holds the role and the companies; its changed signal runs rebuild(), which
 * replaces the whole scrolled body using the current data, size, language and theme. After
 * construction _verificarUsuario() loads role, companies and session in that order, and may hand
 * over to the worker's home. Later reloads run through _cargarEmpresas(), directly or after the
 * short delay of recargarPronto(). The coroutines hold a QPointer and test it before touching the
 * screen again, since it may be deleted while they wait.
 */
#include "screens/onboarding/welcome_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/clock/home_screen_args.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "screens/onboarding/cambiar_contrasena_screen_args.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
#include "screens/onboarding/welcome/welcome_empresa_card.h"
#include "screens/onboarding/welcome/welcome_sections.h"
#include "screens/onboarding/welcome/welcome_top_bar.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/onboarding/worker_login_screen_args.h"
#include "screens/profile/super_admin_profile_screen_args.h"
#include "screens/role_selection_screen.h"
#include "screens/role_selection_screen_args.h"
#include "screens/workers/gestion_trabajadores_screen_args.h"
#include "widgets/app_icons.h"
#include "widgets/toast_service.h"

#include "services/firestore_sync_service.h"
#include "services/onboarding/workspace_data.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/theme_provider.h"
#include "responsive/responsive_size.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/brand_button.h"
#include "widgets/card_motion.h"
#include "widgets/cross_fade.h"
#include "widgets/haptic_service.h"
#include "widgets/progress_spinner.h"
#include "widgets/pull_to_refresh.h"

#include "logging/log_channels.h"
#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "utils/store_failure_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

WelcomeScreen::WelcomeScreen(QWidget* parent) : AppScreen(parent), data_(new WorkspaceData(this))
{
    setObjectName(QStringLiteral("WelcomeScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    topBar_ = new WelcomeTopBar(this);
    // Borrowed pointers: the bar stays the parent of its chips, and only their clicks and the
    // profile chip's visibility are handled here.
    profileChip_ = topBar_->profileChip();
    passwordChip_ = topBar_->passwordChip();
    themeChip_ = topBar_->themeChip();
    logoutChip_ = topBar_->logoutChip();
    root->addWidget(topBar_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll_, 1);
    // Stays outside the scroll area, so what rebuild() puts in it does not scroll away with the
    // cards.
    helpFixedBox_ = new QHBoxLayout;
    helpFixedBox_->setContentsMargins(20, 4, 20, 12);
    root->addLayout(helpFixedBox_);

    connect(themeChip_, &QPushButton::clicked, this, [this] {
        async::reportingFailures(appearance().theme().toggleTheme());
        HapticService::lightImpact();
    });
    connect(logoutChip_, &QPushButton::clicked, this, [this] { async::reportingFailures(_cerrarSesionConfirmado()); });
    connect(passwordChip_, &QPushButton::clicked, this, [this] {
        HapticService::lightImpact();
        async::reportingFailures(AppRoutes::push(this, CambiarContrasenaScreenArgs{}));
    });
    connect(profileChip_, &QPushButton::clicked, this, [this] {
        HapticService::lightImpact();
        async::reportingFailures(AppRoutes::push(this, SuperAdminProfileScreenArgs{}));
    });
    // A pull on the list loads the companies again.
    connect(PullToRefresh::attach(scroll_), &PullToRefresh::refreshRequested, this,
            [this] { async::reportingFailures(_cargarEmpresas()); });
    // Single shot: restarting it while it runs moves the load back, so a burst of requests ends in
    // one.
    recarga_ = new QTimer(this);
    recarga_->setSingleShot(true);
    recarga_->setInterval(250);
    connect(recarga_, &QTimer::timeout, this, [this] { async::reportingFailures(_cargarEmpresas()); });
    connect(data_, &WorkspaceData::changed, this, &WelcomeScreen::rebuild);
    connect(data_, &WorkspaceData::changed, this, &WelcomeScreen::updateProfileChip);
    // These calls reach the top bar, the scroll area and the help box, so they have to come after
    // all three are created.
    retranslate();
    applyTheme();
    rebuild();
    // Waits for the event loop, because the check may replace this very screen and must not do so
    // inside its constructor. With the screen as context, the call is dropped if the screen is
    // deleted first.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(_verificarUsuario()); });
}

WelcomeScreen::~WelcomeScreen() = default;

namespace {

// Cards lift under the pointer only on desktop-sized windows; in the
// monochrome skin a veil marks the hovered card as well.
void ajustarHover(QWidget* card, int anchoVentana, AppSkin skin, bool dark)
{
    // Measured on the window, not on the card or the screen, so callers pass window()->width().
    const bool escritorio = ResponsiveInfo::fromWidth(anchoVentana).isDesktopClass();
    const QColor velo =
        skin == AppSkin::monochrome ? (dark ? QColor(Qt::white) : QColor::fromRgba(0xFF262626)) : QColor();
    CardMotion::of(card)->setHoverLift(escritorio, velo, 24);
}

}  // namespace

// Decides whether this screen may stay. Without a signed-in user it leaves for the role selection;
// otherwise it loads role, companies and session one after the other, and stops as soon as the
// screen is gone.
QCoro::Task<> WelcomeScreen::_verificarUsuario()
{
    QPointer<WelcomeScreen> self(this);
    if (!FirestoreSyncService::currentUser()) {
        co_await AuthProvider::cargarSesion();
        // Either admin flag is enough to clear the worker's session. The flags are read after
        // cargarSesion(), and this step runs even if the screen was deleted meanwhile; only the
        // navigation below needs it alive.
        if (AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin)
            co_await AuthProvider::limpiarSesionTrabajador(false);
        if (self)
            AppRoutes::replaceAll(this, RoleSelectionScreenArgs{});
        co_return;
    }
    // The role is awaited before the companies are asked for. The test after each wait matters
    // because the next step reads a member of the screen.
    co_await data_->_cargarRol();
    if (!self)
        co_return;
    co_await _cargarEmpresas();
    if (!self)
        co_return;
    // Loaded last, right before _inicializarYRedirigir() reads the worker, the name and the
    // company from AuthProvider.
    co_await AuthProvider::cargarSesion();
    if (self)
        self->_inicializarYRedirigir();
}

// Loads the companies and marks the first load as done, which lets recargarPronto() work from then
// on. If the load throws, the mark is not set and the failure goes on to the caller, whose
// outermost call is wrapped in reportingFailures().
QCoro::Task<> WelcomeScreen::_cargarEmpresas()
{
    QPointer<WelcomeScreen> self(this);
    co_await data_->_cargarEmpresas();
    if (self)
        cargadoUnaVez_ = true;
}

// Replaces the whole stack with the worker's home when the stored session belongs there. Nothing
// happens if that was already done or if no home route is registered.
void WelcomeScreen::_inicializarYRedirigir()
{
    if (redirigido_ || !data_->debeEntregarSesionTrabajador() || !AppRoutes::has<HomeScreenArgs>())
        return;
    // The session's worker enters here: one that is no worker id opens no home.
    const std::optional<WorkerId> worker = WorkerId::from(*AuthProvider::workerId);
    if (!worker)
        return;
    // Set only once the worker id has proved valid; the returns above leave it unset, so a later
    // call could still redirect.
    redirigido_ = true;
    // A missing name and an empty one are treated alike: both fall back to the generic word for a
    // worker.
    const QString nombre = AuthProvider::workerName.value_or(QString());
    HomeScreenArgs args{.workerId = *worker,
                        .workerName = nombre.isEmpty() ? AppTexts::trabajador(languageCode()) : nombre,
                        .empresaId =
                            AuthProvider::empresaId ? CompanyId::from(*AuthProvider::empresaId) : std::nullopt};
    AppRoutes::replaceAll(this, std::move(args));
}

// Asks for a reload once things have been quiet for 250 ms. Each call restarts the timer: calls at
// 0, 100 and 200 ms give one load at about 450 ms. Before the first load has finished it does
// nothing, as _verificarUsuario() is already making that one.
void WelcomeScreen::recargarPronto()
{
    if (cargadoUnaVez_ && recarga_)
        recarga_->start();
}

// Shared by the cards and the saved worker mode. An id that CompanyId rejects ends the call
// without feedback or navigation. fromWorkspace is handed on unchanged: the cards pass whether the
// account is super administrator, the saved mode passes false.
void WelcomeScreen::abrirLoginTrabajador(const QString& id, const QString& nombre, bool fromWorkspace)
{
    const std::optional<CompanyId> empresa = CompanyId::from(id);
    if (!empresa)
        return;
    HapticService::lightImpact();
    WorkerLoginScreenArgs args{.empresaId = *empresa, .empresaNombre = nombre, .fromWorkspace = fromWorkspace};
    async::reportingFailures(AppRoutes::push(this, std::move(args)));
}

void WelcomeScreen::abrirModoTrabajadorGuardado()
{
    // An id made of spaces counts as missing; the trimming serves this test only, and the id is
    // used below as stored.
    if (!AuthProvider::empresaId || AuthProvider::empresaId->trimmed().isEmpty())
        return;
    const QString id = *AuthProvider::empresaId;
    abrirLoginTrabajador(id, data_->nombreEmpresa(id), false);
}

// Opens the settings and reloads when they close. The coroutine lambda takes its values as
// parameters instead of captures: the lambda object dies at the end of the statement while the
// coroutine is still waiting, and only parameters are copied into the coroutine's own frame. Keep
// that form when adding values.
void WelcomeScreen::abrirConfigurarEmpresa(const QString& id, const QString& nombre)
{
    const std::optional<CompanyId> empresa = CompanyId::from(id);
    if (!empresa)
        return;
    HapticService::lightImpact();
    // Whatever the settings did, the cards may show something else now.
    async::reportingFailures([](QPointer<WelcomeScreen> self, CompanyId id, QString nombre) -> QCoro::Task<> {
        EditarEmpresaScreenArgs args{.empresaId = id, .empresaNombre = nombre, .embedded = false};
        co_await AppRoutes::push(self, std::move(args));
        if (self)
            co_await self->_cargarEmpresas();
    }(QPointer<WelcomeScreen>(this), *empresa, nombre));
}

// Runs at every change of the data, so the chip follows the role as soon as it is loaded. It needs
// both the role and a registered profile route.
void WelcomeScreen::updateProfileChip()
{
    profileChip_->setVisible(data_->esSuperAdmin() && AppRoutes::has<SuperAdminProfileScreenArgs>());
}

void WelcomeScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const int cols = columnasPara(width(), int(data_->empresas().size()));
    const bool compacto = compactoPara(width());
    // Crossing the compact limit changes the chips' words too, so it goes through retranslate(),
    // which rebuilds the body itself. The else keeps one resize from laying out the body twice.
    if (compacto != compacto_) {
        compacto_ = compacto;
        retranslate();
    } else if (cols != columns_ || layoutKeyFor(width(), height()) != layoutKey_) {
        rebuild();
    }
    // The hover lift depends on the window's width, which can cross the desktop limit without a
    // rebuild, so the existing cards are adjusted on each resize.
    for (auto* card : findChildren<QWidget*>(QStringLiteral("empresaCard")))
        ajustarHover(card, window()->width(), appearance().appSkin(), isDark());
    // Dragging the window's edge calls this many times; the timer turns that into one load after
    // the last resize.
    recargarPronto();
}

void WelcomeScreen::retranslate()
{
    const QString lang = languageCode();
    topBar_->retranslate(lang, compacto_, appearance().theme().themeMode() == ThemeMode::dark);
    // Body texts are not changed in place: the page is laid out again with the new language.
    rebuild();
    recargarPronto();
}

void WelcomeScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    topBar_->applyTheme(p);
    // Needed for more than words: the theme chip's text depends on the theme, and the body picks
    // up its palette only when rebuilt.
    retranslate();
    recargarPronto();
}

// Returns a card without a parent; rebuild() places it in the grid, whose widget then owns it.
// Whether the card offers the settings is asked for this company's own permissions.
QWidget* WelcomeScreen::buildCard(const EmpresaModel& e)
{
    const WelcomeEmpresaCard::Look look{.lang = languageCode(),
                                        .skin = appearance().appSkin(),
                                        .dark = isDark(),
                                        .color = hexToColor(e.colorHex.value_or(QString())),
                                        .initials = iniciales(e.nombre)};
    // Copied for the click handlers, which run long after the reference e has gone out of use.
    const QString id = e.id;
    const QString nombre = e.nombre;
    auto* card = new WelcomeEmpresaCard(e, look, data_->permisosEn(id).canEditCompanySettings);
    // The role is read when the card is pressed, not when it is built.
    connect(card, &WelcomeEmpresaCard::accederPulsado, this,
            [this, id, nombre] { abrirLoginTrabajador(id, nombre, data_->esSuperAdmin()); });
    connect(card, &WelcomeEmpresaCard::configurarPulsado, this,
            [this, id, nombre] { abrirConfigurarEmpresa(id, nombre); });
    connect(card, &WelcomeEmpresaCard::gestionarPulsado, this, [this, id, nombre] {
        HapticService::lightImpact();
        // The company hub; a true result (a worker created or deleted, the
        // settings saved) changes the list of companies.
        const std::optional<CompanyId> empresa = CompanyId::from(id);
        if (!empresa)
            return;
        // Values travel as parameters for the same reason as in abrirConfigurarEmpresa(): the
        // lambda object does not outlive this statement.
        async::reportingFailures([](QPointer<WelcomeScreen> self, CompanyId id, QString nombre) -> QCoro::Task<> {
            QVariant result;
            // Without a registered hub the workers' list opens in its place; the result is judged
            // the same way for both.
            if (AppRoutes::has<GestionEmpresaScreenArgs>()) {
                GestionEmpresaScreenArgs args{.empresaId = id, .empresaNombre = nombre};
                result = co_await AppRoutes::push(self, std::move(args));
            } else {
                GestionTrabajadoresScreenArgs args{.empresaId = id, .empresaNombre = nombre};
                result = co_await AppRoutes::push(self, std::move(args));
            }
            // A route closed without a result leaves an invalid QVariant, which reads as false, so
            // nothing is reloaded.
            if (self && result.toBool())
                co_await self->_cargarEmpresas();
        }(QPointer<WelcomeScreen>(this), *empresa, nombre));
    });
    return card;
}

// Makes the link for either place. Wide, it is 52 high and at most 320 across; narrow, it is 48
// high with no limit on its width. The parent decides its lifetime: the one in the page goes with
// the page, while the fixed one is deleted by rebuild().
QAbstractButton* WelcomeScreen::buildHelpLink(bool wide, QWidget* parent)
{
    const AppSkinPalette p = palette();
    auto* ayuda = new BrandButton(BrandButton::Style::outlined, parent);
    ayuda->setObjectName(QStringLiteral("helpLink"));
    ayuda->setIconGlyph(AppIcon::question);
    ayuda->setText(AppTexts::ayudaSoporte(languageCode()));
    ayuda->setOutline(p.border, 1);
    ayuda->setForeground(p.textPrimary);
    ayuda->setCornerRadius(14);
    ayuda->setFixedButtonHeight(wide ? 52 : 48);
    if (wide)
        ayuda->setMaximumWidth(320);
    connect(ayuda, &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(AppRoutes::push(this, AyudaSoporteScreenArgs{})); });
    // The link is always created, so callers need no null test, but stays hidden when no help
    // route is registered.
    ayuda->setVisible(AppRoutes::has<AyudaSoporteScreenArgs>());
    return ayuda;
}

// Lays out a new page and swaps it in at the end, so the old one stays in place until then. It
// ends early with a spinner while the data loads. Anything that must survive a rebuild, such as
// the cards already seen, the scroll position or the fade, has to be kept outside the page.
void WelcomeScreen::rebuild()
{
    if (!scroll_)
        return;
    const QString lang = languageCode();
    const AppSkinPalette p = palette();
    const int W = width();
    const int H = height();
    const bool wide = anchoPara(W);
    // Remembered so that resizeEvent() can tell whether a new size needs another layout.
    layoutKey_ = layoutKeyFor(W, H);
    // Has no parent until setWidget() takes it over, which also deletes the page shown before.
    // Each path out of this method from here on must therefore hand it over.
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(20, 8, 20, 20);
    auto* column = new QWidget(content);
    column->setMaximumWidth(1280);
    outer->addWidget(column, 1);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(16);
    const QString muted = isDark() ? QStringLiteral("rgba(255,255,255,170)") : QStringLiteral("rgba(0,0,0,140)");

    // Below 900 the help link stays at the foot of the screen whatever the
    // body shows; from 900 it follows the companies in the wide layout.
    delete helpFixed_;
    // Cleared at once, since the wide layout makes no new fixed link and the pointer would
    // otherwise dangle.
    helpFixed_ = nullptr;
    if (!wide) {
        helpFixed_ = buildHelpLink(false, this);
        helpFixedBox_->addWidget(helpFixed_);
    }

    // Returns before the fade and the column count are touched, so the first page with real
    // content still counts as the first. The two equal stretches hold the spinner at mid-height.
    if (data_->cargando()) {
        auto* spinner = new ProgressSpinner(column, p.accent, 36, 3);
        spinner->setObjectName(QStringLiteral("loadingSpinner"));
        col->addStretch(1);
        col->addWidget(spinner, 0, Qt::AlignCenter);
        col->addStretch(1);
        scroll_->setWidget(content);
        return;
    }

    const QSize logoSize = logoPara(W, H);
    auto* logo = new RoleSelectionLogo(column);
    logo->setObjectName(QStringLiteral("productLogo"));
    // The logo is square, so the shorter side decides. Multiplying before dividing keeps the
    // integer result close: a side of 140 gives 90 and one of 100 gives 64, while 9 / 14 on its
    // own would be 0.
    const int side = std::min(logoSize.width(), logoSize.height());
    logo->setGeometrySpec(side, side, side * 9 / 14);
    logo->setFixedHeight(logoSize.height());
    logo->setMaximumWidth(logoSize.width());
    logo->setSource(RoleSelectionScreen::logoResource(isDark()));
    col->addWidget(logo, 0, Qt::AlignHCenter);

    const bool hay = !data_->empresas().isEmpty();
    const int n = int(data_->empresas().size());
    const CompanyPermissions& perm = data_->permisos();
    const bool mono = appearance().appSkin() == AppSkin::monochrome;
    // The access word takes the first match: super administrator, then supervisor, then worker.
    // The header offers a new company only when there are companies, because the empty state
    // brings its own button for that.
    const WelcomeSections::Header header{
        .lang = lang,
        .palette = p,
        .width = W,
        .wide = wide,
        .hero = wide && hay,
        .compacto = compacto_,
        .mono = mono,
        .muted = muted,
        .empresas = n,
        .acceso = perm.isSuperAdmin       ? AppTexts::superAdmin(lang)
                  : data_->esSupervisor() ? AppTexts::supervisor(lang)
                                          : AppTexts::trabajador(lang),
        .trabajadores = data_->totalTrabajadores(),
        .modoTrabajador = data_->canQuickOpenWorkerMode(),
        .nuevaEmpresa = perm.canCreateCompanies && hay,
    };
    const auto nuevaEmpresa = [this] { abrirNuevaEmpresa(); };
    WelcomeSections::addHeader(
        col, column, header, this, [this] { abrirModoTrabajadorGuardado(); }, nuevaEmpresa);

    if (hay) {
        // Stored for the comparison in resizeEvent() and used below to place the cards.
        columns_ = columnasPara(W, n);
        auto* grid = new QGridLayout;
        // Narrow, the cards sit 16 apart in their list.
        grid->setSpacing(wide ? (H < 800 ? 18 : 24) : 16);
        // Set as both minimum and maximum, so the cards are equally tall whatever they contain.
        const int cardHeight = altoTarjeta(W, H);
        for (int i = 0; i < n; ++i) {
            const EmpresaModel& empresa = data_->empresas()[i];
            QWidget* card = buildCard(empresa);
            card->setMinimumHeight(cardHeight);
            card->setMaximumHeight(cardHeight);
            ajustarHover(card, window()->width(), appearance().appSkin(), isDark());
            // Each company makes its entrance once in the life of this screen. Rebuilds create new
            // cards, and without this set every resize or reload would play the animation again.
            if (!tarjetasVistas_.contains(empresa.id)) {
                tarjetasVistas_.insert(empresa.id);
                CardMotion::of(card)->playEntrance(i);
            }
            // Fills row by row: with 3 columns, index 4 goes to row 1, column 1.
            grid->addWidget(card, i / columns_, i % columns_);
        }
        if (n == 1) {
            // One card, centred: half the column on a window from 1100
            // wide, else up to 640.
            auto* holder = new QWidget(column);
            // Half the column less the gap of 24: (1280 - 24) / 2 = 628.
            holder->setMaximumWidth(W >= 1100 ? (1280 - 24) / 2 : 640);
            holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            holder->setLayout(grid);
            auto* centred = new QHBoxLayout;
            centred->addStretch(1);
            // At 100 against 1 on each side the holder takes nearly all the width until it meets
            // its maximum; what is left is shared equally by the two stretches.
            centred->addWidget(holder, 100);
            centred->addStretch(1);
            col->addLayout(centred);
        } else {
            col->addLayout(grid);
        }
        col->addStretch(1);
        // Narrow, the link is already at the foot of the screen, so a second one here would repeat
        // it.
        if (wide)
            col->addWidget(buildHelpLink(true, column), 0, Qt::AlignHCenter);
    } else {
        WelcomeSections::addEmptyState(col, column, header, perm.canCreateCompanies, this, nuevaEmpresa);
    }
    // Read before setWidget() below deletes the old page. With no page yet it is 0, the top.
    const int scrollValue = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    // The first content fades in over the loading page; later reloads and
    // rebuilds change it at once.
    if (!fundido_) {
        // The fade starts before the swap, while the earlier page is still in the scroll area.
        fundido_ = true;
        CrossFade::play(scroll_, kFundidoMs);
    }
    scroll_->setWidget(content);
    // Puts the reader back where they were; the scroll bar limits the value to its own range if
    // the new page is shorter.
    scroll_->verticalScrollBar()->setValue(scrollValue);
}

// Shared by the header's action and the empty state's button. The companies are loaded again only
// if the form returns true, so leaving it without creating one costs no reload.
void WelcomeScreen::abrirNuevaEmpresa()
{
    HapticService::lightImpact();
    QPointer<WelcomeScreen> self(this);
    auto task = [](QPointer<WelcomeScreen> self) -> QCoro::Task<> {
        const QVariant r = co_await AppRoutes::push(self, CrearEmpresaScreenArgs{});
        if (self && r.toBool())
            co_await self->_cargarEmpresas();
    };
    async::reportingFailures(task(self));
}

// Asks first, then closes the app's own session, and only after that signs out of the account
// service. The order matters: if the first step fails, the account stays signed in and the screen
// stays open.
QCoro::Task<> WelcomeScreen::_cerrarSesionConfirmado()
{
    QPointer<WelcomeScreen> self(this);
    // Taken before the first wait, so the error text can be made even if the screen is gone by
    // then.
    const QString lang = languageCode();
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::cerrar(lang), true, QColor(0xEF4444)}};
    const QVariant r = co_await AppDialog::show(this, AppTexts::cerrarSesion(lang),
                                                AppTexts::confirmarCerrarSesionMsg(lang), acciones);
    // Cancel carries false, and an invalid result reads as false too, so only an explicit yes goes
    // on.
    if (!r.toBool())
        co_return;
    // A session this device could not forget stays open, and says so.
    QString fallo;
    // The failure is kept as text and handled after the block; an exception not derived from
    // std::exception passes through to reportingFailures().
    try {
        co_await AuthProvider::cerrarSesion();
    } catch (const std::exception& e) {
        qCWarning(logChannel("WelcomeScreen")).noquote() << "No se pudo cerrar la sesión:" << e.what();
        fallo = userErrorText(e, lang);
    }
    if (!fallo.isEmpty()) {
        // The message needs a living screen, but the return does not depend on it: the steps below
        // are skipped either way.
        if (self)
            ToastService::show(self, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), QColor(0xEF4444),
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    // The service is optional; where none is registered, closing the session above is enough to
    // leave.
    if (auto* accounts = platform::ServiceLocator::find<platform::AccountService>())
        co_await accounts->signOut();
    if (self)
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

// Registers how the route makes its screen. The args are not read, since the screen takes its
// state from the session and WorkspaceData, and it is created without a parent.
KALVENTO_ROUTE(WelcomeScreenArgs, [](const WelcomeScreenArgs&) { return new WelcomeScreen; });

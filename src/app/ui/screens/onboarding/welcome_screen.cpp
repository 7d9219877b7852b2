#include "screens/onboarding/welcome_screen.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/ayuda_soporte_screen_args.h"
#include "screens/clock/home_screen_args.h"
#include "screens/company/editar_empresa_screen_args.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "screens/onboarding/cambiar_contrasena_screen.h"
#include "screens/onboarding/cambiar_contrasena_screen_args.h"
#include "screens/onboarding/crear_empresa_screen_args.h"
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
#include "widgets/eliding_label.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/pull_to_refresh.h"

#include "logging/log_channels.h"
#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "utils/name_text.h"
#include "utils/store_failure_text.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr QRgb kViolet = 0xFF6D39D9;

QLabel* label(const QString& text, int px, QFont::Weight weight, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}
}  // namespace

WelcomeScreen::WelcomeScreen(QWidget* parent) : AppScreen(parent), data_(new WorkspaceData(this))
{
    setObjectName(QStringLiteral("WelcomeScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(8);
    languageSelector_ = new LanguageSelectorWidget(this);
    bar->addWidget(languageSelector_);
    bar->addStretch(1);
    // The super administrator's own profile; absent for everyone else.
    profileChip_ = new QPushButton(this);
    profileChip_->setObjectName(QStringLiteral("profileChip"));
    profileChip_->setCursor(Qt::PointingHandCursor);
    profileChip_->setVisible(false);
    bar->addWidget(profileChip_);
    passwordChip_ = new QPushButton(this);
    passwordChip_->setObjectName(QStringLiteral("passwordChip"));
    passwordChip_->setCursor(Qt::PointingHandCursor);
    passwordChip_->setVisible(CambiarContrasenaScreen::cuentaConContrasena()
                              && AppRoutes::has<CambiarContrasenaScreenArgs>());
    bar->addWidget(passwordChip_);
    themeChip_ = new QPushButton(this);
    themeChip_->setObjectName(QStringLiteral("themeChip"));
    themeChip_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(themeChip_);
    logoutChip_ = new QPushButton(this);
    logoutChip_->setObjectName(QStringLiteral("logoutChip"));
    logoutChip_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(logoutChip_);
    // On a narrow window the chips keep only their symbol (the tooltip keeps
    // the name); an explicit minimum lets the window get that narrow at all.
    for (QPushButton* chip : {profileChip_, passwordChip_, themeChip_, logoutChip_})
        chip->setMinimumWidth(44);
    root->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    root->addWidget(scroll_, 1);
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
    recarga_ = new QTimer(this);
    recarga_->setSingleShot(true);
    recarga_->setInterval(250);
    connect(recarga_, &QTimer::timeout, this, [this] { async::reportingFailures(_cargarEmpresas()); });
    connect(data_, &WorkspaceData::changed, this, &WelcomeScreen::rebuild);
    connect(data_, &WorkspaceData::changed, this, &WelcomeScreen::updateProfileChip);
    retranslate();
    applyTheme();
    rebuild();
    QTimer::singleShot(0, this, [this] { async::reportingFailures(_verificarUsuario()); });
}

WelcomeScreen::~WelcomeScreen() = default;

QColor WelcomeScreen::hexToColor(const QString& text)
{
    if (text.isEmpty())
        return QColor::fromRgba(kViolet);
    QString t = text;
    t.remove(QLatin1Char('#'));
    if (t.size() == 6)
        t.prepend(QStringLiteral("FF"));
    bool ok = false;
    const quint32 v = t.toUInt(&ok, 16);
    return ok ? QColor::fromRgba(v) : QColor::fromRgba(kViolet);
}

namespace {

// Cards lift under the pointer only on desktop-sized windows; in the
// monochrome skin a veil marks the hovered card as well.
void ajustarHover(QWidget* card, int anchoVentana, AppSkin skin, bool dark)
{
    const bool escritorio = ResponsiveInfo::fromWidth(anchoVentana).isDesktopClass();
    const QColor velo =
        skin == AppSkin::monochrome ? (dark ? QColor(Qt::white) : QColor::fromRgba(0xFF262626)) : QColor();
    CardMotion::of(card)->setHoverLift(escritorio, velo, 24);
}

}  // namespace

QString WelcomeScreen::iniciales(const QString& nombre)
{
    const QString out = NameText::initials(nombre);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

int WelcomeScreen::layoutKeyFor(int width, int height)
{
    // What changes the layout: the wide form, the wide grid, the two low
    // heights.
    return (anchoPara(width) ? 1 : 0) | (width >= 1100 ? 2 : 0) | (height < 800 ? 4 : 0) | (height < 650 ? 8 : 0);
}

bool WelcomeScreen::compactoPara(int width)
{
    return width < 600;
}

int WelcomeScreen::columnasPara(int width, int empresas)
{
    return width >= 1100 && empresas > 1 ? 2 : 1;
}

QCoro::Task<> WelcomeScreen::_verificarUsuario()
{
    QPointer<WelcomeScreen> self(this);
    if (!FirestoreSyncService::currentUser()) {
        co_await AuthProvider::cargarSesion();
        if (AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin)
            co_await AuthProvider::limpiarSesionTrabajador(false);
        if (self)
            AppRoutes::replaceAll(this, RoleSelectionScreenArgs{});
        co_return;
    }
    co_await data_->_cargarRol();
    if (!self)
        co_return;
    co_await _cargarEmpresas();
    if (!self)
        co_return;
    co_await AuthProvider::cargarSesion();
    if (self)
        self->_inicializarYRedirigir();
}

QCoro::Task<> WelcomeScreen::_cargarEmpresas()
{
    QPointer<WelcomeScreen> self(this);
    co_await data_->_cargarEmpresas();
    if (self)
        cargadoUnaVez_ = true;
}

void WelcomeScreen::_inicializarYRedirigir()
{
    if (redirigido_ || !data_->debeEntregarSesionTrabajador() || !AppRoutes::has<HomeScreenArgs>())
        return;
    // The session's worker enters here: one that is no worker id opens no home.
    const std::optional<WorkerId> worker = WorkerId::from(*AuthProvider::workerId);
    if (!worker)
        return;
    redirigido_ = true;
    const QString nombre = AuthProvider::workerName.value_or(QString());
    HomeScreenArgs args{.workerId = *worker,
                        .workerName = nombre.isEmpty() ? AppTexts::trabajador(languageCode()) : nombre,
                        .empresaId =
                            AuthProvider::empresaId ? CompanyId::from(*AuthProvider::empresaId) : std::nullopt};
    AppRoutes::replaceAll(this, std::move(args));
}

void WelcomeScreen::recargarPronto()
{
    if (cargadoUnaVez_ && recarga_)
        recarga_->start();
}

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
    if (!AuthProvider::empresaId || AuthProvider::empresaId->trimmed().isEmpty())
        return;
    const QString id = *AuthProvider::empresaId;
    abrirLoginTrabajador(id, data_->nombreEmpresa(id), false);
}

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

void WelcomeScreen::updateProfileChip()
{
    profileChip_->setVisible(data_->esSuperAdmin() && AppRoutes::has<SuperAdminProfileScreenArgs>());
}

void WelcomeScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    const int cols = columnasPara(width(), int(data_->empresas().size()));
    const bool compacto = compactoPara(width());
    if (compacto != compacto_) {
        compacto_ = compacto;
        retranslate();
    } else if (cols != columns_ || layoutKeyFor(width(), height()) != layoutKey_) {
        rebuild();
    }
    for (auto* card : findChildren<QWidget*>(QStringLiteral("empresaCard")))
        ajustarHover(card, window()->width(), appearance().appSkin(), isDark());
    recargarPronto();
}

void WelcomeScreen::retranslate()
{
    const QString lang = languageCode();
    const auto chipText = [this](const QString& symbol, const QString& name) {
        return compacto_ ? symbol : symbol + QStringLiteral("  ") + name;
    };
    profileChip_->setText(chipText(QStringLiteral("👤"), AppTexts::perfilYAjustes(lang)));
    profileChip_->setToolTip(AppTexts::perfilYAjustes(lang));
    profileChip_->setAccessibleName(AppTexts::perfilYAjustes(lang));
    passwordChip_->setText(chipText(QStringLiteral("🔑"), AppTexts::cambiarContrasena(lang)));
    passwordChip_->setToolTip(AppTexts::cambiarContrasena(lang));
    passwordChip_->setAccessibleName(AppTexts::cambiarContrasena(lang));
    // The kit's sign-out glyph, turned round in a right-to-left layout.
    logoutChip_->setIcon(
        AppIcons::icon(AppIcon::logout, 16, QColor(0xEF4444), AppearanceScope::localeFor(lang).textDirection()));
    logoutChip_->setText(compacto_ ? QString() : AppTexts::cerrarSesion(lang));
    logoutChip_->setToolTip(AppTexts::cerrarSesion(lang));
    logoutChip_->setAccessibleName(AppTexts::cerrarSesion(lang));
    themeChip_->setToolTip(AppTexts::cambiarTema(lang));
    themeChip_->setAccessibleName(AppTexts::cambiarTema(lang));
    const bool dark = appearance().theme().themeMode() == ThemeMode::dark;
    themeChip_->setText(dark ? chipText(QStringLiteral("☀"), AppTexts::modoOscuroTexto(lang))
                             : chipText(QStringLiteral("☾"), AppTexts::modoClaroTexto(lang)));
    rebuild();
    recargarPronto();
}

void WelcomeScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    const QString chip = QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                        "border-radius: 16px; padding: 6px 14px; }");
    themeChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    profileChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    passwordChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    logoutChip_->setStyleSheet(chip.arg(QStringLiteral("rgba(239,68,68,26)"), QStringLiteral("#EF4444"),
                                        QStringLiteral("rgba(239,68,68,90)")));
    retranslate();
    recargarPronto();
}

namespace {

QColor welcomeBlend(const QColor& from, const QColor& to, double x)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * x),
                            float(from.greenF() + (to.greenF() - from.greenF()) * x),
                            float(from.blueF() + (to.blueF() - from.blueF()) * x),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * x));
}

// One of a card's equal-width actions: an icon over a one-line label that
// ends in an ellipsis when the card is narrow (the tooltip keeps it whole).
QPushButton* quickButton(AppIcon icon, const QString& text, const QColor& ink, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    b->setToolTip(text);
    b->setFixedHeight(48);
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* v = new QVBoxLayout(b);
    v->setContentsMargins(4, 5, 4, 5);
    v->setSpacing(2);
    auto* glyph = new AppIconView(icon, 16, ink, b);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(glyph, 0, Qt::AlignHCenter);
    auto* label = new ElidingLabel(1, b);
    label->setObjectName(QStringLiteral("quickLabel"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    label->setFullText(text);
    v->addWidget(label);
    return b;
}

}  // namespace

QPair<QColor, QColor> WelcomeScreen::empresaGradient(AppSkin skin, const QColor& color, bool dark)
{
    switch (skin) {
    case AppSkin::monochrome: {
        const QColor flat = QColor::fromRgba(dark ? 0xFF3A3A3D : 0xFFE7E7EA);
        return {flat, flat};
    }
    case AppSkin::titanium: {
        const QColor steel = QColor::fromRgba(dark ? 0xFF434D57 : 0xFFB4BEC8);
        const QColor hsl = color.toHsl();
        const double sat = std::clamp(hsl.hslSaturationF(), 0.22f, 0.98f);
        const double light =
            dark ? std::clamp(hsl.lightnessF() * 0.96, 0.34, 0.62) : std::clamp(double(hsl.lightnessF()), 0.34, 0.58);
        const QColor tinted = QColor::fromHslF(hsl.hslHueF(), float(sat), float(light), hsl.alphaF()).toRgb();
        return {welcomeBlend(tinted, steel, 0.1), steel};
    }
    case AppSkin::defaultSkin:
        break;
    }
    return {welcomeBlend(color, QColor::fromRgba(0xFF8F63EB), 0.08),
            welcomeBlend(QColor::fromRgba(0xFF6D39D9), QColor::fromRgba(0xFF5225B3), 0.42)};
}

QWidget* WelcomeScreen::buildCard(const EmpresaModel& e)
{
    const QString lang = languageCode();
    const QColor color = hexToColor(e.colorHex.value_or(QString()));
    const AppSkin skin = appearance().appSkin();
    const bool dark = isDark();
    const bool mono = skin == AppSkin::monochrome;
    const QColor ink = mono ? QColor::fromRgba(dark ? 0xFFF5F5F5 : 0xFF18181B) : QColor(Qt::white);
    const auto [first, second] = empresaGradient(skin, color, dark);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("empresaCard"));
    card->setMinimumHeight(156);
    QColor veil = ink;
    veil.setAlphaF(0.18f);
    QColor veilHover = ink;
    veilHover.setAlphaF(0.28f);
    card->setStyleSheet(QStringLiteral("QFrame#empresaCard { border-radius: 24px; background: qlineargradient(x1:0, "
                                       "y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); } QLabel { color: %3; "
                                       "background: transparent; } QPushButton { background: %4; border: none; "
                                       "border-radius: 12px; } QPushButton:hover { background: %5; }")
                            .arg(first.name(QColor::HexArgb), second.name(QColor::HexArgb), ink.name(),
                                 veil.name(QColor::HexArgb), veilHover.name(QColor::HexArgb)));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 14);
    auto* top = new QHBoxLayout;
    // The company's logo on a white tile; its initials while it loads, or
    // when it has none.
    top->setSpacing(12);
    auto* logo = new NetworkImage(card);
    logo->setObjectName(QStringLiteral("empresaLogo"));
    logo->setFixedSize(54, 54);
    logo->setFitInside(true);
    const auto tile = [color = mono ? ink : color, initials = iniciales(e.nombre),
                       font = card->font()](QPainter& p, const QRectF& area) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(area, 14, 14);
        QFont f = font;
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(color);
        p.drawText(area, Qt::AlignCenter, initials);
    };
    logo->setPlaceholder(tile);
    logo->setFallback(tile);
    const QString light = e.logoLightUrl.value_or(QString()).trimmed();
    logo->setUrl(!light.isEmpty() ? light : e.logoDarkUrl.value_or(QString()));
    top->addWidget(logo, 0, Qt::AlignTop);
    auto* name = new ElidingLabel(2, card);
    name->setObjectName(QStringLiteral("empresaNombre"));
    QFont nf = name->font();
    nf.setPixelSize(18);
    nf.setWeight(QFont::Bold);
    name->setFont(nf);
    name->setFullText(e.nombre);
    top->addWidget(name, 1, Qt::AlignVCenter);
    v->addLayout(top);
    v->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const QString id = e.id;
    const QString nombre = e.nombre;
    auto* gestion = quickButton(AppIcon::building, AppTexts::gestionEmpresa(lang), ink, "gestionEmpresaButton", card);
    row->addWidget(gestion, 1);
    auto* acceder =
        quickButton(AppIcon::person, AppTexts::accederComoTrabajador(lang), ink, "accederTrabajadorButton", card);
    row->addWidget(acceder, 1);
    connect(acceder, &QPushButton::clicked, this,
            [this, id, nombre] { abrirLoginTrabajador(id, nombre, data_->esSuperAdmin()); });
    if (data_->permisosEn(id).canEditCompanySettings) {
        auto* configurar =
            quickButton(AppIcon::settings, AppTexts::configurarEmpresa(lang), ink, "configurarEmpresaButton", card);
        row->addWidget(configurar, 1);
        connect(configurar, &QPushButton::clicked, this, [this, id, nombre] { abrirConfigurarEmpresa(id, nombre); });
    }
    v->addLayout(row);
    connect(gestion, &QPushButton::clicked, this, [this, id, nombre] {
        HapticService::lightImpact();
        // The company hub; a true result (a worker created or deleted, the
        // settings saved) changes the list of companies.
        const std::optional<CompanyId> empresa = CompanyId::from(id);
        if (!empresa)
            return;
        async::reportingFailures([](QPointer<WelcomeScreen> self, CompanyId id, QString nombre) -> QCoro::Task<> {
            QVariant result;
            if (AppRoutes::has<GestionEmpresaScreenArgs>()) {
                GestionEmpresaScreenArgs args{.empresaId = id, .empresaNombre = nombre};
                result = co_await AppRoutes::push(self, std::move(args));
            } else {
                GestionTrabajadoresScreenArgs args{.empresaId = id, .empresaNombre = nombre};
                result = co_await AppRoutes::push(self, std::move(args));
            }
            if (self && result.toBool())
                co_await self->_cargarEmpresas();
        }(QPointer<WelcomeScreen>(this), *empresa, nombre));
    });
    return card;
}

bool WelcomeScreen::anchoPara(int width)
{
    return width >= 900;
}

QSize WelcomeScreen::logoPara(int width, int height)
{
    if (!anchoPara(width))
        return {280, 280};
    if (height < 650)
        return {280, 92};
    if (height < 800)
        return {340, 112};
    return {width >= 1100 ? 460 : 380, 150};
}

int WelcomeScreen::altoTarjeta(int width, int height)
{
    if (!anchoPara(width))
        return 160;
    return height < 650 ? 156 : height < 800 ? 164 : 172;
}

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
    ayuda->setVisible(AppRoutes::has<AyudaSoporteScreenArgs>());
    return ayuda;
}

void WelcomeScreen::rebuild()
{
    if (!scroll_)
        return;
    const QString lang = languageCode();
    const AppSkinPalette p = palette();
    const int W = width();
    const int H = height();
    const bool wide = anchoPara(W);
    layoutKey_ = layoutKeyFor(W, H);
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
    helpFixed_ = nullptr;
    if (!wide) {
        helpFixed_ = buildHelpLink(false, this);
        helpFixedBox_->addWidget(helpFixed_);
    }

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

    // The three figures.
    const QString acceso = perm.isSuperAdmin       ? AppTexts::superAdmin(lang)
                           : data_->esSupervisor() ? AppTexts::supervisor(lang)
                                                   : AppTexts::trabajador(lang);
    const int total = data_->totalTrabajadores();
    const struct {
        QString value, caption;
        QColor color;
        AppIcon icon;
        const char* name;
    } stats[] = {
        {QString::number(n), AppTexts::empresasContadas(lang, n), QColor(0x6D39D9), AppIcon::building, "statEmpresas"},
        {acceso, AppTexts::accesoTotal(lang), QColor(0x22C55E), AppIcon::shield, "statAcceso"},
        {QString::number(total), AppTexts::trabajadoresContados(lang, total), QColor(0x3B82F6), AppIcon::people,
         "statTrabajadores"},
    };
    // Each figure's width: fixed in the hero panel, a third of the row in
    // the narrow header. A value too long for it ("Superadministrador")
    // takes a smaller type rather than being cut.
    const int figureWidth = wide ? (W >= 1100 ? 220 : 190) : (std::min(W, 1280) - 40 - 2 * (compacto_ ? 8 : 16)) / 3;
    const auto figure = [&](const auto& s, QWidget* parent) {
        auto* box = new QFrame(parent);
        box->setObjectName(QLatin1String(s.name));
        box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 18px; }")
                               .arg(QLatin1String(s.name), p.surface.name(), p.border.name()));
        auto* bl = new QVBoxLayout(box);
        if (compacto_)
            bl->setContentsMargins(6, 8, 6, 8);
        // In the monochrome skin icon and value take the text colour.
        const QColor tinta = mono ? p.textPrimary : s.color;
        auto* icon = new AppIconView(s.icon, compacto_ ? 18 : 22, tinta, box);
        icon->setObjectName(QStringLiteral("icon"));
        bl->addWidget(icon, 0, Qt::AlignHCenter);
        auto* value = label(s.value, compacto_ ? 16 : 22, QFont::Bold, box);
        value->setObjectName(QStringLiteral("value"));
        value->setWordWrap(false);
        {
            const int room = figureWidth - (compacto_ ? 14 : 26);
            QFont f = value->font();
            while (f.pixelSize() > 12 && QFontMetrics(f).horizontalAdvance(s.value) > room)
                f.setPixelSize(f.pixelSize() - 1);
            value->setFont(f);
            // Where even the small type does not fit a third, this box
            // takes the width its value needs and the others share the rest.
            box->setMinimumWidth(QFontMetrics(f).horizontalAdvance(s.value) + (compacto_ ? 14 : 26));
        }
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(tinta.name()));
        auto* caption = label(s.caption, 12, QFont::Normal, box);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(muted));
        bl->addWidget(value);
        bl->addWidget(caption);
        return box;
    };

    // White on the brand gradient where it reads, its start darkened where
    // it would not.
    const AppTheme::ReadableFill onBrand = AppTheme::readableFill(p.gradientStart);
    // Worker mode first, then the new company.
    const bool modoTrabajador = data_->canQuickOpenWorkerMode();
    const bool nuevaEmpresa = perm.canCreateCompanies && hay;
    const auto modoButton = [&](QWidget* parent) {
        auto* modo = new BrandButton(BrandButton::Style::outlined, parent);
        modo->setObjectName(QStringLiteral("modoTrabajadorButton"));
        modo->setIconGlyph(AppIcon::briefcase);
        modo->setText(AppTexts::entrarComoTrabajadorYFichar(lang));
        modo->setOutline(p.accent, 1.5);
        modo->setForeground(p.textPrimary);
        modo->setFixedButtonHeight(48);
        connect(modo, &QAbstractButton::clicked, this, &WelcomeScreen::abrirModoTrabajadorGuardado);
        return modo;
    };
    const auto nuevaButton = [&](QWidget* parent) {
        auto* nueva = new BrandButton(BrandButton::Style::gradient, parent);
        nueva->setObjectName(QStringLiteral("nuevaEmpresaButton"));
        nueva->setIconGlyph(AppIcon::add);
        nueva->setText(AppTexts::nuevaEmpresaCta(lang).toUpper());
        nueva->setGradient({onBrand.fill, p.gradientEnd});
        nueva->setForeground(onBrand.text);
        nueva->setFixedButtonHeight(48);
        nueva->setFixedWidth(244);
        connect(nueva, &QAbstractButton::clicked, this, &WelcomeScreen::abrirNuevaEmpresa);
        return nueva;
    };

    if (wide && hay) {
        // The hero panel: the title, the figures in one row (or a wrap
        // below 1100) and the actions.
        auto* hero = new QFrame(column);
        hero->setObjectName(QStringLiteral("heroPanel"));
        hero->setStyleSheet(QStringLiteral("QFrame#heroPanel { background: %1; border: 1px solid %2; border-radius: "
                                           "28px; }")
                                .arg(p.surfaceElevated.name(), p.border.name()));
        auto* hl = new QVBoxLayout(hero);
        hl->setContentsMargins(28, 24, 28, 24);
        hl->setSpacing(18);
        auto* title = label(AppTexts::seleccionaTuEmpresa(lang), 26, QFont::Bold, hero);
        title->setObjectName(QStringLiteral("heroTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;").arg(p.textPrimary.name()));
        hl->addWidget(title);
        auto* figuresBox = new QWidget(hero);
        auto* flow = new FlowLayout(figuresBox, 16);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto& s : stats) {
            QFrame* box = figure(s, figuresBox);
            box->setFixedWidth(figureWidth);
            flow->addWidget(box);
        }
        // The wrap is centred by giving it just the width of its widest
        // row: all three from 1100, as many as the panel holds below.
        const int room = W - 40 - 56;
        const int perRow = std::clamp((room + 16) / (figureWidth + 16), 1, 3);
        figuresBox->setFixedWidth(perRow * (figureWidth + 16) - 16);
        hl->addWidget(figuresBox, 0, Qt::AlignHCenter);
        if (modoTrabajador || nuevaEmpresa) {
            auto* acciones = new QHBoxLayout;
            acciones->setSpacing(12);
            acciones->addStretch(1);
            if (modoTrabajador) {
                auto* modo = modoButton(hero);
                modo->setFixedWidth(244);
                acciones->addWidget(modo);
            }
            if (nuevaEmpresa)
                acciones->addWidget(nuevaButton(hero));
            acciones->addStretch(1);
            hl->addLayout(acciones);
        }
        col->addWidget(hero);
    } else {
        // The narrow header: the figures in equal thirds, then the actions
        // in one row, worker mode taking the free width.
        auto* figures = new QHBoxLayout;
        figures->setSpacing(compacto_ ? 8 : 16);
        for (const auto& s : stats) {
            QFrame* box = figure(s, column);
            box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            figures->addWidget(box, 1);
        }
        col->addLayout(figures);
        if (modoTrabajador || nuevaEmpresa) {
            auto* acciones = new QHBoxLayout;
            acciones->setSpacing(12);
            if (modoTrabajador)
                acciones->addWidget(modoButton(column), 1);
            else
                acciones->addStretch(1);
            if (nuevaEmpresa)
                acciones->addWidget(nuevaButton(column));
            col->addLayout(acciones);
        }
    }

    if (hay) {
        columns_ = columnasPara(W, n);
        auto* grid = new QGridLayout;
        // Narrow, the cards sit 16 apart in their list.
        grid->setSpacing(wide ? (H < 800 ? 18 : 24) : 16);
        const int cardHeight = altoTarjeta(W, H);
        for (int i = 0; i < n; ++i) {
            const EmpresaModel& empresa = data_->empresas()[i];
            QWidget* card = buildCard(empresa);
            card->setMinimumHeight(cardHeight);
            card->setMaximumHeight(cardHeight);
            ajustarHover(card, window()->width(), appearance().appSkin(), isDark());
            if (!tarjetasVistas_.contains(empresa.id)) {
                tarjetasVistas_.insert(empresa.id);
                CardMotion::of(card)->playEntrance(i);
            }
            grid->addWidget(card, i / columns_, i % columns_);
        }
        if (n == 1) {
            // One card, centred: half the column on a window from 1100
            // wide, else up to 640.
            auto* holder = new QWidget(column);
            holder->setMaximumWidth(W >= 1100 ? (1280 - 24) / 2 : 640);
            holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            holder->setLayout(grid);
            auto* centred = new QHBoxLayout;
            centred->addStretch(1);
            centred->addWidget(holder, 100);
            centred->addStretch(1);
            col->addLayout(centred);
        } else {
            col->addLayout(grid);
        }
        col->addStretch(1);
        if (wide)
            col->addWidget(buildHelpLink(true, column), 0, Qt::AlignHCenter);
    } else {
        auto* tile = new AppIconView(AppIcon::building, 120, mono ? p.textPrimary : QColor(Qt::white), column);
        tile->setObjectName(QStringLiteral("emptyTile"));
        tile->setFixedSize(std::min(280, std::max(160, W - 80)), std::min(280, std::max(160, W - 80)));
        if (mono)
            tile->setBackdrop(p.surfaceMuted);
        else
            tile->setBackdrop(p.gradientStart, p.gradientEnd);
        col->addWidget(tile, 0, Qt::AlignHCenter);
        auto* t = label(AppTexts::sinEmpresas(lang), 22, QFont::Bold, column);
        t->setObjectName(QStringLiteral("emptyTitle"));
        t->setAlignment(Qt::AlignCenter);
        col->addWidget(t);
        auto* s = label(AppTexts::accederComoAdmin(lang), 14, QFont::Normal, column);
        s->setAlignment(Qt::AlignCenter);
        s->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        col->addWidget(s);
        if (perm.canCreateCompanies) {
            auto* primera = new BrandButton(BrandButton::Style::gradient, column);
            primera->setObjectName(QStringLiteral("primeraEmpresaButton"));
            primera->setIconGlyph(AppIcon::add);
            primera->setText(AppTexts::crearPrimeraEmpresa(lang));
            primera->setGradient({onBrand.fill, p.gradientEnd});
            primera->setForeground(onBrand.text);
            primera->setFixedButtonHeight(52);
            primera->setMaximumWidth(340);
            connect(primera, &QAbstractButton::clicked, this, &WelcomeScreen::abrirNuevaEmpresa);
            col->addWidget(primera, 0, Qt::AlignHCenter);
        }
        col->addStretch(1);
    }
    const int scrollValue = scroll_->widget() ? scroll_->verticalScrollBar()->value() : 0;
    // The first content fades in over the loading page; later reloads and
    // rebuilds change it at once.
    if (!fundido_) {
        fundido_ = true;
        CrossFade::play(scroll_, kFundidoMs);
    }
    scroll_->setWidget(content);
    scroll_->verticalScrollBar()->setValue(scrollValue);
}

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

QCoro::Task<> WelcomeScreen::_cerrarSesionConfirmado()
{
    QPointer<WelcomeScreen> self(this);
    const QString lang = languageCode();
    const QList<AppDialog::Action> acciones{{AppTexts::cancelar(lang), false, {}},
                                            {AppTexts::cerrar(lang), true, QColor(0xEF4444)}};
    const QVariant r = co_await AppDialog::show(this, AppTexts::cerrarSesion(lang),
                                                AppTexts::confirmarCerrarSesionMsg(lang), acciones);
    if (!r.toBool())
        co_return;
    // A session this device could not forget stays open, and says so.
    QString fallo;
    try {
        co_await AuthProvider::cerrarSesion();
    } catch (const std::exception& e) {
        qCWarning(logChannel("WelcomeScreen")).noquote() << "No se pudo cerrar la sesión:" << e.what();
        fallo = userErrorText(e, lang);
    }
    if (!fallo.isEmpty()) {
        if (self)
            ToastService::show(self, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), QColor(0xEF4444),
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (auto* accounts = platform::ServiceLocator::find<platform::AccountService>())
        co_await accounts->signOut();
    if (self)
        AppRoutes::replaceAll(self, RoleSelectionScreenArgs{});
}

KALVENTO_ROUTE(WelcomeScreenArgs, [](const WelcomeScreenArgs&) { return new WelcomeScreen; });

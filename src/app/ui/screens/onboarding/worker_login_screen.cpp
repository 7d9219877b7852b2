#include "screens/onboarding/worker_login_screen.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "screens/clock/home_screen.h"
#include "screens/clock/home_screen_args.h"
#include "screens/onboarding/auth_screen_args.h"
#include "screens/onboarding/worker_login/supervisor_notice.h"
#include "screens/onboarding/worker_login/worker_entry_delegate.h"
#include "screens/onboarding/worker_login/worker_pin_field.h"
#include "services/access_policy.h"
#include "services/auth_service.h"
#include "services/images/image_resolver.h"
#include "session/auth_provider.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/haptic_service.h"
#include "widgets/network_image.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include <qcoro/qcorotimer.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kLoginViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kLoginRed = QColor::fromRgba(0xFFEF4444);
const QColor kLoginGreen = QColor::fromRgba(0xFF22C55E);
const QColor kLoginAmber = QColor::fromRgba(0xFFF59E0B);

QLabel* loginLabel(QWidget* parent, int pt, bool bold)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// A failure as the log reads it.
QString errorMessage(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

WorkerLoginScreen::WorkerLoginScreen(const WorkerLoginScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      fromWorkspace_(args.fromWorkspace),
      service_(std::make_shared<WorkerLoginService>())
{
    setObjectName(QStringLiteral("WorkerLoginScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Until the first workers are in, the page is a lone centred ring.
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    loadingPage_ = new QWidget(pages_);
    loadingPage_->setObjectName(QStringLiteral("loadingPage"));
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    auto* ring = new ProgressSpinner(loadingPage_, kLoginViolet, 36, 3);
    ring->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage_);
    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll_ = scroll;
    pages_->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    auto* pl = new QVBoxLayout(page);
    pl->setContentsMargins(20, 16, 20, 32);
    auto* column = new QWidget(page);
    column->setMaximumWidth(560);
    column->setMinimumWidth(360);
    // Centred between stretches rather than by alignment: an aligned column
    // is laid out at its size hint's width while its height is reckoned
    // for another, and a wrapped note in it lost its second line.
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    pl->addLayout(centred);
    pl->addStretch(1);
    scroll->setWidget(page);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(12);

    bar_ = new AppBar(QString(), column);
    bar_->setBackVisible(true);
    badge_ = loginLabel(bar_, 9, true);
    badge_->setObjectName(QStringLiteral("authBadge"));
    badge_->setWordWrap(false);
    badge_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar_->addActionWidget(badge_);
    col->addWidget(bar_);

    // The company logo in its tile; without one, or while it loads, a
    // building on the company colour.
    logo_ = new NetworkImage(column);
    logo_->setObjectName(QStringLiteral("empresaLogo"));
    logo_->setFixedSize(84, 84);
    logo_->setFitInside(true);
    const auto tile = [this](QPainter& painter, const QRectF& area) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QList<QColor> brand =
            AppSkinTheme::premiumBrandGradient(color_, isDark(), palette(), appearance().appSkin());
        QLinearGradient fill(area.topLeft(), area.bottomRight());
        for (int i = 0; i < brand.size(); ++i)
            fill.setColorAt(brand.size() > 1 ? qreal(i) / (brand.size() - 1) : 0, brand[i]);
        painter.setBrush(brand.isEmpty() ? QBrush(color_) : QBrush(fill));
        painter.drawRoundedRect(area, 22, 22);
        const qreal side = area.width() * 40 / 84;
        AppIcons::paint(painter, AppIcon::building,
                        QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side), Qt::white);
    };
    logo_->setPlaceholder(tile);
    logo_->setFallback(tile);
    col->addWidget(logo_, 0, Qt::AlignHCenter);
    title_ = loginLabel(column, 22, true);
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = loginLabel(column, 11, false);
    subtitle_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    col->addWidget(subtitle_);

    auto* card = new QWidget(column);
    card->setObjectName(QStringLiteral("card"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(20, 20, 20, 20);
    selectLabel_ = loginLabel(card, 10, true);
    workers_ = new QComboBox(card);
    workers_->setObjectName(QStringLiteral("workers"));
    workers_->setMinimumHeight(46);
    workers_->setItemDelegate(new WorkerEntryDelegate(workers_));
    // A note that grows with its text, so a long hint or an Arabic one is
    // never cut.
    supervisorBox_ = new SupervisorNotice(card);
    supervisorBox_->hide();
    pinLabel_ = loginLabel(card, 10, true);
    pin_ = new WorkerPinField(card);
    pinEye_ = pin_->eyeAction();
    connect(pin_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(pin_, &WorkerPinField::visibilityToggled, this, [this] { refresh(); });
    error_ = loginLabel(card, 9, false);
    error_->setObjectName(QStringLiteral("error"));
    error_->hide();
    cl->addWidget(selectLabel_);
    cl->addWidget(workers_);
    cl->addWidget(supervisorBox_);
    pinCheck_ = new BrandButton(BrandButton::Style::gradient, card);
    pinCheck_->setObjectName(QStringLiteral("pinCheck"));
    pinCheck_->setIconGlyph(AppIcon::check);
    pinCheck_->setFixedButtonHeight(46);
    pinCheck_->setFixedWidth(46);
    pinCheck_->setCornerRadius(14);
    pinCheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cl->addWidget(pinLabel_);
    auto* pinRow = new QHBoxLayout;
    pinRow->setSpacing(10);
    pinRow->addWidget(pin_, 1);
    pinRow->addWidget(pinCheck_);
    cl->addLayout(pinRow);
    cl->addWidget(error_);
    col->addWidget(card);

    main_ = new BrandButton(BrandButton::Style::gradient, column);
    main_->setObjectName(QStringLiteral("main"));
    main_->setFixedButtonHeight(54);
    main_->setForeground(Qt::white);
    col->addWidget(main_);
    bio_ = new BrandButton(BrandButton::Style::outlined, column);
    bio_->setObjectName(QStringLiteral("bio"));
    bio_->setFixedButtonHeight(48);
    bio_->hide();
    col->addWidget(bio_);
    remember_ = new QCheckBox(column);
    col->addWidget(remember_);
    footer_ = loginLabel(column, 8, false);
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setText(QStringLiteral("Kalvento © 2026"));
    col->addWidget(footer_);

    connect(workers_, &QComboBox::activated, this, [this](int i) { seleccionar(i); });
    connect(pin_, &QLineEdit::textChanged, this, [this] { setError(std::nullopt); });
    connect(pin_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_verificarPin()); });
    connect(main_, &QAbstractButton::clicked, this, [this] {
        if (busy_)
            return;
        async::reportingFailures(AuthProvider::esAdmin ? _accederComoAdmin() : _verificarPin());
    });
    connect(pinCheck_, &QAbstractButton::clicked, this, [this] {
        if (!busy_)
            async::reportingFailures(_verificarPin());
    });
    connect(bio_, &QAbstractButton::clicked, this, [this] {
        if (busy_)
            return;
        async::reportingFailures(bioActivada_ ? _loginBiometria() : _activarBiometria());
    });
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) { recordar_ = on; });

    recordar_ = WorkerLoginService::recordarActivo();
    recordadoId_ = WorkerLoginService::trabajadorRecordado();
    remember_->setChecked(recordar_);
    pendingLoads_ = 3;
    async::reportingFailures(_cargarDatosEmpresa());
    async::reportingFailures(_cargarTrabajadores());
    async::reportingFailures(_checkBiometria());

    retranslate();
    applyTheme();
}

WorkerLoginScreen::~WorkerLoginScreen() = default;

QLineEdit* WorkerLoginScreen::pinField() const
{
    return pin_;
}

QCoro::Task<> WorkerLoginScreen::loaded()
{
    QPointer<WorkerLoginScreen> self(this);
    while (self && pendingLoads_ > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

void WorkerLoginScreen::retranslate()
{
    const QString lang = languageCode();
    badge_->setText(AppTexts::autentificacion(lang));
    title_->setText(AppTexts::bienvenido(lang));
    subtitle_->setText(AppTexts::accederA(lang) + QLatin1Char(' ') + empresaNombre_);
    selectLabel_->setText(AppTexts::seleccionaTuPerfil(lang));
    pinLabel_->setText(AppTexts::pinDeAcceso(lang));
    remember_->setText(AppTexts::recordarmeDispositivo(lang));
    refresh();
}

void WorkerLoginScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#loadingPage{background:%1;}"
                                 "QWidget#card{background:%2;border:1px solid %3;border-radius:24px;}"
                                 "QLabel,QCheckBox{color:%4;background:transparent;}"
                                 "QLabel#error{color:#EF4444;}"
                                 "QLineEdit,QComboBox{background:%5;border:1px solid %6;border-radius:14px;"
                                 "padding:0 12px;color:%4;}")
                      .arg(p.background.name(QColor::HexArgb), p.surface.name(QColor::HexArgb),
                           p.border.name(QColor::HexArgb), p.textPrimary.name(QColor::HexArgb),
                           p.inputFill.name(QColor::HexArgb), p.inputBorder.name(QColor::HexArgb)));
    refresh();
}

void WorkerLoginScreen::refresh()
{
    const QString lang = languageCode();
    const bool admin = AuthProvider::esAdmin;
    const AppSkinPalette pal = palette();
    const QList<QColor> brand = AppSkinTheme::premiumBrandGradient(color_, isDark(), pal, appearance().appSkin());
    const QColor accent = AppSkinTheme::premiumBrandAccent(color_, pal, appearance().appSkin());
    const QColor onBrand = AppTheme::readableText(Qt::white, brand.value(0, color_));
    // The main button takes the brand gradient once a worker is chosen, a
    // muted fill before; it answers either way.
    if (selected()) {
        main_->setGradient(brand);
        main_->setForeground(onBrand);
    } else {
        main_->setGradient({pal.surfaceMuted, pal.surfaceMuted});
        main_->setForeground(AppTheme::readableText(pal.textPrimary, pal.surfaceMuted));
    }
    pages_->setCurrentWidget(busy_ && lista_.isEmpty() ? loadingPage_ : static_cast<QWidget*>(scroll_));
    // The main button changes its look over 200 ms: the chosen worker's
    // gradient, the ring while busy, the supervisor text.
    {
        const QString look = QStringLiteral("%1/%2/%3")
                                 .arg(int(selected().has_value()))
                                 .arg(int(busy_ && !lista_.isEmpty()))
                                 .arg(int(supervisor_.hasPendingPromotion));
        if (!mainLook_.isNull() && look != mainLook_)
            CrossFade::play(main_, 200);
        mainLook_ = look;
    }
    main_->setIconGlyph(AppIcon::arrowForward);
    // The top bar's badge: the accent's tint with its text in the accent.
    {
        QColor tint = accent;
        tint.setAlphaF(0.12f);
        const QColor under = QColor::fromRgbF(pal.background.redF() * 0.88f + accent.redF() * 0.12f,
                                              pal.background.greenF() * 0.88f + accent.greenF() * 0.12f,
                                              pal.background.blueF() * 0.88f + accent.blueF() * 0.12f);
        badge_->setStyleSheet(
            QStringLiteral("QLabel#authBadge { background: %1; color: %2; border-radius: 12px; "
                           "padding: 4px 12px; }")
                .arg(tint.name(QColor::HexArgb), AppTheme::readableText(accent, under).name(QColor::HexArgb)));
    }
    main_->setText(supervisor_.hasPendingPromotion ? AppTexts::activarSupervisor(lang) : AppTexts::acceder(lang));
    main_->setBusy(busy_ && !lista_.isEmpty());
    pinCheck_->setGradient(brand);
    pinCheck_->setForeground(onBrand);
    pinCheck_->setBusy(busy_ && !lista_.isEmpty());
    pinCheck_->setToolTip(AppTexts::verificar(lang));
    pinCheck_->setAccessibleName(AppTexts::verificar(lang));
    pinCheck_->setVisible(!admin);
    pinLabel_->setVisible(!admin);
    pin_->setVisible(!admin);
    remember_->setVisible(!admin);
    bio_->setVisible(!admin && bioDisponible_ && selected().has_value());
    // Set up for this worker: filled, with the shield, it signs in; else
    // outlined, it sets the fingerprint up.
    if (bioActivada_) {
        bio_->setButtonStyle(BrandButton::Style::gradient);
        bio_->setGradient(brand);
        bio_->setForeground(onBrand);
        bio_->setIconGlyph(AppIcon::shield);
        bio_->setText(AppTexts::huellaDactilar(lang));
    } else {
        bio_->setButtonStyle(BrandButton::Style::outlined);
        bio_->setOutline(accent, 1.5);
        bio_->setForeground(AppTheme::readableText(accent, pal.background));
        bio_->setIconGlyph(std::nullopt);
        bio_->setText(AppTexts::activarHuella(lang));
    }
    bio_->setBusy(busy_ && !lista_.isEmpty());
    // Once a worker is chosen the list's border thickens in the accent.
    workers_->setStyleSheet(
        selected() ? QStringLiteral("QComboBox#workers { border: 2px solid %1; }").arg(accent.name(QColor::HexArgb))
                   : QString());
    workers_->setEnabled(!lista_.isEmpty());
    workers_->setPlaceholderText(lista_.isEmpty() ? AppTexts::noHayTrabajadoresDisponibles(lang)
                                                  : AppTexts::eligeTuNombre(lang));
    logo_->update();
    pin_->applyState(errorText_.has_value(), accent, pal, lang);
    supervisorBox_->mostrar(supervisor_, checkingSupervisor_, selected().has_value(), color_, pal, lang);
    error_->setText(errorText_.value_or(QString()));
    error_->setVisible(errorText_.has_value());
}

std::optional<TrabajadorLoginEntry> WorkerLoginScreen::selected() const
{
    const int i = workers_->currentIndex();
    if (i < 0 || i >= lista_.size())
        return std::nullopt;
    return lista_[i];
}

void WorkerLoginScreen::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

void WorkerLoginScreen::setError(const std::optional<QString>& error)
{
    errorText_ = error;
    refresh();
}

QCoro::Task<> WorkerLoginScreen::_cargarDatosEmpresa()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    try {
        const EmpresaLoginLook look = co_await service->cargarEmpresa(empresaId_);
        if (self && look.color)
            color_ = QColor::fromRgba(*look.color);
        if (self && look.logoUrl)
            logo_->setUrl(ImageResolver::address(*look.logoUrl));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando empresa: %1").arg(errorMessage(e));
    }
    if (!self)
        co_return;
    --pendingLoads_;
    applyTheme();
}

QCoro::Task<> WorkerLoginScreen::_cargarTrabajadores()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    setBusy(true);
    QList<TrabajadorLoginEntry> lista;
    try {
        lista = co_await service->cargarTrabajadores(empresaId_);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando trabajadores: %1").arg(errorMessage(e));
    }
    if (!self)
        co_return;
    lista_ = lista;
    workers_->clear();
    constexpr int kAvatar = 28;
    workers_->setIconSize(QSize(kAvatar, kAvatar));
    for (int i = 0; i < lista_.size(); ++i) {
        const TrabajadorLoginEntry& w = lista_[i];
        workers_->addItem(AppAvatar::portrait(w.nombre, {}, kAvatar, devicePixelRatioF()), w.nombre);
        workers_->setItemData(i, w.id, Qt::UserRole);
        workers_->setItemData(i, w.categoria, WorkerEntryDelegate::kCategoriaRole);
        if (!w.fotoUrl || w.fotoUrl->trimmed().isEmpty())
            continue;
        // The photo takes the initials' place once it is there.
        requestNetworkImage(*w.fotoUrl, QSize(kAvatar, kAvatar), workers_,
                            [this, id = w.id, nombre = w.nombre](const QPixmap& photo, const QString&) {
                                const int at = workers_->findData(id, Qt::UserRole);
                                if (at >= 0 && !photo.isNull())
                                    workers_->setItemIcon(
                                        at, AppAvatar::portrait(nombre, photo, kAvatar, devicePixelRatioF()));
                            });
    }
    workers_->setCurrentIndex(-1);
    busy_ = false;
    if (recordadoId_) {
        for (int i = 0; i < lista_.size(); ++i)
            if (lista_[i].id == *recordadoId_) {
                seleccionar(i);
                break;
            }
    }
    --pendingLoads_;
    refresh();
}

QCoro::Task<> WorkerLoginScreen::_checkBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    bool disponible = false;
    try {
        AuthService auth;
        disponible = co_await auth.isBiometricsAvailable();
    } catch (const std::exception&) {}
    if (!self)
        co_return;
    bioDisponible_ = disponible;
    if (const auto w = selected(); w && disponible)
        bioActivada_ = WorkerLoginService::biometriaActiva(w->id);
    --pendingLoads_;
    refresh();
}

void WorkerLoginScreen::seleccionar(int index)
{
    workers_->setCurrentIndex(index);
    errorText_.reset();
    pin_->clear();
    if (const auto w = selected(); w && bioDisponible_)
        bioActivada_ = WorkerLoginService::biometriaActiva(w->id);
    refresh();
    async::reportingFailures(_actualizarEstadoSupervisorSeleccionado());
}

QCoro::Task<> WorkerLoginScreen::_actualizarEstadoSupervisorSeleccionado()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w) {
        checkingSupervisor_ = false;
        supervisor_ = {};
        refresh();
        co_return;
    }
    checkingSupervisor_ = true;
    refresh();
    EstadoSupervisor estado;
    bool ok = true;
    try {
        estado = co_await service->resolverEstadoSupervisor(empresaId_, *w);
    } catch (const std::exception& e) {
        ok = false;
        qWarning().noquote() << QStringLiteral(
                                    "No se pudo resolver el estado supervisor del trabajador seleccionado: %1")
                                    .arg(errorMessage(e));
    }
    // An answer for a worker no longer selected is dropped.
    if (!self || !selected() || selected()->id != w->id)
        co_return;
    checkingSupervisor_ = false;
    supervisor_ = ok ? estado : EstadoSupervisor{};
    refresh();
}

QCoro::Task<> WorkerLoginScreen::_verificarPin()
{
    if (busy_)
        co_return;
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const QString lang = languageCode();
    const auto w = selected();
    if (!w) {
        setError(AppTexts::seleccionaTrabajadorError(lang));
        co_return;
    }
    // A device in supervisor context skips the PIN only while the company
    // itself confirms the signed-in account as its owner or administrator.
    if (fromWorkspace_ || AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin) {
        bool confirmado = false;
        try {
            confirmado = co_await service->supervisorConfirmado(empresaId_);
        } catch (const std::exception&) {}
        if (!self)
            co_return;
        if (confirmado) {
            HapticService::mediumImpact();
            setBusy(true);
            co_await _guardarSesionYRedirigir();
            co_return;
        }
    }
    const QString pin = pin_->text();
    if (pin.size() < 4) {
        setError(AppTexts::pinMinimoError(lang));
        co_return;
    }
    busy_ = true;
    setError(std::nullopt);
    HapticService::lightImpact();
    bool correcto = false;
    std::optional<QString> fallo;
    try {
        const QString workerId = w->id;
        correcto = co_await service->verificarPin(empresaId_, workerId, pin);
    } catch (const AppException& e) {
        fallo = e.code() == QStringLiteral("resource-exhausted") ? e.text(lang) : AppTexts::errorVerificarPin(lang);
    } catch (const std::exception&) {
        fallo = AppTexts::errorVerificarPin(lang);
    }
    if (!self)
        co_return;
    if (fallo) {
        busy_ = false;
        setError(fallo);
        co_return;
    }
    if (!correcto) {
        HapticService::heavyImpact();
        ToastService::show(this, AppTexts::pinIncorrecto(lang), AppTexts::intentaloDeNuevo(lang), kLoginRed,
                           ToastService::defaultDuration, AppIcon::warning);
        busy_ = false;
        pin_->clear();
        setError(AppTexts::pinIncorrecto(lang));
        co_return;
    }
    HapticService::mediumImpact();
    co_await _guardarSesionYRedirigir();
}

QCoro::Task<std::optional<bool>> WorkerLoginScreen::_preguntarModoAcceso(QString nombre)
{
    const QString lang = languageCode();
    QList<AppDialog::Action> actions{{AppTexts::entrarComoSupervisor(lang), QStringLiteral("supervisor"), color_},
                                     {AppTexts::entrarComoTrabajadorYFichar(lang), QStringLiteral("worker"), QColor()},
                                     {AppTexts::cancelar(lang), QVariant(), QColor()}};
    const QString title = AppTexts::comoQuieresAcceder(lang);
    const QVariant r = co_await AppDialog::show(this, title, nombre, actions, false);
    if (!r.isValid())
        co_return std::nullopt;
    co_return r.toString() == QStringLiteral("supervisor");
}

QCoro::Task<> WorkerLoginScreen::_guardarSesionYRedirigir()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    bool supervisor = false;
    try {
        EstadoSupervisor estado = co_await service->resolverEstadoSupervisor(empresaId_, *w);
        if (!self)
            co_return;
        // "Activar supervisor": the worker's own account claims the pending
        // promotion, and the state is read again before the choice of mode.
        bool activada = false;
        if (estado.hasPendingPromotion)
            activada = co_await service->activarPromocionPendiente(empresaId_, *w);
        if (!self)
            co_return;
        if (activada) {
            estado = co_await service->resolverEstadoSupervisor(empresaId_, *w);
            if (!self)
                co_return;
            supervisor_ = estado;
        }
        co_await service->tocarPerfil(empresaId_, *w);
        if (!self)
            co_return;
        if (estado.canOpenWorkspace) {
            const auto modo = co_await _preguntarModoAcceso(w->nombre);
            if (!self)
                co_return;
            if (!modo) {
                setBusy(false);
                co_return;
            }
            supervisor = *modo;
        }
        if (supervisor && !AccessPolicy::accountUid()) {
            ToastService::show(this, AppTexts::noUsuarioAutenticado(lang),
                               AppTexts::iniciaSesionSupervisorGestion(lang), kLoginRed, ToastService::defaultDuration,
                               AppIcon::warning);
            setBusy(false);
            if (AppRoutes::has<AuthScreenArgs>())
                AppRoutes::pushReplacement(this,
                                           AuthScreenArgs{.empresaId = empresa_, .empresaNombre = empresaNombre_});
            co_return;
        }
        co_await service->guardarSesion(empresaId_, *w, supervisor, recordar_);
    } catch (const std::exception&) {
        if (self) {
            busy_ = false;
            setError(AppTexts::errorVerificarPin(lang));
        }
        co_return;
    }
    if (!self)
        co_return;
    ToastService::show(this, AppTexts::bienvenido(lang), w->nombre, kLoginGreen);
    Navigator* nav = navigator();
    if (!nav)
        co_return;
    if (supervisor) {
        ToastService::show(this, AppTexts::modoSupervisorActivado(languageCode()), w->nombre, kLoginGreen);
        InitialScreenChoice choice;
        choice.kind = InitialScreenChoice::Kind::welcome;
        nav->replaceAll(InitialScreens::build(choice));
    } else if (const std::optional<WorkerId> worker = WorkerId::from(w->id)) {
        AppRoutes::replaceAll(this, HomeScreenArgs{.workerId = *worker, .workerName = w->nombre, .empresaId = empresa_});
    }
}

QCoro::Task<> WorkerLoginScreen::_accederComoAdmin()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    bool confirmado = false;
    try {
        confirmado = co_await service->supervisorConfirmado(empresaId_);
    } catch (const std::exception&) {}
    if (!self || !confirmado)
        co_return;
    AuthProvider::GuardarSesionArgs args;
    args.workerId = w->id;
    args.workerName = w->nombre;
    args.empresaId = empresaId_;
    co_await AuthProvider::guardarSesion(args);
    const std::optional<WorkerId> worker = WorkerId::from(w->id);
    if (!self || !worker)
        co_return;
    AppRoutes::pushReplacement(this,
                               HomeScreenArgs{.workerId = *worker, .workerName = w->nombre, .empresaId = empresa_});
}

QCoro::Task<> WorkerLoginScreen::_activarBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    auto* field = new QLineEdit();
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(6);
    field->setPlaceholderText(AppTexts::pinDeAcceso(lang));
    auto* dialog = new AppDialog(
        AppTexts::verificarIdentidad(lang), AppTexts::verificaIdentidadConPin(lang),
        {{AppTexts::cancelar(lang), QVariant(), QColor()}, {AppTexts::verificar(lang), QStringLiteral("ok"), color_}});
    dialog->setTitleIcon(AppIcon::shield, AppSkinTheme::premiumBrandAccent(color_, palette(), appearance().appSkin()));
    dialog->setBody(field);
    Navigator* nav = navigator();
    if (!nav)
        co_return;
    DialogOptions options;
    options.dismissible = false;
    const QVariant r = co_await nav->showDialog(dialog, options);
    if (!self || !r.isValid())
        co_return;
    const QString pin = field->text().trimmed();
    if (pin.isEmpty())
        co_return;
    setBusy(true);
    try {
        AuthService auth;
        const QString razon = AppTexts::activarBiometriaRazon(lang);
        const QString workerId = w->id;
        const auto result = co_await service->activarBiometria(auth, empresaId_, workerId, pin, razon);
        if (!self)
            co_return;
        setBusy(false);
        if (result == WorkerLoginService::Biometria::pinIncorrecto)
            ToastService::show(this, AppTexts::pinIncorrecto(lang), AppTexts::noSePuedeActivarBiometria(lang),
                               kLoginRed, ToastService::defaultDuration, AppIcon::warning);
        if (result == WorkerLoginService::Biometria::activada) {
            bioActivada_ = true;
            refresh();
            ToastService::show(this, AppTexts::biometriaActivada(lang), AppTexts::biometriaActivada(lang), kLoginGreen);
        }
    } catch (const std::exception& e) {
        if (self) {
            setBusy(false);
            ToastService::show(this, AppTexts::error(lang), userErrorText(e, lang), kLoginRed,
                               ToastService::defaultDuration, AppIcon::warning);
        }
    }
}

QCoro::Task<> WorkerLoginScreen::_loginBiometria()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    const auto w = selected();
    if (!w)
        co_return;
    const QString lang = languageCode();
    if (!WorkerLoginService::biometriaActiva(w->id)) {
        ToastService::show(this, AppTexts::biometriaNoActivada(lang), AppTexts::activaPrimeroEnTuPerfil(lang),
                           kLoginAmber, ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    busy_ = true;
    setError(std::nullopt);
    bool ok = false;
    try {
        AuthService auth;
        const QString razon = AppTexts::accederA(lang) + QLatin1Char(' ') + w->nombre;
        const QString workerId = w->id;
        const QString empresaId = empresaId_;
        ok = co_await service->loginBiometria(auth, empresaId, workerId, razon);
    } catch (const std::exception& e) {
        if (self) {
            setBusy(false);
            ToastService::show(this, AppTexts::error(lang), userErrorText(e, lang), kLoginRed,
                               ToastService::defaultDuration, AppIcon::warning);
        }
        co_return;
    }
    if (!self)
        co_return;
    if (!ok) {
        setBusy(false);
        co_return;
    }
    HapticService::mediumImpact();
    co_await _guardarSesionYRedirigir();
}

KALVENTO_ROUTE(WorkerLoginScreenArgs, [](const WorkerLoginScreenArgs& args) { return new WorkerLoginScreen(args); });

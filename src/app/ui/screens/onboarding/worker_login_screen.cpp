/*
 * Builds the sign-in form for one company's workers and keeps it in step with the screen's state.
 * The constructor lays out the widgets, wires the signals and then starts three loads: the
 * company's look, its workers and the biometrics check. Handlers and coroutines change plain
 * fields such as busy_, lista_, color_ and supervisor_, and refresh() carries those fields into
 * the widgets, so a changed field shows only after a refresh. A wait in a coroutine can outlast
 * the screen, hence the QPointer that is tested before members are touched again.
 */
#include "screens/onboarding/worker_login_screen.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "platform/async/timer_wait.h"
#include "providers/appearance_scope.h"
#include "screens/onboarding/worker_login/worker_login_card.h"
#include "screens/onboarding/worker_login/worker_login_look.h"
#include "screens/onboarding/worker_login/worker_pin_field.h"
#include "services/images/image_resolver.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/cross_fade.h"
#include "widgets/network_image.h"
#include "widgets/plain_text_label.h"
#include "widgets/progress_spinner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A failure as the log reads it.
QString workerLoginFailure(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

// The order matters: a coroutine started here runs at once up to its first wait, and
// _cargarTrabajadores() calls refresh() before it waits, so the widgets that refresh() uses must
// exist before the loads start.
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
    auto* ring = new ProgressSpinner(loadingPage_, WorkerLoginLook::violet, 36, 3);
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
    // The column keeps between 360 and 560 px. In a page 1000 px wide the margins leave 960, the
    // column stops at 560 and the two stretches share the other 400, about 200 a side.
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
    badge_ = plainTextLabel(bar_, 9, true);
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
    // Reads color_ when it paints, not when it is made, so the tile takes the company colour at
    // the first repaint after that has loaded; refresh() asks for one.
    const auto tile = [this](QPainter& painter, const QRectF& area) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QList<QColor> brand =
            AppSkinTheme::premiumBrandGradient(color_, isDark(), palette(), appearance().appSkin());
        QLinearGradient fill(area.topLeft(), area.bottomRight());
        // The stops are spread evenly: three colours land at 0, 0.5 and 1. A single colour goes to
        // 0, which avoids dividing by zero.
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
    title_ = plainTextLabel(column, 22, true);
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = plainTextLabel(column, 11, false);
    subtitle_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    col->addWidget(subtitle_);

    card_ = new WorkerLoginCard(column);
    workers_ = card_->workers();
    pin_ = card_->pin();
    pinEye_ = pin_->eyeAction();
    pinCheck_ = card_->pinCheck();
    error_ = card_->error();
    connect(pin_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(pin_, &WorkerPinField::visibilityToggled, this, [this] { refresh(); });
    col->addWidget(card_);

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
    footer_ = plainTextLabel(column, 8, false);
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setText(QStringLiteral("Kalvento © 2026"));
    col->addWidget(footer_);

    // activated comes from a pick by the user and not from setCurrentIndex(), so seleccionar() can
    // set the index without being called again.
    connect(workers_, &QComboBox::activated, this, [this](int i) { seleccionar(i); });
    // Clearing a filled field counts as a change too. A step that empties the PIN and reports an
    // error has to set the error last, or it is dropped at once.
    connect(pin_, &QLineEdit::textChanged, this, [this] { setError(std::nullopt); });
    connect(pin_, &QLineEdit::returnPressed, this, [this] { async::reportingFailures(_verificarPin()); });
    // The role is read at each click, so one button serves both ways in. A click while busy_ is
    // set does nothing.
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
    // One count for each load below, set before they start because a load that ends without
    // waiting counts itself down at once.
    pendingLoads_ = 3;
    async::reportingFailures(_cargarDatosEmpresa());
    async::reportingFailures(_cargarTrabajadores());
    async::reportingFailures(_checkBiometria());

    retranslate();
    applyTheme();
}

WorkerLoginScreen::~WorkerLoginScreen() = default;

// Defined here because the header only declares WorkerPinField by name, and turning its pointer
// into a QLineEdit* needs the full class.
QLineEdit* WorkerLoginScreen::pinField() const
{
    return pin_;
}

// Looks at the count every 5 ms instead of waiting on the loads themselves. It also ends when the
// screen is destroyed, as self is tested before pendingLoads_ is read.
QCoro::Task<> WorkerLoginScreen::loaded()
{
    QPointer<WorkerLoginScreen> self(this);
    while (self && pendingLoads_ > 0)
        co_await async::sleepFor(std::chrono::milliseconds(5));
}

void WorkerLoginScreen::retranslate()
{
    const QString lang = languageCode();
    badge_->setText(AppTexts::autentificacion(lang));
    title_->setText(AppTexts::bienvenido(lang));
    subtitle_->setText(AppTexts::accederA(lang) + QLatin1Char(' ') + empresaNombre_);
    card_->retranslate(lang);
    remember_->setText(AppTexts::recordarmeDispositivo(lang));
    refresh();
}

// One sheet on the screen styles its children by type and by object name. The error label stays
// red because a rule with an id wins over the plain QLabel rule. The badge and the buttons get
// their colours from the refresh() at the end.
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

// Sets the widgets from the fields and changes no field but mainLook_, so it can be called as
// often as needed once the widgets exist. Code that sets a field directly has to call it
// afterwards.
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
    // The ring page shows only while busy with no workers in the list. A load that fails or finds
    // nobody clears busy_ too, and so still leads to the form.
    pages_->setCurrentWidget(busy_ && lista_.isEmpty() ? loadingPage_ : static_cast<QWidget*>(scroll_));
    // The main button changes its look over 200 ms: the chosen worker's
    // gradient, the ring while busy, the supervisor text.
    {
        // A worker chosen while idle gives "1/0/0" and going busy gives "1/1/0", so that change
        // fades. On the first call mainLook_ is null and nothing fades. The brand colour is no
        // part of the key, so a new colour alone does not fade.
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
        // The tint is see-through, so the text is matched to the opaque mix it forms over the
        // background. A channel at 1 in the background and 0 in the accent comes to 0.88.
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
        // The same button serves both states, so the shield set by the other branch has to be
        // taken off again.
        bio_->setIconGlyph(std::nullopt);
        bio_->setText(AppTexts::activarHuella(lang));
    }
    bio_->setBusy(busy_ && !lista_.isEmpty());
    logo_->update();
    // The named fields must stay in the order in which the struct declares them, as the language
    // requires.
    card_->mostrar({.admin = admin,
                    .busy = busy_,
                    .hasWorkers = !lista_.isEmpty(),
                    .chosen = selected().has_value(),
                    .checkingSupervisor = checkingSupervisor_,
                    .supervisor = supervisor_,
                    .error = errorText_,
                    .empresaColor = color_,
                    .accent = accent,
                    .onBrand = onBrand,
                    .brand = brand},
                   pal, lang);
}

// Row i of the box stands for lista_[i], so both must be filled in the same order. No choice is
// index -1 and gives nullopt, as does a row past the list's end. The entry is a copy, which a
// coroutine can keep across a wait even if lista_ is replaced.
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

// A failure is logged and leaves the default colour and the drawn tile in place. Colour and logo
// are tested apart, so one can arrive without the other.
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
        qWarning().noquote() << QStringLiteral("Error cargando empresa: %1").arg(workerLoginFailure(e));
    }
    if (!self)
        co_return;
    // Failures count down too, or loaded() would go on waiting.
    --pendingLoads_;
    applyTheme();
}

// Sets busy before its first wait, so the ring page is up from the start. A failed load goes on
// with an empty list, as if the company had no workers.
QCoro::Task<> WorkerLoginScreen::_cargarTrabajadores()
{
    QPointer<WorkerLoginScreen> self(this);
    const auto service = service_;
    setBusy(true);
    QList<TrabajadorLoginEntry> lista;
    try {
        lista = co_await service->cargarTrabajadores(empresaId_);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error cargando trabajadores: %1").arg(workerLoginFailure(e));
    }
    if (!self)
        co_return;
    // The list and the box are filled before a worker is selected, because seleccionar() takes an
    // index into both. busy_ is set directly, since refresh() follows below.
    lista_ = lista;
    card_->setWorkers(lista_);
    busy_ = false;
    // With ids a, b, c and b remembered, row 1 is selected as if picked by hand. A remembered id
    // that is not in the list selects nobody.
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

// Serves both a pick by hand and the remembered worker. The PIN and the error belong to the former
// choice, so they go before the new one is shown.
void WorkerLoginScreen::seleccionar(int index)
{
    workers_->setCurrentIndex(index);
    errorText_.reset();
    pin_->clear();
    // The setup is kept per worker, so the flag is read again for each choice. When bioDisponible_
    // is false the lookup is skipped, and the button that uses the flag is hidden.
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
                                    .arg(workerLoginFailure(e));
    }
    // An answer for a worker no longer selected is dropped.
    if (!self || !selected() || selected()->id != w->id)
        co_return;
    // Pick A, then B before A's answer is in: A's answer has returned above with the flag still
    // set, and B's own answer clears it here.
    checkingSupervisor_ = false;
    // A failed lookup counts as a default status, so nothing of the former worker's status stays.
    supervisor_ = ok ? estado : EstadoSupervisor{};
    refresh();
}

// The screen is made without a parent, so whoever calls this function has to take it over.
KALVENTO_ROUTE(WorkerLoginScreenArgs, [](const WorkerLoginScreenArgs& args) { return new WorkerLoginScreen(args); });

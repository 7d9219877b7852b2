#include "screens/clock/home_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "services/access_policy.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/clock/clock.h"
#include "providers/appearance_scope.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/role_selection_screen.h"
#include "session/home_screen_state.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/month_calendar.h"
#include "widgets/page_strip.h"
#include "widgets/progress_spinner.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"
#include "widgets/toast_service.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kGreen = QColor::fromRgba(0xFF22C55E);
const QColor kRed = QColor::fromRgba(0xFFEF4444);
const QColor kOrange = QColor::fromRgba(0xFFFF9500);

QLabel* label(QWidget* parent, int pt, bool bold, const char* name = nullptr)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSize(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

AppCard* card(QWidget* parent)
{
    return new AppCard(parent);
}

// Hours in the language's own unit ("8.5 h", "8.5 س").
QString horas(double h, const QString& lang)
{
    return QString::number(h, 'f', 1) + QLatin1Char(' ') + AppTexts::horaAbreviada(lang);
}

}  // namespace

HomeScreen::HomeScreen(const HomeScreenArgs& args, QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    state_ = new HomeScreenState(args.workerId.value(),
                                 args.workerName.isEmpty() ? QStringLiteral("Trabajador") : args.workerName,
                                 args.empresaId ? std::optional(args.empresaId->value()) : std::nullopt, {}, this);
    QPointer<HomeScreen> self(this);
    state_->languageCode = [self] { return self ? self->languageCode() : QStringLiteral("es"); };
    state_->advertenciaFueraDeZona = [self](QString zona, double km, bool salida) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        HapticService::heavyImpact();
        const QString accion = salida ? AppTexts::finalizarFueraZona(lang) : AppTexts::iniciarFueraZona(lang);
        // Fragments joined the way each script writes them: no blank beside
        // the full-width punctuation of Chinese and Japanese.
        const QString distancia = QString::number(km, 'f', 1) + QLatin1Char(' ') + AppTexts::kilometrosAbreviado(lang);
        const QString frase = joinTextFragments(
            joinTextFragments(joinTextFragments(AppTexts::distancia(lang), distancia), AppTexts::de(lang)), zona);
        const QString msg = endSentence(frase, lang) + QStringLiteral("\n\n") + accion;
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {accion, true, kViolet}};
        const QString title = AppTexts::fueraDeZona(lang);
        const QVariant r = co_await AppDialog::show(self, title, msg, actions);
        co_return r.isValid() && r.toBool();
    };
    state_->confirmarFueraDeZona = [self](bool salida) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::continuar(lang), true, kOrange}};
        const QString title = QStringLiteral("⚠ ") + AppTexts::fueraDeZona(lang);
        const QString msg =
            salida ? AppTexts::fueraZonaAdvertenciaSalida(lang) : AppTexts::fueraZonaAdvertenciaEntrada(lang);
        const QVariant r = co_await AppDialog::show(self, title, msg, actions);
        co_return r.isValid() && r.toBool();
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: company, worker, settings, logout; only over the dashboard.
    top_ = new QWidget(this);
    top_->setObjectName(QStringLiteral("top"));
    top_->setAttribute(Qt::WA_StyledBackground, true);
    auto* topLayout = new QVBoxLayout(top_);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    outer->addWidget(top_);
    bar_ = new AppBar(QString(), top_);
    bar_->setContentsMargins(12, 8, 12, 0);
    settings_ = bar_->addAction(AppIcon::settings, QString());
    settings_->setObjectName(QStringLiteral("ajustes"));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        irAPagina(paginaPerfil());
    });
    logout_ = bar_->addAction(AppIcon::logout, QString());
    logout_->setObjectName(QStringLiteral("logout"));
    connect(logout_, &QAbstractButton::clicked, this, &HomeScreen::cerrarSesion);
    topLayout->addWidget(bar_);
    worker_ = label(top_, 10, false);
    worker_->setContentsMargins(24, 0, 24, 0);
    topLayout->addWidget(worker_);

    // Three pages side by side: dashboard, report (when the report screen is
    // there) and profile; the later ones are built when first shown.
    strip_ = new PageStrip(this);
    nav_ = new BottomNavigationBar(this);
    nav_->setObjectName(QStringLiteral("bottomNav"));
    outer->addWidget(strip_, 1);
    outer->addWidget(nav_);

    auto* scroll = new QScrollArea(strip_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("page"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(20, 16, 20, 24);
    grid->setSpacing(16);
    scroll->setWidget(page);
    strip_->addPage(scroll);
    nav_->addItem(AppIcon::home, QString());
    if (AppRoutes::has<ReporteMensualScreenArgs>()) {
        reportPage_ = new QWidget(strip_);
        new QVBoxLayout(reportPage_);
        reportPage_->layout()->setContentsMargins(0, 0, 0, 0);
        strip_->addPage(reportPage_);
        nav_->addItem(AppIcon::reportChart, QString());
    }
    profilePage_ = new QWidget(strip_);
    new QVBoxLayout(profilePage_);
    profilePage_->layout()->setContentsMargins(0, 0, 0, 0);
    strip_->addPage(profilePage_);
    nav_->addItem(AppIcon::person, QString());
    strip_->link(nav_);
    connect(strip_, &PageStrip::currentChanged, this, [this](int index) {
        HapticService::selectionClick();
        cargarPagina(index);
        top_->setVisible(index == 0);
    });

    // Session card on the brand gradient: state and date, the counter, the
    // entry/exit/today chips and the one clock button.
    auto* session = card(page);
    sessionCard_ = session;
    session->setObjectName(QStringLiteral("sessionCard"));
    session->setRadius(24);
    QVBoxLayout* sl = session->contentLayout();
    sl->setContentsMargins(22, 18, 22, 20);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    sessionDot_ = new PulseDot(kGreen, PulseDot::Style::breathing, session);
    sessionTitle_ = label(session, 11, true);
    sessionTitle_->setWordWrap(false);
    {
        QFont f = sessionTitle_->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        sessionTitle_->setFont(f);
    }
    sessionDate_ = label(session, 11, false, "sessionDate");
    sessionDate_->setWordWrap(false);
    header->addWidget(sessionDot_, 0, Qt::AlignVCenter);
    header->addWidget(sessionTitle_);
    header->addStretch(1);
    header->addWidget(sessionDate_);
    sl->addLayout(header);
    counter_ = label(session, 40, true, "counter");
    counter_->setAlignment(Qt::AlignCenter);
    counter_->setWordWrap(false);
    {
        // Digits that do not shift as they change.
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(40);
        f.setWeight(QFont::ExtraBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -2);
        counter_->setFont(f);
    }
    sl->addWidget(counter_);
    // The running record went without a position: it waits for approval.
    sinUbicacion_ = new StateChip(QString(), StateChip::Tone::warning, session);
    sinUbicacion_->setObjectName(QStringLiteral("sinUbicacionChip"));
    sinUbicacion_->hide();
    sl->addWidget(sinUbicacion_, 0, Qt::AlignHCenter);
    chipsPanel_ = new QWidget(session);
    chipsPanel_->setObjectName(QStringLiteral("chipsPanel"));
    chipsPanel_->setAttribute(Qt::WA_StyledBackground, true);
    auto* chipsRow = new QHBoxLayout(chipsPanel_);
    chipsRow->setContentsMargins(8, 8, 8, 8);
    chipsRow->setSpacing(6);
    const QColor chipAccents[3] = {kGreen, kRed, kViolet};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            auto* divider = new QWidget(chipsPanel_);
            divider->setObjectName(QStringLiteral("chipDivider"));
            divider->setFixedSize(1, 24);
            divider->setAttribute(Qt::WA_StyledBackground, true);
            chipsRow->addWidget(divider, 0, Qt::AlignVCenter);
        }
        chips_[i] = new TimeChip(QString(), QString(), chipAccents[i], false, i == 0, chipsPanel_);
        chips_[i]->setObjectName(QStringLiteral("chip%1").arg(i));
        chipsRow->addWidget(chips_[i], 1);
    }
    chipsPanel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    sl->addWidget(chipsPanel_);
    clockButton_ = new BrandButton(BrandButton::Style::gradient, session);
    clockButton_->setObjectName(QStringLiteral("clockButton"));
    clockButton_->setFixedButtonHeight(56);
    clockButton_->setForeground(Qt::white);
    sl->addWidget(clockButton_);
    sl->addStretch(1);

    // Summary card.
    auto* summary = card(page);
    auto* gl = new QGridLayout();
    summary->contentLayout()->addLayout(gl);
    todayLabel_ = label(summary, 9, false);
    today_ = label(summary, 18, true);
    today_->setWordWrap(false);
    monthLabel_ = label(summary, 9, false);
    month_ = label(summary, 18, true);
    month_->setWordWrap(false);
    daysLabel_ = label(summary, 9, false);
    days_ = label(summary, 18, true);
    target_ = new QProgressBar(summary);
    target_->setTextVisible(false);
    target_->setFixedHeight(8);
    gl->addWidget(todayLabel_, 0, 0);
    gl->addWidget(monthLabel_, 0, 1);
    gl->addWidget(daysLabel_, 0, 2);
    gl->addWidget(today_, 1, 0);
    gl->addWidget(month_, 1, 1);
    gl->addWidget(days_, 1, 2);
    gl->addWidget(target_, 2, 0, 1, 3);
    calendar_ = new MonthCalendar(summary);
    summary->contentLayout()->addWidget(calendar_);

    // Zone card: title and state badge, then the live dot (or a spinner
    // while searching), the caption over the proximity bar, and refresh.
    auto* zone = card(page);
    zone->setObjectName(QStringLiteral("zoneCard"));
    zone->setRadius(18);
    auto* zh = new QHBoxLayout();
    zoneTitle_ = label(zone, 13, true);
    zoneBadge_ = new StateChip(QString(), StateChip::Tone::neutral, zone);
    zoneBadge_->setObjectName(QStringLiteral("zoneBadge"));
    zh->addWidget(zoneTitle_, 1);
    zh->addWidget(zoneBadge_, 0, Qt::AlignVCenter);
    zone->contentLayout()->addLayout(zh);
    auto* zl = new QHBoxLayout();
    zl->setSpacing(12);
    zone->contentLayout()->addLayout(zl);
    zoneIndicator_ = new QWidget(zone);
    zoneIndicator_->setFixedSize(80, 80);
    auto* il = new QGridLayout(zoneIndicator_);
    il->setContentsMargins(0, 0, 0, 0);
    zoneSpinner_ = new ProgressSpinner(zoneIndicator_, palette().accentStrong, 44, 2);
    il->addWidget(zoneSpinner_, 0, 0, Qt::AlignCenter);
    zl->addWidget(zoneIndicator_);
    auto* zcol = new QVBoxLayout();
    zcol->setSpacing(7);
    zone_ = label(zone, 13, false, "zoneCaption");
    zcol->addStretch(1);
    zcol->addWidget(zone_);
    proximity_ = new ProximityBar(zone);
    proximity_->setObjectName(QStringLiteral("proximityBar"));
    zcol->addWidget(proximity_);
    zoneSource_ = label(zone, 10, false, "zoneSource");
    zoneSource_->setTextFormat(Qt::PlainText);
    zoneSource_->hide();
    zcol->addWidget(zoneSource_);
    zcol->addStretch(1);
    zl->addLayout(zcol, 1);
    refreshZone_ = new AppIconButton(AppIcon::refresh, QString(), zone);
    refreshZone_->setObjectName(QStringLiteral("refreshZone"));
    connect(refreshZone_, &QAbstractButton::clicked, this, [this] {
        state_->reiniciarFallosUbicacion();
        async::reportingFailures(state_->actualizarUbicacion());
    });
    zl->addWidget(refreshZone_, 0, Qt::AlignVCenter);

    grid_ = grid;
    session_ = session;
    summary_ = summary;
    zoneCard_ = zone;
    placeCards();

    connect(clockButton_, &QAbstractButton::clicked, this, [this] {
        if (state_->registroActivo())
            HapticService::heavyImpact();
        else
            HapticService::mediumImpact();
        async::reportingFailures(state_->registroActivo() ? state_->registrarSalida() : state_->registrarEntrada());
    });
    connect(state_, &HomeScreenState::changed, this, &HomeScreen::refresh);
    connect(state_, &HomeScreenState::tiempoChanged, counter_, &QLabel::setText);
    connect(state_, &HomeScreenState::toast, this,
            [this](const QString& kind, const QString& hora, const QString& msg) {
                const QString lang = languageCode();
                // A record without a position says at once that it waits for approval.
                const QString pendiente = msg == HomeScreenState::kSinUbicacion
                                              ? QStringLiteral(" · ") + AppTexts::fichajeSinUbicacionPendiente(lang)
                                              : QString();
                if (kind == QStringLiteral("inicio"))
                    ToastService::show(this, AppTexts::jornadaIniciada(lang), hora + pendiente, kGreen);
                else if (kind == QStringLiteral("fin"))
                    ToastService::show(this, AppTexts::jornadaFinalizada(lang),
                                       AppTexts::salidaRegistradaCorrectamenteHora(lang, hora) + pendiente, kRed);
                else if (kind == QStringLiteral("cierre"))
                    ToastService::show(this, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, msg), kRed,
                                       ToastService::defaultDuration, AppIcon::warning);
                else
                    ToastService::show(this, AppTexts::error(lang), msg, kRed, ToastService::defaultDuration,
                                       AppIcon::warning);
            });
    connect(state_, &HomeScreenState::snack, this, [this](const QString&) {
        SnackBarService::show(this, AppTexts::noHayUnaJornadaActivaParaFinalizar(languageCode()),
                              palette().inverseSurface, std::chrono::milliseconds(4000), true);
    });
    connect(state_, &HomeScreenState::salir, this, [this](HomeScreenState::Salida destino) {
        Navigator* nav = navigator();
        if (!nav)
            return;
        InitialScreenChoice choice;
        choice.kind = destino == HomeScreenState::Salida::welcome ? InitialScreenChoice::Kind::welcome
                                                                  : InitialScreenChoice::Kind::roleSelection;
        nav->replaceAll(InitialScreens::build(choice));
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            state_->onResumed();
    });

    retranslate();
    applyTheme();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(state_->bootstrap()); });
}

HomeScreen::~HomeScreen() = default;

int HomeScreen::paginaPerfil() const
{
    return strip_->count() - 1;
}

void HomeScreen::irAPagina(int index)
{
    if (index == strip_->currentIndex())
        return;
    nav_->setCurrentIndex(index);
    strip_->setCurrentIndex(index);
}

QString HomeScreen::formatearIntervalo(int minutos, const QString& lang)
{
    if (minutos < 60)
        return QString::number(minutos) + AppTexts::minutosAbreviado(lang);
    return QString::number(minutos / 60) + AppTexts::horaAbreviada(lang);
}

void HomeScreen::cargarPagina(int index)
{
    if (cargadas_.contains(index))
        return;
    cargadas_.insert(index);
    const HomeScreenState& s = *state_;
    if (index == paginaPerfil()) {
        WorkerProfileScreen::Params p;
        p.workerId = s.workerId();
        p.workerName = s.workerName();
        p.empresaId = s.empresaId();
        p.objetivoMensual = s.objetivoMensual();
        p.notificacionIntervalo = s.notificacionIntervalo();
        p.opcionesIntervalo = HomeScreenState::kOpcionesIntervalo;
        QPointer<HomeScreen> self(this);
        p.onObjetivoMensualChanged = [self](int v) {
            if (self)
                self->state_->setObjetivoMensual(v);
        };
        p.onNotificacionIntervaloChanged = [self](int v) {
            if (self)
                self->state_->setNotificacionIntervalo(v);
        };
        p.formatearIntervalo = [self](int m) {
            return HomeScreen::formatearIntervalo(m, self ? self->languageCode() : QStringLiteral("es"));
        };
        // The worker's own name or e-mail may have changed: everything the
        // home shows is read again, whatever the editor answered.
        p.onPerfilEditado = [self] {
            if (self)
                async::reportingFailures(self->state_->cargarDatosIniciales());
        };
        profile_ = new WorkerProfileScreen(std::move(p), profilePage_);
        profilePage_->layout()->addWidget(profile_);
        profile_->show();
    } else if (reportPage_ && index == 1) {
        actualizarReporte();
    }
}

void HomeScreen::actualizarReporte()
{
    if (!reportPage_ || !cargadas_.contains(1))
        return;
    const HomeScreenState& s = *state_;
    // A company the state found by itself enters here.
    const std::optional<EmpresaId> empresa = s.empresaId() ? EmpresaId::from(*s.empresaId()) : std::nullopt;
    const std::optional<QString> cuenta = AccessPolicy::accountUid();
    const QString key =
        QStringLiteral("reporte:%1:%2:%3")
            .arg(empresa ? empresa->value() : QStringLiteral("sin_empresa"), s.workerId(), cuenta.value_or(QString()));
    if (report_ && key == reportKey_) {
        if (auto* screen = qobject_cast<ReporteMensualScreen*>(report_.data()))
            screen->setObjetivoMensual(s.objetivoMensual());
        return;
    }
    delete report_.data();
    reportKey_ = key;
    ReporteMensualScreenArgs args{.empresaId = empresa,
                                  .trabajadorId = WorkerDocId(s.workerId()),
                                  .trabajadorUid = cuenta ? std::optional(AccountUid(*cuenta)) : std::nullopt,
                                  .trabajadorNombre = s.workerName(),
                                  .embedded = true,
                                  .objetivoMensual = s.objetivoMensual()};
    report_ = AppRoutes::build(args);
    if (report_) {
        report_->setParent(reportPage_);
        reportPage_->layout()->addWidget(report_);
        report_->show();
    }
}

void HomeScreen::placeCards()
{
    // Two columns on a desktop window, one on a narrow one.
    const bool twoColumns = width() >= 720;
    if (twoColumns == twoColumns_ && grid_->count() == 3)
        return;
    twoColumns_ = twoColumns;
    for (QWidget* w : {session_, summary_, zoneCard_})
        grid_->removeWidget(w);
    if (twoColumns) {
        grid_->addWidget(session_, 0, 0, 2, 1, Qt::AlignTop);
        grid_->addWidget(summary_, 0, 1);
        grid_->addWidget(zoneCard_, 1, 1);
        grid_->setRowStretch(2, 1);
        grid_->setRowStretch(3, 0);
    } else {
        grid_->addWidget(session_, 0, 0);
        grid_->addWidget(summary_, 1, 0);
        grid_->addWidget(zoneCard_, 2, 0);
        grid_->setRowStretch(2, 0);
        grid_->setRowStretch(3, 1);
    }
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    placeCards();
}

KALVENTO_ROUTE(HomeScreenArgs, [](const HomeScreenArgs& args) { return new HomeScreen(args); });

void HomeScreen::retranslate()
{
    const QString lang = languageCode();
    logout_->setToolTip(AppTexts::cerrarSesion(lang));
    logout_->setAccessibleName(AppTexts::cerrarSesion(lang));
    settings_->setToolTip(AppTexts::perfilYAjustes(lang));
    settings_->setAccessibleName(AppTexts::perfilYAjustes(lang));
    nav_->setItemLabel(0, AppTexts::inicio(lang));
    if (reportPage_)
        nav_->setItemLabel(1, AppTexts::reportes(lang));
    nav_->setItemLabel(paginaPerfil(), AppTexts::perfil(lang));
    refreshZone_->setAccessibleName(AppTexts::ubicacion(lang));
    todayLabel_->setText(AppTexts::totalHoy(lang));
    chips_[0]->setLabel(AppTexts::entrada(lang));
    chips_[1]->setLabel(AppTexts::salida2(lang));
    chips_[2]->setLabel(AppTexts::totalHoy(lang));
    monthLabel_->setText(AppTexts::totalHoras(lang));
    daysLabel_->setText(AppTexts::trabajados(lang));
    zoneTitle_->setText(AppTexts::ubicacion(lang));
    refreshZone_->setToolTip(AppTexts::ubicacion(lang));
    refresh();
}

void HomeScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#top,HomeScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;border:none;}")
                      .arg(p.background.name(QColor::HexArgb), p.textPrimary.name(QColor::HexArgb)));
    refresh();
}

void HomeScreen::restyleSessionCard()
{
    const AppSkinPalette p = palette();
    const AppSkin skin = AppearanceScope::current().appSkin();
    const bool dark = isDark();
    const QColor brand = QColor::fromRgba(state_->empresaColor());
    QColor fg = Qt::white;
    if (skin == AppSkin::monochrome) {
        sessionCard_->setGradient({});
        sessionCard_->setFill(dark ? QColor::fromRgba(0xFF0B0B0B) : QColor(Qt::white));
        if (!dark)
            fg = QColor::fromRgba(0xFF111111);
    } else {
        sessionCard_->setGradient(AppSkinTheme::premiumBrandGradient(brand, dark, p, skin));
    }
    sessionCard_->setBorder(p.border);
    QColor muted = fg;
    muted.setAlphaF(0.7f);
    QColor faint = fg;
    faint.setAlphaF(0.08f);
    QColor line = fg;
    line.setAlphaF(0.14f);
    const QString css = QStringLiteral("color:%1;background:transparent;");
    sessionTitle_->setStyleSheet(css.arg(fg.name(QColor::HexArgb)));
    counter_->setStyleSheet(css.arg(fg.name(QColor::HexArgb)));
    sessionDate_->setStyleSheet(css.arg(muted.name(QColor::HexArgb)));
    chipsPanel_->setStyleSheet(
        QStringLiteral("QWidget#chipsPanel{background:%1;border:1px solid %2;border-radius:14px;}"
                       "QWidget#chipDivider{background:%2;}")
            .arg(faint.name(QColor::HexArgb), line.name(QColor::HexArgb)));
    chips_[2]->setAccent(AppSkinTheme::premiumBrandAccent(brand, p, skin));
    // Amber that reads on the card: light on the gradient and dark fills,
    // deep on the white monochrome card.
    sinUbicacion_->setColor(fg == Qt::white ? QColor::fromRgba(0xFFFCD34D) : QColor::fromRgba(0xFFB45309));
    zoneSpinner_->setStyleSheet(QString());
    proximity_->setColors(p.surfaceMuted, proximity_->property("stateColor").value<QColor>());
    refreshZone_->setBackground(p.accentContainer);
    refreshZone_->setColor(p.accentStrong);
    static_cast<AppCard*>(zoneCard_)->setBorder(p.border);
}

void HomeScreen::refresh()
{
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const QColor color = QColor::fromRgba(s.empresaColor());
    bar_->setTitle(s.empresaNombre());
    if (profile_)
        profile_->setValores(s.objetivoMensual(), s.notificacionIntervalo());
    actualizarReporte();
    worker_->setText(s.categoria().isEmpty() ? s.workerName()
                                             : QStringLiteral("%1 · %2").arg(s.workerName(), s.categoria()));
    restyleSessionCard();
    const bool activa = s.registroActivo().has_value();
    sessionTitle_->setText(activa ? AppTexts::sesionActiva(lang) : AppTexts::sinSesion(lang));
    {
        const AppSkin skin = AppearanceScope::current().appSkin();
        QColor dot = activa ? kGreen : QColor(255, 255, 255, 97);
        if (skin == AppSkin::monochrome) {
            dot = isDark() ? QColor(Qt::white) : QColor::fromRgba(0xFF111111);
            if (!activa)
                dot.setAlphaF(0.32f);
        }
        sessionDot_->setColor(dot);
        sessionDot_->setActive(activa);
    }
    const QDateTime ahora = platform::Clock::current().nowLocal();
    sessionDate_->setText(AppearanceScope::localeFor(lang).toString(ahora.date(), QStringLiteral("ddd d MMM")));
    counter_->setText(s.tiempoTranscurrido());
    const auto hora = [&](const std::optional<QDateTime>& t) {
        if (!t)
            return QStringLiteral("--:--");
        const QDateTime local = t->toLocalTime();
        // An exit on another day (an overnight shift) says which day.
        if (local.date() != ahora.date())
            return local.toString(QStringLiteral("dd/MM HH:mm"));
        return local.toString(QStringLiteral("HH:mm"));
    };
    chips_[0]->setValue(hora(activa ? s.horaInicio() : std::nullopt));
    chips_[1]->setValue(hora(s.ultimaSalida()));
    chips_[2]->setValue(QString::number(s.horasHoy(), 'f', 1) + AppTexts::horaAbreviada(lang));
    clockButton_->setText(activa ? AppTexts::finalizar(lang) : AppTexts::iniciar(lang));
    clockButton_->setGradient(activa ? QList<QColor>{kRed, kRed.darker(120)} : QList<QColor>{color, color.darker(130)});
    // Said at once: the event is being taken, first its position, then the write.
    clockButton_->setBusy(s.flujoEnCurso(), s.fichaje() == HomeScreenState::Fichaje::ubicando
                                                ? AppTexts::obteniendoUbicacion(lang)
                                                : AppTexts::registrandoFichaje(lang));
    if (!s.flujoEnCurso())
        clockButton_->setEnabled(s.empresaId().has_value());
    sinUbicacion_->setText(AppTexts::sinUbicacion(lang));
    sinUbicacion_->setVisible(activa && s.registroActivo()->sinUbicacion);
    today_->setText(horas(s.horasHoy(), lang));
    // Worked days in green, days with an out-of-zone record in orange.
    const QDate hoy = platform::Clock::current().nowLocal().date();
    calendar_->setMonth(hoy.year(), hoy.month());
    QHash<QDate, QList<QColor>> marks;
    for (int d : s.diasTrabajados())
        marks[QDate(hoy.year(), hoy.month(), d)].append(kGreen);
    for (int d : s.diasFueraZona())
        marks[QDate(hoy.year(), hoy.month(), d)].append(kOrange);
    calendar_->setMarkers(marks);
    month_->setText(horas(s.horasMes(), lang));
    days_->setText(QString::number(s.diasTrabajados().size()));
    target_->setRange(0, std::max(1, s.objetivoMensual()));
    target_->setValue(std::min(s.objetivoMensual(), int(s.horasMes())));
    refreshZone();
}

void HomeScreen::refreshZone()
{
    using platform::PositionSource;
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const auto fuente = s.fuenteUbicacion();
    // Searching only while a fix is awaited or before the source is known.
    // Then: no source at all, a source that gave nothing yet, a company
    // without a zone (judged against nothing: no distance, an empty bar, a
    // neutral state), or inside / outside the zone.
    const bool buscando = s.obteniendoUbicacion() || !fuente;
    const bool sinFuente = !buscando && *fuente == PositionSource::none;
    const bool sinPosicion = !buscando && !sinFuente && !s.posicionActual();
    const bool sinZona = !buscando && !sinFuente && !sinPosicion && !s.enZona();
    const bool neutro = sinFuente || sinPosicion || sinZona;
    const bool dentro = s.enZona().value_or(false);
    const QColor estado = neutro ? QColor::fromRgba(0xFF8E8E93) : (dentro ? kGreen : kRed);
    zoneBadge_->setColor(estado);
    zoneBadge_->setText(buscando ? QStringLiteral("...")
                        : neutro ? QStringLiteral("—")
                                 : (dentro ? AppTexts::enZona(lang) : AppTexts::fueraDeZona(lang)));
    proximity_->setProperty("stateColor", estado);
    proximity_->setColors(palette().surfaceMuted, estado);
    proximity_->setIndeterminate(buscando);
    if (buscando) {
        zone_->setText(AppTexts::buscandoGPS(lang));
    } else if (sinFuente) {
        zone_->setText(AppTexts::sinFuenteUbicacion(lang));
        proximity_->setFraction(0);
    } else if (sinPosicion) {
        zone_->setText(AppTexts::sinPosicionReintentar(lang));
        proximity_->setFraction(0);
    } else if (sinZona || !s.distanciaKm()) {
        zone_->setText(sinZona ? AppTexts::zonaNoDefinida(lang) : s.zonaTrabajo());
        proximity_->setFraction(0);
    } else {
        zone_->setText(
            QStringLiteral("%1 · %2 %3")
                .arg(s.zonaTrabajo(), QString::number(*s.distanciaKm(), 'f', 1), AppTexts::kilometrosAbreviado(lang)));
        proximity_->setFraction(ProximityBar::fractionForDistance(*s.distanciaKm()));
    }
    zone_->setStyleSheet(QStringLiteral("color:#8E8E93;background:transparent;"));
    // Which source the positions come from, once it is known.
    QString nombreFuente;
    if (fuente) {
        switch (*fuente) {
        case PositionSource::system:
            nombreFuente = AppTexts::fuenteUbicacionSistema(lang);
            break;
        case PositionSource::nmea:
            nombreFuente = AppTexts::fuenteUbicacionNmea(lang);
            break;
        case PositionSource::fixedDevice:
            nombreFuente = AppTexts::posicionFijaDispositivo(lang);
            break;
        case PositionSource::none:
            break;
        }
    }
    zoneSource_->setText(nombreFuente.isEmpty() ? QString() : AppTexts::fuenteUbicacion(lang, nombreFuente));
    zoneSource_->setVisible(!nombreFuente.isEmpty());
    QColor muted = palette().textPrimary;
    muted.setAlphaF(0.7f);
    zoneSource_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(muted.name(QColor::HexArgb)));
    // The live dot goes while searching; a new one starts its cycle afresh.
    zoneSpinner_->setVisible(buscando);
    if (buscando && zoneDot_) {
        delete zoneDot_;
        zoneDot_ = nullptr;
    } else if (!buscando) {
        if (!zoneDot_) {
            zoneDot_ = new PulseDot(estado, PulseDot::Style::rings, zoneIndicator_);
            zoneDot_->setObjectName(QStringLiteral("zoneDot"));
            static_cast<QGridLayout*>(zoneIndicator_->layout())->addWidget(zoneDot_, 0, 0, Qt::AlignCenter);
            zoneDot_->show();
        }
        zoneDot_->setColor(estado);
    }
}

void HomeScreen::cerrarSesion()
{
    QPointer<HomeScreen> self(this);
    async::reportingFailures([](QPointer<HomeScreen> screen) -> QCoro::Task<> {
        if (!screen)
            co_return;
        const QString lang = screen->languageCode();
        const bool activa = screen->state_->registroActivo().has_value();
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::cerrarSesionBoton(lang), true, kRed}};
        const QString title = activa ? AppTexts::jornadaActivaDialog(lang) : AppTexts::cerrarSesion(lang);
        const QString msg = activa ? AppTexts::jornadaActivaMsg(lang) : AppTexts::confirmarCerrarSesionMsg(lang);
        const QVariant r = co_await AppDialog::show(screen, title, msg, actions);
        if (!screen || !r.isValid() || !r.toBool())
            co_return;
        QString fallo;
        try {
            co_await screen->state_->cerrarSesion();
        } catch (const std::exception& e) {
            fallo = AppTexts::errorText(e);
        }
        // The session could not be forgotten: it stays open, and says so.
        if (!fallo.isEmpty() && screen)
            ToastService::show(screen, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), kRed,
                               ToastService::defaultDuration, AppIcon::warning);
    }(self));
}

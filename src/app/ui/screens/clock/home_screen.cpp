#include "screens/clock/home_screen.h"

#include "async/report_failures.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/role_selection_screen.h"
#include "platform/clock/clock.h"
#include "session/home_screen_state.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/month_calendar.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/page_strip.h"
#include "screens/profile/worker_profile_screen.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/haptic_service.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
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

QString horas(double h)
{
    return QString::number(h, 'f', 1) + QStringLiteral(" h");
}

}  // namespace

HomeScreen::HomeScreen(QString workerId, QString workerName, std::optional<QString> empresaId, QWidget* parent)
    : AppScreen(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    state_ = new HomeScreenState(std::move(workerId), std::move(workerName), std::move(empresaId), {}, this);
    QPointer<HomeScreen> self(this);
    state_->languageCode = [self] { return self ? self->languageCode() : QStringLiteral("es"); };
    state_->advertenciaFueraDeZona = [self](QString zona, double km, bool salida) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        HapticService::heavyImpact();
        const QString accion = salida ? AppTexts::finalizarFueraZona(lang) : AppTexts::iniciarFueraZona(lang);
        const QString msg = QStringLiteral("%1 %2 km %3 %4.\n\n%5")
                                .arg(AppTexts::distancia(lang), QString::number(km, 'f', 1), AppTexts::de(lang), zona,
                                     accion);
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
    logout_ = bar_->addAction(AppIcon::arrowForward, QString());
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
    if (AppRoutes::has(QString::fromLatin1(Routes::reporteMensual))) {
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

    // Session card: counter and the one clock button.
    auto* session = card(page);
    QVBoxLayout* sl = session->contentLayout();
    sessionTitle_ = label(session, 11, true);
    counter_ = label(session, 34, true, "counter");
    counter_->setAlignment(Qt::AlignCenter);
    lastExit_ = label(session, 9, false);
    lastExit_->setAlignment(Qt::AlignCenter);
    clockButton_ = new BrandButton(BrandButton::Style::gradient, session);
    clockButton_->setObjectName(QStringLiteral("clockButton"));
    clockButton_->setFixedButtonHeight(60);
    clockButton_->setForeground(Qt::white);
    sl->addWidget(sessionTitle_);
    sl->addWidget(counter_);
    sl->addWidget(lastExit_);
    sl->addWidget(clockButton_);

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

    // Zone card.
    auto* zone = card(page);
    auto* zl = new QHBoxLayout();
    zone->contentLayout()->addLayout(zl);
    auto* zcol = new QVBoxLayout();
    zoneTitle_ = label(zone, 11, true);
    zone_ = label(zone, 10, false);
    zcol->addWidget(zoneTitle_);
    zcol->addWidget(zone_);
    zl->addLayout(zcol, 1);
    refreshZone_ = new AppIconButton(AppIcon::refresh, QString(), zone);
    connect(refreshZone_, &QAbstractButton::clicked, this, [this] {
        state_->reiniciarFallosUbicacion();
        async::reportingFailures(state_->actualizarUbicacion());
    });
    zl->addWidget(refreshZone_);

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
    connect(state_, &HomeScreenState::toast, this, [this](const QString& kind, const QString& hora, const QString& msg) {
        const QString lang = languageCode();
        if (kind == QStringLiteral("inicio"))
            ToastService::show(this, AppTexts::jornadaIniciada(lang), hora, kGreen);
        else if (kind == QStringLiteral("fin"))
            ToastService::show(this, AppTexts::jornadaFinalizada(lang),
                               AppTexts::salidaRegistradaCorrectamenteHora(lang, hora), kRed);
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
        profile_ = new WorkerProfileScreen(std::move(p), profilePage_);
        profilePage_->layout()->addWidget(profile_);
        profile_->show();
    } else if (reportPage_ && index == 1) {
        QVariantMap args{{QStringLiteral("trabajadorId"), s.workerId()},
                         {QStringLiteral("trabajadorNombre"), s.workerName()},
                         {QStringLiteral("objetivoMensual"), s.objetivoMensual()},
                         {QStringLiteral("embedded"), true}};
        if (s.empresaId())
            args.insert(QStringLiteral("empresaId"), *s.empresaId());
        if (QWidget* report = AppRoutes::build(QString::fromLatin1(Routes::reporteMensual), args)) {
            report->setParent(reportPage_);
            reportPage_->layout()->addWidget(report);
            report->show();
        }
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
        grid_->addWidget(session_, 0, 0, 2, 1);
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

KALVENTO_ROUTE(Routes::home, [](const QVariantMap& args) -> QWidget* {
    const QString name = args.value(QStringLiteral("workerName")).toString();
    return new HomeScreen(args.value(QStringLiteral("workerId")).toString(),
                          name.isEmpty() ? QStringLiteral("Trabajador") : name,
                          args.contains(QStringLiteral("empresaId"))
                              ? std::optional<QString>(args.value(QStringLiteral("empresaId")).toString())
                              : std::nullopt);
});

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

void HomeScreen::refresh()
{
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const QColor color = QColor::fromRgba(s.empresaColor());
    bar_->setTitle(s.empresaNombre());
    if (profile_)
        profile_->setValores(s.objetivoMensual(), s.notificacionIntervalo());
    worker_->setText(s.categoria().isEmpty() ? s.workerName()
                                             : QStringLiteral("%1 · %2").arg(s.workerName(), s.categoria()));
    const bool activa = s.registroActivo().has_value();
    sessionTitle_->setText(activa ? AppTexts::sesionActiva(lang) : AppTexts::sinSesion(lang));
    counter_->setText(s.tiempoTranscurrido());
    lastExit_->setText(s.ultimaSalida() ? s.ultimaSalida()->toString(QStringLiteral("dd/MM HH:mm")) : QString());
    lastExit_->setVisible(s.ultimaSalida().has_value() && !activa);
    clockButton_->setText(activa ? AppTexts::finalizar(lang) : AppTexts::iniciar(lang));
    clockButton_->setGradient(activa ? QList<QColor>{kRed, kRed.darker(120)} : QList<QColor>{color, color.darker(130)});
    clockButton_->setEnabled(s.empresaId().has_value());
    today_->setText(horas(s.horasHoy()));
    // Worked days in green, days with an out-of-zone record in orange.
    const QDate hoy = platform::Clock::current().nowLocal().date();
    calendar_->setMonth(hoy.year(), hoy.month());
    QHash<QDate, QList<QColor>> marks;
    for (int d : s.diasTrabajados())
        marks[QDate(hoy.year(), hoy.month(), d)].append(kGreen);
    for (int d : s.diasFueraZona())
        marks[QDate(hoy.year(), hoy.month(), d)].append(kOrange);
    calendar_->setMarkers(marks);
    month_->setText(horas(s.horasMes()));
    days_->setText(QString::number(s.diasTrabajados().size()));
    target_->setRange(0, std::max(1, s.objetivoMensual()));
    target_->setValue(std::min(s.objetivoMensual(), int(s.horasMes())));
    QString zona = s.zonaTrabajo();
    if (s.obteniendoUbicacion())
        zona += QStringLiteral(" · …");
    else if (s.enZona() == true)
        zona += QStringLiteral(" · ") + AppTexts::enZona(lang);
    else if (s.enZona() == false && s.distanciaKm())
        zona += QStringLiteral(" · %1 · %2 km").arg(AppTexts::fueraDeZona(lang), QString::number(*s.distanciaKm(), 'f', 1));
    else if (s.posicionActual() && !s.enZona())
        zona += QStringLiteral(" · ") + AppTexts::zonaNoDefinida(lang);
    zone_->setText(zona);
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
        co_await screen->state_->cerrarSesion();
    }(self));
}

#include "screens/clock/home_screen.h"

#include "screens/clock/home_day_sheet.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"
#include "screens/workers/editar_trabajador_screen_args.h"
#include "services/access_policy.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/clock/clock.h"
#include "providers/appearance_scope.h"
#include "session/home_screen_state.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "utils/store_failure_text.h"
#include "widgets/app_avatar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/brand_button.h"
#include "widgets/focus_ring.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_widget.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/page_strip.h"
#include "widgets/progress_spinner.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"
#include "widgets/toast_service.h"
#include "utils/name_text.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kGreen = QColor::fromRgba(0xFF22C55E);
const QColor kRed = QColor::fromRgba(0xFFEF4444);
const QColor kOrange = QColor::fromRgba(0xFFFF9500);
const QColor kGrey = QColor::fromRgba(0xFF8E8E93);

QLabel* homeLabel(QWidget* parent, qreal pt, bool bold, const char* name = nullptr)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPointSizeF(pt);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

QColor homeAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

QString homeCss(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The avatar of the top bar as a button: a tap or Enter opens the profile.
class AvatarTap final : public QAbstractButton {
public:
    explicit AvatarTap(QWidget* parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!FocusRing::hasKeyboardFocus(this))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        FocusRing::paint(p, QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, kViolet);
    }
};

}  // namespace

HomeScreen::HomeScreen(const HomeScreenArgs& args, QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    state_ = new HomeScreenState(args.workerId,
                                 args.workerName.isEmpty() ? QStringLiteral("Trabajador") : args.workerName,
                                 args.empresaId, {}, this);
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
    // A company without a zone: the worker is told so, and that the event
    // waits for review, not that he is outside a zone.
    state_->confirmarSinZona = [self](bool) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        const QString lang = self->languageCode();
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::continuar(lang), true, kOrange}};
        const QVariant r = co_await AppDialog::show(self, QStringLiteral("⚠ ") + AppTexts::sinZonaTrabajo(lang),
                                                    AppTexts::fichajeSinZonaPendiente(lang), actions);
        co_return r.isValid() && r.toBool();
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar, over the dashboard only: the avatar (a tap opens the profile),
    // name and company over the category, language, settings and logout.
    top_ = new QWidget(this);
    top_->setObjectName(QStringLiteral("top"));
    top_->setAttribute(Qt::WA_StyledBackground, true);
    auto* bar = new QHBoxLayout(top_);
    bar->setContentsMargins(16, 10, 12, 6);
    bar->setSpacing(10);
    auto* avatarTap = new AvatarTap(top_);
    avatarTap->setObjectName(QStringLiteral("avatarTap"));
    avatarTap->setFixedSize(46, 46);
    avatar_ = new AppAvatar(42, avatarTap);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarTap->layout()->addWidget(avatar_);
    avatarTap->layout()->setAlignment(avatar_, Qt::AlignCenter);
    connect(avatarTap, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        irAPagina(paginaPerfil());
    });
    bar->addWidget(avatarTap);
    auto* who = new QVBoxLayout();
    who->setSpacing(1);
    // Name and company may take two lines on a narrow window.
    title_ = homeLabel(top_, 14, true, "homeTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = homeLabel(top_, 10, false, "homeSubtitle");
    subtitle_->setTextFormat(Qt::PlainText);
    // A long category wraps under the name, never widens the window.
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    who->addStretch(1);
    who->addWidget(title_);
    who->addWidget(subtitle_);
    who->addStretch(1);
    bar->addLayout(who, 1);
    language_ = new LanguageSelectorWidget(top_);
    language_->setObjectName(QStringLiteral("idioma"));
    bar->addWidget(language_);
    settings_ = new AppIconButton(AppIcon::sliders, QString(), top_);
    settings_->setObjectName(QStringLiteral("ajustes"));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        HapticService::lightImpact();
        irAPagina(paginaPerfil());
    });
    bar->addWidget(settings_);
    logout_ = new AppIconButton(AppIcon::logout, QString(), top_);
    logout_->setObjectName(QStringLiteral("logout"));
    logout_->setColor(kRed);
    connect(logout_, &QAbstractButton::clicked, this, &HomeScreen::cerrarSesion);
    bar->addWidget(logout_);
    outer->addWidget(top_);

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
    dashboard_ = new QWidget(scroll);
    dashboard_->setObjectName(QStringLiteral("page"));
    new QVBoxLayout(dashboard_);
    dashboard_->layout()->setSpacing(0);
    scroll->setWidget(dashboard_);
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
    // entry / exit / today chips.
    sessionCard_ = new AppCard(dashboard_);
    sessionCard_->setObjectName(QStringLiteral("sessionCard"));
    sessionCard_->setRadius(24);
    sessionLayout_ = sessionCard_->contentLayout();
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    sessionDot_ = new PulseDot(kGreen, PulseDot::Style::breathing, sessionCard_);
    sessionDot_->setObjectName(QStringLiteral("sessionDot"));
    sessionTitle_ = homeLabel(sessionCard_, 11, true, "sessionTitle");
    sessionTitle_->setWordWrap(false);
    {
        QFont f = sessionTitle_->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        sessionTitle_->setFont(f);
    }
    sessionDate_ = homeLabel(sessionCard_, 11, false, "sessionDate");
    sessionDate_->setWordWrap(false);
    header->addWidget(sessionDot_, 0, Qt::AlignVCenter);
    header->addWidget(sessionTitle_);
    header->addStretch(1);
    header->addWidget(sessionDate_);
    sessionLayout_->addLayout(header);
    counter_ = homeLabel(sessionCard_, 52, true, "counter");
    counter_->setAlignment(Qt::AlignCenter);
    counter_->setWordWrap(false);
    counter_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sessionLayout_->addWidget(counter_);
    // The running record went without a position: it waits for approval.
    sinUbicacion_ = new StateChip(QString(), StateChip::Tone::warning, sessionCard_);
    sinUbicacion_->setObjectName(QStringLiteral("sinUbicacionChip"));
    sinUbicacion_->hide();
    sessionLayout_->addWidget(sinUbicacion_, 0, Qt::AlignHCenter);
    chipsPanel_ = new QWidget(sessionCard_);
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
    sessionLayout_->addWidget(chipsPanel_);

    // INICIAR and FINALIZAR side by side, each live only when it applies.
    buttons_ = new QWidget(dashboard_);
    buttons_->setObjectName(QStringLiteral("clockButtons"));
    auto* br = new QHBoxLayout(buttons_);
    br->setContentsMargins(0, 6, 0, 6);
    br->setSpacing(12);
    start_ = new BrandButton(BrandButton::Style::gradient, buttons_);
    start_->setObjectName(QStringLiteral("iniciar"));
    start_->setFixedButtonHeight(54);
    start_->setIconGlyph(AppIcon::playArrow);
    start_->setIconBadge(true);
    start_->setGradient({kGreen});
    start_->setGlow(kGreen);
    finish_ = new BrandButton(BrandButton::Style::gradient, buttons_);
    finish_->setObjectName(QStringLiteral("finalizar"));
    finish_->setFixedButtonHeight(56);
    finish_->setIconGlyph(AppIcon::stopSquare);
    finish_->setIconBadge(true);
    finish_->setGradient({kRed});
    finish_->setGlow(kRed);
    br->addWidget(start_, 1, Qt::AlignVCenter);
    br->addWidget(finish_, 1, Qt::AlignVCenter);
    // A tap while a clock event runs, or just after one ended, does nothing:
    // the rest of a double click never starts the other event.
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (!state_->aceptaToques() || state_->registroActivo())
            return;
        HapticService::mediumImpact();
        async::reportingFailures(state_->pulsarIniciar());
    });
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        if (!state_->aceptaToques())
            return;
        HapticService::heavyImpact();
        async::reportingFailures(state_->pulsarFinalizar());
    });

    // Zone card: title and state badge, then the live dot (or a spinner
    // while searching), the caption over the proximity bar, and refresh.
    zoneCard_ = new AppCard(dashboard_);
    zoneCard_->setObjectName(QStringLiteral("zoneCard"));
    zoneCard_->setRadius(18);
    auto* zh = new QHBoxLayout();
    zoneTitle_ = homeLabel(zoneCard_, 13, true);
    zoneBadge_ = new StateChip(QString(), StateChip::Tone::neutral, zoneCard_);
    zoneBadge_->setObjectName(QStringLiteral("zoneBadge"));
    zh->addWidget(zoneTitle_, 1);
    zh->addWidget(zoneBadge_, 0, Qt::AlignVCenter);
    zoneCard_->contentLayout()->addLayout(zh);
    auto* zl = new QHBoxLayout();
    zl->setSpacing(12);
    zoneCard_->contentLayout()->addLayout(zl);
    zoneIndicator_ = new QWidget(zoneCard_);
    zoneIndicator_->setFixedSize(80, 80);
    auto* il = new QGridLayout(zoneIndicator_);
    il->setContentsMargins(0, 0, 0, 0);
    zoneSpinner_ = new ProgressSpinner(zoneIndicator_, palette().accentStrong, 44, 2);
    il->addWidget(zoneSpinner_, 0, 0, Qt::AlignCenter);
    zl->addWidget(zoneIndicator_);
    auto* zcol = new QVBoxLayout();
    zcol->setSpacing(7);
    zone_ = homeLabel(zoneCard_, 13, false, "zoneCaption");
    zone_->setTextFormat(Qt::PlainText);
    zcol->addStretch(1);
    zcol->addWidget(zone_);
    proximity_ = new ProximityBar(zoneCard_);
    proximity_->setObjectName(QStringLiteral("proximityBar"));
    zcol->addWidget(proximity_);
    zoneSource_ = homeLabel(zoneCard_, 10, false, "zoneSource");
    zoneSource_->setTextFormat(Qt::PlainText);
    zoneSource_->hide();
    zcol->addWidget(zoneSource_);
    zcol->addStretch(1);
    zl->addLayout(zcol, 1);
    refreshZone_ = new AppIconButton(AppIcon::refresh, QString(), zoneCard_);
    refreshZone_->setObjectName(QStringLiteral("refreshZone"));
    connect(refreshZone_, &QAbstractButton::clicked, this, [this] {
        state_->reiniciarFallosUbicacion();
        async::reportingFailures(state_->actualizarUbicacion());
    });
    zl->addWidget(refreshZone_, 0, Qt::AlignVCenter);

    // The month: its name and year, the grid coloured by each day's state
    // beside the legend with the counts and the month's hours. A tap on a
    // day shows its records.
    calendarCard_ = new AppCard(dashboard_);
    calendarCard_->setObjectName(QStringLiteral("calendarCard"));
    calendarCard_->setRadius(16);
    monthHeading_ = homeLabel(calendarCard_, 14, true, "monthHeading");
    monthHeading_->setWordWrap(false);
    calendarCard_->contentLayout()->addWidget(monthHeading_);
    auto* cr = new QHBoxLayout();
    cr->setSpacing(10);
    calendar_ = new MonthCalendar(calendarCard_);
    calendar_->setObjectName(QStringLiteral("homeCalendar"));
    calendar_->setShowsSelection(false);
    calendar_->setFitRows(true);
    connect(calendar_, &MonthCalendar::dateClicked, this,
            [this](const QDate& dia) { async::reportingFailures(mostrarRegistrosDelDia(dia)); });
    cr->addWidget(calendar_, 65, Qt::AlignTop);
    auto* legendBox = new QVBoxLayout();
    legendBox->setSpacing(8);
    legendBox->addStretch(1);
    const QColor legendColors[5] = {kViolet, kGreen, kRed, kViolet, kViolet};
    for (int i = 0; i < 5; ++i) {
        legend_[i] = new LegendItem(legendColors[i], i == 3, calendarCard_);
        legend_[i]->setObjectName(QStringLiteral("legend%1").arg(i));
        legendBox->addWidget(legend_[i]);
    }
    legendBox->addStretch(1);
    cr->addLayout(legendBox, 35);
    calendarCard_->contentLayout()->addLayout(cr);

    // The two arrangements of the dashboard share these cards.
    leftColumn_ = new QWidget(dashboard_);
    leftLayout_ = new QVBoxLayout(leftColumn_);
    leftLayout_->setContentsMargins(0, 0, 0, 0);
    leftLayout_->setSpacing(0);
    auto* wideRow = new QWidget(dashboard_);
    wideRow->setObjectName(QStringLiteral("wideRow"));
    auto* wideLayout = new QHBoxLayout(wideRow);
    wideLayout->setContentsMargins(0, 0, 0, 0);
    wideLayout->setSpacing(14);
    wideLayout->addWidget(leftColumn_, 12, Qt::AlignTop);
    grid_ = nullptr;
    wideRow->hide();
    placeCards();

    connect(state_, &HomeScreenState::changed, this, &HomeScreen::refresh);
    connect(state_, &HomeScreenState::tiempoChanged, counter_, &QLabel::setText);
    connect(state_, &HomeScreenState::toast, this,
            [this](const QString& kind, const QString& titleOrCode, const QString& msg) {
                const QString lang = languageCode();
                // A record without a position says at once that it waits for
                // approval, and one taken offline that it is still to be sent.
                const QStringList marcas = msg.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                QString pendiente;
                if (marcas.contains(HomeScreenState::kSinUbicacion))
                    pendiente += QStringLiteral(" · ") + AppTexts::fichajeSinUbicacionPendiente(lang);
                if (marcas.contains(HomeScreenState::kSinConexion))
                    pendiente += QStringLiteral(" · ") + AppTexts::fichajeSinConexionSeEnviara(lang);
                if (kind == QStringLiteral("inicio")) {
                    ToastService::show(this, AppTexts::jornadaIniciada(lang), titleOrCode + pendiente, kGreen);
                } else if (kind == QStringLiteral("fin")) {
                    ToastService::show(this, AppTexts::jornadaFinalizada(lang),
                                       AppTexts::salidaRegistradaCorrectamenteHora(lang, titleOrCode) + pendiente,
                                       kRed);
                } else if (kind == QStringLiteral("cierre")) {
                    ToastService::show(this, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, msg), kRed,
                                       ToastService::defaultDuration, AppIcon::warning);
                } else {
                    // The service's sentence is Spanish: say it in the
                    // worker's language by its kind.
                    qCWarning(lcHomeScreen).noquote() << "Fichaje fallido:" << titleOrCode << msg;
                    QString texto = AppTexts::errorRegistrarFichaje(lang);
                    if (titleOrCode == QLatin1String("already-exists"))
                        texto = AppTexts::yaTienesJornadaActiva(lang);
                    else if (titleOrCode == QLatin1String("not-found")
                             || titleOrCode == QLatin1String("failed-precondition"))
                        texto = AppTexts::noHayUnaJornadaActivaParaFinalizar(lang);
                    else if (isStoreErrorCode(titleOrCode))
                        // A full disk or an unreachable store says what to do about it.
                        texto = storeErrorText(titleOrCode, lang);
                    ToastService::show(this, AppTexts::error(lang), texto, kRed, ToastService::defaultDuration,
                                       AppIcon::warning);
                }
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

QWidget* HomeScreen::sessionCard() const
{
    return sessionCard_;
}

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

QString HomeScreen::formatHorasMin(double horas, const QString& lang)
{
    if (!(horas > 0))
        return AppTexts::horasYMinutos(lang, 0, 0);
    // To the nearest minute, halves away from zero.
    const qint64 total = qint64(std::llround(horas * 60));
    return AppTexts::horasYMinutos(lang, total / 60, total % 60);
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
        // "Editar perfil": the worker's own editor, then the home reloads.
        p.onEditarPerfil = [self] {
            if (self)
                async::reportingFailures(self->navegarAEditarTrabajador());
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

QCoro::Task<> HomeScreen::navegarAEditarTrabajador()
{
    QPointer<HomeScreen> self(this);
    const std::optional<CompanyId> id = state_->empresa();
    if (!id || !AppRoutes::has<EditarTrabajadorScreenArgs>())
        co_return;
    std::optional<TrabajadorModel> trabajador;
    try {
        trabajador = co_await state_->trabajadorParaEditar();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << "No se pudo leer el trabajador:" << e.what();
        co_return;
    }
    if (!self || !trabajador)
        co_return;
    HapticService::lightImpact();
    EditarTrabajadorScreenArgs args{
        .empresaId = *id, .trabajador = trabajador, .esCreacion = false, .desdePerfilTrabajador = true};
    co_await AppRoutes::push(self, std::move(args));
    if (!self)
        co_return;
    // Whatever the editor answered, the home reads everything again.
    co_await state_->cargarDatosIniciales();
    if (self && profile_)
        co_await profile_->cargarDatos();
}

QCoro::Task<> HomeScreen::mostrarRegistrosDelDia(QDate dia)
{
    QPointer<HomeScreen> self(this);
    Navigator* nav = navigator();
    if (!nav || !dia.isValid())
        co_return;
    HapticService::selectionClick();
    QList<RegistroModel> registros;
    try {
        registros = co_await state_->registrosDelDia(dia);
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << "No se pudieron leer los registros del día:" << e.what();
        if (self)
            ToastService::show(self, AppTexts::error(self->languageCode()),
                               AppTexts::errorCargarRegistrosDia(self->languageCode()), kRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    if (!self)
        co_return;
    co_await nav->showBottomSheet(new HomeDaySheet(dia, registros));
}

void HomeScreen::actualizarReporte()
{
    if (!reportPage_ || !cargadas_.contains(1))
        return;
    const HomeScreenState& s = *state_;
    const std::optional<CompanyId>& empresa = s.empresa();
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
                                  .trabajadorId = s.worker(),
                                  .trabajadorUid = cuenta ? AccountUid::from(*cuenta) : std::nullopt,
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
    // Two columns only on a window both wide and tall enough.
    const QSize win = window() ? window()->size() : size();
    const bool two = win.width() >= kAnchoDosColumnas && win.height() >= kAltoDosColumnas;
    if (placed_ && two == twoColumns_)
        return;
    placed_ = true;
    twoColumns_ = two;
    auto* dash = static_cast<QVBoxLayout*>(dashboard_->layout());
    auto* wideRow = dashboard_->findChild<QWidget*>(QStringLiteral("wideRow"), Qt::FindDirectChildrenOnly);
    auto* wideLayout = static_cast<QHBoxLayout*>(wideRow->layout());
    for (QLayout* l : {static_cast<QLayout*>(dash), static_cast<QLayout*>(leftLayout_)})
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
    wideLayout->removeWidget(zoneCard_);
    setCompact(two);
    if (two) {
        dash->setContentsMargins(24, 6, 24, 6);
        leftLayout_->addWidget(sessionCard_);
        leftLayout_->addSpacing(12);
        leftLayout_->addWidget(buttons_);
        wideLayout->addWidget(zoneCard_, 11, Qt::AlignTop);
        dash->addWidget(wideRow);
        wideRow->show();
        dash->addSpacing(14);
        dash->addWidget(calendarCard_);
        dash->addSpacing(12);
    } else {
        dash->setContentsMargins(20, 8, 20, 8);
        dash->addWidget(sessionCard_);
        dash->addSpacing(16);
        dash->addWidget(buttons_);
        dash->addSpacing(24);
        dash->addWidget(zoneCard_);
        dash->addSpacing(16);
        dash->addWidget(calendarCard_);
        dash->addSpacing(16);
        wideRow->hide();
    }
    dash->addStretch(1);
    for (QWidget* w : {static_cast<QWidget*>(sessionCard_), buttons_, static_cast<QWidget*>(zoneCard_),
                       static_cast<QWidget*>(calendarCard_)})
        w->show();
}

void HomeScreen::setCompact(bool compact)
{
    compact_ = compact;
    if (compact)
        sessionLayout_->setContentsMargins(18, 16, 18, 18);
    else
        sessionLayout_->setContentsMargins(22, 18, 22, 20);
    sessionLayout_->setSpacing(compact ? 10 : 12);
    for (TimeChip* c : chips_)
        c->setCompact(compact);
    {
        // Digits that do not shift as they change.
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(compact ? 38 : 52);
        f.setWeight(QFont::ExtraBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, compact ? -1.6 : -2);
        counter_->setFont(f);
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
    if (auto* tap = findChild<QAbstractButton*>(QStringLiteral("avatarTap")))
        tap->setAccessibleName(AppTexts::perfil(lang));
    nav_->setItemLabel(0, AppTexts::inicio(lang));
    if (reportPage_)
        nav_->setItemLabel(1, AppTexts::reportes(lang));
    nav_->setItemLabel(paginaPerfil(), AppTexts::perfil(lang));
    refreshZone_->setAccessibleName(AppTexts::ubicacion(lang));
    refreshZone_->setToolTip(AppTexts::ubicacion(lang));
    chips_[0]->setLabel(AppTexts::entrada(lang));
    chips_[1]->setLabel(AppTexts::salida2(lang));
    // Billed hours (half-hour steps), as the report's "Horas facturadas":
    // the labels say so, beside a report that also shows the real ones.
    chips_[2]->setLabel(AppTexts::facturadoHoy(lang));
    zoneTitle_->setText(AppTexts::ubicacion(lang));
    start_->setText(AppTexts::iniciar(lang));
    finish_->setText(AppTexts::finalizar(lang));
    legend_[0]->setLabel(AppTexts::hoy(lang));
    legend_[1]->setLabel(AppTexts::enZonaCorto(lang));
    legend_[2]->setLabel(AppTexts::fueraZonaCorto(lang));
    legend_[3]->setLabel(AppTexts::trabajados(lang));
    legend_[4]->setLabel(AppTexts::totalFacturado(lang));
    refresh();
}

void HomeScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#top,HomeScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;border:none;}")
                      .arg(homeCss(p.background), homeCss(p.textPrimary)));
    refresh();
}

QColor HomeScreen::primaryAccent() const
{
    const AppSkin skin = AppearanceScope::current().appSkin();
    if (skin == AppSkin::defaultSkin)
        return kViolet;
    return AppSkinTheme::premiumBrandAccent(QColor::fromRgba(state_->empresaColor()), palette(), skin);
}

void HomeScreen::restyleSessionCard()
{
    const AppSkinPalette p = palette();
    const AppSkin skin = AppearanceScope::current().appSkin();
    const bool dark = isDark();
    const QColor brand = QColor::fromRgba(state_->empresaColor());
    QColor fg = Qt::white;
    // What the card's middle is drawn in: the chips there read on it.
    QColor middle;
    if (skin == AppSkin::monochrome) {
        sessionCard_->setGradient({});
        middle = dark ? QColor::fromRgba(0xFF0B0B0B) : QColor(Qt::white);
        sessionCard_->setFill(middle);
        if (!dark)
            fg = QColor::fromRgba(0xFF111111);
    } else {
        const QList<QColor> gradient = AppSkinTheme::premiumBrandGradient(brand, dark, p, skin);
        sessionCard_->setGradient(gradient);
        middle = gradient.isEmpty() ? p.surface : AppSkinTheme::lerp(gradient.first(), gradient.last(), 0.5);
    }
    sessionCard_->setBorder(p.border);
    const QString style = QStringLiteral("color:%1;background:transparent;");
    sessionTitle_->setStyleSheet(style.arg(homeCss(fg)));
    counter_->setStyleSheet(style.arg(homeCss(fg)));
    sessionDate_->setStyleSheet(style.arg(homeCss(homeAlpha(fg, 0.7))));
    chipsPanel_->setStyleSheet(
        QStringLiteral("QWidget#chipsPanel{background:%1;border:1px solid %2;border-radius:14px;}"
                       "QWidget#chipDivider{background:%2;}")
            .arg(homeCss(homeAlpha(fg, 0.08)), homeCss(homeAlpha(fg, 0.14))));
    chips_[2]->setAccent(AppSkinTheme::premiumBrandAccent(brand, p, skin));
    // Amber that reads on the card: light on the gradient and dark fills,
    // deep on the white monochrome card.
    sinUbicacion_->setColor(fg == Qt::white ? QColor::fromRgba(0xFFFCD34D) : QColor::fromRgba(0xFFB45309));
    sinUbicacion_->setBackdrop(middle);

    // The inert button: the muted fill, an outline and a grey label.
    const QColor inertLabel = dark ? kGrey : QColor::fromRgba(0xFF6B7280);
    start_->setDisabledLook(p.surfaceMuted, p.border, inertLabel);
    finish_->setDisabledLook(p.surfaceMuted, p.border, inertLabel);

    // The zone and calendar cards: an outline, a soft shadow in light only.
    const QColor shadow = dark ? QColor() : QColor(15, 23, 42, 40);
    zoneCard_->setFill(p.surface);
    zoneCard_->setBorder(p.border);
    zoneCard_->setShadow(shadow);
    calendarCard_->setFill(p.surface);
    calendarCard_->setBorder(p.border);
    calendarCard_->setShadow(shadow);
    zoneSpinner_->setStyleSheet(QString());
    proximity_->setColors(p.surfaceMuted, proximity_->property("stateColor").value<QColor>());
    refreshZone_->setBackground(p.accentContainer);
    refreshZone_->setColor(p.accentStrong);
}

void HomeScreen::refresh()
{
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const AppSkinPalette p = palette();
    const AppSkin skin = AppearanceScope::current().appSkin();
    const bool dark = isDark();
    const QColor brand = QColor::fromRgba(s.empresaColor());
    if (profile_)
        profile_->setValores(s.objetivoMensual(), s.notificacionIntervalo());
    actualizarReporte();

    // Top bar: avatar with the first letter, name · company over the category.
    avatar_->setName(s.workerName());
    const QString nombre = s.workerName().trimmed();
    avatar_->setInitials(nombre.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(nombre).toUpper());
    avatar_->setGradient(AppSkinTheme::premiumBrandGradient(brand, dark, p, skin));
    if (s.fotoUrl() && !s.fotoUrl()->isEmpty())
        avatar_->setImageUrl(QUrl(*s.fotoUrl()));
    else
        avatar_->clearImage();
    title_->setText(s.empresaNombre().isEmpty() ? s.workerName()
                                                : s.workerName() + QStringLiteral(" · ") + s.empresaNombre());
    title_->setStyleSheet(
        QStringLiteral("color:%1;").arg(homeCss(dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E))));
    subtitle_->setText(s.categoria());
    subtitle_->setVisible(!s.categoria().isEmpty());
    subtitle_->setStyleSheet(QStringLiteral("color:%1;").arg(homeCss(dark ? kGrey : QColor::fromRgba(0xFF6B7280))));
    settings_->setColor(AppSkinTheme::premiumBrandAccent(brand, p, skin));
    // The current page in the brand accent (violet in the default skin,
    // whatever the theme's own blue), the others grey.
    nav_->setColors(primaryAccent(), kGrey);

    restyleSessionCard();
    const bool activa = s.registroActivo().has_value();
    sessionTitle_->setText(activa ? AppTexts::sesionActiva(lang) : AppTexts::sinSesion(lang));
    {
        QColor dot = activa ? kGreen : homeAlpha(Qt::white, 0.38);
        if (skin == AppSkin::monochrome) {
            dot = dark ? QColor(Qt::white) : QColor::fromRgba(0xFF111111);
            if (!activa)
                dot.setAlphaF(0.32f);
        }
        sessionDot_->setColor(dot);
        sessionDot_->setActive(activa);
        if (!activa) {
            const QColor fg = skin == AppSkin::monochrome && !dark ? QColor::fromRgba(0xFF111111) : QColor(Qt::white);
            sessionTitle_->setStyleSheet(
                QStringLiteral("color:%1;background:transparent;").arg(homeCss(homeAlpha(fg, 0.7))));
        }
    }
    const QDateTime ahora = platform::Clock::current().nowLocal();
    sessionDate_->setText(AppearanceScope::localeFor(lang).toString(ahora.date(), QStringLiteral("ddd d MMM")));
    counter_->setText(s.tiempoTranscurrido());
    const auto hora = [&](const std::optional<QDateTime>& t) {
        if (!t)
            return QStringLiteral("--:--");
        const QDateTime local = t->toTimeZone(platform::Clock::current().timeZone());
        // An exit on another day (an overnight shift) says which day.
        if (local.date() != ahora.date())
            return local.toString(QStringLiteral("dd/MM HH:mm"));
        return local.toString(QStringLiteral("HH:mm"));
    };
    chips_[0]->setValue(hora(activa ? s.horaInicio() : std::nullopt));
    chips_[1]->setValue(hora(s.ultimaSalida()));
    chips_[2]->setValue(QString::number(s.horasHoy(), 'f', 1) + AppTexts::horaAbreviada(lang));
    sinUbicacion_->setText(AppTexts::sinUbicacion(lang));
    sinUbicacion_->setVisible(activa && s.registroActivo()->sinUbicacion);
    refreshButtons();
    refreshCalendar();
    refreshZone();
}

void HomeScreen::refreshButtons()
{
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const bool activa = s.registroActivo().has_value();
    const bool enCurso = s.flujoEnCurso();
    // The button of the event under way says at once what it is doing:
    // first the position, then the write.
    const QString fase = s.fichaje() == HomeScreenState::Fichaje::ubicando ? AppTexts::obteniendoUbicacion(lang)
                                                                           : AppTexts::registrandoFichaje(lang);
    start_->setBusy(enCurso && !s.fichajeDeSalida(), fase);
    finish_->setBusy(enCurso && s.fichajeDeSalida(), fase);
    if (!start_->isBusy())
        start_->setEnabled(!activa && !enCurso && s.empresaId().has_value());
    if (!finish_->isBusy())
        finish_->setEnabled(activa && !enCurso);
}

void HomeScreen::refreshCalendar()
{
    const QString lang = languageCode();
    const HomeScreenState& s = *state_;
    const AppSkin skin = AppearanceScope::current().appSkin();
    const bool dark = isDark();
    const QColor accent = primaryAccent();
    // Always the current month of the program's clock.
    const QDate hoy = platform::Clock::current().nowLocal().date();
    calendar_->setToday(hoy);
    calendar_->setMonth(hoy.year(), hoy.month());
    monthHeading_->setText(AppTexts::meses(lang).value(hoy.month() - 1) + QLatin1Char(' ')
                           + QString::number(hoy.year()));
    QList<QColor> weekdays;
    for (int d = 1; d <= 7; ++d)
        weekdays.append(d >= 6 ? homeAlpha(kRed, 0.6) : kGrey);
    calendar_->setWeekdayColors(weekdays);
    // The first rule that applies colours the day.
    QHash<QDate, MonthCalendar::DayLook> looks;
    const QDate first(hoy.year(), hoy.month(), 1);
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
        MonthCalendar::DayLook look;
        if (d == hoy) {
            const bool blackInk = dark && (skin == AppSkin::titanium || skin == AppSkin::monochrome);
            look = {accent, blackInk ? QColor(Qt::black) : QColor(Qt::white), true};
        } else if (s.diasFueraZona().contains(d.day())) {
            look = {homeAlpha(kRed, 0.15), kRed, true};
        } else if (s.diasTrabajados().contains(d.day())) {
            look = {homeAlpha(kGreen, 0.15), kGreen, true};
        } else if (d > hoy) {
            look = {QColor(), homeAlpha(kGrey, 0.3), false};
        } else if (d.dayOfWeek() <= 5) {
            look = {QColor(), kGrey, false};
        } else {
            look = {QColor(), homeAlpha(kRed, 0.45), false};
        }
        looks.insert(d, look);
    }
    calendar_->setDayLooks(looks);

    int enZona = 0;
    for (int d : s.diasTrabajados())
        if (!s.diasFueraZona().contains(d))
            ++enZona;
    const QString dias = QLatin1Char(' ') + AppTexts::diasAbreviado(lang);
    legend_[0]->setColor(accent);
    legend_[0]->setValue(QString());
    legend_[1]->setValue(QString::number(enZona) + dias);
    legend_[2]->setValue(QString::number(s.diasFueraZona().size()) + dias);
    legend_[3]->setColor(accent);
    legend_[3]->setValue(QString::number(s.diasTrabajados().size()) + dias);
    legend_[4]->setValue(formatHorasMin(s.horasMes(), lang));
    for (LegendItem* item : legend_)
        item->setLabelColor(kGrey);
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
    const QColor estado = neutro ? kGrey : (dentro ? kGreen : kRed);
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
        // The worker's own sentence: his company set no zone.
        zone_->setText(sinZona ? AppTexts::zonaNoDefinidaTrabajador(lang) : s.zonaTrabajo());
        proximity_->setFraction(0);
    } else {
        zone_->setText(
            QStringLiteral("%1 · %2 %3")
                .arg(s.zonaTrabajo(), QString::number(*s.distanciaKm(), 'f', 1), AppTexts::kilometrosAbreviado(lang)));
        proximity_->setFraction(ProximityBar::fractionForDistance(*s.distanciaKm()));
    }
    zone_->setStyleSheet(QStringLiteral("color:#8E8E93;background:transparent;"));
    zoneTitle_->setStyleSheet(QStringLiteral("color:%1;background:transparent;")
                                  .arg(homeCss(isDark() ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E))));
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
    zoneSource_->setStyleSheet(
        QStringLiteral("color:%1;background:transparent;").arg(homeCss(homeAlpha(palette().textPrimary, 0.7))));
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
            qCWarning(lcHomeScreen).noquote() << "No se pudo cerrar la sesión:" << e.what();
            fallo = userErrorText(e, lang);
        }
        // The session could not be forgotten: it stays open, and says so.
        if (!fallo.isEmpty() && screen)
            ToastService::show(screen, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), kRed,
                               ToastService::defaultDuration, AppIcon::warning);
    }(self));
}

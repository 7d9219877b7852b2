/*
 * Builds the worker's home and keeps it in step with HomeScreenState, which holds the data while
 * the widgets here only show it. User actions go to the state or open dialogs and sheets; the
 * state answers with signals, and its changed signal runs refresh(), which hands the current
 * values to the top bar and the cards. The same four dashboard cards serve both arrangements, and
 * placeCards() moves them between layouts when the window crosses the size limits. Work that waits
 * is written as coroutines that hold the screen through a QPointer, because it can be closed
 * before they resume.
 */
#include "screens/clock/home_screen.h"

#include "screens/clock/home/home_calendar_card.h"
#include "screens/clock/home/home_clock_buttons.h"
#include "screens/clock/home/home_clock_prompts.h"
#include "screens/clock/home/home_session_card.h"
#include "screens/clock/home/home_top_bar.h"
#include "screens/clock/home/home_zone_card.h"
#include "screens/clock/home_day_sheet.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"

#include "appearance/app_skin_palette.h"
#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "session/home_screen_state.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/haptic_service.h"
#include "widgets/page_strip.h"
#include "widgets/screen_style.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

HomeScreen::HomeScreen(const HomeScreenArgs& args, QWidget* parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("HomeScreen"));
    state_ = new HomeScreenState(args.workerId,
                                 args.workerName.isEmpty() ? QStringLiteral("Trabajador") : args.workerName,
                                 args.empresaId, {}, this);
    QPointer<HomeScreen> self(this);
    // The state asks for the language through this callback; the QPointer makes it answer "es"
    // once the screen is gone instead of reaching into a destroyed object.
    state_->languageCode = [self] { return self ? self->languageCode() : QStringLiteral("es"); };
    HomeClockPrompts::install(*state_, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar, over the dashboard only.
    top_ = new HomeTopBar(this);
    connect(top_, &HomeTopBar::perfilPedido, this, [this] { irAPagina(paginaPerfil()); });
    connect(top_, &HomeTopBar::salirPedido, this, &HomeScreen::cerrarSesion);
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
    // Bar items are added in the same order as the pages, so one index means the same page in
    // both. The labels stay empty until retranslate() sets them.
    nav_->addItem(AppIcon::home, QString());
    // Without a registered report route there is no report page, and the profile moves from index
    // 2 to index 1. Code that needs the profile's index should ask paginaPerfil().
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
    // Runs for a page change from whichever side it came: the page's content is loaded on demand,
    // and the top bar is visible for the dashboard alone.
    connect(strip_, &PageStrip::currentChanged, this, [this](int index) {
        HapticService::selectionClick();
        cargarPagina(index);
        top_->setVisible(index == 0);
    });

    // The dashboard's sections: the session card, the clock buttons, the
    // zone card and the month. A tap on a day shows its records.
    sessionCard_ = new HomeSessionCard(dashboard_);
    buttons_ = new HomeClockButtons(*state_, dashboard_);
    zoneCard_ = new HomeZoneCard(*state_, palette().accentStrong, dashboard_);
    calendarCard_ = new HomeCalendarCard(dashboard_);
    connect(calendarCard_, &HomeCalendarCard::diaPulsado, this,
            [this](const QDate& dia) { async::reportingFailures(mostrarRegistrosDelDia(dia)); });

    // The two arrangements of the dashboard share these cards.
    leftColumn_ = new QWidget(dashboard_);
    leftLayout_ = new QVBoxLayout(leftColumn_);
    leftLayout_->setContentsMargins(0, 0, 0, 0);
    leftLayout_->setSpacing(0);
    // Holds the left column and, in the wide arrangement, the zone card, which placeCards() adds
    // with stretch 11 against the 12 here. placeCards() finds this row by its object name, so the
    // name has to match there.
    auto* wideRow = new QWidget(dashboard_);
    wideRow->setObjectName(QStringLiteral("wideRow"));
    auto* wideLayout = new QHBoxLayout(wideRow);
    wideLayout->setContentsMargins(0, 0, 0, 0);
    wideLayout->setSpacing(14);
    wideLayout->addWidget(leftColumn_, 12, Qt::AlignTop);
    wideRow->hide();
    placeCards();

    connect(state_, &HomeScreenState::changed, this, &HomeScreen::refresh);
    // The running time goes straight to the counter's label, so a tick doesn't go through
    // refresh() and restyle the whole screen.
    connect(state_, &HomeScreenState::tiempoChanged, sessionCard_->counter(), &QLabel::setText);
    connect(state_, &HomeScreenState::toast, this,
            [this](const QString& kind, const QString& titleOrCode, const QString& msg) {
                HomeClockPrompts::showToast(this, kind, titleOrCode, msg);
            });
    // The signal's text is ignored: the message shown is the one for having no active workday to
    // finish.
    connect(state_, &HomeScreenState::snack, this, [this](const QString&) {
        SnackBarService::show(this, AppTexts::noHayUnaJornadaActivaParaFinalizar(languageCode()),
                              palette().inverseSurface, std::chrono::milliseconds(4000), true);
    });
    // The state decides where to go and this handler does the move. The whole route stack is
    // replaced, so going back can't return to this home.
    connect(state_, &HomeScreenState::salir, this, [this](HomeScreenState::Salida destino) {
        Navigator* nav = navigator();
        if (!nav)
            return;
        InitialScreenChoice choice;
        choice.kind = destino == HomeScreenState::Salida::welcome ? InitialScreenChoice::Kind::welcome
                                                                  : InitialScreenChoice::Kind::roleSelection;
        nav->replaceAll(InitialScreens::build(choice));
    });
    // Coming back to the foreground lets the state catch up with what changed meanwhile. With this
    // as context, the connection ends together with the screen.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            state_->onResumed();
    });

    // Both calls end in refresh(), which touches the bar and the four cards, so they have to come
    // after those are created.
    retranslate();
    applyTheme();
    // After the first frame.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(state_->bootstrap()); });
}

HomeScreen::~HomeScreen() = default;

BrandButton* HomeScreen::startButton() const
{
    return buttons_->startButton();
}

BrandButton* HomeScreen::finishButton() const
{
    return buttons_->finishButton();
}

QLabel* HomeScreen::zoneSource() const
{
    return zoneCard_->source();
}

StateChip* HomeScreen::sinUbicacionChip() const
{
    return sessionCard_->sinUbicacionChip();
}

AppAvatar* HomeScreen::avatar() const
{
    return top_->avatar();
}

QLabel* HomeScreen::titleLabel() const
{
    return top_->titleLabel();
}

QLabel* HomeScreen::subtitleLabel() const
{
    return top_->subtitleLabel();
}

LanguageSelectorWidget* HomeScreen::languageButton() const
{
    return top_->languageButton();
}

AppIconButton* HomeScreen::logoutButton() const
{
    return top_->logoutButton();
}

QWidget* HomeScreen::sessionCard() const
{
    return sessionCard_;
}

QLabel* HomeScreen::counter() const
{
    return sessionCard_->counter();
}

PulseDot* HomeScreen::sessionDot() const
{
    return sessionCard_->dot();
}

TimeChip* HomeScreen::chip(int index) const
{
    return sessionCard_->chip(index);
}

ProximityBar* HomeScreen::proximityBar() const
{
    return zoneCard_->proximityBar();
}

PulseDot* HomeScreen::zoneDot() const
{
    return zoneCard_->dot();
}

StateChip* HomeScreen::zoneBadge() const
{
    return zoneCard_->badge();
}

QLabel* HomeScreen::zoneCaption() const
{
    return zoneCard_->caption();
}

MonthCalendar* HomeScreen::calendar() const
{
    return calendarCard_->calendar();
}

QLabel* HomeScreen::calendarHeading() const
{
    return calendarCard_->heading();
}

LegendItem* HomeScreen::legend(int row) const
{
    return calendarCard_->legend(row);
}

// The profile is added last, so its index follows from the count: 2 with a report page, 1 without.
int HomeScreen::paginaPerfil() const
{
    return strip_->count() - 1;
}

// Asking for the page already shown changes nothing. Otherwise the bar and the strip are both
// given the new index.
void HomeScreen::irAPagina(int index)
{
    if (index == strip_->currentIndex())
        return;
    nav_->setCurrentIndex(index);
    strip_->setCurrentIndex(index);
}

// Shares the calendar card's formatting, so hours read the same in the day sheet as in the legend.
QString HomeScreen::formatHorasMin(double horas, const QString& lang)
{
    return HomeCalendarCard::horasMin(horas, lang);
}

// The day is taken by value because the coroutine outlives the signal's reference argument once it
// suspends. An invalid day, or a screen outside a navigator, ends it before anything is read.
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
        // The failure is logged in either case, but the toast needs a living screen to appear on.
        if (self)
            ToastService::show(self, AppTexts::error(self->languageCode()),
                               AppTexts::errorCargarRegistrosDia(self->languageCode()), ScreenStyle::kRed,
                               ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    // The screen may have been closed while the records were being read; then no sheet is opened.
    if (!self)
        co_return;
    co_await nav->showBottomSheet(new HomeDaySheet(dia, registros));
}

// Puts the cards into one column or two. It runs from the constructor and on each resize, and
// rebuilds the layouts only when the arrangement changes.
void HomeScreen::placeCards()
{
    // Two columns only on a window both wide and tall enough.
    const QSize win = window() ? window()->size() : size();
    // Both limits must be met: 1200 x 780 gives two columns, while 1600 x 700 stays with one.
    const bool two = win.width() >= kAnchoDosColumnas && win.height() >= kAltoDosColumnas;
    // twoColumns_ starts as false, which would look like a finished single column; placed_ makes
    // the first call lay out the cards anyway.
    if (placed_ && two == twoColumns_)
        return;
    placed_ = true;
    twoColumns_ = two;
    auto* dash = static_cast<QVBoxLayout*>(dashboard_->layout());
    auto* wideRow = dashboard_->findChild<QWidget*>(QStringLiteral("wideRow"), Qt::FindDirectChildrenOnly);
    auto* wideLayout = static_cast<QHBoxLayout*>(wideRow->layout());
    // Deleting a layout item frees the item and not the widget it holds, so the cards survive and
    // can be placed again. The old spacings and the final stretch go too; otherwise they would
    // pile up with each change.
    for (QLayout* l : {static_cast<QLayout*>(dash), static_cast<QLayout*>(leftLayout_)})
        while (QLayoutItem* item = l->takeAt(0))
            delete item;
    // Only the zone card leaves the wide row; the left column stays there for good. Nothing
    // happens when the card isn't in that layout.
    wideLayout->removeWidget(zoneCard_);
    sessionCard_->setCompact(two);
    if (two) {
        dash->setContentsMargins(24, 6, 24, 6);
        // Adding a card to a layout of another widget also changes its parent: here the session
        // card and the buttons move under leftColumn_, and the single column brings them back
        // under the dashboard.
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
    // Qt hides a widget when its parent changes, so the cards are shown again after the move.
    for (QWidget* w : {static_cast<QWidget*>(sessionCard_), static_cast<QWidget*>(buttons_), static_cast<QWidget*>(zoneCard_),
                       static_cast<QWidget*>(calendarCard_)})
        w->show();
}

// The window's final size isn't known while the constructor runs, so the choice of columns is made
// again here.
void HomeScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    placeCards();
}

KALVENTO_ROUTE(HomeScreenArgs, [](const HomeScreenArgs& args) { return new HomeScreen(args); });

// Sets the fixed texts first and then refreshes, since the texts that depend on data are also
// written in the current language. The report label is skipped without a report page, because
// index 1 is then the profile.
void HomeScreen::retranslate()
{
    const QString lang = languageCode();
    top_->retranslate(lang);
    nav_->setItemLabel(0, AppTexts::inicio(lang));
    if (reportPage_)
        nav_->setItemLabel(1, AppTexts::reportes(lang));
    nav_->setItemLabel(paginaPerfil(), AppTexts::perfil(lang));
    zoneCard_->retranslate(lang);
    sessionCard_->retranslate(lang);
    buttons_->retranslate(lang);
    calendarCard_->retranslate(lang);
    refresh();
}

// The style sheet covers the page backgrounds and the default label look; the cards get the
// palette through refresh(), so it has to run after a theme change.
void HomeScreen::applyTheme()
{
    const AppSkinPalette p = palette();
    setStyleSheet(QStringLiteral("QWidget#page,QWidget#top,HomeScreen{background:%1;}"
                                 "QLabel{color:%2;background:transparent;border:none;}")
                      .arg(ScreenStyle::css(p.background), ScreenStyle::css(p.textPrimary)));
    refresh();
}

// The default skin has its fixed violet; in the others the accent is derived from the company's
// colour, so it can change when the state does.
QColor HomeScreen::primaryAccent() const
{
    const AppSkin skin = AppearanceScope::current().appSkin();
    if (skin == AppSkin::defaultSkin)
        return ScreenStyle::kViolet;
    return AppSkinTheme::premiumBrandAccent(QColor::fromRgba(state_->empresaColor()), palette(), skin);
}

// Pushes the whole state again instead of tracking what changed, so it can be called at any time
// after construction. The profile page gets its values only once it has been built.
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
    top_->setDatos(s.workerName(), s.empresaNombre(), s.categoria(), s.fotoUrl(), brand, p, dark, skin);
    // The current page in the brand accent (violet in the default skin,
    // whatever the theme's own blue), the others grey.
    nav_->setColors(primaryAccent(), ScreenStyle::kGrey);
    sessionCard_->refresh(s, lang, p, skin, dark, brand);
    buttons_->refresh(lang, p, dark);
    calendarCard_->refresh(s, lang, p, skin, dark, primaryAccent());
    zoneCard_->refresh(lang, p, dark);
}

void HomeScreen::cerrarSesion()
{
    QPointer<HomeScreen> self(this);
    // The coroutine takes the screen as a parameter, not as a capture: the lambda object is gone
    // when this statement ends, while parameters are kept in the coroutine's own frame until it
    // finishes.
    async::reportingFailures([](QPointer<HomeScreen> screen) -> QCoro::Task<> {
        if (!screen)
            co_return;
        const QString lang = screen->languageCode();
        // With a workday still running the dialog gives its own warning in place of the plain
        // confirmation.
        const bool activa = screen->state_->registroActivo().has_value();
        // Cancel carries an invalid value, so the check after the dialog treats it as a no; only
        // the red button returns true.
        const QList<AppDialog::Action> actions{{AppTexts::cancelar(lang), QVariant(), QColor()},
                                               {AppTexts::cerrarSesionBoton(lang), true, ScreenStyle::kRed}};
        const QString title = activa ? AppTexts::jornadaActivaDialog(lang) : AppTexts::cerrarSesion(lang);
        const QString msg = activa ? AppTexts::jornadaActivaMsg(lang) : AppTexts::confirmarCerrarSesionMsg(lang);
        const QVariant r = co_await AppDialog::show(screen, title, msg, actions);
        if (!screen || !r.isValid() || !r.toBool())
            co_return;
        // Stays empty when the session closes without an exception. Success shows nothing here:
        // leaving the screen is the job of the salir handler in the constructor.
        QString fallo;
        try {
            co_await screen->state_->cerrarSesion();
        } catch (const std::exception& e) {
            qCWarning(lcHomeScreen).noquote() << "No se pudo cerrar la sesión:" << e.what();
            fallo = userErrorText(e, lang);
        }
        // The session could not be forgotten: it stays open, and says so.
        if (!fallo.isEmpty() && screen)
            ToastService::show(screen, AppTexts::error(lang), AppTexts::errorCerrarSesion(lang, fallo), ScreenStyle::kRed,
                               ToastService::defaultDuration, AppIcon::warning);
    }(self));
}

#include "screens/records/gestion_registros_screen.h"

#include "screens/records/registro_card.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "platform/clock/clock.h"
#include "responsive/responsive_size.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"
#include "screens/onboarding/welcome_screen.h"
#include "services/registro_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/worker_identity.h"
#include "widgets/app_avatar.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/cross_fade.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/layout/scroll_row.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"
#include "widgets/toggle_card.h"
#include "widgets/virtual_card_list.h"

#include "platform/store/store_error.h"
#include "platform/threads/background_release.h"
#include "utils/store_failure_text.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

namespace {

const QColor kPendiente(0xF5, 0x9E, 0x0B);
const QColor kAprobado(0x22, 0xC5, 0x5E);
const QColor kRechazado(0xEF, 0x44, 0x44);
const QColor kEditado(0x3B, 0x82, 0xF6);
const QStringList kEstados{QStringLiteral("todos"), QStringLiteral("pendiente"), QStringLiteral("aprobado"),
                           QStringLiteral("rechazado"), QStringLiteral("editado")};
constexpr int kCalendarioFundidoMs = 300;
constexpr int kChipFundidoMs = 200;

QString etiquetaDe(const QString& lang, const QString& estado)
{
    return RegistroCard::etiquetaDe(lang, estado);
}

// A day's marker from its counts: one colour for the state that tells the
// day (approved or edited green, only rejected red, only pending amber), or
// the three colours of a day of mixed states, drawn as a gradient.
QList<QColor> marcaDelDia(const QHash<QString, int>& estados)
{
    int conRegistros = 0;
    for (const QString& e : kEstados.mid(1))
        conRegistros += estados.value(e) > 0 ? 1 : 0;
    if (conRegistros == 0)
        return {};
    if (conRegistros > 1)
        return {kRechazado, kPendiente, kAprobado};
    if (estados.value(QStringLiteral("rechazado")) > 0)
        return {kRechazado};
    if (estados.value(QStringLiteral("pendiente")) > 0)
        return {kPendiente};
    return {kAprobado};
}

QString horasMin(double horas, const QString& lang)
{
    return RegistroCard::horasMin(horas, lang);
}

// A full-width bulk action: a glyph and a label on one line, cut short
// with an ellipsis where the panel is too narrow for it.
BrandButton* bulkButton(BrandButton::Style style, AppIcon icon, QWidget* parent)
{
    auto* b = new BrandButton(style, parent);
    b->setIconGlyph(icon);
    b->setGlyphSize(18);
    b->setCornerRadius(12);
    b->setFixedButtonHeight(44);
    QFont f = b->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    b->setFont(f);
    return b;
}

}  // namespace

GestionRegistrosScreen::GestionRegistrosScreen(const GestionRegistrosScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      dia_(args.fecha && args.fecha->isValid() ? *args.fecha : platform::Clock::current().nowLocal().date()),
      mes_(dia_.year(), dia_.month(), 1)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(!args.embedded);
    // Inside the company hub, the hub's own bar heads the page.
    bar_->setVisible(!args.embedded);
    root->addWidget(bar_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    root->addWidget(scroll, 1);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    // The page paints its own colour under the cards: an opaque page is
    // moved by what it already painted as it scrolls, instead of repainting
    // every card in sight at each step.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(true);
    setAutoFillBackground(true);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom, body);
    columns_->setContentsMargins(16, 12, 16, 16);
    columns_->setSpacing(16);

    // The control panel.
    auto* panelCard = new AppCard(body);
    panel_ = panelCard;
    QVBoxLayout* p = panelCard->contentLayout();
    toggleCalendar_ = new ToggleCard(AppIcon::calendar, panelCard);
    toggleCalendar_->setObjectName(QStringLiteral("mostrarCalendario"));
    p->addWidget(toggleCalendar_);
    // Previous and next month around the month's title; browsing months
    // keeps the selected day.
    mesNav_ = new QWidget(panelCard);
    auto* navRow = new QHBoxLayout(mesNav_);
    navRow->setContentsMargins(0, 0, 0, 0);
    mesAnterior_ = new QPushButton(mesNav_);
    mesAnterior_->setObjectName(QStringLiteral("mesAnterior"));
    mesSiguiente_ = new QPushButton(mesNav_);
    mesSiguiente_->setObjectName(QStringLiteral("mesSiguiente"));
    mesTitulo_ = new QLabel(mesNav_);
    mesTitulo_->setTextFormat(Qt::PlainText);
    mesTitulo_->setAlignment(Qt::AlignCenter);
    // On a phone-wide window the month and the year take two lines rather
    // than pushing the page wider than the window.
    mesTitulo_->setWordWrap(true);
    navRow->addWidget(mesAnterior_);
    navRow->addWidget(mesTitulo_, 1);
    navRow->addWidget(mesSiguiente_);
    for (QPushButton* b : {mesAnterior_, mesSiguiente_})
        b->setCursor(Qt::PointingHandCursor);
    p->addWidget(mesNav_);
    connect(mesAnterior_, &QPushButton::clicked, this, [this] { showMonth(mes_.addMonths(-1)); });
    connect(mesSiguiente_, &QPushButton::clicked, this, [this] { showMonth(mes_.addMonths(1)); });
    calendar_ = new MonthCalendar(panelCard);
    calendar_->setMarkerStyle(MonthCalendar::MarkerStyle::filledDays);
    calendar_->setFitRows(true);
    calendar_->setMonth(mes_.year(), mes_.month());
    calendar_->setSelectedDate(dia_);
    p->addWidget(calendar_);
    legend_ = new QWidget(panelCard);
    // Wraps on a narrow panel rather than widen the page.
    auto* legendRow = new FlowLayout(legend_, 12);
    legendRow->setLineGap(8);
    legendRow->setCentred(true);
    for (const char* clave : {"aprobado", "pendiente", "rechazado", "mezcla"}) {
        auto* item = new LegendItem(QColor(), false, legend_);
        item->setObjectName(QString::fromLatin1(clave));
        item->setDot(true);
        item->setLabelPixelSize(11);
        legendRow->addWidget(item);
    }
    p->addWidget(legend_);
    // Closed at first: the day's records come first.
    for (QWidget* w : {mesNav_, static_cast<QWidget*>(calendar_), legend_})
        w->setVisible(false);
    connect(toggleCalendar_, &QAbstractButton::toggled, this, [this, panelCard](bool abrir) {
        HapticService::lightImpact();
        // The calendar fades in and out rather than jump.
        CrossFade::play(panelCard, kCalendarioFundidoMs);
        if (abrir)
            pintarFlechasMes(acentoEmpresa());
        for (QWidget* w : {mesNav_, static_cast<QWidget*>(calendar_), legend_})
            w->setVisible(abrir);
        const QString lang = languageCode();
        toggleCalendar_->setTitle(abrir ? AppTexts::ocultarCalendario(lang) : AppTexts::mostrarCalendario(lang));
    });
    connect(calendar_, &MonthCalendar::dateClicked, this, &GestionRegistrosScreen::selectDay);
    connect(calendar_, &MonthCalendar::monthChanged, this, [this](int y, int m) { showMonth(QDate(y, m, 1)); });

    // The state filter: five chips in one row inside a rounded bar; the row
    // scrolls sideways where the panel is narrower than the chips.
    estadosBar_ = new AppCard(panelCard);
    estadosBar_->setObjectName(QStringLiteral("filtroEstados"));
    estadosBar_->setRadius(16);
    estadosBar_->setPadding(6);
    auto* chips = new ScrollRow(estadosBar_);
    chips->setObjectName(QStringLiteral("filtroEstadosFila"));
    chips->row()->setSpacing(6);
    estadosBar_->contentLayout()->addWidget(chips);
    estados_ = new QButtonGroup(this);
    for (int i = 0; i < kEstados.size(); ++i) {
        auto* chip = new QPushButton(chips->widget());
        chip->setCheckable(true);
        chip->setChecked(i == 0);
        chip->setObjectName(QStringLiteral("filtro_") + kEstados[i]);
        chip->setCursor(Qt::PointingHandCursor);
        // At least twice its corner radius high: a shorter chip (Arabic text
        // sets a lower line) loses its round ends in the style sheet.
        chip->setMinimumHeight(28);
        estados_->addButton(chip, i);
        chips->row()->addWidget(chip);
    }
    chips->row()->addStretch(1);
    p->addWidget(estadosBar_);
    connect(estados_, &QButtonGroup::idClicked, this, [this, chips](int i) {
        HapticService::lightImpact();
        CrossFade::play(chips, kChipFundidoMs);
        filtroEstado_ = kEstados.value(i, kEstados.first());
        actualizarPanel();
        mostrarFilas();
    });
    trabajadores_ = new AppDropdown(QString(), panelCard);
    // The panel gives the field its width, so a company's hundreds of names
    // are not each measured when it first shows.
    trabajadores_->comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    p->addWidget(trabajadores_);
    connect(trabajadores_, &AppDropdown::activated, this,
            [this](int) { selectWorker(trabajadores_->currentValue().toString()); });
    aprobarDia_ = bulkButton(BrandButton::Style::gradient, AppIcon::sealCheck, panelCard);
    aprobarDia_->setObjectName(QStringLiteral("aprobarDia"));
    aprobarDiaNota_ = new QLabel(panelCard);
    aprobarDiaNota_->setTextFormat(Qt::PlainText);
    aprobarMes_ = bulkButton(BrandButton::Style::outlined, AppIcon::calendarPlus, panelCard);
    aprobarMes_->setObjectName(QStringLiteral("aprobarMes"));
    aprobarMesNota_ = new QLabel(panelCard);
    aprobarMesNota_->setTextFormat(Qt::PlainText);
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        p->addWidget(w);
    connect(aprobarDia_, &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(aprobarPendientes(false)); });
    connect(aprobarMes_, &QAbstractButton::clicked, this,
            [this] { async::reportingFailures(aprobarPendientes(true)); });
    columns_->addWidget(panelCard, 0, Qt::AlignTop);

    // The day's records.
    auto* listColumn = new QWidget(body);
    auto* lc = new QVBoxLayout(listColumn);
    lc->setContentsMargins(0, 0, 0, 0);
    dayTitle_ = new QLabel(listColumn);
    dayTitle_->setTextFormat(Qt::PlainText);
    lc->addWidget(dayTitle_);
    // Cards only for the records in sight, reused as the page scrolls: a
    // busy day of thousands of records costs what a screenful does.
    VirtualCardList::Delegate delegate;
    delegate.create = [this] {
        auto* card = new RegistroCard();
        connect(card, &RegistroCard::accion, this, &GestionRegistrosScreen::accionDeCard);
        return card;
    };
    delegate.bind = [this](QWidget* card, int row) {
        static_cast<RegistroCard*>(card)->mostrar(mostradas_.at(row), contexto_);
    };
    delegate.heightKey = [this](int row) { return RegistroCard::claveAltura(mostradas_.at(row), contexto_); };
    list_ = new VirtualCardList(std::move(delegate), listColumn);
    list_->setObjectNamePrefix(QStringLiteral("registro_"));
    list_->setSpacing(12);
    // The cards just out of sight are ready before a scroll reaches them.
    list_->setLookahead(true);
    lc->addWidget(list_);
    empty_ = new EmptyState(AppIcon::document, QString(), QString(), listColumn);
    lc->addWidget(empty_);
    lc->addStretch();
    columns_->addWidget(listColumn, 1);

    llegadasTimer_ = new QTimer(this);
    llegadasTimer_->setSingleShot(true);
    llegadasTimer_->setInterval(0);
    connect(llegadasTimer_, &QTimer::timeout, this, &GestionRegistrosScreen::filasRecibidas);

    ponerTextos();
    ponerAspecto();
    actualizarPanel();
    // Loads once the screen sits in its navigator, where a failure's toast
    // shows.
    QTimer::singleShot(0, this, [this] { async::reportingFailures(cargar()); });
}

GestionRegistrosScreen::~GestionRegistrosScreen()
{
    listener_.remove();
    // A busy day is thousands of rows: leaving it does not spend a turn of
    // the event loop on freeing them.
    if (filas_.size() + mostradas_.size() >= 1000)
        platform::releaseInBackground(
            [filas = std::exchange(filas_, {}), mostradas = std::exchange(mostradas_, {})]() mutable {
                filas = {};
                mostradas = {};
            });
}

int GestionRegistrosScreen::cardCount() const
{
    return list_->rowCount();
}

void GestionRegistrosScreen::accionDeCard(RegistroCard::Accion accion, const RegistroCard::Registro& registro)
{
    // The rights are read again at the moment of the choice: they may have
    // changed since the card was drawn.
    const bool decide = ctx_.permisos.canApproveRecords;
    switch (accion) {
    case RegistroCard::Accion::aprobar:
        if (decide)
            async::reportingFailures(aprobarRegistro(registro.fila.id, registro.nombre, registro.minimo));
        break;
    case RegistroCard::Accion::rechazar:
        if (decide)
            async::reportingFailures(abrirDialogoMotivo(registro.fila.id, registro.nombre));
        break;
    case RegistroCard::Accion::editar:
        if (ctx_.permisos.canEditRecords)
            async::reportingFailures(
                abrirDialogoHoras(registro.fila.id, registro.fila.data, registro.nombre, registro.minimo));
        break;
    case RegistroCard::Accion::verMapa: {
        const std::optional<WorkerId> trabajador = WorkerId::from(registro.trabajadorId);
        if (!trabajador)
            break;
        // The record's own key: a worker with an account clocks under it.
        async::reportingFailures(AppRoutes::push(
            this, MapaUbicacionAdminScreenArgs{
                      .empresaId = empresa_,
                      .empresaNombre = empresaNombre_,
                      .trabajadorId = *trabajador,
                      .workerUid = WorkerKey(registro.fila.data.value(QStringLiteral("workerUid")).toString()),
                      .workerName = registro.nombre,
                      .fecha = dia_}));
        break;
    }
    }
}

const TrabajadorModel* GestionRegistrosScreen::trabajadorDe(const QString& workerUid) const
{
    return trabajadorDeUid_.value(workerUid, nullptr);
}

void GestionRegistrosScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // The panel beside the list only where both have room; below that the
    // panel heads the list.
    const int width = event->size().width();
    const bool wide = width > 1450;
    columns_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    panel_->setFixedWidth(wide ? (width >= 1800 ? 390 : 360) : QWIDGETSIZE_MAX);
    if (!wide)
        panel_->setMinimumWidth(0);
    // The cards' action buttons are taller on a desktop's window.
    const bool escritorio = ResponsiveSizes::fromWidth(window()->width()) >= ResponsiveSize::desktopCompact;
    if (escritorio != contexto_.escritorio) {
        contexto_.escritorio = escritorio;
        mostrarFilas(true);
    }
}

void GestionRegistrosScreen::retranslate()
{
    ponerTextos();
    mostrarFilas(true);
}

void GestionRegistrosScreen::applyTheme()
{
    ponerAspecto();
    mostrarFilas(true);
}

void GestionRegistrosScreen::ponerTextos()
{
    const QString lang = languageCode();
    bar_->setTitle(empresaNombre_.isEmpty()
                       ? AppTexts::gestionRegistros(lang)
                       : AppTexts::gestionRegistros(lang) + QStringLiteral(" · ") + empresaNombre_);
    toggleCalendar_->setTitle(toggleCalendar_->isOpen() ? AppTexts::ocultarCalendario(lang)
                                                        : AppTexts::mostrarCalendario(lang));
    toggleCalendar_->setSubtitle(AppTexts::tocaParaVerDiasConRegistros(lang));
    for (auto* item : legend_->findChildren<LegendItem*>()) {
        const QString clave = item->objectName();
        item->setLabel(clave == QLatin1String("aprobado")    ? AppTexts::registrosAprobadosEditados(lang)
                       : clave == QLatin1String("rechazado") ? AppTexts::soloRechazados(lang)
                       : clave == QLatin1String("mezcla")    ? AppTexts::mezcla(lang)
                                                             : AppTexts::pendientes(lang));
    }
    pintarFlechasMes(acentoEmpresa());
    mesAnterior_->setText(AppTexts::anterior(lang));
    mesSiguiente_->setText(AppTexts::siguiente(lang));
    mesTitulo_->setText(AppTexts::monthName(lang, mes_.month()) + QLatin1Char(' ') + QString::number(mes_.year()));
    for (int i = 0; i < kEstados.size(); ++i)
        estados_->button(i)->setText(etiquetaDe(lang, kEstados[i]));
    trabajadores_->setLabel(AppTexts::filtrarPorTrabajador(lang));
    aprobarDia_->setText(AppTexts::aprobarTodosLosPendientes(lang));
    aprobarMes_->setText(AppTexts::aprobarPendientesDelMes(lang));
    aprobarDiaNota_->setText(AppTexts::soloAprobaraPendientesDelDia(lang, dia_.toString(QStringLiteral("dd/MM/yyyy"))));
    const QLocale locale(lang);
    aprobarMesNota_->setText(AppTexts::soloAprobaraPendientesDe(
        lang, AppTexts::monthName(lang, mes_.month()) + QLatin1Char(' ') + QString::number(mes_.year())));
    dayTitle_->setText(locale.toString(dia_, QLocale::LongFormat));
    // The worker list keeps its choice.
    if (cargado_) {
        trabajadores_->clear();
        trabajadores_->addItem(AppTexts::todosLosTrabajadores(lang), QString());
        for (const TrabajadorModel& t : ctx_.trabajadores) {
            if (t.activo)
                trabajadores_->addItem(t.nombre, t.id);
        }
        trabajadores_->setCurrentValue(filtroTrabajador_);
    }
}

void GestionRegistrosScreen::ponerAspecto()
{
    const auto pal = palette();
    const QColor acento = acentoEmpresa();
    QPalette page = QWidget::palette();
    page.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(page);
    dayTitle_->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1").arg(pal.textPrimary.name()));
    const QString muted = QStringLiteral("font-size:12px;color:%1").arg(AppTheme::current().inputLabel.name());
    // The chosen chip is filled with the company's colour; the others are
    // clear, with the skin's border and a grey label.
    const QColor grisChip = AppTheme::current().dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
    const QString chipCss =
        QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;padding:5px 8px;color:%2;"
                       "background:transparent;font-size:12px;font-weight:500}"
                       "QPushButton:checked{background:%3;border-color:%3;color:white;font-weight:700}")
            .arg(AppTheme::css(pal.border), grisChip.name(), acento.name());
    // Set once on the row the five chips share: one parse for all of them.
    estados_->button(0)->parentWidget()->setStyleSheet(chipCss);
    for (auto* item : legend_->findChildren<LegendItem*>()) {
        const QString clave = item->objectName();
        item->setLabelColor(pal.textPrimary);
        item->setColor(clave == QLatin1String("aprobado")    ? kAprobado
                       : clave == QLatin1String("rechazado") ? kRechazado
                       : clave == QLatin1String("mezcla")    ? acento
                                                             : kPendiente);
    }
    QColor fondoPill = acento;
    fondoPill.setAlphaF(0.12f);
    const QString pill = QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:14px;"
                                        "padding:6px 12px;font-weight:600}")
                             .arg(AppTheme::css(fondoPill), acento.name());
    // Saturday and Sunday letters in red.
    const QColor gris = AppTheme::current().navUnselected;
    const QColor weekend(0xEF, 0x44, 0x44, 179);
    calendar_->setWeekdayColors({gris, gris, gris, gris, gris, weekend, weekend});
    mesAnterior_->setStyleSheet(pill);
    mesSiguiente_->setStyleSheet(pill);
    pintarFlechasMes(acento);
    mesTitulo_->setStyleSheet(QStringLiteral("font-size:16px;font-weight:700;color:%1").arg(pal.textPrimary.name()));
    aprobarDiaNota_->setStyleSheet(muted);
    aprobarMesNota_->setStyleSheet(muted);
    toggleCalendar_->setAccent(acento);
    // The chips' bar: a shade off the panel, so the row reads as one control.
    estadosBar_->setFill(pal.segmentBackground);
    // The day's button in the approvals' green with white, as the cards'
    // approve button; the month's label is the green made readable on the
    // panel, its border the green at 0.45.
    aprobarDia_->setGradient({kAprobado, kAprobado});
    aprobarDia_->setForeground(Qt::white);
    QColor borde = kAprobado;
    borde.setAlphaF(0.45f);
    aprobarMes_->setOutline(borde, 1.2);
    aprobarMes_->setForeground(AppTheme::readableText(kAprobado, AppTheme::current().card));
    ++contexto_.aspecto;
}

QColor GestionRegistrosScreen::acentoEmpresa() const
{
    // The company's colour where it has one.
    return ctx_.colorHex.isEmpty() ? QColor(palette().accent) : WelcomeScreen::hexToColor(ctx_.colorHex);
}

void GestionRegistrosScreen::pintarFlechasMes(const QColor& acento)
{
    // Drawn when the calendar opens: closed, nobody sees them.
    if (!toggleCalendar_->isOpen())
        return;
    // Chevrons point along the reading direction of the language shown.
    const Qt::LayoutDirection dir =
        QLocale(languageCode()).textDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    mesAnterior_->setIcon(AppIcons::icon(AppIcon::chevronLeft, 16, acento, dir));
    mesSiguiente_->setIcon(AppIcons::icon(AppIcon::chevronRight, 16, acento, dir));
    // The next pill's chevron sits after its word.
    mesSiguiente_->setLayoutDirection(dir == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
}

void GestionRegistrosScreen::actualizarPanel()
{
    const bool bulk = ctx_.permisos.canBulkApproveRecords && !filtroTrabajador_.isEmpty()
                      && (filtroEstado_ == QLatin1String("todos") || filtroEstado_ == QLatin1String("pendiente"));
    for (QWidget* w : {static_cast<QWidget*>(aprobarDia_), static_cast<QWidget*>(aprobarDiaNota_),
                       static_cast<QWidget*>(aprobarMes_), static_cast<QWidget*>(aprobarMesNota_)})
        w->setVisible(bulk);
    trabajadores_->setVisible(cargado_);
}

void GestionRegistrosScreen::fallo(const QString& titulo, const std::exception& e)
{
    const QString texto = userErrorText(e, languageCode());
    ToastService::show(this, titulo, texto, kRechazado, ToastService::defaultDuration, AppIcon::warning);
}

QCoro::Task<> GestionRegistrosScreen::cargar()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    // The day's records are asked for while the rights and workers load;
    // they show once both are here.
    const QDate pedido = dia_;
    QCoro::Task<> dia = escucharDia();
    try {
        RegistroReviewService::Contexto ctx = co_await review->cargarContexto(empresaId_);
        if (self) {
            ctx_ = std::move(ctx);
            trabajadorDeUid_ = RegistroReviewService::trabajadoresPorClave(ctx_.trabajadores);
            cargado_ = true;
            // Texts, colours and rows once, rather than the rows once for
            // each; the colours again only for a company colour of its own.
            ponerTextos();
            if (!ctx_.colorHex.isEmpty())
                ponerAspecto();
            actualizarPanel();
            mostrarFilas(true);
            if (listaRecibida_ && !errorLista_)
                diaRecibido();
        }
    } catch (const std::exception& e) {
        if (self) {
            cargado_ = true;
            sinContexto_ = true;
            // The day's list may have failed first and said so already.
            const bool avisado = errorLista_.has_value();
            errorLista_ = userErrorText(e, languageCode());
            mostrarFilas();
            if (!avisado)
                fallo(AppTexts::gestionRegistros(languageCode()), e);
        }
    }
    co_await dia;
    // Another day chosen while loading is listened to now.
    if (self && !sinContexto_ && dia_ != pedido)
        co_await escucharDia();
}

void GestionRegistrosScreen::diaRecibido()
{
    // The selected day's markers follow its live list; the other days of
    // the month are counted once it has painted.
    marcadoresDelDia();
    if (mesMarcado_ != mes_) {
        mesMarcado_ = mes_;
        QTimer::singleShot(0, this, [this] { async::reportingFailures(cargarMarcadores()); });
    }
}

QCoro::Task<> GestionRegistrosScreen::escucharDia()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    listener_.remove();
    listaRecibida_ = false;
    const QString fecha = dia_.toString(Qt::ISODate);
    try {
        // Named before the await: temporaries with captures inside a co_await
        // expression are not safe with this compiler. The rows show on a
        // turn of their own: the store hands them back together with the
        // rights and workers of a screen just opened, and building the cards
        // in sight in that turn as well would hold the screen a frame and more.
        RegistroReviewService::FilasListener onFilas = [self, fecha](const QList<RegistroReviewService::Fila>& filas) {
            if (!self || self->sinContexto_ || self->dia_.toString(Qt::ISODate) != fecha)
                return;
            self->llegadas_ = filas;
            self->fechaLlegadas_ = fecha;
            if (!self->llegadasTimer_->isActive())
                self->llegadasTimer_->start();
        };
        RegistroReviewService::ErrorListener onError = [self](const cloud::StoreError& e) {
            if (!self || self->sinContexto_)
                return;
            // Rows delivered before the failure are not shown after it.
            self->llegadas_.reset();
            self->llegadasTimer_->stop();
            self->errorLista_ =
                AppTexts::error(self->languageCode()) + QStringLiteral(": ") + userErrorText(e, self->languageCode());
            self->mostrarFilas();
            self->fallo(AppTexts::gestionRegistros(self->languageCode()), e);
        };
        cloud::ListenerRegistration reg = co_await review->escucharDia(empresaId_, fecha, onFilas, onError);
        if (!self) {
            reg.remove();
            co_return;
        }
        if (dia_.toString(Qt::ISODate) == fecha)
            listener_ = std::move(reg);
        else
            reg.remove();
    } catch (const std::exception& e) {
        // A failure to load the rights or workers is on the screen already.
        if (!self || sinContexto_)
            co_return;
        errorLista_ = userErrorText(e, languageCode());
        mostrarFilas();
        fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

void GestionRegistrosScreen::filasRecibidas()
{
    if (!llegadas_)
        return;
    QList<RegistroReviewService::Fila> filas = std::move(*llegadas_);
    llegadas_.reset();
    // Another day chosen since, or the rights failed meanwhile.
    if (sinContexto_ || dia_.toString(Qt::ISODate) != fechaLlegadas_)
        return;
    filas_ = std::move(filas);
    errorLista_.reset();
    listaRecibida_ = true;
    // Rows that come before the rights and workers wait for them.
    if (!cargado_)
        return;
    mostrarFilas();
    // The day's markers follow on the next turn: a busy day's rows in sight
    // take the whole of this one.
    if (!diaPendiente_) {
        diaPendiente_ = true;
        QTimer::singleShot(0, this, [this] {
            diaPendiente_ = false;
            // Rows of the day now shown, whichever day that is.
            if (listaRecibida_)
                diaRecibido();
        });
    }
}

QCoro::Task<> GestionRegistrosScreen::cargarMarcadores()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    const int y = mes_.year();
    const int m = mes_.month();
    mesMarcado_ = mes_;
    const int generation = ++generacionMarcas_;
    const QStringList claves = clavesTrabajador();
    try {
        RegistroReviewService::DiaListener onDia = [self, generation](const QString& fecha,
                                                                      const QHash<QString, int>& estados) {
            if (!self || generation != self->generacionMarcas_)
                return false;
            // The selected day is kept by its live list.
            if (fecha != self->dia_.toString(Qt::ISODate)) {
                if (estados.isEmpty())
                    self->estadosMes_.remove(fecha);
                else
                    self->estadosMes_.insert(fecha, estados);
                self->pintarMarcadores();
            }
            return true;
        };
        co_await review->estadosPorDia(empresaId_, y, m, onDia, claves);
    } catch (const std::exception& e) {
        if (self && generation == generacionMarcas_)
            fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

void GestionRegistrosScreen::marcadoresDelDia()
{
    const QStringList claves = clavesTrabajador();
    QHash<QString, int> estados;
    for (const auto& f : std::as_const(filas_)) {
        if (claves.isEmpty() || workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), claves))
            ++estados[f.estado];
    }
    const QString fecha = dia_.toString(Qt::ISODate);
    if (dia_.year() != mes_.year() || dia_.month() != mes_.month())
        return;  // the month shown is counted by its own load
    if (estados.isEmpty())
        estadosMes_.remove(fecha);
    else
        estadosMes_.insert(fecha, estados);
    pintarMarcadores();
}

void GestionRegistrosScreen::pintarMarcadores()
{
    QHash<QDate, QList<QColor>> markers;
    for (auto it = estadosMes_.cbegin(); it != estadosMes_.cend(); ++it) {
        const QList<QColor> marca = marcaDelDia(it.value());
        if (!marca.isEmpty())
            markers.insert(QDate::fromString(it.key(), Qt::ISODate), marca);
    }
    calendar_->setMarkers(markers);
}

void GestionRegistrosScreen::selectDay(const QDate& day)
{
    if (!day.isValid() || day == dia_)
        return;
    const QDate mes(day.year(), day.month(), 1);
    dia_ = day;
    calendar_->setSelectedDate(day);
    filas_.clear();
    if (mes != mes_) {
        // The old month's counts stop; the new month's load after its day.
        mes_ = mes;
        calendar_->setMonth(mes.year(), mes.month());
        ++generacionMarcas_;
        mesMarcado_ = QDate();
        estadosMes_.clear();
        pintarMarcadores();
    }
    retranslate();
    if (!cargado_ || errorLista_)
        return;
    async::reportingFailures(escucharDia());
}

void GestionRegistrosScreen::showMonth(const QDate& month)
{
    const QDate mes(month.year(), month.month(), 1);
    if (!mes.isValid() || mes == mes_)
        return;
    mes_ = mes;
    calendar_->setMonth(mes.year(), mes.month());
    retranslate();
    recargarMarcadores();
}

void GestionRegistrosScreen::selectWorker(const QString& workerId)
{
    const bool otro = workerId != filtroTrabajador_;
    filtroTrabajador_ = workerId;
    trabajadores_->setCurrentValue(workerId);
    actualizarPanel();
    mostrarFilas();
    if (otro)
        recargarMarcadores();
}

void GestionRegistrosScreen::recargarMarcadores()
{
    // A late answer for the month or worker shown before is dropped.
    ++generacionMarcas_;
    estadosMes_.clear();
    if (dia_.year() == mes_.year() && dia_.month() == mes_.month() && listaRecibida_)
        marcadoresDelDia();
    else
        pintarMarcadores();
    if (!cargado_ || errorLista_) {
        mesMarcado_ = QDate();
        return;
    }
    async::reportingFailures(cargarMarcadores());
}

QStringList GestionRegistrosScreen::clavesTrabajador() const
{
    if (filtroTrabajador_.isEmpty())
        return {};
    for (const TrabajadorModel& t : ctx_.trabajadores)
        if (t.id == filtroTrabajador_)
            return buildWorkerLookupKeys(t.id, t.uid);
    return buildWorkerLookupKeys(filtroTrabajador_, QString());
}

void GestionRegistrosScreen::mostrarFilas(bool todas)
{
    const QString lang = languageCode();
    contexto_.lang = lang;
    contexto_.texto = palette().textPrimary;
    contexto_.acento = acentoEmpresa();
    contexto_.puedeAprobar = ctx_.permisos.canApproveRecords;
    contexto_.puedeEditar = ctx_.permisos.canEditRecords;
    contexto_.conMapa = AppRoutes::has<MapaUbicacionAdminScreenArgs>();
    if (!contexto_.trabajador)
        contexto_.trabajador = [this](const QString& uid) { return trabajadorDe(uid); };
    if (errorLista_) {
        mostradas_.clear();
        list_->setRows({});
        empty_->setTitle(AppTexts::error(lang));
        empty_->setMessage(*errorLista_);
        empty_->show();
        return;
    }
    const QStringList keys = clavesTrabajador();
    // The list's rows are a copy of their own: whatever happens to the day's
    // rows, a card is never bound to a row the list does not know.
    QStringList ids;
    ids.reserve(filas_.size());
    if (filtroEstado_ == QLatin1String("todos") && filtroTrabajador_.isEmpty()) {
        // Every row shown: the day's rows are shared as they are rather than
        // copied one by one.
        mostradas_ = filas_;
        for (const RegistroReviewService::Fila& f : std::as_const(mostradas_))
            ids.append(f.id);
    } else {
        mostradas_.clear();
        mostradas_.reserve(filas_.size());
        for (const RegistroReviewService::Fila& f : std::as_const(filas_)) {
            // A record without a state shows as pending but is listed under
            // "todos" only: the filter is the stored state, as the approvals
            // read it.
            if (filtroEstado_ != QLatin1String("todos")
                && f.data.value(QStringLiteral("estado")).toString() != filtroEstado_)
                continue;
            if (!filtroTrabajador_.isEmpty()
                && !workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), keys))
                continue;
            mostradas_.append(f);
            ids.append(f.id);
        }
    }
    // Cards in sight keep their record and are brought up to date in place;
    // after a change of language or theme every row is measured again.
    list_->setRows(ids, todas);
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(AppTexts::pruebaConOtrosFiltros(lang));
    empty_->setVisible(ids.isEmpty() && (listaRecibida_ || !filas_.isEmpty()));
}

QCoro::Task<> GestionRegistrosScreen::aprobarRegistro(QString id, QString nombre, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const QString motivo = AppTexts::aprobarRegistro(lang);
        co_await service.aprobarRegistro(empresaId_, id, motivo, minimoHoras);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroAprobado(lang),
                           nombre + QStringLiteral(" • ") + dia_.toString(QStringLiteral("dd/MM/yyyy")), kAprobado);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::aprobarRegistro(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::rechazarRegistro(QString id, QString nombre, QString motivo)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        co_await service.rechazarRegistro(empresaId_, id, motivo);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroRechazado(lang),
                           nombre + QStringLiteral(" • ") + AppTexts::horasCanceladas(lang), kPendiente);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::rechazar(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::corregirHoras(QString id, QString nombre, QString entrada, QString salida,
                                                    QString notas, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const RegistroService::Horas horas =
            co_await service.corregirHoras(empresaId_, id, entrada, salida, notas, minimoHoras);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroEditado(lang),
                           nombre + QStringLiteral(" • ") + horasMin(horas.horasTrabajadas, lang), kEditado);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::editarRegistro(lang), e);
    }
}

QCoro::Task<> GestionRegistrosScreen::aprobarPendientes(bool todoElMes)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    const QString titulo =
        todoElMes ? AppTexts::aprobarPendientesDelMes(lang) : AppTexts::aprobarTodosLosPendientes(lang);
    const TrabajadorModel* worker = nullptr;
    for (const TrabajadorModel& t : ctx_.trabajadores)
        if (t.id == filtroTrabajador_)
            worker = &t;
    if (!worker)
        co_return;
    const QStringList keys = buildWorkerLookupKeys(worker->id, worker->uid);
    const QString nombre = worker->nombre.isEmpty() ? worker->id : worker->nombre;
    const QDate desde = todoElMes ? mes_ : dia_;
    const QDate hasta = todoElMes ? desde.addDays(desde.daysInMonth() - 1) : dia_;
    const QString fin = hasta.toString(Qt::ISODate);
    const QString inicio = desde.toString(Qt::ISODate);
    const QString periodo = AppTexts::monthName(lang, mes_.month()) + QLatin1Char(' ') + QString::number(mes_.year());
    // The count asked about is the count the approval will take: the same
    // query, the same rule.
    int pendientes = 0;
    try {
        RegistroService service;
        pendientes = co_await service.contarPendientesPorTrabajador(empresaId_, fin, inicio, keys);
    } catch (const std::exception& e) {
        if (self)
            fallo(titulo, e);
        co_return;
    }
    if (!self)
        co_return;
    if (pendientes == 0) {
        ToastService::show(this, titulo, AppTexts::sinPendientesAprobarSeleccionActual(lang), kPendiente,
                           ToastService::defaultDuration, AppIcon::info);
        co_return;
    }
    const QString mensaje = todoElMes ? AppTexts::confirmarAprobacionPendientesMes(lang, pendientes, nombre, periodo)
                                      : AppTexts::confirmarAprobacionMasiva(lang, pendientes, nombre);
    ConfirmDialog::Options pregunta;
    pregunta.title = titulo;
    pregunta.message = mensaje;
    pregunta.confirmText = titulo;
    pregunta.cancelText = AppTexts::cancelar(lang);
    const bool ok = co_await ConfirmDialog::ask(this, pregunta);
    if (!self || !ok)
        co_return;
    try {
        RegistroService service;
        const int aprobados = co_await service.aprobarPendientesPorTrabajador(empresaId_, fin, inicio, keys);
        if (!self)
            co_return;
        ToastService::show(this, titulo, AppTexts::registrosAprobadosEnBloque(lang, aprobados), kAprobado);
        // The selected day follows its live list; other days of the month
        // are counted again.
        if (todoElMes)
            recargarMarcadores();
    } catch (const std::exception& e) {
        if (self)
            fallo(titulo, e);
    }
}

QCoro::Task<> GestionRegistrosScreen::abrirDialogoMotivo(QString id, QString nombre)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    auto* dialog = new AppDialog(AppTexts::motivoRechazo(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::rechazar(lang), QStringLiteral("ok"), kRechazado}});
    auto* field = new AppTextField(AppTexts::motivoRechazo(lang), dialog);
    field->setPlaceholder(AppTexts::escribeMotivo(lang));
    dialog->setBody(field);
    auto motivo = std::make_shared<QString>();
    connect(field, &AppTextField::textChanged, dialog, [motivo](const QString& t) { *motivo = t; });
    connect(field, &AppTextField::submitted, dialog, &AppDialog::submit);
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (!self || result.toString() != QLatin1String("ok"))
        co_return;
    const QString texto = motivo->trimmed();
    co_await rechazarRegistro(id, nombre, texto);
}

QCoro::Task<> GestionRegistrosScreen::abrirDialogoHoras(QString id, QVariantMap data, QString nombre,
                                                        double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    auto* dialog = new AppDialog(AppTexts::editarRegistro(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::guardarCambios(lang), QStringLiteral("ok"), kEditado}});
    auto* body = new QWidget(dialog);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    auto valores = std::make_shared<QStringList>(QStringList{data.value(QStringLiteral("horaEntrada")).toString(),
                                                             data.value(QStringLiteral("horaSalida")).toString(),
                                                             data.value(QStringLiteral("notas")).toString()});
    const QStringList labels{AppTexts::entrada(lang), AppTexts::salida2(lang), AppTexts::notasJustificacion(lang)};
    QList<AppTextField*> fields;
    for (int i = 0; i < 3; ++i) {
        auto* f = new AppTextField(labels[i], body);
        f->setObjectName(
            QStringList{QStringLiteral("horaEntrada"), QStringLiteral("horaSalida"), QStringLiteral("notas")}[i]);
        f->setText(valores->at(i));
        if (i < 2)
            f->setPlaceholder(QStringLiteral("HH:mm"));
        connect(f, &AppTextField::textChanged, body, [valores, i, f](const QString& t) {
            (*valores)[i] = t;
            f->clearError();
        });
        connect(f, &AppTextField::submitted, dialog, &AppDialog::submit);
        v->addWidget(f);
        fields << f;
    }
    dialog->setBody(body);
    // Times that give no worked time keep the dialog open with the reason
    // under them, so what was typed is not lost.
    dialog->setCheck([valores, entrada = fields.at(0), salida = fields.at(1), lang] {
        const std::optional<double> horas =
            RegistroService::calcularHorasReales(valores->at(0).trimmed(), valores->at(1).trimmed());
        if (horas && *horas > 0)
            return true;
        // The reason under the time that is wrong: a time that is no time
        // ("25:99") is its own field's; an exit not after the entry is the
        // exit's.
        const bool entradaValida = RegistroService::normalizarHora(valores->at(0)).has_value();
        const bool salidaValida = RegistroService::normalizarHora(valores->at(1)).has_value();
        if (!entradaValida)
            entrada->setError(AppTexts::revisaHoraEntradaSalida(lang));
        if (!salidaValida || entradaValida)
            salida->setError(AppTexts::revisaHoraEntradaSalida(lang));
        return false;
    });
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (!self || result.toString() != QLatin1String("ok"))
        co_return;
    const QString entrada = valores->at(0).trimmed();
    const QString salida = valores->at(1).trimmed();
    const QString notas = valores->at(2).trimmed();
    co_await corregirHoras(id, nombre, entrada, salida, notas, minimoHoras);
}

KALVENTO_ROUTE(GestionRegistrosScreenArgs,
               [](const GestionRegistrosScreenArgs& args) { return new GestionRegistrosScreen(args); });

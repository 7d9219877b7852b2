#include "screens/records/gestion_registros_screen.h"

#include "screens/records/registro_card.h"
#include "screens/records/registro_colores.h"
#include "screens/records/registros_lista.h"
#include "screens/records/registros_panel.h"

#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "platform/clock/clock.h"
#include "platform/threads/background_release.h"
#include "responsive/responsive_size.h"
#include "screens/maps/mapa_ubicacion_admin_screen_args.h"
#include "screens/onboarding/welcome_screen.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "utils/store_failure_text.h"
#include "utils/worker_identity.h"
#include "widgets/app_bar.h"
#include "widgets/app_icons.h"
#include "widgets/toast_service.h"
#include "widgets/toggle_card.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include <utility>

// The screen's frame, its look and its filters. Its loading lives in
// gestion_registros_carga.cpp, what the cards and the panel ask of a record
// in gestion_registros_acciones.cpp.

GestionRegistrosScreen::GestionRegistrosScreen(const GestionRegistrosScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      empresa_(args.empresaId),
      empresaId_(args.empresaId.value()),
      empresaNombre_(args.empresaNombre),
      dia_(args.fecha && args.fecha->isValid() ? *args.fecha : platform::Clock::current().nowLocal().date()),
      mes_(dia_.year(), dia_.month(), 1)
{
    llegadasTimer_ = new QTimer(this);
    llegadasTimer_->setSingleShot(true);
    llegadasTimer_->setInterval(0);
    connect(llegadasTimer_, &QTimer::timeout, this, &GestionRegistrosScreen::filasRecibidas);
    // The rights are asked for before the page is built, so that the store
    // reads them, and then the day's rows, while the panel and the list are
    // made. Whatever they bring is shown on a later turn, once the page is
    // whole and sits in its navigator.
    QCoro::Task<RegistroReviewService::Apertura> abriendo = abrir();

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
    // The day's list settles its height over the turns after its first frame,
    // at the page's foot: the page repaints what that uncovers, not the panel
    // and the cards in sight again.
    body->setAttribute(Qt::WA_StaticContents);
    setAutoFillBackground(true);
    columns_ = new QBoxLayout(QBoxLayout::TopToBottom, body);
    columns_->setContentsMargins(16, 12, 16, 16);
    columns_->setSpacing(16);

    panel_ = new RegistrosPanel(mes_, dia_, body);
    connect(panel_->toggleCalendar(), &QAbstractButton::toggled, this,
            [this](bool abrir) { panel_->mostrarCalendario(abrir, languageCode(), acentoEmpresa()); });
    connect(panel_, &RegistrosPanel::mesPedido, this, [this](int delta) { showMonth(mes_.addMonths(delta)); });
    connect(panel_, &RegistrosPanel::diaElegido, this, &GestionRegistrosScreen::selectDay);
    connect(panel_, &RegistrosPanel::mesElegido, this, &GestionRegistrosScreen::showMonth);
    connect(panel_, &RegistrosPanel::estadoElegido, this, [this](const QString& estado) {
        filtroEstado_ = estado;
        actualizarPanel();
        mostrarFilas();
    });
    connect(panel_, &RegistrosPanel::trabajadorActivado, this, &GestionRegistrosScreen::selectWorker);
    connect(panel_, &RegistrosPanel::aprobarPendientesPedido, this,
            [this](bool todoElMes) { async::reportingFailures(aprobarPendientes(todoElMes)); });
    columns_->addWidget(panel_, 0, Qt::AlignTop);

    // The day's records.
    lista_ = new RegistrosLista(body);
    // The cards lie on the page's own colour: each look of a card is drawn
    // once and copied.
    lista_->setFondo(body);
    connect(lista_, &RegistrosLista::accion, this, &GestionRegistrosScreen::accionDeCard);
    columns_->addWidget(lista_, 1);

    ponerTextos();
    ponerAspecto();
    actualizarPanel();
    async::reportingFailures(cargar(std::move(abriendo)));
}

GestionRegistrosScreen::~GestionRegistrosScreen()
{
    listener_.remove();
    // A busy day is thousands of rows: leaving it does not spend a turn of
    // the event loop on freeing them.
    QList<RegistroReviewService::Fila> mostradas = lista_->soltarFilas();
    if (filas_.size() + mostradas.size() >= 1000)
        platform::releaseInBackground(
            [filas = std::exchange(filas_, {}), mostradas = std::exchange(mostradas, {})]() mutable {
                filas = {};
                mostradas = {};
            });
}

int GestionRegistrosScreen::cardCount() const
{
    return lista_->cardCount();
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
    if (escritorio != lista_->contexto().escritorio) {
        lista_->contexto().escritorio = escritorio;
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
    panel_->ponerTextos(lang, mes_, dia_, acentoEmpresa());
    lista_->ponerTitulo(QLocale(lang).toString(dia_, QLocale::LongFormat));
    // The worker list keeps its choice. Before the workers are read it
    // holds "all" alone: the panel has its whole height from the first
    // frame, and the workers' arrival moves nothing on the page.
    panel_->ponerTrabajadores(lang, ctx_.trabajadores, filtroTrabajador_);
}

void GestionRegistrosScreen::ponerAspecto()
{
    const auto pal = palette();
    const QColor acento = acentoEmpresa();
    QPalette page = QWidget::palette();
    page.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(page);
    lista_->ponerAspecto(pal.textPrimary);
    panel_->ponerAspecto(languageCode(), pal, acento);
    ++lista_->contexto().aspecto;
}

QColor GestionRegistrosScreen::acentoEmpresa() const
{
    // The company's colour where it has one.
    return ctx_.colorHex.isEmpty() ? QColor(palette().accent) : WelcomeScreen::hexToColor(ctx_.colorHex);
}

void GestionRegistrosScreen::actualizarPanel()
{
    const bool bulk = ctx_.permisos.canBulkApproveRecords && !filtroTrabajador_.isEmpty()
                      && (filtroEstado_ == QLatin1String("todos") || filtroEstado_ == QLatin1String("pendiente"));
    panel_->mostrarAcciones(bulk, !sinContexto_);
}

void GestionRegistrosScreen::fallo(const QString& titulo, const std::exception& e)
{
    const QString texto = userErrorText(e, languageCode());
    ToastService::show(this, titulo, texto, RegistroColores::rechazado, ToastService::defaultDuration,
                       AppIcon::warning);
}

void GestionRegistrosScreen::selectDay(const QDate& day)
{
    if (!day.isValid() || day == dia_)
        return;
    const QDate mes(day.year(), day.month(), 1);
    dia_ = day;
    panel_->setDiaSeleccionado(day);
    filas_.clear();
    if (mes != mes_) {
        // The old month's counts stop; the new month's load after its day.
        mes_ = mes;
        panel_->setMes(mes);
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
    panel_->setMes(mes);
    retranslate();
    recargarMarcadores();
}

void GestionRegistrosScreen::selectWorker(const QString& workerId)
{
    const bool otro = workerId != filtroTrabajador_;
    filtroTrabajador_ = workerId;
    panel_->setTrabajador(workerId);
    actualizarPanel();
    mostrarFilas();
    if (otro)
        recargarMarcadores();
}

void GestionRegistrosScreen::mostrarFilas(bool todas)
{
    const QString lang = languageCode();
    RegistroCard::Contexto& contexto = lista_->contexto();
    contexto.lang = lang;
    contexto.texto = palette().textPrimary;
    contexto.acento = acentoEmpresa();
    contexto.puedeAprobar = ctx_.permisos.canApproveRecords;
    contexto.puedeEditar = ctx_.permisos.canEditRecords;
    contexto.conMapa = AppRoutes::has<MapaUbicacionAdminScreenArgs>();
    if (!contexto.trabajador)
        contexto.trabajador = [this](const QString& uid) { return trabajadorDe(uid); };
    if (errorLista_) {
        lista_->mostrarError(AppTexts::error(lang), *errorLista_);
        return;
    }
    lista_->mostrar(filas_, filtroEstado_, filtroTrabajador_, clavesTrabajador(), todas, listaRecibida_, lang);
}

KALVENTO_ROUTE(GestionRegistrosScreenArgs,
               [](const GestionRegistrosScreenArgs& args) { return new GestionRegistrosScreen(args); });

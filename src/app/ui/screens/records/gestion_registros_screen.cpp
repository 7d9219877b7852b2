#include "screens/records/gestion_registros_screen.h"

#include "screens/records/registro_card.h"
#include "screens/records/registro_colores.h"
#include "screens/records/registro_dialogs.h"
#include "screens/records/registros_lista.h"
#include "screens/records/registros_panel.h"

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
#include "widgets/app_bar.h"
#include "widgets/app_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/toast_service.h"
#include "widgets/toggle_card.h"

#include "platform/store/store_error.h"
#include "platform/threads/background_release.h"
#include "utils/store_failure_text.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLocale>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include <utility>

namespace {

// A day's marker from its counts: one colour for the state that tells the
// day (approved or edited green, only rejected red, only pending amber), or
// the three colours of a day of mixed states, drawn as a gradient.
QList<QColor> marcaDelDia(const QHash<QString, int>& estados)
{
    int conRegistros = 0;
    for (const QString& e : RegistrosPanel::estados().mid(1))
        conRegistros += estados.value(e) > 0 ? 1 : 0;
    if (conRegistros == 0)
        return {};
    if (conRegistros > 1)
        return {RegistroColores::rechazado, RegistroColores::pendiente, RegistroColores::aprobado};
    if (estados.value(QStringLiteral("rechazado")) > 0)
        return {RegistroColores::rechazado};
    if (estados.value(QStringLiteral("pendiente")) > 0)
        return {RegistroColores::pendiente};
    return {RegistroColores::aprobado};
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
    connect(lista_, &RegistrosLista::accion, this, &GestionRegistrosScreen::accionDeCard);
    columns_->addWidget(lista_, 1);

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
            // Without the workers there is nothing to filter by.
            actualizarPanel();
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
    panel_->setMarcadores(markers);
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
                           nombre + QStringLiteral(" • ") + dia_.toString(QStringLiteral("dd/MM/yyyy")), RegistroColores::aprobado);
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
                           nombre + QStringLiteral(" • ") + AppTexts::horasCanceladas(lang), RegistroColores::pendiente);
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
                           nombre + QStringLiteral(" • ") + RegistroCard::horasMin(horas.horasTrabajadas, lang), RegistroColores::editado);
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
        ToastService::show(this, titulo, AppTexts::sinPendientesAprobarSeleccionActual(lang), RegistroColores::pendiente,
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
        ToastService::show(this, titulo, AppTexts::registrosAprobadosEnBloque(lang, aprobados), RegistroColores::aprobado);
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
    const std::optional<QString> motivo = co_await RegistroDialogs::pedirMotivoRechazo(nav, nombre, lang);
    if (!self || !motivo)
        co_return;
    co_await rechazarRegistro(id, nombre, *motivo);
}

QCoro::Task<> GestionRegistrosScreen::abrirDialogoHoras(QString id, QVariantMap data, QString nombre,
                                                        double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    const std::optional<RegistroDialogs::HorasCorregidas> horas =
        co_await RegistroDialogs::pedirHoras(nav, std::move(data), nombre, lang);
    if (!self || !horas)
        co_return;
    co_await corregirHoras(id, nombre, horas->entrada, horas->salida, horas->notas, minimoHoras);
}

KALVENTO_ROUTE(GestionRegistrosScreenArgs,
               [](const GestionRegistrosScreenArgs& args) { return new GestionRegistrosScreen(args); });

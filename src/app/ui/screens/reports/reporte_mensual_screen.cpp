/*
 * Loads one worker's hours for a payroll period and shows them as figures, chart and rows. Data
 * arrives in a fixed order: the company's id, then its document, then the report, because the
 * document's payroll cycle decides which period is calculated. Each stage leaves its outcome in
 * cargando_, reporte_ and contenidoListo_, and rebuildContent() draws from those fields, so they
 * must be set before it is called. A report is drawn in two passes, the figures first and the
 * chart and rows after a frame. Loads are coroutines that the screen may not outlive, so they
 * check a QPointer after waiting. PDF and mail are passed on to ReportDelivery, which asks for the
 * screen's current state through callbacks.
 */
#include "screens/reports/reporte_mensual_screen.h"

#include "async/report_failures.h"
#include "main/after_first_frame.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/reports/report_actions.h"
#include "screens/reports/report_body.h"
#include "screens/reports/report_chart.h"
#include "screens/reports/report_delivery.h"
#include "screens/reports/report_failure.h"
#include "screens/reports/report_figures.h"
#include "screens/reports/report_period_picker.h"
#include "screens/reports/report_record_row.h"
#include "screens/reports/report_summary_widgets.h"
#include "services/payroll/payroll_cycle_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include "platform/clock/clock.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <functional>

namespace {

const QColor kAvisoAmbar(0xF59E0B);

// Of the worker only the id, the uid and the company are read; name,
// category and photo of the PDF come from the worker document.
TrabajadorModel trabajadorDe(const ReporteMensualScreenArgs& args)
{
    // The company list ends up with one entry or none, and the constructor chooses its way of
    // loading by that. A missing account becomes an empty uid, which the loaders turn back into
    // "no value" before calling the service.
    TrabajadorModel t;
    t.id = args.trabajadorId.value();
    t.uid = args.trabajadorUid ? args.trabajadorUid->value() : QString();
    t.nombre = args.trabajadorNombre;
    if (args.empresaId)
        t.empresasAsignadas = {args.empresaId->value()};
    return t;
}
}  // namespace

// Builds the widgets first and starts loading last, since a load draws into body_, selector_ and
// figuras_ as soon as it runs.
ReporteMensualScreen::ReporteMensualScreen(const ReporteMensualScreenArgs& args, QWidget* parent)
    : AppScreen(parent),
      trabajador_(trabajadorDe(args)),
      empresa_(args.empresaId),
      embedded_(args.embedded),
      objetivo_(args.objetivoMensual)
{
    setObjectName(QStringLiteral("reporteMensualScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Taken once, in UTC. It picks the period only until periodo_ is set; after that the steps
    // work from periodo_.
    fechaSeleccionada_ = platform::Clock::current().nowUtc();
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(!embedded_);
    auto* globe = bar_->addAction(AppIcon::globe, QString());
    globe->setObjectName(QStringLiteral("idiomaButton"));
    connect(globe, &AppIconButton::clicked, this, [this] { mostrarSelectorIdioma(); });
    root->addWidget(bar_);
    subtitle_ = new QLabel(this);
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setObjectName(QStringLiteral("reportSubtitle"));
    subtitle_->setContentsMargins(16, 0, 16, 4);
    root->addWidget(subtitle_);

    body_ = new ReportBody(this);
    root->addWidget(body_, 1);
    // The empty state's action goes one period back through the same call as the picker's step of
    // -1.
    connect(body_->vacio(), &EmptyState::actionTriggered, this, [this] { async::reportingFailures(cambiarPeriodo(-1)); });
    selector_ = body_->selector();
    connect(selector_, &ReportPeriodPicker::paso, this,
            [this](int delta) { async::reportingFailures(cambiarPeriodo(delta)); });
    acciones_ = body_->acciones();
    pdf_ = acciones_->pdf();
    email_ = acciones_->email();
    connect(pdf_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(exportarPDF()); });
    connect(email_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(enviarEmailAdmin()); });
    figuras_ = body_->figuras();
    // The callbacks are run when a delivery needs them, not now: the report, company and period
    // are still unset here and change with later loads.
    entrega_ = new ReportDelivery(
        this, acciones_,
        [this] {
            return ReportDelivery::Pedido{reporte_.has_value(), empresaId_,  trabajador_.id, emailAdmin_,
                                          periodo_,             periodoActual()};
        },
        [this] { return resumenPdf(); });

    // Both run before any load starts. There is no report yet, so they only set texts and colours
    // and do not rebuild the content.
    retranslate();
    applyTheme();

    // With a company the lookup is skipped; with only a worker id the company is searched for
    // first; with neither there is nothing to ask the service.
    if (!trabajador_.empresasAsignadas.isEmpty()) {
        empresaId_ = trabajador_.empresasAsignadas.first();
        async::reportingFailures(cargarDatosIniciales());
    } else if (!trabajador_.id.isEmpty()) {
        async::reportingFailures(resolverEmpresaYCargar());
    } else {
        // cargando_ starts as true, so without this the page would stay on its loading view.
        cargando_ = false;
        rebuildContent();
    }
}

// Finds the company of a worker who came without one, then goes on with the normal load. A lookup
// that throws is logged and ends like one that found nothing: encontrada stays empty and the empty
// state shows.
QCoro::Task<> ReporteMensualScreen::resolverEmpresaYCargar()
{
    // The screen can be closed while the call is pending. After each co_await, self has to be
    // tested before a member is touched.
    QPointer<ReporteMensualScreen> self(this);
    const auto servicio = servicio_;
    std::optional<QString> encontrada;
    try {
        const std::optional<QString> uid =
            trabajador_.uid.isEmpty() ? std::nullopt : std::optional<QString>(trabajador_.uid);
        encontrada = co_await servicio->resolverEmpresaId(trabajador_.id, uid, trabajador_.empresasAsignadas);
    } catch (...) {
        qCWarning(lcReporteMensual).noquote()
            << "Error cargando datos iniciales: " + ReportFailure::primeraLinea(std::current_exception());
    }
    if (!self)
        co_return;
    if (!encontrada) {
        // No company holds this worker: the empty state.
        cargando_ = false;
        rebuildContent();
        co_return;
    }
    empresaId_ = *encontrada;
    co_await cargarDatosIniciales();
}

QString ReporteMensualScreen::targetChipText(double billed, int objetivo, const QString& lang)
{
    return ReportSummary::targetChipText(billed, objetivo, lang);
}

QString ReporteMensualScreen::horasConMinutos(double horas, const QString& lang)
{
    return ReportSummary::horasConMinutos(horas, lang);
}

QString ReporteMensualScreen::advertenciaRegistros(int p, int r, const QString& lang)
{
    return ReportSummary::advertenciaRegistros(p, r, lang);
}

QColor ReporteMensualScreen::brandColor(const QVariant& colorHex)
{
    return ReportSummary::brandColor(colorHex);
}

QString ReporteMensualScreen::nombreArchivoPdf(const QString& fileName)
{
    return ReportDelivery::nombreArchivoPdf(fileName);
}

QString ReporteMensualScreen::estadoLabel(const QString& estado, const QString& lang)
{
    return ReportRecordRowCard::estadoLabel(estado, lang);
}

QList<QPair<int, QString>> ReporteMensualScreen::etiquetasEjeFechas(const QList<ReportRecordRow>& rows)
{
    return ReportChart::etiquetasEjeFechas(rows);
}

QString ReporteMensualScreen::horasDeFila(const ReportRecordRow& row, const QString& lang)
{
    return ReportRecordRowCard::horasDeFila(row, lang);
}

// Without a document only the id and empresaData_ change; colour, administrator's address and
// logos keep their earlier values. empresaData_ is also what periodoActual() reads the payroll
// cycle from, so this has to run before a first report is calculated.
void ReporteMensualScreen::setCompany(QString empresaId, std::optional<QVariantMap> empresaData)
{
    empresaId_ = std::move(empresaId);
    empresaData_ = std::move(empresaData);
    if (empresaData_) {
        empresaColor_ = brandColor(empresaData_->value(QStringLiteral("colorHex")));
        emailAdmin_ = empresaData_->value(QStringLiteral("emailAdmin")).toString();
        logoLightUrl_ = empresaData_->value(QStringLiteral("logoLightUrl")).toString();
        logoDarkUrl_ = empresaData_->value(QStringLiteral("logoDarkUrl")).toString();
    }
    // The company's colour on the buttons and figures.
    applyTheme();
}

// Nothing is loaded again. During a load only the number is stored, and the rebuild that ends the
// load uses it. The chart's target line does not depend on it.
void ReporteMensualScreen::setObjetivoMensual(int objetivoMensual)
{
    if (objetivoMensual == objetivo_)
        return;
    objetivo_ = objetivoMensual;
    if (reporte_ && !cargando_)
        rebuildContent();
}

// The period chosen or last calculated wins; otherwise it is worked out from the company's cycle
// and the opening date. The result is not stored, so a company document that arrives later still
// counts.
PayrollPeriod ReporteMensualScreen::periodoActual() const
{
    if (periodo_)
        return *periodo_;
    try {
        return PayrollCycleService::currentPeriod(empresaData_, fechaSeleccionada_);
    } catch (...) {
        // A malformed cycle still shows calendar months rather than nothing.
        return PayrollCycleService::currentPeriod(std::nullopt, fechaSeleccionada_);
    }
}

QCoro::Task<> ReporteMensualScreen::cargarDatosIniciales()
{
    QPointer<ReporteMensualScreen> self(this);
    const auto servicio = servicio_;
    // A copy, so that setCompany() below gets the same id the document was asked for, whatever
    // happens to the member during the wait.
    const QString id = empresaId_;
    std::optional<QVariantMap> data;
    try {
        data = co_await servicio->cargarEmpresa(id, trabajador_.id);
    } catch (...) {
        // Refused or unreadable: the empty state, and nothing else is read.
        qCWarning(lcReporteMensual).noquote()
            << "Error cargando datos iniciales: " + ReportFailure::primeraLinea(std::current_exception());
        // This handler may run after the screen is gone; the log line above uses no member, but
        // the state below does.
        if (self) {
            cargando_ = false;
            reporte_.reset();
            rebuildContent();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Must come before the report: cargarReporte() takes both the company id and the payroll cycle
    // from what this stores.
    setCompany(id, data);
    co_await cargarReporte();
}

// Calculates the report for periodoActual() and hands it to showReport(). Each way out with the
// screen still alive clears cargando_, or the loading view would never leave.
QCoro::Task<> ReporteMensualScreen::cargarReporte()
{
    QPointer<ReporteMensualScreen> self(this);
    const auto servicio = servicio_;
    // The previous report stays in reporte_ while the new one is calculated; cargando_ is what
    // keeps it off the screen.
    cargando_ = true;
    contenidoListo_ = false;
    rebuildContent();
    // Without a company the service is not called: any earlier report is dropped and the empty
    // state shows, with no message to the user.
    if (empresaId_.isEmpty()) {
        qCInfo(lcReporteMensual) << "No hay empresaId disponible para cargar el reporte";
        reporte_.reset();
        cargando_ = false;
        rebuildContent();
        co_return;
    }
    try {
        const PayrollPeriod period = periodoActual();
        // An empty uid is passed as no value, so the service can tell a worker without an account
        // from one with a key.
        std::optional<QString> workerUid;
        if (!trabajador_.uid.isEmpty())
            workerUid = trabajador_.uid;
        const WorkerMonthlyReportResult result =
            co_await servicio->calcularReporte(empresaData_, empresaId_, period, trabajador_.id, workerUid);
        if (!self)
            co_return;
        // Inside the try on purpose to the flow: an exception thrown while showing the report also
        // ends in the empty state and the message below.
        showReport(result);
    } catch (...) {
        const QString why = ReportFailure::primeraLinea(std::current_exception());
        qCWarning(lcReporteMensual).noquote() << "Error cargando reporte mensual: " + why;
        if (!self)
            co_return;
        cargando_ = false;
        reporte_.reset();
        rebuildContent();
        ReportFailure::mostrar(this, languageCode(), ReportFailure::texto(std::current_exception(), languageCode()));
    }
}

// Stores the result, draws the figures at once and schedules the second pass for the chart and the
// rows.
void ReporteMensualScreen::showReport(const WorkerMonthlyReportResult& result)
{
    // x is the record's index in registros, which ties a point back to its row. Records of 8, 6.5
    // and 0 hours give (0, 8), (1, 6.5), (2, 0), and the target line gives (0, 8), (1, 8), (2, 8).
    // A record without "horasTrabajadas" counts as 0.
    puntosHoras_.clear();
    puntosObjetivo_.clear();
    for (int i = 0; i < result.registros.size(); ++i) {
        puntosHoras_.append(QPointF(i, result.registros[i].value(QStringLiteral("horasTrabajadas")).toDouble()));
        puntosObjetivo_.append(QPointF(i, 8));
    }
    reporte_ = result;
    // From here periodoActual() returns the period the service really calculated, and the next
    // step starts from it.
    periodo_ = result.period;
    cargando_ = false;
    // Makes the rebuild stop at the placeholder. The callback below sets it to true and rebuilds
    // again.
    contenidoListo_ = false;
    rebuildContent();
    // Only the newest report's frame builds the heavy part.
    const int generation = ++generacion_;
    QPointer<ReporteMensualScreen> self(this);
    afterFirstFrame(
        body_->content(),
        [self, generation] {
            // If a second report is shown before the first one's callback runs, that callback
            // holds 1 while generacion_ is 2, and it leaves the work to the newer one.
            if (!self || generation != self->generacion_)
                return;
            self->contenidoListo_ = true;
            self->rebuildContent();
        },
        50);
    // Only administrators open the report on its own (the worker's is
    // embedded in his home): the notice speaks to them about the worker.
    if (!embedded_) {
        const QString warning = advertenciaRegistros(result.pendientes, result.rechazados, languageCode());
        if (!warning.isEmpty()) {
            if (auto* bar = SnackBarService::show(this, warning, kAvisoAmbar, std::chrono::seconds(5), true)) {
                bar->setIcon(AppIcon::info);
                bar->setCornerRadius(12);
            }
        }
    }
}

// The new period is stored before the load, so it stays when the load fails: after a failed step
// of -1, another -1 asks for the period two back from the start.
QCoro::Task<> ReporteMensualScreen::cambiarPeriodo(int delta)
{
    HapticService::lightImpact();
    periodo_ = PayrollCycleService::stepPeriod(periodoActual(), delta);
    co_await cargarReporte();
}

QCoro::Task<> ReporteMensualScreen::exportarPDF()
{
    return entrega_->exportarPDF();
}

QCoro::Task<> ReporteMensualScreen::enviarEmailAdmin()
{
    return entrega_->enviarEmailAdmin();
}

// Needs a report, since reporte_ is read here without a test. The first field of the Pedido given
// to ReportDelivery says whether there is one.
PdfPreviewSummary ReporteMensualScreen::resumenPdf() const
{
    PdfPreviewSummary summary;
    summary.reporte = reporte_->toScreenReportMap();
    summary.objetivoMensual = objetivo_;
    summary.brandColor = empresaColor_;
    summary.skin = appearance().skin().skin();
    summary.palette = palette();
    summary.isDark = isDark();
    summary.logoLightUrl = logoLightUrl_;
    summary.logoDarkUrl = logoDarkUrl_;
    return summary;
}

LanguageSheet* ReporteMensualScreen::mostrarSelectorIdioma()
{
    LanguageSheetOptions options;
    options.badgeHeader = true;
    options.topRadius = 24;
    options.highlightCurrent = true;
    options.currentOnlyCloses = true;
    QPointer<ReporteMensualScreen> self(this);
    options.confirm = [self](QWidget*, const QString& code) {
        // The callback belongs to the sheet's options and may be run when the screen no longer
        // exists.
        if (!self)
            return;
        const QString now = self->languageCode();
        // The title is in the screen's language at that moment, while the flag and name are those
        // of the language picked.
        ToastService::show(self.data(), AppTexts::idioma(now),
                           LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                               + LanguageProvider::getNombreIdioma(code),
                           BrandColors::violet);
    };
    return LanguageSheet::open(this, std::move(options));
}

// Measures the whole window, not this widget, which may be only a part of it. A width of 1180
// gives four columns, 1179 gives two.
int ReporteMensualScreen::columnasParaAncho() const
{
    return window() && window()->width() >= kAnchoCuatroColumnas ? 4 : 2;
}

// columnas_ is 0 until figures have been drawn, so earlier resizes rebuild nothing. With figures
// on screen, going from 1200 to 1100 changes 4 to 2 and rebuilds; 1100 to 1000 does not.
void ReporteMensualScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // The tiles' grid follows the window across its threshold, not only
    // when the report is loaded again.
    if (columnas_ != 0 && columnasParaAncho() != columnas_)
        rebuildContent();
}

// Draws the page from the current fields alone, so it can be called after a change to any of them.
// Loading goes before empty, and empty before content.
void ReporteMensualScreen::rebuildContent()
{
    const QString lang = languageCode();
    if (cargando_) {
        body_->mostrar(ReportBody::cargando);
        return;
    }
    if (!reporte_) {
        body_->mostrar(ReportBody::vacia);
        return;
    }
    body_->mostrar(ReportBody::contenido);
    selector_->setPeriodo(periodo_ ? PayrollCycleService::periodLabel(*periodo_) : QString());

    // The figures below depend on the report, language and theme together.
    figuras_->vaciar();
    // The old chart went with the figures just cleared. chartView() gives null until the second
    // pass builds another, and stays null for a report without records.
    chart_ = nullptr;
    const AppSkinPalette pal = palette();
    const auto& r = *reporte_;
    const QList<QColor> grad =
        AppSkinTheme::premiumBrandGradient(empresaColor_, isDark(), pal, appearance().skin().skin());
    // Kept so that resizeEvent() can tell when the window has crossed the threshold since this
    // drawing.
    columnas_ = columnasParaAncho();
    // The card takes the gradient's first colour, or the company's own colour should the gradient
    // be empty.
    figuras_->mostrarCifras(r, objetivo_, empresaColor_, grad.value(0, empresaColor_), columnas_, lang, pal);
    if (!contenidoListo_) {
        // The chart and the rows come one frame later; a light card holds
        // their place so the figures above show at once.
        figuras_->mostrarEspera();
        return;
    }
    if (!r.registros.isEmpty())
        chart_ = figuras_->mostrarGrafico(lang, [this] { return buildChart(); });
    figuras_->mostrarFilas(r.registros, lang, [this](const ReportRecordRow& row) { return buildRow(row); });
}

// Called only with a report present. Colours, font and language are read now, which is why a
// change of theme or language rebuilds the content instead of updating the chart.
QWidget* ReporteMensualScreen::buildChart()
{
    ReportChart::Entrada entrada;
    entrada.rows = reporte_->registros;
    entrada.horas = puntosHoras_;
    entrada.objetivo = puntosObjetivo_;
    entrada.empresaColor = empresaColor_;
    entrada.skin = appearance().skin().skin();
    entrada.palette = palette();
    entrada.dark = isDark();
    entrada.font = font();
    entrada.lang = languageCode();
    // The hours line alone answers a pointer: its billed hours with one decimal.
    entrada.onHover = [this](const QPointF& point, bool state) {
        ReportChart::mostrarHorasDeFila(puntosHoras_, point, state, languageCode());
    };
    return ReportChart::build(entrada);
}

QWidget* ReporteMensualScreen::buildRow(const ReportRecordRow& row)
{
    std::function<void(const ReportRecordRow&)> abrirMapa;
    // When the map screen is not registered, abrirMapa stays an empty function, so the row is
    // built without a way to open it.
    if (AppRoutes::has<MapaUbicacionTrabajadorScreenArgs>())
        abrirMapa = [this](const ReportRecordRow& fila) { abrirMapaDe(fila); };
    return ReportRecordRowCard::build(row, languageCode(), palette(), figuras_, this, abrirMapa);
}

void ReporteMensualScreen::abrirMapaDe(const ReportRecordRow& row)
{
    HapticService::lightImpact();
    // The map's arguments need a typed company and worker id. If either is missing, the user gets
    // the map error message and no screen is pushed.
    const std::optional<WorkerId> trabajador = WorkerId::from(trabajador_.id);
    if (!empresa_ || !trabajador) {
        ReportFailure::mostrar(this, languageCode(), AppTexts::errorCargarMapa(languageCode()));
        return;
    }
    // The row's own key, else the worker's account: the record is stored
    // under one of them.
    const QString uid = row.value(QStringLiteral("workerUid")).toString();
    async::reportingFailures(AppRoutes::push(
        this, MapaUbicacionTrabajadorScreenArgs{.empresaId = *empresa_,
                                                .trabajadorId = *trabajador,
                                                .workerUid = WorkerKey(uid.isEmpty() ? trabajador_.uid : uid),
                                                .trabajadorNombre = trabajador_.nombre,
                                                .fecha = row.value(QStringLiteral("fecha")).toString(),
                                                .registro = MapaRegistroDetalle::fromRow(row)}));
}

void ReporteMensualScreen::retranslate()
{
    const QString lang = languageCode();
    bar_->setTitle(AppTexts::reporteMensual(lang));
    // The worker's own page speaks to him; anyone else's view says whose
    // report it is.
    subtitle_->setText(embedded_ || trabajador_.nombre.trimmed().isEmpty()
                           ? AppTexts::reviewPerformance(lang)
                           : AppTexts::rendimientoMensualDe(lang, trabajador_.nombre.trimmed()));
    // Found by the object name given in the constructor; if the two names differ, the button
    // silently keeps its empty label.
    if (auto* globe = bar_->findChild<AppIconButton*>(QStringLiteral("idiomaButton")))
        globe->setLabel(AppTexts::idioma(lang));
    body_->ponerTextos(lang);
    // During a load the report held is the previous one, and the rebuild at the end of the load
    // reads the new language anyway.
    if (reporte_ && !cargando_)
        rebuildContent();
}

// Also called by setCompany(), because the buttons take the company's colour. On the default skin
// the mail button has its own fixed blue; other skins use their highlight colour.
void ReporteMensualScreen::applyTheme()
{
    const QColor mail = appearance().skin().skin() == AppSkin::defaultSkin ? ReportActions::kAzulCorreo : palette().highlight;
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(isDark() ? 0x8E8E93 : 0x6B7280).name()));
    acciones_->ponerAspecto(empresaColor_, mail);
    if (reporte_ && !cargando_)
        rebuildContent();
}

// Defined here and not in the header, which only declares BrandButton: converting the pointer to
// its base needs the full class.
QAbstractButton* ReporteMensualScreen::pdfButton() const
{
    return pdf_;
}

QAbstractButton* ReporteMensualScreen::emailButton() const
{
    return email_;
}

// The factory creates the screen without a parent, so whoever calls it has to take ownership.
KALVENTO_ROUTE(ReporteMensualScreenArgs,
               [](const ReporteMensualScreenArgs& args) { return new ReporteMensualScreen(args); });

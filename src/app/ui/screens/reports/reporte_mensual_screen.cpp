#include "screens/reports/reporte_mensual_screen.h"

#include "async/report_failures.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/reports/pdf_preview_sheet.h"
#include "screens/reports/report_actions.h"
#include "screens/reports/report_chart.h"
#include "screens/reports/report_figures.h"
#include "screens/reports/report_period_picker.h"
#include "screens/reports/report_record_row.h"
#include "screens/reports/report_summary_widgets.h"

#include "appearance/app_skin_palette.h"
#include "errors/app_exception.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"

#include "main/after_first_frame.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "services/export_service.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/progress_spinner.h"
#include "widgets/snack_bar.h"
#include "widgets/toast_service.h"

#include "platform/clock/clock.h"
#include "utils/store_failure_text.h"

#include <QAbstractButton>
#include <QCursor>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cmath>
#include <functional>

Q_LOGGING_CATEGORY(lcReporteMensual, "ReporteMensualScreen")

namespace {

const QColor kReportBlue(0x3B82F6);
const QColor kReportAmber(0xF59E0B);
const QColor kReportRed(0xEF4444);

QString firstLine(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what()).section(QLatin1Char('\n'), 0, 0);
    } catch (...) {
        return AppTexts::error(AppearanceScope::current().languageCode());
    }
}

// A failure as a toast shows it, in the screen's language.
QString shownFailure(const std::exception_ptr& e, const QString& lang)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return userErrorText(ex, lang);
    } catch (...) {
        return AppTexts::errorInesperado(lang);
    }
}

}  // namespace

namespace {
// Of the worker only the id, the uid and the company are read; name,
// category and photo of the PDF come from the worker document.
TrabajadorModel trabajadorDe(const ReporteMensualScreenArgs& args)
{
    TrabajadorModel t;
    t.id = args.trabajadorId.value();
    t.uid = args.trabajadorUid ? args.trabajadorUid->value() : QString();
    t.nombre = args.trabajadorNombre;
    if (args.empresaId)
        t.empresasAsignadas = {args.empresaId->value()};
    return t;
}
}  // namespace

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

    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    loading_ = new QWidget(stack_);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addWidget(new ProgressSpinner(loading_, BrandColors::violet, 32, 3), 0, Qt::AlignCenter);
    stack_->addWidget(loading_);
    empty_ = new EmptyState(AppIcon::reportChart, QString(), QString(), stack_);
    stack_->addWidget(empty_);
    connect(empty_, &EmptyState::actionTriggered, this, [this] { async::reportingFailures(cambiarPeriodo(-1)); });

    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(16, 8, 16, 16);
    // The action row follows the width the content really gets (the scroll
    // area settles it after the window).
    content_->installEventFilter(this);
    contentLayout_->setSpacing(12);

    selector_ = new ReportPeriodPicker(content_);
    contentLayout_->addLayout(selector_->layout());
    connect(selector_, &ReportPeriodPicker::paso, this,
            [this](int delta) { async::reportingFailures(cambiarPeriodo(delta)); });

    acciones_ = new ReportActions(content_);
    pdf_ = acciones_->pdf();
    email_ = acciones_->email();
    contentLayout_->addLayout(acciones_->layout());
    connect(pdf_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(exportarPDF()); });
    connect(email_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(enviarEmailAdmin()); });

    figuras_ = new ReportFigures(content_);
    contentLayout_->addWidget(figuras_);
    contentLayout_->addStretch(1);
    scroll->setWidget(content_);
    stack_->addWidget(scroll);

    retranslate();
    applyTheme();

    if (!trabajador_.empresasAsignadas.isEmpty()) {
        empresaId_ = trabajador_.empresasAsignadas.first();
        async::reportingFailures(cargarDatosIniciales());
    } else if (!trabajador_.id.isEmpty()) {
        async::reportingFailures(resolverEmpresaYCargar());
    } else {
        cargando_ = false;
        rebuildContent();
    }
}

QCoro::Task<> ReporteMensualScreen::resolverEmpresaYCargar()
{
    QPointer<ReporteMensualScreen> self(this);
    const auto servicio = servicio_;
    std::optional<QString> encontrada;
    try {
        const std::optional<QString> uid =
            trabajador_.uid.isEmpty() ? std::nullopt : std::optional<QString>(trabajador_.uid);
        encontrada = co_await servicio->resolverEmpresaId(trabajador_.id, uid, trabajador_.empresasAsignadas);
    } catch (...) {
        qCWarning(lcReporteMensual).noquote()
            << "Error cargando datos iniciales: " + firstLine(std::current_exception());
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
    if (p >= 1 && r >= 1)
        return AppTexts::advertenciaAdminPendientesYRechazados(lang, p, r);
    if (p >= 1)
        return AppTexts::advertenciaAdminPendientes(lang, p);
    if (r >= 1)
        return AppTexts::advertenciaAdminRechazados(lang, r);
    return {};
}

QColor ReporteMensualScreen::brandColor(const QVariant& colorHex)
{
    const QColor fallback(0x6D39D9);
    if (colorHex.typeId() != QMetaType::QString)
        return fallback;
    QString hex = colorHex.toString().remove(QLatin1Char('#')).trimmed();
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.size() != 8)
        return fallback;
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    return ok ? QColor::fromRgba(argb) : fallback;
}

QString ReporteMensualScreen::nombreArchivoPdf(const QString& fileName)
{
    QString name = fileName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("reporte");
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    return name;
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

void ReporteMensualScreen::setObjetivoMensual(int objetivoMensual)
{
    if (objetivoMensual == objetivo_)
        return;
    objetivo_ = objetivoMensual;
    if (reporte_ && !cargando_)
        rebuildContent();
}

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
    const QString id = empresaId_;
    std::optional<QVariantMap> data;
    try {
        data = co_await servicio->cargarEmpresa(id, trabajador_.id);
    } catch (...) {
        // Refused or unreadable: the empty state, and nothing else is read.
        qCWarning(lcReporteMensual).noquote()
            << "Error cargando datos iniciales: " + firstLine(std::current_exception());
        if (self) {
            cargando_ = false;
            reporte_.reset();
            rebuildContent();
        }
        co_return;
    }
    if (!self)
        co_return;
    setCompany(id, data);
    co_await cargarReporte();
}

QCoro::Task<> ReporteMensualScreen::cargarReporte()
{
    QPointer<ReporteMensualScreen> self(this);
    const auto servicio = servicio_;
    cargando_ = true;
    contenidoListo_ = false;
    rebuildContent();
    if (empresaId_.isEmpty()) {
        qCInfo(lcReporteMensual) << "No hay empresaId disponible para cargar el reporte";
        reporte_.reset();
        cargando_ = false;
        rebuildContent();
        co_return;
    }
    try {
        const PayrollPeriod period = periodoActual();
        std::optional<QString> workerUid;
        if (!trabajador_.uid.isEmpty())
            workerUid = trabajador_.uid;
        const WorkerMonthlyReportResult result =
            co_await servicio->calcularReporte(empresaData_, empresaId_, period, trabajador_.id, workerUid);
        if (!self)
            co_return;
        showReport(result);
    } catch (...) {
        const QString why = firstLine(std::current_exception());
        qCWarning(lcReporteMensual).noquote() << "Error cargando reporte mensual: " + why;
        if (!self)
            co_return;
        cargando_ = false;
        reporte_.reset();
        rebuildContent();
        ToastService::show(this, AppTexts::error(languageCode()),
                           shownFailure(std::current_exception(), languageCode()), kReportRed,
                           ToastService::defaultDuration, AppIcon::warning);
    }
}

void ReporteMensualScreen::showReport(const WorkerMonthlyReportResult& result)
{
    puntosHoras_.clear();
    puntosObjetivo_.clear();
    for (int i = 0; i < result.registros.size(); ++i) {
        puntosHoras_.append(QPointF(i, result.registros[i].value(QStringLiteral("horasTrabajadas")).toDouble()));
        puntosObjetivo_.append(QPointF(i, 8));
    }
    reporte_ = result;
    periodo_ = result.period;
    cargando_ = false;
    contenidoListo_ = false;
    rebuildContent();
    // Only the newest report's frame builds the heavy part.
    const int generation = ++generacion_;
    QPointer<ReporteMensualScreen> self(this);
    afterFirstFrame(
        content_,
        [self, generation] {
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
            if (auto* bar = SnackBarService::show(this, warning, kReportAmber, std::chrono::seconds(5), true)) {
                bar->setIcon(AppIcon::info);
                bar->setCornerRadius(12);
            }
        }
    }
}

QCoro::Task<> ReporteMensualScreen::cambiarPeriodo(int delta)
{
    HapticService::lightImpact();
    periodo_ = PayrollCycleService::stepPeriod(periodoActual(), delta);
    co_await cargarReporte();
}

QCoro::Task<> ReporteMensualScreen::exportarPDF()
{
    if (!reporte_ || acciones_->generandoPdf())
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    acciones_->setGenerandoPdf(true, languageCode());
    HapticService::lightImpact();
    try {
        EmailService mailer;
        const IndividualReportAttachment a = co_await mailer.generarAdjuntoReporteIndividual(
            empresaId_, lang, trabajador_.id, std::nullopt, std::nullopt, periodo_);
        if (!self)
            co_return;
        acciones_->setGenerandoPdf(false, languageCode());
        Navigator* nav = navigator();
        if (!nav)
            co_return;
        const QString fileName = nombreArchivoPdf(a.fileName);
        PdfPreviewSummary summary;
        summary.reporte = reporte_->toScreenReportMap();
        summary.objetivoMensual = objetivo_;
        summary.brandColor = empresaColor_;
        summary.skin = appearance().skin().skin();
        summary.palette = palette();
        summary.isDark = isDark();
        summary.logoLightUrl = logoLightUrl_;
        summary.logoDarkUrl = logoDarkUrl_;
        const QVariant action = co_await nav->showBottomSheet(
            new PdfPreviewSheet(a.bytes, fileName, lang, std::move(summary)), PdfPreviewSheet::sheetOptions());
        if (!self)
            co_return;
        if (action.toInt() == PdfPreviewSheet::download) {
            // The sheet finishes closing before the system dialog opens.
            co_await QCoro::sleepFor(std::chrono::milliseconds(120));
            if (!self)
                co_return;
            try {
                co_await ExportService::guardarPDFEnDispositivo(a.bytes, fileName, this);
            } catch (...) {
                qCWarning(lcReporteMensual).noquote() << "PDF no guardado: " + firstLine(std::current_exception());
                if (self)
                    ToastService::show(this, AppTexts::error(languageCode()),
                                       shownFailure(std::current_exception(), languageCode()), kReportRed,
                                       ToastService::defaultDuration, AppIcon::warning);
            }
        } else if (action.toInt() == PdfPreviewSheet::sendAdmin) {
            co_await enviarEmailAdmin();
        }
    } catch (...) {
        qCWarning(lcReporteMensual).noquote() << "Error generando PDF: " + firstLine(std::current_exception());
        if (self) {
            acciones_->setGenerandoPdf(false, languageCode());
            ToastService::show(this, AppTexts::error(languageCode()), AppTexts::errorGenerarPdf(languageCode()),
                               kReportRed, ToastService::defaultDuration, AppIcon::warning);
        }
    }
}

QCoro::Task<> ReporteMensualScreen::enviarEmailAdmin()
{
    if (!reporte_ || acciones_->enviandoEmail())
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    acciones_->setEnviandoEmail(true, languageCode());
    HapticService::lightImpact();
    try {
        if (emailAdmin_.trimmed().isEmpty())
            throw AppException(&AppTexts::errorNoEmail);
        // The period on screen, not the calendar month its end falls in.
        const PayrollPeriod period = periodoActual();
        EmailService mailer;
        // The service addresses it to the company's administrator itself.
        const QString sentTo = co_await mailer.enviarReporteIndividual(period.endDate.year(), empresaId_, lang,
                                                                       period.endDate.month(), trabajador_.id, period);
        if (self)
            ToastService::show(this, AppTexts::reporteEnviado(lang), AppTexts::seHaEnviadoA(lang, sentTo), kReportBlue);
    } catch (...) {
        qCWarning(lcReporteMensual).noquote()
            << "Error enviando email del reporte: " + firstLine(std::current_exception());
        if (self)
            ToastService::show(this, AppTexts::error(languageCode()), shownFailure(std::current_exception(), lang),
                               kReportRed, ToastService::defaultDuration, AppIcon::warning);
    }
    if (self)
        acciones_->setEnviandoEmail(false, languageCode());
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
        if (!self)
            return;
        const QString now = self->languageCode();
        ToastService::show(self.data(), AppTexts::idioma(now),
                           LanguageProvider::getBanderaIdioma(code) + QLatin1Char(' ')
                               + LanguageProvider::getNombreIdioma(code),
                           BrandColors::violet);
    };
    return LanguageSheet::open(this, std::move(options));
}

int ReporteMensualScreen::columnasParaAncho() const
{
    return window() && window()->width() >= kAnchoCuatroColumnas ? 4 : 2;
}

void ReporteMensualScreen::ajustarAcciones()
{
    acciones_->ajustar(content_->width() - contentLayout_->contentsMargins().left()
                       - contentLayout_->contentsMargins().right());
}

bool ReporteMensualScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && event->type() == QEvent::Resize && acciones_)
        ajustarAcciones();
    return AppScreen::eventFilter(watched, event);
}

void ReporteMensualScreen::resizeEvent(QResizeEvent* event)
{
    AppScreen::resizeEvent(event);
    // The tiles' grid follows the window across its threshold, not only
    // when the report is loaded again.
    if (columnas_ != 0 && columnasParaAncho() != columnas_)
        rebuildContent();
}

void ReporteMensualScreen::rebuildContent()
{
    const QString lang = languageCode();
    if (cargando_) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (!reporte_) {
        stack_->setCurrentIndex(1);
        return;
    }
    stack_->setCurrentIndex(2);
    selector_->setPeriodo(periodo_ ? PayrollCycleService::periodLabel(*periodo_) : QString());

    // The figures below depend on the report, language and theme together.
    figuras_->vaciar();
    chart_ = nullptr;
    const AppSkinPalette pal = palette();
    const auto& r = *reporte_;
    const QList<QColor> grad =
        AppSkinTheme::premiumBrandGradient(empresaColor_, isDark(), pal, appearance().skin().skin());
    columnas_ = columnasParaAncho();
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
        const qsizetype row = std::llround(point.x());
        if (!state || row < 0 || row >= puntosHoras_.size()) {
            QToolTip::hideText();
            return;
        }
        // The nearest row's own hours, not a point of the drawn curve.
        const QString lang = languageCode();
        QToolTip::showText(QCursor::pos(), AppTexts::horasFacturadas(lang) + QLatin1Char('\n')
                                               + QString::number(puntosHoras_[row].y(), 'f', 1)
                                               + AppTexts::horaAbreviada(lang));
    };
    return ReportChart::build(entrada);
}

QWidget* ReporteMensualScreen::buildRow(const ReportRecordRow& row)
{
    std::function<void(const ReportRecordRow&)> abrirMapa;
    if (AppRoutes::has<MapaUbicacionTrabajadorScreenArgs>())
        abrirMapa = [this](const ReportRecordRow& fila) { abrirMapaDe(fila); };
    return ReportRecordRowCard::build(row, languageCode(), palette(), figuras_, this, abrirMapa);
}

void ReporteMensualScreen::abrirMapaDe(const ReportRecordRow& row)
{
    HapticService::lightImpact();
    const std::optional<WorkerId> trabajador = WorkerId::from(trabajador_.id);
    if (!empresa_ || !trabajador) {
        ToastService::show(this, AppTexts::error(languageCode()), AppTexts::errorCargarMapa(languageCode()),
                           kReportRed, ToastService::defaultDuration, AppIcon::warning);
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
    if (auto* globe = bar_->findChild<AppIconButton*>(QStringLiteral("idiomaButton")))
        globe->setLabel(AppTexts::idioma(lang));
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(AppTexts::seleccionaOtroMes(lang));
    empty_->setAction(AppTexts::verMesAnteriorBoton(lang));
    selector_->ponerTextos(lang);
    acciones_->ponerTextos(lang);
    ajustarAcciones();
    if (reporte_ && !cargando_)
        rebuildContent();
}

void ReporteMensualScreen::applyTheme()
{
    const QColor mail = appearance().skin().skin() == AppSkin::defaultSkin ? kReportBlue : palette().highlight;
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(isDark() ? 0x8E8E93 : 0x6B7280).name()));
    acciones_->ponerAspecto(empresaColor_, mail);
    if (reporte_ && !cargando_)
        rebuildContent();
}

QAbstractButton* ReporteMensualScreen::pdfButton() const
{
    return pdf_;
}

QAbstractButton* ReporteMensualScreen::emailButton() const
{
    return email_;
}

KALVENTO_ROUTE(ReporteMensualScreenArgs,
               [](const ReporteMensualScreenArgs& args) { return new ReporteMensualScreen(args); });

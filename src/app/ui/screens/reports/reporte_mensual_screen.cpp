#include "screens/reports/reporte_mensual_screen.h"

#include "async/report_failures.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/reports/pdf_preview_sheet.h"
#include "screens/reports/report_summary_widgets.h"

#include "appearance/app_skin_palette.h"
#include "errors/app_exception.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"

#include "main/after_first_frame.h"
#include "models/registro_model.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "services/export_service.h"
#include "theme/app_theme.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/charts/hours_chart.h"
#include "widgets/chip_button.h"
#include "widgets/empty_state.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/progress_spinner.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/clock/clock.h"
#include "utils/store_failure_text.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcReporteMensual, "ReporteMensualScreen")

namespace {

const QColor kReportBlue(0x3B82F6);
const QColor kReportGreen(0x22C55E);
const QColor kReportAmber(0xF59E0B);
const QColor kReportRed(0xEF4444);
// The weekly chart's card: room for the axis's hour labels at every width.
constexpr int kAltoGrafico = 220;

// A smooth line through the points that never overshoots them (monotone
// cubic), sampled finely enough to draw: the filled area below follows the
// same curve, and an 8-hour day next to a 0-hour one does not dip below 0.
QList<QPointF> curvaSuave(const QList<QPointF>& p, int samplesPerSegment = 12)
{
    const qsizetype n = p.size();
    if (n < 3)
        return p;
    QList<double> slope(n - 1), tangent(n);
    for (qsizetype i = 0; i + 1 < n; ++i)
        slope[i] = (p[i + 1].y() - p[i].y()) / (p[i + 1].x() - p[i].x());
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (qsizetype i = 1; i + 1 < n; ++i)
        tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0.0 : (slope[i - 1] + slope[i]) / 2;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (slope[i] == 0) {
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const double a = tangent[i] / slope[i], b = tangent[i + 1] / slope[i];
        const double h = a * a + b * b;
        if (h > 9) {
            const double t = 3 / std::sqrt(h);
            tangent[i] = t * a * slope[i];
            tangent[i + 1] = t * b * slope[i];
        }
    }
    QList<QPointF> out;
    out.reserve((n - 1) * samplesPerSegment + 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double dx = p[i + 1].x() - p[i].x();
        for (int k = 0; k < samplesPerSegment; ++k) {
            const double t = double(k) / samplesPerSegment;
            const double t2 = t * t, t3 = t2 * t;
            const double y = (2 * t3 - 3 * t2 + 1) * p[i].y() + (t3 - 2 * t2 + t) * dx * tangent[i]
                             + (-2 * t3 + 3 * t2) * p[i + 1].y() + (t3 - t2) * dx * tangent[i + 1];
            out.append(QPointF(p[i].x() + t * dx, y));
        }
    }
    out.append(p.last());
    return out;
}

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

    auto* periodRow = new QHBoxLayout;
    // Kit chevrons mirror in right to left, so "back" always points to the past.
    auto* prev = new AppIconButton(AppIcon::chevronLeft, QString(), content_);
    auto* next = new AppIconButton(AppIcon::chevronRight, QString(), content_);
    prev->setObjectName(QStringLiteral("periodoAnterior"));
    next->setObjectName(QStringLiteral("periodoSiguiente"));
    periodLabel_ = new QLabel(content_);
    periodLabel_->setTextFormat(Qt::PlainText);
    periodLabel_->setAlignment(Qt::AlignCenter);
    periodRow->addWidget(prev);
    periodRow->addWidget(periodLabel_, 1);
    periodRow->addWidget(next);
    contentLayout_->addLayout(periodRow);
    connect(prev, &AppIconButton::clicked, this, [this] { async::reportingFailures(cambiarPeriodo(-1)); });
    connect(next, &AppIconButton::clicked, this, [this] { async::reportingFailures(cambiarPeriodo(1)); });

    auto* actions = new QBoxLayout(QBoxLayout::LeftToRight);
    acciones_ = actions;
    pdf_ = new BrandButton(BrandButton::Style::gradient, content_);
    email_ = new BrandButton(BrandButton::Style::gradient, content_);
    pdf_->setIconGlyph(AppIcon::documentArrow);
    email_->setIconGlyph(AppIcon::envelope);
    for (auto* b : {pdf_, email_}) {
        b->setFixedButtonHeight(50);
        b->setHoverLift(true);
        b->setGlyphSize(20);
        actions->addWidget(b, 1);
    }
    contentLayout_->addLayout(actions);
    connect(pdf_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(exportarPDF()); });
    connect(email_, &QAbstractButton::clicked, this, [this] { async::reportingFailures(enviarEmailAdmin()); });

    dynamic_ = new QWidget(content_);
    new QVBoxLayout(dynamic_);
    dynamic_->layout()->setContentsMargins(0, 0, 0, 0);
    contentLayout_->addWidget(dynamic_);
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
    if (estado == QLatin1String("aprobado"))
        return AppTexts::estadoAprobado(lang);
    if (estado == QLatin1String("rechazado"))
        return AppTexts::estadoRechazado(lang);
    if (estado == QLatin1String("editado"))
        return AppTexts::estadoEditado(lang);
    return AppTexts::estadoPendiente(lang);
}

QList<QPair<int, QString>> ReporteMensualScreen::etiquetasEjeFechas(const QList<ReportRecordRow>& rows)
{
    QList<QPair<int, QString>> out;
    const int n = int(rows.size());
    if (n == 0)
        return out;
    const int step = (n + 3) / 4;
    const auto label = [&](int i) {
        const QString fecha = rows[i].value(QStringLiteral("fecha")).toString();
        return fecha.size() < 10 ? QString() : fecha.mid(8);
    };
    for (int i = 0; i < n; ++i)
        if (i % step == 0 || i == n - 1)
            out.append({i, label(i)});
    return out;
}

QString ReporteMensualScreen::horasDeFila(const ReportRecordRow& row, const QString& lang)
{
    if (!RegistroModel::cuentaEnResumenEstado(registroEstadoFromStored(row.value(QStringLiteral("estado")))))
        return QStringLiteral("0h");
    return horasConMinutos(row.value(QStringLiteral("horasTrabajadas")).toDouble(), lang);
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
    if (!reporte_ || generandoPDF_)
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    setBusy(pdf_, generandoPDF_ = true);
    HapticService::lightImpact();
    try {
        EmailService mailer;
        const IndividualReportAttachment a = co_await mailer.generarAdjuntoReporteIndividual(
            empresaId_, lang, trabajador_.id, std::nullopt, std::nullopt, periodo_);
        if (!self)
            co_return;
        setBusy(pdf_, generandoPDF_ = false);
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
            setBusy(pdf_, generandoPDF_ = false);
            ToastService::show(this, AppTexts::error(languageCode()), AppTexts::errorGenerarPdf(languageCode()),
                               kReportRed, ToastService::defaultDuration, AppIcon::warning);
        }
    }
}

QCoro::Task<> ReporteMensualScreen::enviarEmailAdmin()
{
    if (!reporte_ || enviandoEmail_)
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    setBusy(email_, enviandoEmail_ = true);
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
        setBusy(email_, enviandoEmail_ = false);
}

void ReporteMensualScreen::setBusy(BrandButton* button, bool busy)
{
    // A small spinner takes the label's place; the busy flag makes taps do
    // nothing meanwhile.
    auto* spinner = button->findChild<ProgressSpinner*>();
    if (busy && !spinner) {
        spinner = new ProgressSpinner(button, button->foreground(), 20, 2);
        auto* l = new QHBoxLayout(button);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }
    if (spinner)
        spinner->setVisible(busy);
    refreshButtons();
}

void ReporteMensualScreen::refreshButtons()
{
    const QString lang = languageCode();
    pdf_->setText(generandoPDF_ ? QString() : AppTexts::descargaPDF(lang));
    email_->setText(enviandoEmail_ ? QString() : AppTexts::enviarEmail(lang));
    pdf_->setIconGlyph(generandoPDF_ ? std::nullopt : std::optional(AppIcon::documentArrow));
    email_->setIconGlyph(enviandoEmail_ ? std::nullopt : std::optional(AppIcon::envelope));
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
    // Side by side while both labels fit whole, else one under the other
    // (a narrow window, a long translation).
    const int disponible =
        content_->width() - contentLayout_->contentsMargins().left() - contentLayout_->contentsMargins().right();
    // The two share the row equally: the wider label decides.
    const int necesario = 2 * std::max(pdf_->sizeHint().width(), email_->sizeHint().width()) + acciones_->spacing();
    const auto direccion = disponible > 0 && necesario > disponible ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (acciones_->direction() != direccion)
        acciones_->setDirection(direccion);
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
    periodLabel_->setText(periodo_ ? PayrollCycleService::periodLabel(*periodo_) : QString());

    // The figures below depend on the report, language and theme together.
    auto* old = dynamic_->layout();
    while (QLayoutItem* item = old->takeAt(0)) {
        // Out of the tree at once, so nothing finds or paints the old figures.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    chart_ = nullptr;
    auto* layout = static_cast<QVBoxLayout*>(old);
    const AppSkinPalette pal = palette();
    const auto& r = *reporte_;

    const QList<QColor> grad =
        AppSkinTheme::premiumBrandGradient(empresaColor_, isDark(), pal, appearance().skin().skin());
    layout->addWidget(
        ReportSummary::totalCard(r.totalHorasTrabajadas, objetivo_, lang, grad.value(0, empresaColor_), 0.3, dynamic_));

    auto* tiles = new QWidget(dynamic_);
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    const int columns = columnasParaAncho();
    columnas_ = columns;
    const struct {
        QString label, value;
        QColor color;
        const char* name;
    } metrics[] = {
        {AppTexts::horasEsperadas(lang), QString::number(objetivo_) + AppTexts::horaAbreviada(lang), kReportBlue,
         "tileEsperadas"},
        {AppTexts::horasFacturadas(lang), horasConMinutos(r.totalHorasTrabajadas, lang), empresaColor_,
         "tileFacturadas"},
        {AppTexts::horasReales(lang), horasConMinutos(r.totalHorasReales, lang), kReportGreen, "tileReales"},
        {AppTexts::fueraDeZona(lang), QString::number(r.fueraZona) + QLatin1Char(' ') + AppTexts::dias(lang),
         kReportAmber, "tileFueraZona"},
    };
    int i = 0;
    for (const auto& m : metrics) {
        grid->addWidget(ReportSummary::metricTile(m.label, m.value, m.color, QString::fromLatin1(m.name), false,
                                                  pal.border, QColor(), tiles),
                        i / columns, i % columns);
        ++i;
    }
    layout->addWidget(tiles);

    if (!contenidoListo_) {
        // The chart and the rows come one frame later; a light card holds
        // their place so the figures above show at once.
        auto* placeholder = new AppCard(dynamic_);
        placeholder->setObjectName(QStringLiteral("chartPlaceholder"));
        placeholder->setFixedHeight(72);
        placeholder->contentLayout()->addWidget(new ProgressSpinner(placeholder, BrandColors::violet, 20, 2), 0,
                                                Qt::AlignCenter);
        layout->addWidget(placeholder);
        return;
    }
    if (!r.registros.isEmpty()) {
        auto* chartTitle = new QLabel(AppTexts::weeklyBreakdown(lang), dynamic_);
        chartTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
        layout->addWidget(chartTitle);
        auto* chartCard = new AppCard(dynamic_);
        chartCard->setPadding(8);
        // Tall enough for the hour labels of the axis at every width: a
        // shorter card elides them to "…".
        chartCard->setFixedHeight(kAltoGrafico);
        chart_ = buildChart();
        chart_->setParent(chartCard);
        chartCard->contentLayout()->addWidget(chart_);
        layout->addWidget(chartCard);
    }

    auto* listTitle = new QLabel(AppTexts::registrosDelMesTexto(lang), dynamic_);
    listTitle->setObjectName(QStringLiteral("registrosTitle"));
    listTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
    layout->addWidget(listTitle);
    for (const ReportRecordRow& row : r.registros)
        layout->addWidget(buildRow(row));
}

QWidget* ReporteMensualScreen::buildChart()
{
    const QString lang = languageCode();
    const auto& rows = reporte_->registros;
    if (puntosHoras_.isEmpty()) {
        auto* none = new QLabel(AppTexts::sinDatos(lang));
        none->setObjectName(QStringLiteral("chartSinDatos"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(isDark() ? 0x8E8E93 : 0x6B7280).name()));
        return none;
    }
    const AppSkin skin = appearance().skin().skin();
    const AppSkinPalette pal = palette();
    QColor lineColor = BrandColors::violet;
    QColor targetColor = BrandColors::violet;
    targetColor.setAlphaF(0.32f);
    if (skin == AppSkin::titanium) {
        lineColor = AppSkinTheme::premiumBrandAccent(empresaColor_, pal, skin);
    } else if (skin == AppSkin::monochrome) {
        lineColor = isDark() ? QColor(Qt::white) : QColor(Qt::black);
        targetColor = isDark() ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 61);
    }

    // The newest record at the left: x is the row index.
    HoursChartSpec spec;
    spec.curve = curvaSuave(puntosHoras_);
    spec.points = puntosHoras_;
    spec.target = puntosObjetivo_;
    spec.lineColor = lineColor;
    spec.targetColor = targetColor;
    spec.labelFont = font();
    spec.labelFont.setPointSizeF(9);
    spec.labelColor = isDark() ? QColor(0x8E8E93) : QColor(0x6B7280);
    spec.hourUnit = AppTexts::horaAbreviada(languageCode());

    // Day of month under the first, the last and every ceil(n / 4)-th row.
    spec.xMax = std::max<qsizetype>(1, rows.size() - 1);
    // A lone record has no line to draw: its point stands in the middle,
    // under its one date, with the target line across the chart.
    if (puntosHoras_.size() == 1) {
        spec.xMin = -1;
        spec.xMax = 1;
        spec.target = {QPointF(-1, puntosObjetivo_.value(0).y()), QPointF(1, puntosObjetivo_.value(0).y())};
    }
    QSet<QString> used;
    for (const auto& [index, text] : etiquetasEjeFechas(rows)) {
        // Category names must be unique; two shifts on one day keep one text
        // each by an invisible suffix.
        QString unique = text;
        while (used.contains(unique))
            unique += QChar(0x200B);
        used.insert(unique);
        spec.xLabels.append({qreal(index), unique});
    }

    // The hours line alone answers a pointer: its billed hours with one decimal.
    spec.onHover = [this](const QPointF& point, bool state) {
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
    return createHoursChart(spec);
}

QWidget* ReporteMensualScreen::buildRow(const ReportRecordRow& row)
{
    const QString lang = languageCode();
    const AppSkinPalette pal = palette();
    const RegistroEstado estado = registroEstadoFromStored(row.value(QStringLiteral("estado")));
    auto* card = new AppCard(dynamic_);
    card->setObjectName(QStringLiteral("registroRow"));
    card->setPadding(12);
    QColor fill = pal.surfaceElevated;
    QColor chipColor = kReportGreen;
    AppIcon chipIcon = AppIcon::check;
    switch (estado) {
    case RegistroEstado::rechazado:
        fill = QColor(239, 68, 68, 13);
        chipColor = kReportRed;
        chipIcon = AppIcon::closeCircle;
        break;
    case RegistroEstado::pendiente:
        fill = QColor(245, 158, 11, 13);
        chipColor = kReportAmber;
        chipIcon = AppIcon::clock;
        break;
    case RegistroEstado::editado:
        chipColor = kReportBlue;
        chipIcon = AppIcon::edit;
        break;
    case RegistroEstado::aprobado:
        break;
    }
    card->setFill(fill);
    auto* h = new QHBoxLayout;
    h->setSpacing(12);
    card->contentLayout()->addLayout(h);

    const bool fuera = row.value(QStringLiteral("fueraDeZona")).toInt() == 1;
    // A record without a position was never shown to be inside the zone.
    const bool sinUbicacion = !fuera && row.value(QStringLiteral("sinUbicacion")).toInt() == 1;
    auto* badge = new QLabel(card);
    badge->setObjectName(fuera          ? QStringLiteral("badgeFueraZona")
                         : sinUbicacion ? QStringLiteral("badgeSinUbicacion")
                                        : QStringLiteral("badgeEnZona"));
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(fuera          ? AppIcon::pinOff
                                      : sinUbicacion ? AppIcon::pin
                                                     : AppIcon::check,
                                      18, Qt::white));
    const QColor badgeColor = fuera ? kReportRed : sinUbicacion ? kReportAmber : kReportGreen;
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(badgeColor.name()));
    badge->setToolTip(fuera ? AppTexts::fueraDeZona(lang) : sinUbicacion ? AppTexts::sinUbicacion(lang) : QString());
    badge->setAccessibleName(badge->toolTip());
    h->addWidget(badge, 0, Qt::AlignTop);

    const auto orDash = [](const QString& t) { return t.trimmed().isEmpty() ? QStringLiteral("--") : t; };
    auto* left = new QVBoxLayout;
    auto* date = new QLabel(orDash(row.value(QStringLiteral("fecha")).toString()), card);
    date->setTextFormat(Qt::PlainText);
    date->setObjectName(QStringLiteral("rowFecha"));
    date->setStyleSheet(QStringLiteral("font-weight: 700;"));
    // Isolated left to right: in Arabic the arrow still leads from entry to exit.
    auto* times =
        new QLabel(QChar(0x2066) + orDash(row.value(QStringLiteral("horaEntrada")).toString()) + QStringLiteral(" → ")
                       + orDash(row.value(QStringLiteral("horaSalida")).toString()) + QChar(0x2069),
                   card);
    times->setTextFormat(Qt::PlainText);
    times->setObjectName(QStringLiteral("rowHoras"));
    date->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    times->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    left->addWidget(date);
    left->addWidget(times);
    left->addStretch(1);
    h->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* hrs = new QLabel(horasDeFila(row, lang), card);
    hrs->setTextFormat(Qt::PlainText);
    hrs->setObjectName(QStringLiteral("rowTotal"));
    hrs->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    right->addWidget(hrs, 0, Qt::AlignTrailing);
    auto* chip = new StateChip(estadoLabel(registroEstadoName(estado), lang), StateChip::Tone::neutral, card);
    chip->setObjectName(QStringLiteral("rowEstado"));
    chip->setColor(chipColor);
    chip->setIcon(chipIcon);
    // The chip's text reads on the row as drawn: a faint tint over the page.
    const QColor tint(fill.red(), fill.green(), fill.blue());
    const QColor asDrawn = fill.alpha() == 255 ? fill : AppSkinTheme::lerp(pal.background, tint, fill.alphaF());
    chip->setBackdrop(asDrawn);
    right->addWidget(chip, 0, Qt::AlignTrailing);
    if (AppRoutes::has<MapaUbicacionTrabajadorScreenArgs>()) {
        auto* map = new ChipButton(AppIcon::map, kReportBlue, AppTexts::verMapa(lang), card);
        map->setObjectName(QStringLiteral("rowMapa"));
        map->setBackdrop(asDrawn);
        const QString uid = row.value(QStringLiteral("workerUid")).toString();
        connect(map, &QPushButton::clicked, this, [this, row, uid] {
            HapticService::lightImpact();
            const std::optional<WorkerId> trabajador = WorkerId::from(trabajador_.id);
            if (!empresa_ || !trabajador) {
                ToastService::show(this, AppTexts::error(languageCode()), AppTexts::errorCargarMapa(languageCode()),
                                   kReportRed, ToastService::defaultDuration, AppIcon::warning);
                return;
            }
            // The row's own key, else the worker's account: the record is
            // stored under one of them.
            async::reportingFailures(AppRoutes::push(
                this, MapaUbicacionTrabajadorScreenArgs{.empresaId = *empresa_,
                                                        .trabajadorId = *trabajador,
                                                        .workerUid = WorkerKey(uid.isEmpty() ? trabajador_.uid : uid),
                                                        .trabajadorNombre = trabajador_.nombre,
                                                        .fecha = row.value(QStringLiteral("fecha")).toString(),
                                                        .registro = MapaRegistroDetalle::fromRow(row)}));
        });
        right->addWidget(map, 0, Qt::AlignTrailing);
    }
    h->addLayout(right);
    return card;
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
    if (auto* prev = findChild<AppIconButton*>(QStringLiteral("periodoAnterior")))
        prev->setLabel(AppTexts::anterior(lang));
    if (auto* next = findChild<AppIconButton*>(QStringLiteral("periodoSiguiente")))
        next->setLabel(AppTexts::siguiente(lang));
    refreshButtons();
    ajustarAcciones();
    if (reporte_ && !cargando_)
        rebuildContent();
}

void ReporteMensualScreen::applyTheme()
{
    const QColor mail = appearance().skin().skin() == AppSkin::defaultSkin ? kReportBlue : palette().highlight;
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(isDark() ? 0x8E8E93 : 0x6B7280).name()));
    // A light company colour (or skin highlight) takes dark text, a mid one
    // is deepened until white reads on it.
    const AppTheme::ReadableFill pdfFill = AppTheme::readableFill(empresaColor_);
    const AppTheme::ReadableFill mailFill = AppTheme::readableFill(mail);
    pdf_->setGradient({pdfFill.fill, pdfFill.fill});
    pdf_->setForeground(pdfFill.text);
    email_->setGradient({mailFill.fill, mailFill.fill});
    email_->setForeground(mailFill.text);
    // The label's colour edges the fill and tints it under the pointer.
    for (auto* b : {pdf_, email_}) {
        QColor edge = b->foreground(), hover = b->foreground();
        edge.setAlphaF(0.22f);
        hover.setAlphaF(0.12f);
        b->setBorderColor(edge);
        b->setHoverColor(hover);
    }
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

#include "screens/reports/reporte_mensual_screen.h"

#include "screens/reports/pdf_preview_sheet.h"

#include "appearance/app_skin_palette.h"
#include "errors/app_exception.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"

#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "services/export_service.h"
#include "widgets/app_bar.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/empty_state.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/store/database.h"
#include "platform/store/snapshots.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcReporteMensual, "ReporteMensualScreen")

namespace {

const QColor kBlue(0x3B82F6);
const QColor kGreen(0x22C55E);
const QColor kAmber(0xF59E0B);
const QColor kRed(0xEF4444);

QString firstLine(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what()).section(QLatin1Char('\n'), 0, 0);
    } catch (...) {
        return QStringLiteral("Error");
    }
}

}  // namespace

ReporteMensualScreen::ReporteMensualScreen(TrabajadorModel trabajador, bool embedded, int objetivoMensual,
                                           QWidget* parent)
    : AppScreen(parent), trabajador_(std::move(trabajador)), embedded_(embedded), objetivo_(objetivoMensual)
{
    setObjectName(QStringLiteral("reporteMensualScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    bar_ = new AppBar(QString(), this);
    bar_->setBackVisible(!embedded_);
    root->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    root->addWidget(stack_, 1);
    loading_ = new QLabel(stack_);
    loading_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(loading_);
    empty_ = new EmptyState(AppIcon::reportChart, QString(), QString(), stack_);
    stack_->addWidget(empty_);
    connect(empty_, &EmptyState::actionTriggered, this, [this] { cambiarPeriodo(-1); });

    auto* scroll = new QScrollArea(stack_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(16, 8, 16, 16);
    contentLayout_->setSpacing(12);

    auto* periodRow = new QHBoxLayout;
    // Kit chevrons mirror in right to left, so "back" always points to the past.
    auto* prev = new AppIconButton(AppIcon::chevronLeft, QStringLiteral("Anterior"), content_);
    auto* next = new AppIconButton(AppIcon::chevronRight, QStringLiteral("Siguiente"), content_);
    prev->setObjectName(QStringLiteral("periodoAnterior"));
    next->setObjectName(QStringLiteral("periodoSiguiente"));
    periodLabel_ = new QLabel(content_);
    periodLabel_->setAlignment(Qt::AlignCenter);
    periodRow->addWidget(prev);
    periodRow->addWidget(periodLabel_, 1);
    periodRow->addWidget(next);
    contentLayout_->addLayout(periodRow);
    connect(prev, &AppIconButton::clicked, this, [this] { cambiarPeriodo(-1); });
    connect(next, &AppIconButton::clicked, this, [this] { cambiarPeriodo(1); });

    auto* actions = new QHBoxLayout;
    pdf_ = new QPushButton(content_);
    email_ = new QPushButton(content_);
    for (auto* b : {pdf_, email_}) {
        b->setMinimumHeight(50);
        actions->addWidget(b, 1);
    }
    contentLayout_->addLayout(actions);
    connect(pdf_, &QPushButton::clicked, this, [this] { exportarPDF(); });
    connect(email_, &QPushButton::clicked, this, [this] { enviarEmailAdmin(); });

    dynamic_ = new QWidget(content_);
    new QVBoxLayout(dynamic_);
    dynamic_->layout()->setContentsMargins(0, 0, 0, 0);
    contentLayout_->addWidget(dynamic_);
    contentLayout_->addStretch(1);
    scroll->setWidget(content_);
    stack_->addWidget(scroll);

    retranslate();
    applyTheme();

    if (!trabajador_.empresasAsignadas.isEmpty())
        empresaId_ = trabajador_.empresasAsignadas.first();
    if (!empresaId_.isEmpty())
        cargarDatosIniciales();
    else {
        cargando_ = false;
        rebuildContent();
    }
}

QString ReporteMensualScreen::targetChipText(double billed, int objetivo, const QString& lang)
{
    const double d = billed - objetivo;
    const QString sign = d >= 0 ? QStringLiteral("+") : QString();
    return sign + QString::number(d, 'f', 1) + AppTexts::horaAbreviada(lang) + QLatin1Char(' ')
           + (d >= 0 ? AppTexts::sobreObjetivo(lang) : AppTexts::bajoObjetivo(lang));
}

QString ReporteMensualScreen::horasConMinutos(double horas, const QString& lang)
{
    if (!(horas > 0))
        return QStringLiteral("0") + AppTexts::minutosAbreviado(lang);
    const qint64 m = std::llround(horas * 60.0);
    return AppTexts::horasYMinutos(lang, m / 60, m % 60);
}

QString ReporteMensualScreen::advertenciaRegistros(int p, int r)
{
    if (p >= 1 && r >= 1)
        return QStringLiteral("Tienes %1 registro(s) pendiente(s) de aprobar y %2 registro(s) rechazado(s). Solo se "
                              "muestran las horas aprobadas.")
            .arg(p)
            .arg(r);
    if (p >= 1)
        return QStringLiteral("Tienes %1 registro(s) pendiente(s) de aprobar. Solo se muestran las horas aprobadas.").arg(p);
    if (r >= 1)
        return QStringLiteral("Tienes %1 registro(s) rechazado(s). Estas horas no se han contabilizado. Contacta con tu "
                              "administrador.")
            .arg(r);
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
    const bool es = lang == QLatin1String("es");
    if (estado == QLatin1String("aprobado"))
        return es ? QStringLiteral("Aprobado") : QStringLiteral("Approved");
    if (estado == QLatin1String("rechazado"))
        return es ? QStringLiteral("Rechazado") : QStringLiteral("Rejected");
    if (estado == QLatin1String("editado"))
        return es ? QStringLiteral("Editado") : QStringLiteral("Edited");
    return es ? QStringLiteral("Pendiente") : QStringLiteral("Pending");
}

void ReporteMensualScreen::setCompany(QString empresaId, std::optional<QVariantMap> empresaData)
{
    empresaId_ = std::move(empresaId);
    empresaData_ = std::move(empresaData);
    if (empresaData_) {
        empresaColor_ = brandColor(empresaData_->value(QStringLiteral("colorHex")));
        emailAdmin_ = empresaData_->value(QStringLiteral("emailAdmin")).toString();
    }
}

PayrollPeriod ReporteMensualScreen::periodoActual() const
{
    if (periodo_)
        return *periodo_;
    try {
        return PayrollCycleService::currentPeriod(empresaData_, QDateTime::currentDateTimeUtc());
    } catch (...) {
        // A malformed cycle still shows calendar months rather than nothing.
        return PayrollCycleService::currentPeriod(std::nullopt, QDateTime::currentDateTimeUtc());
    }
}

QCoro::Task<> ReporteMensualScreen::cargarDatosIniciales()
{
    QPointer<ReporteMensualScreen> self(this);
    const QString id = empresaId_;
    std::optional<QVariantMap> data;
    try {
        const cloud::DocumentSnapshot doc =
            co_await cloud::Database::sharedInstance()->doc(QStringLiteral("empresas/") + id).get();
        if (doc.exists())
            data = doc.data();
    } catch (...) {
        qCWarning(lcReporteMensual).noquote() << "Error cargando datos iniciales: " + firstLine(std::current_exception());
    }
    if (!self)
        co_return;
    setCompany(id, data);
    applyTheme();
    co_await cargarReporte();
}

QCoro::Task<> ReporteMensualScreen::cargarReporte()
{
    QPointer<ReporteMensualScreen> self(this);
    cargando_ = true;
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
        const WorkerMonthlyReportResult result = co_await calc_.calculateWorkerReport(
            empresaData_, empresaId_, period, trabajador_.id,
            trabajador_.uid.isEmpty() ? std::nullopt : std::optional(trabajador_.uid));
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
        ToastService::show(this, QStringLiteral("Error"), AppTexts::error(languageCode()), kRed);
    }
}

void ReporteMensualScreen::showReport(const WorkerMonthlyReportResult& result)
{
    reporte_ = result;
    periodo_ = result.period;
    cargando_ = false;
    rebuildContent();
    if (!embedded_) {
        const QString warning = advertenciaRegistros(result.pendientes, result.rechazados);
        if (!warning.isEmpty())
            SnackBarService::show(this, warning, kAmber, std::chrono::seconds(5), true);
    }
}

QCoro::Task<> ReporteMensualScreen::cambiarPeriodo(int delta)
{
    periodo_ = PayrollCycleService::stepPeriod(periodoActual(), delta);
    co_await cargarReporte();
}

QCoro::Task<> ReporteMensualScreen::exportarPDF()
{
    if (!reporte_ || ocupado_)
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    ocupado_ = true;
    pdf_->setEnabled(false);
    try {
        EmailService mailer;
        const IndividualReportAttachment a =
            co_await mailer.generarAdjuntoReporteIndividual(empresaId_, lang, trabajador_.id, std::nullopt,
                                                            std::nullopt, periodo_);
        if (!self)
            co_return;
        ocupado_ = false;
        pdf_->setEnabled(true);
        Navigator* nav = navigator();
        if (!nav)
            co_return;
        const QString fileName = nombreArchivoPdf(a.fileName);
        const QVariant action = co_await nav->showBottomSheet(new PdfPreviewSheet(a.bytes, fileName, lang));
        if (!self)
            co_return;
        if (action.toInt() == PdfPreviewSheet::download) {
            try {
                co_await ExportService::guardarPDFEnDispositivo(a.bytes, fileName, this);
            } catch (...) {
                if (self)
                    ToastService::show(this, QStringLiteral("Error"), firstLine(std::current_exception()), kRed);
            }
        } else if (action.toInt() == PdfPreviewSheet::sendAdmin) {
            co_await enviarEmailAdmin();
        }
    } catch (...) {
        qCWarning(lcReporteMensual).noquote() << "Error generando PDF: " + firstLine(std::current_exception());
        if (self) {
            ocupado_ = false;
            pdf_->setEnabled(true);
            ToastService::show(this, QStringLiteral("Error"), firstLine(std::current_exception()), kRed);
        }
    }
}

QCoro::Task<> ReporteMensualScreen::enviarEmailAdmin()
{
    if (!reporte_ || ocupado_)
        co_return;
    QPointer<ReporteMensualScreen> self(this);
    const QString lang = languageCode();
    ocupado_ = true;
    email_->setEnabled(false);
    try {
        if (emailAdmin_.trimmed().isEmpty())
            throw AppException(AppTexts::errorNoEmail(lang));
        // The period on screen, not the calendar month its end falls in.
        const PayrollPeriod period = periodoActual();
        EmailService mailer;
        co_await mailer.enviarReporteIndividual(period.endDate.year(), emailAdmin_, empresaId_, lang,
                                                period.endDate.month(), trabajador_.id, period);
        if (self)
            ToastService::show(this, QStringLiteral("Reporte enviado"), QStringLiteral("Se ha enviado a ") + emailAdmin_,
                               kBlue);
    } catch (...) {
        qCWarning(lcReporteMensual).noquote() << "Error enviando email del reporte: " + firstLine(std::current_exception());
        if (self)
            ToastService::show(this, QStringLiteral("Error"), firstLine(std::current_exception()), kRed);
    }
    if (self) {
        ocupado_ = false;
        email_->setEnabled(true);
    }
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
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    chart_ = nullptr;
    auto* layout = static_cast<QVBoxLayout*>(old);
    const AppSkinPalette pal = palette();
    const auto& r = *reporte_;

    auto* total = new AppCard(dynamic_);
    total->setObjectName(QStringLiteral("totalCard"));
    const QList<QColor> grad = AppSkinTheme::premiumBrandGradient(empresaColor_, isDark(), pal, appearance().skin().skin());
    total->setFill(grad.value(0, empresaColor_));
    auto* totalTitle = new QLabel(AppTexts::totalWorkedHours(lang), total);
    auto* totalValue = new QLabel(horasConMinutos(r.totalHorasTrabajadas, lang), total);
    totalTitle->setStyleSheet(QStringLiteral("color: white;"));
    totalValue->setStyleSheet(QStringLiteral("color: white; font-size: 34px; font-weight: 800;"));
    const bool above = r.totalHorasTrabajadas - objetivo_ >= 0;
    // White text on a translucent pill stays readable on any brand colour.
    auto* chip = new QLabel(targetChipText(r.totalHorasTrabajadas, objetivo_, lang), total);
    chip->setObjectName(QStringLiteral("targetChip"));
    chip->setStyleSheet(QStringLiteral("color: white; font-weight: 700; padding: 4px 10px; border-radius: 10px; background: %1;")
                            .arg(above ? QStringLiteral("rgba(255,255,255,0.2)") : QStringLiteral("rgba(239,68,68,0.3)")));
    total->contentLayout()->addWidget(totalTitle);
    total->contentLayout()->addWidget(totalValue);
    total->contentLayout()->addWidget(chip, 0, Qt::AlignLeading);
    layout->addWidget(total);

    auto* tiles = new QWidget(dynamic_);
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    const int columns = window() && window()->width() >= 1180 ? 4 : 2;
    const struct {
        QString label, value;
        QColor color;
    } metrics[] = {
        {AppTexts::horasEsperadas(lang), QString::number(objetivo_) + AppTexts::horaAbreviada(lang), kBlue},
        {AppTexts::horasFacturadas(lang), horasConMinutos(r.totalHorasTrabajadas, lang), empresaColor_},
        {AppTexts::horasReales(lang), horasConMinutos(r.totalHorasReales, lang), kGreen},
        {AppTexts::fueraDeZona(lang), QString::number(r.fueraZona) + QLatin1Char(' ') + AppTexts::dias(lang), kAmber},
    };
    int i = 0;
    for (const auto& m : metrics) {
        auto* card = new AppCard(tiles);
        card->setBorder(pal.border);
        auto* l = new QLabel(m.label, card);
        auto* v = new QLabel(m.value, card);
        v->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; color: %1;").arg(m.color.name()));
        card->contentLayout()->addWidget(l);
        card->contentLayout()->addWidget(v);
        grid->addWidget(card, i / columns, i % columns);
        ++i;
    }
    layout->addWidget(tiles);

    auto* chartTitle = new QLabel(AppTexts::weeklyBreakdown(lang), dynamic_);
    chartTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
    layout->addWidget(chartTitle);
    auto* chartCard = new AppCard(dynamic_);
    chartCard->setMinimumHeight(columns == 4 ? 170 : 180);
    chart_ = buildChart();
    chart_->setParent(chartCard);
    chartCard->contentLayout()->addWidget(chart_);
    layout->addWidget(chartCard);

    if (!r.registros.isEmpty()) {
        auto* listTitle = new QLabel(AppTexts::registrosDelMesTexto(lang), dynamic_);
        listTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
        layout->addWidget(listTitle);
        for (const ReportRecordRow& row : r.registros)
            layout->addWidget(buildRow(row));
    }
}

QWidget* ReporteMensualScreen::buildChart()
{
    const QString lang = languageCode();
    const auto& rows = reporte_->registros;
    if (rows.isEmpty()) {
        auto* none = new QLabel(AppTexts::sinDatos(lang));
        none->setObjectName(QStringLiteral("chartSinDatos"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(isDark() ? 0x8E8E93 : 0x6B7280).name()));
        return none;
    }
    auto* hours = new QLineSeries;
    auto* target = new QLineSeries;
    double top = 8;
    for (int i = 0; i < rows.size(); ++i) {
        const double h = rows[i].value(QStringLiteral("horasTrabajadas")).toDouble();
        hours->append(i, h);
        target->append(i, 8);
        top = std::max(top, h);
    }
    QPen hp(empresaColor_, 3);
    hours->setPen(hp);
    hours->setPointsVisible(true);
    QPen tp(kBlue, 2, Qt::DashLine);
    target->setPen(tp);

    auto* chart = new QChart;
    chart->addSeries(hours);
    chart->addSeries(target);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* x = new QValueAxis;
    x->setRange(0, std::max<qsizetype>(1, rows.size() - 1));
    x->setLabelsVisible(false);
    x->setGridLineVisible(false);
    auto* y = new QValueAxis;
    // Whole hours in steps of four keep the 8-hour line on a grid line.
    const int yTop = int(std::ceil((top + 0.5) / 4.0)) * 4;
    y->setRange(0, yTop);
    y->setTickCount(yTop / 4 + 1);
    y->setLabelFormat(QStringLiteral("%d"));
    const QColor text = palette().textPrimary;
    y->setLabelsColor(text);
    y->setGridLineColor(palette().divider);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (auto* s : {hours, target}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("reportChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setMinimumHeight(150);
    return view;
}

QWidget* ReporteMensualScreen::buildRow(const ReportRecordRow& row)
{
    const QString lang = languageCode();
    const AppSkinPalette pal = palette();
    const QString estado = row.value(QStringLiteral("estado")).toString();
    auto* card = new AppCard(dynamic_);
    card->setObjectName(QStringLiteral("registroRow"));
    QColor fill = pal.surfaceElevated;
    StateChip::Tone tone = StateChip::Tone::success;
    if (estado == QLatin1String("rechazado")) {
        fill = QColor(239, 68, 68, 13);
        tone = StateChip::Tone::error;
    } else if (estado != QLatin1String("aprobado") && estado != QLatin1String("editado")) {
        fill = QColor(245, 158, 11, 13);
        tone = StateChip::Tone::warning;
    }
    card->setFill(fill);
    auto* h = new QHBoxLayout;
    card->contentLayout()->addLayout(h);
    const QDate day = QDate::fromString(row.value(QStringLiteral("fecha")).toString(), Qt::ISODate);
    auto* left = new QVBoxLayout;
    auto* date = new QLabel(day.isValid() ? PayrollCycleService::formatDate(day) : row.value(QStringLiteral("fecha")).toString(), card);
    date->setStyleSheet(QStringLiteral("font-weight: 700;"));
    const QString salida = row.value(QStringLiteral("horaSalida")).toString();
    auto* times = new QLabel(row.value(QStringLiteral("horaEntrada")).toString() + QStringLiteral(" – ")
                                 + (salida.isEmpty() ? QStringLiteral("--:--") : salida),
                             card);
    left->addWidget(date);
    left->addWidget(times);
    if (row.value(QStringLiteral("fueraDeZona")).toInt() == 1) {
        auto* out = new StateChip(AppTexts::fueraDeZona(lang), StateChip::Tone::warning, card);
        left->addWidget(out, 0, Qt::AlignLeading);
    }
    h->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    auto* hrs = new QLabel(horasConMinutos(row.value(QStringLiteral("horasTrabajadas")).toDouble(), lang), card);
    hrs->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    hrs->setAlignment(Qt::AlignTrailing);
    right->addWidget(hrs, 0, Qt::AlignTrailing);
    right->addWidget(new StateChip(estadoLabel(estado, lang), tone, card), 0, Qt::AlignTrailing);
    if (AppRoutes::has(QString::fromLatin1(Routes::mapaUbicacionTrabajador))) {
        auto* map = new QPushButton(AppTexts::verMapa(lang), card);
        map->setFlat(true);
        const QString uid = row.value(QStringLiteral("workerUid")).toString();
        connect(map, &QPushButton::clicked, this, [this, row, uid] {
            AppRoutes::push(this, QString::fromLatin1(Routes::mapaUbicacionTrabajador),
                            {{QStringLiteral("empresaId"), empresaId_},
                             {QStringLiteral("trabajadorId"), trabajador_.id},
                             {QStringLiteral("workerUid"), uid.isEmpty() ? trabajador_.uid : uid},
                             {QStringLiteral("fecha"), row.value(QStringLiteral("fecha")).toString()},
                             {QStringLiteral("registro"), row}});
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
    loading_->setText(QStringLiteral("…"));
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(AppTexts::seleccionaOtroMes(lang));
    empty_->setAction(AppTexts::verMesAnteriorBoton(lang));
    pdf_->setText(AppTexts::descargaPDF(lang));
    email_->setText(AppTexts::enviarEmail(lang));
    if (reporte_ && !cargando_)
        rebuildContent();
}

void ReporteMensualScreen::applyTheme()
{
    pdf_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 14px; font-weight: 700; }")
                            .arg(empresaColor_.name()));
    email_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 14px; font-weight: 700; }")
                              .arg(kBlue.name()));
    if (reporte_ && !cargando_)
        rebuildContent();
}

KALVENTO_ROUTE(Routes::reporteMensual, [](const QVariantMap& args) {
    TrabajadorModel t;
    t.id = args.value(QStringLiteral("trabajadorId")).toString();
    t.uid = args.value(QStringLiteral("trabajadorUid")).toString();
    t.nombre = args.value(QStringLiteral("trabajadorNombre")).toString();
    const QString empresa = args.value(QStringLiteral("empresaId")).toString();
    if (!empresa.isEmpty())
        t.empresasAsignadas = {empresa};
    return new ReporteMensualScreen(t, args.value(QStringLiteral("embedded")).toBool(),
                                    args.value(QStringLiteral("objetivoMensual"), 160).toInt());
});

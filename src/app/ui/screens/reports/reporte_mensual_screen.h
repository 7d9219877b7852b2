#pragma once

#include "navigation/app_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"

#include "models/trabajador_model.h"
#include "services/reports/reporte_mensual_service.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QVariantMap>

#include <memory>
#include <optional>

class AppBar;
class ReportBody;
class ReportDelivery;
struct PdfPreviewSummary;
class LanguageSheet;
class ReportActions;
class ReportFigures;
class ReportPeriodPicker;
class QLabel;
class BrandButton;
class QAbstractButton;
class StateChip;

// One worker's billed hours for one payroll period of the company: total
// against the expected hours, four tiles, the chart of hours per record and
// the records with their approval state; PDF preview, save and e-mail.
class ReporteMensualScreen : public AppScreen {
    Q_OBJECT
public:
    explicit ReporteMensualScreen(const ReporteMensualScreenArgs& args, QWidget* parent = nullptr);

    // "+12.5h sobre objetivo" / "-9.5h bajo objetivo".
    static QString targetChipText(double billed, int objetivo, const QString& lang);
    // "8h 30min", "45min", "0min".
    static QString horasConMinutos(double horas, const QString& lang);
    // The pending/rejected notice; empty when both are 0.
    // The notice an administrator gets about the worker's pending and
    // rejected records; empty when there are none.
    static QString advertenciaRegistros(int pendientes, int rechazados, const QString& lang);
    // The company's "colorHex" as a colour; anything unreadable gives the
    // default brand colour instead of failing the load.
    static QColor brandColor(const QVariant& colorHex);
    // The name proposed in the save dialog: always ending in ".pdf", so the
    // dialog's own replace question covers the file actually written.
    static QString nombreArchivoPdf(const QString& fileName);
    static QString estadoLabel(const QString& estado, const QString& lang);
    // The labels under the chart for `rows` (newest first): the day of month
    // at every ceil(n / 4)-th row and at the first and last one, by row index.
    static QList<QPair<int, QString>> etiquetasEjeFechas(const QList<ReportRecordRow>& rows);
    // The hours a row shows: its billed hours when its state counts in the
    // totals, else "0h".
    static QString horasDeFila(const ReportRecordRow& row, const QString& lang);

    // Shows `result` as the report on screen (the load ends here).
    void showReport(const WorkerMonthlyReportResult& result);
    void setCompany(QString empresaId, std::optional<QVariantMap> empresaData);
    // The expected hours changed where the screen is embedded: the report on
    // screen stays, only its target moves.
    void setObjetivoMensual(int objetivoMensual);
    int objetivoMensual() const
    {
        return objetivo_;
    }
    // Steps whole payroll periods and loads the report.
    QCoro::Task<> cambiarPeriodo(int delta);
    QCoro::Task<> cargarReporte();
    QCoro::Task<> exportarPDF();
    QCoro::Task<> enviarEmailAdmin();
    // The language sheet; returns it (for tests), none without a navigator.
    LanguageSheet* mostrarSelectorIdioma();

    std::optional<PayrollPeriod> periodo() const
    {
        return periodo_;
    }
    QWidget* chartView() const
    {
        return chart_;
    }
    const QList<QPointF>& puntosHoras() const
    {
        return puntosHoras_;
    }
    const QList<QPointF>& puntosObjetivo() const
    {
        return puntosObjetivo_;
    }
    bool isLoading() const
    {
        return cargando_;
    }
    bool isContentReady() const
    {
        return contenidoListo_;
    }
    QAbstractButton* pdfButton() const;
    QAbstractButton* emailButton() const;

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Four figure tiles in a row from this window width, two below it.
    static constexpr int kAnchoCuatroColumnas = 1180;
    int columnasParaAncho() const;
    QCoro::Task<> cargarDatosIniciales();
    QCoro::Task<> resolverEmpresaYCargar();
    void rebuildContent();
    QWidget* buildChart();
    QWidget* buildRow(const ReportRecordRow& row);
    // The map of the record on `row`.
    void abrirMapaDe(const ReportRecordRow& row);
    PayrollPeriod periodoActual() const;
    // What the PDF's preview sums up, as the screen shows it now.
    PdfPreviewSummary resumenPdf() const;

    TrabajadorModel trabajador_;
    // The company as it came in, handed on to the map.
    std::optional<CompanyId> empresa_;
    bool embedded_;
    int objetivo_;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<ReporteMensualService> servicio_ = std::make_shared<ReporteMensualService>();
    QString empresaId_;
    std::optional<QVariantMap> empresaData_;
    QString emailAdmin_;
    QString logoLightUrl_;
    QString logoDarkUrl_;
    QColor empresaColor_ = QColor(0x6D39D9);
    QDateTime fechaSeleccionada_;
    std::optional<PayrollPeriod> periodo_;
    std::optional<WorkerMonthlyReportResult> reporte_;
    QList<QPointF> puntosHoras_;
    QList<QPointF> puntosObjetivo_;
    bool cargando_ = true;
    // The chart and the rows may be built (one frame after a report shows).
    bool contenidoListo_ = false;
    int generacion_ = 0;

    AppBar* bar_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ReportBody* body_ = nullptr;
    // The period shown and its steps.
    ReportPeriodPicker* selector_ = nullptr;
    BrandButton* pdf_ = nullptr;
    BrandButton* email_ = nullptr;
    // The total, the tiles, the chart and the rows.
    ReportFigures* figuras_ = nullptr;
    QWidget* chart_ = nullptr;
    int columnas_ = 0;
    // The PDF and e-mail buttons and their row.
    ReportActions* acciones_ = nullptr;
    // The PDF and the mail on their way out.
    ReportDelivery* entrega_ = nullptr;
};

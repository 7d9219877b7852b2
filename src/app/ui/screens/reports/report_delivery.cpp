/*
 * Runs the two ways the report leaves the screen, as coroutines on the UI. Each asks pedido_ for
 * fresh data, returns early when there is no report or its own busy flag is up, raises that flag,
 * awaits a service and lowers the flag again. The screen can be destroyed during an await, and
 * this object is its child, so after a wait the code tests its local QPointer before it touches
 * the screen, the actions or a member. The PDF path can end in the mail path when the preview
 * sheet returns that choice.
 */
#include "screens/reports/report_delivery.h"

#include "errors/app_exception.h"
#include "navigation/app_screen.h"
#include "navigation/navigator.h"
#include "screens/reports/report_actions.h"
#include "screens/reports/report_failure.h"
#include "services/export_service.h"
#include "services/reports/email_service.h"
#include "texts/app_texts.h"
#include "widgets/haptic_service.h"
#include "widgets/toast_service.h"
#include "platform/async/timer_wait.h"

#include <utility>

ReportDelivery::ReportDelivery(AppScreen* screen, ReportActions* acciones, std::function<Pedido()> pedido,
                               std::function<PdfPreviewSummary()> resumen)
    : QObject(screen), screen_(screen), acciones_(acciones), pedido_(std::move(pedido)), resumen_(std::move(resumen))
{
}

QString ReportDelivery::nombreArchivoPdf(const QString& fileName)
{
    // A blank name becomes "reporte.pdf", " marzo " becomes "marzo.pdf", and "A.PDF" stays as it
    // is because the suffix test ignores case.
    QString name = fileName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("reporte");
    if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    return name;
}

QCoro::Task<> ReportDelivery::exportarPDF()
{
    const Pedido pedido = pedido_();
    if (!pedido.hayReporte || acciones_->generandoPdf())
        co_return;
    // Local copies live in the coroutine frame, so they stay readable when this object goes away
    // with the screen during an await.
    QPointer<AppScreen> self = screen_;
    ReportActions* acciones = acciones_;
    const QString lang = self->languageCode();
    acciones->setGenerandoPdf(true, self->languageCode());
    HapticService::lightImpact();
    try {
        EmailService mailer;
        const IndividualReportAttachment a = co_await mailer.generarAdjuntoReporteIndividual(
            pedido.empresaId, lang, pedido.trabajadorId, std::nullopt, std::nullopt, pedido.periodo);
        if (!self)
            co_return;
        // Lowered before the sheet opens: the busy state covers making the PDF, not the time a
        // person spends looking at it.
        acciones->setGenerandoPdf(false, self->languageCode());
        Navigator* nav = self->navigator();
        if (!nav)
            co_return;
        const QString fileName = nombreArchivoPdf(a.fileName);
        // Asked for only after the PDF is made, and after the check on self, since resumen_ is a
        // member.
        PdfPreviewSummary summary = resumen_();
        const QVariant action = co_await nav->showBottomSheet(
            new PdfPreviewSheet(a.bytes, fileName, lang, std::move(summary)), PdfPreviewSheet::sheetOptions());
        if (!self)
            co_return;
        // Any result other than the two tested here ends the export with nothing saved or mailed.
        if (action.toInt() == PdfPreviewSheet::download) {
            // The sheet finishes closing before the system dialog opens.
            co_await async::sleepFor(std::chrono::milliseconds(120));
            if (!self)
                co_return;
            // Its own try keeps a failed save out of the outer handler, which would tell the user
            // that the PDF could not be made.
            try {
                co_await ExportService::guardarPDFEnDispositivo(a.bytes, fileName, self);
            } catch (...) {
                qCWarning(lcReporteMensual).noquote()
                    << "PDF no guardado: " + ReportFailure::primeraLinea(std::current_exception());
                if (self)
                    ReportFailure::mostrar(self, self->languageCode(),
                                           ReportFailure::texto(std::current_exception(), self->languageCode()));
            }
        } else if (action.toInt() == PdfPreviewSheet::sendAdmin) {
            // This asks pedido_ again, so the mail takes the period on screen at this moment and
            // not the one captured at the top.
            co_await enviarEmailAdmin();
        }
    } catch (...) {
        qCWarning(lcReporteMensual).noquote()
            << "Error generando PDF: " + ReportFailure::primeraLinea(std::current_exception());
        if (self) {
            // Needed when making the PDF threw, as the flag is then still up; after a failure in
            // the sheet it is already down.
            acciones->setGenerandoPdf(false, self->languageCode());
            ReportFailure::mostrar(self, self->languageCode(), AppTexts::errorGenerarPdf(self->languageCode()));
        }
    }
}

QCoro::Task<> ReportDelivery::enviarEmailAdmin()
{
    const Pedido pedido = pedido_();
    if (!pedido.hayReporte || acciones_->enviandoEmail())
        co_return;
    QPointer<AppScreen> self = screen_;
    ReportActions* acciones = acciones_;
    const QString lang = self->languageCode();
    acciones->setEnviandoEmail(true, self->languageCode());
    HapticService::lightImpact();
    try {
        // Thrown inside the try, so a missing address is logged, shown and followed by lowering
        // the flag just like a failed send.
        if (pedido.emailAdmin.trimmed().isEmpty())
            throw AppException(&AppTexts::errorNoEmail);
        // The period on screen, not the calendar month its end falls in.
        const PayrollPeriod period = pedido.periodoActual;
        EmailService mailer;
        // The service addresses it to the company's administrator itself.
        const QString sentTo = co_await mailer.enviarReporteIndividual(period.endDate.year(), pedido.empresaId, lang,
                                                                       period.endDate.month(), pedido.trabajadorId,
                                                                       period);
        if (self)
            ToastService::show(self, AppTexts::reporteEnviado(lang), AppTexts::seHaEnviadoA(lang, sentTo), ReportActions::kAzulCorreo);
    } catch (...) {
        qCWarning(lcReporteMensual).noquote()
            << "Error enviando email del reporte: " + ReportFailure::primeraLinea(std::current_exception());
        if (self)
            ReportFailure::mostrar(self, self->languageCode(), ReportFailure::texto(std::current_exception(), lang));
    }
    // Sits after the handlers, so success and failure both pass here and the button does not stay
    // busy.
    if (self)
        acciones->setEnviandoEmail(false, self->languageCode());
}

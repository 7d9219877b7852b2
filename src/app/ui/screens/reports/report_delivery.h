#pragma once

#include "screens/reports/pdf_preview_sheet.h"
#include "services/payroll/payroll_cycle_service.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppScreen;
class ReportActions;

// The monthly report leaving the screen: its PDF made, previewed and then
// saved or mailed, and its mail to the company's administrator, each with
// its button busy meanwhile. What the report holds is asked for when it is
// needed: the screen may show another period by the time a PDF is made.
class ReportDelivery : public QObject {
public:
    // Whom and what a PDF or a mail is about.
    struct Pedido {
        bool hayReporte = false;
        QString empresaId;
        QString trabajadorId;
        QString emailAdmin;
        // The period stepped to, none while the current one shows.
        std::optional<PayrollPeriod> periodo;
        // The period on screen.
        PayrollPeriod periodoActual;
    };

    ReportDelivery(AppScreen* screen, ReportActions* acciones, std::function<Pedido()> pedido,
                   std::function<PdfPreviewSummary()> resumen);

    // The name proposed in the save dialog: always ending in ".pdf", so the
    // dialog's own replace question covers the file actually written.
    static QString nombreArchivoPdf(const QString& fileName);

    QCoro::Task<> exportarPDF();
    QCoro::Task<> enviarEmailAdmin();

private:
    QPointer<AppScreen> screen_;
    ReportActions* acciones_;
    std::function<Pedido()> pedido_;
    std::function<PdfPreviewSummary()> resumen_;
};

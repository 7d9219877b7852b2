#pragma once

#include "services/payroll/worker_monthly_report_result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace reportpdf {
class PageFlow;
}

// The worker's PDF of one payroll period: header, photo band, four tiles,
// the daily table with map links, legend, and a footer with the billed total.
class WorkerReportPdf {
public:
    struct Inputs {
        int year = 0;
        int month = 1;
        int diasTrabajados = 0;
        QString colorHex;
        QString empresaNombre;
        QImage photo;  // none when it could not be loaded
        double totalFacturadas = 0.0;
        double totalReales = 0.0;
        int fueraZona = 0;
        QString idioma;
        QImage productLogo;
        QImage companyLogo;
        QList<ReportRecordRow> registros;
        QString categoria;
        QString workerNombre;
        QString mapsSearchHost = QStringLiteral("https://www.google.com");
    };

    static QByteArray render(const Inputs& in);
    // The documents of several workers, the same as render() gives each,
    // drawn together so that their fonts and images are embedded once for
    // all of them (a close draws a thousand).
    static QList<QByteArray> renderAll(const QList<Inputs>& inputs);

    // "{host}/maps/search/?api=1&query={lat},{lon}", shortest exact numbers.
    static QString mapsLink(const QString& host, double lat, double lon);

private:
    // Lays the document out and hands its page flow and title to `output`
    // while the flow's painters can still run.
    static void lay(const Inputs& in, const std::function<void(const reportpdf::PageFlow&, const QString&)>& output);
};

/*
 * Lays out the monthly company summary as a PDF and returns its bytes. The rows are summed first,
 * then the blocks go into a page flow in reading order: totals band, section title, table header,
 * one line per worker, legend. Each block is a height with a painter, and the header and footer
 * painters are given to the flow when it is made. Several painters refer to locals of the method
 * by reference, so the flow has to be rendered before the method returns, which its last statement
 * does.
 */
#include "services/reports/company_summary_pdf.h"

#include "services/reports/report_format.h"
#include "services/reports/report_pdf_kit.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace reportpdf;

// Each key repeats its field's name, so renaming a key breaks whoever reads the map by the old
// one.
QVariantMap CompanySummaryRow::toMap() const
{
    return {{QStringLiteral("nombre"), nombre},       {QStringLiteral("categoria"), categoria},
            {QStringLiteral("dias"), dias},           {QStringLiteral("horasFact"), horasFact},
            {QStringLiteral("horasReal"), horasReal}, {QStringLiteral("fueraZona"), fueraZona}};
}

// Rows are drawn in the order given, without sorting or filtering. An empty list still gives a
// document, with zero totals and a table header that no row follows.
QByteArray CompanySummaryPdf::_generarPDFResumen(const QString& companyName, int month, int year,
                                                 const QList<CompanySummaryRow>& rows, const QColor& brand,
                                                 const QImage& productLogo, const QImage& companyLogo,
                                                 const QString& lang)
{
    // Fonts come before any measuring: the totals band takes its cell widths from the drawn width
    // of its texts.
    ensureFonts();
    const ShapingScope shaping;
    const bool es = ReportFormat::spanish(lang);
    const QString period = ReportFormat::_nombreMes(month, lang) + QLatin1Char(' ') + QString::number(year);
    const QString dayUnit = es ? QStringLiteral("días") : QStringLiteral("days");

    int days = 0, outOfZone = 0;
    double billed = 0, actual = 0;
    // Totals come from the same rows the table prints, so both agree. Out of zone is added across
    // workers: one with 2 and another with 3 give 5, shown with the day unit.
    for (const CompanySummaryRow& r : rows) {
        days += r.dias;
        billed += r.horasFact;
        actual += r.horasReal;
        outOfZone += r.fueraZona;
    }

    const qreal headerHeight = 196;
    // The offsets add up to headerHeight: the box takes 0 to 124, the company name 132 to 164, the
    // subtitle 164 to 180, and the rule lies at 186, ten above the 196 reserved. Make one part
    // taller and headerHeight has to grow with it.
    auto header = [&](QPainter& p, const QRectF& area, int, int) {
        const QRectF box(area.left(), area.top(), area.width(), 124);
        p.save();
        p.setPen(QPen(kRule, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 16, 16);
        p.restore();
        brandHeaderRow(p, box.adjusted(10, 10, -10, -10), brand, productLogo, companyLogo, period,
                       es ? QStringLiteral("Reporte mensual de empresa") : QStringLiteral("Monthly company report"),
                       104, 72);
        text(p, QRectF(area.left(), box.bottom() + 8, area.width(), 32), companyName, font(24, true), Qt::black);
        text(p, QRectF(area.left(), box.bottom() + 40, area.width(), 16),
             es ? QStringLiteral("Resumen ejecutivo y desglose por trabajador")
                : QStringLiteral("Executive summary and worker breakdown"),
             font(10), kSecondary);
        p.save();
        p.setPen(QPen(kRule, 0.5));
        p.drawLine(QPointF(area.left(), area.top() + headerHeight - 10),
                   QPointF(area.right(), area.top() + headerHeight - 10));
        p.restore();
    };
    auto footerPainter = [&](QPainter& p, const QRectF& area, int page, int total) {
        footer(p, area, productLogo, true, QString(),
               QStringLiteral("%1 %2 / %3")
                   .arg(es ? QStringLiteral("Pág.") : QStringLiteral("Page"))
                   .arg(page)
                   .arg(total));
    };
    PageFlow flow(headerHeight, header, 60, footerPainter);

    // The band of four totals.
    flow.add(
        76,
        [&](QPainter& p, const QRectF& band) {
            QLinearGradient g(band.topLeft(), band.topRight());
            g.setColorAt(0, brand);
            g.setColorAt(1, kPurple);
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(band, 14, 14);
            p.restore();
            const QStringList labels =
                es ? QStringList{"Días trabajados", "Horas facturadas", "Horas reales", "Fuera de zona"}
                   : QStringList{"Days worked", "Billed hours", "Actual hours", "Out of zone"};
            const QStringList values = {QString::number(days), ReportFormat::_fmtH(billed), ReportFormat::_fmtH(actual),
                                        QStringLiteral("%1 %2").arg(outOfZone).arg(dayUnit)};
            // Colours the fourth value alone: pale green when nobody was out of zone, pale red
            // from one day on. The other three values stay white.
            const QColor last = outOfZone == 0 ? QColor(0xC8, 0xE6, 0xC9) : QColor(0xFF, 0xCD, 0xD2);
            // Each total as wide as its longer line; the first at the band's
            // left edge, the last at its right edge, the same space between
            // them, a divider in the middle of each space. Totals too wide
            // for that share the band equally, their values shrunk to fit.
            const qreal inner = band.width() - 32;
            // Both lines of a cell are measured in the fonts they are drawn with, plus 4 of slack.
            // If a font size changes below, it has to change here too.
            QList<qreal> widths;
            qreal sum = 0;
            for (int i = 0; i < 4; ++i) {
                const qreal value = textWidth(values[i], font(22, true));
                const qreal label = textWidth(labels[i], font(9));
                widths.append(std::max(value, label) + 4);
                sum += widths.last();
            }
            const bool spread = sum <= inner;
            // With inner 500 and widths 80, 100, 90 and 110 the sum is 380, so the gap is 120 / 3
            // = 40 and the cells start at 16, 136, 276 and 406; the last ends at 516, 16 short of
            // the band's 532. With a sum of 520 the gap is 0 and each cell gets 125, its value
            // fitted to 117.
            const qreal gap = spread ? (inner - sum) / 3 : 0;
            qreal x = band.left() + 16;
            for (int i = 0; i < 4; ++i) {
                const qreal w = spread ? widths[i] : inner / 4;
                const QRectF cell(x, band.top(), w, band.height());
                const QFont valueFont = spread ? font(22, true) : fitted(values[i], font(22, true), w - 8);
                text(p, QRectF(cell.left(), cell.top() + 14, cell.width(), 28), values[i], valueFont,
                     i == 3 ? last : Qt::white, Align::Center);
                text(p, QRectF(cell.left(), cell.top() + 44, cell.width(), 14), labels[i], font(9), Qt::white,
                     Align::Center);
                if (i > 0) {
                    // Half a gap left of the cell is the middle of the space; with a gap of 0 it
                    // is the shared edge of two cells. The first cell has no neighbour on its left
                    // and gets none.
                    const qreal divider = cell.left() - gap / 2;
                    p.save();
                    p.setPen(QPen(QColor(255, 255, 255, 0x44), 0.5));
                    p.drawLine(QPointF(divider, band.center().y() - 20), QPointF(divider, band.center().y() + 20));
                    p.restore();
                }
                x += w + gap;
            }
        },
        16);
    flow.add(
        26,
        [&](QPainter& p, const QRectF& r) {
            text(p, r, es ? QStringLiteral("Resumen por trabajador") : QStringLiteral("Summary by worker"),
                 font(16, true), Qt::black);
        },
        6);

    // Six entries in the order of the headers below and of c[0] to c[5] in the row painter; a
    // column added or moved has to change in all three places.
    const QList<Column> cols = {{3, Align::Left},  {3, Align::Left},  {1, Align::Center},
                                {2, Align::Right}, {2, Align::Right}, {2, Align::Center}};
    const QStringList headers = es ? QStringList{"Trabajador", "Categoría", "Días", "Facturado", "Real", "Fuera zona"}
                                   : QStringList{"Worker", "Category", "Days", "Billed", "Actual", "Out of zone"};
    flow.add(24, [&](QPainter& p, const QRectF& r) { tableHeader(p, r, cols, headers, brand); });
    for (int i = 0; i < rows.size(); ++i) {
        const CompanySummaryRow row = rows[i];
        // Captured by value: row ends with each turn of the loop and i moves on, while the painter
        // may be called later, when the flow is rendered.
        flow.add(22, [row, i, cols, brand, dayUnit](QPainter& p, const QRectF& r) {
            // A worker without days gets the grey background whatever his position; the others
            // alternate by index, so 0 is white, 1 shaded and 2 white. An idle row does not shift
            // the pattern of those after it.
            const QColor background =
                row.dias == 0 ? QColor(0xF8, 0xFA, 0xFC) : (i % 2 == 0 ? Qt::white : kAlternateRow);
            p.fillRect(r, background);
            p.save();
            p.setPen(QPen(kRule, 0.5));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.restore();
            const QList<QRectF> c = columns(r, cols);
            text(p, c[0], row.nombre, font(10, row.dias >= 1), Qt::black);
            text(p, c[1], row.categoria, font(9), kSecondary);
            text(p, c[2], QString::number(row.dias), font(10, true), row.dias == 0 ? kSecondary : QColor(Qt::black),
                 Align::Center);
            text(p, c[3], ReportFormat::_fmtH(row.horasFact), font(10, true), brand, Align::Right);
            text(p, c[4], ReportFormat::_fmtH(row.horasReal), font(10), kGreen, Align::Right);
            // Zero is drawn as a dash in the secondary colour, so the red day counts stand out in
            // the column.
            if (row.fueraZona == 0)
                text(p, c[5], QStringLiteral("-"), font(10), kSecondary, Align::Center);
            else
                text(p, c[5], QStringLiteral("%1 %2").arg(row.fueraZona).arg(dayUnit), font(10), kRed, Align::Center);
        });
    }
    flow.add(24, [es](QPainter& p, const QRectF& r) {
        const QString legend =
            es ? QStringLiteral("Fact. = Horas Facturadas (con mínimos aplicados)   Real = Horas efectivas trabajadas")
               : QStringLiteral("Bill. = Billed hours (with minimums applied)   Actual = Actual hours worked");
        text(p, r.adjusted(0, 8, 0, 0), legend, font(8), kSecondary);
    });
    return flow.render(companyName + QStringLiteral(" - ") + period);
}

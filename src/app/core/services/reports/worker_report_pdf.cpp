/*
 * Lays out a worker's monthly hours report as a PDF: a gradient band with the worker, four summary
 * tiles, a table with one row per record, and a legend. lay() builds the page flow from the inputs
 * and passes it to a callback, so the same layout serves a single document and a batch. render()
 * has the callback produce the bytes at once, while renderAll() adds each flow to a shared batch
 * and draws the reports one by one if the batch cannot be cut into files. The block painters run
 * only when the flow is drawn, not when they are added.
 */
#include "services/reports/worker_report_pdf.h"

#include "services/reports/report_format.h"
#include "services/reports/report_pdf_kit.h"
#include "texts/app_texts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace reportpdf;

namespace {

// A missing, null or non-numeric value gives nothing, while a stored 0 stays a number. Callers can
// so tell a coordinate on the equator or the prime meridian from an absent one.
std::optional<double> number(const QVariantMap& row, const char* key)
{
    const QVariant v = row.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

// Trailing slashes are cut from the host because the path brings its own. Numbers are written with
// the fewest digits that read back as the same double and with a decimal point whatever the
// locale, so the comma can only separate the two: 40.5 and -3.25 give "40.5,-3.25".
QString WorkerReportPdf::mapsLink(const QString& host, double lat, double lon)
{
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/maps/search/?api=1&query=")
           + QString::number(lat, 'g', QLocale::FloatingPointShortest) + QLatin1Char(',')
           + QString::number(lon, 'g', QLocale::FloatingPointShortest);
}

QByteArray WorkerReportPdf::render(const Inputs& in)
{
    ensureFonts();
    const ShapingScope shaping;
    QByteArray bytes;
    // lay() calls the callback before it returns, so bytes is filled by the time it is returned.
    lay(in, [&bytes](const PageFlow& flow, const QString& title) { bytes = flow.render(title); });
    return bytes;
}

QList<QByteArray> WorkerReportPdf::renderAll(const QList<Inputs>& inputs)
{
    ensureFonts();
    const ShapingScope shaping;
    std::optional<QList<QByteArray>> together;
    {
        // The inner block destroys the batch, with its writer and buffer, before any report is
        // drawn again below.
        DocumentBatch batch;
        for (const Inputs& in : inputs)
            lay(in, [&batch](const PageFlow& flow, const QString& title) { batch.add(flow, title); });
        together = batch.finish();
    }
    // Both ways give the files in the order of the inputs, so a caller can match them by index.
    if (together)
        return *together;
    QList<QByteArray> apart;
    for (const Inputs& in : inputs)
        apart.append(render(in));
    return apart;
}

// The painters hold references to the inputs and to locals of this function, such as brand, cols
// and headers. The callback must therefore finish drawing before it returns; a flow kept for later
// would refer to dead objects.
void WorkerReportPdf::lay(const Inputs& in, const std::function<void(const PageFlow&, const QString&)>& output)
{
    const bool es = ReportFormat::spanish(in.idioma);
    const QColor brand = ReportFormat::_hexToPdfColor(in.colorHex);
    const QString period = ReportFormat::_nombreMes(in.month, in.idioma) + QLatin1Char(' ') + QString::number(in.year);

    // 8 pt more than the 160 pt brand row drawn in it, which leaves a gap above the page's first
    // block.
    const qreal headerHeight = 168;
    auto header = [&](QPainter& p, const QRectF& area, int, int) {
        brandHeaderRow(p, QRectF(area.left(), area.top(), area.width(), 160), brand, in.productLogo, in.companyLogo,
                       period, es ? QStringLiteral("Informe mensual de horas") : QStringLiteral("Monthly hours report"),
                       160, 120);
    };
    // The two-argument arg() fills both places in one pass, so a worker's name that happens to
    // contain "%1" or "%2" is printed as it is.
    const QString footerText =
        (es ? QStringLiteral("TOTAL HORAS TRABAJADAS %1 - %2") : QStringLiteral("TOTAL HOURS WORKED %1 - %2"))
            .arg(ReportFormat::_fmtH(in.totalFacturadas), in.workerNombre);
    auto footerPainter = [&](QPainter& p, const QRectF& area, int page, int total) {
        footer(p, area, QImage(), false, footerText,
               QStringLiteral("%1 %2 / %3")
                   .arg(es ? QStringLiteral("Pág.") : QStringLiteral("Page"))
                   .arg(page)
                   .arg(total));
    };
    PageFlow flow(headerHeight, header, 26, footerPainter);
    // Band, tiles and rows lie side by side, and each draws its texts over
    // its own shapes, never under them.
    flow.setBlockTextsOnTop(true);

    // The worker band.
    flow.add(
        64,
        [&](QPainter& p, const QRectF& band) {
            QLinearGradient g(band.topLeft(), band.topRight());
            g.setColorAt(0, brand);
            g.setColorAt(1, QColor(0x6D, 0x39, 0xD9));
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(band, 14, 14);
            p.restore();
            qreal x = band.left() + 14;
            // Without a photo x stays 14 pt from the band's edge and the texts start there,
            // leaving no hole for the circle.
            if (!in.photo.isNull()) {
                const QRectF circle(x, band.center().y() - 23, 46, 46);
                QPainterPath clip;
                clip.addEllipse(circle);
                // The clip is undone by the matching restore; left in place it would cut off what
                // is drawn after the photo.
                p.save();
                p.setClipPath(clip);
                QSizeF size = in.photo.size();
                // The photo is scaled to cover the circle, not to fit in it: 600 x 400 becomes 69
                // x 46, and centring lets the clip take 11.5 pt off each side.
                size.scale(circle.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(circle.center().x() - size.width() / 2, circle.center().y() - size.height() / 2,
                                   size.width(), size.height()),
                            in.photo);
                p.restore();
                x = circle.right() + 12;
            }
            // The width left between x and a 14 pt right margin, split 3 to 2 between the names
            // and the category. In a 500 pt band with a photo, x is 72 pt in, so 414 pt remain:
            // 248.4 and 165.6.
            const qreal rest = band.right() - 14 - x;
            const QRectF left(x, band.top(), rest * 3 / 5, band.height());
            const QRectF right(x + rest * 3 / 5, band.top(), rest * 2 / 5, band.height());
            text(p, QRectF(left.left(), left.top() + 12, left.width(), 22), in.workerNombre, font(16, true), Qt::white);
            text(p, QRectF(left.left(), left.top() + 36, left.width(), 14), in.empresaNombre, font(9), Qt::white);
            text(p, right, in.categoria.isEmpty() ? QStringLiteral("-") : in.categoria, font(9), Qt::white,
                 Align::Right);
        },
        12);

    // Four tiles.
    flow.add(
        58,
        [&](QPainter& p, const QRectF& r) {
            const QStringList labels = es ? QStringList{"Días trabajados", "Horas facturadas", "Real", "Fuera zona"}
                                          : QStringList{"Days worked", "Billed hours", "Actual", "Out of zone"};
            // Values, labels and colours are matched by index, so a change of order must be made
            // in all three lists. The last tile counts days and is green only at zero.
            const QStringList values = {QString::number(in.diasTrabajados), ReportFormat::_fmtH(in.totalFacturadas),
                                        ReportFormat::_fmtH(in.totalReales), QStringLiteral("%1 d").arg(in.fueraZona)};
            const QList<QColor> colors = {brand, brand, kGreen, in.fueraZona == 0 ? kGreen : kRed};
            // Four tiles share what three gaps leave: a 500 pt row gives (500 - 24) / 4 = 119 pt
            // each.
            const qreal gap = 8, w = (r.width() - 3 * gap) / 4;
            for (int i = 0; i < 4; ++i) {
                const QRectF tile(r.left() + i * (w + gap), r.top(), w, r.height());
                p.save();
                p.setPen(QPen(kRule, 1));
                p.setBrush(Qt::white);
                p.drawRoundedRect(tile, 10, 10);
                p.restore();
                // A long value is first set smaller, down to 60 % of 16 pt, which is 9.6 pt; only
                // if that is still too wide does text() elide it.
                text(p, QRectF(tile.left() + 6, tile.top() + 10, tile.width() - 12, 22), values[i],
                     fitted(values[i], font(16, true), tile.width() - 12), colors[i], Align::Center);
                text(p, QRectF(tile.left() + 6, tile.top() + 34, tile.width() - 12, 12), labels[i], font(8), kSecondary,
                     Align::Center);
            }
        },
        14);

    flow.add(
        26,
        [es](QPainter& p, const QRectF& r) {
            text(p, QRectF(r.left(), r.top(), r.width(), 20),
                 es ? QStringLiteral("Detalle por día") : QStringLiteral("Daily details"), font(13, true), Qt::black);
            p.save();
            p.setPen(QPen(kRule, 0.5));
            p.drawLine(QPointF(r.left(), r.bottom() - 2), QPointF(r.right(), r.bottom() - 2));
            p.restore();
        },
        6);

    // The weights add up to 15, so the date takes 3/15 of the width and each other column 2/15: 90
    // and 60 pt of a 450 pt row, before padding. The header and the rows use this same list, which
    // keeps them aligned.
    const QList<Column> cols = {{3, Align::Left},  {2, Align::Left},   {2, Align::Left},  {2, Align::Right},
                                {2, Align::Right}, {2, Align::Center}, {2, Align::Center}};
    const QStringList headers = es ? QStringList{"Fecha", "Entrada", "Salida", "Fact.", "Real", "Zona", "GPS"}
                                   : QStringList{"Date", "Start", "End", "Bill.", "Actual", "Zone", "GPS"};
    // An ordinary block, drawn once ahead of the first record; the page header is what repeats on
    // each page.
    flow.add(24, [&](QPainter& p, const QRectF& r) { tableHeader(p, r, cols, headers, brand); });
    const QString host = in.mapsSearchHost;
    for (int i = 0; i < in.registros.size(); ++i) {
        const ReportRecordRow row = in.registros[i];
        // Each record is a block of its own, so a page break falls between rows and never through
        // one. The row and its index are captured by value, since both are gone when the loop
        // moves on.
        flow.add(20, [row, i, cols, es, host](QPainter& p, const QRectF& r) {
            // The index runs over the whole report, so the striping carries on across page breaks
            // instead of starting anew.
            p.fillRect(r, i % 2 == 0 ? QColor(Qt::white) : kAlternateRow);
            // Every text and link below sets its own pen.
            p.setPen(QPen(kRule, 0.5));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            const QList<QRectF> c = columns(r, cols);
            const QVariant salida = row.value(QStringLiteral("horaSalida"));
            const bool star = row.value(QStringLiteral("minimoAplicado")).toInt() == 1;
            // Room for the star at the right of the billed hours, plus 1 pt. With a star 5 pt wide
            // the hours end 6 pt before the cell's edge and the star fills that strip; without one
            // they use the full cell.
            const qreal starWidth = star ? textWidth(QStringLiteral("*"), font(10, true)) + 1 : 0;
            // The five plain cells share one font and colour, so they go in a single call. An
            // empty exit time is passed on as a null value, and hours that are missing or not
            // numeric count as 0.
            texts(p,
                  {{c[0], ReportFormat::_formatFecha(row.value(QStringLiteral("fecha")))},
                   {c[1], ReportFormat::_hora(row.value(QStringLiteral("horaEntrada")))},
                   {c[2], ReportFormat::_hora(salida.toString().isEmpty() ? QVariant() : salida)},
                   {c[3].adjusted(0, 0, -starWidth, 0),
                    ReportFormat::_fmtH(row.value(QStringLiteral("horasTrabajadas")).toDouble()), Align::Right},
                   {c[4], ReportFormat::_fmtH(row.value(QStringLiteral("horasReales")).toDouble()), Align::Right}},
                  font(9), Qt::black);
            if (star)
                text(p, QRectF(c[3].right() - starWidth, c[3].top(), starWidth, c[3].height()), QStringLiteral("*"),
                     font(10, true), kPurple, Align::Right);
            // Being out of zone wins over a missing position: a row with both flags set reads as
            // out, in red.
            const bool out = row.value(QStringLiteral("fueraDeZona")).toInt() == 1;
            // Without a position nobody knows where it was: never "Dentro".
            const bool unknown = !out && row.value(QStringLiteral("sinUbicacion")).toInt() == 1;
            const QString zone = out       ? (es ? QStringLiteral("Fuera") : QStringLiteral("Out"))
                                 : unknown ? AppTexts::sinUbicacion(es ? QStringLiteral("es") : QStringLiteral("en"))
                                           : (es ? QStringLiteral("Dentro") : QStringLiteral("In zone"));
            text(p, c[5], zone, font(unknown ? 8 : 9, true), out ? kRed : unknown ? kAmber : kGreen, Align::Center);
            const auto elat = number(row, "entradaLat"), elon = number(row, "entradaLon");
            const auto slat = number(row, "salidaLat"), slon = number(row, "salidaLon");
            // A point needs both coordinates; a latitude without its longitude counts as no
            // position and gets no link.
            const bool entry = elat && elon, exit = slat && slon;
            if (!entry && !exit) {
                text(p, c[6], QStringLiteral("-"), font(10), kSecondary, Align::Center);
            } else {
                // The letters are centred as a group. Both take 10 + 6 + 10 = 26 pt and start 13
                // pt left of the centre; a single one takes 10 pt, without the gap, and starts 5
                // pt left.
                const qreal letter = 10, gap = entry && exit ? 6 : 0;
                const qreal width = (entry ? letter : 0) + gap + (exit ? letter : 0);
                qreal x = c[6].center().x() - width / 2;
                if (entry) {
                    linkText(p, QRectF(x, c[6].top(), letter, c[6].height()), QStringLiteral("E"), font(9, true),
                             QColor(0x22, 0xC5, 0x5E), mapsLink(host, *elat, *elon));
                    x += letter + gap;
                }
                // x has moved past the E only if one was drawn, so a lone S stands in the middle
                // of the cell.
                if (exit)
                    linkText(p, QRectF(x, c[6].top(), letter, c[6].height()), QStringLiteral("S"), font(9, true),
                             QColor(0xEF, 0x44, 0x44), mapsLink(host, *slat, *slon));
            }
        });
    }
    // The labels flow like words in a paragraph, each in its own colour. Lines start 8 pt down and
    // then every 11 pt, so two lines end at 29 of the block's 36 pt.
    flow.add(36, [es](QPainter& p, const QRectF& r) {
        const QList<QPair<QString, QColor>> items =
            es ? QList<QPair<QString, QColor>>{{"Leyenda:", kSecondary},
                                               {"Fact. = Horas Facturadas,", kSecondary},
                                               {"Real = Horas reales,", kSecondary},
                                               {"Dentro = dentro de zona,", kGreen},
                                               {"Fuera = fuera de zona,", kRed},
                                               {AppTexts::leyendaSinUbicacion(QStringLiteral("es")), kAmber},
                                               {"E = Entrada,", kGreen},
                                               {"S = Salida", kRed}}
               : QList<QPair<QString, QColor>>{{"Legend:", kSecondary},
                                               {"Bill. = Billed hours,", kSecondary},
                                               {"Actual = Actual hours,", kSecondary},
                                               {"In zone = in zone,", kGreen},
                                               {"Out = outside,", kRed},
                                               {AppTexts::leyendaSinUbicacion(QStringLiteral("en")), kAmber},
                                               {"E = Entry,", kGreen},
                                               {"S = Exit", kRed}};
        const QFont f = font(7.5);
        qreal x = r.left(), y = r.top() + 8;
        for (const auto& [label, colour] : items) {
            const qreal w = textWidth(label, f);
            // A label that would cross the right edge starts a new line. The test on x keeps a
            // label wider than the row from wrapping when it is already first, which would leave
            // an empty line.
            if (x > r.left() && x + w > r.right()) {
                x = r.left();
                y += 11;
            }
            // The box is 1 pt wider than the measured text, a little slack before text() would
            // elide it.
            text(p, QRectF(x, y, w + 1, 10), label, f, colour);
            x += w + 4;
        }
    });
    // Drawing happens inside this call, while everything the painters refer to is still alive. The
    // title joins the worker's name and the period.
    output(flow, in.workerNombre + QStringLiteral(" - ") + period);
}

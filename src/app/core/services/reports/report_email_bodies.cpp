/*
 * Builds the HTML bodies of two report e-mails, one summing up a company's workers for a month and
 * one for a single worker, in Spanish or English. Both are put together in the same order:
 * frameStart opens the page and its logo band, badge, title and cards add the blocks, and frameEnd
 * closes what was left open. The helpers escape the text they are given, while text placed
 * straight into a template is escaped at that spot. Only a string is returned; the logo and the
 * PDFs the text speaks of have to be added to the message by the caller.
 */
#include "services/reports/report_email_bodies.h"

#include "services/reports/report_format.h"

namespace {

// Apply it once to each piece of text: a second pass would turn the & of an entity into &amp; and
// show the entity to the reader.
QString esc(const QString& s)
{
    return ReportFormat::htmlEscape(s);
}

// Day, month and year without padding, in both languages: 5 March 2024 gives 5/3/2024. An invalid
// date would print as 0/0/0.
QString todayText(const QDate& d)
{
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

// Leaves two div elements open, the card and its content area, for frameEnd to close. brand goes
// into the style without escaping, so callers pass it through safeHexColor first. The cid: address
// shows an image carried in the message itself, so contentId must equal that image's Content-ID.
QString frameStart(int width, int logoWidth, const QString& brand, const QString& contentId)
{
    // All four values go in with one arg call, which replaces them in a single pass: a "%1" inside
    // a value stays plain text. The % of max-width:100% has no digit after it and is left alone.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><meta name=\"viewport\" content=\"width=device-width\"></head>"
               "<body style=\"margin:0;padding:32px;background:#f3f4f6;font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;\">"
               "<div style=\"max-width:%1px;margin:0 auto;background:#ffffff;border:1px solid #e5e7eb;border-radius:24px;"
               "box-shadow:0 10px 30px rgba(17,24,39,0.08);overflow:hidden;\">"
               "<div style=\"text-align:center;padding:28px 24px;background:linear-gradient(135deg,%2,#6d39d9);\">"
               "<img src=\"cid:%3\" alt=\"Kalvento\" width=\"%4\" style=\"width:%4px;max-width:100%;height:auto;\"></div>"
               "<div style=\"padding:28px 32px;\">")
        .arg(QString::number(width), brand, esc(contentId), QString::number(logoWidth));
}

// Takes plain text and escapes it here, so callers join company, month and year unescaped.
QString badge(const QString& text)
{
    return QStringLiteral("<span style=\"display:inline-block;padding:6px 14px;border-radius:999px;background:#f5f3ff;"
                          "border:1px solid #e9d5ff;color:#6d39d9;font-size:12px;font-weight:600;\">%1</span>")
        .arg(esc(text));
}

QString title(const QString& text)
{
    return QStringLiteral("<h1 style=\"margin:14px 0 18px;font-size:24px;color:#111827;\">%1</h1>").arg(esc(text));
}

// Each item is value, label and accent colour. Value and label are escaped here; the accent goes
// into the style as it is, so pass fixed colours only.
QString cards(const QList<std::tuple<QString, QString, QString>>& items)
{
    QString out = QStringLiteral(
        "<table role=\"presentation\" width=\"100%\" cellspacing=\"12\" cellpadding=\"0\" style=\"margin:8px -12px;\"><tr>");
    // The cells share the row by whole-number division: four cards get 25% each, three get 33%.
    for (const auto& [value, label, accent] : items)
        out +=
            QStringLiteral(
                "<td style=\"width:%4%;background:#ffffff;border:1px solid #e5e7eb;border-radius:16px;padding:14px;\">"
                "<div style=\"width:24px;height:3px;background:%3;border-radius:2px;margin-bottom:10px;\"></div>"
                "<div style=\"font-size:24px;font-weight:800;color:#111827;\">%1</div>"
                "<div style=\"font-size:11px;color:#6b7280;\">%2</div></td>")
                .arg(esc(value), esc(label), accent, QString::number(100 / std::max<qsizetype>(1, items.size())));
    return out + QStringLiteral("</tr></table>");
}

// The first closing tag ends the content area opened by frameStart and the one after the footer
// ends the card, so blocks added after this call would fall outside the page.
QString frameEnd(const QString& footer)
{
    return QStringLiteral("</div><div style=\"background:#f9fafb;border-top:1px solid #e5e7eb;text-align:center;"
                          "font-size:11px;color:#9ca3af;padding:14px;\">%1</div></div></body></html>")
        .arg(esc(footer));
}

}  // namespace

// Month totals come first as cards, then one table line per row in the order given. With no rows
// the totals are 0 and the table keeps just its heading line.
QString ReportEmailBodies::_generarHTMLResumen(const QString& companyName, int month, int year,
                                               const QList<CompanySummaryRow>& rows, const QString& adminName,
                                               const QString& colorHex, const QString& lang,
                                               const QString& logoContentId, const QDate& today)
{
    // One flag picks between the two texts throughout: whatever spanish() does not accept gets
    // English. The month name is looked up with lang itself.
    const bool es = ReportFormat::spanish(lang);
    const QString monthName = ReportFormat::_nombreMes(month, lang);
    int days = 0, out = 0;
    double billed = 0, actual = 0;
    for (const CompanySummaryRow& r : rows) {
        // Days are added up over workers, so the total can exceed the length of the month: workers
        // with 20 and 18 days give 38.
        days += r.dias;
        billed += r.horasFact;
        actual += r.horasReal;
        out += r.fueraZona;
    }
    QString html = frameStart(700, 320, ReportFormat::safeHexColor(colorHex), logoContentId);
    html += badge(monthName + QLatin1Char(' ') + QString::number(year));
    html += title(companyName);
    // %1 is the colour and %2 the text, which must arrive escaped because the template adds it as
    // it is.
    const QString p14 = QStringLiteral("<p style=\"font-size:14px;color:%1;margin:0 0 12px;\">%2</p>");
    html += p14.arg("#6b7280", esc((es ? QStringLiteral("Hola %1,") : QStringLiteral("Hello %1,")).arg(adminName)));
    // The names are filled in first and the finished sentence is escaped as a whole, so each name
    // is escaped exactly once. The year is turned into a string so that all three values fit one
    // single-pass arg call.
    html += p14.arg("#4b5563", esc((es ? QStringLiteral("Este es el reporte mensual de %1 correspondiente a %2 %3.")
                                       : QStringLiteral("This is the monthly report for %1 for %2 %3."))
                                       .arg(companyName, monthName, QString::number(year))));
    html += p14.arg("#4b5563", esc(es ? QStringLiteral("En los archivos adjuntos encontrarás:")
                                      : QStringLiteral("In the attached files you will find:")));
    html +=
        QStringLiteral("<ul style=\"font-size:14px;color:#666;margin:0 0 12px;\"><li>%1</li><li>%2</li></ul>")
            .arg(
                esc(es ? QStringLiteral("Los reportes individuales de cada trabajador.")
                       : QStringLiteral("The individual reports for each worker.")),
                esc(es ? QStringLiteral(
                        "Un reporte mensual general con resumen de jornadas, horas trabajadas y días dentro/fuera de zona.")
                       : QStringLiteral(
                           "A general monthly report with a summary of shifts, worked hours, and days inside/outside the work zone.")));
    html += p14.arg(
        "#4b5563",
        esc(es ? QStringLiteral(
                "En cada reporte individual dispones de accesos para comprobar la ubicación del inicio y final de cada jornada.")
               : QStringLiteral(
                   "Each individual report includes access points to check the location of the start and end of each shift.")));
    html += cards(
        {{QString::number(days), es ? QStringLiteral("Días trabajados") : QStringLiteral("Days worked"), "#6d39d9"},
         {ReportFormat::_fmtH(billed), es ? QStringLiteral("Horas facturadas") : QStringLiteral("Billed hours"),
          "#6d39d9"},
         {ReportFormat::_fmtH(actual), es ? QStringLiteral("Horas reales") : QStringLiteral("Actual hours"), "#22C55E"},
         {QString::number(out), es ? QStringLiteral("Días fuera zona") : QStringLiteral("Days out of zone"),
          "#EF4444"}});

    // The column order is fixed in three places that must change together: these two header lists,
    // aligns, and the cells written for each row.
    const QStringList headers = es ? QStringList{"TRABAJADOR", "CATEGORÍA", "DÍAS", "FACTURADO", "REAL", "FUERA ZONA"}
                                   : QStringList{"WORKER", "CATEGORY", "DAYS", "BILLED", "ACTUAL", "OUT OF ZONE"};
    // Indexed by header position in the loop below, so a seventh header without a seventh entry
    // here would read past the end of the array.
    const char* aligns[] = {"left", "left", "center", "right", "right", "center"};
    html += QStringLiteral(
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"10\" style=\"font-size:13px;border:1px solid #e5e7eb;"
        "border-radius:18px;border-collapse:separate;overflow:hidden;margin:12px 0;\"><tr style=\"background:#f9fafb;\">");
    for (int i = 0; i < headers.size(); ++i)
        html += QStringLiteral("<th style=\"font-size:11px;color:#6d39d9;text-align:%1;\">%2</th>")
                    .arg(aligns[i], headers[i]);
    html += QStringLiteral("</tr>");
    for (const CompanySummaryRow& r : rows) {
        // Workers without a day in the month stay in the table but step back: grey and normal
        // weight instead of dark and semi-bold.
        const QString colour = r.dias >= 1 ? QStringLiteral("#1c1c1e") : QStringLiteral("#8e8e93");
        const int weight = r.dias >= 1 ? 600 : 400;
        // Placeholders are alignment, extra style and content. The content is not escaped by the
        // template, so text cells go through esc first; plain numbers need no escaping.
        const QString td = QStringLiteral("<td style=\"border-bottom:1px solid #f0f0f0;text-align:%1;%2\">%3</td>");
        html += QStringLiteral("<tr>");
        html += td.arg("left", QStringLiteral("color:%1;font-weight:%2;").arg(colour).arg(weight), esc(r.nombre));
        html += td.arg("left", "color:#8e8e93;font-size:12px;", esc(r.categoria));
        html += td.arg("center", QStringLiteral("color:%1;").arg(colour), QString::number(r.dias));
        html += td.arg("right", "color:#7C3AED;font-weight:600;", esc(ReportFormat::_fmtH(r.horasFact)));
        html += td.arg("right", "color:#22C55E;", esc(ReportFormat::_fmtH(r.horasReal)));
        // Green only at exactly 0 days out of zone, red from the first one on.
        html += td.arg("center", r.fueraZona == 0 ? "color:#22C55E;" : "color:#EF4444;", QString::number(r.fueraZona));
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    html += p14.arg("#4b5563", esc(es ? QStringLiteral("Gracias por utilizar Kalvento.")
                                      : QStringLiteral("Thank you for using Kalvento.")));
    html += QStringLiteral("<p style=\"font-size:14px;color:#4b5563;\">%1<br><strong>BROVANI TESKAL</strong></p>")
                .arg(esc(es ? QStringLiteral("Saludos,") : QStringLiteral("Best regards,")));
    // The date printed is the one handed in; the clock is not read here.
    return html + frameEnd(QStringLiteral("Kalvento · ") + todayText(today));
}

// The figures arrive already computed and are only formatted. There is no billed total among them,
// so this mail has three cards where the company mail has four.
QString ReportEmailBodies::_generarHTMLIndividual(const QString& workerName, const QString& companyName, int month,
                                                  int year, int diasTrabajados, double totalReales, int fueraZona,
                                                  const QString& adminName, const QString& colorHex,
                                                  const QString& lang, const QString& logoContentId, const QDate& today)
{
    const bool es = ReportFormat::spanish(lang);
    // Starts in lower case and ends before the name because it is used three times in
    // mid-sentence: "Hello Ana, attached you will find the individual report of Luis."
    const QString sentence = es ? QStringLiteral("adjunto encontrarás el reporte individual de")
                                : QStringLiteral("attached you will find the individual report of");
    QString html = frameStart(600, 300, ReportFormat::safeHexColor(colorHex), logoContentId);
    html += badge(companyName + QStringLiteral(" · ") + ReportFormat::_nombreMes(month, lang) + QLatin1Char(' ')
                  + QString::number(year));
    html += title(workerName);
    // The sentence is joined from plain parts and escaped once as a whole, which covers both the
    // administrator's and the worker's name.
    html += QStringLiteral("<p style=\"font-size:14px;color:#4b5563;\">%1</p>")
                .arg(esc((es ? QStringLiteral("Hola") : QStringLiteral("Hello")) + QLatin1Char(' ') + adminName
                         + QStringLiteral(", ") + sentence + QLatin1Char(' ') + workerName + QLatin1Char('.')));
    html += cards({{QString::number(diasTrabajados),
                    es ? QStringLiteral("Días trabajados") : QStringLiteral("Days worked"), "#6d39d9"},
                   {ReportFormat::_fmtH(totalReales),
                    es ? QStringLiteral("Horas reales") : QStringLiteral("Actual hours"), "#22C55E"},
                   {QString::number(fueraZona),
                    es ? QStringLiteral("Días fuera zona") : QStringLiteral("Days out of zone"), "#EF4444"}});
    // Repeats the sentence after a bold PDF label. The label is markup and stays in the template,
    // outside the escaped part.
    html +=
        QStringLiteral(
            "<div style=\"background:#f9fafb;border:1px solid #e5e7eb;border-radius:16px;padding:14px;font-size:14px;color:#4b5563;\">"
            "<strong>PDF</strong> %1</div>")
            .arg(esc(sentence + QLatin1Char(' ') + workerName + QLatin1Char('.')));
    html += QStringLiteral("<p style=\"text-align:center;font-size:12px;color:#6d39d9;\">%1</p>")
                .arg(esc(QStringLiteral("📎 PDF ") + sentence + QLatin1Char(' ') + workerName + QLatin1Char('.')));
    // frameEnd escapes the whole footer, so the slogan and date are passed as plain text.
    return html
           + frameEnd(QStringLiteral("Kalvento · ")
                      + (es ? QStringLiteral("Control horario inteligente") : QStringLiteral("Smart time tracking"))
                      + QStringLiteral(" · ") + todayText(today));
}

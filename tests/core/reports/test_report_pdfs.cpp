/*
 * Draws worker reports, company summaries and the page-building pieces below them, then judges the
 * finished PDF bytes from outside. Text, fonts, document information and pixels are read by
 * pdftotext, pdffonts, pdfinfo and pdftoppm, while links, text objects and compression levels are
 * searched for in the bytes themselves. The usual path is to render, store the bytes with keep(),
 * run a program on the file with tool(), and pass its text through readable() where names must
 * match as typed. Several tests draw the same content in two ways and require equal results.
 */
#include "services/reports/company_summary_pdf.h"
#include "services/reports/pdf_page_split.h"
#include "services/reports/report_format.h"
#include "services/reports/report_image_loader.h"
#include "services/reports/report_pdf_kit.h"
#include "services/reports/worker_report_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "texts/app_texts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The names exercise different font paths: Cyrillic and Latin are in Open Sans, while Chinese and
// Arabic need fallback fonts. The Hungarian one has letters outside Latin-1, such as the
// double-acute o.
const QString kRussian = QStringLiteral("Иван Петров");
const QString kChinese = QStringLiteral("王小明");
const QString kArabic = QStringLiteral("محمد علي");
const QString kHungarian = QStringLiteral("Őrsi Lőrinc Ágnes");

// What a reader of the PDF gets as text. The embedded fonts map shaped Arabic
// glyphs to presentation forms and some CJK glyphs to their compatibility
// twins; compatibility normalisation gives the names back as typed.
QString readable(const QString& text)
{
    QString out = text.normalized(QString::NormalizationForm_KC);
    // Invisible direction marks, embeddings and overrides can surround right-to-left text in
    // extracted output. Left in, they would break a plain contains() on a name typed without them.
    static const QRegularExpression marks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    return out.remove(marks);
}

// Runs a command-line program for up to 30 seconds and returns its standard output as UTF-8. A
// program that cannot be started yields an empty string, and the exit code plays no part. A caller
// that wants to know about complaints passes errors, which receives standard error.
QString tool(const QString& program, const QStringList& args, QString* errors = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Writes the PDF, keeps a copy and its first page as PNG when a screenshot
// folder is set, and returns the file path.
QString keep(const QTemporaryDir& dir, const QString& name, const QByteArray& pdf)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(pdf);
    f.close();
    const QString shots = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first or
        // the old document would stay in the folder.
        QFile::remove(shots + "/" + name);
        QFile::copy(path, shots + "/" + name);
        tool("pdftoppm", {"-png", "-r", "60", path, shots + "/" + QFileInfo(name).baseName()});
    }
    return path;
}

// Checks each font row that pdffonts lists for the file. The ASSERT macros need a void function
// and leave only this helper when they fail; the calling test goes on.
void expectEmbeddedUnicodeFonts(const QString& path)
{
    // The first two lines are the column titles and a rule of dashes, so the fonts start at the
    // third.
    const QStringList lines = tool("pdffonts", {path}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // Helvetica is one of the standard fonts a PDF may name without embedding, so finding it
        // means that some text missed the report's own fonts.
        EXPECT_FALSE(line.contains("Helvetica")) << line.toStdString();
        // name type encoding emb sub uni object ID
        const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 5);
        // Counted from the end, because a type such as "CID TrueType" has a space and shifts the
        // columns from the left. A row ending in "yes yes yes 8 0" has emb, sub, uni and a
        // two-part object ID there, so size - 5 is the emb column.
        EXPECT_EQ(cols[cols.size() - 5], "yes") << "not embedded: " << line.toStdString();
    }
}

TEST(ReportFormat, HoursMonthsColoursDatesAndTimes)
{
    // Hours are expected rounded to whole minutes before they are split: 1.999 h is 119.94
    // minutes, which becomes 120 and reads "2h", not "1h 60min". Likewise 0.004 h is 0.24 minutes
    // and reads "0min". Negative hours count as zero, and totals beyond a day stay in hours.
    const QPair<double, const char*> hours[] = {{0, "0min"},     {-1, "0min"},       {0.5, "30min"},
                                                {8, "8h"},       {7.75, "7h 45min"}, {1.999, "2h"},
                                                {0.004, "0min"}, {25.5, "25h 30min"}};
    for (const auto& [h, text] : hours)
        EXPECT_EQ(ReportFormat::_fmtH(h), text) << h;
    EXPECT_EQ(ReportFormat::_nombreMes(3, "en"), "March");
    EXPECT_EQ(ReportFormat::_nombreMes(3, "es"), "Marzo");
    // French has no month names of its own here and gets the Spanish ones.
    EXPECT_EQ(ReportFormat::_nombreMes(3, "fr"), "Marzo");
    // The hash is optional, and in the eight-digit form the alpha comes first and is dropped:
    // "#807C3AED" still gives an opaque colour. The rest is 0x7C = 124, 0x3A = 58 and 0xED = 237.
    for (const char* c : {"#7C3AED", "7C3AED", "#FF7C3AED", "#807C3AED"})
        EXPECT_EQ(ReportFormat::_hexToPdfColor(c), QColor(124, 58, 237)) << c;
    // Not a colour: the default, never a failed document.
    EXPECT_EQ(ReportFormat::_hexToPdfColor("red\"><script>"), QColor(124, 58, 237));
    EXPECT_EQ(ReportFormat::safeHexColor("#12ab34"), "#12ab34");
    EXPECT_EQ(ReportFormat::_formatFecha("2025-03-05"), "Mié 05 Mar");
    // A one-digit day is accepted and padded. Text that is not a year-month-day date, or names a
    // month 13, comes back unchanged, and a null value becomes dashes.
    EXPECT_EQ(ReportFormat::_formatFecha("2025-12-1"), "Lun 01 Dic");
    EXPECT_EQ(ReportFormat::_formatFecha("05/03/2025"), "05/03/2025");
    EXPECT_EQ(ReportFormat::_formatFecha("2025-13-01"), "2025-13-01");
    EXPECT_EQ(ReportFormat::_formatFecha(QVariant()), "--");
    EXPECT_EQ(ReportFormat::_hora("08:30:00"), "08:30");
    // The seconds are cut from a full time, but a text too short for hh:mm is shown as it stands.
    EXPECT_EQ(ReportFormat::_hora("8:5"), "8:5");
    EXPECT_EQ(ReportFormat::_hora(QVariant()), "--:--");
    // The host's trailing slash must not be doubled in front of the path.
    EXPECT_EQ(WorkerReportPdf::mapsLink("https://maps.example/", 40.4168, -3.7038),
              "https://maps.example/maps/search/?api=1&query=40.4168,-3.7038");
}

TEST(ReportPdfs, CompanySummaryPaginatesWithUnicodeNames)
{
    // Sixty rows are enough to run past one page, and the four names take turns so that each
    // script is met many times. The zeros put into two of the columns make empty and filled values
    // alternate.
    QList<CompanySummaryRow> rows;
    const QString names[] = {kRussian, kChinese, kArabic, kHungarian};
    for (int i = 0; i < 60; ++i)
        rows.append({names[i % 4] + QStringLiteral(" %1").arg(i), QStringLiteral("Categoría"), i % 3 == 1 ? 0 : 5,
                     i * 1.5, i * 1.25, i % 5 == 0 ? 0 : 2});
    QTemporaryDir dir;
    const QString path =
        keep(dir, "company_summary.pdf",
             CompanySummaryPdf::_generarPDFResumen(QStringLiteral("Norte Ñandú"), 3, 2025, rows,
                                                   QColor(0x12, 0x80, 0x60), QImage(), QImage(), "es"));
    expectEmbeddedUnicodeFonts(path);
    const QString text = readable(tool("pdftotext", {"-layout", path, "-"}));
    for (const QString& n : names)
        EXPECT_TRUE(text.contains(n)) << n.toStdString();
    EXPECT_TRUE(text.contains("Reporte mensual de empresa"));
    EXPECT_TRUE(text.contains("Marzo 2025"));
    // pdftotext ends each page with a form feed. Skipping empty parts drops the piece after the
    // last one, so the list's size is the page count.
    const QStringList pages = text.split('\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. 1 / %1").arg(pages.size())));
    // One arg() call replaces both %1 markers, so a two-page report must contain "Pág. 2 / 2".
    EXPECT_TRUE(text.contains(QStringLiteral("Pág. %1 / %1").arg(pages.size())));
    // An exact count, so the company name may stand only in the header, once a page.
    EXPECT_EQ(text.count("Norte Ñandú"), pages.size()) << "the header repeats on every page";
}

TEST(ReportPdfs, WorkerReportWithLinksLegendAndFooter)
{
    QList<ReportRecordRow> rows;
    for (int d = 31; d >= 1; --d) {
        // Days 7, 14, 21 and 28 are records left open, with an empty exit time and zero hours. The
        // loop runs from 31 down to 1, so the rows are handed over newest first.
        ReportRecordRow r{{"fecha", QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0'))},
                          {"horaEntrada", "08:00:00"},
                          {"horaSalida", d % 7 == 0 ? "" : "16:30:00"},
                          {"horasTrabajadas", d % 7 == 0 ? 0.0 : 4.0},
                          {"horasReales", 3.2},
                          {"minimoAplicado", d % 2},
                          {"fueraDeZona", d % 5 == 0 ? 1 : 0}};
        // The remainder by three gives the three position cases: day 3 has none, day 2 only the
        // entry, and day 1 both entry and exit.
        if (d % 3 != 0) {
            r["entradaLat"] = 40.4168;
            r["entradaLon"] = -3.7038;
        }
        if (d % 3 == 1) {
            r["salidaLat"] = 40.5;
            r["salidaLon"] = -3.6;
        }
        rows.append(r);
    }
    WorkerReportPdf::Inputs in;
    in.year = 2025;
    in.month = 3;
    // The summary figures are inputs, not sums of the rows. The 27 closed days add up to 27 x 4 =
    // 108 hours, yet the report has to print the 104 given below.
    in.diasTrabajados = 26;
    in.colorHex = "#7C3AED";
    in.empresaNombre = kHungarian;
    in.totalFacturadas = 104;
    in.totalReales = 83.2;
    in.fueraZona = 3;
    in.idioma = "fr";
    in.registros = rows;
    in.categoria = kChinese;
    in.workerNombre = kArabic;
    in.mapsSearchHost = "https://maps.example";
    QImage photo(64, 64, QImage::Format_RGB32);
    photo.fill(QColor(200, 120, 40));
    in.photo = photo;

    QTemporaryDir dir;
    // The bytes are kept beside the file because the link annotations are looked up in them
    // directly; they stand outside the compressed page streams.
    const QByteArray pdf = WorkerReportPdf::render(in);
    const QString path = keep(dir, "worker_report.pdf", pdf);
    expectEmbeddedUnicodeFonts(path);
    const QString text = readable(tool("pdftotext", {path, "-"}));
    EXPECT_TRUE(text.contains(kArabic)) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(kChinese));
    EXPECT_TRUE(text.contains(kHungarian));
    EXPECT_TRUE(text.contains("Marzo 2025")) << "French: English labels, Spanish month";
    EXPECT_TRUE(text.contains("Daily details"));
    EXPECT_TRUE(text.contains("Lun 31 Mar"));
    EXPECT_TRUE(text.contains("TOTAL HOURS WORKED 104h"));
    // Each position letter is a link annotation of its own.
    EXPECT_TRUE(pdf.contains("/URI (https://maps.example/maps/search/?api=1&query=40.4168,-3.7038)"));
    EXPECT_GE(pdf.count("/Subtype /Link"), 2);
}

// The position links hold the address as QUrl writes it, whatever host the
// company set, document after document on the same thread.
TEST(ReportPdfs, WorkerReportLinksAreTheAddressesAsQUrlWritesThem)
{
    // An upper-case host, a non-ASCII one, labels that begin and end with a hyphen, and a port
    // followed by a path with a space. The first host returns at the end, to show that nothing
    // kept on the thread from the hosts in between changes its links.
    const QStringList hosts = {QStringLiteral("https://Maps.Example/"), QStringLiteral("https://mapas.ñandú.example"),
                               QStringLiteral("https://-bad-.example"), QStringLiteral("https://maps.example:8080/a b"),
                               QStringLiteral("https://Maps.Example/")};
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        WorkerReportPdf::Inputs in;
        in.year = 2025;
        in.month = 3;
        in.idioma = "es";
        in.workerNombre = "Ana";
        in.mapsSearchHost = host;
        // A latitude small enough to be written with an exponent, a longitude at its limit, and
        // both signs on either axis.
        const QList<std::pair<double, double>> places = {{40.4168, -3.7038}, {1e-05, -180}, {-33.5, 151.25}};
        // Each record has an entry position and no exit position, which gives exactly one link per
        // record and lets the annotation count equal the number of places.
        for (int d = 0; d < places.size(); ++d)
            in.registros.append({{"fecha", QStringLiteral("2025-03-%1").arg(d + 1, 2, 10, QLatin1Char('0'))},
                                 {"horaEntrada", "08:00:00"},
                                 {"horaSalida", "16:00:00"},
                                 {"horasTrabajadas", 8.0},
                                 {"horasReales", 8.0},
                                 {"entradaLat", places[d].first},
                                 {"entradaLon", places[d].second}});
        const QByteArray pdf = WorkerReportPdf::render(in);
        EXPECT_EQ(pdf.count("/Subtype /Link"), places.size());
        for (const auto& [lat, lon] : places) {
            // The expected address starts from the same mapsLink() text, so the test is about the
            // encoding and not the number format. FullyEncoded leaves only ASCII, so toLatin1()
            // below loses nothing. For a host that QUrl rejects this is an empty string, and the
            // link must then be empty too.
            const QString written = QUrl(WorkerReportPdf::mapsLink(host, lat, lon)).toString(QUrl::FullyEncoded);
            EXPECT_TRUE(pdf.contains("/URI (" + written.toLatin1() + ")")) << written.toStdString();
        }
    }
}

// A close draws its workers' documents together and cuts them apart: each
// must be the document drawn alone, a sound file of its own, and hold no
// other worker's pages.
TEST(ReportPdfs, WorkersDrawnTogetherGetTheDocumentsDrawnAlone)
{
    QList<WorkerReportPdf::Inputs> inputs;
    const QStringList names{kRussian, QStringLiteral("Ana Pérez"), kArabic};
    // The workers differ in what could be mixed up by a wrong cut: 31, 6 and 7 days, 8, 9 and 10
    // hours a day, latitudes 40, 41 and 42, and Arabic as the language of the third.
    for (int w = 0; w < names.size(); ++w) {
        WorkerReportPdf::Inputs in;
        in.year = 2025;
        in.month = 3;
        in.colorHex = "#2563EB";
        in.empresaNombre = QStringLiteral("Talleres Norte");
        in.idioma = w == 2 ? "ar" : "es";
        in.workerNombre = names[w];
        in.mapsSearchHost = "https://maps.example";
        // One worker's month runs onto a second page.
        for (int d = 1; d <= (w == 0 ? 31 : 5 + w); ++d) {
            ReportRecordRow r{{"fecha", QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0'))},
                              {"horaEntrada", "08:00:00"},
                              {"horaSalida", "16:30:00"},
                              {"horasTrabajadas", 8.0 + w},
                              {"horasReales", 8.0},
                              {"fueraDeZona", 0},
                              {"entradaLat", 40.0 + w},
                              {"entradaLon", -3.5}};
            in.registros.append(r);
        }
        in.diasTrabajados = int(in.registros.size());
        in.totalFacturadas = in.diasTrabajados * (8.0 + w);
        // The logo is partly transparent. A PDF keeps the alpha in a separate soft-mask object, so
        // each file cut from the common one has to bring both the image and its mask.
        QImage logo(120, 60, QImage::Format_ARGB32);
        logo.fill(QColor(30, 60, 200, 180));
        in.productLogo = logo;
        inputs.append(in);
    }
    QTemporaryDir dir;
    const QList<QByteArray> together = WorkerReportPdf::renderAll(inputs);
    // Results are matched to inputs by position, so a missing document must stop the test before
    // together[w] is read.
    ASSERT_EQ(together.size(), inputs.size());
    for (int w = 0; w < inputs.size(); ++w) {
        SCOPED_TRACE(w);
        const QByteArray alone = WorkerReportPdf::render(inputs[w]);
        const QString a = keep(dir, QStringLiteral("alone_%1.pdf").arg(w), alone);
        const QString t = keep(dir, QStringLiteral("together_%1.pdf").arg(w), together[w]);
        QString errors;
        // pdfinfo reports a damaged structure on standard error, so an empty errors text is the
        // check that the cut file is sound.
        const QString info = tool("pdfinfo", {t}, &errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        // Returns what follows a label at the start of a pdfinfo line, trimmed, or an empty string
        // when the label is absent.
        const auto field = [](const QString& report, const char* name) {
            for (const QString& line : report.split('\n'))
                if (line.startsWith(QLatin1String(name)))
                    return line.mid(int(qstrlen(name))).trimmed();
            return QString();
        };
        EXPECT_EQ(field(info, "Pages:"), field(tool("pdfinfo", {a}), "Pages:"));
        // The title must be the worker's own, although one drawing produced all the documents. The
        // month is Spanish for the Arabic report as well.
        EXPECT_EQ(field(info, "Title:"), names[w] + QStringLiteral(" - Marzo 2025"));
        EXPECT_EQ(tool("pdftotext", {t, "-"}), tool("pdftotext", {a, "-"}));
        expectEmbeddedUnicodeFonts(t);
        EXPECT_EQ(together[w].count("/Subtype /Link"), alone.count("/Subtype /Link"));
        for (int other = 0; other < names.size(); ++other)
            if (other != w) {
                // No name is part of another or of the shared company name, so a match here could
                // only come from another worker's pages.
                EXPECT_FALSE(readable(tool("pdftotext", {t, "-"})).contains(names[other]));
            }
    }
}

// The documents embed copies of the screens' two font files: the same
// characters, glyph outlines, advances and PostScript names, without the
// hinting programs, under a family of their own. A document names the faces
// as the screens' files do.
TEST(ReportPdfs, DocumentFontsAreTheScreenFontsWithoutHintingPrograms)
{
    const struct {
        const char* screen;
        const char* document;
        const char* postscript;
    } faces[] = {{":/fonts/OpenSans-Regular.ttf", ":/fonts/report/OpenSans-Regular.ttf", "OpenSans"},
                 {":/fonts/OpenSans-Semibold.ttf", ":/fonts/report/OpenSans-Semibold.ttf", "OpenSans-Semibold"}};
    // A file that cannot be opened reads as empty, which the assertions in the loop report. The
    // paths are Qt resources, so both font sets have to be compiled into the test program.
    const auto read = [](const char* path) {
        QFile f(QString::fromLatin1(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const auto& face : faces) {
        SCOPED_TRACE(face.document);
        const QByteArray screenData = read(face.screen), documentData = read(face.document);
        ASSERT_FALSE(screenData.isEmpty());
        ASSERT_FALSE(documentData.isEmpty());
        // At the size of the font's own units, unhinted: the outlines as
        // designed.
        const QRawFont screen(screenData, 2048, QFont::PreferNoHinting);
        const QRawFont document(documentData, 2048, QFont::PreferNoHinting);
        ASSERT_TRUE(screen.isValid());
        ASSERT_TRUE(document.isValid());
        EXPECT_NE(document.familyName(), screen.familyName()) << "the screens would draw the unhinted copy";
        EXPECT_EQ(document.weight(), screen.weight());
        EXPECT_EQ(document.style(), screen.style());
        // These tables hold the character map, the metrics, the substitutions and the positioning.
        // They must be equal byte for byte, so that text shaped with either file gets the same
        // glyphs and widths.
        for (const char* table : {"cmap", "hmtx", "hhea", "OS/2", "GSUB", "GPOS", "kern"})
            EXPECT_EQ(document.fontTable(table), screen.fontTable(table)) << table;
        // The TrueType hinting tables. A table tag has four characters, hence the blank in "cvt ".
        // Requiring them in the screen font first gives their absence from the document font a
        // meaning.
        for (const char* table : {"fpgm", "prep", "cvt "}) {
            EXPECT_FALSE(screen.fontTable(table).isEmpty()) << table;
            EXPECT_TRUE(document.fontTable(table).isEmpty()) << table;
        }
        int characters = 0;
        // Covers the Basic Multilingual Plane from the space onwards. Both fonts must support
        // exactly the same characters, so one missing from the screen font must also be missing
        // from the document font.
        for (char32_t c = 0x20; c < 0x10000; ++c) {
            if (!screen.supportsCharacter(c)) {
                EXPECT_FALSE(document.supportsCharacter(c)) << int(c);
                continue;
            }
            ++characters;
            const QString s = QString::fromUcs4(&c, 1);
            const QList<quint32> glyphs = screen.glyphIndexesForString(s);
            // ASSERT stops at the first difference, where EXPECT could print thousands. Equal
            // glyph numbers also let the outlines and advances below be compared index by index.
            ASSERT_EQ(document.glyphIndexesForString(s), glyphs) << int(c);
            ASSERT_TRUE(document.pathForGlyph(glyphs.value(0)) == screen.pathForGlyph(glyphs.value(0))) << int(c);
            ASSERT_EQ(document.advancesForGlyphIndexes(glyphs), screen.advancesForGlyphIndexes(glyphs)) << int(c);
        }
        // Guards against a loop that skipped nearly everything and so compared nothing.
        EXPECT_GT(characters, 600) << "Latin and Cyrillic";
    }

    WorkerReportPdf::Inputs in;
    in.year = 2025;
    in.month = 3;
    in.idioma = "es";
    in.workerNombre = QStringLiteral("Ana Pérez");
    in.registros.append({{"fecha", "2025-03-03"}, {"horaEntrada", "08:00:00"}, {"horaSalida", "16:00:00"}});
    QTemporaryDir dir;
    const QString path = keep(dir, QStringLiteral("worker_report_fonts.pdf"), WorkerReportPdf::render(in));
    expectEmbeddedUnicodeFonts(path);
    QStringList names;
    // The first column is the face's name, and the two header lines are skipped.
    for (const QString& line : tool("pdffonts", {path}).split('\n', Qt::SkipEmptyParts).mid(2))
        names << line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    // pdffonts lists the faces in the order it meets them, so both sides are compared sorted. The
    // match is exact: a third face, or a subset prefix before a name, would fail it.
    names.sort();
    EXPECT_EQ(names, (QStringList{faces[0].postscript, faces[1].postscript}));
}

// A thread keeps what it shaped and parsed for its next documents (texts,
// the product logo's vector file): a worker's document drawn after others
// on the same thread looks exactly like the first one drawn there, pages
// rendered pixel for pixel, with the same text and fonts embedded.
TEST(ReportPdfs, ADocumentDrawnAfterOthersOnItsThreadLooksLikeTheFirst)
{
    const auto inputsFor = [](const QString& name, int days) {
        WorkerReportPdf::Inputs in;
        in.year = 2025;
        in.month = 3;
        in.colorHex = "#2563EB";
        in.empresaNombre = QStringLiteral("Talleres Norte");
        in.idioma = "es";
        in.workerNombre = name;
        in.mapsSearchHost = "https://maps.example";
        in.productLogo = ReportImageLoader::_cargarImagenAsset();
        for (int d = 1; d <= days; ++d)
            in.registros.append({{"fecha", QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0'))},
                                 {"horaEntrada", "08:00:00"},
                                 {"horaSalida", "16:30:00"},
                                 {"horasTrabajadas", 8.5},
                                 {"horasReales", 8.5},
                                 {"fueraDeZona", d % 4 == 0 ? 1 : 0},
                                 {"entradaLat", 40.4},
                                 {"entradaLon", -3.7}});
        in.diasTrabajados = days;
        in.totalFacturadas = days * 8.5;
        return in;
    };
    const WorkerReportPdf::Inputs first = inputsFor(QStringLiteral("Ana Pérez"), 30);
    ASSERT_FALSE(first.productLogo.isNull());
    QByteArray drawnFirst, drawnNext;
    // A new thread starts with nothing kept from earlier tests, so the first render there really
    // is the first. The document in between has another name and 12 days, which fills the thread's
    // stores with different texts before the first one is drawn again.
    QThread* drawing = QThread::create([&] {
        drawnFirst = WorkerReportPdf::render(first);
        WorkerReportPdf::render(inputsFor(kHungarian, 12));
        drawnNext = WorkerReportPdf::render(first);
    });
    drawing->start();
    // The lambda writes to locals of this test by reference, so the thread must have finished
    // before they are read and before the QThread is deleted.
    ASSERT_TRUE(drawing->wait(120000));
    delete drawing;

    QTemporaryDir dir;
    const QString a = keep(dir, QStringLiteral("first_on_thread.pdf"), drawnFirst);
    const QString b = keep(dir, QStringLiteral("next_on_thread.pdf"), drawnNext);
    EXPECT_EQ(tool("pdftotext", {b, "-"}), tool("pdftotext", {a, "-"}));
    expectEmbeddedUnicodeFonts(b);
    // The whole listing is compared, object numbers included: the second drawing must also create
    // its fonts in the same places in the file.
    EXPECT_EQ(tool("pdffonts", {b}), tool("pdffonts", {a}));
    tool("pdftoppm", {"-png", "-r", "72", a, dir.filePath("first")});
    tool("pdftoppm", {"-png", "-r", "72", b, dir.filePath("next")});
    const QStringList pages = QDir(dir.path()).entryList({"first-*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 2) << "a month of 30 days runs onto a second page";
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        // The second file is found by exchanging the prefix, so "first-2.png" is compared with
        // "next-2.png".
        QFile f(dir.filePath(page)), n(dir.filePath(QString(page).replace("first", "next")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(n.open(QIODevice::ReadOnly));
        // Comparing inside EXPECT_TRUE keeps the raw PNG bytes out of the failure message.
        EXPECT_TRUE(f.readAll() == n.readAll());
    }
}

// Cells drawn together in one style read and look as the same cells drawn
// one by one: aligned, elided to their boxes, and in the fallback fonts of
// the scripts Open Sans lacks.
TEST(ReportPdfs, CellsDrawnTogetherLookLikeCellsDrawnOneByOne)
{
    using reportpdf::Align;
    // The upper row takes left, right and centred cells with short texts. The lower row has a name
    // too long for its 70-unit box, then Arabic, Chinese, and Cyrillic mixed with digits, so that
    // fallback fonts and the right and centre alignments meet.
    const QList<reportpdf::TextCell> cells = {
        {QRectF(40, 40, 120, 20), QStringLiteral("Mié 25 Mar")},
        {QRectF(170, 40, 60, 20), QStringLiteral("08:00")},
        {QRectF(240, 40, 90, 20), QStringLiteral("8h 30min"), Align::Right},
        {QRectF(340, 40, 80, 20), QStringLiteral("Dentro"), Align::Center},
        {QRectF(40, 80, 70, 20), QStringLiteral("Construcciones y Reformas del Norte")},
        {QRectF(120, 80, 120, 20), kArabic, Align::Right},
        {QRectF(250, 80, 80, 20), kChinese, Align::Center},
        {QRectF(340, 80, 200, 20), kRussian + QStringLiteral(" 17:10"), Align::Right},
    };
    const auto draw = [&cells](bool together) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // The inner scope completes the file: the painter goes before the writer, being
            // declared after it, and both are gone before bytes is returned. Returning from inside
            // would hand back an unfinished PDF.
            const std::unique_ptr<QPdfWriter> writer =
                reportpdf::PageFlow::newWriter(&buffer, QStringLiteral("Celdas"));
            QPainter p(writer.get());
            const QFont f = reportpdf::font(9);
            if (together) {
                reportpdf::texts(p, cells, f, Qt::black);
            } else {
                for (const reportpdf::TextCell& cell : cells)
                    reportpdf::text(p, cell.box, cell.text, f, Qt::black, cell.align);
            }
        }
        return bytes;
    };
    // The cells are drawn straight on a writer, without a report around them, so the fonts are
    // made ready here first.
    reportpdf::ensureFonts();
    QTemporaryDir dir;
    const QString apart = keep(dir, QStringLiteral("cells_apart.pdf"), draw(false));
    const QString together = keep(dir, QStringLiteral("cells_together.pdf"), draw(true));
    const QString text = tool("pdftotext", {"-layout", together, "-"});
    // With -layout the output keeps the columns, so a cell that moved noticeably shows up in the
    // text as well as in the pixels.
    EXPECT_EQ(text, tool("pdftotext", {"-layout", apart, "-"}));
    EXPECT_TRUE(readable(text).contains(kArabic)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("8h 30min"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Reformas del Norte"))) << "the long name is elided to its box";
    EXPECT_EQ(tool("pdffonts", {together}), tool("pdffonts", {apart}));
    tool("pdftoppm", {"-png", "-r", "150", apart, dir.filePath("apart")});
    tool("pdftoppm", {"-png", "-r", "150", together, dir.filePath("together")});
    QFile a(dir.filePath("apart-1.png")), t(dir.filePath("together-1.png"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_TRUE(a.readAll() == t.readAll());
}

// The text objects (BT ... ET) in the document's page contents.
int textObjects(const QByteArray& pdf)
{
    int count = 0;
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        // A search for "stream\n" also hits the end of "endstream\n"; those hits are skipped by
        // looking at the three bytes before them.
        if (at >= 3 && pdf.mid(at - 3, 3) == "end")
            continue;
        // Looks back to the nearest " obj" to read the stream's dictionary. Only streams marked as
        // Flate can be unpacked below.
        if (!pdf.mid(pdf.lastIndexOf(" obj", at), at - pdf.lastIndexOf(" obj", at)).contains("/FlateDecode"))
            continue;
        const qsizetype start = at + 7;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        // qUncompress reads zlib data behind a 4-byte size hint.
        QByteArray z("\x00\x10\x00\x00", 4);
        // The hint is big-endian, 0x00100000 or one mebibyte. Its length of 4 is passed explicitly
        // because the first byte is zero and would end a C string.
        z.append(pdf.mid(start, end - start));
        const QByteArray content = qUncompress(z);
        // The operator counts only on a line of its own: at the start of the content or right
        // after a line break. Other words ending in BT are passed over.
        for (qsizetype bt = content.indexOf("BT\n"); bt >= 0; bt = content.indexOf("BT\n", bt + 1))
            if (bt == 0 || content[bt - 1] == '\n')
                ++count;
    }
    return count;
}

// A page flow's blocks may leave their texts to be drawn on top of the
// page, gathered by face and colour: the pages must read, measure and look
// as with every text drawn in place, with fewer text objects.
TEST(ReportPdfs, BlockTextsDrawnOnTopOfThePageLookAsDrawnInPlace)
{
    using reportpdf::Align;
    using reportpdf::font;
    reportpdf::ensureFonts();
    const auto draw = [](bool onTop) {
        reportpdf::PageFlow flow(
            40,
            [](QPainter& p, const QRectF& r, int, int) {
                reportpdf::text(p, r, "Cabecera", font(12, true), Qt::black);
            },
            20,
            [](QPainter& p, const QRectF& r, int page, int total) {
                reportpdf::text(p, r, QStringLiteral("%1 / %2").arg(page).arg(total), font(9), Qt::gray, Align::Right);
            });
        flow.setBlockTextsOnTop(onTop);
        flow.add(
            30,
            [](QPainter& p, const QRectF& r) {
                // The white texts below need this fill beneath them. If texts left for the top of
                // the page were drawn before it, the fill would cover them.
                p.fillRect(r, QColor(0x25, 0x63, 0xEB));
                reportpdf::text(p, r.adjusted(8, 0, -8, 0), kHungarian, font(14, true), Qt::white);
                reportpdf::text(p, r.adjusted(8, 0, -8, 0), kChinese, font(9), Qt::white, Align::Right);
            },
            6);
        const QList<QColor> zones = {reportpdf::kGreen, reportpdf::kRed, reportpdf::kAmber};
        for (int i = 0; i < 40; ++i) {
            // The drawing function is stored and runs later, in flow.render(). That is why i is
            // copied, while zones can be a reference: it outlives the render call at the end of
            // this lambda.
            flow.add(20, [i, &zones](QPainter& p, const QRectF& r) {
                p.fillRect(r, i % 2 == 0 ? QColor(Qt::white) : reportpdf::kAlternateRow);
                p.setPen(QPen(reportpdf::kRule, 0.5));
                p.drawLine(r.bottomLeft(), r.bottomRight());
                const QList<QRectF> c = reportpdf::columns(
                    r, {{3, Align::Left}, {2, Align::Left}, {2, Align::Right}, {3, Align::Center}, {1, Align::Center}});
                // Three of the five cells go out in one call. The zone has its own face and
                // colours and the last cell carries a link, so these are drawn separately.
                reportpdf::texts(p,
                                 {{c[0], i % 5 == 0 ? kArabic : QStringLiteral("Mié %1 Mar").arg(i + 1)},
                                  {c[1], i % 7 == 0 ? QStringLiteral("Construcciones y Reformas del Norte")
                                                    : QStringLiteral("08:%1").arg(i, 2, 10, QLatin1Char('0'))},
                                  {c[2], QStringLiteral("%1h").arg(i), Align::Right}},
                                 font(9), Qt::black);
                reportpdf::text(p, c[3], i % 3 == 2 ? kRussian : QStringLiteral("Dentro"), font(9, true), zones[i % 3],
                                Align::Center);
                reportpdf::linkText(p, c[4], QStringLiteral("E"), font(9, true), reportpdf::kGreen,
                                    QStringLiteral("https://maps.example/?q=%1").arg(i));
            });
        }
        flow.add(20, [](QPainter& p, const QRectF& r) {
            reportpdf::text(p, r, QStringLiteral("Leyenda: E = Entrada"), font(7.5), reportpdf::kSecondary);
        });
        return flow.render(QStringLiteral("Encima"));
    };
    const QByteArray inPlace = draw(false);
    const QByteArray onTop = draw(true);
    QTemporaryDir dir;
    const QString a = keep(dir, QStringLiteral("texts_in_place.pdf"), inPlace);
    const QString b = keep(dir, QStringLiteral("texts_on_top.pdf"), onTop);
    EXPECT_EQ(tool("pdftotext", {"-layout", b, "-"}), tool("pdftotext", {"-layout", a, "-"}));
    // With -bbox pdftotext writes one line per word with its coordinates. Keeping only those lines
    // compares the position of each word, not just the text.
    const auto boxes = [](const QString& path) {
        QStringList words = tool("pdftotext", {"-bbox", path, "-"}).split('\n');
        words.removeIf([](const QString& line) { return !line.contains(QLatin1String("<word")); });
        return words;
    };
    const QStringList words = boxes(a);
    // A floor on the number of words, so that two empty lists cannot pass as equal.
    EXPECT_GT(words.size(), 200);
    EXPECT_EQ(boxes(b), words);
    // The same faces, embedded with their Unicode maps; only the numbers of
    // their objects may differ (a face's object is made where it is first
    // drawn).
    const auto faces = [](const QString& path) {
        QStringList lines = tool("pdffonts", {path}).split('\n', Qt::SkipEmptyParts);
        // Cuts each row after its last "yes", which drops the object ID. The two header lines
        // contain none: lastIndexOf gives -1, so their first two characters stay, the same on both
        // sides.
        for (QString& line : lines)
            line = line.left(line.lastIndexOf(QLatin1String("yes")) + 3);
        return lines;
    };
    EXPECT_EQ(faces(b), faces(a));
    // One link for each of the forty rows; moving the texts to the top must neither lose nor
    // repeat an annotation.
    EXPECT_EQ(onTop.count("/Subtype /Link"), 40);
    EXPECT_EQ(onTop.count("/Subtype /Link"), inPlace.count("/Subtype /Link"));
    // Each row's two runs (the cells, the zone) go into the page's few.
    EXPECT_LT(textObjects(onTop), textObjects(inPlace) - 60);
    tool("pdftoppm", {"-png", "-r", "150", a, dir.filePath("in_place")});
    tool("pdftoppm", {"-png", "-r", "150", b, dir.filePath("on_top")});
    const QStringList pages = QDir(dir.path()).entryList({"in_place-*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pages.size(), 2) << "forty rows run onto a second page";
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        QFile f(dir.filePath(page)), t(dir.filePath(QString(page).replace("in_place", "on_top")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(t.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == t.readAll());
    }
}

// splitPdfByPages takes the page count and title of each document to cut, and returns no value
// when the file does not fit them. The first call is the control: a report from empty inputs has
// one page and splits. The others ask for two pages of it, give only the first half of its bytes,
// and give a PDF header with no objects behind it.
TEST(ReportPdfs, AFileThatCannotBeCutIsLeftToBeDrawnAlone)
{
    const QByteArray pdf = WorkerReportPdf::render({});
    EXPECT_TRUE(reportpdf::splitPdfByPages(pdf, {1}, {QStringLiteral("uno")}).has_value());
    EXPECT_FALSE(reportpdf::splitPdfByPages(pdf, {2}, {QStringLiteral("más páginas")}).has_value());
    EXPECT_FALSE(reportpdf::splitPdfByPages(pdf.left(pdf.size() / 2), {1}, {QStringLiteral("cortado")}).has_value());
    EXPECT_FALSE(
        reportpdf::splitPdfByPages(QByteArrayLiteral("%PDF-1.4\nnada"), {1}, {QStringLiteral("x")}).has_value());
}

// The compression level named by the zlib header of each stream the PDF
// writes with /Filter /FlateDecode, in file order: 0 fastest, 1 fast, 2
// default, 3 best.
QList<int> flateLevels(const QByteArray& pdf)
{
    QList<int> out;
    static const QRegularExpression stream(QStringLiteral("/Filter /FlateDecode[^>]*>>\\s*stream\\r?\\n"));
    // Latin-1 maps each byte to one character, so the positions of the matches are also byte
    // positions in pdf.
    const QString latin = QString::fromLatin1(pdf);
    for (auto it = stream.globalMatch(latin); it.hasNext();) {
        // The match ends at the first data byte, where the two-byte zlib header begins. A file
        // that stops before both bytes ends the list.
        const qsizetype begin = it.next().capturedEnd();
        if (begin + 2 > pdf.size())
            break;
        // The level is in the top two bits of the second byte. A header of 78 01 gives 0, and 78
        // 9C gives 0x9C >> 6 = 2.
        out.append((uchar(pdf[begin + 1]) >> 6) & 3);
    }
    return out;
}

// Reports are compressed at zlib's fastest level, every stream of them,
// drawn alone or together; a document the reports did not draw, on the
// same thread after them, keeps Qt's default level.
TEST(ReportPdfs, ReportsAreCompressedFastestAndOtherDocumentsAsBefore)
{
    WorkerReportPdf::Inputs worker;
    worker.year = 2025;
    worker.month = 3;
    worker.workerNombre = QStringLiteral("Ana Pérez");
    worker.mapsSearchHost = "https://maps.example";
    for (int d = 1; d <= 31; ++d)
        worker.registros.append({{"fecha", QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0'))},
                                 {"horaEntrada", "08:00:00"},
                                 {"horaSalida", "16:30:00"},
                                 {"horasTrabajadas", 8.5},
                                 {"horasReales", 8.5},
                                 {"entradaLat", 40.4},
                                 {"entradaLon", -3.7}});
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(QColor(30, 60, 200, 180));
    worker.productLogo = logo;
    // Draws with a QPdfWriter of its own instead of the report code, which makes it a witness for
    // Qt's default level.
    const auto plain = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter p(&writer);
        p.setFont(reportpdf::font(9));
        for (int i = 0; i < 40; ++i)
            p.drawText(QPointF(40, 40 + 12 * i), QStringLiteral("Línea %1 de un documento cualquiera").arg(i));
        // Ending the painter completes the PDF. Both it and the writer are still in scope at the
        // return, so without this call bytes would be copied too early.
        p.end();
        return bytes;
    };
    // The order matters: the plain document comes last, so a compression setting that the reports
    // left behind on the thread would show in it.
    const struct {
        const char* name;
        std::function<QByteArray()> draw;
        int level;
    } cases[] = {
        {"worker alone", [&] { return WorkerReportPdf::render(worker); }, 0},
        {"workers together",
         [&] {
             // Takes the second of the two documents, so the check falls on one cut from further
             // into the common file. A list that came back too short gives empty bytes here, which
             // then fail the stream count.
             return WorkerReportPdf::renderAll({worker, worker}).value(1);
         },
         0},
        {"company summary",
         [] {
             return CompanySummaryPdf::_generarPDFResumen(QStringLiteral("Norte"), 3, 2025,
                                                          {{kRussian, QStringLiteral("Oficial"), 5, 40, 38, 0}},
                                                          QColor(0x12, 0x80, 0x60), QImage(), QImage(), "es");
         },
         0},
        {"a plain document after them", plain, 2},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = c.draw();
        const QList<int> levels = flateLevels(pdf);
        // A page and its font at least.
        ASSERT_GE(levels.size(), 2);
        for (int level : levels)
            EXPECT_EQ(level, c.level);
        // Every stream reads back.
        QString errors;
        // The case name becomes the file name with its blanks as underscores. Readable text and an
        // empty error output together show that the fast level still gives valid streams.
        EXPECT_FALSE(
            tool("pdftotext", {keep(dir, QString::fromLatin1(c.name).replace(u' ', u'_') + ".pdf", pdf), "-"}, &errors)
                .trimmed()
                .isEmpty());
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
}

// A record without a position was never shown to be inside the zone: its
// zone column says so, in the PDF's language, and the legend explains it.
TEST(ReportPdfs, WorkerReportSaysWhichRecordsHadNoPosition)
{
    const struct {
        const char* idioma;
        const char* dentro;
        const char* fuera;
    } cases[] = {{"es", "Dentro", "Fuera"}, {"en", "In zone", "Out"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idioma);
        const QString lang = QString::fromLatin1(c.idioma);
        QList<ReportRecordRow> rows;
        // The records are a plain one, one without a position, and one that is both outside and
        // without a position. The last shows which mark wins when both are set.
        const struct {
            int dia, fuera, sin;
        } marks[] = {{3, 0, 0}, {2, 0, 1}, {1, 1, 1}};
        for (const auto& m : marks)
            rows.append({{"fecha", QStringLiteral("2025-03-0%1").arg(m.dia)},
                         {"horaEntrada", "08:00:00"},
                         {"horaSalida", "16:00:00"},
                         {"horasTrabajadas", 8.0},
                         {"horasReales", 8.0},
                         {"fueraDeZona", m.fuera},
                         {"sinUbicacion", m.sin}});
        WorkerReportPdf::Inputs in;
        in.year = 2025;
        in.month = 3;
        in.idioma = lang;
        in.registros = rows;
        in.workerNombre = "Ana";
        QTemporaryDir dir;
        const QString path =
            keep(dir, QStringLiteral("worker_report_sin_ubicacion_%1.pdf").arg(lang), WorkerReportPdf::render(in));
        const QString text = readable(tool("pdftotext", {"-layout", path, "-"}));
        const QString sin = AppTexts::sinUbicacion(lang);
        // Day 1 is flagged as having no position too, but its row must say it is out of zone. That
        // leaves the row of day 2 and the legend.
        EXPECT_EQ(text.count(sin), 2) << "one row and the legend\n" << text.toStdString();
        EXPECT_TRUE(text.contains(AppTexts::leyendaSinUbicacion(lang)));
        // Row by row, newest first: inside, no position, and outside (out
        // of zone says so whatever else is known).
        QStringList zonas;
        // Record lines are known by their entry time. The zone is what remains after the last
        // "8h", once dashes are removed and blanks trimmed: a line ending in "8h  -  Dentro" gives
        // "Dentro".
        for (const QString& l : text.split('\n'))
            if (l.contains(QStringLiteral("08:00")))
                zonas << l.section(QStringLiteral("8h"), -1).remove(QLatin1Char('-')).trimmed();
        EXPECT_EQ(zonas, (QStringList{QString::fromLatin1(c.dentro), sin, QString::fromLatin1(c.fuera)}));
    }
}

}  // namespace

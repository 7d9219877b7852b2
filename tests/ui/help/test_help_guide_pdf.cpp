/*
 * Checks the generated help guide from the outside: the PDF is written to a temporary file and
 * read back with the command-line tools pdfinfo, pdffonts and pdftotext, which have to be
 * installed. The fixture tests share one document generated at suite set-up, without a support
 * address. A separate test generates its own copy with an address in the environment and clears it
 * again. The remaining tests look at the guide's content and at text normalisation without making
 * a PDF.
 */
#include "pdf/help_support_guide_pdf.h"
#include "pdf/pdf_font_service.h"
#include "pdf/pdf_guide_content.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Returns what the tool prints. When it cannot start, takes over 30 seconds or exits with an
// error, the result is a "<... failed: ...>" text, so the caller's check fails and its output
// shows why.
QString runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One guide generated for the whole suite; the tests only read it.
class HelpGuidePdfTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        doc = new HelpSupportGuidePdf::Document(testsupport::run(HelpSupportGuidePdf::generate()));
        path = dir->filePath(QStringLiteral("guide.pdf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc->bytes);
        // Closing flushes the data; the tools open the file by path and would otherwise see only
        // part of it.
        f.close();
        // Keep a copy where a person can look at it.
        if (const QString keep = qEnvironmentVariable("KALVENTO_KEEP_GUIDE_PDF"); !keep.isEmpty()) {
            // QFile::copy() does not overwrite, so an earlier copy has to go first.
            QFile::remove(keep);
            QFile::copy(path, keep);
        }
    }
    static void TearDownTestSuite()
    {
        delete doc;
        delete dir;
    }
    // Page numbers start at 1. The same number as first and last page limits the output to that
    // page, and the final dash sends it to standard output.
    static QString pageText(int page)
    {
        return runTool(QStringLiteral("pdftotext"),
                       {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                        QString::number(page), path, QStringLiteral("-")});
    }

    // Pointers, so that creation and deletion happen in the suite's set-up and tear-down; deleting
    // the folder object also removes the PDF.
    static inline QTemporaryDir* dir = nullptr;
    static inline HelpSupportGuidePdf::Document* doc = nullptr;
    static inline QString path;
};

}  // namespace

TEST_F(HelpGuidePdfTest, IsMultiPageA4WithTheReportedPageCount)
{
    ASSERT_TRUE(doc->bytes.startsWith("%PDF-"));
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    EXPECT_EQ(pages.captured(1).toInt(), doc->pageCount);
    // Loose bounds: the guide may grow or shrink a little without touching the test, but an empty
    // or runaway layout fails.
    EXPECT_GE(doc->pageCount, 3);
    EXPECT_LE(doc->pageCount, 12);
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
}

TEST_F(HelpGuidePdfTest, EmbedsBothOpenSansFonts)
{
    const QString fonts = runTool(QStringLiteral("pdffonts"), {path});
    // Skips the two heading lines, the titles and the dashes, and drops blank lines.
    const QStringList lines = fonts.split(QLatin1Char('\n')).mid(2).filter(QRegularExpression(QStringLiteral("\\S")));
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    bool regular = false, semibold = false;
    for (const QString& line : lines) {
        // Columns: name type encoding emb sub uni object ID; every font embedded.
        const QStringList cols = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(cols.size(), 7) << line.toStdString();
        // Counted from the right because the type column can hold a space.
        // "ABCDEF+OpenSans-Regular CID TrueType Identity-H yes yes yes 12 0" splits into 9 parts,
        // and 9 - 5 = 4 is the first yes, the embedded column.
        EXPECT_EQ(cols.at(cols.size() - 5), QStringLiteral("yes")) << line.toStdString();
        // An embedded subset carries a prefix before the font name, so the ending is compared.
        regular |=
            cols.first() == QStringLiteral("OpenSans") || cols.first().endsWith(QStringLiteral("OpenSans-Regular"));
        semibold |= line.contains(QStringLiteral("Semibold"), Qt::CaseInsensitive);
    }
    EXPECT_TRUE(regular) << fonts.toStdString();
    EXPECT_TRUE(semibold) << fonts.toStdString();
}

TEST_F(HelpGuidePdfTest, HeaderFromPageTwoWithTheRightTotal)
{
    // The first page is the cover and carries neither the running title nor a page number.
    const QString first = pageText(1);
    EXPECT_FALSE(first.contains(QStringLiteral("Kalvento Help & Support Guide")));
    EXPECT_FALSE(first.contains(QStringLiteral("Page ")));
    for (int n = 2; n <= doc->pageCount; ++n) {
        const QString text = pageText(n);
        const QString firstLine = text.trimmed().section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(firstLine.contains(QStringLiteral("Kalvento Help & Support Guide"))) << firstLine.toStdString();
        // The total is compared with the document's real page count, so for five pages page 2 must
        // end in "Page 2/5".
        EXPECT_TRUE(firstLine.endsWith(QStringLiteral("Page %1/%2").arg(n).arg(doc->pageCount)))
            << firstLine.toStdString();
    }
}

TEST_F(HelpGuidePdfTest, TextIsExtractableInPrintOrder)
{
    // Collapsing runs of blanks and line breaks removes the column padding, so phrases match
    // wherever the layout put them.
    const QString all =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).simplified();
    const QStringList inOrder = {
        QStringLiteral("Help & Support Guide"),
        QString::fromUtf8("Guía de Ayuda y Soporte"),
        QString::fromUtf8("Área / Area"),
        QStringLiteral("Cobertura / Coverage"),
        QStringLiteral("Access, shift flow, reports and profile."),
        QString::fromUtf8("Calendario, jornada activa y acciones rápidas."),
        QStringLiteral("01"),
        QString::fromUtf8("Introducción"),
        QStringLiteral("Kalvento at a glance"),
        QStringLiteral("06"),
        QStringLiteral("Zonas de trabajo y reportes"),
        QStringLiteral("07"),
        QStringLiteral("Problemas frecuentes"),
        QStringLiteral("GPS no disponible"),
        QStringLiteral("PDF does not export"),
        QStringLiteral("08"),
        QString::fromUtf8("Cuándo escalar un problema"),
        QStringLiteral("Support is not set up on this installation"),
        QStringLiteral("Recommended subject: Kalvento support"),
    };
    // Each search starts after the previous match, which is what checks the order. After a miss
    // the position stays put, so one absent phrase does not make the following ones fail too.
    qsizetype at = 0;
    for (const QString& s : inOrder) {
        const qsizetype found = all.indexOf(s, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << s.toStdString();
        if (found >= 0)
            at = found + s.size();
    }
    // This run sets no support address: none is printed, built in or other.
    EXPECT_FALSE(all.contains(QStringLiteral("Email:"))) << "no address without the setting";
    EXPECT_FALSE(all.contains(QStringLiteral("@")));
}

// With the deployment's address the support box prints it, in both lines.
TEST(HelpGuidePdfSupport, PrintsTheAddressTheDeploymentSets)
{
    qputenv("KALVENTO_SUPPORT_EMAIL", "ayuda@empresa.example");
    const auto doc = testsupport::run(HelpSupportGuidePdf::generate());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("guide.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(doc.bytes);
    f.close();
    const QString all = runTool(QStringLiteral("pdftotext"), {file, QStringLiteral("-")}).simplified();
    // Read while the variable is still set, because the topic is built from the environment at the
    // time of the call.
    const PdfGuideTopic topic = supportContactTopic();
    qunsetenv("KALVENTO_SUPPORT_EMAIL");
    EXPECT_TRUE(all.contains(QStringLiteral("Email: ayuda@empresa.example"))) << all.right(400).toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("not set up")));
    ASSERT_EQ(topic.bullets.size(), 2);
    EXPECT_EQ(topic.bullets.first().es, QStringLiteral("Email: ayuda@empresa.example"));
    // The address line is the same in Spanish and English.
    EXPECT_EQ(topic.bullets.first().en, topic.bullets.first().es);
    // Unset again, the next printing says support is not set up.
    EXPECT_TRUE(supportContactTopic().bullets.first().en.startsWith(QStringLiteral("Support is not set up")));
}

TEST(PdfFontService, NormalizesTypographicPunctuationOnly)
{
    // Curly quotes, both dashes and the ellipsis become plain ASCII, while accented letters stay
    // as they are.
    EXPECT_EQ(PdfFontService::normalizeText(QString::fromUtf8("It’s ‘a’ “b” — c – d… ñá")),
              QString::fromUtf8("It's 'a' \"b\" - c - d... ñá"));
    EXPECT_EQ(PdfFontService::normalizeText(QString()), QString());
}

TEST(PdfGuideContent, SectionsTopicsAndNumbers)
{
    const auto& guide = helpSupportPdfGuideV2();
    QList<int> topics;
    int bulleted = 0;
    for (const auto& s : guide.sections) {
        topics << static_cast<int>(s.topics.size());
        for (const auto& t : s.topics)
            bulleted += t.bullets.isEmpty() ? 0 : 1;
    }
    // Six sections: the first with one topic, the others with three, sixteen in all. Three of
    // those topics have bullets.
    EXPECT_EQ(topics, (QList<int> {1, 3, 3, 3, 3, 3}));
    EXPECT_EQ(bulleted, 3);
    EXPECT_EQ(guide.faqs.size(), 5);
    EXPECT_EQ(supportContactTopic().bullets.size(), 2);
    EXPECT_EQ(guide.supportTopic.title.es, supportContactSection().title.es);
    EXPECT_TRUE(guide.name.isEmpty());
}

// Sizes in tenths of a point print as given: the 10.2 pt introduction and
// its 9.2 pt English line keep their ratio (whole points would give 10/9).
TEST_F(HelpGuidePdfTest, FractionalTextSizesAreKept)
{
    const QString boxes = runTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                   QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    // Height of the first box holding exactly this word, as yMax minus yMin. The word is escaped
    // because it goes into a pattern, and -1 for a missing word fails the checks below.
    const auto heightOf = [&](const QString& word) {
        const QRegularExpression re(QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" "
                                                   "yMax=\"([\\d.]+)\">%1</word>")
                                        .arg(QRegularExpression::escape(word)));
        const auto m = re.match(boxes);
        return m.hasMatch() ? m.captured(2).toDouble() - m.captured(1).toDouble() : -1.0;
    };
    const double manual = heightOf(QStringLiteral("Manual"));    // 10.2 pt
    const double updated = heightOf(QStringLiteral("Updated"));  // 9.2 pt
    ASSERT_GT(manual, 0) << boxes.left(2000).toStdString();
    ASSERT_GT(updated, 0) << boxes.left(2000).toStdString();
    // The tolerance is what separates the cases: 10.2 / 9.2 is about 1.1087 and 10 / 9 about
    // 1.1111, a difference of 0.0024, three times what is allowed here.
    EXPECT_NEAR(manual / updated, 10.2 / 9.2, 0.0008);
    // The page itself is still A4 in points with the text inside it.
    EXPECT_TRUE(boxes.contains(QStringLiteral("<page width=\"595.")) ) << boxes.left(300).toStdString();
}

#pragma once

#include <QList>
#include <QString>

// The printed user guide: every text in Spanish with its English version
// below it, whatever language the application shows.
struct PdfGuideText {
    QString es;
    QString en;
};

struct PdfGuideTopic {
    PdfGuideText title;
    PdfGuideText body;
    QList<PdfGuideText> bullets;
};

struct PdfGuideSection {
    PdfGuideText title;
    PdfGuideText subtitle;
    QList<PdfGuideTopic> topics;
};

struct PdfGuideFaq {
    PdfGuideText question;
    PdfGuideText answer;
};

struct PdfHelpSupportGuideV2 {
    QString name;  // not printed
    QList<PdfGuideSection> sections;
    QList<PdfGuideFaq> faqs;
    PdfGuideTopic supportTopic;
};

// One row of the coverage table on the first page.
struct PdfGuideCoverageRow {
    QString es;
    QString en;
    QString descEs;
    QString descEn;
};

// Program-wide constants, built on first use.
const PdfHelpSupportGuideV2& helpSupportPdfGuideV2();
// Headings of the last two blocks; they have no topics of their own.
const PdfGuideSection& frequentIssuesSection();
const PdfGuideSection& supportContactSection();
// The guide's support topic with its address bullet as the deployment sets it
// now: "Email: " and the address, or the sentence that support is not set up.
PdfGuideTopic supportContactTopic();
QList<PdfGuideCoverageRow> pdfGuideCoverageRows();

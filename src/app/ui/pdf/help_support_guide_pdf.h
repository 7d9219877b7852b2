#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>

class PdfTextTheme;

// The PDF user guide offered by the help screen: A4 pages with the embedded
// Open Sans fonts, the product logo, the coverage table, eight numbered
// sections and, from the second page on, a "Page n/total" header.
class HelpSupportGuidePdf {
public:
    struct Document {
        QByteArray bytes;
        int pageCount = 0;
    };

    // Loads the fonts and the logo afresh and writes the whole document.
    // Fails with an AppException when an asset cannot be loaded or the
    // document cannot be written; no partial document is returned.
    static QCoro::Task<Document> generate();

    // The writing step alone, with fonts already loaded.
    static Document write(const PdfTextTheme& theme);
};

#pragma once

#include <QString>
#include <QWidget>

// The pages of a PDF file, one under the other, fitted to the width.
class PdfPagesView : public QWidget {
public:
    using QWidget::QWidget;
    // Pages read from the file; 0 when it could not be read.
    virtual int pageCount() const = 0;
};

// The pages of the PDF at `filePath` (the file must stay until the view
// goes). Qt PDF loads with the kalvento_pdfview module on first use, not at
// start; when the module cannot be loaded the view is a label saying so,
// with no pages.
PdfPagesView* createPdfPagesView(const QString& filePath);

// The module's table of entries (symbol "kalvento_pdfview_api").
struct PdfPagesModuleApi {
    PdfPagesView* (*createPdfPagesView)(const QString& filePath);
};
extern "C" {
using PdfPagesModuleEntry = const PdfPagesModuleApi* (*)();
}

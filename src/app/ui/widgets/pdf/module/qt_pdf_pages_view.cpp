// The PDF pages module: Qt PDF, loaded only when a PDF is previewed.
#include "widgets/pdf/pdf_pages_view.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace {

class QtPdfPagesView : public PdfPagesView {
public:
    explicit QtPdfPagesView(const QString& filePath)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        document_ = new QPdfDocument(this);
        document_->load(filePath);
        view_ = new QPdfView(this);
        view_->setDocument(document_);
        view_->setPageMode(QPdfView::PageMode::MultiPage);
        view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        layout->addWidget(view_);
    }

    ~QtPdfPagesView() override
    {
        // The view must let go of the document before either goes away.
        view_->setDocument(nullptr);
        document_->close();
    }

    int pageCount() const override { return document_->pageCount(); }

private:
    QPdfDocument* document_ = nullptr;
    QPdfView* view_ = nullptr;
};

PdfPagesView* create(const QString& filePath)
{
    return new QtPdfPagesView(filePath);
}

}  // namespace

extern "C" Q_DECL_EXPORT const PdfPagesModuleApi* kalvento_pdfview_api()
{
    [[maybe_unused]] const PdfPagesModuleEntry checked = &kalvento_pdfview_api;  // the declared signature
    static const PdfPagesModuleApi api{&create};
    return &api;
}

/*
 * Turns a file path into a page view by asking an on-demand module for its table of entries and
 * calling the factory in it. If the module is unavailable, the caller still receives a
 * PdfPagesView, one holding a message and counting no pages, so both outcomes can be laid out
 * alike.
 */
#include "widgets/pdf/pdf_pages_view.h"

#include "platform/registry/on_demand_module.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Stands in for the pages when Qt PDF cannot be loaded: says why.
class UnavailablePages : public PdfPagesView {
public:
    explicit UnavailablePages(const QString& message)
    {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(message, this);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("pagesUnavailable"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    int pageCount() const override { return 0; }
};

}  // namespace

PdfPagesView* createPdfPagesView(const QString& filePath)
{
    // Static, so the first call builds it and later calls share it.
    static platform::OnDemandModule module(QStringLiteral("kalvento_pdfview"), QStringLiteral("mostrar el PDF"));
    try {
        return module.entry<PdfPagesModuleEntry>("kalvento_pdfview_api")()->createPdfPagesView(filePath);
    } catch (const platform::ModuleUnavailable& e) {
        // The detail goes to the log only; the user reads the text for the current language.
        qWarning("kalvento_pdfview: %s", qPrintable(e.detail()));
        return new UnavailablePages(AppTexts::componenteNoDisponible(AppearanceScope::current().languageCode()));
    }
}

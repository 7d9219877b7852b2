/*
 * Builds the preview shown before a generated PDF leaves the screen and reports which action the
 * user picked. The constructor does nearly all the work: it lays out the header, places the card
 * from buildSummary beside a page view fed from a temporary file, then adds the three buttons.
 * Each button closes the route, and its result is the only thing the sheet passes back, so saving
 * or sending is left to whoever opened it. Later resizes only turn the body between a row and a
 * column. The palette test and text colours are worked out in both the constructor and
 * buildSummary, so change them together.
 */
#include "screens/reports/pdf_preview_sheet.h"

#include "screens/reports/report_summary_widgets.h"

#include "navigation/navigator.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_card.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/network_image.h"
#include "widgets/pdf/pdf_pages_view.h"
#include "widgets/sheet_panel.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QVBoxLayout>

namespace {

// Accents of the metric tiles; the blue is also the base of the send button's gradient.
const QColor kPreviewBlue(0x3B82F6);
const QColor kPreviewGreen(0x22C55E);
const QColor kPreviewAmber(0xF59E0B);

QFrame* divider(const QColor& color, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(AppTheme::css(color)));
    return line;
}

// A label/value line of the summary; the value is named for tests.
QWidget* infoRow(const QString& label, const QString& value, const QString& name, const QColor& muted,
                 const QColor& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* l = new QLabel(label, row);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(muted)));
    auto* v = new QLabel(value, row);
    v->setTextFormat(Qt::PlainText);
    v->setObjectName(name);
    v->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(AppTheme::css(text)));
    // Trailing alignment follows the layout direction, so values move to the left edge in a
    // right-to-left language.
    v->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // Together with the stretch of 1 below, a long value wraps in the width the label leaves
    // instead of widening the card.
    v->setWordWrap(true);
    h->addWidget(l);
    h->addWidget(v, 1);
    return row;
}

}  // namespace

BottomSheetOptions PdfPreviewSheet::sheetOptions()
{
    BottomSheetOptions options;
    options.maxHeightFactor = 0.88;
    // Must stay above the 620 px breakpoint in resizeEvent, or the summary and the pages could
    // never stand side by side.
    options.maxWidth = 920;
    return options;
}

// Addresses are trimmed before use, so a dark address of blanks counts as missing and the light
// one is taken. When that is blank too the result is empty, and buildSummary then adds no company
// logo.
QString PdfPreviewSheet::logoAddress(const PdfPreviewSummary& s)
{
    // The dark logo is drawn for the monochrome dark card only; the other
    // skins keep light cards behind the logo.
    if (s.skin == AppSkin::monochrome && s.isDark && !s.logoDarkUrl.trimmed().isEmpty())
        return s.logoDarkUrl.trimmed();
    return s.logoLightUrl.trimmed();
}

PdfPreviewSheet::PdfPreviewSheet(QByteArray bytes, QString fileName, QString lang, PdfPreviewSummary summary,
                                 QWidget* parent)
    : QWidget(parent), bytes_(std::move(bytes))
{
    setObjectName(QStringLiteral("pdfPreviewSheet"));
    const AppSkinPalette& pal = summary.palette;
    // A palette whose surface colour is invalid counts as not supplied; text, fills and gradients
    // then fall back to fixed colours chosen by isDark.
    const bool hasPalette = pal.surface.isValid();
    const QColor text = hasPalette ? pal.textPrimary : QColor(summary.isDark ? Qt::white : Qt::black);
    const QColor muted = summary.isDark ? QColor(0x8E8E93) : QColor(0x6B7280);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const QColor sheetFill = hasPalette ? pal.background : QColor(summary.isDark ? 0x1A1428 : 0xFFFFFF);
    auto* panel = new SheetPanel(sheetFill, 24, true);
    outer->addWidget(panel);
    auto* layout = panel->contentLayout();

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(AppTexts::previsualizar(lang), panel);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 18px; color: %1;").arg(AppTheme::css(text)));
    auto* name = new QLabel(fileName, panel);
    // QLabel guesses the format by default; plain text shows a name that contains markup
    // characters exactly as written.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("previewFileName"));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(muted)));
    titles->addWidget(title);
    titles->addWidget(name);
    header->addLayout(titles, 1);
    auto* close = new AppIconButton(AppIcon::close, AppTexts::cancelar(lang), panel);
    close->setObjectName(QStringLiteral("previewClose"));
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    // Closing without a result is the same outcome as the cancel button, so the opener has one
    // case to handle for both.
    connect(close, &AppIconButton::clicked, this, [this] { closeRoute(this); });

    // Summary and pages side by side on a wide sheet, one over the other on a
    // narrow one (see resizeEvent).
    body_ = new QBoxLayout(QBoxLayout::LeftToRight);
    body_->setSpacing(12);
    summaryScroll_ = new QScrollArea(panel);
    summaryScroll_->setWidgetResizable(true);
    summaryScroll_->setFrameShape(QFrame::NoFrame);
    summaryScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet's own fill behind the card's rounded corners.
    summaryScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(AppTheme::css(sheetFill)));
    summaryScroll_->viewport()->setObjectName(QStringLiteral("summaryViewport"));
    summaryScroll_->viewport()->setStyleSheet(
        QStringLiteral("QWidget#summaryViewport { background: %1; }").arg(AppTheme::css(sheetFill)));
    // The card comes back without a parent; setWidget makes the scroll area its owner.
    summary_ = buildSummary(fileName, lang, summary);
    summaryScroll_->setWidget(summary_);
    // The summary must be item 0 of body_ and the pages item 1, because resizeEvent sets the
    // stretches by index.
    body_->addWidget(summaryScroll_, 5);

    // Qt PDF reads a device on its own thread; a private file loaded by name
    // keeps the bytes alive and the load finished before the view paints.
    file_ = new QTemporaryFile(this);
    // The view opens the file by name, apart from this handle, so the buffered bytes have to be
    // flushed to disk before it is created. The file is a child of the sheet and is removed with
    // it, which keeps the name valid while the pages are shown.
    if (file_->open()) {
        file_->write(bytes_);
        file_->flush();
    }
    view_ = createPdfPagesView(file_->fileName());
    view_->setParent(panel);
    view_->setObjectName(QStringLiteral("previewPages"));
    view_->setMinimumHeight(160);
    body_->addWidget(view_, 4);
    // The body takes the spare height, so the header and the buttons keep theirs when the sheet
    // grows.
    layout->addLayout(body_, 1);

    const bool mono = summary.skin == AppSkin::monochrome;
    const bool titanium = summary.skin == AppSkin::titanium;
    // Titanium and monochrome keep their own steel or grey instead of brand hues.
    const QList<QColor> steel = summary.isDark ? QList<QColor>{QColor(0x4B5563), QColor(0x1F2937)}
                                               : QList<QColor>{QColor(0x6B7280), QColor(0x374151)};
    const QList<QColor> grey = summary.isDark ? QList<QColor>{QColor(0x3A3A3C), QColor(0x1C1C1E)}
                                              : QList<QColor>{QColor(0x2C2C2E), QColor(Qt::black)};
    // Monochrome and titanium return before the base colour is looked at, so download and send
    // share one fill in those skins. Otherwise every stop is darkened separately until white text
    // reaches the minimum contrast; a stop that already has it stays as it is. The limit of 25
    // steps ends the loop in any case: blending 6 % towards black that often leaves about 21 % of
    // a channel (0.94 to the power of 25).
    const auto brandGradient = [&](const QColor& base) {
        if (mono)
            return grey;
        if (titanium)
            return steel;
        // Without a palette the gradient runs from the base colour to a darker one; darker(130)
        // divides the brightness by 1.3.
        QList<QColor> stops = hasPalette ? AppSkinTheme::premiumBrandGradient(base, summary.isDark, pal, summary.skin)
                                         : QList<QColor>{base, base.darker(130)};
        // The white label reads along the whole gradient: a light company
        // colour is deepened where the label crosses it.
        for (QColor& stop : stops)
            for (int step = 0; step < 25 && AppTheme::contrastRatio(stop, Qt::white) < AppTheme::kMinTextContrast;
                 ++step)
                stop = AppSkinTheme::lerp(stop, QColor(Qt::black), 0.06);
        return stops;
    };
    // Each call also appends the button to the sheet's layout, so the order of the calls below is
    // the order on screen. The lambda captures locals by reference and must not outlive the
    // constructor.
    const auto button = [&](const QString& label, AppIcon icon, const QList<QColor>& fill, const QColor& ink,
                            const char* objectName) {
        auto* b = new BrandButton(BrandButton::Style::gradient, panel);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setText(label);
        b->setIconGlyph(icon);
        b->setGradient(fill);
        b->setForeground(ink);
        b->setFixedButtonHeight(54);
        b->setHoverLift(true);
        b->setGlyphSize(20);
        // The label's colour edges the fill and tints it under the pointer.
        QColor edge = ink, hover = ink;
        edge.setAlphaF(0.22f);
        hover.setAlphaF(0.12f);
        b->setBorderColor(edge);
        b->setHoverColor(hover);
        layout->addWidget(b);
        return b;
    };
    download_ = button(AppTexts::descargar(lang), AppIcon::download, brandGradient(summary.brandColor), Qt::white,
                       "previewDownload");
    send_ =
        button(AppTexts::enviarAAdmin(lang), AppIcon::envelope, brandGradient(kPreviewBlue), Qt::white, "previewSend");
    const QColor neutral = summary.isDark ? QColor(0x2C2C2E) : QColor(0xE5E7EB);
    // Two equal stops make a flat fill. The ink is the sheet's text colour, as white would not
    // read on the light grey.
    cancel_ = button(AppTexts::cancelar(lang), AppIcon::close, {neutral, neutral}, text, "previewCancel");

    connect(cancel_, &QAbstractButton::clicked, this, [this] { closeRoute(this); });
    // The cast passes a plain int, 2 here and 1 for download, while cancel and the close icon pass
    // nothing.
    connect(send_, &QAbstractButton::clicked, this, [this] { closeRoute(this, int(sendAdmin)); });
    connect(download_, &QAbstractButton::clicked, this, [this] { closeRoute(this, int(download)); });
}

// Builds the card from top to bottom: brand row, worker, total, metric tiles, record count and
// footer. It runs inside the constructor before the page view exists, so it must not touch view_
// or the buttons.
QWidget* PdfPreviewSheet::buildSummary(const QString&, const QString& lang, const PdfPreviewSummary& s)
{
    const AppSkinPalette& pal = s.palette;
    const bool hasPalette = pal.surface.isValid();
    const QColor text = hasPalette ? pal.textPrimary : QColor(s.isDark ? Qt::white : Qt::black);
    const QColor muted = s.isDark ? QColor(0x8E8E93) : QColor(0x6B7280);
    // A half-tone grey at alpha 60 of 255, about 24 %, shows on both light and dark cards when
    // there is no palette.
    const QColor line = hasPalette ? pal.divider : QColor(128, 128, 128, 60);

    auto* card = new AppCard;
    card->setObjectName(QStringLiteral("previewSummary"));
    if (hasPalette) {
        card->setFill(pal.surface);
        card->setBorder(pal.border);
    }
    card->setPadding(16);
    auto* v = card->contentLayout();
    v->setSpacing(10);

    auto* brand = new QHBoxLayout;
    brand->setSpacing(12);
    auto* logo = new QLabel(card);
    logo->setFixedSize(72, 72);
    const bool darkLogo = s.skin == AppSkin::titanium && s.isDark;
    // Rendered for the screen's pixel ratio: at a ratio of 2 the 72 px mark is asked for as 144
    // device pixels, which keeps it sharp.
    const QPixmap mark =
        QIcon(darkLogo ? QStringLiteral(":/images/logo_dark.svg") : QStringLiteral(":/images/logo_light.svg"))
            .pixmap(QSize(72, 72), devicePixelRatioF());
    if (!mark.isNull()) {
        logo->setPixmap(mark);
    } else {
        // Without the product mark: the violet square with a white clock.
        logo->setAlignment(Qt::AlignCenter);
        logo->setPixmap(AppIcons::pixmap(AppIcon::clock, 36, Qt::white));
        logo->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 16px;").arg(AppTheme::css(BrandColors::violet)));
    }
    brand->addWidget(logo);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* product = new QLabel(QStringLiteral("Kalvento"), card);
    product->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 20px; color: %1;").arg(AppTheme::css(text)));
    auto* kind = new QLabel(AppTexts::reporteMensual(lang), card);
    kind->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(muted)));
    // Equal stretches above and below centre the two names against the 72 px mark.
    names->addStretch(1);
    names->addWidget(product);
    names->addWidget(kind);
    names->addStretch(1);
    brand->addLayout(names, 1);
    // With no address no widget is created, so the names take the whole remaining width.
    if (const QString address = logoAddress(s); !address.isEmpty()) {
        auto* company = new NetworkImage(card);
        company->setObjectName(QStringLiteral("previewCompanyLogo"));
        company->setFixedSize(64, 64);
        // A logo that cannot be loaded leaves an empty corner, not a grey box.
        company->setPlaceholder([](QPainter&, const QRectF&) {});
        company->setFallback([](QPainter&, const QRectF&) {});
        company->setUrl(address);
        brand->addWidget(company);
    }
    v->addLayout(brand);

    // A key missing from the map yields an empty string, 0 or an empty list, so a partial report
    // still fills the card.
    const QVariantMap& r = s.reporte;
    v->addWidget(divider(line, card));
    v->addWidget(infoRow(AppTexts::trabajador(lang), r.value(QStringLiteral("workerName")).toString(),
                         QStringLiteral("previewWorker"), muted, text, card));
    const QString categoria = r.value(QStringLiteral("categoria")).toString();
    // The category is optional: a blank one drops the whole row instead of leaving a label without
    // a value.
    if (!categoria.trimmed().isEmpty())
        v->addWidget(
            infoRow(AppTexts::categoria(lang), categoria, QStringLiteral("previewCategoria"), muted, text, card));
    v->addWidget(divider(line, card));

    const double billed = r.value(QStringLiteral("totalHorasTrabajadas")).toDouble();
    const double actual = r.value(QStringLiteral("totalHorasReales")).toDouble();
    const int fuera = r.value(QStringLiteral("fueraZona")).toInt();
    // The total card takes one flat colour: grey in monochrome, else the first stop of the skin's
    // gradient, with the company colour standing in if that list is empty or there is no palette.
    QColor totalFill;
    if (s.skin == AppSkin::monochrome)
        totalFill = s.isDark ? QColor(0x2C2C2E) : QColor(0xE5E5EA);
    else if (hasPalette)
        totalFill = AppSkinTheme::premiumBrandGradient(s.brandColor, s.isDark, pal, s.skin).value(0, s.brandColor);
    else
        totalFill = s.brandColor;
    v->addWidget(ReportSummary::totalCard(billed, s.objetivoMensual, lang, totalFill, 0.4, card));

    auto* tiles = new QGridLayout;
    tiles->setSpacing(8);
    const struct {
        QString label, value;
        QColor color;
        const char* name;
    } metrics[] = {
        {AppTexts::horasEsperadas(lang), QString::number(s.objetivoMensual) + AppTexts::horaAbreviada(lang),
         kPreviewBlue, "previewEsperadas"},
        {AppTexts::horasFacturadas(lang), ReportSummary::horasConMinutos(billed, lang), s.brandColor,
         "previewFacturadas"},
        {AppTexts::horasReales(lang), ReportSummary::horasConMinutos(actual, lang), kPreviewGreen, "previewReales"},
        {AppTexts::fueraDeZona(lang), QString::number(fuera) + QLatin1Char(' ') + AppTexts::dias(lang), kPreviewAmber,
         "previewFuera"},
    };
    int i = 0;
    for (const auto& m : metrics) {
        // Two tiles to a row: index 2 goes to row 1, column 0 and index 3 to row 1, column 1.
        tiles->addWidget(ReportSummary::metricTile(m.label, m.value, m.color, QString::fromLatin1(m.name), true,
                                                   QColor(), card->fill(), card),
                         i / 2, i % 2);
        ++i;
    }
    v->addLayout(tiles);

    // Every record row counts here, pending and rejected ones included.
    const int dias = r.value(QStringLiteral("registros")).toList().size();
    v->addWidget(infoRow(AppTexts::diasRegistrados(lang),
                         QString::number(dias) + QLatin1Char(' ') + AppTexts::dias(lang), QStringLiteral("previewDias"),
                         muted, text, card));
    v->addWidget(divider(line, card));
    auto* footer = new QLabel(AppTexts::generadoPorKalvento(lang), card);
    footer->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(muted)));
    footer->setWordWrap(true);
    v->addWidget(footer);
    // Takes up the height left when the scroll area is taller than the card's content, so the rows
    // stay packed at the top.
    v->addStretch(1);
    return card;
}

// A width of exactly 620 px still counts as wide. The stretches apply along the current direction:
// side by side, 900 px would split about 500 to 400; stacked, 500 px of height would split about
// 300 to 200, before spacing and minimum sizes. The 5 and 4 given in the constructor are therefore
// only starting values.
void PdfPreviewSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= 620;
    body_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    body_->setStretch(0, wide ? 5 : 3);
    body_->setStretch(1, wide ? 4 : 2);
}

// The child widgets and the temporary file go with the QObject tree, so nothing is deleted by
// hand.
PdfPreviewSheet::~PdfPreviewSheet() = default;

int PdfPreviewSheet::pageCount() const
{
    return view_->pageCount();
}

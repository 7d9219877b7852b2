#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QBuffer;
class QIODevice;
class QPainter;
class QPdfWriter;

// Drawing pieces shared by the report PDFs: the embedded Unicode fonts, text
// in a box, the brand header row, header cells, the page footer, and a page
// flow that repeats header and footer and numbers pages "n / total".
namespace reportpdf {

inline const QColor kRule(0xE5, 0xE5, 0xEA);
inline const QColor kSecondary(0x66, 0x66, 0x66);
inline const QColor kHeaderBackground(0xF3, 0xF4, 0xF6);
inline const QColor kAlternateRow(0xF9, 0xFA, 0xFB);
inline const QColor kGreen(0x16, 0xA3, 0x4A);
inline const QColor kRed(0xDC, 0x26, 0x26);
inline const QColor kAmber(0xB4, 0x53, 0x09);
inline const QColor kPurple(0x7C, 0x3A, 0xED);

constexpr qreal kPageWidth = 595.28;
constexpr qreal kPageHeight = 841.89;
constexpr qreal kMargin = 32;

// Open Sans for Latin and Cyrillic, Noto for Arabic and CJK, embedded in the
// document. Loads the fonts, and readies the allocator for the PDF writer's
// page buffers, once per process; call first on the UI thread.
void ensureFonts();
QFont font(qreal pointSize, bool bold = false);

// While one is alive on a thread, the texts drawn there are shaped once and
// kept: Qt takes its process-wide font lock for every text it shapes or
// measures, and documents drawn on several threads at once otherwise queue
// on that lock cell by cell. A drawing thread holds one for all of its
// documents; each document holds one of its own when none is open. Scopes
// nest. The texts stay with the thread for its next documents (a few
// thousand at most once the outermost scope ends) and go with the thread.
class ShapingScope {
public:
    ShapingScope();
    ~ShapingScope();
    ShapingScope(const ShapingScope&) = delete;
    ShapingScope& operator=(const ShapingScope&) = delete;

private:
    bool owner_ = false;
};

enum class Align { Left, Center, Right };

// One line of text in the box, elided to fit; right-to-left text keeps its
// own direction.
void text(QPainter& p, const QRectF& box, const QString& s, const QFont& f, const QColor& c, Align align = Align::Left);
qreal textWidth(const QString& s, const QFont& f);
// One line of text in a box, for texts().
struct TextCell {
    QRectF box;
    QString text;
    Align align = Align::Left;
};
// Several texts in one font and colour, each laid out as text() lays it
// out, drawn as one run of glyphs. The PDF writer opens a text object and
// writes the colour and font again for every run it is given, which costs
// more than the few glyphs of a table cell; a row's cells in the same style
// go in one.
void texts(QPainter& p, const QList<TextCell>& cells, const QFont& f, const QColor& c);
// The font made smaller, down to 60 %, until the text fits the width.
QFont fitted(const QString& s, QFont f, qreal width);
// The image in a format the PDF writer embeds as it is. Any other format is
// converted for every document it is drawn in, and Qt converts large images
// on its global thread pool while the drawing thread waits: documents drawn
// on several threads at once then queue behind each other there. Convert
// once, where the image is loaded.
QImage pdfReady(const QImage& image);
// An image fitted inside the box, centred, keeping its proportions. An
// image drawn from a vector file that names it (withVectorSource) is drawn
// from that file instead: a few paths, where the pixels would be compressed
// anew in every document.
void fittedImage(QPainter& p, const QRectF& box, const QImage& image);
// The image, naming the vector file (an SVG) it was drawn from.
QImage withVectorSource(QImage image, const QString& svgPath);
// A clickable link over a short text (a URI annotation in the PDF). Leaves
// the painter's pen in the link's colour.
void linkText(QPainter& p, const QRectF& box, const QString& s, const QFont& f, const QColor& c, const QString& url);

// Product logo (or the word "Kalvento" in the brand colour), the caption
// and period text centred, the company logo (or empty space) at the right.
void brandHeaderRow(QPainter& p, const QRectF& row, const QColor& brand, const QImage& productLogo,
                    const QImage& companyLogo, const QString& periodText, const QString& caption, qreal productLogoSize,
                    qreal companyLogoSize);

struct Column {
    qreal weight;
    Align align;
};
// The x extents of flex-weighted columns across a width.
QList<QRectF> columns(const QRectF& row, const QList<Column>& cols, qreal padding = 6);

// A table header row: #F3F4F6 background, 1 pt border, rounded top corners,
// bold 9 texts in the given colour.
void tableHeader(QPainter& p, const QRectF& row, const QList<Column>& cols, const QStringList& labels, const QColor& c);

// The rule and footer row: the product logo box (or the worker's total) at
// the left, "Pág. n / total" at the right.
void footer(QPainter& p, const QRectF& area, const QImage& productLogo, bool withLogo, const QString& leftText,
            const QString& pageText);

// A multi-page document of blocks. Each page gets the header at the top and
// the footer at the bottom; a block that does not fit goes to the next page.
class PageFlow {
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;
    using PagePainter = std::function<void(QPainter&, const QRectF&, int page, int total)>;

    PageFlow(qreal headerHeight, PagePainter header, qreal footerHeight, PagePainter footer);
    void add(qreal height, Painter paint, qreal gapAfter = 0);
    // The blocks never draw over a text, their own or another block's: the
    // texts they draw on the page with text() and texts() may then wait
    // until the page's blocks are drawn, to be drawn on top of them in a few
    // runs of glyphs, one per face and colour. The PDF writer writes the
    // drawing state and a text object for every run it is given, more than
    // the few glyphs of a table row's cells cost. Links are drawn in place.
    // Off by default.
    void setBlockTextsOnTop(bool onTop);
    QByteArray render(const QString& title) const;
    int pageCount() const;
    // Draws the pages with a painter on a writer set up by newWriter();
    // `onNewPage`: the writer has drawn on its current page already. Returns
    // the number of pages drawn.
    int paint(QPdfWriter& writer, QPainter& p, bool onNewPage) const;
    // A writer of the documents' page size and margins on the device.
    static std::unique_ptr<QPdfWriter> newWriter(QIODevice* device, const QString& title);

private:
    struct Block {
        qreal height;
        qreal gapAfter;
        Painter paint;
    };
    QList<QList<int>> paginate() const;

    qreal headerHeight_;
    PagePainter header_;
    qreal footerHeight_;
    PagePainter footer_;
    QList<Block> blocks_;
    bool blockTextsOnTop_ = false;
};

// Several documents drawn as one and then cut into one file each: the
// fonts and images they share are embedded once for all of them instead of
// once in each, which is most of what a short document costs. Documents are
// drawn as they are added; finish() gives the files in the order added, or
// nothing when the drawn document could not be cut (draw them one by one
// then).
class DocumentBatch {
public:
    DocumentBatch();
    ~DocumentBatch();
    DocumentBatch(const DocumentBatch&) = delete;
    DocumentBatch& operator=(const DocumentBatch&) = delete;

    void add(const PageFlow& flow, const QString& title);
    std::optional<QList<QByteArray>> finish();

private:
    QByteArray bytes_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfWriter> writer_;
    std::unique_ptr<QPainter> painter_;
    QList<int> pages_;
    QStringList titles_;
};

}  // namespace reportpdf

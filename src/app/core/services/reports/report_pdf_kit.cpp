#include "services/reports/report_pdf_kit.h"

#include "platform/export.h"
#include "platform/svg/svg_picture.h"
#include "services/reports/pdf_page_split.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <QUrl>

#include <mutex>

#include <dlfcn.h>
#include <zlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace reportpdf {

namespace {

struct Families {
    QString regular = QStringLiteral("Open Sans");
    QString bold = QStringLiteral("Open Sans");
};

Families& families()
{
    static Families f;
    return f;
}

QString registerFont(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return names.value(0);
}

// Text laid out at the PDF writer's 72 dpi, not the screen's.
QPaintDevice* pdfDevice()
{
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

// A font as a hash key. Qt's own hash of a font goes through its whole
// description, the five family names of the fallback list included, and
// costs more than looking up most texts; the size and weight tell the
// reports' few fonts apart, and equal keys still compare the whole font.
struct FontKey {
    QFont font;
    bool operator==(const FontKey& o) const
    {
        return font == o.font;
    }
};

size_t fontHash(const QFont& f, size_t seed)
{
    return qHashMulti(seed, f.pointSizeF(), f.pixelSize(), f.weight(), f.italic());
}

size_t qHash(const FontKey& k, size_t seed = 0)
{
    return fontHash(k.font, seed);
}

// The font as laid out at the PDF's 72 dpi, kept per thread: a font made
// for a device anew finds its engines again, under Qt's process-wide font
// lock, for every text laid out with it.
QFont atPdfResolution(const QFont& f)
{
    thread_local QHash<FontKey, QFont> resolved;
    if (const auto it = resolved.constFind(FontKey{f}); it != resolved.constEnd())
        return *it;
    // Reports use a handful of fonts; the bound only keeps a stray caller
    // from growing it.
    if (resolved.size() > 256)
        resolved.clear();
    return *resolved.insert(FontKey{f}, QFont(f, pdfDevice()));
}

struct Shaped {
    QList<QGlyphRun> runs;
    qreal width = 0;
    qreal height = 0;
};

// A text in a font, and for elided texts the width it was fitted to. The
// font itself is the key: its description as text costs more to build than
// most texts cost to look up.
struct TextKey {
    QString text;
    QFont font;
    qreal width = 0;
    bool operator==(const TextKey& o) const
    {
        return width == o.width && text == o.text && font == o.font;
    }
};

size_t qHash(const TextKey& k, size_t seed = 0)
{
    return fontHash(k.font, qHashMulti(seed, k.text, k.width));
}

struct ShapingCache {
    QHash<TextKey, Shaped> texts;
    QHash<TextKey, QString> elided;
};

thread_local ShapingCache* t_cache = nullptr;

// Texts shaped on a thread stay for its next documents: headers, labels,
// dates and hours recur from one document to the next. Their fonts belong
// to the thread, and so do they.
ShapingCache& threadCache()
{
    thread_local ShapingCache cache;
    return cache;
}

// What a thread keeps once its documents are drawn; a long close may shape
// many more while it runs.
constexpr qsizetype kKeptBetweenDocuments = 2000;

Shaped shape(const QString& s, const QFont& f)
{
    QTextLayout layout(s, atPdfResolution(f));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Shaped out;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        out.width = line.naturalTextWidth();
        out.height = line.height();
    }
    layout.endLayout();
    out.runs = layout.glyphRuns();
    return out;
}

Shaped shaped(const QString& s, const QFont& f)
{
    if (!t_cache)
        return shape(s, f);
    const TextKey key{s, f};
    if (const auto it = t_cache->texts.constFind(key); it != t_cache->texts.constEnd())
        return *it;
    // Names and dates differ from document to document; the bound keeps a
    // long close from holding every one of them.
    if (t_cache->texts.size() > 20000)
        t_cache->texts.clear();
    return *t_cache->texts.insert(key, shape(s, f));
}

QString elidedToFit(const QString& s, const QFont& f, qreal width)
{
    const auto elide = [&] { return QFontMetricsF(atPdfResolution(f)).elidedText(s, Qt::ElideRight, width); };
    if (!t_cache)
        return elide();
    const TextKey key{s, f, width};
    if (const auto it = t_cache->elided.constFind(key); it != t_cache->elided.constEnd())
        return *it;
    if (t_cache->elided.size() > 5000)
        t_cache->elided.clear();
    return *t_cache->elided.insert(key, elide());
}

}  // namespace

ShapingScope::ShapingScope()
{
    if (!t_cache) {
        t_cache = &threadCache();
        owner_ = true;
    }
}

ShapingScope::~ShapingScope()
{
    if (owner_) {
        if (t_cache->texts.size() > kKeptBetweenDocuments)
            t_cache->texts.clear();
        if (t_cache->elided.size() > kKeptBetweenDocuments)
            t_cache->elided.clear();
        t_cache = nullptr;
    }
}

namespace {

// Qt's PDF writer takes two 16 MB buffers to compress each page, however
// small the page. Once glibc has seen blocks that large it serves them from
// the heap, and it hands the heap's top back to the system whenever more
// than twice the largest block it has freed lies free there: just what the
// two buffers leave behind. Every page then grew the heap by 32 MB, faulted
// its first pages in and unmapped them again, which cost as much time as
// drawing the page. With the marks one step higher the buffers stay from
// page to page. Only the pages written to are resident, a few kilobytes.
void keepPageBuffersBetweenPages()
{
#if defined(__GLIBC__)
    constexpr int kLargestHeapBlock = 32 * 1024 * 1024;  // glibc's ceiling for this mark
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBlock);
#endif
}

}  // namespace

namespace {

// Reports drawn on this thread now: their streams are compressed at zlib's
// fastest level (deflateInit_ below).
thread_local int t_fastCompression = 0;

class FastCompressionScope {
public:
    FastCompressionScope()
    {
        ++t_fastCompression;
    }
    ~FastCompressionScope()
    {
        --t_fastCompression;
    }
    FastCompressionScope(const FastCompressionScope&) = delete;
    FastCompressionScope& operator=(const FastCompressionScope&) = delete;
};

}  // namespace

void ensureFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        keepPageBuffersBetweenPages();
        // The two Open Sans faces ship in the resources, in the copies made for
        // the documents (no hinting programs, a family of their own); Noto
        // Arabic and CJK are system fonts of the installed packages and serve
        // as fallbacks.
        if (const QString r = registerFont(QStringLiteral(":/fonts/report/OpenSans-Regular.ttf")); !r.isEmpty())
            families().regular = r;
        if (const QString b = registerFont(QStringLiteral(":/fonts/report/OpenSans-Semibold.ttf")); !b.isEmpty())
            families().bold = b;
    });
}

QFont font(qreal pointSize, bool bold)
{
    // Kept per thread: a new QFont reads the application font under a
    // process-wide lock, and documents drawn on several threads ask for
    // fonts for every cell. A font's resolved engines belong to the thread
    // that used it, so threads do not share these.
    thread_local QHash<qint64, QFont> made;
    const qint64 key = qint64(qRound(pointSize * 100)) * 2 + (bold ? 1 : 0);
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QFont f;
    f.setFamilies({bold ? families().bold : families().regular, QStringLiteral("Noto Sans Arabic"),
                   QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(pointSize);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    f.setKerning(true);
    made.insert(key, f);
    return f;
}

namespace {

// The text shaped and, when it is wider than the box, elided to fit; and
// where its first glyph sits for the alignment.
Shaped placed(const QRectF& box, const QString& s, const QFont& f, Align align, QPointF* origin)
{
    Shaped t = shaped(s, f);
    if (t.width > box.width() + 0.01)
        t = shaped(elidedToFit(s, f, box.width()), f);
    const qreal x = align == Align::Left    ? box.left()
                    : align == Align::Right ? box.right() - t.width
                                            : box.center().x() - t.width / 2;
    *origin = QPointF(x, box.center().y() - t.height / 2);
    return t;
}

// Shaped texts gathered into one run of glyphs per face and colour, drawn
// in the order each run was first given. A cell may fall back to another
// face for a script the main one lacks.
class GlyphRuns {
public:
    void add(const Shaped& t, const QPointF& origin, const QColor& c)
    {
        for (const QGlyphRun& run : t.runs) {
            qsizetype i = 0;
            while (i < runs_.size()
                   && !(runs_[i].colour == c && runs_[i].run.rawFont() == run.rawFont()
                        && runs_[i].run.flags() == run.flags()))
                ++i;
            if (i == runs_.size()) {
                Run added;
                added.run.setRawFont(run.rawFont());
                added.run.setFlags(run.flags());
                added.colour = c;
                runs_.append(std::move(added));
            }
            runs_[i].indexes.append(run.glyphIndexes());
            for (const QPointF& at : run.positions())
                runs_[i].positions.append(origin + at);
        }
    }

    void draw(QPainter& p)
    {
        for (Run& r : runs_) {
            p.setPen(r.colour);
            r.run.setGlyphIndexes(r.indexes);
            r.run.setPositions(r.positions);
            p.drawGlyphRun(QPointF(0, 0), r.run);
        }
        runs_.clear();
    }

private:
    struct Run {
        QGlyphRun run;
        QColor colour;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    QList<Run> runs_;
};

// While a page flow paints a block whose texts go on top of the page, its
// texts gather here, to be drawn when the page's blocks are done.
thread_local GlyphRuns* t_pageTexts = nullptr;

// Gathers the texts drawn while it lives into `runs`, or draws them in
// place with none.
class PageTextsScope {
public:
    explicit PageTextsScope(GlyphRuns* runs) : previous_(t_pageTexts)
    {
        t_pageTexts = runs;
    }
    ~PageTextsScope()
    {
        t_pageTexts = previous_;
    }
    PageTextsScope(const PageTextsScope&) = delete;
    PageTextsScope& operator=(const PageTextsScope&) = delete;

private:
    GlyphRuns* previous_;
};

}  // namespace

void text(QPainter& p, const QRectF& box, const QString& s, const QFont& f, const QColor& c, Align align)
{
    // Shaped glyphs are drawn as they are: no font lookup at draw time.
    QPointF origin;
    const Shaped t = placed(box, s, f, align, &origin);
    if (t_pageTexts) {
        t_pageTexts->add(t, origin, c);
        return;
    }
    p.setPen(c);
    for (const QGlyphRun& run : std::as_const(t.runs))
        p.drawGlyphRun(origin, run);
}

void texts(QPainter& p, const QList<TextCell>& cells, const QFont& f, const QColor& c)
{
    GlyphRuns own;
    GlyphRuns& runs = t_pageTexts ? *t_pageTexts : own;
    for (const TextCell& cell : cells) {
        QPointF origin;
        runs.add(placed(cell.box, cell.text, f, cell.align, &origin), origin, c);
    }
    if (&runs == &own)
        own.draw(p);
}

qreal textWidth(const QString& s, const QFont& f)
{
    return shaped(s, f).width;
}

QFont fitted(const QString& s, QFont f, qreal width)
{
    const qreal size = f.pointSizeF();
    for (qreal k = 1.0; k >= 0.6; k -= 0.05) {
        f.setPointSizeF(size * k);
        if (textWidth(s, f) <= width)
            break;
    }
    return f;
}

QImage pdfReady(const QImage& image)
{
    if (image.isNull() || image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

namespace {

const QString kVectorSource = QStringLiteral("kalvento-vector-source");

// The vector file parsed once per drawing thread, not once per page: a
// document draws the product logo in every page's header. Null when the file
// cannot be read.
const platform::SvgPicture* parsedSvg(const QString& path)
{
    thread_local QHash<QString, std::shared_ptr<const platform::SvgPicture>> parsed;
    if (const auto it = parsed.constFind(path); it != parsed.constEnd())
        return it->get();
    auto svg = std::make_shared<const platform::SvgPicture>(platform::SvgPicture::fromFile(path));
    if (!svg->isValid())
        svg.reset();
    // Logos are few; the bound only keeps a stray caller from growing it.
    if (parsed.size() >= 8)
        parsed.clear();
    return parsed.insert(path, std::move(svg))->get();
}

}  // namespace

QImage withVectorSource(QImage image, const QString& svgPath)
{
    if (!image.isNull())
        image.setText(kVectorSource, svgPath);
    return image;
}

void fittedImage(QPainter& p, const QRectF& box, const QImage& image)
{
    if (image.isNull() || box.isEmpty())
        return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                        size.height());
    if (const QString source = image.text(kVectorSource); !source.isEmpty()) {
        if (const platform::SvgPicture* svg = parsedSvg(source)) {
            svg->render(p, target);
            return;
        }
    }
    p.drawImage(target, image);
}

namespace {

// A query of letters, digits and the few marks QUrl writes as they are.
bool plainQuery(QStringView query)
{
    for (const QChar ch : query) {
        const char16_t u = ch.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'='
                           || u == u'&' || u == u',' || u == u'.' || u == u'-' || u == u'+' || u == u'_' || u == u'~';
        if (!plain)
            return false;
    }
    return true;
}

// The link as QUrl writes it. A document's links differ in their query
// only (a place's coordinates): the part before it is parsed once per
// thread, not once per link.
QString encodedUrl(const QString& url)
{
    thread_local QString lastBase;
    thread_local QString lastEncoded;
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    const QStringView query = question < 0 ? QStringView() : QStringView(url).mid(question + 1);
    if (question < 0 || !plainQuery(query) || QStringView(url).left(question).contains(QLatin1Char('#')))
        return QUrl(url).toString(QUrl::FullyEncoded);
    const QStringView base = QStringView(url).left(question);
    if (base != lastBase) {
        lastBase = base.toString();
        lastEncoded = QUrl(lastBase).toString(QUrl::FullyEncoded);
    }
    // An address QUrl refuses stays refused whatever its query.
    if (lastEncoded.isEmpty())
        return QString();
    QString out;
    out.reserve(lastEncoded.size() + 1 + query.size());
    out.append(lastEncoded).append(QLatin1Char('?')).append(query);
    return out;
}

}  // namespace

void linkText(QPainter& p, const QRectF& box, const QString& s, const QFont& f, const QColor& c, const QString& url)
{
    // Text drawn with an anchor format becomes a link annotation on a PDF
    // device. One line laid out directly: a rich-text document per link
    // costs more than the rest of its table row.
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(encodedUrl(url));
    link.setForeground(c);
    // Laid out at the device's resolution; the documents' 72 dpi reuses the
    // thread's resolved font.
    const QPaintDevice* device = p.device();
    const bool atPdfDpi = device && device->logicalDpiX() == pdfDevice()->logicalDpiX()
                          && device->logicalDpiY() == pdfDevice()->logicalDpiY();
    QTextLayout layout(s, atPdfDpi ? atPdfResolution(f) : device ? QFont(f, device) : f);
    // Without it the layout drops its shaped glyphs at endLayout() and
    // itemizes and shapes the text again to draw it.
    layout.setCacheEnabled(true);
    layout.setFormats({QTextLayout::FormatRange{0, int(s.size()), link}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return;
    }
    line.setLineWidth(box.width() * 4);
    layout.endLayout();
    const QSizeF size(line.naturalTextWidth(), line.height());
    // No save and restore around it: a table row draws dozens of links, and
    // each restore writes the whole drawing state into the page again.
    p.setPen(c);
    layout.draw(&p, QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2));
}

void brandHeaderRow(QPainter& p, const QRectF& row, const QColor& brand, const QImage& productLogo,
                    const QImage& companyLogo, const QString& periodText, const QString& caption, qreal productLogoSize,
                    qreal companyLogoSize)
{
    const qreal h = row.height();
    const QRectF product(row.left(), row.top() + (h - productLogoSize) / 2, productLogoSize, productLogoSize);
    if (!productLogo.isNull())
        fittedImage(p, product, productLogo);
    else
        text(p, QRectF(row.left(), row.top(), productLogoSize, h), QStringLiteral("Kalvento"), font(18, true), brand);
    const QRectF company(row.right() - companyLogoSize, row.top() + (h - companyLogoSize) / 2, companyLogoSize,
                         companyLogoSize);
    fittedImage(p, company, companyLogo);
    const QRectF centre(product.right() + 8, row.top(), company.left() - product.right() - 16, h);
    text(p, QRectF(centre.left(), centre.center().y() - 20, centre.width(), 16), caption, font(10), kSecondary,
         Align::Center);
    text(p, QRectF(centre.left(), centre.center().y() - 2, centre.width(), 22), periodText, font(15, true), Qt::black,
         Align::Center);
}

QList<QRectF> columns(const QRectF& row, const QList<Column>& cols, qreal padding)
{
    qreal total = 0;
    for (const Column& c : cols)
        total += c.weight;
    QList<QRectF> out;
    qreal x = row.left();
    for (const Column& c : cols) {
        const qreal w = row.width() * c.weight / total;
        out.append(QRectF(x + padding, row.top(), w - 2 * padding, row.height()));
        x += w;
    }
    return out;
}

void tableHeader(QPainter& p, const QRectF& row, const QList<Column>& cols, const QStringList& labels, const QColor& c)
{
    QPainterPath path;
    const qreal r = 10;
    path.moveTo(row.left(), row.bottom());
    path.lineTo(row.left(), row.top() + r);
    path.arcTo(QRectF(row.left(), row.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(row.right() - r, row.top());
    path.arcTo(QRectF(row.right() - 2 * r, row.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(row.right(), row.bottom());
    path.closeSubpath();
    p.save();
    p.setPen(QPen(kRule, 1));
    p.setBrush(kHeaderBackground);
    p.drawPath(path);
    p.restore();
    const QList<QRectF> cells = columns(row, cols);
    for (int i = 0; i < cells.size() && i < labels.size(); ++i)
        text(p, cells[i], labels[i], font(9, true), c, cols[i].align);
}

void footer(QPainter& p, const QRectF& area, const QImage& productLogo, bool withLogo, const QString& leftText,
            const QString& pageText)
{
    p.save();
    p.setPen(QPen(kRule, 0.5));
    p.drawLine(QPointF(area.left(), area.top()), QPointF(area.right(), area.top()));
    p.restore();
    const QRectF row(area.left(), area.top() + 4, area.width(), area.height() - 4);
    const qreal pageWidth = std::max<qreal>(80, textWidth(pageText, font(9)) + 4);
    if (withLogo)
        fittedImage(p, QRectF(row.left(), row.top(), 52, 52), productLogo);
    else
        text(p, QRectF(row.left(), row.top(), row.width() - pageWidth - 8, row.height()), leftText, font(8.5, true),
             Qt::black);
    text(p, QRectF(row.right() - pageWidth, row.top(), pageWidth, withLogo ? 52 : row.height()), pageText, font(9),
         kSecondary, Align::Right);
}

PageFlow::PageFlow(qreal headerHeight, PagePainter header, qreal footerHeight, PagePainter footer)
    : headerHeight_(headerHeight), header_(std::move(header)), footerHeight_(footerHeight), footer_(std::move(footer))
{}

void PageFlow::add(qreal height, Painter paint, qreal gapAfter)
{
    blocks_.append({height, gapAfter, std::move(paint)});
}

void PageFlow::setBlockTextsOnTop(bool onTop)
{
    blockTextsOnTop_ = onTop;
}

QList<QList<int>> PageFlow::paginate() const
{
    const qreal bodyHeight = kPageHeight - 2 * kMargin - headerHeight_ - footerHeight_;
    QList<QList<int>> pages{{}};
    qreal used = 0;
    for (int i = 0; i < blocks_.size(); ++i) {
        const Block& b = blocks_[i];
        if (!pages.last().isEmpty() && used + b.height > bodyHeight) {
            pages.append(QList<int>());
            used = 0;
        }
        pages.last().append(i);
        used += b.height + b.gapAfter;
    }
    return pages;
}

int PageFlow::pageCount() const
{
    return int(paginate().size());
}

std::unique_ptr<QPdfWriter> PageFlow::newWriter(QIODevice* device, const QString& title)
{
    auto writer = std::make_unique<QPdfWriter>(device);
    writer->setTitle(title);
    writer->setCreator(QStringLiteral("Kalvento"));
    writer->setResolution(72);
    writer->setPageSize(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point));
    writer->setPageMargins(QMarginsF(0, 0, 0, 0));
    return writer;
}

int PageFlow::paint(QPdfWriter& writer, QPainter& p, bool onNewPage) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QList<QList<int>> pages = paginate();
    const int total = int(pages.size());
    const QRectF content(kMargin, kMargin, kPageWidth - 2 * kMargin, kPageHeight - 2 * kMargin);
    for (int page = 0; page < total; ++page) {
        if (page > 0 || onNewPage)
            writer.newPage();
        header_(p, QRectF(content.left(), content.top(), content.width(), headerHeight_), page + 1, total);
        qreal y = content.top() + headerHeight_;
        GlyphRuns onTop;
        {
            const PageTextsScope gather(blockTextsOnTop_ ? &onTop : nullptr);
            for (int index : pages[page]) {
                const Block& b = blocks_[index];
                b.paint(p, QRectF(content.left(), y, content.width(), b.height));
                y += b.height + b.gapAfter;
            }
        }
        onTop.draw(p);
        footer_(p, QRectF(content.left(), content.bottom() - footerHeight_, content.width(), footerHeight_), page + 1,
                total);
    }
    return total;
}

QByteArray PageFlow::render(const QString& title) const
{
    const FastCompressionScope fast;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        const std::unique_ptr<QPdfWriter> writer = newWriter(&buffer, title);
        QPainter p(writer.get());
        paint(*writer, p, false);
    }
    return bytes;
}

DocumentBatch::DocumentBatch() : buffer_(std::make_unique<QBuffer>(&bytes_))
{
    buffer_->open(QIODevice::WriteOnly);
    writer_ = PageFlow::newWriter(buffer_.get(), QString());
    painter_ = std::make_unique<QPainter>(writer_.get());
}

DocumentBatch::~DocumentBatch() = default;

void DocumentBatch::add(const PageFlow& flow, const QString& title)
{
    const FastCompressionScope fast;
    pages_.append(flow.paint(*writer_, *painter_, !pages_.isEmpty()));
    titles_.append(title);
}

std::optional<QList<QByteArray>> DocumentBatch::finish()
{
    const FastCompressionScope fast;
    painter_->end();
    painter_.reset();
    writer_.reset();
    buffer_->close();
    return splitPdfByPages(bytes_, pages_, titles_);
}

}  // namespace reportpdf

// Qt's PDF writer compresses every page and embedded font at zlib's default
// level and has no setting for it. A report's page is mostly Qt's glyph
// operators, one line per glyph and very alike, and at the default level
// zlib searched its long chains of matches for them longer than it took to
// draw the page: the fastest level writes a report in a tenth less time, in
// files about 5 % larger. The one zlib call that picks a level without
// naming its other parameters is taken here, ahead of zlib's own: the
// program's libraries bind to the first definition they find, and App's
// comes before zlib's, which App does not link for that reason (zlib comes
// with Qt). It does what zlib's does with zlib's defaults: only the default
// level changes, and only while a report is written on the calling thread.
// Where the libraries do not bind to it (another platform, Qt with a zlib of
// its own), reports are compressed as before.
extern "C" KALVENTO_EXPORT int deflateInit_(z_streamp strm, int level, const char* version, int streamSize)
{
    static const auto zlibInit = reinterpret_cast<decltype(&::deflateInit2_)>(dlsym(RTLD_DEFAULT, "deflateInit2_"));
    if (!zlibInit)
        return Z_VERSION_ERROR;
    if (level == Z_DEFAULT_COMPRESSION && reportpdf::t_fastCompression > 0)
        level = Z_BEST_SPEED;
    constexpr int kDefaultMemoryLevel = 8;  // zlib's own choice for deflateInit()
    return zlibInit(strm, level, Z_DEFLATED, MAX_WBITS, kDefaultMemoryLevel, Z_DEFAULT_STRATEGY, version, streamSize);
}

/*
 * Builds the bilingual help guide as a PDF in memory. generate() waits for the fonts, then write()
 * works in two passes. In the first, GuideWriter turns the content into Blocks, a height plus a
 * paint closure, and gives each a page and a y position without drawing. In the second, paint()
 * goes through the stored pages, now that the page count for the headers is known. Text metrics
 * depend on the writer's resolution, so that must be set before anything is measured.
 */
#include "pdf/help_support_guide_pdf.h"

#include "errors/app_exception.h"
#include "pdf/pdf_font_service.h"
#include "pdf/pdf_guide_content.h"
#include "platform/svg/svg_picture.h"
#include "texts/app_texts.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A4 in points; the margins leave 535.28 across and, on a page without a header, 783.89 down.
constexpr qreal kPageWidth = 595.28;
constexpr qreal kPageHeight = 841.89;
constexpr qreal kMarginLeft = 30;
constexpr qreal kMarginTop = 28;
constexpr qreal kMarginRight = 30;
constexpr qreal kMarginBottom = 30;
constexpr qreal kContentWidth = kPageWidth - kMarginLeft - kMarginRight;
// Device units per point. The writer rounds a font to whole device pixels,
// so at one unit per point 10.2 pt would print as 10 pt; at ten units per
// point every size in tenths of a point prints as given. Every length below
// stays in points: the painter is scaled, and text is laid out in device
// units and scaled back.
constexpr qreal kUnitsPerPoint = 10;

const QColor kInk(0x11, 0x18, 0x27);
const QColor kMuted(0x66, 0x70, 0x85);
const QColor kGuideBrand(0x6D, 0x39, 0xD9);
const QColor kRule(0xE4, 0xE7, 0xEC);
const QColor kTableHead(0xF9, 0xFA, 0xFB);
const QColor kIssue(0xB4, 0x23, 0x18);
const QColor kSupportMark(0x15, 0x80, 0x3D);
const QColor kWhite(0xFF, 0xFF, 0xFF);

const char* const kLogoResource = ":/images/logo_light.svg";
const char* const kHeaderTitle = "Kalvento Help & Support Guide";

// A laid-out block of the page: its height and how to paint it with its
// top-left corner at a point. Widths are fixed when a block is built.
struct Block {
    qreal height = 0;
    // Runs long after the block was built, so whatever it refers to must live until
    // GuideWriter::paint() is done.
    std::function<void(QPainter&, QPointF)> paint;
};

Block spacer(qreal h)
{
    return Block {h, [](QPainter&, QPointF) {}};
}

Block vstack(std::vector<Block> children)
{
    qreal total = 0;
    for (const auto& c : children)
        total += c.height;
    // Blocks are copied through initializer lists, and sharing the children keeps such a copy
    // cheap. `at` is the closure's own copy, moved down child by child: heights 20, 6 and 30 paint
    // at 0, 20 and 26 and total 56.
    auto kids = std::make_shared<std::vector<Block>>(std::move(children));
    return Block {total, [kids](QPainter& p, QPointF at) {
                      for (const auto& c : *kids) {
                          c.paint(p, at);
                          at.ry() += c.height;
                      }
                  }};
}

// Children side by side at the given x offsets; as tall as the tallest.
Block hstack(std::vector<std::pair<qreal, Block>> children)
{
    qreal h = 0;
    for (const auto& c : children)
        h = std::max(h, c.second.height);
    auto kids = std::make_shared<std::vector<std::pair<qreal, Block>>>(std::move(children));
    return Block {h, [kids](QPainter& p, QPointF at) {
                      for (const auto& [dx, b] : *kids)
                          b.paint(p, at + QPointF(dx, 0));
                  }};
}

// Padding adds to the size of a box, but the frame and the bottom rule do not: they are drawn over
// its edges, so the padding has to leave room for them.
struct BoxStyle {
    qreal padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
    std::optional<QColor> fill;
    qreal frameWidth = 0;  // a frame on all four sides
    qreal bottomRuleWidth = 0;  // a rule along the bottom edge only
};

// `content` is called once, right here, with the width left between the paddings, so callers may
// capture by reference. A box of 535.28 with 14 on both sides hands on 507.28.
Block box(const BoxStyle& s, qreal width, const std::function<Block(qreal)>& content)
{
    Block inner = content(width - s.padLeft - s.padRight);
    const qreal h = s.padTop + inner.height + s.padBottom;
    auto in = std::make_shared<Block>(std::move(inner));
    return Block {h, [in, s, width, h](QPainter& p, QPointF at) {
                      const QRectF r(at, QSizeF(width, h));
                      if (s.fill)
                          p.fillRect(r, *s.fill);
                      // The content goes over the fill but under the frame, so a filled box
                      // inside, like the table head, cannot cover the frame.
                      in->paint(p, at + QPointF(s.padLeft, s.padTop));
                      if (s.frameWidth > 0) {
                          p.setPen(QPen(kRule, s.frameWidth));
                          p.setBrush(Qt::NoBrush);
                          // A stroke is centred on its path, so the rectangle shrinks by half the
                          // pen, 0.35 for a frame of 0.7, to keep the line inside the box.
                          const qreal half = s.frameWidth / 2;
                          p.drawRect(r.adjusted(half, half, -half, -half));
                      }
                      if (s.bottomRuleWidth > 0)
                          p.fillRect(QRectF(r.left(), r.bottom() - s.bottomRuleWidth, width, s.bottomRuleWidth), kRule);
                  }};
}

Block rule(qreal width, qreal thickness)
{
    return Block {thickness, [width, thickness](QPainter& p, QPointF at) {
                      p.fillRect(QRectF(at, QSizeF(width, thickness)), kRule);
                  }};
}

// Places blocks first and paints them afterwards. Blocks must be added in reading order, since
// `y_` only moves down the last page, and all of them before paint(), since the headers print the
// final page count. The theme and the device are borrowed and must outlive this object.
class GuideWriter {
public:
    GuideWriter(const PdfTextTheme& theme, QPaintDevice* device)
        : theme_(theme)
        , device_(device)
    {
    }

    // A paragraph wrapped to `width`; `lineSpacing` is added between wrapped
    // lines.
    Block text(const QString& raw, qreal size, const QColor& color, bool bold, qreal width, qreal lineSpacing = 0)
    {
        // Laying out against the PDF device gives the wrapping and line heights of the final
        // output. The paint closure shares this same layout, so what is painted is what was
        // measured.
        auto layout =
            std::make_shared<QTextLayout>(PdfFontService::normalizeText(raw), theme_.font(size, bold), device_);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        qreal y = 0;  // device units
        bool first = true;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // A line takes in its text when its width is set, so its height is read only after
            // that. Three lines of 120 units with a spacing of 1.3 give 386 units, a block height
            // of 38.6 points.
            line.setLineWidth(width * kUnitsPerPoint);
            if (!first)
                y += lineSpacing * kUnitsPerPoint;
            line.setPosition(QPointF(0, y));
            y += line.height();
            first = false;
        }
        layout->endLayout();
        // The layout is in device units but the painter works in points, so it is scaled down by
        // ten for the drawing. Without restore() the next block would inherit the shift and the
        // scale.
        return Block {y / kUnitsPerPoint, [layout, color](QPainter& p, QPointF at) {
                          p.save();
                          p.translate(at);
                          p.scale(1 / kUnitsPerPoint, 1 / kUnitsPerPoint);
                          p.setPen(color);
                          layout->draw(&p, QPointF(0, 0));
                          p.restore();
                      }};
    }

    qreal textWidth(const QString& s, qreal size, bool bold)
    {
        // The string is measured as a single unwrapped line and, unlike in text(), is not
        // normalized first, so this suits plain labels such as a page number.
        QTextLayout layout(s, theme_.font(size, bold), device_);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        return line.naturalTextWidth() / kUnitsPerPoint;
    }

    // Style of a Spanish text with its English version below. The line values are extra points
    // between wrapped lines, and `gap` separates the two languages.
    struct Bilingual {
        qreal esSize = 11;
        qreal enSize = 9.4;
        QColor esColor = kInk;
        QColor enColor = kMuted;
        bool esBold = false;
        bool enBold = false;
        qreal esLine = 1.3;
        qreal enLine = 1.25;
        qreal gap = 3;
    };

    // An overload because a default argument of Bilingual() would need that struct's member
    // initializers before the enclosing class is complete.
    Block bilingualText(const PdfGuideText& t, qreal width) { return bilingualText(t, width, Bilingual()); }

    Block bilingualText(const PdfGuideText& t, qreal width, const Bilingual& o)
    {
        return vstack({text(t.es, o.esSize, o.esColor, o.esBold, width, o.esLine), spacer(o.gap),
                       text(t.en, o.enSize, o.enColor, o.enBold, width, o.enLine)});
    }

    Block titleBlock(const platform::SvgPicture& logo)
    {
        BoxStyle s;
        s.padTop = 4;
        s.padBottom = 18;
        s.bottomRuleWidth = 1;
        return box(s, kContentWidth, [&](qreal w) {
            // The logo is fitted into 250 by 72 with its proportions kept, then centred in a
            // height of 72: a picture of 500 by 100 becomes 250 by 50 and starts 11 down. The
            // closure keeps only a pointer, so the picture must live until painting is done.
            const QSizeF fitted = logo.defaultSize().toSizeF().scaled(QSizeF(250, 72), Qt::KeepAspectRatio);
            auto renderer = &logo;
            Block logoBlock {72, [renderer, fitted](QPainter& p, QPointF at) {
                                 renderer->render(p, QRectF(at + QPointF(0, (72 - fitted.height()) / 2), fitted));
                             }};
            return vstack({logoBlock, spacer(24), text(QStringLiteral("Help & Support Guide"), 23, kInk, true, w),
                           spacer(6), text(QString::fromUtf8("Guía de Ayuda y Soporte"), 15, kGuideBrand, true, w),
                           spacer(14),
                           text(QString::fromUtf8("Manual bilingüe actualizado para "
                                                  "trabajador, administración, "
                                                  "reportes, incidencias y soporte técnico."),
                                10.2, kInk, false, w, 1.35),
                           spacer(4),
                           text(QStringLiteral("Updated bilingual guide for workers, "
                                               "administration, reports, "
                                               "incidents and technical support."),
                                9.2, kMuted, false, w, 1.3)});
        });
    }

    // The whole table is one block, so add() moves it to another page in one piece and never
    // splits it between rows.
    Block miniStatsTable()
    {
        BoxStyle frame;
        frame.fill = kWhite;
        frame.frameWidth = 0.7;
        return box(frame, kContentWidth, [&](qreal w) {
            std::vector<Block> rows;
            BoxStyle head;
            head.fill = kTableHead;
            head.padLeft = head.padRight = 14;
            head.padTop = head.padBottom = 10;
            rows.push_back(box(head, w, [&](qreal iw) {
                const qreal left = iw * 2 / 7;
                return hstack({{0, text(QString::fromUtf8("Área / Area"), 10, kInk, true, left)},
                               {left, text(QStringLiteral("Cobertura / Coverage"), 10, kInk, true, iw - left)}});
            }));
            for (const auto& row : pdfGuideCoverageRows()) {
                BoxStyle cell;
                cell.padLeft = cell.padRight = 14;
                cell.padTop = cell.padBottom = 10;
                Block content = box(cell, w, [&](qreal iw) {
                    // A gutter of 12 comes off before the 2 to 5 split: of 507.28, 495.28 remain,
                    // so the left column is about 141.5 wide and the right one starts at about
                    // 153.5.
                    const qreal cells = iw - 12;
                    const qreal left = cells * 2 / 7;
                    Bilingual area;
                    area.esSize = 9.8;
                    area.enSize = 8.5;
                    area.esBold = true;
                    Bilingual coverage;
                    coverage.esSize = 9.2;
                    coverage.enSize = 8.2;
                    return hstack({{0, bilingualText({row.es, row.en}, left, area)},
                                   {left + 12, bilingualText({row.descEs, row.descEn}, cells - left, coverage)}});
                });
                // The separator sits along the row's top edge.
                rows.push_back(vstack({rule(w, 0.5), content}));
            }
            return vstack(std::move(rows));
        });
    }

    Block sectionTitle(const PdfGuideSection& section, int number)
    {
        // Padded to two digits, so 7 prints as 07. The text column takes what the measured number
        // and a gap of 10 leave, which puts its right edge on the margin.
        const QString label = QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
        const qreal numberWidth = textWidth(label, 10, true);
        const qreal columnWidth = kContentWidth - numberWidth - 10;
        Block column = vstack({text(section.title.es, 15, kInk, true, columnWidth), spacer(2),
                               text(section.title.en, 10.2, kMuted, true, columnWidth), spacer(5),
                               text(section.subtitle.es, 9, kInk, false, columnWidth),
                               text(section.subtitle.en, 8.3, kMuted, false, columnWidth)});
        return vstack({hstack({{0, text(label, 10, kGuideBrand, true, numberWidth + 1)}, {numberWidth + 10, column}}),
                       spacer(8), rule(kContentWidth, 1)});
    }

    std::vector<Block> bulletRows(const QList<PdfGuideText>& bullets, qreal width, const QColor& markColor,
                                  qreal markGap, qreal esSize, qreal enSize)
    {
        std::vector<Block> rows;
        // Measured in the size and weight the dash is printed in, so the text starts `markGap`
        // after it and wrapped lines align with the text, not with the mark.
        const qreal markWidth = textWidth(QStringLiteral("-"), 10, true);
        Bilingual o;
        o.esSize = esSize;
        o.enSize = enSize;
        for (const auto& b : bullets) {
            rows.push_back(hstack({{0, text(QStringLiteral("-"), 10, markColor, true, markWidth + 1)},
                                   {markWidth + markGap, bilingualText(b, width - markWidth - markGap, o)}}));
            rows.push_back(spacer(6));
        }
        return rows;
    }

    Bilingual topicTitleStyle(qreal esSize, qreal enSize) const
    {
        Bilingual o;
        o.esSize = esSize;
        o.enSize = enSize;
        o.esColor = kGuideBrand;
        o.enColor = kMuted;
        o.esBold = o.enBold = true;
        return o;
    }

    Block topicCard(const PdfGuideTopic& topic)
    {
        BoxStyle s;
        s.padBottom = 12;
        s.bottomRuleWidth = 0.6;
        Block card = box(s, kContentWidth, [&](qreal w) {
            std::vector<Block> parts {bilingualText(topic.title, w, topicTitleStyle(12, 9.5)), spacer(8),
                                      bilingualText(topic.body, w)};
            if (!topic.bullets.isEmpty()) {
                parts.push_back(spacer(8));
                for (auto& row : bulletRows(topic.bullets, w, kGuideBrand, 6, 9.6, 8.4))
                    parts.push_back(std::move(row));
            }
            return vstack(std::move(parts));
        });
        // The 12 points below the card belong to its block, so they count when add() tests the fit
        // and, unlike a gap(), are not dropped at a page end. Building a card changes no state, so
        // write() can build one just to read its height.
        return vstack({card, spacer(12)});
    }

    Block faqBlock(const PdfGuideFaq& faq)
    {
        BoxStyle s;
        s.fill = kWhite;
        s.frameWidth = 0.7;
        s.padLeft = s.padTop = s.padRight = s.padBottom = 12;
        Block b = box(s, kContentWidth, [&](qreal w) {
            Bilingual q;
            q.esSize = 11;
            q.enSize = 9.2;
            q.esColor = kIssue;
            q.enColor = kMuted;
            q.esBold = q.enBold = true;
            Bilingual a;
            a.esSize = 9.6;
            a.enSize = 8.6;
            return vstack({bilingualText(faq.question, w, q), spacer(8), bilingualText(faq.answer, w, a)});
        });
        return vstack({b, spacer(10)});
    }

    Block supportBox(const PdfGuideTopic& topic)
    {
        BoxStyle s;
        s.fill = kWhite;
        s.frameWidth = 0.7;
        s.padLeft = s.padTop = s.padRight = s.padBottom = 16;
        return box(s, kContentWidth, [&](qreal w) {
            std::vector<Block> parts {bilingualText(topic.title, w, topicTitleStyle(12, 9.5)), spacer(8),
                                      bilingualText(topic.body, w), spacer(10)};
            for (auto& row : bulletRows(topic.bullets, w, kSupportMark, 8, 9.5, 8.5))
                parts.push_back(std::move(row));
            return vstack(std::move(parts));
        });
    }

    Block header(int page, int total)
    {
        const QString right = QStringLiteral("Page %1/%2").arg(page).arg(total);
        const qreal rightWidth = textWidth(right, 9.2, false);
        // The page number is set against the right margin by its measured width. The extra point
        // of width is slack, so that rounding cannot wrap it onto a second line and change the
        // header's height.
        Block line =
            hstack({{0, text(QString::fromLatin1(kHeaderTitle), 9.2, kMuted, false, kContentWidth - rightWidth - 20)},
                    {kContentWidth - rightWidth, text(right, 9.2, kMuted, false, rightWidth + 1)}});
        return vstack({line, spacer(12)});
    }

    // Lays the flowing body onto pages: a block that does not fit in what is
    // left of a page starts the next one; a gap that would end a page is
    // dropped instead of carried over.
    void add(Block b, bool isGap = false)
    {
        const qreal bottom = kPageHeight - kMarginBottom;
        if (pages_.empty())
            startPage();
        // The limit is 811.89: at y 700 a block of 130 would reach 830, so it opens a new page.
        // The test against `pageTop_` keeps a block taller than a page from being moved on from an
        // empty page, which would leave that page blank.
        if (y_ + b.height > bottom && y_ > pageTop_) {
            if (isGap)
                return;
            startPage();
        }
        // A gap at the very top is dropped too, so the content after a break starts at the top
        // edge.
        if (isGap && y_ == pageTop_)
            return;
        pages_.back().push_back({y_, std::move(b)});
        // `b` has been moved from, so the height is read from the stored block.
        y_ += pages_.back().back().second.height;
    }
    void gap(qreal h) { add(spacer(h), true); }

    // A section heading never ends a page alone: it moves to the next page
    // unless the gap after it and the first block below fit with it.
    void addHeading(Block heading, qreal gapAfter, qreal nextHeight)
    {
        if (pages_.empty())
            startPage();
        // With y at 650, a heading of 70, a gap of 12 and a first block of 100 would end at 832,
        // past 811.89, so the heading moves on. A `nextHeight` of 0 asks for room for the heading
        // and its gap only.
        if (y_ + heading.height + gapAfter + nextHeight > kPageHeight - kMarginBottom && y_ > pageTop_)
            startPage();
        add(std::move(heading));
        gap(gapAfter);
    }

    int pageCount() const { return static_cast<int>(pages_.size()); }

    void paint(QPdfWriter& writer, QPainter& painter)
    {
        const int total = pageCount();
        for (int i = 0; i < total; ++i) {
            // The writer starts out with its first page open, so a new one is asked for only from
            // the second on.
            if (i > 0 && !writer.newPage())
                throw AppException(&AppTexts::pdfNoGenerado);
            painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), kWhite);
            if (i > 0)
                header(i + 1, total).paint(painter, QPointF(kMarginLeft, kMarginTop));
            for (const auto& [y, block] : pages_[static_cast<size_t>(i)])
                block.paint(painter, QPointF(kMarginLeft, y));
        }
    }

private:
    void startPage()
    {
        pages_.emplace_back();
        // Every page but the first carries the header line; its height is
        // the same whatever the numbers, so it can be reserved before the
        // page count is known.
        pageTop_ = kMarginTop + (pages_.size() > 1 ? header(99, 99).height : 0);
        y_ = pageTop_;
    }

    const PdfTextTheme& theme_;
    QPaintDevice* device_;
    // One list for each page, pairing a y position measured from the top of the sheet with the
    // block placed there.
    std::vector<std::vector<std::pair<qreal, Block>>> pages_;
    qreal y_ = 0;
    // Where content starts on the current page; `y_` still equal to it is read as an empty page.
    qreal pageTop_ = 0;
};

}  // namespace

QCoro::Task<HelpSupportGuidePdf::Document> HelpSupportGuidePdf::generate()
{
    // The theme lives in this coroutine's frame and write() runs through without suspending, so
    // references to it stay valid.
    const PdfTextTheme theme = co_await PdfFontService::buildUnicodeTheme();
    co_return write(theme);
}

HelpSupportGuidePdf::Document HelpSupportGuidePdf::write(const PdfTextTheme& theme)
{
    const platform::SvgPicture logo = platform::SvgPicture::fromFile(QString::fromLatin1(kLogoResource));
    if (!logo.isValid())
        throw AppException(&AppTexts::pdfNoGenerado, {},
                           QStringLiteral("logo %1 no cargado").arg(QString::fromLatin1(kLogoResource)));

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The writer's own margins are zero, so the origin is the corner of the sheet and the margin
    // constants do all the insetting.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // Ten units for each of the 72 points in an inch make 720 dpi. This has to precede
    // GuideWriter's first layout, which takes its metrics from the writer.
    writer.setResolution(qRound(72 * kUnitsPerPoint));
    writer.setTitle(QString::fromLatin1(kHeaderTitle));
    writer.setCreator(QStringLiteral("Kalvento"));

    GuideWriter g(theme, &writer);
    g.add(g.titleBlock(logo));
    g.gap(18);
    g.gap(8);
    g.add(g.miniStatsTable());
    g.gap(18);

    const auto& guide = helpSupportPdfGuideV2();
    int number = 1;
    for (const auto& section : guide.sections) {
        // Built only to learn the height for the heading; the loop below builds the card again to
        // place it.
        const qreal first = section.topics.isEmpty() ? 0 : g.topicCard(section.topics.first()).height;
        g.addHeading(g.sectionTitle(section, number++), 12, first);
        for (const auto& topic : section.topics)
            g.add(g.topicCard(topic));
        g.gap(6);
    }
    // This section and the next have the fixed numbers 7 and 8, which continue the count only
    // while the guide has six sections of its own.
    g.addHeading(g.sectionTitle(frequentIssuesSection(), 7), 12,
                 guide.faqs.isEmpty() ? 0 : g.faqBlock(guide.faqs.first()).height);
    for (const auto& faq : guide.faqs)
        g.add(g.faqBlock(faq));
    g.gap(8);
    // Built once: its height is read for the heading before the block is moved into add().
    Block support = g.supportBox(supportContactTopic());
    g.addHeading(g.sectionTitle(supportContactSection(), 8), 12, support.height);
    g.add(std::move(support));

    QPainter painter;
    if (!painter.begin(&writer))
        throw AppException(&AppTexts::pdfNoGenerado);
    painter.setRenderHint(QPainter::Antialiasing);
    // Blocks draw in points while the device counts tenths of a point, so this scale has to be set
    // before g.paint().
    painter.scale(kUnitsPerPoint, kUnitsPerPoint);
    g.paint(writer, painter);
    // Ending the painter completes the PDF in the buffer, so it must come before the data is read.
    if (!painter.end())
        throw AppException(&AppTexts::pdfNoGenerado);
    buffer.close();
    if (buffer.data().isEmpty())
        throw AppException(&AppTexts::pdfNoGenerado);
    return Document {buffer.data(), g.pageCount()};
}

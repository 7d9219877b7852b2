/*
 * Answers size questions for plain wrapped text from one kept shaping, and hands other text to
 * QLabel. A question first runs follow(), which refreshes measured_ and drops stale answers;
 * plainWrappedText() then picks the route, and sizeFor() adds margins and indent around the box
 * that wrappedBounds() finds. These helpers read measured_ rather than the live label, so they are
 * right only after follow().
 */
#include "widgets/wrapped_label.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRectF>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

// Defined here, where QTextLayout is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
WrappedLabel::~WrappedLabel() = default;

// Anything new that sizeFor() or wrappedBounds() comes to depend on must be added here and to
// Inputs, or old answers outlive the change.
WrappedLabel::Inputs WrappedLabel::currentInputs() const
{
    Inputs in;
    in.text = text();
    in.font = font();
    in.margins = contentsMargins();
    in.minimumSize = minimumSize();
    in.maximumWidth = maximumWidth();
    in.margin = margin();
    in.indent = indent();
    in.frameWidth = frameWidth();
    in.dpi = logicalDpiY();
    in.alignment = alignment();
    in.format = textFormat();
    in.interaction = textInteractionFlags();
    in.wordWrap = wordWrap();
    return in;
}

void WrappedLabel::follow() const
{
    Inputs now = currentInputs();
    if (now == measured_)
        return;
    // Compared before the move below gives `now` away. A change of margin or indent alone drops
    // the answers but keeps the shaping, which is built from text and font.
    const bool sameText = now.text == measured_.text && now.font == measured_.font;
    measured_ = std::move(now);
    answers_.fill(Answer{});
    nextAnswer_ = 0;
    hintsKnown_ = false;
    if (!sameText)
        shaped_.reset();
}

bool WrappedLabel::plainWrappedText() const
{
    const Inputs& in = measured_;
    // A frame's width enters QLabel's measure in ways not repeated here.
    if (!in.wordWrap || in.text.isEmpty() || in.frameWidth != 0)
        return false;
    // Rich text, or text a reader may select, is laid out by a document.
    const bool plain = in.format == Qt::PlainText || (in.format == Qt::AutoText && !Qt::mightBeRichText(in.text));
    if (!plain || (in.interaction & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)))
        return false;
    // Characters Qt's text drawing rewrites before laying the text out:
    // line ends, tabs, mnemonics and length variants.
    for (const QChar c : in.text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == u'&' || u == 0x9c)
            return false;
    }
    return true;
}

QRect WrappedLabel::wrappedBounds(int width, int flags) const
{
    if (!shaped_) {
        shaped_ = std::make_unique<QTextLayout>(measured_.text, measured_.font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        shaped_->setTextOption(option);
        shaped_->setCacheEnabled(true);
        // The layout stays open: each width clears the lines and breaks the
        // text again from the glyphs shaped for the first one.
        shaped_->beginLayout();
    }
    const QRectF box(QRect(0, 0, width, 2000));
    const qreal leading = QFontMetricsF(measured_.font).leading();
    shaped_->clearLayout();
    qreal height = -leading;
    qreal widest = 0;
    for (QTextLine line = shaped_->createLine(); line.isValid(); line = shaped_->createLine()) {
        // The width can arrive negative once sizeFor(0) has taken margins off. At 0 the text
        // breaks wherever it may, so the widest line is the widest word.
        line.setLineWidth(std::max<qreal>(0, box.width()));
        height += leading;
        // Lines start on whole pixels.
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
    }
    qreal x = 0;
    qreal y = 0;
    if (flags & Qt::AlignBottom)
        y = box.height() - height;
    if (flags & Qt::AlignRight)
        x = box.width() - widest;
    return QRectF(box.x() + x, box.y() + y, widest, height).toAlignedRect();
}

QSize WrappedLabel::sizeFor(int width) const
{
    const Inputs& in = measured_;
    // A minimum width also replaces -1, so such a label is measured at that width and no guess is
    // made.
    if (in.minimumSize.width() > 0)
        width = std::max(width, in.minimumSize.width());
    const QSize contentsMargin(in.margins.left() + in.margins.right(), in.margins.top() + in.margins.bottom());
    int hextra = 2 * in.margin;
    int vextra = hextra;
    const QFontMetrics fm(in.font);
    const Qt::LayoutDirection direction = in.text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align = int(QStyle::visualAlignment(direction, in.alignment)) | Qt::TextWordWrap;
    const int indentation = in.indent;
    if (indentation > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight))
            hextra += indentation;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom))
            vextra += indentation;
    }
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    // Settled before the margins come off, which can turn a real width of 0 into a negative one.
    const bool guess = width < 0;
    if (guess)
        width = std::min(fm.averageCharWidth() * 80, in.maximumWidth);
    width -= hextra + contentsMargin.width();
    QRect bounds = wrappedBounds(width, flags);
    if (guess && bounds.height() < 4 * fm.lineSpacing() && bounds.width() > width / 2)
        bounds = wrappedBounds(width / 2, flags);
    if (guess && bounds.height() < 2 * fm.lineSpacing() && bounds.width() > width / 4)
        bounds = wrappedBounds(width / 4, flags);
    const QSize contentsSize(bounds.width() + hextra, bounds.height() + vextra);
    return (contentsSize + contentsMargin).expandedTo(in.minimumSize);
}

int WrappedLabel::heightForWidth(int width) const
{
    follow();
    const auto known = std::find_if(answers_.begin(), answers_.end(),
                                    [width](const Answer& a) { return a.known && a.width == width; });
    if (known != answers_.end())
        return known->height;
    const int height = plainWrappedText() ? sizeFor(width).height() : QLabel::heightForWidth(width);
    // Four widths are kept in turn: after 200, 210, 220 and 230, asking for 240 replaces the
    // answer for 200.
    answers_[nextAnswer_] = Answer{true, width, height};
    nextAnswer_ = (nextAnswer_ + 1) % answers_.size();
    return height;
}

QSize WrappedLabel::minimumSizeHint() const
{
    // Polishing can change the font, so it comes before follow() takes its copy.
    ensurePolished();
    follow();
    if (!plainWrappedText())
        return QLabel::minimumSizeHint();
    if (!hintsKnown_) {
        // QLabel's hints: its guess at a pleasing shape, and at least the
        // widest word by one line, or the guess when that is shorter.
        sizeHint_ = sizeFor(-1);
        minimumSizeHint_ = QSize(sizeFor(0).width(), sizeFor(QWIDGETSIZE_MAX).height());
        if (sizeHint_.height() < minimumSizeHint_.height())
            minimumSizeHint_.setHeight(sizeHint_.height());
        hintsKnown_ = true;
    }
    return minimumSizeHint_;
}

QSize WrappedLabel::sizeHint() const
{
    // Both hints are measured together, as QLabel measures them.
    minimumSizeHint();
    return plainWrappedText() ? sizeHint_ : QLabel::sizeHint();
}
